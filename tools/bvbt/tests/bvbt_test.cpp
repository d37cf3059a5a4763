// End to end: bvbt starts the host's modules (the channel registry and Bluetooth management) on a
// private data root and drives the simulated stack, with Python device peers on loopback.
#include "testing/btsim/BtSimPeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

// A file that cannot be opened reads as empty text, so a caller can poll for one that does not
// exist yet.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first record the simulated stack lists in its state file, in upper-case hex; empty when none
// appears within the bound.
std::string publishedRecord(const std::string& stateFile) {
    // The closing quote is part of the pattern, so a record cut short in a half-written file does
    // not match and the next poll tries again.
    const std::regex record("\"record\"\\s*:\\s*\"([0-9A-Fa-f]+)\"");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = readText(stateFile);
        std::smatch match;
        if (std::regex_search(text, match, record)) {
            std::string hex = match[1];
            // The pattern takes digits of either case, while the callers compare the result with
            // upper-case text.
            for (char& c : hex)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return hex;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Each test gets its own fixture object, and so its own data root, which it may change freely.
// Tests set up files under root, call bvbt and then look at its exit code, its output and
// errors().
class BvbtTest : public ::testing::Test {
protected:
    // dir must stay declared before root: members are initialised in this order, and root is built
    // from dir's path. The trailing slash lets the tests append relative names directly.
    testsupport::TempDir dir{"bvbttest"};
    const std::string root = dir.str() + "/";

    void SetUp() override {
        // These go into the test's own environment for the programs it starts. The process id in
        // the IPC name keeps test processes running side by side apart.
        setenv("BRONTHEIM_HOME", root.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("bvbttest" + std::to_string(getpid())).c_str(), 1);
        // Values left in the caller's shell must not choose the stack or the device file for the
        // tests.
        unsetenv("BRONTHEIM_BT_STACK");
        unsetenv("BRONTHEIM_BT_SIM_DEVICE_FILE");
        // The build's data goes on top of the source's. Without overwrite_existing the second copy
        // would throw on a file that both trees hold.
        fs::copy(SOURCE_DATA_DIR, root, fs::copy_options::recursive);
        fs::copy(BUILD_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // This comes after the copies because it replaces any module.conf they brought. The
        // temporary stream closes at the end of the statement, so the list is on disk before bvbt
        // starts.
        std::ofstream(root + "Bin/module.conf") << "NUVOM_CommChannelMgr\nNUVOM_BluetoothMgmt\n";
    }
    // The stack is then chosen by bvbt's options alone.
    void dropDemoConfiguration() { fs::remove(root + "Common/config.vrg"); }

    // bvbt with its standard input from a file; standard error apart from the output.
    RunResult bvbt(const std::vector<std::string>& arguments, const std::string& input = {}) {
        // The file is written even for empty input, so a run without input meets end of file at
        // once and does not read the terminal.
        testsupport::writeFile(root + "stdin.txt", input);
        testsupport::ChildOptions options;
        options.input = testsupport::Redirect::file(root + "stdin.txt");
        options.error = testsupport::Redirect::file(root + "stderr.txt");
        std::vector<std::string> argv{BVBT_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::run(argv, options, std::chrono::seconds(60));
    }
    // Every run uses the same stderr.txt, so read a run's messages before starting the next one.
    std::string errors() { return readText(root + "stderr.txt"); }
};

// The demo configuration stays in place here, so the searches need no --stack or --device-file.
TEST_F(BvbtTest, SearchOnTheDemoDevicesWithCriteria) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // Criteria combine: "001A" fits the scanner and the printer, and "Demo P" leaves the printer
    // alone. The address criterion is matched against the twelve plain digits, so "00:1A" finds
    // nothing. Finding nothing is still a completed search with exit code 0.
    const Case cases[] = {
        {{"search"},
         "found 001A7DDA7113 00:1A:7D:DA:71:13 Demo Scanner\n"
         "found 001A7DDA7114 00:1A:7D:DA:71:14 Demo Printer\n"
         "found 02A7C4ABCDEF 02:A7:C4:AB:CD:EF DRAVO-2 Demo Headset\n"
         "complete 3\n"},
        {{"search", "--service", "spp"},
         "found 001A7DDA7113 00:1A:7D:DA:71:13 Demo Scanner\n"
         "found 001A7DDA7114 00:1A:7D:DA:71:14 Demo Printer\n"
         "complete 2\n"},
        {{"search", "--service", "headset"},
         "found 02A7C4ABCDEF 02:A7:C4:AB:CD:EF DRAVO-2 Demo Headset\ncomplete 1\n"},
        {{"search", "--name", "Demo P", "--address", "001A"},
         "found 001A7DDA7114 00:1A:7D:DA:71:14 Demo Printer\ncomplete 1\n"},
        {{"search", "--max", "1"}, "found 001A7DDA7113 00:1A:7D:DA:71:13 Demo Scanner\ncomplete 1\n"},
        {{"search", "--address", "00:1A"}, "complete 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const RunResult run = bvbt(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << errors();
        EXPECT_EQ(run.output, c.output) << errors();
    }
}

TEST_F(BvbtTest, ConnectRelaysInputAndOutputOverTheLink) {
    dropDemoConfiguration();
    btsimtest::SimPeer echo = btsimtest::startPeer("echo");
    // Port 0 means the peer did not come up, and a device entry pointing at it would only fail
    // later and less clearly.
    ASSERT_NE(echo.port, 0);
    btsimtest::writeDeviceFile(root + "devices.json",
                               {btsimtest::deviceJson("001A7DDA7113", echo.port, "\"name\": \"Echo\"")});

    // The address is given in lower case with colons, while the events below must show it as
    // twelve upper-case digits. The device file is named by its full path under the data root; the
    // listening test gives the bare name.
    const RunResult run = bvbt({"--stack", "sim", "--device-file", root + "devices.json", "connect",
                                "00:1a:7d:da:71:13", "--channel", "1", "--linger", "500"},
                               "hello over rfcomm\n");
    const std::string events = errors();
    EXPECT_EQ(run.exitCode, 0) << events;
    // Exact equality also shows that events stay out of standard output, which carries the link's
    // data alone.
    EXPECT_EQ(run.output, "hello over rfcomm\n") << events;
    EXPECT_NE(events.find("event Searching 001A7DDA7113\n"), std::string::npos) << events;
    EXPECT_NE(events.find("event Connected 001A7DDA7113\n"), std::string::npos) << events;
    // The peer is a separate process whose report may arrive after bvbt has ended, so the test
    // waits for it.
    EXPECT_TRUE(echo.waitFor("CONNECTED 0017E9000001")) << echo.output();
}

TEST_F(BvbtTest, ListenPublishesTheRecordAndServesOneClient) {
    dropDemoConfiguration();
    btsimtest::writeDeviceFile(root + "devices.json", {});
    // The stack keeps its state beside the device file: devices.json gives devices.state.json. The
    // client peer is given this file too.
    const std::string stateFile = root + "devices.state.json";

    // bvbt() returns only when the program has ended, but this listener must be running while the
    // client connects. The same redirections are therefore set up by hand, still with stderr.txt
    // so that errors() works.
    testsupport::writeFile(root + "stdin.txt", "ping\n");
    testsupport::ChildOptions options;
    options.input = testsupport::Redirect::file(root + "stdin.txt");
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::file(root + "stderr.txt");
    auto listener = testsupport::ChildProcess::start({BVBT_PROGRAM, "--stack", "sim", "--device-file",
                                                      "devices.json", "listen", "--channel", "3", "--linger",
                                                      "1000", "--timeout", "20000"},
                                                     options);
    // Without a running listener the wait for the record would use up its full 20 seconds.
    ASSERT_TRUE(listener.started());
    // The serial-port record for channel 3, as the stack has it.
    const std::string published = publishedRecord(stateFile);
    // An empty string here means that no record appeared in time.
    EXPECT_EQ(published,
              "353D09000135111C0000110100001000800000805F9B34FB090004350C3503190100350519000308030900"
              "06350909656E09006A0901000901002503535341")
        << errors();

    // The client names itself in its preface, sends a line and prints what it receives.
    btsimtest::SimPeer client =
        btsimtest::startInboundPeer(stateFile, "001A7DDA7113", {"--line", "hi\\r\\n"});
    // The remaining exchange needs the link, so the test stops here if there is none.
    ASSERT_TRUE(client.waitFor("CONNECTED")) << client.output() << errors();
    EXPECT_NE(client.output().find(" 3\n"), std::string::npos)
        << "published on channel 3: " << client.output();
    // This is the listener's standard input in hex: "ping" is 70 69 6E 67 and the newline is 0A.
    EXPECT_TRUE(client.waitFor("DATA 70696E670A")) << client.output() << errors();

    // The wait of 30 seconds is longer than the listener's own --timeout of 20000 ms, so a
    // listener that gives up does so within it. The output is compared after the exit, when it is
    // complete.
    EXPECT_EQ(listener.exitCode(std::chrono::seconds(30)), 0) << errors();
    // The client was given the escapes \r\n as text and sent the real characters. They must come
    // out unchanged, with no line-end conversion.
    EXPECT_EQ(listener.output(), "hi\r\n") << errors();
    const std::string events = errors();
    EXPECT_NE(events.find("record " + published + "\n"), std::string::npos) << events;
    EXPECT_NE(events.find("event Listening\n"), std::string::npos) << events;
    EXPECT_NE(events.find("event Connected 001A7DDA7113\n"), std::string::npos) << events;
    EXPECT_TRUE(client.waitFor("CLOSED")) << client.output();
}

TEST_F(BvbtTest, FailuresEndWithTheirOwnReport) {
    dropDemoConfiguration();
    // The device is listed with port 0 because this part only searches and never connects to it.
    btsimtest::writeDeviceFile(root + "refusing.json", {btsimtest::deviceJson("001A7DDA7113", 0)},
                               "\"refuseInquiry\": \"ENETDOWN\"");
    const RunResult refused = bvbt({"--stack", "sim", "--device-file", "refusing.json", "search"});
    EXPECT_EQ(refused.exitCode, 1) << errors();
    // The refused inquiry is reported on standard output, where a finished search would print its
    // "complete" line.
    EXPECT_EQ(refused.output, "failed 0\n") << errors();

    btsimtest::writeDeviceFile(root + "empty.json", {});
    // The device list is empty, so the address can never be reached and the 1500 ms limit ends the
    // attempt. The search event still comes first.
    const RunResult unreachable = bvbt(
        {"--stack", "sim", "--device-file", "empty.json", "connect", "001A7DDA7113", "--timeout", "1500"});
    EXPECT_EQ(unreachable.exitCode, 1) << errors();
    EXPECT_EQ(unreachable.output, "");
    EXPECT_NE(errors().find("event Searching 001A7DDA7113\n"), std::string::npos) << errors();
    EXPECT_NE(errors().find("bvbt: no connection within 1500 ms\n"), std::string::npos) << errors();
}

// The demo data root's configuration names the simulator; an option cannot change that, and says so.
TEST_F(BvbtTest, HostConfigurationWinsOverTheStackOption) {
    // dropDemoConfiguration is not called, so the configured simulator answers although bluez was
    // asked for. The conflict gives a message, not a failure.
    const RunResult run = bvbt({"--stack", "bluez", "search", "--max", "1"});
    EXPECT_EQ(run.exitCode, 0) << errors();
    EXPECT_EQ(run.output, "found 001A7DDA7113 00:1A:7D:DA:71:13 Demo Scanner\ncomplete 1\n") << errors();
    EXPECT_NE(
        errors().find(
            "bvbt: the host's configuration sets BluetoothStack=sim, which --stack does not override\n"),
        std::string::npos)
        << errors();
}

TEST_F(BvbtTest, UsageAndStartFailures) {
    // These are wrong as command lines: no command, an unknown command, a surplus word, a missing
    // value and an unknown option. They must also point to the help.
    const std::vector<std::string> usage[] = {
        {}, {"frobnicate"}, {"search", "extra"}, {"search", "--name"}, {"search", "--bogus", "x"},
    };
    for (const auto& arguments : usage) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const RunResult run = bvbt(arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with the program's name.
        EXPECT_EQ(errors().rfind("bvbt: ", 0), 0u) << errors();
        EXPECT_NE(errors().find("\nTry 'bvbt --help'.\n"), std::string::npos) << errors();
    }

    // These have known commands and options but a bad or missing value, and no hint about the help
    // is required. Channel 31 is one above RFCOMM's highest, 30.
    const std::vector<std::string> refused[] = {
        {"search", "--service", "fax"},
        {"search", "--length", "61"},
        {"connect"},
        {"listen", "--channel", "31"},
        {"--device-file", "/elsewhere/devices.json", "search"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const RunResult run = bvbt(arguments);
        EXPECT_EQ(run.exitCode, 2) << errors();
        EXPECT_EQ(errors().rfind("bvbt: ", 0), 0u) << errors();
    }

    // The module list is cut down to the channel registry. The command line is right this time, so
    // the exit code is 1 and not 2.
    std::ofstream(root + "Bin/module.conf") << "NUVOM_CommChannelMgr\n";
    const RunResult run = bvbt({"search"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(errors().find("bvbt: no Bluetooth management service (is NUVOM_BluetoothMgmt in " + root +
                            "Bin/module.conf?)"),
              std::string::npos)
        << errors();
}

} // namespace
