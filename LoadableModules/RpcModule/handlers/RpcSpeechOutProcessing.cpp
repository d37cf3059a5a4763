// The "speech_out" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::Language::TtsServiceV2;

namespace {

constexpr const char* NAMESPACE = "speech_out";
constexpr const char* NO_TTS = "Could not acquire valid TTS service";
constexpr const char* SAY_FAILED = "say method failed";

std::shared_ptr<TtsServiceV2>
lookupTts(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    return DidaruzuDovodoro::lookupService<TtsServiceV2>(directory.lock(), TtsServiceV2::REGISTRATION_NAME);
}

} // namespace

// What the speech service has told of a phrase so far.
enum class PhraseVerdict { Pending, Playing, Said, Refused };

struct PhraseQueue {
    struct Entry {
        std::wstring text;
        // Filled in for a request that waits for it; empty for one answered at once.
        std::shared_ptr<PhraseVerdict> verdict;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Entry> phrases; // under lock
    std::atomic<bool> stopping{false};
    // The thread is inside the service's say(), which speaks one prompt at a time: the prompt
    // being spoken is this queue's, or one it waits behind (at shutdown both are cut short).
    std::atomic<bool> speaking{false};
    // The phrase inside say(), its verdict, and whether the service has begun it (the start of
    // a prompt with its text and flags 0, up to that prompt's end); under lock.
    std::wstring current;
    std::shared_ptr<PhraseVerdict> currentVerdict;
    bool currentStarted = false;

    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            phrases.clear();
        }
        changed.notify_all();
    }

    // Called under lock.
    void decide(PhraseVerdict verdict) {
        if (currentVerdict && *currentVerdict == PhraseVerdict::Pending) {
            *currentVerdict = verdict;
            changed.notify_all();
        }
    }

    // The listener's view of the prompts: audio after the start of the current phrase means the
    // service took it.
    void promptStarted(const std::wstring& text, unsigned int flags) {
        std::lock_guard<std::mutex> guard(lock);
        currentStarted = speaking && currentVerdict && flags == 0 && text == current;
    }
    void promptAudio() {
        std::lock_guard<std::mutex> guard(lock);
        if (currentStarted)
            decide(PhraseVerdict::Playing);
    }
    void promptEnded() {
        std::lock_guard<std::mutex> guard(lock);
        currentStarted = false;
    }
};

// The thread "RpcSpeakPhrase". Its body holds only the queue, the directory's weak reference and
// the logger, never the handler, so a phrase that does not stop in time harms nothing.
class PhraseSpeakerThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    PhraseSpeakerThread(std::shared_ptr<PhraseQueue> phrases,
                        std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : Thread(logger, "RpcSpeakPhrase"), m_phrases(std::move(phrases)), m_directory(std::move(directory)),
          m_logger(std::move(logger)) {
        setBody([phrases = m_phrases, directory = m_directory, logger = m_logger] {
            return speak(*phrases, directory, logger);
        });
    }

protected:
    uint32_t run() override { return speak(*m_phrases, m_directory, m_logger); }

private:
    static uint32_t speak(PhraseQueue& queue,
                          const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                          const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
        for (;;) {
            PhraseQueue::Entry entry;
            {
                std::unique_lock<std::mutex> guard(queue.lock);
                queue.changed.wait(guard, [&] { return queue.stopping || !queue.phrases.empty(); });
                if (queue.stopping)
                    return 0;
                entry = std::move(queue.phrases.front());
                queue.phrases.pop_front();
                queue.current = entry.text;
                queue.currentVerdict = entry.verdict;
                queue.currentStarted = false;
                queue.speaking = true;
            }
            std::string failure;
            try {
                const auto tts = lookupTts(directory);
                if (!tts)
                    failure = NO_TTS;
                else if (!tts->say(entry.text.c_str(), 0))
                    failure = SAY_FAILED;
            } catch (const std::exception& error) {
                failure = std::string(SAY_FAILED) + ": " + error.what();
            }
            {
                std::lock_guard<std::mutex> guard(queue.lock);
                queue.decide(failure.empty() ? PhraseVerdict::Said : PhraseVerdict::Refused);
                queue.currentVerdict.reset();
                queue.currentStarted = false;
                queue.speaking = false;
            }
            if (!failure.empty())
                BRONTHEIM_LOG(logger, warn,
                              DidaruzuDovodoro::OSIL::widen(failure) + L" for the phrase " +
                                  DidaruzuDovodoro::loggablePeerText(entry.text));
        }
    }

    std::shared_ptr<PhraseQueue> m_phrases;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

void TtsEventListenerShim::speechStarted(const std::wstring& text, unsigned int flags) {
    m_phrases->promptStarted(text, flags);
    m_target.call([&](RpcSpeechOutProcessing& handler) { handler.handleSpeechStarted(text, flags); });
}

void TtsEventListenerShim::firstAudioBuffer() {
    m_phrases->promptAudio();
}

void TtsEventListenerShim::speechAborted() {
    m_phrases->promptEnded();
    m_target.call([](RpcSpeechOutProcessing& handler) { handler.handleCompletion(false); });
}

void TtsEventListenerShim::speechCompleted() {
    m_phrases->promptEnded();
    m_target.call([](RpcSpeechOutProcessing& handler) { handler.handleCompletion(true); });
}

uint16_t TtsEventListenerShim::receiveAudioBuffer(const unsigned char*, int byteCount, int) {
    // The end marker carries no audio.
    if (byteCount > 0) {
        m_phrases->promptAudio();
        m_target.call([byteCount](RpcSpeechOutProcessing& handler) { handler.handleAudio(byteCount); });
    }
    // A phrase of ours still being spoken when the handler goes is cut short.
    if (m_phrases->stopping && m_phrases->speaking)
        return DidaruzuDovodoro::Language::TTS_BUFFER_STOP;
    return DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
}

RpcSpeechOutProcessing::RpcSpeechOutProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                               RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)),
      m_phrases(std::make_shared<PhraseQueue>()) {
    // Following speech from the start; a speech service that is not there yet is registered
    // with at the first call that finds it.
    m_registration.start([this] { return attachListener(); });
}

RpcSpeechOutProcessing::~RpcSpeechOutProcessing() {
    // The listener is still registered: it stops the phrase being spoken.
    stopSpeaker();
    m_registration.stop([this] { detachListener(); });
    if (m_listener)
        m_listener->detach();
}

void RpcSpeechOutProcessing::stopSpeaker() {
    m_phrases->stop();
    if (m_speaker && !m_speaker->join(SPEAKER_STOP_MS))
        BRONTHEIM_LOG(m_logger, warn,
                      L"The phrase spoken for an RPC client did not stop within " +
                          std::to_wstring(SPEAKER_STOP_MS) + L" ms");
    m_speaker.reset();
}

void RpcSpeechOutProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "register_for_tts_events", this,
              &RpcSpeechOutProcessing::registerForTtsEvents);
    addMethod(table, NAMESPACE, "unregister_for_tts_events", this,
              &RpcSpeechOutProcessing::unregisterForTtsEvents);
    addMethod(table, NAMESPACE, "speak_phrase", this, &RpcSpeechOutProcessing::speakPhrase);
}

std::shared_ptr<TtsServiceV2> RpcSpeechOutProcessing::findTts() const {
    return lookupTts(m_directory);
}

std::shared_ptr<TtsServiceV2> RpcSpeechOutProcessing::acquireTts() const {
    auto tts = findTts();
    if (!tts)
        throw std::runtime_error(NO_TTS);
    return tts;
}

bool RpcSpeechOutProcessing::attachListener() {
    const auto tts = findTts();
    if (!tts)
        return false;
    if (m_listener)
        m_listener->detach();
    m_listener = std::make_shared<TtsEventListenerShim>(this, m_phrases);
    tts->registerListener(m_listener);
    return true;
}

void RpcSpeechOutProcessing::detachListener() {
    acquireTts()->unregisterListener(m_listener);
}

void RpcSpeechOutProcessing::registerForTtsEvents(const Json::Value&, Json::Value&) {
    m_registration.add([this] { return attachListener(); }, NO_TTS);
}

void RpcSpeechOutProcessing::unregisterForTtsEvents(const Json::Value&, Json::Value&) {
    // Unregistering with nothing registered answers true and changes nothing.
    if (!m_registration.remove([this] { detachListener(); }))
        acquireTts();
}

void RpcSpeechOutProcessing::speakPhrase(const Json::Value& params, Json::Value& response) {
    const auto tts = acquireTts();
    m_registration.refresh([this] { return attachListener(); });
    const Json::Value& phrase = rpcParam(params, 0);
    if (!params.isArray() || params.empty()) {
        response["error"] = "Missing 'phrase' parameter in JSON request, cannot speak";
        return;
    }
    std::wstring text = DidaruzuDovodoro::OSIL::widen(rpcParamText(phrase));
    if (text.size() > MAX_PHRASE_CHARACTERS) {
        response["error"] =
            "Phrase too long to speak: more than " + std::to_string(MAX_PHRASE_CHARACTERS) + " characters";
        return;
    }
    if (!m_speaker) {
        m_speaker = std::make_unique<PhraseSpeakerThread>(m_phrases, m_directory, m_logger);
        m_speaker->start();
    }
    std::unique_lock<std::mutex> guard(m_phrases->lock);
    if (m_phrases->phrases.size() >= MAX_WAITING_PHRASES) {
        response["error"] = "Too many phrases waiting to be spoken";
        return;
    }
    // A phrase said now waits, for a bounded time, for the service to refuse it or begin its
    // audio; one behind this handler's phrases is answered at once.
    std::shared_ptr<PhraseVerdict> verdict;
    if (m_phrases->phrases.empty() && !m_phrases->speaking)
        verdict = std::make_shared<PhraseVerdict>(PhraseVerdict::Pending);
    m_phrases->phrases.push_back({std::move(text), verdict});
    m_phrases->changed.notify_all();
    if (verdict)
        m_phrases->changed.wait_for(guard, std::chrono::milliseconds(SPEECH_VERDICT_MS), [&] {
            return *verdict != PhraseVerdict::Pending || m_phrases->stopping;
        });
    if (verdict && *verdict == PhraseVerdict::Refused)
        response["error"] = SAY_FAILED;
    else
        response["result"] = true;
}

bool RpcSpeechOutProcessing::streamOn() {
    if (m_registration.count() <= 0)
        return false;
    if (!rpcStreamOn(m_directory, DidaruzuDovodoro::DataStream::DS_TTS, m_logger))
        return false;
    return true;
}

void RpcSpeechOutProcessing::handleSpeechStarted(const std::wstring& phrase, unsigned int flags) {
    {
        std::lock_guard<std::mutex> guard(m_speechLock);
        m_phrase = phrase;
        m_flags = flags;
        m_bytes = 0;
    }
    if (!streamOn())
        return;
    JsonAsyncNotification notification(NAMESPACE, "speech_out_start");
    notification.addMember("word", DidaruzuDovodoro::OSIL::narrow(phrase));
    notification.addMember("priority", (flags & PRIORITY_FLAG) != 0);
    notification.addMember("echo", (flags & ECHO_FLAG) != 0);
    m_publish(notification);
}

void RpcSpeechOutProcessing::handleAudio(int byteCount) {
    std::lock_guard<std::mutex> guard(m_speechLock);
    m_bytes += byteCount;
}

void RpcSpeechOutProcessing::handleCompletion(bool successful) {
    std::wstring phrase;
    int32_t bytes = 0;
    unsigned int flags = 0;
    {
        std::lock_guard<std::mutex> guard(m_speechLock);
        m_successful = successful;
        m_lastPhrase = std::move(m_phrase);
        m_phrase.clear();
        m_lastBytes = m_bytes;
        phrase = m_lastPhrase;
        bytes = m_lastBytes;
        flags = m_flags;
        m_flags = 0;
    }
    if (!streamOn())
        return;
    JsonAsyncNotification notification(NAMESPACE, "speech_out_complete");
    notification.addMember("word", DidaruzuDovodoro::OSIL::narrow(phrase));
    notification.addMember("bytes", bytes);
    notification.addMember("successful", successful);
    notification.addMember("priority", (flags & PRIORITY_FLAG) != 0);
    notification.addMember("echo", (flags & ECHO_FLAG) != 0);
    m_publish(notification);
}

void RpcSpeechOutProcessing::debug(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, debug, text);
}

} // namespace RpcModule
