// The headless backend: no screen. Fixed text metrics, recorded painting (the core paints by
// itself), recording browser views, and a wait on an event.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Internal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

// Meets the backend interface without a display: window, menu and message box notifications are
// accepted and dropped, while text metrics, measuring contexts and browser views work in memory.
// Control blocks only in waitForWork, which sleeps on the event that wake sets. Measuring contexts
// refer to the metrics held in the backend, so the backend must outlive them.
class RecordingBrowserView final : public BrowserView {
public:
    void navigate(const std::wstring& address, unsigned) override {
        if (admit(address))
            recordNavigation(address);
    }
};

class HeadlessBackend final : public Backend {
public:
    // Auto-reset: a wake ends one wait, or the next one when none is under way.
    HeadlessBackend() : m_wake(OSIL::createEventObject(false, false)) {
        // Throwing here lets waitForWork and wake use the event without a null check.
        if (!m_wake)
            throw std::runtime_error(std::string("wake event: ") + std::strerror(errno));
    }

    BackendKind kind() const override { return BackendKind::HEADLESS; }
    void attach(BackendEvents&) override {}

    void topLevelCreated(HWND, const Rect&, const std::wstring&, std::uint32_t, std::uint32_t) override {}
    void topLevelDestroyed(HWND) override {}
    void topLevelShown(HWND, int) override {}
    void topLevelMoved(HWND, const Rect&) override {}
    void topLevelTitle(HWND, const std::wstring&) override {}
    void topLevelForeground(HWND) override {}
    void menuBarChanged(HWND, const std::vector<MenuItemInfo>&) override {}
    void invalidate(HWND) override {}
    TextMetrics& textMetrics() override { return m_metrics; }
    std::unique_ptr<DeviceContext> measuringContext() override {
        return std::make_unique<detail::RecordingContext>(m_metrics);
    }

    void showMessageBox(HWND, const std::wstring&, const std::wstring&, UINT) override {}
    void closeMessageBox() override {}
    void showPopupMenu(HWND, const std::vector<MenuItemInfo>&, Point) override {}
    void closePopupMenu() override {}

    std::unique_ptr<BrowserView> createBrowserView(HWND, HWND) override {
        return std::make_unique<RecordingBrowserView>();
    }
    void placeBrowserView(BrowserView&, const Rect&, bool) override {}

    // A negative time-out waits without a limit.
    void waitForWork(int timeoutMs) override {
        // The sign is tested before the cast, because -5 as an unsigned value would be a wait of
        // 4294967291 ms. The result is dropped, so a caller can't tell a wake from a time-out and
        // has to look for work either way.
        m_wake->waitFor(timeoutMs < 0 ? OSIL::INFINITE_WAIT : static_cast<uint32_t>(timeoutMs));
    }

    void wake() override { m_wake->set(); }

    // False tells the caller that no image was written.
    bool screenshot(HWND, const std::filesystem::path&) override { return false; }

private:
    std::shared_ptr<OSIL::EventObject> m_wake;
    FixedTextMetrics m_metrics;
};

} // namespace

std::unique_ptr<Backend> makeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

} // namespace DidaruzuDovodoro::Platform::Windowing
