// The training, system-message and web page display services.
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"

#include <algorithm>
#include <exception>

namespace NuvoGui {

namespace win = Platform::Windowing;

namespace {
// The handle is read once, so the test and the caller's use concern the same window. Zero covers
// both a window not yet set and one already destroyed.
win::HWND liveWindow(const std::atomic<win::HWND>& window) {
    const win::HWND hwnd = window.load();
    return hwnd != 0 && win::isWindow(hwnd) ? hwnd : 0;
}
} // namespace

void TrainingServiceImpl::showPrompt(const std::wstring& text) {
    // Sent: the text stays valid until the GUI thread has shown it.
    if (const win::HWND hwnd = liveWindow(m_window))
        win::sendMessage(hwnd, WM_TRAINING_SHOW_PROMPT, reinterpret_cast<win::WPARAM>(text.c_str()), 0);
}

void TrainingServiceImpl::resetPrompt() {
    if (const win::HWND hwnd = liveWindow(m_window))
        win::sendMessage(hwnd, WM_TRAINING_PROMPT_CLEARED);
}

void TrainingServiceImpl::showBusy() {
    if (const win::HWND hwnd = liveWindow(m_window))
        win::sendMessage(hwnd, WM_TRAINING_BUSY);
}

// The old prompt is cleared before the window appears, so a text from the previous session is not
// seen.
void TrainingServiceImpl::show() {
    if (const win::HWND hwnd = liveWindow(m_window)) {
        win::sendMessage(hwnd, WM_TRAINING_PROMPT_CLEARED);
        win::showWindow(hwnd, win::SW_SHOW);
    }
}

void TrainingServiceImpl::hide() {
    if (const win::HWND hwnd = liveWindow(m_window))
        win::showWindow(hwnd, win::SW_HIDE);
}

// False also when there is no window, so callers need no test of their own.
bool TrainingServiceImpl::isVisible() {
    const win::HWND hwnd = liveWindow(m_window);
    return hwnd != 0 && win::isWindowVisible(hwnd);
}

// ---------------------------------------------------------------------------------------------

SystemMessageNotificationServiceImpl::SystemMessageNotificationServiceImpl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

void SystemMessageNotificationServiceImpl::addHandler(
    std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> handler) {
    if (!handler)
        return;
    std::lock_guard lock(m_mutex);
    // An expired entry locks to null and cannot match, since the handler was checked for null
    // above. Adding the same handler twice keeps one entry.
    const bool known = std::any_of(m_handlers.begin(), m_handlers.end(),
                                   [&](const auto& entry) { return entry.second.lock() == handler; });
    // Numbers are not reused: with entries 0 and 1, removing 0 and adding another handler gives it
    // number 2.
    if (!known)
        m_handlers.emplace_back(m_nextSequence++, handler);
}

// One erase is enough because addHandler admits no duplicates. A notification already under way
// works on its own copy and may still reach the removed handler.
void SystemMessageNotificationServiceImpl::removeHandler(
    std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> handler) {
    if (!handler)
        return;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_handlers.begin(), m_handlers.end(),
                           [&](const auto& entry) { return entry.second.lock() == handler; });
    if (it != m_handlers.end())
        m_handlers.erase(it);
}

void SystemMessageNotificationServiceImpl::notifyActivated() {
    notify(true);
}

void SystemMessageNotificationServiceImpl::notifyDeactivated() {
    notify(false);
}

// Counts list entries, including those whose handler has expired, since notify passes over them
// without erasing them.
std::size_t SystemMessageNotificationServiceImpl::entryCount() const {
    std::lock_guard lock(m_mutex);
    return m_handlers.size();
}

void SystemMessageNotificationServiceImpl::notify(bool activated) {
    decltype(m_handlers) handlers;
    {
        std::lock_guard lock(m_mutex);
        handlers = m_handlers;
    }
    // Outside the lock: a handler may add or remove handlers.
    for (const auto& entry : handlers) {
        // The strong reference keeps the handler alive for the whole call, even if its owner lets
        // go meanwhile.
        auto handler = entry.second.lock();
        if (!handler)
            continue;
        try {
            if (activated)
                handler->onFocusGained();
            else
                handler->onFocusLost();
        } catch (const std::exception& e) {
            // The logger is optional, so a failure without one is passed over and the loop goes
            // on.
            if (m_logger)
                m_logger->error(L"System message handler failed: " + DidaruzuDovodoro::OSIL::widen(e.what()));
        } catch (...) {
            if (m_logger)
                m_logger->error(L"System message handler failed");
        }
    }
}

// ---------------------------------------------------------------------------------------------

void HttpDisplayServiceProxy::display(const std::wstring& url) {
    // The address is stored and the target read under one lock, but the call is made after it. The
    // mutex is not recursive, so a target asking for lastUrl from within display would otherwise
    // block itself.
    DidaruzuDovodoro::HttpDisplayServiceV1* target;
    {
        std::lock_guard lock(m_mutex);
        // A flag of its own records that a request came, independent of what the address contains.
        m_urlGiven = true;
        m_lastUrl = url;
        target = m_target;
    }
    if (target)
        target->display(url);
}

// Only the latest address is replayed: display(A), display(B), then setTarget(t) makes t show B
// alone. Binding again shows it again. A null target stops the forwarding while addresses are
// still remembered, so the owner must unbind before the target is destroyed.
void HttpDisplayServiceProxy::setTarget(DidaruzuDovodoro::HttpDisplayServiceV1* target) {
    std::wstring url;
    bool given;
    {
        std::lock_guard lock(m_mutex);
        m_target = target;
        given = m_urlGiven;
        url = m_lastUrl;
    }
    if (target && given)
        target->display(url);
}

bool HttpDisplayServiceProxy::urlGiven() const {
    std::lock_guard lock(m_mutex);
    return m_urlGiven;
}

std::wstring HttpDisplayServiceProxy::lastUrl() const {
    std::lock_guard lock(m_mutex);
    return m_lastUrl;
}

} // namespace NuvoGui
