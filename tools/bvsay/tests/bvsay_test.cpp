// End to end: bvsay starts the host's modules on a private data root, speaks a phrase through the
// text-to-speech service into the sound-card module's WAV file output; sox measures the result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs argv with stdout and stderr into one file; kills it after the bound.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& outputFile, std::chrono::seconds bound) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = status;
    std::ifstream in(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

double statValue(const std::string& stat, const std::string& name) {
    const std::regex line(name + R"(:\s*(-?[0-9.]+))");
    std::smatch match;
    if (!std::regex_search(stat, match, line))
        return -1.0;
    return std::stod(match[1]);
}

class BvsayTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/bvsaytest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        setenv("BRONTHEIM_HOME", root.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("bvsaytest" + std::to_string(getpid())).c_str(), 1);
        setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + root + "out.wav,pace=fast").c_str(), 1);
        fs::copy(SOURCE_DATA_DIR, root, fs::copy_options::recursive);
        fs::copy(BUILD_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        unsetenv("BRONTHEIM_TTS_STANDIN"); // the voice module's own engine data decides
        useVoiceModule("VoiceModule_null_1");
    }
    void useVoiceModule(const std::string& voiceModule) {
        std::ofstream(root + "Bin/module.conf")
            << "PSUtils\n" << voiceModule << "\nNUVOM_AudioPathController\nNUVOM_ZeDov32\n";
    }
    std::string soxStat(const std::string& wav) {
        const ProgramRun run = runProgram({"sox", wav, "-n", "stat"}, root + "stat.txt", std::chrono::seconds(20));
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

} // namespace

TEST_F(BvsayTest, PhraseReachesTheWaveFileAsTheNullVoicesTone) {
    const ProgramRun say = runProgram({BVSAY_PROGRAM, "hello", "world"}, root + "bvsay.txt", std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(say.status) && WEXITSTATUS(say.status) == 0) << say.output;
    ASSERT_TRUE(fs::exists(root + "out.wav")) << say.output;

    const std::string stat = soxStat(root + "out.wav");
    EXPECT_NEAR(statValue(stat, "Length \\(seconds\\)"), 0.6, 0.05) << stat;
    EXPECT_NEAR(statValue(stat, "Maximum amplitude"), 22670.0 / 32768.0, 0.02) << stat;
    EXPECT_NEAR(statValue(stat, "Rough\\s+frequency"), 440.0, 15.0) << stat;
}

TEST_F(BvsayTest, EnglishVoiceModuleSpeaksThePhraseLikeEspeakNg) {
    const std::string phrase = "Hello from the terminal, pick four cases from aisle twelve";
    useVoiceModule("VoiceModule_en_US_6");
    const ProgramRun say = runProgram({BVSAY_PROGRAM, phrase}, root + "bvsay.txt", std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(say.status) && WEXITSTATUS(say.status) == 0) << say.output;
    ASSERT_TRUE(fs::exists(root + "out.wav")) << say.output;
    const std::string spoken = soxStat(root + "out.wav");

    const ProgramRun direct = runProgram({"espeak-ng", "-v", "en-us", "-w", root + "espeak.wav", phrase},
                                         root + "espeak.txt", std::chrono::seconds(30));
    ASSERT_EQ(direct.status, 0) << direct.output;
    const std::string reference = soxStat(root + "espeak.wav");

    const double length = statValue(spoken, "Length \\(seconds\\)");
    const double referenceLength = statValue(reference, "Length \\(seconds\\)");
    ASSERT_GT(referenceLength, 1.0) << reference;
    EXPECT_NEAR(length / referenceLength, 1.0, 0.3) << spoken << reference;

    // Speech, not the stand-in's tone (a sine's RMS is 0.71 of its peak) nor silence.
    const double rms = statValue(spoken, "RMS\\s+amplitude");
    const double peak = statValue(spoken, "Maximum amplitude");
    EXPECT_GT(rms, 0.02) << spoken;
    EXPECT_GT(peak, 0.1) << spoken;
    EXPECT_LT(rms / peak, 0.5) << spoken;
}

TEST_F(BvsayTest, MissingOrEmptyPhraseIsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {{BVSAY_PROGRAM}, {BVSAY_PROGRAM, ""}, {BVSAY_PROGRAM, "", " "}};
    for (const auto& argv : cases) {
        SCOPED_TRACE(argv.size());
        const ProgramRun say = runProgram(argv, root + "bvsay.txt", std::chrono::seconds(60));
        ASSERT_TRUE(WIFEXITED(say.status));
        EXPECT_EQ(WEXITSTATUS(say.status), 2);
        EXPECT_NE(say.output.find("usage: bvsay"), std::string::npos);
        // The last output is left alone.
        EXPECT_FALSE(fs::exists(root + "out.wav"));
    }
}

TEST_F(BvsayTest, EmptyDataRootNamesTheMissingModuleList) {
    fs::remove_all(root + "Bin");
    const ProgramRun say = runProgram({BVSAY_PROGRAM, "hello"}, root + "bvsay.txt", std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(say.status));
    EXPECT_EQ(WEXITSTATUS(say.status), 1);
    EXPECT_NE(say.output.find("bvsay: failed to open module configuration file " + root + "Bin/module.conf\n"),
              std::string::npos)
        << say.output;
}
