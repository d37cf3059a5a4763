// The embedded browser of the display variant: a browser-host window that shows a local web page
// once a server answers on the page's port. display() may be called from any thread; the window
// itself is worked only on the GUI thread, reached by posted messages.
#pragma once

#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "Platform/Windowing/Windowing.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
namespace OSIL {
class Thread;
}
} // namespace DidaruzuDovodoro

namespace NuvoGui {

using Platform::Windowing::HWND;
using Platform::Windowing::LPARAM;
using Platform::Windowing::LRESULT;
using Platform::Windowing::UINT;
using Platform::Windowing::WPARAM;

// Posted to the browser window: the page is ready, or the address was cleared.
inline constexpr UINT WM_BROWSER_READY = Platform::Windowing::WM_APP + 100;

// Where a page address may point: the empty address, or http/https on a host that names loopback
// (OSIL::isLoopbackHost: localhost, 127.0.0.0/8, [::1], [::ffff:127.x.x.x]) with a numeric port
// or none.
struct LocalPageAddress {
    bool ipv6 = false;      // [::1]: probed on ::1
    std::string address;    // the numeric address probed: "127.0.0.2", "::1" (localhost: 127.0.0.1)
    std::uint16_t port = 0; // the named port or the scheme's default
};
// Empty for an address that is not a local page (the empty address included).
std::optional<LocalPageAddress> parseLocalPageAddress(const std::wstring& address);

class BrowserControl : public Platform::Windowing::WindowImpl {
public:
    // The wait between two connection attempts and the bound of one attempt (milliseconds).
    static constexpr std::uint32_t RETRY_PAUSE_MS = 1000;
    static constexpr std::uint32_t CONNECT_BOUND_MS = 1000;

    BrowserControl(std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~BrowserControl() override;

    // The interval of the refused navigations' log line (milliseconds).
    static constexpr std::uint64_t REFUSAL_LOG_INTERVAL_MS = 10000;

    // Creates the hidden host window (class CLASS_BROWSER_HOST, first page "about:blank"), its
    // browser held to mayOpen for every navigation.
    HWND createHost(HWND parent, const Platform::Windowing::Rect& rect);

    // Shows the page at the address once a server answers on its port; the empty address
    // blanks and hides the browser. Addresses that are not local pages are refused and logged.
    void display(const std::wstring& url);
    // Opens the address in the hosted browser (GUI thread); nothing without a hosted browser.
    void navigate(const std::wstring& address);

    // The frame allows or forbids the browser to be visible (GUI thread); it is shown when
    // allowed and ready.
    void setAllowed(bool allowed);
    bool isAllowed() const { return m_allowed; }
    bool isReady() const { return m_ready; }
    std::wstring currentAddress() const;
    // Whether the browser may go to an address: the blank page or a local page, as display()
    // takes them. A refusal is logged (GUI thread: the browser's navigation policy).
    bool mayOpen(const std::wstring& address);
    // A detection thread is waiting for the page's server.
    bool isProbing() const;

    // Replaces the pause between connection attempts (tests). The default waits RETRY_PAUSE_MS,
    // cut short by a stop request.
    void setProbeClock(DidaruzuDovodoro::OSIL::InjectableClock clock);

    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result) override;

private:
    void stopDetection();
    std::uint32_t detectionLoop();
    bool probeOnce(const LocalPageAddress& target);
    void pause();
    void applyVisibility();
    bool uiWindowDisabled() const;

    std::atomic<bool> m_allowed{true};
    std::atomic<bool> m_ready{false};
    mutable std::mutex m_mutex; // address, probe clock
    std::wstring m_address;
    std::uint64_t m_generation = 0; // counts addresses; a ready message names its own
    std::atomic<bool> m_stopRequest{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseSignal;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Thread> m_worker;
    mutable std::mutex m_workerMutex; // display() and WM_DESTROY replace the worker
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::optional<DidaruzuDovodoro::OSIL::InjectableClock> m_probeClock;
    std::atomic<HWND> m_host{0}; // the window, for the worker thread
    DidaruzuDovodoro::OSIL::GatedLine m_refusals{"refused", REFUSAL_LOG_INTERVAL_MS};
    // Page servers on the port that belong to another user; the worker thread's.
    DidaruzuDovodoro::OSIL::GatedLine m_foreignServers{"refused", REFUSAL_LOG_INTERVAL_MS};
};

} // namespace NuvoGui
