// Stand-in "eci.dll": synthesis on a worker thread started by eciSynthesize, 11025 Hz blocks
// through message 0, an index reply (message 2) per inserted index when the text is spoken.
// Settings keys: sw_dialect (reported language, default 0x10001), sw_languages_fail (1: the
// language list answers 128), sw_male_pitch / sw_female_pitch (65 / 50), sw_male_volume /
// sw_female_volume (100 / 100), sw_active (preset copied into the active voice, 1 or 2; 1),
// sw_active_speed / sw_active_pitch (raw starting values of the active voice),
// sw_addtext_failures / sw_synth_failures (that many refusals per session), sw_no_index (1: no
// index reply), busy (set-voice and copy calls refused with status 0x800 that many times),
// fail_call (comma list: eciNew, eciSetOutputBuffer, eciSetParam, eciGetVoiceParam,
// eciSetVoiceParam, eciCopyVoice, eciNewDict, eciSetDict, eciLoadDict), sw_fail_param (voice
// parameter whose setting is refused), fail_chunk k (the
// engine gives up at block k: no more audio, no index reply).
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/SW/SWEngine.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

// Written into an Engine when it is constructed and compared by engineOf on entry. eciDelete
// zeroes it just before the object is freed.
constexpr uint32_t ENGINE_CHECK = 0x45434948u;

// Raw engine units, converted by speak when a prompt starts. Gender 0 is spoken as male, any other
// value as female.
struct Voice {
    int gender = 0, pitch = 65, speed = 50, volume = 100;
};

// State behind an ECIHand. The caller's thread fills it, and speak reads it on the worker thread.
// The mutex covers the pending text and index count; the two atomics carry the running state
// between the threads.
struct Engine {
    uint32_t check = ENGINE_CHECK;
    int dialect = ECI_BRITISH_ENGLISH;
    ECICallback callback = nullptr;
    void* data = nullptr;
    // Owned by the caller and overwritten block after block by speak, so it has to stay valid
    // until the worker has been joined.
    int16_t* output = nullptr;
    int outputSamples = 0;
    // Slot 0 is the active voice and the one speak uses; slots 1 and 2 are the male and female
    // presets, which are heard only after being copied into slot 0.
    Voice voices[3];
    std::string pending; // UTF-8 text added since the last synthesis
    // A count is enough here: the number passed to eciInsertIndex is logged but not kept.
    int pendingIndices = 0;
    unsigned addTextFailures = 0, synthFailures = 0;
    int progStatus = 0;
    std::string lastError;
    std::atomic<bool> speaking{false};
    std::atomic<bool> stop{false};
    // Has to be joined before it is reassigned or destroyed, because std::thread ends the process
    // when a joinable thread is overwritten or destructed.
    std::thread worker;
    std::mutex mutex;
};

Engine* engineOf(ECIHand h) {
    auto* e = static_cast<Engine*>(h);
    return e && e->check == ENGINE_CHECK ? e : nullptr;
}

bool failing(const se::StandInSettings& settings, const char* entry) {
    return settings.failsCall(entry);
}

int intValue(const se::StandInSettings& s, const char* key, int fallback) {
    return static_cast<int>(s.number(key, fallback));
}

// Two lower-case digits per byte, so bytes 0x41 0xe9 become "41e9". The loop variable is unsigned
// because a negative char would shift to an index outside the digit table.
std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The callback runs on the worker, so an entry point called from inside it arrives here on that
// same thread. A thread cannot join itself, hence the id test; such a call goes on without
// waiting.
void joinWorker(Engine* e) {
    if (e->worker.joinable() && e->worker.get_id() != std::this_thread::get_id())
        e->worker.join();
}

// Body of the worker thread. It renders the whole text first, then copies it block by block into
// the caller's buffer, then sends the index replies. Text and settings are taken by value, so the
// thread has its own copies after eciSynthesize has returned.
void speak(Engine* e, std::string text, int indices, se::StandInSettings settings) {
    se::StandInVoice voice;
    voice.sampleRate = 11025;
    voice.gender = e->voices[0].gender == 0 ? se::VoiceGender::Male : se::VoiceGender::Female;
    voice.wordsPerMinute = se::mapRange(e->voices[0].speed, 0, 250, 80, 450);
    voice.pitch = se::clampTo(e->voices[0].pitch, 0, 100);
    voice.volume = se::mapRange(e->voices[0].volume, 0, 100, 0, 100);
    std::vector<int16_t> pcm;
    // An exception leaving a thread function would end the process. A failed synthesis therefore
    // becomes a prompt without audio, which still gets its index replies.
    try {
        pcm = text.empty() ? std::vector<int16_t>() : se::synthesize(text, voice, settings);
    } catch (...) {
        pcm.clear();
    }
    unsigned block = 0;
    bool failed = false;
    // The stop flag is tested between blocks, so a block already handed to the callback is
    // completed first.
    for (size_t offset = 0; offset < pcm.size() && !e->stop;) {
        // Incremented before use, so the first block is number 1.
        const se::ChunkFault fault = se::chunkFault(settings, ++block);
        if (fault == se::ChunkFault::Fail) {
            failed = true;
            break;
        }
        // With a 1000-sample buffer and 2500 samples of audio, the blocks are 1000, 1000 and 500.
        size_t n = std::min<size_t>(static_cast<size_t>(e->outputSamples), pcm.size() - offset);
        // An empty block reports zero samples and leaves the offset alone, so the audio is delayed
        // rather than lost.
        if (fault == se::ChunkFault::Empty)
            n = 0;
        std::memcpy(e->output, pcm.data() + offset, n * 2);
        offset += n;
        // The next pass reuses the same buffer, so the callback has to consume the samples before
        // it returns. Its return value is not looked at.
        e->callback(e, ECI_MSG_WAVEFORM, static_cast<long>(n), e->data);
    }
    // Index replies mean the text was spoken to its end, so a stop or an injected failure
    // suppresses them. One reply is sent per inserted index, and its value is 1 each time.
    if (!failed && !e->stop && settings.value("sw_no_index") != "1")
        for (int i = 0; i < indices; ++i)
            e->callback(e, ECI_MSG_INDEX, 1, e->data);
    e->speaking = false;
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// Starts a new settings session; the other entry points read the current one.
EXPORT ECIHand eciNew() {
    const se::StandInSettings settings = se::beginSession();
    se::logCall("eciNew");
    if (settings.failLoad || failing(settings, "eciNew"))
        return nullptr;
    auto* e = new Engine();
    e->dialect = intValue(settings, "sw_dialect", ECI_BRITISH_ENGLISH);
    e->voices[1] =
        Voice{0, intValue(settings, "sw_male_pitch", 65), 50, intValue(settings, "sw_male_volume", 100)};
    e->voices[2] =
        Voice{1, intValue(settings, "sw_female_pitch", 50), 50, intValue(settings, "sw_female_volume", 100)};
    // Any setting other than 2 selects the male preset.
    e->voices[0] = e->voices[intValue(settings, "sw_active", 1) == 2 ? 2 : 1];
    // Applied after the copy, so the overrides touch the active voice alone. With sw_active 2 and
    // sw_active_pitch 70, slot 0 has pitch 70 while the female preset keeps its own.
    e->voices[0].speed = intValue(settings, "sw_active_speed", e->voices[0].speed);
    e->voices[0].pitch = intValue(settings, "sw_active_pitch", e->voices[0].pitch);
    return e;
}

// Follows the engine's convention of returning null on success and the handle itself when it was
// not accepted.
EXPORT ECIHand eciDelete(ECIHand handle) {
    se::logCall("eciDelete");
    Engine* e = engineOf(handle);
    if (!e)
        return handle;
    // Set before joining so that the worker leaves its block loop early. Synthesis already under
    // way is not interrupted, and the join waits for it.
    e->stop = true;
    joinWorker(e);
    e->check = 0;
    delete e;
    return nullptr;
}

EXPORT void eciRegisterCallback(ECIHand handle, ECICallback callback, void* data) {
    if (Engine* e = engineOf(handle)) {
        e->callback = callback;
        e->data = data;
    }
}

EXPORT ECIBool eciSetOutputBuffer(ECIHand handle, int samples, int16_t* buffer) {
    Engine* e = engineOf(handle);
    se::logCall("eciSetOutputBuffer " + std::to_string(samples));
    // A refused call leaves the earlier buffer and size in force.
    if (!e || samples <= 0 || !buffer || failing(se::currentSettings(), "eciSetOutputBuffer"))
        return 0;
    e->output = buffer;
    e->outputSamples = samples;
    return 1;
}

// The value is logged but not stored; 0 reports success and -1 a refusal.
EXPORT int eciSetParam(ECIHand handle, int parameter, int value) {
    se::logCall("eciSetParam " + std::to_string(parameter) + "=" + std::to_string(value));
    if (!engineOf(handle) || failing(se::currentSettings(), "eciSetParam"))
        return -1;
    return 0;
}

EXPORT int eciGetVoiceParam(ECIHand handle, int voice, int parameter) {
    Engine* e = engineOf(handle);
    if (!e || voice < 0 || voice > 2)
        return -1;
    // The injected failure concerns the active voice; the presets stay readable.
    if (voice == 0 && failing(se::currentSettings(), "eciGetVoiceParam"))
        return -1;
    const Voice& v = e->voices[voice];
    switch (parameter) {
    case ECI_VOICE_GENDER:
        return v.gender;
    case ECI_VOICE_PITCH_BASELINE:
        return v.pitch;
    case ECI_VOICE_SPEED:
        return v.speed;
    case ECI_VOICE_VOLUME:
        return v.volume;
    default:
        return -1;
    }
}

// Returns the value the parameter had before, or -1 when refused. Values are stored as given;
// speak brings them into range later.
EXPORT int eciSetVoiceParam(ECIHand handle, int voice, int parameter, int value) {
    Engine* e = engineOf(handle);
    se::logCall("eciSetVoiceParam " + std::to_string(voice) + " " + std::to_string(parameter) + "=" +
                std::to_string(value));
    if (!e || voice < 0 || voice > 2)
        return -1;
    // Comes after the argument check, so a call with a bad voice number does not use up one of the
    // configured busy refusals.
    if (se::takeBusy()) {
        e->progStatus = ECI_STATUS_BUSY;
        return -1;
    }
    const se::StandInSettings settings = se::currentSettings();
    if (failing(settings, "eciSetVoiceParam") || intValue(settings, "sw_fail_param", -1) == parameter) {
        e->progStatus = 1;
        return -1;
    }
    Voice& v = e->voices[voice];
    // Gender has no entry here, so it changes only through eciCopyVoice. An unsupported parameter
    // gives -1 without touching the status.
    int* field = parameter == ECI_VOICE_PITCH_BASELINE ? &v.pitch
                 : parameter == ECI_VOICE_SPEED        ? &v.speed
                 : parameter == ECI_VOICE_VOLUME       ? &v.volume
                                                       : nullptr;
    if (!field)
        return -1;
    const int previous = *field;
    *field = value;
    return previous;
}

EXPORT ECIBool eciCopyVoice(ECIHand handle, int from, int to) {
    Engine* e = engineOf(handle);
    se::logCall("eciCopyVoice " + std::to_string(from) + " " + std::to_string(to));
    if (!e || from < 0 || from > 2 || to < 0 || to > 2)
        return 0;
    if (se::takeBusy()) {
        e->progStatus = ECI_STATUS_BUSY;
        return 0;
    }
    if (failing(se::currentSettings(), "eciCopyVoice")) {
        e->progStatus = 1;
        return 0;
    }
    // Copies all four fields, gender included.
    e->voices[to] = e->voices[from];
    return 1;
}

// The status is sticky: a later successful call does not reset it, only eciClearErrors does.
EXPORT int eciProgStatus(ECIHand handle) {
    Engine* e = engineOf(handle);
    return e ? e->progStatus : 0;
}

EXPORT void eciClearErrors(ECIHand handle) {
    if (Engine* e = engineOf(handle)) {
        e->progStatus = 0;
        e->lastError.clear();
    }
}

EXPORT void eciErrorMessage(ECIHand handle, void* buffer) {
    Engine* e = engineOf(handle);
    if (!buffer)
        return;
    const std::string text = e ? e->lastError : "invalid handle";
    // Leaves room for the terminator in the caller's 1024-byte buffer; longer text is cut at 1023
    // bytes.
    const size_t n = std::min<size_t>(text.size(), 1023);
    std::memcpy(buffer, text.data(), n);
    static_cast<char*>(buffer)[n] = 0;
}

// The dialect decides how the untyped pointer is read: zero-terminated UTF-16 for Japanese,
// zero-terminated CP1252 otherwise. Both end up as UTF-8 in the pending text.
EXPORT ECIBool eciAddText(ECIHand handle, const void* text) {
    Engine* e = engineOf(handle);
    if (!e || !text)
        return 0;
    const se::StandInSettings settings = se::currentSettings();
    std::string utf8;
    if (e->dialect == ECI_STANDARD_JAPANESE) {
        std::u16string wide(static_cast<const char16_t*>(text));
        utf8 = se::utf8FromUtf16(wide);
        se::logCall("eciAddText " + utf8);
    } else {
        const std::string bytes(static_cast<const char*>(text));
        se::logCall("eciAddText " + hexBytes(bytes));
        utf8 = se::utf8FromCodePage(bytes, "CP1252");
    }
    // Refused text is not queued, so the caller has to add it again. With a setting of 2, the
    // first two calls fail and the third is stored.
    if (e->addTextFailures < static_cast<unsigned>(intValue(settings, "sw_addtext_failures", 0))) {
        ++e->addTextFailures;
        e->lastError = "input buffer full";
        return 0;
    }
    std::lock_guard<std::mutex> lock(e->mutex);
    e->pending += utf8;
    return 1;
}

EXPORT ECIBool eciInsertIndex(ECIHand handle, int index) {
    Engine* e = engineOf(handle);
    se::logCall("eciInsertIndex " + std::to_string(index));
    if (!e)
        return 0;
    std::lock_guard<std::mutex> lock(e->mutex);
    ++e->pendingIndices;
    return 1;
}

// Returns as soon as the worker is started; audio and index replies arrive through the callback.
// The callback and output buffer must be registered first because speak uses both without testing
// them.
EXPORT ECIBool eciSynthesize(ECIHand handle) {
    Engine* e = engineOf(handle);
    if (!e || !e->callback || !e->output)
        return 0;
    const se::StandInSettings settings = se::currentSettings();
    // Tested before the pending text is taken, so a refused call leaves text and indices in place
    // for a retry.
    if (e->synthFailures < static_cast<unsigned>(intValue(settings, "sw_synth_failures", 0))) {
        ++e->synthFailures;
        e->lastError = "synthesizer busy";
        se::logCall("eciSynthesize refused");
        return 0;
    }
    // Waits for the previous prompt to finish; prompts do not overlap.
    joinWorker(e);
    std::string text;
    int indices = 0;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        // Swapping under the lock takes and empties the queue in one step. Text added while this
        // prompt is spoken belongs to the next one.
        text.swap(e->pending);
        std::swap(indices, e->pendingIndices);
    }
    se::logCall("eciSynthesize " + text);
    // Both flags are set before the thread exists: an earlier eciStop cannot cancel this prompt,
    // and eciSpeaking answers true from the moment this call returns until the worker clears it.
    e->stop = false;
    e->speaking = true;
    e->worker = std::thread(speak, e, text, indices, settings);
    return 1;
}

EXPORT ECIBool eciSynchronize(ECIHand handle) {
    Engine* e = engineOf(handle);
    if (!e)
        return 0;
    joinWorker(e);
    return 1;
}

EXPORT ECIBool eciSpeaking(ECIHand handle) {
    Engine* e = engineOf(handle);
    return e && e->speaking ? 1 : 0;
}

// Ends the current prompt and also discards text and indices not yet synthesized, so the next
// eciSynthesize starts from an empty queue.
EXPORT ECIBool eciStop(ECIHand handle) {
    Engine* e = engineOf(handle);
    se::logCall("eciStop");
    if (!e)
        return 0;
    e->stop = true;
    joinWorker(e);
    e->speaking = false;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->pending.clear();
    e->pendingIndices = 0;
    return 1;
}

// On entry count is the capacity of the list and on success the number written, which is 1. No
// handle is needed.
EXPORT int eciGetAvailableLanguages(int* languages, int* count) {
    const se::StandInSettings settings = se::currentSettings();
    if (!languages || !count || *count < 1 || settings.value("sw_languages_fail") == "1")
        return ECI_LANGUAGES_FAILED;
    languages[0] = intValue(settings, "sw_dialect", ECI_BRITISH_ENGLISH);
    *count = 1;
    return 0;
}

EXPORT ECIDictHand eciNewDict(ECIHand handle) {
    se::logCall("eciNewDict");
    if (!engineOf(handle) || failing(se::currentSettings(), "eciNewDict"))
        return nullptr;
    // The handle is just a distinct non-null pointer. It has to stay an int allocation because
    // eciDeleteDict deletes it as one.
    return new int(1);
}

EXPORT int eciSetDict(ECIHand handle, ECIDictHand dictionary) {
    se::logCall("eciSetDict");
    return engineOf(handle) && dictionary && !failing(se::currentSettings(), "eciSetDict") ? 0 : 1;
}

// The path is logged and tested for null, but the file is not opened. Success is 0, refusal 2.
EXPORT int eciLoadDict(ECIHand handle, ECIDictHand dictionary, int volume, const char* path) {
    se::logCall("eciLoadDict " + std::to_string(volume) + " " + (path ? path : ""));
    return engineOf(handle) && dictionary && path && !failing(se::currentSettings(), "eciLoadDict") ? 0 : 2;
}

EXPORT ECIDictHand eciDeleteDict(ECIHand, ECIDictHand dictionary) {
    se::logCall("eciDeleteDict");
    delete static_cast<int*>(dictionary);
    return nullptr;
}
