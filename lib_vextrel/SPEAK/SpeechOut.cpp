// The speech-out path: PCM from text-to-speech, recorded prompts, sound files and the tone
// generator goes to the system-audio output in blocks of at most 2048 bytes, converted to the
// output stream's rate, and each prompt ends with a bounded wait for the output to drain.
#include "lib_vextrel/SPEAK/SpeakTesting.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/TestHook.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/SPEAK/Resampler.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/platform/QXLD_AudioInterface.h"
#include "lib_vextrel/platform/QXLD_AudioOutput.h"
#include "lib_vextrel/platform/QXLD_System.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Vextrel::Speak {

namespace {

// Copies PCM into a staging buffer and hands it to the system audio block by block, checking for a
// kill before each one. A positive byte count carries samples, and a negative one ends the prompt:
// the converter's tail is sent and waitForDrain polls until the output is empty. An abort takes
// that same ending, so the output flags are lowered and the speech thread gets its message. State
// lasts across calls until SPK_speechOutReset, which therefore belongs before each new sound.
// Tones and 8-bit samples are turned into 16-bit blocks and take the same path.
constexpr size_t STAGING_BYTES = 2048;
constexpr size_t SILENCE_SAMPLES = 64;
constexpr size_t TONE_SAMPLES = 4096;
constexpr uint32_t DRAIN_POLL_MS = 50;
constexpr uint32_t DRAIN_LOG_MS = 1000;
constexpr uint32_t DRAIN_LIMIT_MS = 20000;
constexpr const wchar_t* AUDIO_FAILURE = L"Speech-out failed.  Audio system failure.";

struct State {
    std::vector<uint8_t> staging;
    size_t fill = 0;
    // Counts blocks since the last reset, including those the audio system refused.
    int32_t submitted = 0;
    bool outputStarted = false;
    // One converter per pair of rates, made when the pair is first needed.
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Resampler>> converters;
    // Points into converters, or is null when the last samples needed no conversion. The map holds
    // its converters by unique_ptr, so adding a pair does not move this one.
    Resampler* converter = nullptr;
    bool converting = false;
    std::vector<int16_t> silence;
    std::vector<int16_t> tone;
    std::vector<int16_t> converted;
    std::vector<int16_t> aligned;
};

State g_state;
// The speech thread is the one user, except for the beeps SPK_startup plays while it waits for a
// thread that has not come up.
std::recursive_mutex g_outputMutex;
DidaruzuDovodoro::OSIL::TestHook<uint32_t()> g_ticks;

uint32_t ticks() {
    const auto clock = g_ticks.get();
    return clock ? clock() : DidaruzuDovodoro::OSIL::getTickCount();
}

Resampler& converterFor(int32_t inputRate, int32_t outputRate) {
    auto& slot = g_state.converters[{inputRate, outputRate}];
    if (!slot)
        slot = std::make_unique<Resampler>(inputRate, outputRate);
    return *slot;
}

void startOutput() {
    SPK_DSPNeeded();
    SPK_DSPSendingBuffers();
    g_state.outputStarted = true;
}

// The staging buffer to the system audio; false when it did not take it.
bool handOver() {
    if (g_state.fill == 0)
        return true;
    const bool ok = SYSAUDIO_playSamples(0, reinterpret_cast<int16_t*>(g_state.staging.data()),
                                         static_cast<uint32_t>(g_state.fill / 2)) == 0;
    // The block is given up even if the audio system refused it; nothing is sent twice.
    g_state.fill = 0;
    ++g_state.submitted;
    if (!g_state.outputStarted && g_state.submitted > 0)
        startOutput();
    return ok;
}

enum class Fed { Done, Failed, Aborted };

Fed feed(const int16_t* samples, size_t bytes) {
    size_t offset = 0;
    while (offset < bytes) {
        if (SPK_bAbortSpeech())
            return Fed::Aborted;
        // Each round fills what the staging buffer has room for and hands it over at once, so 5000
        // bytes go out as 2048, 2048 and 904.
        const size_t count = std::min(STAGING_BYTES - g_state.fill, bytes - offset);
        std::memcpy(g_state.staging.data() + g_state.fill, reinterpret_cast<const uint8_t*>(samples) + offset,
                    count);
        g_state.fill += count;
        offset += count;
        if (!handOver())
            return Fed::Failed;
    }
    return Fed::Done;
}

// Waits for the output to play what it holds; -1 when the audio system failed.
int32_t waitForDrain() {
    int32_t result = 0;
    // Elapsed time is an unsigned difference, which stays right when the tick counter wraps
    // around.
    const uint32_t start = ticks();
    uint32_t lastLog = 0;
    bool stopped = false;
    for (;;) {
        int32_t pending = 0;
        SYSAUDIO_waitOutputDone(DRAIN_POLL_MS, &pending);
        if (pending <= 0)
            break;
        // The output is reset once at most; the loop then goes on until nothing is pending or the
        // limit is passed.
        if (!stopped && SPK_bAbortSpeech()) {
            SYSAUDIO_resetOutput();
            stopped = true;
        }
        const uint32_t elapsed = ticks() - start;
        if (elapsed - lastLog >= DRAIN_LOG_MS) {
            // Rounded down to a full second so that the log keeps its rhythm: after a line at 1030
            // ms the next is due from 2000 ms, not 2030.
            lastLog = elapsed - elapsed % DRAIN_LOG_MS;
            FLDBUG_printfA(
                "SPEAK: Waiting for end of speak, time since start = {}, Number of Audio Buffers left = {}",
                elapsed, pending);
        }
        // Past 20 seconds the audio interface is killed. If that works the wait counts as finished
        // and returns 0; if not, the platform is shut down and the result is -1.
        if (elapsed > DRAIN_LIMIT_MS) {
            if (!QXLD_killActiveAudioInterface()) {
                ERROR_fatalErrorMsg(0x804, 0, AUDIO_FAILURE);
                FLDBUG_printfA("SPEAK: Timeout out waiting for completion. Shutting down");
                QXLD_ShutdownPlatform();
                result = -1;
            }
            break;
        }
    }
    SPK_DSPNotNeeded();
    return result;
}

} // namespace

void setSpeechOutClockForTesting(std::function<uint32_t()> clock) {
    g_ticks.set(std::move(clock));
}

int32_t submittedBlocksForTesting() {
    return g_state.submitted;
}

} // namespace Vextrel::Speak

using namespace Vextrel::Speak;

extern "C" {

int32_t SPK_speechOutInitialize(void) {
    std::lock_guard<std::recursive_mutex> lock(g_outputMutex);
    uint16_t id = PMS_INVALID_ID_NUM;
    // Needs a thread that already has a message id, so SYSMSG_connect must have come first.
    if (PMS_getMyId(&id) != PMS_SUCCESS)
        return -100;
    if (SYSAUDIO_resetOutput() != 0)
        return -100;
    // A staging buffer with a size is also the sign that the path is initialized;
    // SPK_output16BitSamples returns -1 while it is empty.
    g_state.staging.assign(STAGING_BYTES, 0);
    g_state.silence.assign(SILENCE_SAMPLES, 0);
    g_state.tone.assign(TONE_SAMPLES, 0);
    g_state.fill = 0;
    g_state.submitted = 0;
    g_state.outputStarted = false;
    SPK_speechOutReset();
    return 0;
}

void SPK_speechOutCleanUp(void) {
    std::lock_guard<std::recursive_mutex> lock(g_outputMutex);
    // The pointer goes first because clearing the map destroys the converter it refers to.
    g_state.converter = nullptr;
    g_state.converting = false;
    g_state.converters.clear();
    g_state.staging.clear();
    g_state.staging.shrink_to_fit();
    g_state.tone.clear();
    g_state.converted.clear();
    g_state.aligned.clear();
}

// Keeps the converters that were made but clears what they remember, so no remainder of one sound
// runs into the next. Staged bytes not yet handed over are dropped.
void SPK_speechOutReset(void) {
    std::lock_guard<std::recursive_mutex> lock(g_outputMutex);
    for (auto& [pair, converter] : g_state.converters)
        converter->reset();
    g_state.converter = nullptr;
    g_state.converting = false;
    g_state.fill = 0;
    g_state.submitted = 0;
    g_state.outputStarted = false;
}

int32_t SPK_output16BitSamples(const int16_t* samples, int32_t byteCount, int32_t rate) {
    std::lock_guard<std::recursive_mutex> lock(g_outputMutex);
    if (g_state.staging.empty())
        return -1; // not initialised
    // A prompt that ends without a single block still counts as started. Otherwise
    // SPK_DSPNotNeeded would find nothing to report, and the speech thread would get no message
    // for it.
    if ((byteCount == 0 || byteCount == -1) && !g_state.outputStarted && g_state.submitted == 0)
        startOutput();
    const int32_t outputRate = QXLD_AudioOutputGetSampleRate();

    const int16_t* data = samples;
    size_t bytes = 0;
    if (byteCount > 0 && samples) {
        // An odd trailing byte is cut off, as the blocks are counted in whole 16-bit samples.
        bytes = static_cast<size_t>(byteCount) & ~size_t(1);
        if (reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) != 0) {
            g_state.aligned.resize(bytes / 2);
            std::memcpy(g_state.aligned.data(), samples, bytes);
            data = g_state.aligned.data();
        }
        // Chosen anew for each block with samples. The call that ends a prompt carries none and
        // skips this, so the converter of the last block is still there to be flushed, whatever
        // rate that call names.
        g_state.converter = nullptr;
        g_state.converting = false;
        if (rate > 0 && outputRate > 0 && rate != outputRate) {
            g_state.converter = &converterFor(rate, outputRate);
            g_state.converting = true;
            g_state.converted.clear();
            g_state.converter->process(data, bytes / 2, g_state.converted);
            data = g_state.converted.data();
            bytes = g_state.converted.size() * 2;
        }
    }

    int32_t result = 0;
    bool promptEnds = byteCount < 0;
    Fed fed = feed(data, bytes);
    if (fed == Fed::Done && promptEnds) {
        if (g_state.converting && g_state.converter) {
            g_state.converted.clear();
            g_state.converter->flush(g_state.converted);
            g_state.converting = false;
            fed = feed(g_state.converted.data(), g_state.converted.size() * 2);
        }
        if (fed == Fed::Done && !SPK_bAbortSpeech() && !handOver())
            fed = Fed::Failed;
        else if (fed == Fed::Done && SPK_bAbortSpeech())
            fed = Fed::Aborted;
    }
    // A kill turns even a block in mid-prompt into the end of the prompt. The -1 tells a caller
    // such as SPK_playTone to stop producing samples.
    if (fed == Fed::Aborted) {
        SYSAUDIO_resetOutput();
        result = -1;
        promptEnds = true;
    }
    if (promptEnds) {
        g_state.outputStarted = false;
        if (waitForDrain() != 0)
            result = -1;
    }
    return result;
}

int32_t SPK_output8BitSamples(const uint8_t* samples, int32_t byteCount, int32_t rate) {
    // Any negative count means the end of the prompt and is passed on as -1, since doubling
    // applies only to real sample counts.
    if (byteCount < 0)
        return SPK_output16BitSamples(nullptr, -1, rate);
    std::vector<int16_t> wide;
    try {
        wide.resize(static_cast<size_t>(byteCount));
    } catch (const std::bad_alloc&) {
        ERROR_fatalErrorMsg(0x804, 0, AUDIO_FAILURE);
        return -1;
    }
    // Moves unsigned samples around zero and widens them: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    for (int32_t i = 0; i < byteCount; ++i)
        wide[static_cast<size_t>(i)] = static_cast<int16_t>((static_cast<int32_t>(samples[i]) - 128) * 256);
    return SPK_output16BitSamples(wide.data(), byteCount * 2, rate);
}

void SPK_playTone(short duration, short frequency) {
    // The lock is recursive because the functions called below take it again. It is held through
    // the final drain wait, so a second tone cannot mix its samples in.
    std::lock_guard<std::recursive_mutex> lock(g_outputMutex);
    SPK_speechOutReset();
    const int32_t rate = QXLD_AudioOutputGetSampleRate();
    if (g_state.tone.empty() || rate <= 0) {
        SPK_output16BitSamples(nullptr, -1, rate);
        return;
    }
    // Frequency -1 asks for silence, with the duration in tenths of a second. At 8000 Hz a
    // duration of 1 is 800 samples, and (800 + 32) / 64 rounds that to 13 blocks.
    if (frequency == -1) {
        const int32_t samples = (rate / 10) * duration;
        const int32_t blocks = (samples + 32) / 64;
        for (int32_t block = 0; block < blocks; ++block)
            if (SPK_output16BitSamples(g_state.silence.data(), static_cast<int32_t>(SILENCE_SAMPLES * 2),
                                       rate) != 0)
                break;
        SPK_output16BitSamples(nullptr, -1, rate);
        return;
    }
    // At 16000 Hz a tone of 1000 Hz for 2 tenths gives a half period of 8 samples and 200 periods,
    // 3200 samples in all. A frequency below 10 yields no periods, and one above half the rate no
    // half period; both just end the prompt.
    const int32_t halfPeriod = frequency > 0 ? std::min<int32_t>((rate / frequency) / 2, 2048) : 0;
    const int32_t periods = (frequency / 10) * duration;
    if (halfPeriod <= 0 || periods <= 0) {
        SPK_output16BitSamples(nullptr, -1, rate);
        return;
    }
    // The wave is a triangle between 10000 and -10000. With a half period of 8 the step is 2500,
    // so it falls from 10000 to -7500, then rises from -10000 to 7500.
    const int32_t step = 20000 / halfPeriod;
    size_t collected = 0;
    bool stopped = false;
    auto put = [&](int32_t value) {
        g_state.tone[collected++] = static_cast<int16_t>(value);
        if (collected == TONE_SAMPLES) {
            stopped = SPK_output16BitSamples(g_state.tone.data(), static_cast<int32_t>(TONE_SAMPLES * 2),
                                             rate) != 0;
            collected = 0;
        }
    };
    for (int32_t period = 0; period < periods && !stopped; ++period) {
        for (int32_t i = 0; i < halfPeriod && !stopped; ++i)
            put(10000 - i * step);
        for (int32_t i = 0; i < halfPeriod && !stopped; ++i)
            put(-10000 + i * step);
    }
    // What did not fill a whole buffer is padded with silence and sent as a full one, such as 3200
    // samples of 4096. A rest of fewer than three samples is dropped.
    if (!stopped && collected >= 3) {
        std::fill(g_state.tone.begin() + static_cast<std::ptrdiff_t>(collected), g_state.tone.end(), 0);
        SPK_output16BitSamples(g_state.tone.data(), static_cast<int32_t>(TONE_SAMPLES * 2), rate);
    }
    SPK_output16BitSamples(nullptr, -1, rate);
}

// Ignores its argument. It has to run before a prompt's first block, or that block would meet the
// converter state of the sound before.
void SPK_ttsInitPutSound(int32_t) {
    SPK_speechOutReset();
}

void SPK_ttsPutSound(const unsigned char* buffer, int32_t byteCount, int32_t samplingFrequency) {
    // The bytes are taken as 16-bit samples; a buffer that is not aligned for them is copied by
    // the callee. A negative count ends the prompt and waits for the drain.
    SPK_output16BitSamples(reinterpret_cast<const int16_t*>(buffer), byteCount, samplingFrequency);
}

void SPK_ttsReportEvent(int32_t event) {
    CIA_ReportEvent(static_cast<uint16_t>(event));
}

} // extern "C"
