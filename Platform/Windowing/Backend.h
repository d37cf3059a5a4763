// What the window layer's core asks of a backend, and what a backend tells the core. The core
// keeps the whole window tree, the queue, timers, menus and dialogs and paints every window
// (built-in controls too) through a DeviceContext; a backend gives top-level windows a place on a
// screen, turns the user's input into the core's events, measures text, draws, and hosts browsers.
// Everything here is called on the GUI thread, except Backend::wake.
#pragma once

#include "Platform/Windowing/BrowserView.h"
#include "Platform/Windowing/Windowing.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing {

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // The extent of one line of text in a font (no line breaks inside).
    virtual Size extent(const LogFont& font, std::wstring_view text) = 0;
    // The height of one line of the font.
    virtual std::int32_t lineHeight(const LogFont& font) = 0;
};

// The headless backend's fixed metrics: a character is (|height| * 6 + 5) / 11 pixels wide
// (scaled by width / that when a width is set), a line |height| + 2 high; bold adds nothing.
// So the default font (height -11) gives 6 x 13, the dialog base units.
class FixedTextMetrics final : public TextMetrics {
public:
    Size extent(const LogFont& font, std::wstring_view text) override;
    std::int32_t lineHeight(const LogFont& font) override;
};

// A context the core limits to where the window it paints shows (its visible region).
class ClippingContext : public DeviceContext {
public:
    // Drawing from now on lands only inside `region` (rectangles in the context's coordinates
    // that do not overlap; none: nowhere), until unclip().
    virtual void clipTo(const std::vector<Rect>& region) = 0;
    virtual void unclip() = 0;
};

// The core's side, for a backend to call with what the user did (on the GUI thread).
class BackendEvents {
public:
    virtual ~BackendEvents() = default;
    // A mouse button at a point of a top-level window's client area.
    virtual void mouseButton(HWND topLevel, Point clientPoint, bool down) = 0;
    virtual void keyEvent(WPARAM virtualKey, bool down, bool repeat) = 0;
    // The user resized or moved the window (client size) or minimized/restored it.
    virtual void topLevelResized(HWND topLevel, Size clientSize, WPARAM sizeType) = 0;
    virtual void topLevelActivated(HWND topLevel, bool active) = 0;
    virtual void closeRequested(HWND topLevel) = 0;
    virtual void menuItemChosen(HWND topLevel, std::uintptr_t commandId) = 0;
    virtual void messageBoxAnswered(int answer) = 0;
    virtual void popupMenuChosen(std::uintptr_t commandId) = 0; // 0 dismissed
    // Paint every visible window of the top-level into `dc`, each anew with its background, in
    // z-order, translated to it and clipped to where it shows (by the core).
    virtual void paintTopLevel(HWND topLevel, ClippingContext& dc) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind kind() const = 0;
    virtual void attach(BackendEvents& events) = 0;

    virtual void topLevelCreated(HWND hwnd, const Rect& windowRect, const std::wstring& title,
                                 std::uint32_t style, std::uint32_t exStyle) = 0;
    virtual void topLevelDestroyed(HWND hwnd) = 0;
    virtual void topLevelShown(HWND hwnd, int showCommand) = 0;
    virtual void topLevelMoved(HWND hwnd, const Rect& windowRect) = 0;
    virtual void topLevelTitle(HWND hwnd, const std::wstring& title) = 0;
    virtual void topLevelForeground(HWND hwnd) = 0;
    // The menu bar changed (attached, items added or removed, redrawn); `items` is its content.
    virtual void menuBarChanged(HWND hwnd, const std::vector<MenuItemInfo>& items) = 0;
    // Some window of the top-level needs painting; the backend calls paintTopLevel soon (headless:
    // the core paints by itself and this does nothing).
    virtual void invalidate(HWND topLevel) = 0;
    virtual TextMetrics& textMetrics() = 0;
    // A context drawing into nothing, for measuring outside WM_PAINT.
    virtual std::unique_ptr<DeviceContext> measuringContext() = 0;

    // Shows a message box / pop-up menu; the answer comes through BackendEvents (the headless
    // backend shows nothing: the driver answers).
    virtual void showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                                UINT type) = 0;
    virtual void closeMessageBox() = 0;
    virtual void showPopupMenu(HWND owner, const std::vector<MenuItemInfo>& items, Point screenPoint) = 0;
    virtual void closePopupMenu() = 0;

    virtual std::unique_ptr<BrowserView> createBrowserView(HWND host, HWND topLevel) = 0;
    // The browser follows its host window: its rectangle in the top-level's client area, shown.
    virtual void placeBrowserView(BrowserView& view, const Rect& rectInTopLevel, bool visible) = 0;

    // Sleeps until wake() is called, the time-out passes (-1: none) or native events arrive,
    // and dispatches those native events.
    virtual void waitForWork(int timeoutMs) = 0;
    // From any thread: ends a current or the next waitForWork.
    virtual void wake() = 0;

    virtual bool screenshot(HWND topLevel, const std::filesystem::path& file) = 0;
};

// The backends. The GTK one comes from the GTK plugin (GtkPlugin.h), loaded on first use; it
// exists only in builds with GTK (gtkBackendAvailable()).
std::unique_ptr<Backend> makeHeadlessBackend();
// Throws std::runtime_error without a display or without the plugin (the loader's reason).
std::unique_ptr<Backend> makeGtkBackend();

} // namespace DidaruzuDovodoro::Platform::Windowing
