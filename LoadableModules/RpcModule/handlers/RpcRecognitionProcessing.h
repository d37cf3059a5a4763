// The "recognition" RPC namespace: recognized words and recognition stops as notifications, and
// results injected as if spoken.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

// Hands the recognizer's events to a handler's handleRecognizerEvent, on the recognizer's thread.
template <class T> class RecognitionListenerShim : public RecognizerServiceCallbackV1 {
public:
    explicit RecognitionListenerShim(T* handler) : m_target(handler) {}
    void onRecognizerEvent(const RecognitionEvent& event) override {
        m_target.call([&event](T& handler) { handler.handleRecognizerEvent(event); });
    }
    void detach() { m_target.detach(); }

private:
    RpcListenerTarget<T> m_target;
};

// The vocabulary item status texts, from RECOG_STATUS_ACCEPTED on; "unknown" outside them.
std::string recognitionStatusText(int32_t status);

class RpcRecognitionProcessing : public RpcJsonCmdNamespaceHandler {
public:
    RpcRecognitionProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    ~RpcRecognitionProcessing() override;
    void registerMethods(RpcMethodTable& table) override;

    void registerForRecogEvents(const Json::Value& params, Json::Value& response);
    void unregisterForRecogEvents(const Json::Value& params, Json::Value& response);
    void injectRecognition(const Json::Value& params, Json::Value& response);

    // The listener's events; any thread.
    void handleRecognizerEvent(const RecognitionEvent& event);

private:
    using Listener = RecognitionListenerShim<RpcRecognitionProcessing>;

    std::shared_ptr<RecognizerServiceV1> findRecognizer() const;
    std::shared_ptr<RecognizerServiceV1> acquireRecognizer() const;
    bool attachListener();
    void detachListener();
    void handleWord(const RecognitionEvent& event);
    void handleStop();
    void debug(const std::wstring& text) const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    // Changed only under m_registration's lock.
    std::shared_ptr<Listener> m_listener;
    RpcListenerRegistration m_registration;
    std::atomic<int32_t> m_recognitionCount{0};
};

} // namespace RpcModule
