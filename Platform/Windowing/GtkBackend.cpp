// The GTK 3 backend: each top-level window a GtkWindow with a menu bar and a drawing area the
// core paints through cairo; GDK input turned into the core's events; the layer's queue woken
// through its wake event, a descriptor source in the GLib main context.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/GtkInternal.h"

#include <gdk/gdkkeysyms.h>
#include <glib-unix.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

// GTK is initialised once per process and stays (a later desktop reuses it).
bool ensureGtk() {
    // The first outcome stands for the life of the process: after a failure GTK is not tried
    // again, even if a display is named later. The lock keeps two threads from initialising at
    // once.
    static std::mutex mutex;
    static int state = 0; // 0 not tried, 1 up, 2 failed
    std::lock_guard<std::mutex> lock(mutex);
    if (state == 0) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable set to nothing counts as unset. gtk_init_check reports a display that cannot
        // be opened, where gtk_init would end the process.
        const bool haveDisplay = (x11 && *x11) || (wayland && *wayland);
        state = haveDisplay && gtk_init_check(nullptr, nullptr) ? 1 : 2;
    }
    return state == 1;
}

// Runs a call into the core without letting an exception cross GTK's C frames.
template <typename F> void safely(F&& f) {
    // An exception must not unwind through C code, so each signal handler here that calls the core
    // does it through this wrapper.
    try {
        f();
    } catch (...) {
        // The core keeps handler exceptions itself; whatever still arrives here is dropped.
    }
}

// Turns a GDK key value into a virtual key code. Lower and upper case letters give the same code,
// so "a" and "A" are both 0x41 whatever Shift does. Keys not listed, punctuation among them, give
// 0, which onKey leaves to GTK.
WPARAM virtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    // The values are consecutive on both sides, so F5 becomes VK_F1 + 4.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return VK_F1 + (keyval - GDK_KEY_F1);
    // Keypad digits have codes of their own, apart from the main row: keypad 7 gives 0x67, while
    // the 7 above the letters gives 0x37.
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        return VK_SPACE;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return VK_DOWN;
    case GDK_KEY_BackSpace:
        return 0x08;
    case GDK_KEY_Tab:
        return 0x09;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return 0x12;
    case GDK_KEY_Page_Up:
        return 0x21;
    case GDK_KEY_Page_Down:
        return 0x22;
    case GDK_KEY_End:
        return 0x23;
    case GDK_KEY_Home:
        return 0x24;
    case GDK_KEY_Insert:
        return 0x2D;
    case GDK_KEY_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

// "&File\tCtrl+F" -> "_File": the classic mnemonic marker becomes GTK's, the accelerator text goes.
std::string menuLabel(const std::wstring& text) {
    // Without a tab, find returns npos and the whole text is kept.
    std::wstring label = text.substr(0, text.find(L'\t'));
    std::wstring out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == L'&') {
            // A doubled marker stands for a real ampersand: "Save && E&xit" becomes "Save &
            // E_xit".
            if (i + 1 < label.size() && label[i + 1] == L'&') {
                out += L'&';
                ++i;
            } else {
                out += L'_';
            }
        } else if (label[i] == L'_') {
            // GTK would read a single underscore as a mnemonic, so "my_file" is passed as
            // "my__file".
            out += L"__";
        } else {
            out += label[i];
        }
    }
    return OSIL::narrow(out);
}

} // namespace

class GtkBackend;

// Taking the event makes its descriptor unreadable again; left set, the source would fire on every
// turn of the loop. Nothing else is done here, because ending a blocked iteration is the purpose
// of the wake.
static gboolean takeWake(gint, GIOCondition, gpointer wake) {
    static_cast<OSIL::EventObject*>(wake)->tryAcquire();
    return G_SOURCE_CONTINUE;
}

// What a signal handler needs: the backend and the top-level it is about (looked up each time,
// the window may be gone).
struct SignalTarget {
    GtkBackend* backend;
    HWND hwnd;
};

// The core's calls and GTK's signals meet in m_windows, keyed by window handle. Both sides look
// the handle up each time and do nothing when it is gone. GTK events go to the core through
// m_events, and the core's queue gets the loop's attention through m_wake.
class GtkBackend final : public Backend {
public:
    GtkBackend() {
        // Auto-reset: the source takes each wake as it ends an iteration of the main context.
        m_wake = OSIL::createEventObject(false, false);
        if (!m_wake)
            throw std::runtime_error("wake event failed");
        // The loop sleeps on the event's descriptor together with GTK's own sources, so one wait
        // covers both.
        m_wakeSource = g_unix_fd_source_new(m_wake->pollDescriptor(), G_IO_IN);
        // A descriptor source calls its callback with takeWake's signature, not GSourceFunc's; the
        // casts only carry it through the setter. The source keeps a bare pointer to the event, so
        // it must be destroyed before m_wake is released.
        g_source_set_callback(m_wakeSource,
                              reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&takeWake)),
                              m_wake.get(), nullptr);
        // A null context is the default one, which waitForWork runs.
        g_source_attach(m_wakeSource, nullptr);
    }

    // Order matters: first the idle callback that holds a bare pointer to this object, then dialog
    // and menu, then the windows, and last the wake source, while its event still exists.
    ~GtkBackend() override {
        if (m_popupIdle != 0)
            g_source_remove(m_popupIdle);
        closeMessageBox();
        closePopupMenu();
        // topLevelDestroyed removes its entry, so the first one is fetched anew each round and the
        // loop ends with the map empty.
        while (!m_windows.empty())
            topLevelDestroyed(m_windows.begin()->first);
        // Destroying detaches the source from the main context; the unref gives back the reference
        // from its creation.
        g_source_destroy(m_wakeSource);
        g_source_unref(m_wakeSource);
        // Let GTK finish what the destroyed widgets left queued.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    BackendKind kind() const override { return BackendKind::GTK; }
    // The receiver is not owned. Handlers test it for null, since signals can arrive before it is
    // attached.
    void attach(BackendEvents& events) override { m_events = &events; }

    void topLevelCreated(HWND hwnd, const Rect& windowRect, const std::wstring& title, std::uint32_t style,
                         std::uint32_t exStyle) override {
        // Builds a vertical box with the menu bar on top and an overlay filling the rest. In the
        // overlay the drawing area lies below, for the core's painting, and a fixed container
        // above it holds browser views.
        TopLevel top;
        top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(top.window), OSIL::narrow(title).c_str());
        // WS_CAPTION is made of more than one style bit, so the whole mask is compared; a pop-up
        // with just a border still loses its decoration.
        if ((style & WS_CAPTION) != WS_CAPTION && (style & WS_POPUP))
            gtk_window_set_decorated(GTK_WINDOW(top.window), FALSE);
        if (exStyle & WS_EX_TOPMOST)
            gtk_window_set_keep_above(GTK_WINDOW(top.window), TRUE);
        // A pop-up can be resized only with a thick frame; other windows always can.
        gtk_window_set_resizable(GTK_WINDOW(top.window),
                                 (style & WS_THICKFRAME) != 0 || (style & WS_POPUP) == 0);

        top.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        top.menuBar = gtk_menu_bar_new();
        top.overlay = gtk_overlay_new();
        top.area = gtk_drawing_area_new();
        top.fixed = gtk_fixed_new();
        // Without this the grab in onButton would have no effect, and keys would stay with a
        // browser page after a click beside it.
        gtk_widget_set_can_focus(top.area, TRUE);
        // A drawing area does not receive button events unless they are asked for.
        gtk_widget_add_events(top.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        gtk_widget_set_hexpand(top.area, TRUE);
        gtk_widget_set_vexpand(top.area, TRUE);
        gtk_container_add(GTK_CONTAINER(top.overlay), top.area);
        gtk_overlay_add_overlay(GTK_OVERLAY(top.overlay), top.fixed);
        // The fixed container covers the whole drawing area; unless events pass through it, it
        // would take the clicks meant for the area.
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(top.overlay), top.fixed, TRUE);
        gtk_box_pack_start(GTK_BOX(top.box), top.menuBar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(top.box), top.overlay, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(top.window), top.box);
        // The parts are shown, but not the window, which waits for topLevelShown, nor the menu
        // bar, which stays hidden until menuBarChanged brings items.
        gtk_widget_show(top.box);
        gtk_widget_show(top.overlay);
        gtk_widget_show(top.area);
        gtk_widget_show(top.fixed);

        // Keys, focus and state are watched on the window, so they arrive whichever widget inside
        // has the focus; drawing, size and mouse come from the drawing area, whose coordinates are
        // the client's.
        connect(top.window, "delete-event", G_CALLBACK(onDelete), hwnd);
        connect(top.window, "key-press-event", G_CALLBACK(onKey), hwnd);
        connect(top.window, "key-release-event", G_CALLBACK(onKey), hwnd);
        connect(top.window, "focus-in-event", G_CALLBACK(onFocus), hwnd);
        connect(top.window, "focus-out-event", G_CALLBACK(onFocus), hwnd);
        connect(top.window, "window-state-event", G_CALLBACK(onWindowState), hwnd);
        connect(top.area, "draw", G_CALLBACK(onDraw), hwnd);
        connect(top.area, "size-allocate", G_CALLBACK(onSizeAllocate), hwnd);
        connect(top.area, "button-press-event", G_CALLBACK(onButton), hwnd);
        connect(top.area, "button-release-event", G_CALLBACK(onButton), hwnd);

        // Stored before applyRect, which finds the window by its handle.
        m_windows.emplace(hwnd, top);
        applyRect(hwnd, windowRect);
    }

    void topLevelDestroyed(HWND hwnd) override {
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        // The entry is erased before the widget is destroyed, so signals sent during destruction
        // find no window and do not reach the core.
        GtkWidget* window = it->second.window;
        m_windows.erase(it);
        gtk_widget_destroy(window);
    }

    void topLevelShown(HWND hwnd, int showCommand) override {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        GtkWindow* window = GTK_WINDOW(top->window);
        // Each case but hiding shows the window first and then sets its state.
        switch (showCommand) {
        case SW_HIDE:
            gtk_widget_hide(top->window);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            gtk_widget_show(top->window);
            gtk_window_iconify(window);
            break;
        case SW_MAXIMIZE:
            gtk_widget_show(top->window);
            gtk_window_maximize(window);
            break;
        // Restore undoes both minimising and maximising, whereas the default case below leaves a
        // maximised window maximised.
        case SW_RESTORE:
            gtk_widget_show(top->window);
            gtk_window_deiconify(window);
            gtk_window_unmaximize(window);
            break;
        default:
            gtk_widget_show(top->window);
            gtk_window_deiconify(window);
            break;
        }
    }

    void topLevelMoved(HWND hwnd, const Rect& windowRect) override { applyRect(hwnd, windowRect); }

    void topLevelTitle(HWND hwnd, const std::wstring& title) override {
        if (TopLevel* top = find(hwnd))
            gtk_window_set_title(GTK_WINDOW(top->window), OSIL::narrow(title).c_str());
    }

    void topLevelForeground(HWND hwnd) override {
        if (TopLevel* top = find(hwnd))
            gtk_window_present(GTK_WINDOW(top->window));
    }

    // Rebuilds the bar from nothing on every change, so no old item or stale command id remains.
    void menuBarChanged(HWND hwnd, const std::vector<MenuItemInfo>& items) override {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        // GTK returns a new list, so children can be destroyed while it is walked. The list has to
        // be freed; the widgets belong to the bar.
        GList* children = gtk_container_get_children(GTK_CONTAINER(top->menuBar));
        for (GList* c = children; c; c = c->next)
            gtk_widget_destroy(GTK_WIDGET(c->data));
        g_list_free(children);
        fillMenu(top->menuBar, items, hwnd, false);
        // A hidden bar takes no room, and applyRect counts its height only while it is visible.
        if (items.empty())
            gtk_widget_hide(top->menuBar);
        else
            gtk_widget_show_all(top->menuBar);
    }

    // Just asks for a redraw. The painting happens later, when the loop runs and onDraw calls the
    // core, and several requests before that may end in one paint.
    void invalidate(HWND topLevel) override {
        if (TopLevel* top = find(topLevel))
            gtk_widget_queue_draw(top->area);
    }

    TextMetrics& textMetrics() override { return m_metrics; }
    std::unique_ptr<DeviceContext> measuringContext() override { return detail::makeMeasuringCairoContext(); }

    // Shows the dialog and returns at once; the answer comes later through onBoxResponse.
    void showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                        UINT type) override {
        // One box at a time: an earlier one is closed without reporting an answer.
        closeMessageBox();
        TopLevel* top = find(topLevelOf(owner));
        GtkMessageType kind = GTK_MESSAGE_INFO;
        // The second hexadecimal digit of the type selects the icon and the lowest one the
        // buttons. Icons other than question and exclamation appear as information.
        if ((type & 0xF0) == MB_ICONQUESTION)
            kind = GTK_MESSAGE_QUESTION;
        else if ((type & 0xF0) == MB_ICONEXCLAMATION)
            kind = GTK_MESSAGE_WARNING;
        // The text is an argument to "%s" and not the format itself, so a percent sign in it is
        // shown as it stands.
        GtkWidget* dialog =
            gtk_message_dialog_new(top ? GTK_WINDOW(top->window) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                   kind, GTK_BUTTONS_NONE, "%s", OSIL::narrow(text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), OSIL::narrow(caption).c_str());
        // Kept for onBoxResponse, which needs it to choose an answer when no button was pressed.
        // Types other than yes/no and OK/Cancel get a single OK button.
        m_boxType = type & 0x0F;
        if (m_boxType == MB_YESNO) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_Yes", IDYES);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_No", IDNO);
        } else if (m_boxType == MB_OKCANCEL) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", IDOK);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", IDCANCEL);
        } else {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", IDOK);
        }
        g_signal_connect(dialog, "response", G_CALLBACK(onBoxResponse), this);
        m_messageBox = dialog;
        gtk_widget_show(dialog);
    }

    void closeMessageBox() override {
        if (!m_messageBox)
            return;
        // The member is cleared and the handlers removed before the dialog is destroyed, so its
        // destruction cannot report a second answer.
        GtkWidget* dialog = m_messageBox;
        m_messageBox = nullptr;
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
    }

    void showPopupMenu(HWND owner, const std::vector<MenuItemInfo>& items, Point screenPoint) override {
        closePopupMenu();
        // Zero stands for a dismissed menu and remains unless onPopupItem stores a command.
        m_popupChoice = 0;
        m_popup = gtk_menu_new();
        // Takes a reference of our own, so the menu outlives its popdown and destruction until
        // closePopupMenu gives the reference back.
        g_object_ref_sink(m_popup);
        fillMenu(m_popup, items, owner, true);
        gtk_widget_show_all(m_popup);
        g_signal_connect(m_popup, "deactivate", G_CALLBACK(onPopupDeactivate), this);
        GdkWindow* relativeTo = gdk_get_default_root_window();
        GdkRectangle at{screenPoint.x, screenPoint.y, 1, 1};
        // GTK wants the point relative to a GDK window. With the owner's origin at (450, 300), the
        // screen point (500, 400) becomes (50, 100). Without a realised owner the root window
        // serves, and screen coordinates stand unchanged.
        if (TopLevel* top = find(topLevelOf(owner)); top && gtk_widget_get_window(top->window)) {
            relativeTo = gtk_widget_get_window(top->window);
            gint ox = 0, oy = 0;
            gdk_window_get_origin(relativeTo, &ox, &oy);
            at.x -= ox;
            at.y -= oy;
        }
        gtk_menu_popup_at_rect(GTK_MENU(m_popup), relativeTo, &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
    }

    void closePopupMenu() override {
        if (!m_popup)
            return;
        GtkWidget* menu = m_popup;
        m_popup = nullptr;
        // Disconnected first, because popping down emits "deactivate", which would otherwise queue
        // another answer for a menu that is going away.
        g_signal_handlers_disconnect_by_data(menu, this);
        gtk_menu_popdown(GTK_MENU(menu));
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }

    // The view is placed in the fixed container over the drawing area; the host window itself has
    // no widget, so the top level's is used.
    std::unique_ptr<BrowserView> createBrowserView(HWND /*host*/, HWND topLevel) override {
        TopLevel* top = find(topLevel);
        if (!top)
            return nullptr;
        return detail::makeWebKitView(top->fixed);
    }

    void placeBrowserView(BrowserView& view, const Rect& rectInTopLevel, bool visible) override {
        detail::placeWebKitView(view, rectInTopLevel, visible);
    }

    void waitForWork(int timeoutMs) override {
        // Zero handles what is pending and returns, a positive time bounds the wait, and a
        // negative one waits until some source fires.
        if (timeoutMs == 0) {
            drain();
            return;
        }
        GSource* timer = nullptr;
        if (timeoutMs > 0) {
            timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
            // The callback does nothing; being dispatched is enough to end the blocking iteration
            // below.
            g_source_set_callback(
                timer, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, nullptr);
        }
        // Blocks until some source is dispatched: input, a redraw, the wake event or the timer.
        // The drain after it handles what arrived together with it.
        g_main_context_iteration(nullptr, TRUE);
        drain();
        if (timer) {
            // Needed when something else ended the wait, or the timer would fire in a later one;
            // if it has already fired, destroying it again does no harm.
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }

    // Makes the descriptor readable, which ends a blocking iteration in waitForWork. If nobody is
    // waiting yet, the event stays set and the next wait returns at once.
    void wake() override { m_wake->set(); }

    bool screenshot(HWND topLevel, const std::filesystem::path& file) override {
        TopLevel* top = find(topLevel);
        // A window that is not mapped has nothing to draw.
        if (!top || !gtk_widget_get_mapped(top->window))
            return false;
        // The window's widgets drawn into a surface of their own: other windows over it do not
        // show, and the browser page comes from WebKit's own drawing.
        drain();
        // A layout still pending draws nothing (black): finish it first.
        gtk_container_check_resize(GTK_CONTAINER(top->window));
        drain();
        const int w = gtk_widget_get_allocated_width(top->window);
        const int h = gtk_widget_get_allocated_height(top->window);
        if (w <= 0 || h <= 0)
            return false;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(top->window, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The outcome is kept first, so the surface is released whether or not the file could be
        // written.
        const bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return saved;
    }

private:
    // The window owns the other widgets through its containers, so destroying it releases them
    // all; the pointers here hold no references. `iconic` lets onSizeAllocate ignore sizes
    // reported while minimised.
    struct TopLevel {
        GtkWidget* window = nullptr;
        GtkWidget* box = nullptr;
        GtkWidget* menuBar = nullptr;
        GtkWidget* overlay = nullptr;
        GtkWidget* area = nullptr;
        GtkWidget* fixed = nullptr;
        bool iconic = false;
    };

    TopLevel* find(HWND hwnd) {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    // Climbs from a control to the window GTK knows. It stops at a window without WS_CHILD, so a
    // pop-up that has an owner yields itself, and the cap of 64 steps ends a chain of parents that
    // runs in a circle.
    static HWND topLevelOf(HWND hwnd) {
        for (int depth = 0; hwnd != 0 && depth < 64; ++depth) {
            const HWND parent = getParent(hwnd);
            if (parent == 0 || (getWindowStyle(hwnd) & WS_CHILD) == 0)
                return hwnd;
            hwnd = parent;
        }
        return hwnd;
    }

    // Bounded, so a source that is ready again on each turn cannot keep the caller from returning;
    // what is left waits for the next call.
    void drain() {
        for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i)
            g_main_context_iteration(nullptr, FALSE);
    }

    // Each connection owns its SignalTarget, which GLib deletes with the closure when the handler
    // is disconnected or the widget destroyed. Handlers get it as their last argument.
    void connect(GtkWidget* widget, const char* signal, GCallback callback, HWND hwnd) {
        auto* target = new SignalTarget{this, hwnd};
        g_signal_connect_data(
            widget, signal, callback, target,
            +[](gpointer data, GClosure*) { delete static_cast<SignalTarget*>(data); }, GConnectFlags(0));
    }

    // The client size the core should see: the drawing area's.
    void applyRect(HWND hwnd, const Rect& windowRect) {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        // The core's client rectangle decides the size; the window rectangle stands in while that
        // is missing or empty.
        Rect client;
        if (!getClientRect(hwnd, client) || client.isEmpty())
            client = {0, 0, windowRect.width(), windowRect.height()};
        // If either coordinate is CW_USEDEFAULT, placing the window is left to the window manager.
        if (windowRect.left != CW_USEDEFAULT && windowRect.top != CW_USEDEFAULT)
            gtk_window_move(GTK_WINDOW(top->window), windowRect.left, windowRect.top);
        GtkAllocation now{};
        gtk_widget_get_allocation(top->area, &now);
        // The area already has this size, so nothing is requested and no new allocation is set
        // off.
        if (gtk_widget_get_realized(top->area) && now.width == client.width() &&
            now.height == client.height())
            return;
        // GTK sizes the window's content, menu bar included: a client height of 200 under a bar of
        // 25 asks for 225.
        int menuHeight = 0;
        if (gtk_widget_get_visible(top->menuBar))
            gtk_widget_get_preferred_height(top->menuBar, nullptr, &menuHeight);
        // GTK refuses a width or height of zero, so an empty window is asked for as one pixel.
        const int w = std::max(1, client.width());
        const int h = std::max(1, client.height());
        // The default size serves a window not shown yet, the resize one that is already up.
        gtk_window_set_default_size(GTK_WINDOW(top->window), w, h + menuHeight);
        gtk_window_resize(GTK_WINDOW(top->window), w, h + menuHeight);
    }

    // Fills a menu bar or a menu, calling itself for submenus. `popup` is handed down unchanged,
    // so an item deep in a pop-up reports the same way as one at its top.
    void fillMenu(GtkWidget* shell, const std::vector<MenuItemInfo>& items, HWND owner, bool popup) {
        for (const MenuItemInfo& info : items) {
            GtkWidget* item;
            // An item with no text, id or submenu is a separator.
            if (info.text.empty() && info.id == 0 && info.submenu == 0) {
                item = gtk_separator_menu_item_new();
            } else {
                item = gtk_menu_item_new_with_mnemonic(menuLabel(info.text).c_str());
                if ((info.flags & MF_POPUP) && info.submenu != 0) {
                    GtkWidget* sub = gtk_menu_new();
                    fillMenu(sub, getMenuItems(info.submenu), owner, popup);
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
                } else {
                    // The id is stored as the pointer value itself, so there is nothing to free,
                    // and the handlers turn it back into a number.
                    g_object_set_data(G_OBJECT(item), "command", reinterpret_cast<gpointer>(info.id));
                    // A menu bar item tells the core at once, with its window; a pop-up item only
                    // leaves its id here, to be reported when the menu has closed.
                    if (popup)
                        g_signal_connect(item, "activate", G_CALLBACK(onPopupItem), this);
                    else
                        connect(item, "activate", G_CALLBACK(onMenuItem), owner);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        }
    }

    // --- signal handlers -------------------------------------------------------------------
    static gboolean onDelete(GtkWidget*, GdkEvent*, SignalTarget* t) {
        // The window may have been taken out of the map already, in which case the core is not
        // asked.
        if (t->backend->m_events && t->backend->find(t->hwnd))
            safely([&] { t->backend->m_events->closeRequested(t->hwnd); });
        return TRUE; // the core decides
    }

    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, SignalTarget* t) {
        GtkBackend* self = t->backend;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        // Matched by type name, which needs no WebKit type here. FALSE lets GTK pass the key on to
        // the page, and the core does not see it.
        if (focus && g_type_name(G_OBJECT_TYPE(focus)) == std::string_view("WebKitWebView"))
            return FALSE; // typing into the page
        const bool down = event->type == GDK_KEY_PRESS;
        const guint code = event->hardware_keycode;
        bool repeat = false;
        // A press of a key already in the set is a repeat. Hardware codes are used because the key
        // value can change between press and release: Shift+1 may go down as "!" and come up as
        // "1".
        if (down)
            repeat = !self->m_keysDown.insert(code).second;
        else
            self->m_keysDown.erase(code);
        const WPARAM vk = virtualKey(event->keyval);
        // FALSE leaves a key without a code to GTK, while TRUE at the end stops GTK's own handling
        // of a key the core received.
        if (vk == 0 || !self->m_events)
            return FALSE;
        safely([&] { self->m_events->keyEvent(vk, down, repeat); });
        return TRUE;
    }

    static gboolean onFocus(GtkWidget*, GdkEventFocus* event, SignalTarget* t) {
        if (t->backend->m_events && t->backend->find(t->hwnd))
            safely([&] { t->backend->m_events->topLevelActivated(t->hwnd, event->in != 0); });
        // Keys released while another window has the focus are never reported here. Left in the
        // set, they would make their next press look like a repeat.
        if (!event->in)
            t->backend->m_keysDown.clear();
        return FALSE;
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, SignalTarget* t) {
        TopLevel* top = t->backend->find(t->hwnd);
        // Other state changes, such as maximising, are skipped here; their new size comes through
        // onSizeAllocate.
        if (!top || !t->backend->m_events || !(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED))
            return FALSE;
        // Set before the core is told, so allocations that arrive meanwhile are judged by the new
        // state.
        top->iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        GtkAllocation a{};
        gtk_widget_get_allocation(top->area, &a);
        const Size size{a.width, a.height};
        const WPARAM type = top->iconic ? SIZE_MINIMIZED : SIZE_RESTORED;
        safely([&] { t->backend->m_events->topLevelResized(t->hwnd, size, type); });
        return FALSE;
    }

    static gboolean onDraw(GtkWidget*, cairo_t* cr, SignalTarget* t) {
        if (!t->backend->m_events || !t->backend->find(t->hwnd))
            return FALSE;
        // The context wraps GTK's cairo_t, which is valid just for this signal, so the core must
        // not keep it after painting.
        auto dc = detail::makeCairoContext(cr);
        safely([&] { t->backend->m_events->paintTopLevel(t->hwnd, *dc); });
        return TRUE;
    }

    static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, SignalTarget* t) {
        TopLevel* top = t->backend->find(t->hwnd);
        // A hidden window has no real allocation yet.
        if (!top || !t->backend->m_events || top->iconic || !gtk_widget_get_visible(top->window))
            return;
        // A size the core already has is not sent back to it, so a resize that the core asked for
        // does not return as a new one.
        Rect client;
        if (getClientRect(t->hwnd, client) && client.width() == allocation->width &&
            client.height() == allocation->height)
            return;
        const Size size{allocation->width, allocation->height};
        safely([&] { t->backend->m_events->topLevelResized(t->hwnd, size, SIZE_RESTORED); });
    }

    static gboolean onButton(GtkWidget* widget, GdkEventButton* event, SignalTarget* t) {
        // On a double click GDK sends the second ordinary press and then an extra double-press
        // event. Dropping the extra one leaves two plain clicks. Buttons other than the first are
        // ignored.
        if (event->button != 1 || event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
            return FALSE;
        if (!t->backend->m_events || !t->backend->find(t->hwnd))
            return FALSE;
        // Takes the focus from a browser page, so that onKey gives the next keys to the core
        // again.
        gtk_widget_grab_focus(widget);
        const Point at{static_cast<std::int32_t>(event->x), static_cast<std::int32_t>(event->y)};
        const bool down = event->type == GDK_BUTTON_PRESS;
        safely([&] { t->backend->m_events->mouseButton(t->hwnd, at, down); });
        return TRUE;
    }

    static void onMenuItem(GtkMenuItem* item, SignalTarget* t) {
        const auto id = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(item), "command"));
        if (t->backend->m_events && t->backend->find(t->hwnd))
            safely([&] { t->backend->m_events->menuItemChosen(t->hwnd, id); });
    }

    static void onPopupItem(GtkMenuItem* item, GtkBackend* self) {
        // Stored and not reported yet: the idle callback set up by onPopupDeactivate passes it on.
        self->m_popupChoice = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(item), "command"));
    }

    // A menu is deactivated before its chosen item is activated: the answer waits for an idle turn.
    static void onPopupDeactivate(GtkMenuShell*, GtkBackend* self) {
        // One answer for each closing: a second "deactivate" while the idle callback is waiting
        // adds nothing.
        if (self->m_popupIdle != 0)
            return;
        self->m_popupIdle = g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* backend = static_cast<GtkBackend*>(data);
                // The source ends itself by returning G_SOURCE_REMOVE, so its id is forgotten
                // first; the destructor would otherwise remove a source that no longer exists.
                backend->m_popupIdle = 0;
                // The menu was closed from the core's side in the meantime, so there is no choice
                // to report.
                if (!backend->m_popup)
                    return G_SOURCE_REMOVE;
                // The choice is copied and the menu closed before the core is called, because its
                // handler may open the next menu, which resets both members.
                const std::uintptr_t choice = backend->m_popupChoice;
                backend->closePopupMenu();
                if (backend->m_events)
                    safely([&] { backend->m_events->popupMenuChosen(choice); });
                return G_SOURCE_REMOVE;
            },
            self);
    }

    static void onBoxResponse(GtkDialog*, gint response, GtkBackend* self) {
        int answer = response;
        // Closing the dialog by its frame or with Escape gives one of GTK's own response codes. It
        // becomes the most cautious button that was on offer: No, Cancel, or OK when that was the
        // only one.
        if (answer != IDOK && answer != IDCANCEL && answer != IDYES && answer != IDNO)
            answer = self->m_boxType == MB_YESNO ? IDNO : (self->m_boxType == MB_OKCANCEL ? IDCANCEL : IDOK);
        // Closed before the core hears the answer, so a handler that opens another box does not
        // have it closed here.
        self->closeMessageBox();
        if (self->m_events)
            safely([&] { self->m_events->messageBoxAnswered(answer); });
    }

    BackendEvents* m_events = nullptr;
    std::map<HWND, TopLevel> m_windows;
    detail::PangoTextMetrics m_metrics;
    std::shared_ptr<OSIL::EventObject> m_wake;
    GSource* m_wakeSource = nullptr;
    // Hardware codes of the keys now held, shared by all windows and emptied when one loses the
    // focus.
    std::set<guint> m_keysDown;
    GtkWidget* m_messageBox = nullptr;
    UINT m_boxType = 0;
    GtkWidget* m_popup = nullptr;
    std::uintptr_t m_popupChoice = 0;
    // Id of the idle source that will report the pop-up's outcome, 0 when none is waiting.
    guint m_popupIdle = 0;
};

namespace detail {

bool gtkAvailable() {
    return ensureGtk();
}

std::unique_ptr<Backend> makeGtkScreenBackend() {
    // Tested before the backend is built, since its widgets cannot be made without an initialised
    // GTK.
    if (!ensureGtk())
        throw std::runtime_error("GTK cannot start: no display can be opened");
    return std::make_unique<GtkBackend>();
}

} // namespace detail

} // namespace DidaruzuDovodoro::Platform::Windowing
