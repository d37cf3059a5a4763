// The adapter of the SW speech engine ("eci.dll" and language modules): a management thread that
// alone creates and deletes the engine instance, 11025 Hz PCM through the engine's callback, and
// the nine-level voice settings mapped onto tables built from the engine's preset voices.
#pragma once

#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Platform/SpeechEngines/SW/SWEngine.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// The adapter's waits, process-wide; tests shorten them.
struct SWTimings {
    uint32_t speakingPollMs = 10;   // between eciSpeaking polls
    uint32_t textRetryMs = 50;      // between add-text and synthesis retries
    uint32_t voiceRetryMs = 500;    // between voice-change retries on a busy engine
    uint32_t creationPollMs = 1000; // one wait of an instance creation or deletion request (six in all)
    uint32_t threadStopMs = 5000;   // how long shutdown waits for the management thread
    uint32_t indexWaitMs = 2000;    // how long a prompt waits for the index reply once speech ended
};

class LanguageTtsServiceImplSW : public LanguageTtsServiceImplBase {
public:
    static constexpr int SAMPLING_FREQUENCY = 11025;
    static constexpr int OUTPUT_SAMPLES = 11025;
    static constexpr const wchar_t* REGISTRY_ROOT = L"SOFTWARE\\Vespera Speech, Inc.\\Elocant-siWCE\\";

    static void setTimings(const SWTimings& timings);
    static SWTimings timings();
    // The engine's registry keys removed at shutdown for a language id, below REGISTRY_ROOT.
    static std::vector<std::wstring> registryKeysOf(const std::wstring& languageId);
    // The engine files loaded for a language id, in load order.
    static std::vector<std::wstring> libraryListOf(const std::wstring& languageId);

    // Starts the management thread, imports VoiceModule.reg; throws tts_library_exception when
    // the output buffer holds fewer than 11025 samples.
    LanguageTtsServiceImplSW(std::shared_ptr<Logger> logger, const std::wstring& moduleFolder,
                             const std::wstring& languageId, std::vector<unsigned char>& outputBuffer);
    ~LanguageTtsServiceImplSW() override;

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
    // Lets a prompt that waits for its end go on.
    void releaseAll() override;

    // For tests: the voice tables (row 0 male, 1 female; entries 1..9) and the speed table.
    int pitchTable(int row, int level) const { return m_pitchTable[row][level]; }
    int volumeTable(int row, int level) const { return m_volumeTable[row][level]; }
    static int speedTable(int level);
    bool managementThreadRunning() const;

private:
    // Engine binding and management thread.
    void loadLanguageDlls(const std::wstring& folder);
    void resolveEngineFunctions(const EngineLibrary* engine);
    void unloadLanguageDlls();
    void requestEngineCreation();
    void requestEngineDestruction();
    void waitForEngine(bool created);
    uint32_t managementThreadMain();
    void startManagementThread();
    void stopManagementThread();
    void publishEngine(ECIHand handle);
    bool engineReady() const;

    // Voice parameters.
    void buildVoiceTables();
    int setVoiceParamWithRetry(int parameter, int value);
    int nearestLevel(const int* table, int value) const;
    int row() const { return m_gender == 0 ? 0 : 1; }

    bool addTextWithRetry(const void* text);
    bool synthesizeWithRetry();
    static int engineCallbackEntry(ECIHand handle, int message, long value, void* adapter);
    void engineCallback(int message, long value);

    EngineAdapterSupport::AdapterLog m_log;
    std::shared_ptr<Logger> m_logger;
    std::wstring m_moduleFolder;
    std::wstring m_languageId;
    std::atomic<ECIHand> m_engineHandle{nullptr};
    ECIDictHand m_dictionaryHandle = nullptr;
    int m_languageNumber = -1;
    int m_gender = -1;
    std::vector<unsigned char>& m_outputBuffer;
    int m_pitchTable[2][10] = {};
    int m_volumeTable[2][10] = {};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_firstBuffer{false};

    std::vector<std::wstring> m_libraryNames;
    EngineAdapterSupport::Libraries m_libraryHandles;
    OSIL::Mutex m_requestMutex;
    OSIL::Event m_exitEvent{true, false};
    OSIL::Event m_createEvent{true, false};
    OSIL::Event m_destroyEvent{true, false};
    std::mutex m_handleMutex;
    std::condition_variable m_handleChanged;
    std::shared_ptr<OSIL::ThreadedMethod<LanguageTtsServiceImplSW>> m_managementThread;
};

} // namespace DidaruzuDovodoro::Language
