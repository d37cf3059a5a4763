// The adapter of the SS3000 speech engine (ten libraries, "lhs_" entry points): the engine fetches
// each prompt through an input-device callback and writes 11025 Hz PCM through its output callback.
#pragma once

#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "Platform/SpeechEngines/SS3000/SS3000Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// Joins the engine's C-style interface to the service interface of LanguageTtsServiceImplBase. The
// object carries the class and instance handles, the device records and the prompt's text buffer,
// and the two static callback entries lead from the engine back to it. A successful initialize()
// has to come before voice settings are read or written; after a failed one these calls throw
// tts_library_exception. Language and gender are remembered between calls, and shutdown() forgets
// them.
class LanguageTtsServiceImplSS3000 : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    static constexpr uint32_t REQUEST_SAMPLES = 11025;
    // Two bytes for a 16-bit sample: 11025 samples make 22050 bytes, one second of sound at
    // SAMPLING_FREQUENCY.
    static constexpr uint32_t REQUEST_BYTES = REQUEST_SAMPLES * 2;
    // Status for a further text request within the same prompt: the first request is answered with
    // 0, the second with 402.
    static constexpr uint32_t TEXT_ALREADY_FETCHED = 402;

    // The registry subtree a voice module of this engine may write.
    static std::vector<RegistryKeyScope> ownRegistryKeys();

    // Imports the voice module's VoiceModule.reg first; throws tts_library_exception when the
    // output buffer cannot hold one request (22050 bytes).
    LanguageTtsServiceImplSS3000(std::shared_ptr<Logger> logger, const std::wstring& moduleFolder,
                                 const std::wstring& languageId, std::vector<unsigned char>& outputBuffer);
    ~LanguageTtsServiceImplSS3000() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    // The using-declaration keeps the base's other say() overloads callable; this override alone
    // would hide them.
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    void setSpeed(int speed) override;
    void setPitch(int pitch) override;
    int getLanguage(bool verbose) override;
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

private:
    void allocateBuffers();
    void loadLanguageDlls(const std::wstring& folder);
    void unloadLanguageDlls();
    bool engineReady() const;
    void setParams(const LHS_PARAM* params, uint16_t count);
    // Must leave by throwing: callers carry on as if it cannot return, and returning from a
    // [[noreturn]] function is undefined behaviour.
    [[noreturn]] void fail(const std::wstring& text, LHS_STATUS status);
    // Static because a plain function pointer carries no object; the adapter arrives through the
    // untyped last argument instead.
    static LHS_STATUS engineCallbackEntry(LHS_HANDLE instance, LHS_OUTDEVDATA* deviceData,
                                          LHS_MESSAGE* message, void* adapter);
    static LHS_STATUS textCallbackEntry(LHS_HANDLE instance, LHS_TEXT* record, LHS_MESSAGE* message,
                                        void* adapter);
    void engineCallback(LHS_HANDLE instance, LHS_OUTDEVDATA* deviceData, LHS_MESSAGE* message);
    LHS_STATUS textCallback(LHS_MESSAGE* message);

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_moduleFolder;
    std::wstring m_languageId;
    LHS_HANDLE m_classHandle{};
    LHS_HANDLE m_instanceHandle{};
    bool m_classOpen = false;
    bool m_instanceOpen = false;
    std::vector<LHS_LANGUAGE> m_languageList;
    LHS_ENGINE m_engine{};
    LHS_OUTDEVDATA m_outputDeviceData{};
    LHS_OUTDEVICE m_outputDevice{};
    LHS_INDEVICE m_inputDevice{};
    LHS_TEXT m_textRecord{};
    bool m_aborted = false;
    bool m_audioNotified = false;
    bool m_textPending = true;
    std::vector<char> m_textBuffer;
    // -1 stands for an unknown language, for which getLCID() falls back to 0x409.
    int m_languageCode = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    // A reference, not a copy: the caller's vector must outlive the adapter.
    std::vector<unsigned char>& m_outputBuffer;
    std::vector<std::wstring> m_libraryNames;
    EngineAdapterSupport::Libraries m_libraryHandles;
};

} // namespace DidaruzuDovodoro::Language
