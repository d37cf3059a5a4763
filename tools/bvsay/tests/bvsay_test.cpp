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
        std::ofstream(root + "Bin/module.conf")
            << "PSUtils\nVoiceModule_null_1\nNUVOM_AudioPathController\nNUVOM_ZeDov32\n";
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

    const ProgramRun soxStat = runProgram({"sox", root + "out.wav", "-n", "stat"}, root + "stat.txt", std::chrono::seconds(20));
    ASSERT_EQ(soxStat.status, 0) << soxStat.output;
    EXPECT_NEAR(statValue(soxStat.output, "Length \\(seconds\\)"), 0.6, 0.05) << soxStat.output;
    EXPECT_NEAR(statValue(soxStat.output, "Maximum amplitude"), 22670.0 / 32768.0, 0.02) << soxStat.output;
    EXPECT_NEAR(statValue(soxStat.output, "Rough\\s+frequency"), 440.0, 15.0) << soxStat.output;
}

TEST_F(BvsayTest, MissingPhraseIsAUsageError) {
    const ProgramRun say = runProgram({BVSAY_PROGRAM}, root + "bvsay.txt", std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(say.status));
    EXPECT_EQ(WEXITSTATUS(say.status), 2);
    EXPECT_NE(say.output.find("usage: bvsay"), std::string::npos);
}
