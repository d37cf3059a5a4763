// The speech-output service over the terminal library's speech functions: speaks, beeps, kills,
// turns the library's end-of-speech messages on its own PMS node "SpeakService" into callbacks and
// wake-ups, keeps the task's recorded speech "TASK.VAF" and edits the phonetic dictionary (which
// is also what the built-in voice module fills through its substitution view).
#pragma once

#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/LanguageTtsService/VSpeakSubstitutionView.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

class VSpeakSvcImpl : public VSpeakServiceV1, public DidaruzuDovodoro::Language::VSpeakSubstitutionView {
public:
    // The waits of the service; tests replace them.
    struct Timing {
        // The pauses of waitForSpeakApi.
        std::function<void(uint32_t milliseconds)> sleep{};
        // How long WaitForEndOfAllSpeech waits for the answer to its own request.
        std::chrono::milliseconds endOfAllSpeechBound{30000};
        // How long initialize waits for the processing thread to join PMS.
        std::chrono::milliseconds connectBound{5000};
    };

    // The node's name; PMS_SPEAK_SHUTDOWN (SPK.h) ends its loop.
    static constexpr const char* NODE_NAME = "SpeakService";
    static constexpr uint32_t SPEAK_API_TIMEOUT_MS = 15000;

    explicit VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, Timing timing);
    ~VSpeakSvcImpl() override;

    void initialize() override;
    void shutdown() override;
    bool stopThread(std::chrono::milliseconds bound) override;
    bool getIntelligentSubstitutionDefault() override;
    bool setAvoidIntelligentSubstitution(bool avoid) override;
    bool setSpeakNegativeNumbers(bool speak) override;
    uint32_t getSpeechOutSpeechInDelay() override;
    void VSpeakTxt(std::wstring text, uint32_t options,
                   const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) override;
    void VNotifyEndOfSpeech() override;
    void WaitForEndOfAllSpeech() override;
    bool VKillSpeech(int32_t killType) override;
    void VBeep(uint16_t durationMs, int16_t frequencyHz) override;
    void VNonKillableBeep(int16_t durationMs, int16_t frequencyHz) override;
    void VPlayFile(const std::wstring& path) override;
    void setPhoneticLocale(const std::wstring& locale) override;
    void clearPhoneticSubstitutions() override;
    void erasePhoneticSubstitutions(int source) override;
    void insertPhoneticSubstitution(const std::wstring& text, int source, const std::wstring& field1,
                                    const std::wstring& field2, const std::wstring& field3) override;
    void unloadRecordedSpeech() override;
    void storeRecordedSpeech(const std::vector<uint8_t>& bytes) override;
    void startSystemBusyBeep() override;
    void startPeriodicBeep(uint32_t period, uint32_t count, int16_t durationMs, int16_t frequencyHz) override;
    void stopPeriodicBeep() override;
    void updateConfiguration() override;
    bool isRecordedSpeechLoaded() override;
    bool findRecordedPrompt(std::wstring text, uint32_t& offset, uint8_t& format) override;
    void playRecordedPrompt(const std::wstring& text, int32_t offset, uint8_t format) override;
    void releaseWaiters() override;

    // Polls, in steps of 100 ms, until the terminal library's speech part runs; false when it did
    // not within the time-out.
    virtual bool waitForSpeakApi(uint32_t timeoutMs);

    void setSubstitutionLocale(const std::wstring& locale) override { setPhoneticLocale(locale); }
    void eraseSubstitutionSource(int32_t source) override { erasePhoneticSubstitutions(source); }
    void insertSubstitution(const std::wstring& locale, int32_t source, const std::wstring& first,
                            const std::wstring& second, const std::wstring& third) override {
        insertPhoneticSubstitution(locale, source, first, second, third);
    }

    // The dictionary's current locale.
    std::wstring phoneticLocale();
    // The service's PMS node, 0xFFFF while the processing thread is not connected.
    uint16_t nodeId() const { return m_nodeId.load(); }
    // Calls of WaitForEndOfAllSpeech whose request has gone out and that wait for its answer.
    size_t allSpeechWaiters();

private:
    class ProcessingThread;
    friend class ProcessingThread;

    // One WaitForEndOfAllSpeech call: answered by the first 5016 sent after its request.
    struct AllSpeechRequest {
        uint32_t sentTick = 0;
        bool answered = false;
    };

    void connected(uint16_t nodeId, bool ok);
    void endOfAllSpeech(uint32_t sentTick);
    void sleepMs(uint32_t milliseconds);
    // Logs the line at info level, then waits for the speech API or fails.
    void announceAndWaitForSpeakApi(const std::wstring& line, const wchar_t* failure);
    // Logs the failure and throws it.
    [[noreturn]] void fail(const std::wstring& text);
    void deletePhoneticFile();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    Timing m_timing;
    std::atomic<uint16_t> m_nodeId;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waitersReleased = false;
    bool m_connectDone = false;
    uint64_t m_lastRequest = 0;
    std::map<uint64_t, AllSpeechRequest> m_requests;

    std::unique_ptr<ProcessingThread> m_thread;
};
