// The "speech_out" RPC namespace: phrases spoken on request, and every phrase the system speaks
// followed as start and completion notifications.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
namespace Language {
class TtsServiceV2;
}
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcSpeechOutProcessing;
class PhraseSpeakerThread;

// The phrases speak_phrase accepted and the thread that speaks them (in the source file).
struct PhraseQueue;

// Hands the speech service's prompt events to the handler, on the synthesizing thread.
class TtsEventListenerShim : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    TtsEventListenerShim(RpcSpeechOutProcessing* handler, std::shared_ptr<PhraseQueue> phrases)
        : m_target(handler), m_phrases(std::move(phrases)) {}
    virtual ~TtsEventListenerShim() = default;

    void speechStarted(const std::wstring& text, unsigned int flags) override;
    void firstAudioBuffer() override;
    void speechAborted() override;
    void speechCompleted() override;
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int samplingFrequency) override;
    void detach() { m_target.detach(); }

private:
    RpcListenerTarget<RpcSpeechOutProcessing> m_target;
    std::shared_ptr<PhraseQueue> m_phrases;
};

class RpcSpeechOutProcessing : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr unsigned int PRIORITY_FLAG = 0x100;
    static constexpr unsigned int ECHO_FLAG = 0x200;
    // The longest phrase speak_phrase takes, in characters: half a minute of speech or so.
    static constexpr std::size_t MAX_PHRASE_CHARACTERS = 500;
    // Phrases accepted and not yet being spoken; beyond them a request is refused.
    static constexpr std::size_t MAX_WAITING_PHRASES = 8;
    // How long speak_phrase waits for the speech service to refuse or begin a phrase it can say
    // now; past it the phrase is answered as taken.
    static constexpr uint32_t SPEECH_VERDICT_MS = 500;
    // How long the destructor waits for the phrase being spoken to stop.
    static constexpr uint32_t SPEAKER_STOP_MS = 2000;

    RpcSpeechOutProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    ~RpcSpeechOutProcessing() override;
    void registerMethods(RpcMethodTable& table) override;

    void registerForTtsEvents(const Json::Value& params, Json::Value& response);
    void unregisterForTtsEvents(const Json::Value& params, Json::Value& response);
    // The phrase is spoken on the thread "RpcSpeakPhrase", and its notifications follow as for
    // any phrase. A phrase the service can say now is answered once the service has refused it
    // ("say method failed") or begun its audio, at most SPEECH_VERDICT_MS later; one waiting
    // behind this handler's phrases at once. A refusal known only later is logged (WARN "say
    // method failed") and reaches subscribers as an unsuccessful completion.
    void speakPhrase(const Json::Value& params, Json::Value& response);

    // The listener's events; any thread.
    void handleSpeechStarted(const std::wstring& phrase, unsigned int flags);
    void handleAudio(int byteCount);
    void handleCompletion(bool successful);

private:
    std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> findTts() const;
    std::shared_ptr<DidaruzuDovodoro::Language::TtsServiceV2> acquireTts() const;
    bool attachListener();
    void detachListener();
    bool streamOn();
    void debug(const std::wstring& text) const;
    void stopSpeaker();

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    // Changed only under m_registration's lock.
    std::shared_ptr<TtsEventListenerShim> m_listener;
    RpcListenerRegistration m_registration;

    std::shared_ptr<PhraseQueue> m_phrases;
    // Started at the first phrase (request thread), stopped by the destructor.
    std::unique_ptr<PhraseSpeakerThread> m_speaker;

    // The phrase being spoken and the last completed one; callbacks of any thread.
    std::mutex m_speechLock;
    std::wstring m_phrase;
    unsigned int m_flags = 0;
    int32_t m_bytes = 0;
    std::wstring m_lastPhrase;
    int32_t m_lastBytes = 0;
    bool m_successful = true;
};

} // namespace RpcModule
