// Three services of the display: the training prompt window, the activation notifications and
// the web page display (forwarded to the variant with a browser once it exists).
#pragma once

#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/include/HttpDisplayServiceV1.h"
#include "LoadableModules/NuvoGui/include/SystemMessageNotificationServiceV1.h"
#include "LoadableModules/NuvoGui/include/TrainingServiceV1.h"
#include "Platform/Windowing/Windowing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

namespace NuvoGui {

// Drives the training dialog by sent messages; nothing happens while it has no window.
class TrainingServiceImpl : public DidaruzuDovodoro::TrainingServiceV1 {
public:
    void showPrompt(const std::wstring& text) override;
    void resetPrompt() override;
    void showBusy() override;
    void show() override;
    void hide() override;
    bool isVisible() override;

    // The training dialog's window (the main frame, once it created it).
    void setWindow(Platform::Windowing::HWND window) { m_window.store(window); }
    Platform::Windowing::HWND window() const { return m_window.load(); }

private:
    std::atomic<Platform::Windowing::HWND> m_window{0};
};

// Tells the registered handlers when the display is activated or deactivated.
class SystemMessageNotificationServiceImpl : public DidaruzuDovodoro::SystemMessageNotificationServiceV1 {
public:
    explicit SystemMessageNotificationServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger = nullptr);

    void addHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> handler) override;
    void removeHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> handler) override;

    // Called by the main frame on the GUI thread. Handlers run on a copy of the list, outside
    // the lock; an exception of one is logged and the others are still told.
    void notifyActivated();
    void notifyDeactivated();

    std::size_t entryCount() const;

private:
    void notify(bool activated);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    mutable std::mutex m_mutex;
    std::int32_t m_nextSequence = 0;
    std::vector<std::pair<std::int32_t, std::weak_ptr<DidaruzuDovodoro::SystemMessageHandler>>> m_handlers;
};

// Keeps the last address until the variant with a browser is bound, then forwards to it.
class HttpDisplayServiceProxy : public DidaruzuDovodoro::HttpDisplayServiceV1 {
public:
    void display(const std::wstring& url) override;
    // Binds the target (not owned); a URL given before is shown at once.
    void setTarget(DidaruzuDovodoro::HttpDisplayServiceV1* target);

    bool urlGiven() const;
    std::wstring lastUrl() const;

private:
    mutable std::mutex m_mutex;
    DidaruzuDovodoro::HttpDisplayServiceV1* m_target = nullptr;
    bool m_urlGiven = false;
    std::wstring m_lastUrl;
};

} // namespace NuvoGui
