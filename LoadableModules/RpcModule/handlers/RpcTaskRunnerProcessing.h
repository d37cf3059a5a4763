// The "app_running" RPC namespace: the voice client's dialogue state on request, and state
// changes, loads and the recognizer's operator activities as notifications.
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class RpcTaskRunnerProcessing : public RpcJsonCmdNamespaceHandler {
public:
    // Hands the dialogue's changes to the handler, on the dialogue's thread.
    class TaskChangeListenerShim : public DidaruzuDovodoro::VoiceClientStateChangeListener {
    public:
        explicit TaskChangeListenerShim(RpcTaskRunnerProcessing* handler) : m_target(handler) {}
        void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override;
        void operatorChanged(bool success, const std::wstring operatorId, const std::wstring name) override;
        void taskPackageLoaded(bool success, const std::wstring taskName,
                               const std::wstring spokenName) override;
        void voiceModuleLoaded(bool success, const std::wstring fileName) override;
        void detach() { m_target.detach(); }

    private:
        RpcListenerTarget<RpcTaskRunnerProcessing> m_target;
    };

    RpcTaskRunnerProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                            std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    ~RpcTaskRunnerProcessing() override;
    void registerMethods(RpcMethodTable& table) override;

    void getCurrentState(const Json::Value& params, Json::Value& response);
    void registerForTaskChangeEvents(const Json::Value& params, Json::Value& response);
    void unregisterForTaskChangeEvents(const Json::Value& params, Json::Value& response);

    // The listeners' events; any thread.
    void handleStateChange(const std::wstring& name);
    void handleRecognizerEvent(const RecognitionEvent& event);
    void publishOperatorLoad(bool status, const std::wstring& operatorId, const std::wstring& operatorName);
    void publishTaskLoad(bool status, const std::wstring& taskName, const std::wstring& taskSpokenName);
    void publishVoiceLoad(bool status, const std::wstring& moduleName);

private:
    using RecognizerListener = RecognitionListenerShim<RpcTaskRunnerProcessing>;

    std::shared_ptr<DidaruzuDovodoro::VoiceClientStateServiceV1> findStateService() const;
    std::shared_ptr<DidaruzuDovodoro::VoiceClientStateServiceV1> acquireStateService() const;
    std::shared_ptr<RecognizerServiceV1> findRecognizer() const;
    std::shared_ptr<RecognizerServiceV1> acquireRecognizer() const;
    bool attachStateListener();
    void detachStateListener();
    bool attachRecognizerListener();
    void detachRecognizerListener();
    void publishStateChange(const std::string& state);
    // Whether the load notification of this stream goes out.
    bool loadStreamOn(const wchar_t* streamName);
    void debug(const std::wstring& text) const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    // Each changed only under its registration's lock.
    std::shared_ptr<TaskChangeListenerShim> m_stateListener;
    std::shared_ptr<RecognizerListener> m_recognizerListener;
    RpcListenerRegistration m_stateRegistration;
    RpcListenerRegistration m_recognizerRegistration;
};

} // namespace RpcModule
