// The "speech_out" RPC namespace: phrases spoken on request, and every phrase the system speaks
// followed as start and completion notifications.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"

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

// Hands the speech service's prompt events to the handler, on the synthesizing thread.
class TtsEventListenerShim : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    explicit TtsEventListenerShim(RpcSpeechOutProcessing* handler) : m_target(handler) {}
    virtual ~TtsEventListenerShim() = default;

    void speechStarted(const std::wstring& text, unsigned int flags) override;
    void firstAudioBuffer() override {}
    void speechAborted() override;
    void speechCompleted() override;
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int samplingFrequency) override;
    void detach() { m_target.detach(); }

private:
    RpcListenerTarget<RpcSpeechOutProcessing> m_target;
};

class RpcSpeechOutProcessing : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr unsigned int PRIORITY_FLAG = 0x100;
    static constexpr unsigned int ECHO_FLAG = 0x200;

    RpcSpeechOutProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    ~RpcSpeechOutProcessing() override;
    void registerMethods(RpcMethodTable& table) override;

    void registerForTtsEvents(const Json::Value& params, Json::Value& response);
    void unregisterForTtsEvents(const Json::Value& params, Json::Value& response);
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

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    // Changed only under m_registration's lock.
    std::shared_ptr<TtsEventListenerShim> m_listener;
    RpcListenerRegistration m_registration;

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
