// Publishes every recognized content word as one text line on socket-send customer 12, for a
// monitoring tool that follows the recognizer live.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Recognizer {

class WrenletRecogEventNotifier : public RecognizerServiceCallbackV1,
                                  public std::enable_shared_from_this<WrenletRecogEventNotifier> {
public:
    static constexpr uint32_t WRENLET_CUSTOMER = 12;
    static constexpr const char* NO_RECOGNIZER =
        "No recognizer service to publish the Wrenlet Recog Event Notifier";

    // Creates the notifier and registers it with the recognizer service; throws
    // std::runtime_error (NO_RECOGNIZER) when that service is gone.
    static std::shared_ptr<WrenletRecogEventNotifier>
    publish(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::weak_ptr<RecognizerServiceV1> recognizer,
            std::weak_ptr<SocketSendServiceV1> socketSend);
    // Unregisters from the recognizer service while it is still there.
    void unpublish();

    // On the recognizer service's event thread: a line for each recognized content word.
    void onRecognizerEvent(const RecognitionEvent& event) override;

    // The line for a record at that tick count; empty when the record gives none.
    static std::wstring formatLine(uint32_t tickCount, const RecognitionEvent& event);

    WrenletRecogEventNotifier(std::weak_ptr<SocketSendServiceV1> socketSend,
                              std::weak_ptr<RecognizerServiceV1> recognizer,
                              std::shared_ptr<DidaruzuDovodoro::Logger> logger);

private:
    std::weak_ptr<SocketSendServiceV1> socketSend;
    std::weak_ptr<RecognizerServiceV1> recognizer;
    std::shared_ptr<DidaruzuDovodoro::Logger> logger;
};

} // namespace Recognizer
