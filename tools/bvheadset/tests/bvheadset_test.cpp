// End to end: bvheadset starts the host's modules (Bluetooth management on the simulated stack,
// the headset module, the audio path controller, a voice) on a private data root and drives the
// headset simulator, which the stack's device file names as the headset's channel 2.
#include "testing/headset_sim/HeadsetSimPeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

// The headset search admits the headset maker's address prefix and name prefixes only.
constexpr const char* HEADSET_ADDRESS = "02A7C4E1F203";
constexpr const char* HEADSET_SERIAL = "SIM-HS-4711";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double statValue(const std::string& stat, const std::string& name) {
    const std::regex line(name + R"(:\s*(-?[0-9.]+))");
    std::smatch match;
    if (!std::regex_search(stat, match, line))
        return -1.0;
    return std::stod(match[1]);
}

std::string soxStat(const std::string& wav) {
    const RunResult run = testsupport::run({"sox", wav, "-n", "stat"}, {}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

class BvheadsetTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"bvheadsettest"};
    const std::string root = dir.str() + "/";
    headsetsimtest::HeadsetSim sim;

    void SetUp() override {
        setenv("BRONTHEIM_HOME", root.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("bvheadsettest" + std::to_string(getpid())).c_str(), 1);
        unsetenv("BRONTHEIM_BT_STACK");
        unsetenv("BRONTHEIM_BT_SIM_DEVICE_FILE");
        unsetenv("BRONTHEIM_TTS_STANDIN");
        fs::copy(SOURCE_DATA_DIR, root, fs::copy_options::recursive);
        fs::copy(BUILD_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        useModules("NUVOM_DravoAudio\n");
    }

    void useModules(const std::string& headsetModule, const std::string& voice = "VoiceModule_null_1",
                    const std::string& pathController = "NUVOM_AudioPathController\n") {
        std::ofstream(root + "Bin/module.conf") << "PSUtils\n" + voice + "\n" + pathController +
                                                       "NUVOM_CommChannelMgr\nNUVOM_BluetoothMgmt\n" +
                                                       headsetModule;
    }

    // The simulator behind the stack's device file (the data root's configuration names it); its
    // status answer carries the battery voltage.
    void startHeadset() {
        ASSERT_TRUE(sim.start({"--headset-serial", HEADSET_SERIAL, "--battery-status", "3777", "--mic-loop"}))
            << sim.output();
        std::ofstream(root + "Common/bt-sim-devices.json")
            << "{\"localAddress\": \"0017E9000001\", \"devices\": ["
            << sim.deviceJson(HEADSET_ADDRESS, "DRAVO-2 Sim") << ", "
            << sim.deviceJson("001A7DDA7113", "DRAVO-2 Other Maker") << ", "
            << sim.deviceJson("02A7C4000002", "DRAVO-SL Spare") << "]}\n";
    }

    testsupport::ChildOptions options() {
        testsupport::ChildOptions o;
        o.output = testsupport::Redirect::capture();
        o.error = testsupport::Redirect::file(root + "stderr.txt");
        return o;
    }
    std::vector<std::string> argv(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{BVHEADSET_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
    RunResult bvheadset(const std::vector<std::string>& arguments) {
        return testsupport::run(argv(arguments), options(), std::chrono::seconds(90));
    }
    std::string errors() { return readText(root + "stderr.txt"); }
};

TEST_F(BvheadsetTest, PairsReportsSpeaksAndRecordsThroughTheSimulatedHeadset) {
    startHeadset();

    const RunResult search = bvheadset({"search"});
    EXPECT_EQ(search.exitCode, 0) << errors();
    EXPECT_EQ(search.output, "found 02A7C4E1F203 02:A7:C4:E1:F2:03 DRAVO-2 Sim\n"
                             "found 02A7C4000002 02:A7:C4:00:00:02 DRAVO-SL Spare\ncomplete 2\n")
        << errors();
    const RunResult first = bvheadset({"search", "--first"});
    EXPECT_EQ(first.exitCode, 0) << errors();
    EXPECT_EQ(first.output, "found 02A7C4E1F203 02:A7:C4:E1:F2:03 DRAVO-2 Sim\ncomplete 1\n") << errors();

    // Lower case with separators, as an operator types it.
    const RunResult pair = bvheadset({"pair", "02:a7:c4:e1:f2:03"});
    ASSERT_EQ(pair.exitCode, 0) << pair.output << errors();
    EXPECT_NE(pair.output.find("status 104 connected\n"), std::string::npos) << pair.output;
    EXPECT_NE(pair.output.find("paired 02:A7:C4:E1:F2:03\n"), std::string::npos) << pair.output;

    // A new host run finds the pairing again and reads the headset's own facts.
    const RunResult status = bvheadset({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.output << errors();
    for (const std::string line : {"status 104 connected", "address 02:A7:C4:E1:F2:03", "info aiType 101",
                                   "info serialNumber SIM-HS-4711", "info bluetoothAddress 02:A7:C4:E1:F2:03",
                                   "battery 1 normal", "batteryLevel 3777 mV", "generation 3"})
        EXPECT_NE(status.output.find(line + "\n"), std::string::npos) << line << "\n" << status.output;

    // The null voice's 440 Hz tone, ADPCM-coded over the link and decoded by the headset.
    const size_t beforeSay = sim.journal().size();
    const RunResult say = bvheadset({"say", "hello", "headset"});
    ASSERT_EQ(say.exitCode, 0) << say.output << errors();
    EXPECT_NE(say.output.find("said hello headset\n"), std::string::npos) << say.output;
    ASSERT_TRUE(sim.waitForJournal({"\"code\": \"OUTPUT_SAVED\""}, beforeSay)) << sim.output();
    const std::string spoken = soxStat(sim.outputWavPath());
    EXPECT_NEAR(statValue(spoken, "Length \\(seconds\\)"), 0.6, 0.1) << spoken;
    EXPECT_GT(statValue(spoken, "RMS\\s+amplitude"), 0.05) << spoken;
    EXPECT_NEAR(statValue(spoken, "Rough\\s+frequency"), 440.0, 30.0) << spoken;

    // Three seconds of the looping microphone; a button pressed meanwhile is printed.
    const size_t beforeRecord = sim.journal().size();
    testsupport::ChildProcess recorder =
        testsupport::ChildProcess::start(argv({"record", "3", "--file", "mic.wav"}), options());
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(sim.waitForJournal({"\"code\": \"MIC_START\""}, beforeRecord, std::chrono::seconds(60)))
        << errors();
    ASSERT_TRUE(sim.pressButton("plus"));
    ASSERT_TRUE(sim.pressButton("minus"));
    EXPECT_EQ(recorder.exitCode(std::chrono::seconds(60)), 0) << recorder.output() << errors();
    const std::string printed = recorder.output();
    EXPECT_NE(printed.find("button plus\nbutton minus\n"), std::string::npos) << printed;
    const std::string wav = root + "Recordings/mic.wav";
    EXPECT_NE(printed.find("recorded " + wav + " "), std::string::npos) << printed;
    ASSERT_TRUE(fs::exists(wav)) << printed << errors();
    const std::string heard = soxStat(wav);
    EXPECT_NEAR(statValue(heard, "Length \\(seconds\\)"), 3.0, 0.4) << heard;
    EXPECT_GT(statValue(heard, "RMS\\s+amplitude"), 0.01) << heard;

    // Unpairing outlasts the host run: the next command finds no headset.
    const RunResult unpair = bvheadset({"unpair"});
    EXPECT_EQ(unpair.exitCode, 0) << unpair.output << errors();
    EXPECT_EQ(unpair.output, "status 101 unpaired\n") << errors();
    const RunResult after = bvheadset({"status"});
    EXPECT_EQ(after.exitCode, 1) << after.output << errors();
    EXPECT_NE(errors().find("no headset is paired"), std::string::npos) << errors();
}

// The headset held at 11025 Hz while the engine speaks at 22050 Hz: the phrase is converted, so
// it keeps its length and pitch instead of playing at half speed.
TEST_F(BvheadsetTest, SpeechAboveTheHeadsetsRateIsConverted) {
    const std::string standIn = root + "standin.conf";
    std::ofstream(standIn) << "mode = tone\ntone_hz = 1000\nms_per_char = 20\n";
    setenv("BRONTHEIM_TTS_STANDIN", standIn.c_str(), 1);
    std::ofstream(root + "Common/config.vrg", std::ios::app)
        << "\"LimitDravoTtsSampleRate\"=dword:00000001\n";
    useModules("NUVOM_DravoAudio\n", "VoiceModule_en_US_6");
    startHeadset();
    ASSERT_EQ(bvheadset({"pair", HEADSET_ADDRESS}).exitCode, 0) << errors();

    const size_t beforeSay = sim.journal().size();
    const std::string text = "twenty-five characters ok"; // 0.5 s of tone
    const RunResult say = bvheadset({"say", text});
    ASSERT_EQ(say.exitCode, 0) << say.output << errors();
    ASSERT_TRUE(sim.waitForJournal({"\"code\": \"OUTPUT_SAVED\""}, beforeSay)) << sim.output();
    const RunResult rate =
        testsupport::run({"soxi", "-r", sim.outputWavPath()}, {}, std::chrono::seconds(20));
    EXPECT_EQ(rate.output, "11025\n");
    const std::string heard = soxStat(sim.outputWavPath());
    EXPECT_NEAR(statValue(heard, "Length \\(seconds\\)"), 0.5, 0.06) << heard;
    EXPECT_NEAR(statValue(heard, "Rough\\s+frequency"), 1000.0, 50.0) << heard;
}

// Without the audio path controller nothing switches to the headset: the tool publishes the
// headset's services itself, and only the recording, which is the controller's, is missing.
TEST_F(BvheadsetTest, WithoutThePathControllerTheToolActivatesTheHeadset) {
    useModules("NUVOM_DravoAudio\n", "VoiceModule_null_1", "");
    startHeadset();
    ASSERT_EQ(bvheadset({"pair", HEADSET_ADDRESS}).exitCode, 0) << errors();

    const RunResult status = bvheadset({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.output << errors();
    EXPECT_NE(status.output.find("info serialNumber SIM-HS-4711\n"), std::string::npos) << status.output;

    const RunResult record = bvheadset({"record", "1"});
    EXPECT_EQ(record.exitCode, 1) << record.output << errors();
    EXPECT_NE(errors().find("bvheadset: no recording service (is NUVOM_AudioPathController in " + root +
                            "Bin/module.conf?)\n"),
              std::string::npos)
        << errors();
}

TEST_F(BvheadsetTest, BadInputIsRefusedBeforeTheHostStarts) {
    const RunResult help = bvheadset({"status", "--help"});
    EXPECT_EQ(help.exitCode, 0) << errors();
    EXPECT_EQ(help.output.rfind("usage: bvheadset", 0), 0u) << help.output;
    EXPECT_EQ(errors(), "");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"pair"}, "wrong number of arguments for pair"},
        {{"status", "extra"}, "wrong number of arguments for status"},
        {{"say"}, "wrong number of arguments for say"},
        {{"search", "--file", "x.wav"}, "--file is no option of search"},
        {{"status", "--first"}, "--first is no option of status"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"status", "--bogus"}, "unknown option --bogus"},
        {{"pair", "00:17:E9:AB:CD"}, "is not a Bluetooth address"},
        {{"pair", "0017E9ABCDEG"}, "is not a Bluetooth address"},
        {{"say", " ", "\t"}, "say needs some text"},
        {{"record", "0"}, "record needs a whole number from 1 to 600"},
        {{"record", "3s"}, "record needs a whole number from 1 to 600"},
        {{"record", "3", "--file", "../outside.wav"}, "--file needs a .wav name"},
        {{"record", "3", "--file", "mic.raw"}, "--file needs a .wav name"},
        {{"--timeout", "0", "status"}, "--timeout needs a whole number from 1 to 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const RunResult run = bvheadset(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << errors();
        EXPECT_EQ(run.output, "");
        const std::string text = errors();
        EXPECT_EQ(text.rfind("bvheadset: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("\nTry 'bvheadset --help'.\n"), std::string::npos) << text;
    }
}

// The shipped device file, as the embedded default data root gives it: the headset search finds
// its demo headset (the maker's address prefix and a headset name) among the scanner and printer.
TEST_F(BvheadsetTest, TheSearchFindsTheShippedDemoHeadset) {
    for (const char* mode : {"--first", ""}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments{"search"};
        if (*mode)
            arguments.push_back(mode);
        const RunResult search = bvheadset(arguments);
        EXPECT_EQ(search.exitCode, 0) << errors();
        EXPECT_EQ(search.output, "found 02A7C4ABCDEF 02:A7:C4:AB:CD:EF DRAVO-2 Demo Headset\ncomplete 1\n")
            << errors();
    }
}

TEST_F(BvheadsetTest, CommandsFailClearlyWithoutAHeadset) {
    startHeadset();
    // Nothing paired yet: the commands that need the headset say so at once.
    for (const std::string command : {"status", "say", "record"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments{command};
        if (command != "status")
            arguments.push_back(command == "say" ? "hello" : "2");
        const RunResult run = bvheadset(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output << errors();
        EXPECT_NE(errors().find("bvheadset: no headset is paired (bvheadset pair ADDRESS)\n"),
                  std::string::npos)
            << errors();
    }

    // An address the stack cannot reach never connects.
    const RunResult unreachable = bvheadset({"--timeout", "3", "pair", "001A7DDA7199"});
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.output << errors();
    EXPECT_EQ(unreachable.output.find("status 104"), std::string::npos) << unreachable.output;
    EXPECT_NE(errors().find("bvheadset: the headset 001A7DDA7199 did not connect within 3 s\n"),
              std::string::npos)
        << errors();

    // A stack that refuses the inquiry ends the search as failed.
    std::ofstream(root + "Common/bt-sim-devices.json")
        << "{\"localAddress\": \"0017E9000001\", \"refuseInquiry\": \"ENETDOWN\", \"devices\": ["
        << sim.deviceJson(HEADSET_ADDRESS, "DRAVO-2 Sim") << "]}\n";
    const RunResult refused = bvheadset({"search"});
    EXPECT_EQ(refused.exitCode, 1) << errors();
    EXPECT_EQ(refused.output, "failed 0\n") << errors();

    // Without the headset module there is no pairing service to drive.
    useModules("");
    const RunResult missing = bvheadset({"status"});
    EXPECT_EQ(missing.exitCode, 1) << errors();
    EXPECT_NE(errors().find(
                  "bvheadset: no headset pairing service (are NUVOM_BluetoothMgmt and NUVOM_DravoAudio in " +
                  root + "Bin/module.conf"),
              std::string::npos)
        << errors();
}

} // namespace
