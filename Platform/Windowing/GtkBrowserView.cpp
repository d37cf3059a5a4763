// The screen backend's browser: a WebKitWebView kept over its host window's rectangle.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/GtkInternal.h"

#include <webkit2/webkit2.h>

#include <mutex>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

namespace {

class WebKitView final : public BrowserView {
public:
    explicit WebKitView(GtkWidget* container) : m_container(container) {
        m_view = webkit_web_view_new();
        g_object_ref_sink(m_view);
        g_signal_connect(m_view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             static_cast<WebKitView*>(self)->m_gone = true;
                         }),
                         this);
        gtk_fixed_put(GTK_FIXED(m_container), m_view, 0, 0);
        gtk_widget_set_size_request(m_view, 1, 1);
    }

    ~WebKitView() override {
        if (!m_gone) {
            g_signal_handlers_disconnect_by_data(m_view, this);
            gtk_widget_destroy(m_view);
        }
        g_object_unref(m_view);
    }

    void navigate(const std::wstring& address, unsigned /*flags*/) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_navigations.push_back(address);
        }
        if (m_gone)
            return;
        const std::string uri = address.empty() ? std::string("about:blank") : OSIL::narrow(address);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
    }

    std::wstring currentAddress() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_navigations.empty() ? std::wstring() : m_navigations.back();
    }

    std::vector<std::wstring> navigations() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_navigations;
    }

    void place(const Rect& rect, bool visible) {
        if (m_gone)
            return;
        // Moving a child of the fixed container queues a resize even to the same spot; the core
        // places the view after every paint, so an unchanged placement must cost nothing.
        if (m_placed && rect == m_rect && visible == m_visible)
            return;
        m_placed = true;
        m_rect = rect;
        m_visible = visible;
        if (visible && !rect.isEmpty()) {
            gtk_fixed_move(GTK_FIXED(m_container), m_view, rect.left, rect.top);
            gtk_widget_set_size_request(m_view, rect.width(), rect.height());
            gtk_widget_show(m_view);
        } else {
            gtk_widget_hide(m_view);
        }
    }

private:
    GtkWidget* m_container;
    GtkWidget* m_view;
    bool m_gone = false;
    bool m_placed = false;
    Rect m_rect;
    bool m_visible = false;
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_navigations;
};

} // namespace

std::unique_ptr<BrowserView> makeWebKitView(GtkWidget* container) {
    return std::make_unique<WebKitView>(container);
}

void placeWebKitView(BrowserView& view, const Rect& rectInTopLevel, bool visible) {
    if (auto* webkitView = dynamic_cast<WebKitView*>(&view))
        webkitView->place(rectInTopLevel, visible);
}

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
