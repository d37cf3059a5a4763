// The display in the real host on a screen (the GTK backend, run under xvfb-run), on a data root
// made from the shipped one with the large display's device type: the frame with its browser
// shows a local page, and a SIGTERM then ends the host with its clean shutdown and exit code 0
// (WebKit's page and network processes, and its threads, still running until the process ends).
#include "LoadableModules/NuvoGui/tests/RedirectingSite.h"
#include "LoadableModules/NuvoGui/tests/ShippedScreenHost.h"
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

using nuvoguitest::UiDriverClient;

using ScreenHostTest = nuvoguitest::ShippedScreenHost<>;

TEST_F(ScreenHostTest, TheLargeDisplayShowsItsPageAndTheHostEndsCleanlyOnSigterm) {
    nuvoguitest::RedirectingSite site;
    ASSERT_TRUE(site.ready()) << site.requests();
    ASSERT_NO_FATAL_FAILURE(makeShippedRoot("KLEP"));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_TRUE(host->waitForLine("probe-report.txt", "device type KLEP")) << testsupport::readFile(report());

    // The large display's frame, with its browser, on the screen.
    UiDriverClient driver;
    ASSERT_TRUE(host->waitWhileRunning([&] { return driver.connect(socketPath()); })) << log();
    const Json::Value dump = driver.command("dump");
    ASSERT_TRUE(dump["ok"].asBool()) << dump.toStyledString();
    ASSERT_NE(nuvoguitest::findInDump(
                  dump["tree"], [](const Json::Value& w) { return w["class"].asString() == "AtlAxWin140"; }),
              nullptr)
        << dump.toStyledString();

    // A page in the browser: WebKit's page and network processes are at work when the host ends.
    Json::Value url;
    url["address"] = DidaruzuDovodoro::OSIL::narrow(site.local("/index.html"));
    ASSERT_TRUE(driver.command("url", url)["ok"].asBool());
    ASSERT_TRUE(host->waitWhileRunning([&] { return site.answered("/index.html"); }))
        << site.requests() << log();

    ASSERT_EQ(::kill(host->pid(), SIGTERM), 0);
    const int exitCode = host->process().exitCode(testsupport::HOST_BOUND);
    // The host's standard output, redirected into its log folder, ends with the shutdown's end.
    const std::string output = testsupport::readFile(root() + "Log/BrontheimVoice_stdout.txt");
    EXPECT_EQ(exitCode, 0) << output << log();
    const std::vector<std::string> lines = DidaruzuDovodoro::OSIL::splitLines(output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "... shutdown complete!") << output;
    // The display's module stopped with its run ended, and the log flushed to its end.
    EXPECT_TRUE(host->logHas("...shutdown NUVOM_NuvoGui'...complete")) << log();
    EXPECT_TRUE(host->logHas("Flushing the appender (BrontheimVoice.log) completed")) << log();
}

} // namespace
