// The "speech_out" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcSpeechOutProcessing.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/DataStream/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::Language::TtsServiceV2;

namespace {

constexpr const char* NAMESPACE = "speech_out";
constexpr const char* NO_TTS = "Could not acquire valid TTS service";

} // namespace

void TtsEventListenerShim::speechStarted(const std::wstring& text, unsigned int flags) {
    m_target.call([&](RpcSpeechOutProcessing& handler) { handler.handleSpeechStarted(text, flags); });
}

void TtsEventListenerShim::speechAborted() {
    m_target.call([](RpcSpeechOutProcessing& handler) { handler.handleCompletion(false); });
}

void TtsEventListenerShim::speechCompleted() {
    m_target.call([](RpcSpeechOutProcessing& handler) { handler.handleCompletion(true); });
}

uint16_t TtsEventListenerShim::receiveAudioBuffer(const unsigned char*, int byteCount, int) {
    // The end marker carries no audio.
    if (byteCount > 0)
        m_target.call([byteCount](RpcSpeechOutProcessing& handler) { handler.handleAudio(byteCount); });
    return DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
}

RpcSpeechOutProcessing::RpcSpeechOutProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                               RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)) {
    // Following speech from the start; a speech service that is not there yet is registered
    // with at the first call that finds it.
    m_registration.start([this] { return attachListener(); });
}

RpcSpeechOutProcessing::~RpcSpeechOutProcessing() {
    m_registration.stop([this] { detachListener(); });
    if (m_listener)
        m_listener->detach();
}

void RpcSpeechOutProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "register_for_tts_events", this,
              &RpcSpeechOutProcessing::registerForTtsEvents);
    addMethod(table, NAMESPACE, "unregister_for_tts_events", this,
              &RpcSpeechOutProcessing::unregisterForTtsEvents);
    addMethod(table, NAMESPACE, "speak_phrase", this, &RpcSpeechOutProcessing::speakPhrase);
}

std::shared_ptr<TtsServiceV2> RpcSpeechOutProcessing::findTts() const {
    return DidaruzuDovodoro::lookupService<TtsServiceV2>(m_directory.lock(), TtsServiceV2::REGISTRATION_NAME);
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
    m_listener = std::make_shared<TtsEventListenerShim>(this);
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
    const std::wstring text = DidaruzuDovodoro::OSIL::widen(rpcParamText(phrase));
    // Synchronous: the phrase's notifications are out before the reply.
    if (tts->say(text.c_str(), 0))
        response["result"] = true;
    else
        response["error"] = "say method failed";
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
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->debug(text);
}

} // namespace RpcModule
