// The display message browser queue that display dialogs go to: the web-content part provides it
// through a factory; COMM_startMessageBrowserQueue makes and starts it when none exists.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

namespace Vextrel::Comm {

class DisplayDialogQueue {
public:
    virtual ~DisplayDialogQueue() = default;
    virtual void start() = 0;
    // Stops its thread, waiting at most timeoutMs.
    virtual void stop(uint32_t timeoutMs) = 0;
    virtual void queue(const std::wstring& text, uint32_t dialogType) = 0;
    // The shown flag (COMM_showMessageBrowser, COMM_hideMessageBrowser), signalled to its thread.
    virtual void setShown(bool shown) = 0;
    virtual bool isReady() = 0;
};

// The factory COMM_startMessageBrowserQueue uses (empty: no queue is made).
void setDisplayDialogQueueFactory(std::function<std::shared_ptr<DisplayDialogQueue>()> factory);
// The queue in use, null when none was started; setting one stands for a started queue.
std::shared_ptr<DisplayDialogQueue> displayDialogQueue();
void setDisplayDialogQueue(std::shared_ptr<DisplayDialogQueue> queue);

} // namespace Vextrel::Comm
