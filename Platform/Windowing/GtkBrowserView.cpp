// The screen backend's browser: a WebKitWebView kept over its host window's rectangle.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/GtkInternal.h"

#include <webkit2/webkit2.h>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

namespace {

// The views' WebKit context, made on the GUI thread with the first view and released there with
// the last one (GUI thread only: views are made and destroyed there). The default context would
// be released at exit by WebKit's own static destructor, on the process's main thread: WebKit
// then aborts, its data stores belonging to the thread that started it (the GUI thread).
// Ephemeral: a page of the display leaves nothing in the user's home folder.
WebKitWebContext* g_context = nullptr;

WebKitWebContext* takeContext() {
    if (g_context)
        return WEBKIT_WEB_CONTEXT(g_object_ref(g_context));
    g_context = webkit_web_context_new_ephemeral();
    // Cleared when the last reference goes, whoever drops it (a view finalized late).
    g_object_add_weak_pointer(G_OBJECT(g_context), reinterpret_cast<gpointer*>(&g_context));
    return g_context;
}

class WebKitView final : public BrowserView {
public:
    explicit WebKitView(GtkWidget* container) : m_container(container), m_context(takeContext()) {
        m_view = webkit_web_view_new_with_context(m_context);
        g_object_ref_sink(m_view);
        g_signal_connect(m_view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             static_cast<WebKitView*>(self)->m_gone = true;
                         }),
                         this);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitView::onDecidePolicy), this);
        gtk_fixed_put(GTK_FIXED(m_container), m_view, 0, 0);
        gtk_widget_set_size_request(m_view, 1, 1);
    }

    ~WebKitView() override {
        // WebKit may keep the view a while: no signal of it may reach this object any more.
        g_signal_handlers_disconnect_by_data(m_view, this);
        if (!m_gone)
            gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        g_object_unref(m_context);
    }

    void navigate(const std::wstring& address, unsigned /*flags*/) override {
        if (!admit(address))
            return;
        recordNavigation(address);
        if (m_gone)
            return;
        const std::string uri = address.empty() ? std::string("about:blank") : OSIL::narrow(address);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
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
    // Every navigation WebKit is about to make, of the page or of one of its frames, a new window
    // a page asks for, and a response about to be shown: each held to the policy, a refused one
    // never requested (a redirect is a new navigation action of its own).
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
        WebKitURIRequest* request = nullptr;
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            request =
                webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            break;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            break;
        default:
            return FALSE;
        }
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (static_cast<WebKitView*>(self)->admit(OSIL::widen(uri ? uri : "")))
            return FALSE; // WebKit's own handling
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    GtkWidget* m_container;
    WebKitWebContext* m_context;
    GtkWidget* m_view;
    bool m_gone = false;
    bool m_placed = false;
    Rect m_rect;
    bool m_visible = false;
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
