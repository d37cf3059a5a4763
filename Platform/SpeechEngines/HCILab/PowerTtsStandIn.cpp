// Stand-in for the HCILab engine library ("PowerTTS_M.dll" -> PowerTTS_M.so): 37 entry points,
// a synthesis thread per PTTS_CreateThread that hands each prompt's PCM (16000 Hz) to the status
// callback in pieces of the buffer size given, code page 949 text.
// Settings (besides the core's keys):
//   fail_init -> PTTS_Initialize fails; fail_load -> PTTS_LoadEngine fails (PTTS_GetError: error_code, else
//   261) fail_chunk = k     PTTS_TextToPcmBuf fails (result 0) at the k-th piece zero_chunk = k     the k-th
//   piece has 0 bytes hci_fail_thread    PTTS_CreateThread answers null hci_fail_set = pitch | speed | volume
//   that setter answers 0 hci_language       the engine's language text (default "Korean") hci_status = n
//   status value of every piece (default 1) hci_result = n     PTTS_TextToPcmBuf answers n once the prompt
//   has run PARTIAL_EXPORTS (build definition): PTTS_UNICODEtoKSC5601 is not exported
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/HCILab/PowerTtsEngine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

// Used both for synthesis and for the rate PTTS_GetDBInfo reports, so the two cannot drift apart.
constexpr unsigned SAMPLE_RATE = 16000;
constexpr int32_t DEFAULT_ERROR = 261;

// One error code for the whole library, not one per thread. It is atomic because engine threads
// write it while callers read it. Successful calls do not reset it, so it means something only
// after a failure.
std::atomic<int32_t> g_lastError{0};
std::atomic<bool> g_initialized{false};

// Writes two lowercase digits per byte. The unsigned loop variable matters for code page 949 bytes
// above 127: as a negative char, c >> 4 would index before the digits.
std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Records the code for PTTS_GetError and also returns it, so entry points that answer with an
// error code can pass it on directly.
int32_t failWith(const se::StandInSettings& s) {
    g_lastError = static_cast<int32_t>(s.errorOr(DEFAULT_ERROR));
    return g_lastError;
}

// One engine thread: takes one prompt at a time and calls back from its own thread.
class EngineThread {
public:
    EngineThread(void* user, PttsStatusCallback callback) : m_user(user), m_callback(callback) {
        // Started in the constructor body, after all members are initialised, because run() uses
        // the mutex, the condition variable and the flags at once.
        m_thread = std::thread([this] { run(); });
    }
    // Setting m_quit under the lock keeps the waiting thread from missing it. join() waits for a
    // running prompt to play out, since m_stop is not set here. Never destroy the object from the
    // status callback: that runs on the thread being joined.
    ~EngineThread() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Hands the prompt to the engine thread and blocks until run() reports it done. Both
    // directions share one condition variable, hence notify_all and a predicate on each wait.
    int32_t speak(const std::string& text, int32_t bufferSize) {
        std::unique_lock lock(m_mutex);
        m_text = text;
        // Sizes of 1 or less fall back to 4096. A size of 1 would be rounded down to 0 bytes per
        // piece, and the loop in synthesize() would never advance.
        m_bufferSize = bufferSize > 1 ? bufferSize : 4096;
        // A stop requested before this point is forgotten; it affects only the prompt in progress.
        m_stop = false;
        m_hasJob = true;
        // Has to be cleared before the wait, or the flag left by the previous prompt would end it
        // at once with the old result.
        m_done = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_done; });
        return m_result;
    }
    // Takes no lock, so it can be called from the status callback or from another thread while
    // speak() waits. It takes effect between pieces.
    void stop() { m_stop = true; }

    // Guards the three values below, separately from the job state. They are read once at the
    // start of a prompt, so a change made during one applies to the next.
    std::mutex paramMutex;
    int pitch = 100;
    int speed = 100;
    int volume = 100;

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // If quitting and a waiting job coincide, quitting wins and the job is dropped.
            m_wake.wait(lock, [this] { return m_quit || m_hasJob; });
            if (m_quit)
                return;
            m_hasJob = false;
            // Copied while the lock is held, because it is released for the synthesis and the
            // callbacks run without it.
            const std::string text = m_text;
            const int32_t bufferSize = m_bufferSize;
            lock.unlock();
            int32_t result = PTTS_RESULT_FAILED;
            // An exception leaving the thread function would terminate the process. Here it
            // becomes a failed result with error 261, and m_done is still set, so speak() does not
            // hang.
            try {
                result = synthesize(text, bufferSize);
            } catch (...) {
                g_lastError = DEFAULT_ERROR;
            }
            lock.lock();
            m_result = result;
            m_done = true;
            m_wake.notify_all();
        }
    }

    int32_t synthesize(const std::string& text, int32_t bufferSize) {
        const auto s = se::currentSettings();
        se::StandInVoice voice;
        voice.sampleRate = SAMPLE_RATE;
        voice.language = s.value("espeak_language", "ko");
        {
            std::lock_guard lock(paramMutex);
            // Speed 120 gives 120 * 175 / 100 = 210 words per minute and pitch 100 gives 50, while
            // volume is passed on unscaled.
            voice.wordsPerMinute = speed * 175 / 100;
            voice.pitch = pitch / 2;
            voice.volume = volume;
        }
        const std::vector<int16_t> pcm = se::synthesize(se::utf8FromCodePage(text, "CP949"), voice, s);
        const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
        const size_t total = pcm.size() * sizeof(int16_t);
        const int16_t statusValue = static_cast<int16_t>(s.number("hci_status", 1));
        size_t offset = 0;
        // Pieces are numbered from 1 for chunkFault. The stop flag is tested before each piece, so
        // a stop made inside the callback prevents the next call.
        for (unsigned piece = 1; offset < total && !m_stop; ++piece) {
            const se::ChunkFault fault = se::chunkFault(s, piece);
            if (fault == se::ChunkFault::Fail) {
                g_lastError = static_cast<int32_t>(s.errorOr(DEFAULT_ERROR));
                return PTTS_RESULT_FAILED;
            }
            // An odd buffer size is rounded down so that no sample is split. For 10000 bytes and a
            // size of 4097 the pieces are 4096, 4096 and 1808.
            size_t n = std::min(static_cast<size_t>(bufferSize) & ~size_t{1}, total - offset);
            // pcm points into the local vector, which is gone when this method returns, so a
            // receiver that needs the audio later must copy it.
            PttsSynthesisStatus status{fault == se::ChunkFault::Empty ? 0u : static_cast<uint32_t>(n),
                                       bytes + offset, statusValue};
            // After an empty piece offset stays where it is, and the next piece carries the same
            // audio.
            if (fault != se::ChunkFault::Empty)
                offset += n;
            // The callback's return value is ignored; PTTS_StopTextToSpeech is the way to end a
            // prompt.
            m_callback(m_user, &status);
        }
        // Overrides both the stopped and the complete result, but not an injected piece failure,
        // which has already returned. Text that is not a number becomes 0, the same as
        // PTTS_RESULT_FAILED.
        if (const std::string forced = s.value("hci_result"); !forced.empty())
            return std::atoi(forced.c_str());
        // A stop that arrives during the last piece still gives the stopped result, even though
        // all the audio was delivered.
        return m_stop ? PTTS_RESULT_STOPPED : PTTS_RESULT_COMPLETE;
    }

    void* m_user;
    PttsStatusCallback m_callback;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_hasJob = false;
    bool m_done = false;
    std::atomic<bool> m_stop{false};
    std::string m_text;
    int32_t m_bufferSize = 4096;
    int32_t m_result = 0;
    std::thread m_thread;
};

// The handle is the object's address and carries no tag, so callers can check it only for null. It
// must not be used after PTTS_DeleteThread.
EngineThread* threadOf(PttsThread handle) {
    return static_cast<EngineThread*>(handle);
}

bool failsSetter(const char* which) {
    return se::currentSettings().value("hci_fail_set") == which;
}

void copyText(char* out, size_t capacity, const std::string& text) {
    std::strncpy(out, text.c_str(), capacity - 1);
    out[capacity - 1] = '\0';
}

} // namespace

// C linkage and default visibility keep the plain function names in the library's symbol table,
// where a lookup by name finds them.
#define PTTS_EXPORT extern "C" __attribute__((visibility("default")))

// Success is 0 here and in PTTS_LoadEngine, whereas the setters answer 1 for success and 0 for
// failure.
PTTS_EXPORT int32_t PTTS_Initialize() {
    const auto s = se::beginSession();
    se::logCall("PTTS_Initialize");
    if (s.failInit)
        return failWith(s);
    g_initialized = true;
    return 0;
}

PTTS_EXPORT int32_t PTTS_UnInitialize() {
    se::logCall("PTTS_UnInitialize");
    g_initialized = false;
    return 0;
}

PTTS_EXPORT int32_t PTTS_LoadEngine(int32_t engineIndex, const char* dataPath, int32_t reserved) {
    const auto s = se::currentSettings();
    se::logCall("PTTS_LoadEngine " + std::to_string(engineIndex) + " " +
                (dataPath ? se::utf8FromCodePage(dataPath, "CP949") : std::string("(null)")) + " " +
                std::to_string(reserved));
    // Loading also fails before PTTS_Initialize and after PTTS_UnInitialize, with the same error
    // code as an injected failure.
    if (s.failLoad || !g_initialized)
        return failWith(s);
    return 0;
}

PTTS_EXPORT int32_t PTTS_UnLoadEngine(int32_t engineIndex) {
    se::logCall("PTTS_UnLoadEngine " + std::to_string(engineIndex));
    return 0;
}

PTTS_EXPORT int32_t PTTS_GetEngineInfo(int32_t, PttsEngineInfo* info) {
    const auto s = se::currentSettings();
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    copyText(info->productName, sizeof info->productName, "StandIn PowerTTS");
    copyText(info->version, sizeof info->version, "1.0");
    copyText(info->language, sizeof info->language, s.value("hci_language", "Korean"));
    info->dbKind = 'M';
    copyText(info->apiVersion, sizeof info->apiVersion, "2.1");
    return 0;
}

// Any speaker index is accepted and echoed as the id; the rest of the record is the same for all
// of them.
PTTS_EXPORT int32_t PTTS_GetDBInfo(int32_t, int32_t speakerIndex, PttsDbInfo* info) {
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    info->speakerId = speakerIndex;
    copyText(info->speakerName, sizeof info->speakerName, "Yumi");
    copyText(info->language, sizeof info->language, "Korean");
    info->sampleRate = static_cast<int32_t>(SAMPLE_RATE);
    return 0;
}

// The caller owns the returned handle and must release it with PTTS_DeleteThread. On null, the
// reason is available from PTTS_GetError.
PTTS_EXPORT PttsThread PTTS_CreateThread(void* user, PttsStatusCallback callback, int32_t engineIndex,
                                         int32_t speakerIndex) {
    const auto s = se::currentSettings();
    se::logCall("PTTS_CreateThread " + std::to_string(engineIndex) + " " + std::to_string(speakerIndex));
    if (!callback || s.number("hci_fail_thread", 0) != 0) {
        failWith(s);
        return nullptr;
    }
    return new EngineThread(user, callback);
}

// Waits for the engine thread to end, including a prompt it is still working on. A null handle is
// accepted.
PTTS_EXPORT int32_t PTTS_DeleteThread(PttsThread thread) {
    se::logCall("PTTS_DeleteThread");
    delete threadOf(thread);
    return 1;
}

// Blocks until the prompt has ended, while the status callback runs on the engine thread. The text
// is logged as raw hex and as UTF-8, so a wrong encoding can be told from a wrong text.
PTTS_EXPORT int32_t PTTS_TextToPcmBuf(PttsThread thread, const char* text, int32_t tagFlag,
                                      int32_t bufferSize) {
    const std::string bytes = text ? text : "";
    se::logCall("PTTS_TextToPcmBuf " + std::to_string(tagFlag) + " " + std::to_string(bufferSize) + " " +
                hexBytes(bytes) + " " + se::utf8FromCodePage(bytes, "CP949"));
    if (!thread || !text) {
        g_lastError = DEFAULT_ERROR;
        return PTTS_RESULT_FAILED;
    }
    return threadOf(thread)->speak(bytes, bufferSize);
}

PTTS_EXPORT int32_t PTTS_StopTextToSpeech(PttsThread thread) {
    se::logCall("PTTS_StopTextToSpeech");
    if (thread)
        threadOf(thread)->stop();
    return 1;
}

PTTS_EXPORT int32_t PTTS_SetPitch(PttsThread thread, uint16_t pitch) {
    se::logCall("PTTS_SetPitch " + std::to_string(pitch));
    // The comma operator records the error first and then returns 0, the setters' failure value,
    // instead of the code itself.
    if (!thread || failsSetter("pitch"))
        return failWith(se::currentSettings()), 0;
    std::lock_guard lock(threadOf(thread)->paramMutex);
    threadOf(thread)->pitch = pitch;
    return 1;
}

PTTS_EXPORT int32_t PTTS_SetSpeed(PttsThread thread, int32_t speed) {
    se::logCall("PTTS_SetSpeed " + std::to_string(speed));
    if (!thread || failsSetter("speed"))
        return failWith(se::currentSettings()), 0;
    std::lock_guard lock(threadOf(thread)->paramMutex);
    threadOf(thread)->speed = speed;
    return 1;
}

PTTS_EXPORT int32_t PTTS_SetVolume(PttsThread thread, uint16_t volume) {
    se::logCall("PTTS_SetVolume " + std::to_string(volume));
    if (!thread || failsSetter("volume"))
        return failWith(se::currentSettings()), 0;
    std::lock_guard lock(threadOf(thread)->paramMutex);
    threadOf(thread)->volume = volume;
    return 1;
}

// Reading the code does not clear it, so repeated calls give the same answer until another failure
// replaces it.
PTTS_EXPORT int32_t PTTS_GetError() {
    return g_lastError;
}

// #name turns the argument into the logged string, so an unexpected call shows up in the log under
// its own name before it answers -1.
#define PTTS_UNUSED(name)                                                                                    \
    PTTS_EXPORT int32_t name() {                                                                             \
        se::logCall(#name);                                                                                  \
        return -1;                                                                                           \
    }
// These exist so that a lookup by name succeeds; they declare no parameters, as in PTTS_Unused_t.
PTTS_UNUSED(PTTS_TextToSpeech)
PTTS_UNUSED(PTTS_ChangeAttr)
PTTS_UNUSED(PTTS_GetPitchDefault)
PTTS_UNUSED(PTTS_GetVolumeDefault)
PTTS_UNUSED(PTTS_GetSpeedDefault)
PTTS_UNUSED(PTTS_ChangeSpeaker)
PTTS_UNUSED(PTTS_GetChannelInfo)
PTTS_UNUSED(PTTS_TextToFile)
PTTS_UNUSED(PTTS_SetTextFormat)
PTTS_UNUSED(PTTS_SetCharSet)
PTTS_UNUSED(PTTS_SetLipSync)
PTTS_UNUSED(PTTS_SetHighLight)
PTTS_UNUSED(PTTS_SetByteSwap)
PTTS_UNUSED(PTTS_SetReadGwalho)
PTTS_UNUSED(PTTS_SetPinyinMode)
PTTS_UNUSED(PTTS_LoadUserDict)
PTTS_UNUSED(PTTS_UnLoadUserDict)
PTTS_UNUSED(PTTS_ChangeUserDict)
PTTS_UNUSED(PTTS_RegisterUserDict)
PTTS_UNUSED(PTTS_DeleteUserDict)
PTTS_UNUSED(PTTS_UNICODEtoGB2312)
PTTS_UNUSED(PTTS_UNICODEtoSHIFTJIS)
#ifndef PARTIAL_EXPORTS
PTTS_UNUSED(PTTS_UNICODEtoKSC5601)
#endif
