// What the adapters of the VAutoV5 engine family share: parameter records, the voice and prompt
// state, the voice-parameter steps, gender choice, LCID lookup, the pause text and the handling of
// the engine's output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

#include <fmt/xchar.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

namespace VAutoV5Family {

// Holds the voice, parameter and prompt state of an engine adapter and turns the engine's output
// callbacks into listener notifications. A prompt goes through speak, which hands the text to the
// supplied process call; onOutput then answers buffer requests and passes filled buffers on to
// sendBuffer. The two sides share m_aborted, m_audioStarted and m_bytesDelivered, which
// resetPrompt clears, so it has to run before a new prompt. Speech and parameters go to
// m_activeInstance, which must be set before speak or sendNumber is called.
inline int clampStep(int step, int highest) {
    return step < 1 ? 1 : (step > highest ? highest : step);
}

// The cast keeps the low 16 bits, so the value should lie in 0..65535; -1 would reach the engine
// as 65535.
inline VAUTO_PARAM numberParam(uint32_t id, int value) {
    VAUTO_PARAM p{};
    p.id = id;
    p.value.number = static_cast<uint16_t>(value);
    return p;
}

inline VAUTO_PARAM textParam(uint32_t id, const char16_t* text) {
    VAUTO_PARAM p{};
    p.id = id;
    size_t n = 0;
    // Copies at most 127 units and cuts longer text silently; shorter text is ended by the zeros
    // the record started with. text itself must not be null.
    while (text[n] && n < 127) {
        p.value.text[n] = text[n];
        ++n;
    }
    return p;
}

inline std::wstring fromU16(const char16_t* text) {
    return OSIL::fromUtf16(text ? std::u16string_view(text) : u"");
}

// The PCM format of one engine: the rate, and the bytes asked for before and after the first
// delivered buffer.
struct AudioFormat {
    int samplingFrequency;
    // onOutput reports these sizes without comparing them with the output buffer, so the
    // constructor's minimumBufferBytes has to cover the larger one.
    uint32_t firstRequestBytes;
    uint32_t requestBytes;
};

} // namespace VAutoV5Family

class VAutoV5FamilyAdapter : public LanguageTtsServiceImplBase {
public:
    // Returns the steps, not the engine's own values. The lock keeps a reader from seeing a set
    // that setVoiceParams has only half applied, such as the new speed with the old pitch.
    void getVoiceParams(TTS_VOICE_PARAMS& params) override {
        OSIL::Guard guard(m_paramMutex);
        params.volume = m_volume;
        params.speed = m_speed;
        params.pitch = m_pitch;
    }

    // The three virtual setters run while m_paramMutex is held, so an override that locks it again
    // depends on the mutex being re-entrant.
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override {
        OSIL::Guard guard(m_paramMutex);
        setSpeed(params.speed);
        setPitch(params.pitch);
        setVolume(params.volume);
    }

    virtual void setVolume(int volume) = 0;

    // Throws instead of handing out an unknown gender and leaves the argument untouched. The
    // gender becomes known through adoptFirstVoice or a successful setGender, and shutdown forgets
    // it.
    void getGender(int& gender) override {
        if (m_gender == TTS_GENDER_UNKNOWN) {
            m_log.error(L"Unknown gender");
            throw tts_library_exception();
        }
        gender = m_gender;
    }

    void setGender(const int& gender) override {
        m_log.info(m_name + L"::setGender to: " + std::to_wstring(gender));
        const char16_t* wanted = gender == TTS_GENDER_MALE     ? u"Male"
                                 : gender == TTS_GENDER_FEMALE ? u"Female"
                                                               : nullptr;
        // Null marks a value that is neither male nor female; it is refused before any state
        // changes.
        if (!wanted) {
            m_log.error(L"Invalid gender");
            throw tts_library_exception();
        }
        // Only the first two voices have an engine instance.
        const size_t opened = m_voiceCount >= 2 ? 2 : (m_voiceCount == 1 ? 1 : 0);
        // The first opened voice of the wanted type wins, and gender and active instance change
        // together. Without a match both stay as they were and no error is raised: asking for male
        // with a single female voice keeps the female one.
        for (size_t i = 0; i < opened; ++i) {
            if (std::u16string_view(m_voiceList[i].voiceType) == wanted && m_voices[i].opened) {
                m_gender = gender;
                m_activeInstance = &m_voices[i];
                return;
            }
        }
    }

    bool isSpeakerChangeable() override { return m_voiceCount > 1; }

    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override {
        // The count is multiplied by 100: 5 gives a comma, the escape character 27 and then
        // \pause=500\.
        return EngineAdapterSupport::writeBounded(
            buffer, bufferLength, fmt::format(L",{}\\pause={}\\", wchar_t(27), pauseTenths * 100));
    }

    // Forgets language and gender only; the engine's voices are let go by releaseVoices. getGender
    // throws from here until a gender is set again.
    void shutdown() override {
        m_languageCode = -1;
        m_gender = TTS_GENDER_UNKNOWN;
    }

protected:
    struct Voice {
        VAUTO_HANDLE speechClass{};
        VAUTO_HANDLE instance{};
        VAUTO_OUTDEV_USER user{};
        VAUTO_OUTDEVICE device{};
        // Kept apart from opened so that releaseVoices can undo a voice whose start got no further
        // than initialization.
        bool initialized = false;
        bool opened = false;
    };

    // name: the adapter's class name in log lines; maxSpeechRate: the engine's top speed step.
    // Throws tts_library_exception when the output buffer holds fewer than minimumBufferBytes.
    VAutoV5FamilyAdapter(std::wstring name, VAutoV5Family::AudioFormat format, int maxSpeechRate,
                         std::shared_ptr<Logger> logger, const std::wstring& moduleDirectory,
                         std::vector<unsigned char>& outputBuffer, size_t minimumBufferBytes)
        : LanguageTtsServiceImplBase(
              logger, moduleDirectory,
              EngineTraits{.samplingFrequency = format.samplingFrequency, .maxSpeechRate = maxSpeechRate}),
          m_log(logger), m_folder(moduleDirectory), m_outputBuffer(outputBuffer), m_name(std::move(name)),
          m_format(format) {
        m_languageList.resize(16);
        // One record for each element of m_voices, so the same index serves both.
        m_voiceList.resize(3);
        m_speechDbList.resize(432);
        // Runs after m_log is constructed, so the refusal can still be logged. A buffer of exactly
        // minimumBufferBytes passes.
        if (m_outputBuffer.size() < minimumBufferBytes) {
            m_log.error(L"Audio output buffer passed to TTS service is too small");
            throw tts_library_exception();
        }
    }

    // The status is appended in hex without a separator, so text should end with its own space.
    // Control does not return to the caller.
    [[noreturn]] void fail(const std::wstring& text, uint32_t status) {
        m_log.error(text + EngineAdapterSupport::hex(status));
        throw tts_library_exception();
    }

    // Closes and uninitializes every voice through the engine's entry points.
    template <class EntryPoints> void releaseVoices(const EntryPoints& engine) {
        // With either entry point missing nothing is released and the records keep their flags.
        if (engine.close && engine.unInitialize) {
            for (Voice& voice : m_voices) {
                // The instance is closed before the class it was opened with is uninitialized.
                // Resetting the record afterwards makes a second call skip this voice;
                // m_activeInstance is not touched.
                if (voice.opened)
                    engine.close(voice.instance);
                if (voice.initialized)
                    engine.unInitialize(voice.speechClass);
                voice = Voice{};
            }
        }
    }

    // Logs the language, name and type of voice index; returns the type.
    std::wstring logVoice(size_t index) {
        // The language comes from the first record whichever voice is logged; only name and type
        // follow index, which must lie inside m_voiceList.
        m_log.info(L"TTS Language = " + VAutoV5Family::fromU16(m_languageList[0].language));
        m_log.info(L"TTS Voice = " + VAutoV5Family::fromU16(m_voiceList[index].voiceName));
        const std::wstring type = VAutoV5Family::fromU16(m_voiceList[index].voiceType);
        m_log.info(L"TTS Voice Type = " + type);
        return type;
    }

    // Logs the first voice and takes its gender.
    void adoptFirstVoice() {
        const std::wstring type = logVoice(0);
        // The comparison is exact and case-sensitive. Any other type leaves m_gender as it was, so
        // getGender still throws if it was unknown.
        if (type == L"Female") {
            m_log.info(L"TTS Gender is female");
            m_gender = TTS_GENDER_FEMALE;
        } else if (type == L"Male") {
            m_log.info(L"TTS Gender is male");
            m_gender = TTS_GENDER_MALE;
        }
    }

    // False, logged "No active TTS instance... cannot set <what>", without an active instance.
    bool hasActiveInstance(const wchar_t* what) const {
        // sendNumber and speak dereference m_activeInstance unchecked, so this test has to come
        // before them.
        if (m_activeInstance)
            return true;
        m_log.warn(std::wstring(L"No active TTS instance... cannot set ") + what);
        return false;
    }

    // step clamped to 1..highest, logged as "<name>::<setter> to: <step>".
    int loggedStep(const wchar_t* setter, int step, int highest) const {
        // With highest 16, a step of 40 becomes 16 and 0 becomes 1. The log line and the result
        // both carry the clamped step.
        step = VAutoV5Family::clampStep(step, highest);
        m_log.info(m_name + L"::" + setter + L" to: " + std::to_wstring(step));
        return step;
    }

    // Sends one numeric parameter to the active instance.
    template <class SetParamList>
    VAUTO_STATUS sendNumber(SetParamList setParamList, uint32_t id, int value) const {
        // The record lives on the stack, so its address is good only for the duration of the call.
        const VAUTO_PARAM param = VAutoV5Family::numberParam(id, value);
        return setParamList(m_activeInstance->instance, &param, 1);
    }

    // The LCID of language code (-1: unknown) by the rows' primary and sub languages, 1033 when
    // there is none.
    template <class Rows> int lcidOf(const Rows& rows, int code, bool verbose) const {
        // For -1 two lines are logged, this one and the fallback warning, and no row can match
        // even if it held -1.
        if (code == -1)
            m_log.info(L"Language unknown, cannot determine LCID");
        for (const auto& row : rows) {
            // The first row with the code decides; later duplicates are ignored.
            if (code != -1 && row.languageCode == code) {
                return composeLcid(code, row.primary, row.sub, 0, verbose);
            }
        }
        m_log.warn(L"Language to LCID mapping not found, defaulting to English US.");
        return 1033;
    }

    // A stop left over from the last prompt would make onOutput answer the first filled buffer
    // with VAUTO_STOP, and a stale m_audioStarted would suppress the first-buffer notification.
    void resetPrompt() {
        m_aborted = false;
        m_audioStarted = false;
        m_bytesDelivered = 0;
    }

    // A prompt said before initialize(): logged, started and aborted; false.
    bool refuseUninitialized(const std::wstring& original, unsigned int flags) {
        m_log.error(L"say() called before the TTS engine was initialized");
        // The start is reported before the abort so that listeners get a matching pair even though
        // nothing was spoken.
        notifySpeechStarted(original.c_str(), flags);
        endPromptAborted();
        return false;
    }

    // Speaks spoken on the active instance through process, reporting original to listeners.
    template <class Process>
    bool speak(Process process, const std::wstring& original, const std::u16string& spoken,
               unsigned int flags) {
        // The length is in bytes and includes the terminator: four characters give (4 + 1) * 2 =
        // 10. The record only points at spoken, which must stay alive until process returns.
        m_inputRecord = VAUTO_INTEXT{0, static_cast<uint32_t>((spoken.size() + 1) * 2), spoken.c_str()};

        openDiagAudioFile();
        notifySpeechStarted(original.c_str(), flags);
        VAUTO_STATUS status;
        try {
            // The outcome is read right after this call, so the output callbacks have to be
            // finished when it returns.
            status = process(m_activeInstance->instance, &m_inputRecord);
        } catch (...) {
            // An exception still closes the audio file and ends the prompt for the listeners
            // before it travels on.
            closeDiagAudioFile();
            endPromptAborted();
            throw;
        }
        closeDiagAudioFile();
        // Tested before the status, because a stop requested by onOutput may surface as a status
        // other than VAUTO_OK. A stopped prompt counts as accepted and returns true.
        if (m_aborted) {
            endPromptAborted();
            return true;
        }
        if (status != VAUTO_OK) {
            m_log.error(L"Process Failed, error " + EngineAdapterSupport::hex(status));
            endPromptAborted();
            throw tts_library_exception();
        }
        endPromptCompleted();
        return true;
    }

    // One message of the engine's output callback: buffer requests are answered with the output
    // buffer, filled buffers go to the listeners.
    VAUTO_STATUS onOutput(VAUTO_CALLBACK_MESSAGE* message, VAUTO_OUTDEV_USER* user) {
        if (!message)
            return VAUTO_OK;
        VAUTO_OUTDATA* data = message->data;
        switch (message->kind) {
        case VAUTO_MSG_BUFFER_REQUEST:
            if (data) {
                // The same memory is offered again for later requests, so a delivered buffer keeps
                // its content only until the engine fills the next one.
                data->pcm = user ? user->pcmBuffer : m_outputBuffer.data();
                // m_audioStarted changes with the first filled buffer, not the first request, so
                // several early requests may all get the first size.
                data->byteLength = m_audioStarted ? m_format.requestBytes : m_format.firstRequestBytes;
                data->word12 = 0;
                data->word16 = 0;
            }
            return VAUTO_OK;
        case VAUTO_MSG_BUFFER_DONE: {
            // After a stop, late buffers are dropped and the engine is told to stop again; a
            // message without data is merely ignored.
            if (m_aborted || !data)
                return m_aborted ? VAUTO_STOP : VAUTO_OK;
            // Happens once per prompt, ahead of the first sendBuffer.
            if (!m_audioStarted) {
                m_audioStarted = true;
                notifyFirstAudioBuffer();
            }
            m_bytesDelivered += data->byteLength;
            writeDiagAudio(data->pcm, data->byteLength);
            const int rate = m_format.samplingFrequency;
            if (!sendBuffer(data->pcm, data->byteLength, rate)) {
                m_log.info(L"sendBuffer failed, samp freq: " + std::to_wstring(rate) + L" speed: " +
                           std::to_wstring(m_speed));
                // Later buffers now leave at the check above, so the refusal is logged once per
                // prompt.
                m_aborted = true;
                return VAUTO_STOP;
            }
            return VAUTO_OK;
        }
        case VAUTO_MSG_END:
            // Buffers are counted before sending, so a refused one counts too; the warning means
            // that no bytes arrived at all.
            if (m_bytesDelivered == 0)
                m_log.warn(L"Received a zero length TTS audio buffer from the TTS engine");
            return VAUTO_OK;
        default:
            return VAUTO_OK;
        }
    }

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_folder;
    Voice m_voices[3];
    // Null or a pointer into m_voices; it owns nothing.
    Voice* m_activeInstance = nullptr;
    std::vector<VAUTO_LANGUAGE> m_languageList;
    // Starts at the size of m_voiceList.
    uint16_t m_voiceCount = 3;
    std::vector<VAUTO_VOICE> m_voiceList;
    std::vector<VAUTO_SPEECHDB> m_speechDbList;
    VAUTO_INTEXT m_inputRecord{};
    int m_languageCode = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    // Refers to the caller's buffer, which must outlive the adapter and must not be resized while
    // the engine holds its address.
    std::vector<unsigned char>& m_outputBuffer;
    bool m_aborted = false;
    bool m_audioStarted = false;
    uint32_t m_bytesDelivered = 0;
    // This and the next two are steps on the adapter's scale, not engine values.
    int m_pitch = 5;
    int m_speed = 6;
    int m_volume = 9;
    OSIL::Mutex m_paramMutex;
    std::vector<std::wstring> m_dependentDllNames;
    EngineAdapterSupport::Libraries m_dependentDlls;

private:
    const std::wstring m_name;
    const VAutoV5Family::AudioFormat m_format;
};

} // namespace DidaruzuDovodoro::Language
