// The headless backend: no screen. Fixed text metrics, recorded painting (the core paints by
// itself), recording browser views, and a wait on an eventfd.
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

class RecordingBrowserView final : public BrowserView {
public:
    void navigate(const std::wstring& address, unsigned) override {
        std::lock_guard lock(m_mutex);
        m_navigations.push_back(address);
    }
    std::wstring currentAddress() const override {
        std::lock_guard lock(m_mutex);
        return m_navigations.empty() ? std::wstring() : m_navigations.back();
    }
    std::vector<std::wstring> navigations() const override {
        std::lock_guard lock(m_mutex);
        return m_navigations;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_navigations;
};

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (m_wakeFd < 0)
            throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
    ~HeadlessBackend() override { ::close(m_wakeFd); }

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

    void waitForWork(int timeoutMs) override {
        pollfd fd{m_wakeFd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready > 0) {
            std::uint64_t count;
            while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
    }

    void wake() override {
        std::uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    bool screenshot(HWND, const std::filesystem::path&) override { return false; }

private:
    int m_wakeFd;
    FixedTextMetrics m_metrics;
};

} // namespace

std::unique_ptr<Backend> makeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

} // namespace DidaruzuDovodoro::Platform::Windowing
