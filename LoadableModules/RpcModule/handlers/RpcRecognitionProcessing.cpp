// The "recognition" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcRecognitionProcessing.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcParams.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

namespace {

constexpr const char* NAMESPACE = "recognition";
constexpr const char* NO_RECOGNIZER = "Could not acquire valid recog service";
constexpr const char* NO_WORD = "Did not specify a recognition word to inject; required";

constexpr const char* STATUS_TEXTS[] = {
    "good", "rejected", "ignored", "good_due_to_hint", "injected", "rejected_due_to_word_threshold"};

// The option texts in the order they are compared, with the status each sets.
constexpr std::pair<const char*, int32_t> OPTION_STATUSES[] = {
    {"good", RECOG_STATUS_ACCEPTED},
    {"good_due_to_hint", RECOG_STATUS_ACCEPTED_BY_HINT},
    {"rejected", RECOG_STATUS_REJECTED},
    {"rejected_due_to_word_threshold", RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD},
    {"ignored", RECOG_STATUS_IGNORED},
};

} // namespace

std::string recognitionStatusText(int32_t status) {
    if (status < 0 || status >= static_cast<int32_t>(std::size(STATUS_TEXTS)))
        return "unknown";
    return STATUS_TEXTS[status];
}

RpcRecognitionProcessing::RpcRecognitionProcessing(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {
    // Registered from the start, so words are published before any client asks; a recognizer
    // that is not there yet is registered with at the first call that finds it.
    m_registration.start([this] { return attachListener(); });
}

RpcRecognitionProcessing::~RpcRecognitionProcessing() {
    m_registration.stop([this] { detachListener(); });
    if (m_listener)
        m_listener->detach();
}

void RpcRecognitionProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "register_for_recog_events", this,
              &RpcRecognitionProcessing::registerForRecogEvents);
    addMethod(table, NAMESPACE, "unregister_for_recog_events", this,
              &RpcRecognitionProcessing::unregisterForRecogEvents);
    addMethod(table, NAMESPACE, "inject_recognition", this, &RpcRecognitionProcessing::injectRecognition);
}

std::shared_ptr<RecognizerServiceV1> RpcRecognitionProcessing::findRecognizer() const {
    return DidaruzuDovodoro::lookupService<RecognizerServiceV1>(m_directory.lock(),
                                                                RecognizerServiceV1::REGISTRATION_NAME);
}

std::shared_ptr<RecognizerServiceV1> RpcRecognitionProcessing::acquireRecognizer() const {
    auto recognizer = findRecognizer();
    if (!recognizer)
        throw std::runtime_error(NO_RECOGNIZER);
    return recognizer;
}

bool RpcRecognitionProcessing::attachListener() {
    const auto recognizer = findRecognizer();
    if (!recognizer)
        return false;
    if (m_listener)
        m_listener->detach();
    m_listener = std::make_shared<Listener>(this);
    recognizer->registerCallback(m_listener);
    return true;
}

void RpcRecognitionProcessing::detachListener() {
    acquireRecognizer()->unregisterCallback(m_listener);
}

void RpcRecognitionProcessing::registerForRecogEvents(const Json::Value&, Json::Value&) {
    m_registration.add([this] { return attachListener(); }, NO_RECOGNIZER);
}

void RpcRecognitionProcessing::unregisterForRecogEvents(const Json::Value&, Json::Value& response) {
    if (!m_registration.remove([this] { detachListener(); }))
        response["error"] = "No listener to unregister";
}

void RpcRecognitionProcessing::injectRecognition(const Json::Value& params, Json::Value& response) {
    const auto recognizer = acquireRecognizer();
    m_registration.refresh([this] { return attachListener(); });
    const Json::Value& word = rpcParam(params, 0);
    if (isEmptyParam(word)) {
        BRONTHEIM_LOG(m_logger, warn, DidaruzuDovodoro::OSIL::widen(NO_WORD));
        response["error"] = NO_WORD;
        return;
    }
    const uint32_t now = DidaruzuDovodoro::OSIL::getTickCount();
    RecognitionEvent record;
    record.type = RECOG_EVENT_VOCAB_RECOG;
    record.detail = 0;
    record.status = RECOG_STATUS_INJECTED;
    record.resultValue1 = 0;
    record.firstFrame = 0;
    record.lastFrame = 10;
    record.startTick = now - 1010;
    record.resultValue2 = static_cast<int32_t>(now - 10);
    record.resultValue3 = 1;
    record.isVocabularyWord = true;
    record.confidence = 2.0f;
    record.threshold = 0.0f;
    record.text = DidaruzuDovodoro::OSIL::widen(rpcParamText(word));

    const Json::Value& options = rpcParam(params, 1);
    if (!isEmptyParam(options) && options.isObject()) {
        if (options.isMember("vocab_item_status")) {
            const std::string status = rpcParamText(options["vocab_item_status"]);
            for (const auto& [text, value] : OPTION_STATUSES) {
                if (status == text) {
                    record.status = value;
                    break;
                }
            }
        }
        if (options.isMember("confidence"))
            record.confidence = options["confidence"].asFloat();
    }
    // The recognizer hands the record to every callback before it returns, ours included.
    recognizer->notifyCallbacks(record);
}

void RpcRecognitionProcessing::handleRecognizerEvent(const RecognitionEvent& event) {
    // The recognizer drops a callback that throws: a failed publish must not end the listening.
    try {
        if (event.type == RECOG_EVENT_RECOG_STOPPED)
            handleStop();
        else if (event.type == RECOG_EVENT_VOCAB_RECOG)
            handleWord(event);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Recognition event not published: " + DidaruzuDovodoro::OSIL::widen(e.what()));
    }
}

void RpcRecognitionProcessing::handleWord(const RecognitionEvent& event) {
    if (!event.isVocabularyWord || event.text.empty())
        return;
    ++m_recognitionCount;
    debug(L"Received new recognized word: " + DidaruzuDovodoro::loggablePeerText(event.text));
    if (m_registration.count() <= 0)
        return;
    if (!rpcStreamOn(m_directory, DidaruzuDovodoro::DataStream::DS_RECOG_DATA, m_logger))
        return;
    JsonAsyncNotification notification(NAMESPACE, "word_recognized");
    notification.addMember("word", DidaruzuDovodoro::OSIL::narrow(event.text));
    notification.addMember("status", recognitionStatusText(event.status));
    notification.addMember("confidence", event.confidence);
    notification.addMember("threshold", event.threshold);
    m_publish(notification);
}

void RpcRecognitionProcessing::handleStop() {
    // Every stop clears the count, whether or not it is published.
    const int32_t reported = m_recognitionCount.exchange(0);
    if (reported == 0 || m_registration.count() <= 0)
        return;
    if (!rpcStreamOn(m_directory, DidaruzuDovodoro::DataStream::DS_RECOG_DATA, m_logger))
        return;
    JsonAsyncNotification notification(NAMESPACE, "recog_stopped");
    notification.addMember("recognitions_reported_since_last_stop", reported);
    m_publish(notification);
}

void RpcRecognitionProcessing::debug(const std::wstring& text) const {
    BRONTHEIM_LOG(m_logger, debug, text);
}

} // namespace RpcModule
