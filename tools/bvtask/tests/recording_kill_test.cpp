// Recordings of a task's script in the host's default modules (`bvtask run`, the file audio
// backend): a run killed while it records over an earlier take leaves that take whole; the next
// run sweeps what the killed one was writing, a recording that ends at its maximum length takes
// its name then and the script's later stop is no failure, and a stopped recording is a WAV whose
// sizes are right.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/LineReader.h"
#include "tools/bvtask/tests/SampleDataRoot.h"
#include "tools/bvtask/tests/SpokenAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The demo operator's training and preparation come first.
constexpr auto RUN_BOUND = std::chrono::seconds(150);
constexpr auto EXIT_BOUND = std::chrono::seconds(60);

// Helpers of the scripts: the recordings folder and a wait on a condition within a bound.
std::string scriptHead(const std::string& recordings) {
    return "import os, time\n"
           "import voice\n"
           "from voice import audio\n"
           "REC = '" +
           recordings +
           "'\n"
           "def wait_for(condition):\n"
           "    deadline = time.time() + 60\n"
           "    while not condition():\n"
           "        if time.time() > deadline:\n"
           "            raise RuntimeError('timed out')\n"
           "        time.sleep(0.01)\n";
}

// The package root + name + ".zip" whose start script is main.
std::string buildPackage(const std::string& root, const std::string& name, const std::string& main) {
    const std::string script = root + name + ".py";
    testsupport::writeFile(script, main);
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"vad", root + name + ".vad", "--script", "Main.py=" + script},
          std::vector<std::string>{"package", root + name + ".zip", "--vad",
                                   name + ".vad=" + root + name + ".vad"}}) {
        std::vector<std::string> argv{"/usr/bin/python3", TASKPKG_SCRIPT};
        argv.insert(argv.end(), step.begin(), step.end());
        const testsupport::RunResult built = testsupport::run(argv);
        EXPECT_EQ(built.exitCode, 0) << built.output;
    }
    return root + name + ".zip";
}

// What python's wave module reads of a WAV, and the sizes its header gives.
struct WaveFacts {
    unsigned channels = 0, width = 0, rate = 0, frames = 0, length = 0, riff = 0, data = 0;
};

// False, with the reader's words, when python's wave module refuses the file.
bool readWave(const std::string& path, WaveFacts& facts, std::string& said) {
    const std::string script =
        "import struct, sys, wave\n"
        "w = wave.open(sys.argv[1])\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(),\n"
        "      len(b), struct.unpack('<I', b[4:8])[0], struct.unpack('<I', b[40:44])[0])\n";
    const testsupport::RunResult read = testsupport::run({"python3", "-c", script, path});
    said = read.output;
    return read.exitCode == 0 &&
           std::sscanf(said.c_str(), "%u %u %u %u %u %u %u", &facts.channels, &facts.width, &facts.rate,
                       &facts.frames, &facts.length, &facts.riff, &facts.data) == 7;
}

// A WAV whose header says what the file holds: mono 16-bit at 11025 Hz, the data and RIFF sizes
// its length less 44 and 8; at least minimum frames.
void expectWholeWave(const std::string& path, unsigned minimum) {
    SCOPED_TRACE(path);
    WaveFacts facts;
    std::string said;
    ASSERT_TRUE(readWave(path, facts, said)) << said;
    EXPECT_EQ(facts.channels, 1u);
    EXPECT_EQ(facts.width, 2u);
    EXPECT_EQ(facts.rate, 11025u);
    EXPECT_GE(facts.frames, minimum);
    EXPECT_EQ(facts.data, facts.frames * 2);
    EXPECT_EQ(facts.length, facts.data + 44);
    EXPECT_EQ(facts.riff, facts.length - 8);
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BvtaskRecording, AKillKeepsTheEarlierTakeAndStopsOfEndedRecordingsSucceed) {
    if (const auto missing = bvtasktest::missingSpeechTool())
        GTEST_SKIP() << *missing << " is not installed";
    bvtasktest::SampleDataRoot data{"bvtaskrec", ""};
    bvtasktest::prepareSpeakingHost(data);
    const std::string root = data.folder();
    const std::string recordings = root + "Recordings/";
    fs::create_directories(recordings);
    ASSERT_EQ(bvtasktest::exitCodeOf({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1",
                                      recordings + "take.wav", "synth", "1", "sine", "440"}),
              0);
    const std::string earlier = testsupport::readFile(recordings + "take.wav");

    // Killed at the sixth change of the folder: the recording over the take has samples by then.
    const std::string recording =
        buildPackage(root, "recording",
                     scriptHead(recordings) + "def main():\n"
                                              "    audio.start_recording('take.wav')\n"
                                              "    while True:\n"
                                              "        time.sleep(0.05)\n");
    const testsupport::KillOnChangeResult killed =
        testsupport::runAndKillOnChange({BVTASK_PROGRAM, "run", recording},
                                        {.output = testsupport::Redirect::file(root + "killed.out"),
                                         .error = testsupport::Redirect::sameAsOutput()},
                                        {{recordings, true}}, 6, RUN_BOUND);
    ASSERT_TRUE(killed.killed) << testsupport::readFile(root + "killed.out");
    const std::string after = testsupport::readFile(recordings + "take.wav");
    EXPECT_TRUE(after == earlier) << after.size() << " bytes, the earlier take " << earlier.size();
    expectWholeWave(recordings + "take.wav", 11025);
    const std::vector<std::string> left = entries(recordings);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with(".take.wav.") && left[0].ends_with(".tmp")) << left[0];

    // A recording to its maximum length, the script's stop after it has taken its name; then one
    // over the take, stopped once it has samples (the killed run's file is gone by then).
    const std::string takes = buildPackage(
        root, "takes",
        scriptHead(recordings) +
            "def recording_of(name):\n"
            "    return [n for n in os.listdir(REC) if n.startswith('.' + name + '.') and "
            "n.endswith('.tmp')]\n"
            "def main():\n"
            "    audio.start_recording('limited.wav', 1.5)\n"
            "    wait_for(lambda: os.path.exists(REC + 'limited.wav'))\n"
            "    audio.stop_recording()\n"
            "    audio.start_recording('take.wav')\n"
            "    wait_for(lambda: any(os.path.getsize(REC + n) > 4000 for n in recording_of('take.wav')))\n"
            "    audio.stop_recording()\n"
            "    voice.log_message('recorded')\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    testsupport::ChildProcess tool = testsupport::ChildProcess::start(
        {BVTASK_PROGRAM, "run", takes}, {.output = testsupport::Redirect::descriptor(ends[1]),
                                         .error = testsupport::Redirect::file(root + "takes.err")});
    ::close(ends[1]);
    ASSERT_TRUE(tool.started());
    testsupport::LineReader reader(ends[0]);
    std::string transcript;
    bool recorded = false;
    while (!recorded) {
        const auto line = reader.next(RUN_BOUND);
        if (!line)
            break;
        transcript += *line + "\n";
        recorded = *line == "script: recorded";
    }
    EXPECT_TRUE(recorded) << transcript << testsupport::readFile(root + "takes.err");
    tool.signal(SIGTERM);
    while (const auto line = reader.next(EXIT_BOUND))
        transcript += *line + "\n";
    ::close(ends[0]);
    EXPECT_EQ(tool.exitCode(EXIT_BOUND), 0) << transcript;

    EXPECT_EQ(entries(recordings), (std::vector<std::string>{"limited.wav", "take.wav"}));
    expectWholeWave(recordings + "limited.wav", 1);
    expectWholeWave(recordings + "take.wav", 1);
    const std::string log = testsupport::readFile(root + "Log/bvtask.log");
    EXPECT_NE(log.find("Recording has hit maximum length"), std::string::npos);
    for (const char* failure : {"Not recording!", "Failed to stop recording audio",
                                "-- ERROR NUVOM_AudioPathController", "-- ERROR NUVOM_TaskRunner.Tonewright"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure;
}

} // namespace
