// The noise-sample prompting thread ("Noise sample", node "V_NOISE_SAMPLE"): it starts the engine's
// noise sampler, turns the sampler's events into spoken and shown prompts, answers each spoken
// prompt and reports the outcome to the requester with message 15000.
#pragma once

#include <stdint.h>

#include <chrono>

#include <string>
#include <vector>

inline constexpr const char* NOISESAMP_PROMPT_NODE_NAME = "V_NOISE_SAMPLE";
inline constexpr uint16_t NOISESAMP_PROMPT_NODE_MESSAGE_SIZE = 1496;

// Outcomes of one noise-sample procedure.
enum : int32_t {
    NOISESAMP_PROMPT_COMPLETED = 0,
    NOISESAMP_PROMPT_FAILED = 1,
    NOISESAMP_PROMPT_TIMED_OUT = 2,
    NOISESAMP_PROMPT_INTERRUPTED = 3,
    NOISESAMP_PROMPT_BAD_ENV_MIC = 4,
};

// Language strings of the prompts.
enum : uint16_t {
    NOISESAMP_STRING_BACKGROUND = 57,
    NOISESAMP_STRING_INTRODUCTION = 58,
    NOISESAMP_STRING_NO_SPEECH = 59,
    NOISESAMP_STRING_CLIPPING = 165,
    NOISESAMP_STRING_TOO_LONG = 168,
};

// The thread routine; the argument is the requester's 16-bit node id (0xFFFF: nobody). 0, or 1
// when the node could not be connected or the completion could not be sent.
uint32_t NOISESAMP_promptThreadMain(void* requester);

// The completion status sent in 15000 for an outcome (0, -100, -99, -97).
int32_t NOISESAMP_completionStatus(int32_t outcome);

// The entries of a "NoiseSamplePrompts" value (split at each ';', a trailing one adds none) and
// whether it has the form of n entries with n - 1 separators.
std::vector<std::wstring> NOISESAMP_splitPrompts(const std::wstring& value, uint32_t count, bool* wellFormed);

// The entry points of the recognizer's noise sampling (NoiseSample.cpp): start its "Noise sample"
// thread, and ask it to stop.
extern "C" {

// 0 started, -95 a noise sample runs, -100 no own node or no thread. replyNode 0xFFFE: the caller.
int32_t RCG_VsSampleNoise(uint16_t replyNode);
// Asks the noise-sample thread to stop and waits, bounded, for its node to go: 0 gone (or none
// running), -99 still there after the bound.
int32_t RCG_VsSampleNoiseAbort(void);

} // extern "C"

namespace Vextrel::Sysaudio {

// The bound of RCG_VsSampleNoiseAbort's wait for the node to go (default 10 s).
void setNoiseAbortBound(std::chrono::milliseconds bound);

} // namespace Vextrel::Sysaudio
