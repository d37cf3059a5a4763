// Service "VSpeakServiceV1": every spoken prompt, beep and recorded prompt of the terminal, the
// task's recorded speech and the phonetic substitution dictionary.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "Main/LanguageTtsService/VSpeakSubstitutionView.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Told on the service's processing thread when the speech current at the last VNotifyEndOfSpeech
// has ended.
class VSpeakServiceCallbackV1 {
public:
    virtual ~VSpeakServiceCallbackV1() = default;
    virtual void onEndOfSpeech() = 0;
};

class VSpeakServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME =
        DidaruzuDovodoro::Language::VSpeakSubstitutionView::SERVICE_NAME;

    VSpeakServiceV1() = default;
    VSpeakServiceV1(const VSpeakServiceV1&) = delete;
    VSpeakServiceV1& operator=(const VSpeakServiceV1&) = delete;

    // Held weakly; replaces the previous callback.
    void setCallback(const std::shared_ptr<VSpeakServiceCallbackV1>& callback) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_callback = callback;
    }
    // Empties the callback when it is that object.
    void clearCallback(const VSpeakServiceCallbackV1* callback) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        if (m_callback.lock().get() == callback)
            m_callback.reset();
    }

    // Creates and starts the processing thread "VSpeak Processing".
    virtual void initialize() = 0;
    // Stops the processing thread and waits for it without limit.
    virtual void shutdown() = 0;
    virtual bool getIntelligentSubstitutionDefault() = 0;
    // Both return the previous value.
    virtual bool setAvoidIntelligentSubstitution(bool avoid) = 0;
    virtual bool setSpeakNegativeNumbers(bool speak) = 0;
    virtual uint32_t getSpeechOutSpeechInDelay() = 0;
    // params (may be null) override the non-zero voice values; does not wait for the speech.
    virtual void VSpeakTxt(std::wstring text, uint32_t options,
                           const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) = 0;
    virtual void VNotifyEndOfSpeech() = 0;
    // Blocks until all queued speech has ended, unless releaseWaiters was called.
    virtual void WaitForEndOfAllSpeech() = 0;
    // 0 kills killable speech, 1 all speech; true when the terminal library did it.
    virtual bool VKillSpeech(int32_t killType) = 0;
    virtual void VBeep(uint16_t durationMs, int16_t frequencyHz) = 0;
    virtual void VNonKillableBeep(int16_t durationMs, int16_t frequencyHz) = 0;
    virtual void VPlayFile(const std::wstring& path) = 0;
    virtual void setPhoneticLocale(const std::wstring& locale) = 0;
    virtual void clearPhoneticSubstitutions() = 0;
    virtual void erasePhoneticSubstitutions(int source) = 0;
    virtual void insertPhoneticSubstitution(const std::wstring& text, int source, const std::wstring& field1,
                                            const std::wstring& field2, const std::wstring& field3) = 0;
    virtual void unloadRecordedSpeech() = 0;
    virtual void storeRecordedSpeech(const std::vector<uint8_t>& bytes) = 0;
    virtual void startSystemBusyBeep() = 0;
    virtual void startPeriodicBeep(uint32_t period, uint32_t count, int16_t durationMs,
                                   int16_t frequencyHz) = 0;
    virtual void stopPeriodicBeep() = 0;
    virtual void updateConfiguration() = 0;
    virtual bool isRecordedSpeechLoaded() = 0;
    virtual bool findRecordedPrompt(std::wstring text, uint32_t& offset, uint8_t& format) = 0;
    virtual void playRecordedPrompt(const std::wstring& text, int32_t offset, uint8_t format) = 0;
    // Lets every thread blocked in WaitForEndOfAllSpeech go, and keeps later calls from blocking.
    virtual void releaseWaiters() = 0;
    // shutdown with a bound on the wait; false when the thread had not ended by then.
    virtual bool stopThread(std::chrono::milliseconds bound) = 0;

    // Names the module frame uses.
    void start() { initialize(); }
    void requestStop() { releaseWaiters(); }

protected:
    std::shared_ptr<VSpeakServiceCallbackV1> callback() {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        return m_callback.lock();
    }

private:
    std::mutex m_callbackMutex;
    std::weak_ptr<VSpeakServiceCallbackV1> m_callback;
};
