// Noise-sampling test support: the engine environment over a quiet noise bed paced at 16 times
// real time with little audio ahead of the front end, the three spoken prompt words and a run of
// the prompting thread.
#pragma once

#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/Files.h"
#include "tools/recogtools/tests/SpokenWords.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace noisesampletest {

inline constexpr uint32_t BOUND_MS = 30000;
inline constexpr int16_t NOISE_AMPLITUDE = 40;
inline const std::vector<std::string> PROMPT_WORDS = {"red", "green", "blue"};

inline std::unique_ptr<recogtest::EngineTestEnvironment> makeEnvironment() {
    recogtest::EngineTestEnvironment::Options options;
    options.feeder.noiseAmplitude = NOISE_AMPLITUDE;
    options.feeder.idleBedSpeedup = 16;
    // A word queued after a prompt reaches the front end behind at most this much bed: with the
    // default 400 frames a loaded machine could hold the word back for most of the 424 frames
    // the sampler waits for speech.
    options.feeder.maxFramesAhead = 100;
    return std::make_unique<recogtest::EngineTestEnvironment>(options);
}

// Words as espeak-ng says them, 6 dB down: their peaks stay below the level at which a noise
// sample lowers the gain.
inline std::vector<recogtest::Clip> spokenClips(const std::vector<std::string>& texts, int speed) {
    testsupport::TempDir dir("noisesample-words");
    std::vector<recogtest::Clip> clips;
    for (const std::string& text : texts) {
        clips.push_back(
            recogtest::readWavClip(recogtoolstest::speakWord(dir.path(), text, {speed, 50}, 11025)));
        for (int16_t& sample : clips.back().samples)
            sample = int16_t(sample / 2);
    }
    return clips;
}

// Runs the prompting thread that reports to `to` until it has ended; the status of the 15000 that
// `requester` received (none when none arrived).
inline std::optional<int32_t> sampleNoise(uint16_t to, uint16_t requester) {
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(
        &NOISESAMP_promptThreadMain, reinterpret_cast<void*>(uintptr_t(to)), 0, &threadId, "Noise sample", 1);
    EXPECT_NE(nullptr, thread);
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    SYSTEM_closeHandle(thread);
    // The node went with the thread, so that the next sample can start.
    uint16_t node = PMS_INVALID_ID_NUM;
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName(NOISESAMP_PROMPT_NODE_NAME, &node));
    PMS_MSG_HEADER header{};
    int32_t status = 1;
    if (SYSMSG_receive(requester, &header, &status, 0) != PMS_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(PMS_RECOG_NOISE_SAMPLE_DONE, header.msgType);
    EXPECT_EQ(sizeof status, header.dataLen);
    return status;
}

// The prompt words in PROMPT_WORDS' order.
inline std::vector<recogtest::Clip> promptWords() {
    return spokenClips(PROMPT_WORDS, 160);
}

} // namespace noisesampletest
