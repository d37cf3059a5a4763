// Speech for the host runs of bvtask's tests: a capture of an operator saying "ready" over a quiet
// bed, the lengths of WAV files and of espeak-ng's rendering of a text in the voice module's
// language, and the texts the speech output said with their times, as the log gives them.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/bvtask/tests/SampleDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace bvtasktest {

inline int exitCodeOf(const std::vector<std::string>& argv) {
    return testsupport::run(argv).exitCode;
}

// The first of espeak-ng, sox and soxi that is not installed, if any.
inline std::optional<std::string> missingSpeechTool() {
    for (const char* tool : {"espeak-ng", "sox", "soxi"})
        if (exitCodeOf({"/usr/bin/which", tool}) != 0)
            return tool;
    return std::nullopt;
}

// root + "capture.wav": an operator saying each word after 2.5 s of a quiet bed, 11025 Hz mono as
// the input takes it.
inline void makeCapture(const std::string& root, const std::vector<std::string>& words = {"ready"}) {
    ASSERT_EQ(exitCodeOf({"sox", "-n", "-r", "11025", "-b", "16", "-c", "1", root + "bed.wav", "synth", "2.5",
                          "whitenoise", "vol", "0.0012"}),
              0);
    std::vector<std::string> joined{"sox"};
    for (const std::string& word : words) {
        const std::string raw = root + word + "-raw.wav";
        ASSERT_EQ(exitCodeOf({"espeak-ng", "-v", "en-us", "-a", "60", "-w", raw, word}), 0);
        ASSERT_EQ(exitCodeOf({"sox", raw, "-r", "11025", "-b", "16", "-c", "1", root + word + ".wav"}), 0);
        joined.insert(joined.end(), {root + "bed.wav", root + word + ".wav"});
    }
    joined.push_back(root + "capture.wav");
    ASSERT_EQ(exitCodeOf(joined), 0);
}

// The host of the default module list speaking and listening through the file audio backend at
// real pace, so that the log's times of a text are its playing time: the capture, looped, as the
// input, the WAVs in root + "audio". Serial logging keeps the log on from the start, so that it
// holds every text the WAVs hold; the remote-control port is the system's choice, so that hosts
// running side by side do not share one.
inline void prepareSpeakingHost(SampleDataRoot& data, const std::string& logThreshold = "") {
    const std::string& root = data.folder();
    data.setModuleList(testsupport::readFile(SOURCE_DATA_DIR "/Bin/module.conf"));
    const std::string config = root + "Common/config.vrg";
    std::string text = testsupport::readFile(config);
    if (!logThreshold.empty())
        text = std::regex_replace(text, std::regex("\"LoggingThreshold\"=\"[A-Z]+\""),
                                  "\"LoggingThreshold\"=\"" + logThreshold + "\"");
    testsupport::writeFile(config, text + "\n\"EnableSerialLogging\"=dword:00000001\n"
                                          "\"GreyFalcon_CommandPort\"=dword:00000000\n");
    std::filesystem::create_directories(root + "audio");
    makeCapture(root);
    ::setenv("BRONTHEIM_WAVE_DEVICE",
             ("file:in=" + root + "capture.wav,at_end=loop,out=" + root + "audio,pace=real").c_str(), 1);
}

// Seconds of a WAV file.
inline double wavSeconds(const std::string& wav) {
    const testsupport::RunResult r = testsupport::run({"soxi", "-D", wav});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return std::atof(r.output.c_str());
}

// Seconds of espeak-ng's rendering of the text in the voice module's language ("en-us", the
// speed the speech engine leaves at its default), written to scratch.
inline double espeakSeconds(const std::string& text, const std::string& scratch) {
    EXPECT_EQ(exitCodeOf({"espeak-ng", "-v", "en-us", "-w", scratch, text}), 0);
    return wavSeconds(scratch);
}

// One text the speech output said: its start ("##text##") and end ("Done Speaking: **text**") in
// the log's tick counts (ms); end is 0 when the log has no end.
struct SpokenText {
    std::string text;
    double start = 0;
    double end = 0;
    double playedSeconds() const { return end > start ? (end - start) / 1000.0 : 0.0; }
};

inline std::vector<SpokenText> spokenTexts(const std::string& log) {
    static const std::regex LINE(
        R"(\[tickCount: (\d+)\].*FLDBUG - (?:##(.*)##|Done Speaking: \*\*(.*)\*\*))");
    std::vector<SpokenText> spoken;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        // The log's lines end with "\r\n".
        const std::string line = log.substr(at, end - at - (end > at && log[end - 1] == '\r' ? 1 : 0));
        at = end + 1;
        std::smatch match;
        if (line.find("FLDBUG - ") == std::string::npos || !std::regex_search(line, match, LINE))
            continue;
        const double tick = std::atof(match[1].str().c_str());
        if (match[2].matched) {
            spoken.push_back({match[2].str(), tick, 0});
            continue;
        }
        for (auto said = spoken.rbegin(); said != spoken.rend(); ++said) {
            if (said->end == 0 && said->text == match[3].str()) {
                said->end = tick;
                break;
            }
        }
    }
    return spoken;
}

} // namespace bvtasktest
