// The embedded browser of a browser-host window (class CLASS_BROWSER_HOST). The layer makes one
// per host window and keeps it over the window's rectangle; it is shown and hidden with the
// window. The headless view records what it was asked; the screen view is a WebKit page.
#pragma once

#include "Platform/Windowing/Windowing.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing {

inline constexpr unsigned NAV_NO_HISTORY = 2;

// Whether the view may go to an address: one it is asked to open, and every one its pages lead
// to (a redirect, a link, a script or a refresh changing the location, a frame's page, a new
// window). Asked on the GUI thread before the address is requested; it may log, never block.
using NavigationPolicy = std::function<bool(const std::wstring& address)>;

class BrowserView {
public:
    virtual ~BrowserView() = default;
    // Opens the address (the host's window text is the first one, "about:blank" when empty),
    // unless the policy refuses it.
    virtual void navigate(const std::wstring& address, unsigned flags) = 0;

    // From now on every navigation is held to the policy; without one every address is allowed.
    // GUI thread.
    void setNavigationPolicy(NavigationPolicy policy) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_policy = std::move(policy);
    }
    // The address last opened.
    std::wstring currentAddress() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_navigations.empty() ? std::wstring() : m_navigations.back();
    }
    // Every address opened through navigate, in order.
    std::vector<std::wstring> navigations() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_navigations;
    }
    // Every address the policy refused, in order (asked for, or where a page tried to go).
    std::vector<std::wstring> refusals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refusals;
    }

protected:
    // The policy's answer (asked outside the lock: it may log); a refused address is recorded.
    bool admit(const std::wstring& address) {
        NavigationPolicy policy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            policy = m_policy;
        }
        if (!policy || policy(address))
            return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refusals.push_back(address);
        return false;
    }
    void recordNavigation(const std::wstring& address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_navigations.push_back(address);
    }

private:
    mutable std::mutex m_mutex;
    NavigationPolicy m_policy;
    std::vector<std::wstring> m_navigations;
    std::vector<std::wstring> m_refusals;
};

// The browser of a host window; null when the window is not a browser host.
BrowserView* getBrowserView(HWND host);

} // namespace DidaruzuDovodoro::Platform::Windowing
