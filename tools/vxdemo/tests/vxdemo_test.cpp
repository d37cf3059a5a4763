// End to end: vxdemo starts the host's modules with the voice client on a private data root; the
// prompt reaches the WAV output, espeak-ng speech fed to the file backend reaches the C input
// callback, two threads exchange PMS messages and the shutdown request stops the host.
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

class VxdemoTest : public ::testing::Test {
protected:
    testsupport::TestDataRoot dataRoot{{.stem = "vxdemotest"}};
    const std::string root = dataRoot.folder();

    void SetUp() override {
        setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + root + "out.wav,pace=fast,at_end=stop").c_str(), 1);
        fs::copy(SOURCE_DATA_DIR, root, fs::copy_options::recursive);
        fs::copy(BUILD_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        unsetenv("BRONTHEIM_TTS_STANDIN");
        std::ofstream(root + "Bin/module.conf")
            << "PSUtils\nVoiceModule_null_1\nNUVOM_AudioPathController\nNUVOM_ZeDov32\nNUVOM_VextrelIPM\n";
    }

    RunResult run(const std::vector<std::string>& argv, int seconds) {
        return testsupport::run(argv, {}, std::chrono::seconds(seconds));
    }
};

} // namespace

TEST_F(VxdemoTest, ShowsPromptInputPmsAndShutdownThroughTheModulesFunctions) {
    // Speech as raw 16-bit mono PCM, which the file backend reads at whatever rate it opens.
    ASSERT_EQ(0, run({"espeak-ng", "-w", root + "speech.wav", "pick three from slot twelve"}, 30).exitCode);
    const RunResult convert = run({"sox", root + "speech.wav", "-t", "raw", "-r", "11025", "-e", "signed",
                                   "-b", "16", "-c", "1", root + "speech.raw"},
                                  30);
    ASSERT_EQ(0, convert.exitCode) << convert.output;

    const RunResult demo = run({VXDEMO_PROGRAM, "--input", root + "speech.raw"}, 90);
    EXPECT_EQ(0, demo.exitCode) << demo.output;
    EXPECT_NE(std::string::npos, demo.output.find("tts: QXLD_TtsSay answered 1")) << demo.output;
    EXPECT_TRUE(std::regex_search(demo.output, std::regex("input: ([1-9][0-9]+) packets"))) << demo.output;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NE(std::string::npos, demo.output.find("got \"ping " + std::to_string(i) + "\""))
            << demo.output;
        EXPECT_NE(std::string::npos, demo.output.find("got \"pong " + std::to_string(i) + "\""))
            << demo.output;
    }
    EXPECT_NE(std::string::npos, demo.output.find("pms: both threads exchanged their messages"))
        << demo.output;
    EXPECT_NE(std::string::npos, demo.output.find("shutdown: QXLD_RequestPlatformShutdown signalled"))
        << demo.output;
    EXPECT_NE(std::string::npos, demo.output.find("host: stopped")) << demo.output;

    // The prompt reached the WAV output (the null voice speaks a tone).
    ASSERT_TRUE(fs::exists(root + "out.wav")) << demo.output;
    const RunResult stat = run({"sox", root + "out.wav", "-n", "stat"}, 20);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(stat.output, match, std::regex(R"(Maximum amplitude:\s*([0-9.]+))")))
        << stat.output;
    EXPECT_GT(std::stod(match[1]), 0.1) << stat.output;
}

// An input the file backend cannot open fails the start: exit code 1 and the device with the
// reason on standard error (it used to end by SIGSEGV, exit code 139).
TEST_F(VxdemoTest, InputThatCannotBeOpenedFailsNamingTheDeviceAndTheReason) {
    const std::string missing = root + "missing.wav";
    const std::string oneByte = root + "one-byte.wav";
    std::ofstream(oneByte) << "R";
    const std::string device = "file:out=" + root + "out.wav,pace=fast,at_end=stop,in=";
    struct Case {
        std::string input;
        std::string reason;
    };
    // A folder used to be read as no audio at all, the run ending with 0.
    const std::string folder = root + "Audio";
    fs::create_directories(folder);
    for (const Case& c : {Case{missing, "cannot open input " + missing + ": No such file or directory"},
                          Case{oneByte, oneByte + " is not a WAV file"},
                          Case{folder, "cannot open input " + folder + ": Is a directory"}}) {
        SCOPED_TRACE(c.input);
        const RunResult demo = run({VXDEMO_PROGRAM, "--input", c.input}, 60);
        EXPECT_EQ(1, demo.exitCode) << demo.output;
        EXPECT_NE(
            std::string::npos,
            demo.output.find("vxdemo: module 'NUVOM_ZeDov32' failed in configure: Failed to open analog wave "
                             "input device " +
                             device + c.input + ": " + c.reason + "\n"))
            << demo.output;
    }
}
