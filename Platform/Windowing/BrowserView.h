// The embedded browser of a browser-host window (class CLASS_BROWSER_HOST). The layer makes one
// per host window and keeps it over the window's rectangle; it is shown and hidden with the
// window. The headless view records what it was asked; the screen view is a WebKit page.
#pragma once

#include "Platform/Windowing/Windowing.h"

#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing {

inline constexpr unsigned NAV_NO_HISTORY = 2;

class BrowserView {
public:
    virtual ~BrowserView() = default;
    // Opens the address (the host's window text is the first one, "about:blank" when empty).
    virtual void navigate(const std::wstring& address, unsigned flags) = 0;
    // The address last asked for.
    virtual std::wstring currentAddress() const = 0;
    // Every address asked for, in order (the headless view; the screen view keeps them too).
    virtual std::vector<std::wstring> navigations() const = 0;
};

// The browser of a host window; null when the window is not a browser host.
BrowserView* getBrowserView(HWND host);

} // namespace DidaruzuDovodoro::Platform::Windowing
