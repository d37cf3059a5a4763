// The "app_running" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcTaskRunnerProcessing.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::VoiceClientStateServiceV1;
using DidaruzuDovodoro::OSIL::narrow;
namespace streams = DidaruzuDovodoro::DataStream;

namespace {

constexpr const char* NAMESPACE = "app_running";
constexpr const char* NO_STATE_SERVICE = "Could not acquire valid Task run state service";
constexpr const char* NO_RECOGNIZER = "Could not acquire valid recog service";
constexpr const char* NO_LISTENER = "No listener to unregister";

// The recognizer's operator activities that are reported as states.
const char* activityState(int32_t type) {
    switch (type) {
    case RECOG_EVENT_NOISE_SAMPLE_STARTED:
        return "Noise Sample";
    case RECOG_EVENT_OPER_PREP_STARTED:
        return "Operator Prep";
    case RECOG_EVENT_TRAINING_STARTED:
        return "Enrollment Training";
    case RECOG_EVENT_UPDATE_TRAINING_STARTED:
        return "Update Training";
    default:
        return nullptr;
    }
}

} // namespace

void RpcTaskRunnerProcessing::TaskChangeListenerShim::stateChanged(
    const DidaruzuDovodoro::VoiceClientStateInfo info) {
    m_target.call([&](RpcTaskRunnerProcessing& handler) { handler.handleStateChange(info.name); });
}

void RpcTaskRunnerProcessing::TaskChangeListenerShim::operatorChanged(bool success,
                                                                      const std::wstring operatorId,
                                                                      const std::wstring name) {
    m_target.call(
        [&](RpcTaskRunnerProcessing& handler) { handler.publishOperatorLoad(success, operatorId, name); });
}

void RpcTaskRunnerProcessing::TaskChangeListenerShim::taskPackageLoaded(bool success,
                                                                        const std::wstring taskName,
                                                                        const std::wstring spokenName) {
    m_target.call(
        [&](RpcTaskRunnerProcessing& handler) { handler.publishTaskLoad(success, taskName, spokenName); });
}

void RpcTaskRunnerProcessing::TaskChangeListenerShim::voiceModuleLoaded(bool success,
                                                                        const std::wstring fileName) {
    m_target.call([&](RpcTaskRunnerProcessing& handler) { handler.publishVoiceLoad(success, fileName); });
}

RpcTaskRunnerProcessing::RpcTaskRunnerProcessing(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {
    // State changes and loads are published from the start; a state service that is not there
    // yet is registered with at the first call that finds it.
    m_stateRegistration.start([this] { return attachStateListener(); });
}

RpcTaskRunnerProcessing::~RpcTaskRunnerProcessing() {
    m_recognizerRegistration.stop([this] { detachRecognizerListener(); });
    m_stateRegistration.stop([this] { detachStateListener(); });
    if (m_recognizerListener)
        m_recognizerListener->detach();
    if (m_stateListener)
        m_stateListener->detach();
}

void RpcTaskRunnerProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "get_current_state", this, &RpcTaskRunnerProcessing::getCurrentState);
    addMethod(table, NAMESPACE, "register_for_task_change_events", this,
              &RpcTaskRunnerProcessing::registerForTaskChangeEvents);
    addMethod(table, NAMESPACE, "unregister_for_task_change_events", this,
              &RpcTaskRunnerProcessing::unregisterForTaskChangeEvents);
}

std::shared_ptr<VoiceClientStateServiceV1> RpcTaskRunnerProcessing::findStateService() const {
    return DidaruzuDovodoro::lookupService<VoiceClientStateServiceV1>(
        m_directory.lock(), VoiceClientStateServiceV1::REGISTRATION_NAME);
}

std::shared_ptr<VoiceClientStateServiceV1> RpcTaskRunnerProcessing::acquireStateService() const {
    auto service = findStateService();
    if (!service)
        throw std::runtime_error(NO_STATE_SERVICE);
    return service;
}

std::shared_ptr<RecognizerServiceV1> RpcTaskRunnerProcessing::findRecognizer() const {
    return DidaruzuDovodoro::lookupService<RecognizerServiceV1>(m_directory.lock(),
                                                                RecognizerServiceV1::REGISTRATION_NAME);
}

std::shared_ptr<RecognizerServiceV1> RpcTaskRunnerProcessing::acquireRecognizer() const {
    auto recognizer = findRecognizer();
    if (!recognizer)
        throw std::runtime_error(NO_RECOGNIZER);
    return recognizer;
}

bool RpcTaskRunnerProcessing::attachStateListener() {
    const auto service = findStateService();
    if (!service)
        return false;
    if (!m_stateListener)
        m_stateListener = std::make_shared<TaskChangeListenerShim>(this);
    service->registerListener(m_stateListener);
    DidaruzuDovodoro::VoiceClientStateInfo info;
    if (service->getVoiceClientState(info))
        handleStateChange(info.name);
    return true;
}

void RpcTaskRunnerProcessing::detachStateListener() {
    acquireStateService()->unregisterListener(m_stateListener);
}

bool RpcTaskRunnerProcessing::attachRecognizerListener() {
    const auto recognizer = findRecognizer();
    if (!recognizer)
        return false;
    if (m_recognizerListener)
        m_recognizerListener->detach();
    m_recognizerListener = std::make_shared<RecognizerListener>(this);
    recognizer->registerCallback(m_recognizerListener);
    return true;
}

void RpcTaskRunnerProcessing::detachRecognizerListener() {
    acquireRecognizer()->unregisterCallback(m_recognizerListener);
}

void RpcTaskRunnerProcessing::getCurrentState(const Json::Value&, Json::Value& response) {
    const auto service = acquireStateService();
    m_stateRegistration.refresh([this] { return attachStateListener(); });
    DidaruzuDovodoro::VoiceClientStateInfo info;
    response["result"] = service->getVoiceClientState(info) ? narrow(info.name) : std::string();
}

void RpcTaskRunnerProcessing::registerForTaskChangeEvents(const Json::Value&, Json::Value&) {
    debug(L"Adding state change listener for task runner RPC svc");
    m_stateRegistration.add([this] { return attachStateListener(); }, NO_STATE_SERVICE);
    debug(L"Adding recog listener for task runner RPC svc");
    m_recognizerRegistration.add([this] { return attachRecognizerListener(); }, NO_RECOGNIZER);
}

void RpcTaskRunnerProcessing::unregisterForTaskChangeEvents(const Json::Value&, Json::Value& response) {
    if (!m_stateRegistration.remove([this] { detachStateListener(); }))
        response["error"] = NO_LISTENER;
    if (!m_recognizerRegistration.remove([this] { detachRecognizerListener(); }))
        response["error"] = NO_LISTENER;
}

void RpcTaskRunnerProcessing::handleStateChange(const std::wstring& name) {
    debug(L"Got new VoiceClient state: " + name);
    if (m_stateRegistration.count() <= 0)
        return;
    publishStateChange(narrow(name));
}

void RpcTaskRunnerProcessing::handleRecognizerEvent(const RecognitionEvent& event) {
    if (const char* state = activityState(event.type)) {
        // The recognizer drops a callback that throws: a failed publish must not end the listening.
        try {
            publishStateChange(state);
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(m_logger, error,
                          L"Recognizer activity not published: " + DidaruzuDovodoro::OSIL::widen(e.what()));
        }
    }
}

void RpcTaskRunnerProcessing::publishStateChange(const std::string& state) {
    if (!rpcStreamOn(m_directory, streams::DS_STATE_MACHINE, m_logger))
        return;
    JsonAsyncNotification notification(NAMESPACE, "state_change");
    notification.addMember("state", state);
    m_publish(notification);
}

bool RpcTaskRunnerProcessing::loadStreamOn(const wchar_t* streamName) {
    if (!rpcStreamOn(m_directory, streamName, m_logger))
        return false;
    return m_stateRegistration.count() > 0;
}

void RpcTaskRunnerProcessing::publishOperatorLoad(bool status, const std::wstring& operatorId,
                                                  const std::wstring& operatorName) {
    if (!loadStreamOn(streams::DS_OPERATOR_LOAD))
        return;
    JsonAsyncNotification notification(NAMESPACE, "operator_load");
    notification.addMember("status", status);
    notification.addMember("operator_id", narrow(operatorId));
    notification.addMember("operator_name", narrow(operatorName));
    m_publish(notification);
}

void RpcTaskRunnerProcessing::publishTaskLoad(bool status, const std::wstring& taskName,
                                              const std::wstring& taskSpokenName) {
    if (!loadStreamOn(streams::DS_TASK_LOAD))
        return;
    JsonAsyncNotification notification(NAMESPACE, "task_load");
    notification.addMember("status", status);
    notification.addMember("task_name", narrow(taskName));
    notification.addMember("task_spoken_name", narrow(taskSpokenName));
    m_publish(notification);
}

void RpcTaskRunnerProcessing::publishVoiceLoad(bool status, const std::wstring& moduleName) {
    if (!loadStreamOn(streams::DS_VOICE_LOAD))
        return;
    JsonAsyncNotification notification(NAMESPACE, "voice_load");
    notification.addMember("status", status);
    notification.addMember("module", narrow(moduleName));
    m_publish(notification);
}

void RpcTaskRunnerProcessing::debug(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, debug, text);
}

} // namespace RpcModule
