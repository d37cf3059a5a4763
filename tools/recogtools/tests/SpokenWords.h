// Test clips of spoken words: espeak-ng's word at a speed and pitch, padded with half a second of
// silence before and a second after, as 16-bit mono WAV at a rate.
#pragma once

#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace recogtoolstest {

struct Variant {
    int speed;
    int pitch;
};

// Writes "<word>-<speed>-<pitch>-<rate>.wav" into the folder and returns its path; a failing
// espeak-ng or sox fails the test.
inline std::string speakWord(const std::filesystem::path& folder, const std::string& word, const Variant& v,
                             int rate) {
    const std::string raw = folder / "raw.wav";
    const std::string out = folder / (word + "-" + std::to_string(v.speed) + "-" + std::to_string(v.pitch) +
                                      "-" + std::to_string(rate) + ".wav");
    const auto run = [](const std::vector<std::string>& argv) {
        return testsupport::run(argv, {}, std::chrono::seconds(60)).exitCode;
    };
    EXPECT_EQ(0, run({"espeak-ng", "-v", "en-us", "-s", std::to_string(v.speed), "-p",
                      std::to_string(v.pitch), "-a", "60", "-w", raw, word}));
    EXPECT_EQ(0,
              run({"sox", raw, "-r", std::to_string(rate), "-b", "16", "-c", "1", out, "pad", "0.5", "1.0"}));
    return out;
}

} // namespace recogtoolstest
