// NUVOM_NuvoGui in the real host program on a temporary data root, on the headless window backend
// and driven through the UI driver socket: the frame is there, its Plus button reaches the
// keypad's receivers (a probe module hears it), a second start of the host brings the first
// one's frame back to the front, and the host then shuts down cleanly.
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace {

using nuvoguitest::UiDriverClient;
using testsupport::moduleConfigItem;

// The first window of a dump (or of a subtree) with this text, null when there is none.
const Json::Value* findWindow(const Json::Value& node, const std::string& text) {
    return nuvoguitest::findInDump(node, [&](const Json::Value& w) { return w["text"].asString() == text; });
}

class NuvoGuiHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
        ::setenv("BRONTHEIM_UI_DRIVER", socketPath().c_str(), 1);
        testsupport::writeFile(root() + "Bin/module.conf", "KeypadProbe\nNUVOM_NuvoGui\n");
        testsupport::writeModuleArchive(
            root(), {.name = "NUVOM_NuvoGui", .items = moduleConfigItem("DisplayBackend", "headless")});
        testsupport::writeModuleArchive(root(), {.name = "KeypadProbe",
                                                 .items = moduleConfigItem("report", report()),
                                                 .library = KEYPAD_PROBE_MODULE});
        host.emplace(HOST_PROGRAM, root());
    }
    void TearDown() override {
        ::unsetenv("BRONTHEIM_UI_DRIVER");
        ::unsetenv("BRONTHEIM_DISPLAY_BACKEND");
    }

    std::string root() const { return m_root.folder(); }
    std::string report() const { return root() + "probe-report.txt"; }
    std::string socketPath() const { return root() + "ui.sock"; }
    std::string log() const { return host->log() + testsupport::readFile(root() + "host.err"); }

    // Connects once the module's driver listens.
    bool connectDriver(UiDriverClient& client) {
        return host->waitWhileRunning([&] { return client.connect(socketPath()); });
    }

    testsupport::TestDataRoot m_root{{.stem = "nuvogui-host"}};
    std::optional<testsupport::HostProcessRig> host;
};

TEST_F(NuvoGuiHostTest, TheFrameTakesKeysComesToTheFrontOnASecondStartAndShutsDownCleanly) {
    host->start();
    ASSERT_TRUE(host->waitForLine("probe-report.txt", "listening")) << testsupport::readFile(report());
    UiDriverClient driver;
    ASSERT_TRUE(connectDriver(driver)) << log();

    // The frame with its Plus button exists; once the keys are enabled the button takes a click.
    Json::Value dump = driver.command("dump");
    ASSERT_TRUE(dump["ok"].asBool()) << dump.toStyledString();
    ASSERT_EQ(dump["tree"]["windows"].size(), 1u) << dump.toStyledString();
    const Json::UInt frame = dump["tree"]["windows"][0]["handle"].asUInt();
    ASSERT_NE(findWindow(dump["tree"], "Plus"), nullptr) << dump.toStyledString();
    Json::Value click;
    click["text"] = "Plus";
    ASSERT_TRUE(host->waitWhileRunning([&] { return driver.command("click", click)["ok"].asBool(); }))
        << driver.command("dump").toStyledString();
    EXPECT_TRUE(host->waitForLine("probe-report.txt", "pressed plus")) << testsupport::readFile(report());

    // The display's own commands work its services.
    Json::Value lamp;
    lamp["state"] = 5;
    EXPECT_TRUE(driver.command("lamp", lamp)["ok"].asBool());
    EXPECT_FALSE(driver.command("lamp")["ok"].asBool()) << "a lamp state is required";

    // Minimized, then brought back by a second start of the host, which ends at once.
    ASSERT_TRUE(driver.command("minimize")["ok"].asBool());
    dump = driver.command("dump");
    ASSERT_TRUE(dump["tree"]["windows"][0]["iconic"].asBool()) << dump.toStyledString();
    testsupport::ChildProcess second = testsupport::ChildProcess::start(
        {HOST_PROGRAM}, {.output = testsupport::Redirect::file(root() + "second.out"),
                         .error = testsupport::Redirect::file(root() + "second.err")});
    EXPECT_EQ(second.exitCode(testsupport::HOST_BOUND), 0) << testsupport::readFile(root() + "second.err");
    EXPECT_TRUE(host->waitWhileRunning([&] {
        const Json::Value now = driver.command("dump")["tree"];
        return now["foreground"].asUInt() == frame && !now["windows"][0]["iconic"].asBool();
    })) << driver.command("dump").toStyledString();

    EXPECT_EQ(host->shutDown(), 0) << log();
}

} // namespace
