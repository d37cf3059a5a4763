// NUVOM_VextrelIPM.so loaded by the real module loader in the host program, on a temporary data
// root, alone and with the default module list: it starts with the engine's recognizer, runs its
// terminal and shuts down cleanly on the host's shutdown event.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace DidaruzuDovodoro;

namespace {

constexpr uint32_t START_TIMEOUT_MS = 30000;
constexpr uint32_t EXIT_TIMEOUT_MS = 30000;

const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "vextrelhost"});

class ModuleInHost : public ::testing::TestWithParam<std::string> {};

TEST_P(ModuleInHost, LoadsRunsAndShutsDownCleanly) {
    const std::string root = testsupport::makeFreshFolder(g_root.folder(), "host");
    ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
    ::setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
    testsupport::writeFile(root + "Bin/module.conf", GetParam());
    // The voice modules of the source tree, then every archive the build made.
    std::filesystem::create_directories(root + "Common");
    for (const std::string data : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
        std::filesystem::copy(data + "/Common/Modules", root + "Common/Modules",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    testsupport::writeFile(root + "Common/config.vrg",
                           "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                           "\"LoggingThreshold\"=\"DEBUG\"\n");
    const OSIL::EventHandle started = OSIL::createStartSuccessfulEvent();
    ASSERT_NE(started, nullptr);

    testsupport::ChildProcess host = testsupport::ChildProcess::start(
        {HOST_PROGRAM}, {.program = HOST_PROGRAM,
                         .output = testsupport::Redirect::file(root + "host.out"),
                         .error = testsupport::Redirect::file(root + "host.err")});
    ASSERT_TRUE(host.started()) << std::strerror(host.startError());
    OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(host.pid()));
    ASSERT_TRUE(process);
    OSIL::ProcessControlTimeouts timeouts = OSIL::getProcessControlTimeouts();
    timeouts.startupWindowMs = START_TIMEOUT_MS;
    OSIL::setProcessControlTimeouts(timeouts);
    ASSERT_TRUE(OSIL::waitForProcessStartup(process))
        << testsupport::readFile(root + "Log/BrontheimVoice_stderr.txt");

    OSIL::signalShutdownEvent(static_cast<uint32_t>(host.pid()));
    EXPECT_EQ(host.exitCode(std::chrono::milliseconds(EXIT_TIMEOUT_MS)), 0);

    const std::string log = testsupport::readFile(root + "Log/BrontheimVoice.log");
    for (const char* line : {"Running 'NUVOM_VextrelIPM'", "VextrelIPM directly acquiring Vextrel methods",
                             "> VextrelInProcessModule::run()", "Vextrel shutdown complete",
                             "< VextrelInProcessModule::run()", "shutting down module 'NUVOM_VextrelIPM'"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(" FATAL "), std::string::npos) << log;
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

INSTANTIATE_TEST_SUITE_P(ModuleLists, ModuleInHost,
                         ::testing::Values(std::string("PSUtils\nNUVOM_VextrelIPM\n"),
                                           testsupport::readFile(std::string(SOURCE_DATA_DIR) +
                                                                 "/Bin/module.conf")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.index == 0 ? std::string("Alone") : std::string("DefaultList");
                         });

} // namespace
