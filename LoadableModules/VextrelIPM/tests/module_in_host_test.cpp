// NUVOM_VextrelIPM.so loaded by the real module loader in the host program, on a temporary data
// root, alone, with the default module list and with the walk's stand-in task runner before it: it
// starts with the engine's recognizer and shuts down cleanly on the host's shutdown event. Alone it
// has no sound output and its terminal cannot start, which ends the run with a failure; with the
// default list the terminal runs; with a task runner the dialogue's thread enters Startup too.
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t START_TIMEOUT_MS = 30000;
constexpr uint32_t EXIT_TIMEOUT_MS = 30000;

const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "vextrelhost"});

struct ModuleList {
    const char* name;
    std::string modules;
    bool terminalRuns;
    bool dialogueRuns;
};

class ModuleInHost : public ::testing::TestWithParam<ModuleList> {};

TEST_P(ModuleInHost, LoadsRunsAndShutsDownCleanly) {
    const std::string root = testsupport::makeFreshFolder(g_root.folder(), "host");
    ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
    ::setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
    const ModuleList& list = GetParam();
    testsupport::writeFile(root + "Bin/module.conf", list.modules);
    // The voice modules of the source tree, then every archive the build made.
    std::filesystem::create_directories(root + "Common");
    for (const std::string data : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
        std::filesystem::copy(data + "/Common/Modules", root + "Common/Modules",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    testsupport::writeFile(root + "Common/config.vrg",
                           "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                           "\"LoggingThreshold\"=\"DEBUG\"\n"
                           // The dialogue's start-up switches logging off unless this asks for it.
                           "\"EnableSerialLogging\"=\"1\"\n");
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start({.bound = std::chrono::milliseconds(START_TIMEOUT_MS)},
               [&] { return testsupport::readFile(root + "Log/BrontheimVoice_stderr.txt"); });
    if (::testing::Test::HasFatalFailure())
        return;

    // The run phase starts the terminal on the module's own thread, after the host has told its
    // start: the dialogue's thread and its first state come a little later.
    const auto logShows = [&](const char* line) {
        return host.waitForLog(line, std::chrono::milliseconds(START_TIMEOUT_MS));
    };
    if (list.dialogueRuns)
        EXPECT_TRUE(logShows("Entering VC state: <Startup>"));
    else if (list.terminalRuns)
        EXPECT_TRUE(logShows("VoiceClientEngine::processEventsUntilShutdown: Connecting to pms"));
    else
        EXPECT_TRUE(logShows("run method of module  'NUVOM_VextrelIPM' had a fatal error"));

    // A run that failed stopped the host: a failure, exit code 1.
    EXPECT_EQ(host.shutDown(std::chrono::milliseconds(EXIT_TIMEOUT_MS)), list.terminalRuns ? 0 : 1);

    const std::string log = host.log();
    for (const char* line : {"Running 'NUVOM_VextrelIPM'", "VextrelIPM directly acquiring Vextrel methods",
                             "> VextrelInProcessModule::run()", "Vextrel shutdown complete",
                             "< VextrelInProcessModule::run()", "shutting down module 'NUVOM_VextrelIPM'"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    if (list.terminalRuns) {
        EXPECT_EQ(log.find(" FATAL "), std::string::npos) << log;
    } else {
        // The failed start ends the run with 1, on which the host shuts down.
        EXPECT_NE(log.find("STARTUP_startAll failed"), std::string::npos) << log;
        EXPECT_NE(log.find("run method of module  'NUVOM_VextrelIPM' had a fatal error"), std::string::npos);
    }
    // The dialogue's thread joins PMS as "V_DIALOG" once the terminal is initialised; without a
    // task runner the dialogue cannot run and the node only answers the power-off.
    EXPECT_EQ(log.find("VoiceClientEngine::processEventsUntilShutdown: Connecting to pms") !=
                  std::string::npos,
              list.terminalRuns)
        << log;
    EXPECT_EQ(log.find("The dialogue cannot run: Invalid pointer received by VoiceClient state machine") !=
                  std::string::npos,
              !list.dialogueRuns)
        << log;
    EXPECT_EQ(log.find("Entering VC state: <Startup>") != std::string::npos, list.dialogueRuns) << log;
    EXPECT_EQ(log.find("Dialogue thread did not stop in time"), std::string::npos) << log;
    // The recognizer service is the engine's: it starts on the engine's instance and takes it
    // down again.
    for (const char* line :
         {"Loading the GreyFalcon recognizer", "< RecognizerServiceImplProxy::initialize()",
          "> RecognizerServiceImplProxy::shutdown()"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char* line : {"Recognizer service failed", "Recognizer instance did not shut down cleanly",
                             "exception shutting down the recognizer"})
        EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
}

const std::string DEFAULT_LIST = testsupport::readFile(std::string(SOURCE_DATA_DIR) + "/Bin/module.conf");

// The default list without its task runner.
std::string withoutTaskRunner(std::string list) {
    const std::string line = "NUVOM_TaskRunner\n";
    if (const size_t at = list.find(line); at != std::string::npos)
        list.erase(at, line.size());
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    ModuleLists, ModuleInHost,
    ::testing::Values(ModuleList{"Alone", "PSUtils\nNUVOM_VextrelIPM\n", false, false},
                      ModuleList{"DefaultList", DEFAULT_LIST, true, true},
                      ModuleList{"WithoutTaskRunner", withoutTaskRunner(DEFAULT_LIST), true, false}),
    [](const ::testing::TestParamInfo<ModuleList>& info) { return std::string(info.param.name); });

} // namespace
