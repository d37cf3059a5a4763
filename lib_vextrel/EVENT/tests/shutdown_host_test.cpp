// The host on the shipped data root (the repository's data/ and the build's module archives),
// stopped soon after its terminal is ready: the minute counter ends on the stop itself, not at the
// end of the step it sleeps in, and a normal start and stop leaves no error of the template sender
// in the log.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// From the shutdown request to the end of the process: a stop that hangs.
constexpr auto STOP_BOUND = 10s;
// The minute counter's step, and how far into a step the stop is requested: a counter that checks
// for its exit only between its one-second sleeps ends at the next step, 800 ms after the request;
// one woken by the stop ends long before, however loaded the machine.
constexpr uint32_t COUNTER_STEP_MS = 1000;
constexpr uint32_t INTO_THE_STEP_MS = 200;

const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "vextrel-shutdown"});

// The tick count of the first log line holding the text; 0 when there is none.
uint32_t tickOfLine(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return 0;
    const size_t begin = log.rfind('\n', at);
    const std::string line = log.substr(begin == std::string::npos ? 0 : begin + 1, at - begin);
    const std::string field = "[tickCount: ";
    const size_t tick = line.find(field);
    return tick == std::string::npos ? 0
                                     : static_cast<uint32_t>(std::stoul(line.substr(tick + field.size())));
}

// Lines of the template sender ("TSND", "TMPLSEND") that report an error.
std::string templateSenderErrors(const std::string& log) {
    std::istringstream lines(log);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        const bool sender =
            line.find("TSND") != std::string::npos || line.find("TMPLSEND") != std::string::npos;
        if (sender && (line.find("ERROR") != std::string::npos || line.find("error") != std::string::npos))
            found += line + "\n";
    }
    return found;
}

TEST(ShippedRootShutdown, AStopSoonAfterReadyEndsPromptlyAndTheTemplateSenderLogsNoError) {
    namespace fs = std::filesystem;
    const std::string root = testsupport::makeFreshFolder(g_root.folder(), "host");
    ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
    ::setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(SOURCE_DATA_DIR, root, options);
    fs::copy(BUILD_DATA_DIR, root, options);
    // The remote-control port chosen by the system, so that hosts of other tests running beside
    // this one keep theirs.
    testsupport::writeFile(root + "Common/config.vrg",
                           testsupport::readFile(root + "Common/config.vrg") +
                               "\n[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"GreyFalcon_CommandPort\"=dword:00000000\n");
    // The shipped audio path, the file backend, at fast pace: the power-off speaks "Powering off."
    // and completes once it is spoken, which must not count against the threads' stop.
    fs::create_directories(root + "Audio");
    ::setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + root + "Audio/waveout.wav,pace=fast").c_str(), 1);
    ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    ASSERT_NO_FATAL_FAILURE(host.start({}, [&] { return host.log(); }));
    // Ready: the dialogue has left its start-up.
    ASSERT_TRUE(host.waitForLog("Entering VC state: <Startup Transition>")) << host.log();
    const uint32_t counterStart = tickOfLine(host.log(), "named Minute Counter Helper) started");
    ASSERT_NE(counterStart, 0u) << host.log();

    // The stop is asked for INTO_THE_STEP_MS into one of the minute counter's steps (the counter
    // began its first step as it started), the moment at which a counter that sleeps through its
    // steps would keep the terminal from ending for most of a second.
    const uint32_t now = DidaruzuDovodoro::OSIL::getTickCount();
    const uint32_t steps = (now - counterStart) / COUNTER_STEP_MS + 1;
    const uint32_t requestAt = counterStart + steps * COUNTER_STEP_MS + INTO_THE_STEP_MS;
    std::this_thread::sleep_for(std::chrono::milliseconds(requestAt - now));
    const int exitCode = host.shutDown(STOP_BOUND);
    EXPECT_EQ(exitCode, 0) << (exitCode == -1 ? "not ended within the bound" : "ended with that code")
                           << "\n--- standard error:\n"
                           << host.consoleErrors() << "\n--- log:\n"
                           << host.log();

    const std::string log = host.log();
    const uint32_t counterEnd = tickOfLine(log, "EVDCT: Exiting Minute Counter Thread");
    ASSERT_NE(counterEnd, 0u) << log;
    EXPECT_LT(counterEnd - requestAt, COUNTER_STEP_MS - INTO_THE_STEP_MS)
        << "the minute counter slept through its step after the stop\n"
        << log;
    for (const char* line : {"TSND: Running TMPLSEND state machine...", "TMLSEND: Ready for TERM-OFF",
                             "EVENT: shut down cleanly", "EVDCT: Exiting Minute Counter Thread",
                             "...shutdown NUVOM_VextrelIPM'...complete"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(templateSenderErrors(log), "");
}

} // namespace
