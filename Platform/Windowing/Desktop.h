// The desktop: the process's one open window system, its GUI thread, clock, backend and
// resource folder, and the driver through which tests and the `bvgui` tool work the windows.
#pragma once

#include "Platform/Windowing/Windowing.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

namespace DidaruzuDovodoro::Platform::Windowing {

class Backend;

// The backend to use: `configured` ("headless", "gtk"; from the item "DisplayBackend"), else
// $BRONTHEIM_DISPLAY_BACKEND, else GTK when a display is reachable ($DISPLAY or $WAYLAND_DISPLAY
// set and GTK initialises), else headless. Unknown names are refused (std::invalid_argument).
BackendKind chooseBackend(const std::string& configured);
// True when $DISPLAY or $WAYLAND_DISPLAY names a display (whether it answers is not asked).
bool displayNamed();
// The GTK plugin loads and opens a display; tried only when a display is named (else GTK is
// never mapped), once per process.
bool gtkBackendAvailable();

struct DesktopOptions {
    BackendKind backend = BackendKind::HEADLESS;
    // A manual clock: time moves only by Desktop::advanceTime (timers of tests run instantly).
    bool manualClock = false;
    // Where loadBitmap and imageListLoad find "<id>.png".
    std::filesystem::path resourceFolder{};
    // Receives the layer's own log lines (handler exceptions and the like); may be null.
    std::shared_ptr<Logger> logger{};
};

class Desktop {
public:
    // Opens the process's desktop; the calling thread becomes the GUI thread. Throws
    // std::logic_error when one is open, std::runtime_error when the backend cannot start.
    static std::shared_ptr<Desktop> open(const DesktopOptions& options);
    // The open desktop, or null.
    static std::shared_ptr<Desktop> current();

    // Destroys every remaining window (on the GUI thread) and closes; sends to it fail from now
    // on. Called by the destructor too.
    void close();
    ~Desktop();

    BackendKind backendKind() const;
    bool isGuiThread() const;
    // Runs `work` on the GUI thread and waits for it (at once when called there). False when
    // the desktop is closed or its loop has ended.
    bool invoke(const std::function<void()>& work);

    // Clock of timers (milliseconds, monotonic).
    std::uint64_t nowMs() const;
    // Manual clock only: moves time on; due timers post their WM_TIMER (pump to handle them).
    void advanceTime(std::uint32_t milliseconds);

    void setResourceFolder(const std::filesystem::path& folder);
    const std::filesystem::path& resourceFolder() const;

    Backend& backend();

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

private:
    Desktop();
    struct State;
    std::unique_ptr<State> m_state;
    friend struct DesktopAccess;
};

// ---------------------------------------------------------------------------------------------
// Driving the windows as a user would, for tests and the UI driver. Every call runs on the GUI
// thread (invoke) and then handles what it caused (pumpMessages) when called there.
namespace driver {

// A left click on a control: pressed and released over it (a disabled or hidden control does
// nothing; result false). Buttons notify their parent with BN_CLICKED; a list view item is
// selected and NM_CLICK sent; a list box entry is selected (LBN_SELCHANGE).
bool click(HWND control);
bool clickListItem(HWND listControl, int index);
// Key down (with KEY_WAS_DOWN when `repeat`) then, unless `holdDown`, key up, to the focus window
// (or `target` when given).
bool key(WPARAM virtualKey, bool repeat = false, bool holdDown = false, HWND target = 0);
// Chooses a command of a top-level window's menu bar (or its submenus): WM_COMMAND is posted.
// False when no item with that id is there.
bool menuCommand(HWND topLevel, std::uintptr_t commandId);
// Sets a window's client size as the user would by resizing it (WM_SIZE follows).
bool resize(HWND hwnd, std::int32_t clientWidth, std::int32_t clientHeight, WPARAM sizeType = SIZE_RESTORED);
bool minimize(HWND topLevel);
// Activation from outside (WM_ACTIVATE with WA_ACTIVE/WA_INACTIVE; `other` the other window).
bool activate(HWND topLevel, bool active, HWND other = 0);
// The user closes a top-level window (WM_CLOSE).
bool closeBox(HWND topLevel);

// Message boxes: answers given ahead are taken in order by the next boxes; without one a box
// waits for answerMessageBox (from any thread) or the screen.
void queueMessageBoxAnswer(int answer);
bool answerMessageBox(int answer); // the open box, false when none is open
struct MessageBoxRecord {
    HWND owner = 0;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    int answer = 0;
};
std::vector<MessageBoxRecord> messageBoxHistory();
// Pop-up menus: the same for trackPopupMenu (0 dismisses).
void queuePopupMenuChoice(std::uintptr_t commandId);
bool choosePopupMenuItem(std::uintptr_t commandId);

// Finds a window by control id under a parent (any depth), or by class and/or text.
HWND find(HWND parent, std::int32_t controlId);
HWND findByText(HWND parent, std::wstring_view text, std::wstring_view className = {});

// The tree as JSON: for each window its handle, class, id, text, style flags (visible,
// enabled), rectangle in the parent's client coordinates, the last paint's recorded operations
// (what of them showed, Windowing.h), the static's image, list contents and selection, menu bar
// with items, browser address, and for the desktop the foreground window, focus and open
// message box.
Json::Value dumpTree(HWND root = 0);
// The recorded operations of a window's last paint, on the headless backend or a screen.
Json::Value lastPaint(HWND hwnd);
// A PNG of a top-level window (screen backend only); false otherwise.
bool screenshot(HWND topLevel, const std::filesystem::path& file);

} // namespace driver

// ---------------------------------------------------------------------------------------------
// The UI driver: when $BRONTHEIM_UI_DRIVER names a path, a Unix socket (mode 0600, the owner
// only) there takes one JSON object per line and answers one per line:
//   {"cmd":"dump"} {"cmd":"click","id":40005} {"cmd":"click","text":"Plus"}
//   {"cmd":"key","vk":13} {"cmd":"menu","id":40009} {"cmd":"resize","w":300,"h":200}
//   {"cmd":"answer","value":6} {"cmd":"screenshot","file":"/tmp/x.png"}
// and whatever commands the display adds (addCommand). Answers: {"ok":true,...} or
// {"ok":false,"error":"..."}. Lines are capped at 64 KiB; at most 16 connections are served, a
// new one taking the place of the one quiet longest.
struct UiDriverOptions {
    // A connection that completes no request for this long is closed.
    std::chrono::milliseconds idleTimeout{60000};
    // An answer not taken by its client within this time drops the client.
    std::chrono::milliseconds sendTimeout{10000};
};

class UiDriverServer {
public:
    using Command = std::function<Json::Value(const Json::Value& request)>;
    // Starts listening when the variable is set (null otherwise).
    static std::unique_ptr<UiDriverServer> startFromEnvironment(std::shared_ptr<Logger> logger);
    explicit UiDriverServer(const std::filesystem::path& socketPath, std::shared_ptr<Logger> logger,
                            UiDriverOptions options = {});
    ~UiDriverServer();
    // Commands added run on the server's thread; they reach windows through the layer's calls.
    void addCommand(const std::string& name, Command command);
    const std::filesystem::path& path() const;

    UiDriverServer(const UiDriverServer&) = delete;
    UiDriverServer& operator=(const UiDriverServer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace DidaruzuDovodoro::Platform::Windowing
