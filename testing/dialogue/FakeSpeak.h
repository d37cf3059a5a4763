// A speech-output service that records what it is asked to say (texts are "#<id>" with the
// fixture's systring service) and does nothing else.
#pragma once

#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "testing/dialogue/CallRecorder.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dialoguetest {

// Keeps two separate logs: the call record of CallRecorder, which has names and selected
// arguments, and the utterances, which have the texts. No sound is made and no time passes, so a
// test decides itself when speech ends by calling endSpeech.
class FakeSpeak : public VSpeakServiceV1, public CallRecorder {
public:
    struct Utterance {
        std::wstring text;
        uint32_t options = 0;
        // Tells only whether voice parameters were passed; their values are not kept, as the
        // pointer may not outlive the call.
        bool withParams = false;
    };

    // Texts said, in order.
    std::vector<std::wstring> spoken() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::wstring> texts;
        for (const Utterance& utterance : m_utterances)
            texts.push_back(utterance.text);
        return texts;
    }
    // A copy taken under the lock, so the caller can walk it while another thread goes on
    // speaking.
    std::vector<Utterance> utterances() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_utterances;
    }
    // Empties the utterances only; the "VSpeakTxt" entries in the call record remain.
    void clearSpoken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_utterances.clear();
    }
    // Tells the registered end-of-speech callback, as the processing thread would.
    void endSpeech() {
        // Holding the callback in target keeps it for the length of the call. Without a registered
        // callback nothing happens. No lock of this class is held here, so the callback may speak
        // again at once.
        if (auto target = callback())
            target->onEndOfSpeech();
    }

    void initialize() override { record("initialize"); }
    void shutdown() override { record("shutdown"); }
    bool getIntelligentSubstitutionDefault() override {
        return answer("getIntelligentSubstitutionDefault", 0) != 0;
    }
    bool setAvoidIntelligentSubstitution(bool avoid) override {
        record(std::string("setAvoidIntelligentSubstitution ") + (avoid ? "1" : "0"));
        // The answer is fixed at false whatever was passed; the new setting shows only in the
        // record.
        return false;
    }
    bool setSpeakNegativeNumbers(bool speak) override {
        record(std::string("setSpeakNegativeNumbers ") + (speak ? "1" : "0"));
        return false;
    }
    uint32_t getSpeechOutSpeechInDelay() override {
        return static_cast<uint32_t>(answer("getSpeechOutSpeechInDelay", 0));
    }
    void VSpeakTxt(std::wstring text, uint32_t options,
                   const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) override {
        // The record carries the options but not the text, so a test that checks wording reads
        // spoken() or utterances(). The record is written first, so a thread that sees it may
        // still find the utterance missing for a moment.
        record("VSpeakTxt " + std::to_string(options));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_utterances.push_back({std::move(text), options, params != nullptr});
    }
    // Recorded only; the end-of-speech callback is reached through endSpeech, not from here.
    void VNotifyEndOfSpeech() override { record("VNotifyEndOfSpeech"); }
    // Returns at once, as there is no speech to wait for, even when utterances are listed.
    void WaitForEndOfAllSpeech() override { record("WaitForEndOfAllSpeech"); }
    // Utterances already listed stay, so spoken() shows what was asked for and not what would have
    // been heard to its end.
    bool VKillSpeech(int32_t killType) override {
        record("VKillSpeech " + std::to_string(killType));
        return true;
    }
    void VBeep(uint16_t durationMs, int16_t frequencyHz) override {
        record("VBeep " + std::to_string(durationMs) + " " + std::to_string(frequencyHz));
    }
    void VNonKillableBeep(int16_t durationMs, int16_t frequencyHz) override {
        record("VNonKillableBeep " + std::to_string(durationMs) + " " + std::to_string(frequencyHz));
    }
    // The file name is left out of the record.
    void VPlayFile(const std::wstring&) override { record("VPlayFile"); }
    void setPhoneticLocale(const std::wstring&) override { record("setPhoneticLocale"); }
    void clearPhoneticSubstitutions() override { record("clearPhoneticSubstitutions"); }
    void erasePhoneticSubstitutions(int source) override {
        record("erasePhoneticSubstitutions " + std::to_string(source));
    }
    // Of the arguments only the source number is recorded, the same key that
    // erasePhoneticSubstitutions writes.
    void insertPhoneticSubstitution(const std::wstring&, int source, const std::wstring&, const std::wstring&,
                                    const std::wstring&) override {
        record("insertPhoneticSubstitution " + std::to_string(source));
    }
    void unloadRecordedSpeech() override { record("unloadRecordedSpeech"); }
    void storeRecordedSpeech(const std::vector<uint8_t>& bytes) override {
        record("storeRecordedSpeech " + std::to_string(bytes.size()));
    }
    void startSystemBusyBeep() override { record("startSystemBusyBeep"); }
    void startPeriodicBeep(uint32_t period, uint32_t count, int16_t durationMs,
                           int16_t frequencyHz) override {
        record("startPeriodicBeep " + std::to_string(period) + " " + std::to_string(count) + " " +
               std::to_string(durationMs) + " " + std::to_string(frequencyHz));
    }
    void stopPeriodicBeep() override { record("stopPeriodicBeep"); }
    void updateConfiguration() override { record("updateConfiguration"); }
    bool isRecordedSpeechLoaded() override { return answer("isRecordedSpeechLoaded", 0) != 0; }
    // The two output arguments are left untouched even when the result is set to 1, so the caller
    // must have given them values.
    bool findRecordedPrompt(std::wstring, uint32_t&, uint8_t&) override {
        return answer("findRecordedPrompt", 0) != 0;
    }
    void playRecordedPrompt(const std::wstring&, int32_t, uint8_t) override { record("playRecordedPrompt"); }
    void releaseWaiters() override { record("releaseWaiters"); }
    // There is no thread to stop, so it reports success without waiting or recording.
    bool stopThread(std::chrono::milliseconds) override { return true; }

private:
    mutable std::mutex m_mutex;
    std::vector<Utterance> m_utterances;
};

} // namespace dialoguetest
