// LanguageTtsServiceImplBase: the common base of every engine adapter (phonetic substitution
// file, VoiceModule.reg import, delivery of PCM buffers to the listeners, diagnostic capture).
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// A registry key subtree an engine owns: the key itself and everything below it.
struct RegistryKeyScope {
    OSIL::RegKey hive;
    std::wstring keyPath; // below the hive, '\' separated, compared without case
};

// What an adapter tells of its engine without asking it; an adapter whose answer depends on the
// engine's state overrides the call instead.
struct EngineTraits {
    int samplingFrequency = 0;
    int maxSpeechRate = 9;
    bool speakerChangeable = false;
    bool pitchChangeable = true;
    int speechOutSpeechInDelay = -200;
    bool intelligentSubstitutionByDefault = false;
};

// The facade calls an adapter under its own locks, one call at a time, so the base has no lock.
// Adapters implement every pure slot; the base answers the engine's traits, implements say() with
// parameters (throws
// std::runtime_error "Not implemented") and getTtsPhoneticSubstitutionList, and keeps the
// interface's defaults of loadTTS, unloadTTS and releaseAll.
//
// A prompt's usual shape in an adapter's say():
//   notifySpeechStarted(text, flags); openDiagAudioFile();
//   for each engine buffer: once notifyFirstAudioBuffer(); writeDiagAudio(p, n);
//                           if (!sendBuffer(p, n, rate)) { stopped; break; }
//   closeDiagAudioFile(); then exactly one end: endPromptCompleted() or endPromptAborted().
// On an engine failure inside a prompt: endPromptAborted() before throwing, so listeners always
// see the end of speech.
class LanguageTtsServiceImplBase : public TtsServiceV2 {
public:
    // Reads moduleDirectory + "Brontheim.fil" when it exists (the directory text carries its
    // trailing separator). An existing file that cannot be read throws std::runtime_error
    // "Could not read TTS phonetic substitution file".
    LanguageTtsServiceImplBase(std::shared_ptr<Logger> logger, const std::wstring& moduleDirectory,
                               EngineTraits traits);
    ~LanguageTtsServiceImplBase() override;

    int getMaxSpeechRate() override { return m_traits.maxSpeechRate; }
    bool isSpeakerChangeable() override { return m_traits.speakerChangeable; }
    bool isPitchChangeable() override { return m_traits.pitchChangeable; }
    int getSpeechOutSpeechInDelay() override { return m_traits.speechOutSpeechInDelay; }
    int getSamplingFrequency() override { return m_traits.samplingFrequency; }
    bool intelligentSubstitutionDefaultBehavior() override {
        return m_traits.intelligentSubstitutionByDefault;
    }

    bool say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) override;
    using TtsServiceV2::say;
    std::vector<PhoneticSubstitution> getTtsPhoneticSubstitutionList() override;

    // Whether a diagnostic capture file is open (for tests).
    bool isDiagAudioFileOpen() const { return m_diagFile >= 0; }

    // Calls every listener's receiveAudioBuffer in registration order on this thread. True when
    // there is no listener or every answer is 0; otherwise the first non-zero answer is logged
    // (0xFFFF "TTS speech aborted", else "TTS sendBuffer got error code: <n>") and false returned.
    bool sendBuffer(const void* data, uint32_t byteCount, uint32_t samplingFrequency);

protected:
    // Writes the entries of moduleDirectory + "VoiceModule.reg" that lie inside ownKeys; entries
    // of other keys are refused and logged, so a voice module cannot change the system's own
    // configuration. A missing file is logged at info and ignored; a file that opens but cannot be
    // read whole throws tts_library_exception.
    void importVoiceModuleReg(const std::vector<RegistryKeyScope>& ownKeys);

    // Diagnostic capture of prompt audio into "audiofile_<n>.raw" in the log folder, one file per
    // prompt up to HKLM "Brontheim\CONFIG_PARAMS\DIAG_FILE" "MaxNumberOfAudioFiles" (at most 300;
    // off when the value is missing). None of them throws.
    void openDiagAudioFile();
    void writeDiagAudio(const void* data, uint32_t byteCount);
    void closeDiagAudioFile();

    // Listener notifications of a prompt.
    void notifySpeechStarted(const wchar_t* text, unsigned int flags);
    void notifyFirstAudioBuffer();
    void notifySpeechAborted();
    void notifySpeechCompleted();
    // The end marker (nullptr, 0xFFFFFFFF, 0); its answers are ignored.
    void sendEndMarker();
    // End marker then speechCompleted / speechAborted.
    void endPromptCompleted();
    void endPromptAborted();

    // The LCID (sort << 16 | sub << 10 | primary) of the engine's language languageId; logs how
    // it is composed when verbose.
    int composeLcid(int languageId, unsigned primary, unsigned sub, unsigned sort, bool verbose) const;

    const std::shared_ptr<Logger>& logger() const { return m_logger; }
    const std::wstring& moduleDirectory() const { return m_moduleDirectory; }

    std::vector<PhoneticSubstitution> m_phoneticSubstitutions;

private:
    void readPhoneticSubstitutions();
    void readDiagFileMax();

    int m_diagFile = -1;
    int32_t m_diagFileIndex = -1;
    int32_t m_diagFileMax = 0;
    std::shared_ptr<Logger> m_logger;
    std::wstring m_moduleDirectory;
    EngineTraits m_traits;
};

// The fields of one "Brontheim.fil" line: '|' separates, '"' and '\'' toggle one quoted mode
// and vanish, no escape character; the first three fields (missing ones empty).
PhoneticSubstitution parsePhoneticSubstitutionLine(const std::wstring& line);

// The diagnostic capture's folder: the log folder of the data root.
std::wstring diagnosticAudioDirectory();

} // namespace DidaruzuDovodoro::Language
