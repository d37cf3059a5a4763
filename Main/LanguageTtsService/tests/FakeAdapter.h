// A scripted engine adapter for the facade tests: configurable answers, a shared call log, and
// registration under any adapter name of the engine factory.
#pragma once

#include "Main/LanguageTtsService/EngineFactory.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ttstest {

// Plays the part of a speech engine behind the adapter interface: a test sets the answers, then
// reads back the logged calls. FakeRegistration hands the engine factory a lambda, and when it
// runs, the lambda builds a FakeAdapter from the script as it is at that moment. The adapter keeps
// its own copy, so a later change through script() reaches adapters created afterwards and not
// those already alive. Adapters and test share the log by shared_ptr, so the line a destructor
// writes can still be read once the adapter is gone.
struct FakeScript {
    bool speakerChangeable = true;
    bool pitchChangeable = true;
    int maxSpeechRate = 9;
    int gender = 1;
    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS params{9, 6, 5};
    int samplingFrequency = 22050;
    bool failInitialize = false;
    bool failSay = false; // the engine fails after the first buffer
};

// Both methods take the mutex, so an adapter may log on one thread while the test empties the log
// on another.
struct FakeLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    // The swap leaves calls empty, so a call returns the lines since the previous one: after
    // adding a and b the first call gives {a, b} and the second gives {}.
    std::vector<std::string> takeAll() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
};

class FakeAdapter : public DidaruzuDovodoro::Language::LanguageTtsServiceImplBase {
public:
    using Params = DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

    // The body reads m_name and m_log because both parameters have been moved from by then. The
    // log must not be null, as the first line is written here.
    FakeAdapter(std::string name, FakeScript script, std::shared_ptr<FakeLog> log,
                const DidaruzuDovodoro::Language::EngineAdapterArgs& args)
        : LanguageTtsServiceImplBase(args.logger, args.dataDirectory, {}), m_name(std::move(name)),
          m_script(script), m_log(std::move(log)) {
        m_log->add(m_name + " created " + (args.serviceDirectory ? "with" : "without") +
                   " directory, buffer " + std::to_string(args.audioBuffer.size()));
    }
    ~FakeAdapter() override { m_log->add(m_name + " destroyed"); }

    // Logs before it throws, so a start that fails still shows its "initialize" line.
    void initialize() override {
        m_log->add(m_name + " initialize");
        if (m_script.failInitialize)
            throw DidaruzuDovodoro::Language::tts_library_exception();
    }
    void terminate() override { m_log->add(m_name + " terminate"); }
    using LanguageTtsServiceImplBase::say;
    // Plays a whole prompt before returning: start, first-buffer notice, one buffer of 64 zero
    // bytes, then a single completion or abort. The text must not be null, since a string is built
    // from it first. The using line above keeps the base's other say overloads visible, which this
    // override would otherwise hide.
    bool say(const wchar_t* text, unsigned int flags) override {
        const std::wstring prompt = text;
        m_log->add(m_name + " say " + std::string(prompt.begin(), prompt.end()));
        notifySpeechStarted(text, flags);
        notifyFirstAudioBuffer();
        static const unsigned char pcm[64] = {};
        const bool accepted = sendBuffer(pcm, sizeof pcm, static_cast<uint32_t>(m_script.samplingFrequency));
        // The abort has to be signalled before the throw, because the throw skips the normal
        // ending below.
        if (m_script.failSay) {
            endPromptAborted();
            throw DidaruzuDovodoro::Language::tts_library_exception();
        }
        if (accepted)
            endPromptCompleted();
        else
            endPromptAborted();
        return accepted;
    }
    void getVoiceParams(Params& params) override { params = m_script.params; }
    // Changes this adapter's copy only, so getVoiceParams returns the new values while the script
    // of the registration stays as it was.
    void setVoiceParams(const Params& params) override {
        m_log->add(
            fmt::format("{} setVoiceParams {} {} {}", m_name, params.volume, params.speed, params.pitch));
        m_script.params = params;
    }
    void getGender(int& gender) override { gender = m_script.gender; }
    void setGender(const int& gender) override {
        m_log->add(m_name + " setGender " + std::to_string(gender));
        m_script.gender = gender;
    }
    int getMaxSpeechRate() override { return m_script.maxSpeechRate; }
    // Neither setter logs or stores anything; a changed speed or pitch shows up only through
    // setVoiceParams.
    void setSpeed(int) override {}
    void setPitch(int) override {}
    bool isSpeakerChangeable() override { return m_script.speakerChangeable; }
    bool isPitchChangeable() override { return m_script.pitchChangeable; }
    int getLanguage(bool) override { return 7; }
    int getLCID(bool) override { return 1031; }
    int getSpeechOutSpeechInDelay() override { return -200; }
    // A length of 0 means there is no room even for the terminator, so the buffer is left
    // untouched.
    int getLongPauseString(wchar_t* buffer, unsigned int length, unsigned int) override {
        if (length)
            buffer[0] = L'\0';
        return 0;
    }
    int getSamplingFrequency() override { return m_script.samplingFrequency; }
    void shutdown() override { m_log->add(m_name + " shutdown"); }
    bool intelligentSubstitutionDefaultBehavior() override { return true; }
    void getDefaultVoiceParams(Params& female, Params& male) override {
        female = {9, 6, 5};
        male = {9, 6, 2};
    }

private:
    std::string m_name;
    FakeScript m_script;
    std::shared_ptr<FakeLog> m_log;
};

// Registers a fake under adapterName for the life of the object; the script is read at each
// creation.
class FakeRegistration {
public:
    // The lambda holds the script by shared_ptr, the same object that script() returns, so edits
    // are seen at the next creation without registering again.
    FakeRegistration(const wchar_t* adapterName, std::shared_ptr<FakeLog> log, FakeScript script = {})
        : m_name(adapterName), m_script(std::make_shared<FakeScript>(script)) {
        const std::string narrowName(m_name.begin(), m_name.end());
        auto shared = m_script;
        DidaruzuDovodoro::Language::EngineFactory::registerAdapter(
            m_name, [narrowName, shared, log](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
                return std::make_unique<FakeAdapter>(narrowName, *shared, log, args);
            });
    }
    ~FakeRegistration() { DidaruzuDovodoro::Language::EngineFactory::unregisterAdapter(m_name); }
    FakeScript& script() { return *m_script; }

private:
    std::wstring m_name;
    std::shared_ptr<FakeScript> m_script;
};

} // namespace ttstest
