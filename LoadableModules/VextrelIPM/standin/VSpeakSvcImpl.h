// Stand-in for the speech-output service until the engine is ported. It answers as the built-in
// voice module expects (its phonetic substitution dictionary), runs the "VSpeak Processing"
// thread until it is stopped, and hands text to SPK_VSpeakPszTxt; every call is recorded.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/VSpeakServiceV1.h"
#include "Main/LanguageTtsService/VSpeakSubstitutionView.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

class VSpeakSvcImpl : public VSpeakServiceV1, public DidaruzuDovodoro::Language::VSpeakSubstitutionView {
public:
    // One entry of the phonetic substitution dictionary.
    struct Substitution {
        std::wstring text;
        int32_t source;
        std::wstring field1;
        std::wstring field2;
        std::wstring field3;
    };

    explicit VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~VSpeakSvcImpl() override;

    void initialize() override;
    void shutdown() override;
    bool stopThread(std::chrono::milliseconds bound) override;
    bool getIntelligentSubstitutionDefault() override { return false; }
    bool setAvoidIntelligentSubstitution(bool avoid) override;
    bool setSpeakNegativeNumbers(bool speak) override;
    uint32_t getSpeechOutSpeechInDelay() override { return 0; }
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
    bool isRecordedSpeechLoaded() override { return false; }
    bool findRecordedPrompt(std::wstring text, uint32_t& offset, uint8_t& format) override;
    void playRecordedPrompt(const std::wstring& text, int32_t offset, uint8_t format) override;
    void releaseWaiters() override;

    void setSubstitutionLocale(const std::wstring& locale) override { setPhoneticLocale(locale); }
    void eraseSubstitutionSource(int32_t source) override { erasePhoneticSubstitutions(source); }
    void insertSubstitution(const std::wstring& locale, int32_t source, const std::wstring& first,
                            const std::wstring& second, const std::wstring& third) override {
        insertPhoneticSubstitution(locale, source, first, second, third);
    }

    std::wstring phoneticLocale();
    std::vector<Substitution> substitutions();

private:
    class ProcessingThread;

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopRequested = false;
    bool m_avoidIntelligentSubstitution = false;
    bool m_speakNegativeNumbers = false;
    std::wstring m_locale;
    std::vector<Substitution> m_substitutions;
    std::unique_ptr<ProcessingThread> m_thread;
};
