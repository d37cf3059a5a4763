// LanguageTtsServiceImplAnimo: the adapter of the Japanese engine library "AFSMAT1.DLL" (entry
// points by ordinal), CP932 prompt text, 16-bit PCM at 16000 Hz in chunks of at most 32000 bytes
// written into the facade's buffer; the voice is the first wave dictionary present.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// A path absolute on the current drive ("\windows\x.dic") below the drive root: $BRONTHEIM_DRIVE_ROOT,
// else the data root. Other paths are returned with '\' turned into '/'.
std::wstring mapDrivePath(const std::wstring& windowsPath);

class LanguageTtsServiceImplAnimo : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 16000;
    static constexpr int LANGUAGE_INDEX = 11;
    static constexpr uint32_t CHUNK_BYTES = 32000;
    static constexpr size_t TEXT_BUFFER_BYTES = 256;

    LanguageTtsServiceImplAnimo(std::shared_ptr<Logger> logger, const std::wstring& dataDirectory,
                                const std::wstring& languageId, std::vector<unsigned char>& facadeBuffer);
    ~LanguageTtsServiceImplAnimo() override;

    void initialize() override;
    void terminate() override;
    using LanguageTtsServiceImplBase::say;
    bool say(const wchar_t* text, unsigned int flags) override;
    void getVoiceParams(TTS_VOICE_PARAMS& params) override;
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override;
    void getGender(int& gender) override;
    void setGender(const int& gender) override;
    void setSpeed(int step) override;
    void setPitch(int step) override;
    int getLanguage(bool) override { return m_language; }
    int getLCID(bool verbose) override;
    int getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int pauseTenths) override;
    void shutdown() override;
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) override;

    static int toEnginePitch(int step);
    static int fromEnginePitch(int enginePitch, int currentStep);

    // Whether the process-wide entry points are resolved (for tests).
    static bool engineLoaded();

private:
    void prepareEngineResources();
    void preloadDependentDlls(const std::wstring& directory);
    void resolveEngineEntryPoints();
    void unloadDependentDlls();
    void readSpeechParameters();
    void applySpeechParameters();

    std::wstring m_dataDirectory;
    std::wstring m_languageId;
    uint32_t m_instance = 0;
    int32_t m_language = -1;
    int32_t m_gender = TTS_GENDER_UNKNOWN;
    std::vector<unsigned char>& m_facadeBuffer;
    std::unique_ptr<char[]> m_textBuffer;
    int32_t m_volume = -1;
    int32_t m_speed = -1;
    int32_t m_pitch = -1;
    bool m_parametersChanged = false;
    OSIL::Mutex m_mutex;
    std::vector<std::wstring> m_dependentDllNames;
    size_t m_dependentDllCount = 0;
};

} // namespace DidaruzuDovodoro::Language
