// The recognition-event notifier: "<tick>: ^^<word> <node> <confidence><tag> <@@<first> <last>
// <start ms> <end ms> <alternatives>^^", UTF-8 with its terminating zero, on customer 12.
#include "lib_vextrel/recognit/Recognizer/WrenletRecogEventNotifier.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <stdexcept>

namespace Recognizer {

namespace {

const wchar_t* statusTag(const RecognitionEvent& event) {
    switch (event.status) {
    case RECOG_STATUS_ACCEPTED:
        return L"";
    case RECOG_STATUS_REJECTED:
    case RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD:
        return L" << REJECTED ";
    case RECOG_STATUS_IGNORED:
        return L" << IGNORED ";
    case RECOG_STATUS_ACCEPTED_BY_HINT:
        return L" << HINT_SUCCESS ";
    case RECOG_STATUS_INJECTED:
        return L" << INJECTED ";
    default:
        // Otherwise the failure kind tells.
        if (event.detail == 1)
            return L" << FAILURE ";
        if (event.detail == 2)
            return L" << TIMEOUT ";
        return L"";
    }
}

} // namespace

WrenletRecogEventNotifier::WrenletRecogEventNotifier(std::weak_ptr<SocketSendServiceV1> socketSend,
                                                     std::weak_ptr<RecognizerServiceV1> recognizer,
                                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : socketSend(std::move(socketSend)), recognizer(std::move(recognizer)), logger(std::move(logger)) {}

std::shared_ptr<WrenletRecogEventNotifier>
WrenletRecogEventNotifier::publish(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                   std::weak_ptr<RecognizerServiceV1> recognizer,
                                   std::weak_ptr<SocketSendServiceV1> socketSend) {
    const std::shared_ptr<RecognizerServiceV1> service = recognizer.lock();
    if (!service) {
        if (logger)
            logger->error(DidaruzuDovodoro::OSIL::widen(NO_RECOGNIZER));
        throw std::runtime_error(NO_RECOGNIZER);
    }
    auto notifier =
        std::make_shared<WrenletRecogEventNotifier>(std::move(socketSend), recognizer, std::move(logger));
    service->registerCallback(notifier);
    return notifier;
}

void WrenletRecogEventNotifier::unpublish() {
    if (const auto service = recognizer.lock())
        service->unregisterCallback(shared_from_this());
}

std::wstring WrenletRecogEventNotifier::formatLine(uint32_t tickCount, const RecognitionEvent& event) {
    if (event.type != RECOG_EVENT_VOCAB_RECOG || !event.isVocabularyWord)
        return {};
    return fmt::format(L"{}: ^^{} {} {:.2f}{} <@@{} {} {} {} {}^^", tickCount, event.text, event.resultValue1,
                       event.confidence, statusTag(event), event.firstFrame, event.lastFrame, event.startTick,
                       event.resultValue2, event.resultValue3);
}

void WrenletRecogEventNotifier::onRecognizerEvent(const RecognitionEvent& event) {
    const auto socket = socketSend.lock();
    const auto service = recognizer.lock();
    if (!socket || !service)
        return;
    const std::wstring line = formatLine(DidaruzuDovodoro::OSIL::getTickCount(), event);
    if (line.empty())
        return;
    const std::string bytes = DidaruzuDovodoro::OSIL::narrow(line);
    try {
        socket->sendBuffer(WRENLET_CUSTOMER, bytes.c_str(), static_cast<uint32_t>(bytes.size() + 1));
    } catch (const std::exception& e) {
        // The service's event thread goes on; the socket-send service logged the cause.
        if (logger)
            logger->warn(L"WrenletRecogEventNotifier: " + DidaruzuDovodoro::OSIL::widen(e.what()));
    }
}

} // namespace Recognizer
