// The adapter of the RSSolo4 speech engine (three libraries, "ssft_tts" entry points): 11025 Hz
// PCM through the engine's output callback; voice steps sent before the next prompt.
#pragma once

#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Platform/SpeechEngines/RSSolo4/RSSolo4Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// Drives one speech engine instance through a class handle and an instance handle, with audio
// coming back through a static callback that carries the adapter pointer. Voice steps are kept in
// the object and reach the engine at the end of initialize, then before the next prompt after a
// change or an aborted prompt. The object keeps a reference to the caller's output buffer, so that
// buffer must outlive it.
class LanguageTtsServiceImplRSSolo4 : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    // One second of audio: 11025 samples of two bytes each make 22050 bytes.
    static constexpr uint32_t REQUEST_BYTES = 22050;

    // Throws tts_library_exception when the output buffer cannot hold one request (22050 bytes).
    LanguageTtsServiceImplRSSolo4(std::shared_ptr<Logger> logger, const std::wstring& moduleFolder,
                                  const std::wstring& languageId, std::vector<unsigned char>& outputBuffer);
    ~LanguageTtsServiceImplRSSolo4() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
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

    // Also false when a dictionary file was found but the engine refused it, since initialize
    // carries on without it.
    bool dictionaryLoaded() const { return m_dictionaryLoaded; }

private:
    void loadLanguageDlls(const std::wstring& folder);
    void unloadLanguageDlls();
    void sendVoiceSteps();
    [[noreturn]] void fail(const std::wstring& text, uint32_t status);
    // Static because the engine takes a plain function pointer; the last argument brings back the
    // object whose engineCallback is to run.
    static SSFT_STATUS engineCallbackEntry(SSFT_HANDLE instance, SSFT_OUTDEVDATA* deviceData,
                                           SSFT_MESSAGE* message, void* adapter);
    void engineCallback(SSFT_HANDLE instance, SSFT_OUTDEVDATA* deviceData, SSFT_MESSAGE* message);

    EngineAdapterSupport::AdapterLog m_log;
    std::wstring m_moduleFolder;
    std::wstring m_languageId;
    SSFT_HANDLE m_classHandle{};
    SSFT_HANDLE m_instanceHandle{};
    bool m_classOpen = false;
    bool m_instanceOpen = false;
    std::vector<SSFT_LANGUAGE> m_languageList;
    SSFT_ENGINE m_engine{};
    SSFT_OUTDEVDATA m_outputDeviceData{};
    SSFT_OUTDEVICE m_outputDevice{};
    SSFT_TEXT m_textRecord{};
    // Stays -1 while no known language has been matched, and getLanguage then returns that value.
    int m_languageCode = -1;
    int m_gender = TTS_GENDER_UNKNOWN;
    // Held by reference, not copied: resizing the vector elsewhere may move the memory that audio
    // is written to.
    std::vector<unsigned char>& m_outputBuffer;
    bool m_aborted = false;
    bool m_audioNotified = false;
    uint32_t m_promptBytes = 0;
    // Voice steps go up to 9 and are converted for the engine: speed step 3 is sent as 20 and step
    // 6 as 50.
    int m_pitch = 5;
    int m_speed = 6;
    int m_volume = 9;
    bool m_voiceParamsChanged = true; // the steps go to the engine at the end of initialize
    OSIL::Mutex m_paramLock;
    std::vector<unsigned char> m_textBuffer;
    std::vector<std::wstring> m_libraryNames;
    EngineAdapterSupport::Libraries m_libraryHandles;
    SSFT_HANDLE m_dictionaryHandle{};
    bool m_dictionaryLoaded = false;
};

} // namespace DidaruzuDovodoro::Language
