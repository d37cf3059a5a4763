// The GTK backend on a real X server (run under xvfb-run): a window with a static text, a
// bitmap, a button and a menu opens and paints, its screenshot shows the painted colours, GDK
// input reaches the procedures, message boxes and pop-up menus are answered on screen, and a
// browser host shows its page.
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/BrowserView.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "testing/support/Files.h"
#include "testing/support/TestThread.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/reader.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

namespace {

// Runs the GTK backend on a real display and checks it from both sides: the layer's messages and
// the pixels or widgets that GTK shows. GtkBackendTest writes picture resources, opens a desktop
// and builds one MainWindow with a menu, two statics and a button. MainWindow paints its client
// area red, which the screenshot helpers use to find where it starts, and turns input into strings
// in its events list. Input is made as GDK events or menu activations, and nearly every check
// waits through pumpUntil, since effects arrive only while the loops run.
constexpr std::int32_t PLUS_ID = 40005;
// Pointer-sized, because appendMenu takes either an item's id or a submenu's handle in the same
// place.
constexpr std::uintptr_t EXIT_ID = 40009;
// Tests post this message and the next one so that a blocking box or menu opens inside the window
// procedure, as it would in a program.
constexpr UINT WM_ASK = WM_APP + 1;
constexpr UINT WM_POPUP = WM_APP + 2;
// Resource numbers are also file names: the fixture saves this one as 200.png in the resource
// folder.
constexpr std::uint32_t BLUE_BITMAP = 200;
constexpr std::uint32_t PICTURE_STRIP = 201;
const COLORREF RED = rgb(255, 0, 0);

class MainWindow : public WindowImpl {
public:
    std::vector<std::string> events;
    // The fixture loads and destroys this list. While it is 0, painting skips the picture.
    HIMAGELIST pictures = 0;

    // Returning true means the message is dealt with and result is final; false leaves it to the
    // layer's default handling.
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result) override {
        result = 0;
        switch (message) {
        case WM_PAINT: {
            PaintStruct ps;
            // With no context there is nothing to draw on, and endPaint is called only for a paint
            // that did begin.
            if (DeviceContext* dc = beginPaint(hwnd, ps)) {
                HBRUSH red = createSolidBrush(RED);
                // Covers the whole client area, so its first row is red and can serve as the
                // marker that clientTop looks for.
                dc->fillRect(clientRect(), red);
                deleteObject(red);
                // Index 1 is the strip's second picture, the yellow square with the mask colour
                // round it.
                if (pictures)
                    dc->drawImage(pictures, 1, 200, 20, ILD_NORMAL);
                endPaint(hwnd, ps);
            }
            return true;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            events.push_back(std::string(message == WM_KEYDOWN ? "down " : "up ") + std::to_string(wParam) +
                             ((lParam & KEY_WAS_DOWN) ? " was-down" : ""));
            return true;
        case WM_COMMAND:
            // The low word is the id of the control or menu item and the high word the
            // notification code, which is 0 for a button click and for a menu choice alike.
            events.push_back("command " + std::to_string(loWord(wParam)) + " " +
                             std::to_string(hiWord(wParam)));
            return true;
        case WM_ASK:
            // messageBox blocks in a loop of its own, so the event appears only once the box has
            // been answered.
            events.push_back("answer " + std::to_string(messageBox(hwnd, L"Exit?", L"Tools", MB_YESNO)));
            return true;
        case WM_POPUP: {
            HMENU menu = createPopupMenu();
            appendMenu(menu, MF_STRING, 7, L"First");
            appendMenu(menu, MF_STRING, 8, L"Second");
            // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed.
            // The menu may be destroyed only after this call, which needs it until a choice is
            // made.
            const auto chosen = trackPopupMenu(menu, TPM_RETURNCMD, 60, 60, hwnd);
            destroyMenu(menu);
            events.push_back("popup " + std::to_string(chosen));
            return true;
        }
        default:
            return false;
        }
    }
};

// Searches depth first and returns the first match, or null. The pointer is borrowed: no reference
// is taken, so it is good only while the widget lives.
GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
    if (match(root))
        return root;
    // A submenu is not among its item's container children, so it must be followed separately.
    // This finds items of menus that have not been opened.
    if (GTK_IS_MENU_ITEM(root))
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)))
            if (GtkWidget* found = findWidget(sub, match))
                return found;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        found = findWidget(GTK_WIDGET(c->data), match);
    // The caller owns the list but not the widgets in it, so only the list is freed.
    g_list_free(children);
    return found;
}

// A top-level GTK window holding a widget that matches.
GtkWidget* findOnScreen(const std::function<bool(GtkWidget*)>& match) {
    // GTK lists hidden top-level windows too, so a match need not be visible. The result is the
    // matching widget itself.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next)
        found = findWidget(GTK_WIDGET(w->data), match);
    g_list_free(windows);
    return found;
}

// The label may be null, which std::string can't take, so it is tested first. The comparison sees
// the mnemonic's underscore: "E&xit" in the layer is "E_xit" here.
bool isMenuItemLabelled(GtkWidget* widget, const char* label) {
    return GTK_IS_MENU_ITEM(widget) && gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) &&
           std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label;
}

// Real channels run from 0 to 255, so -1 marks a place that could not be read. The colours passed
// to isColour in these tests have a 255 channel, which -1 can't match.
struct Pixel {
    int r = -1, g = -1, b = -1;
};

Pixel pixelAt(GdkPixbuf* image, int x, int y) {
    if (!image || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(image) || y >= gdk_pixbuf_get_height(image))
        return {};
    // Rows may be padded, so the row step must come from the rowstride and not from width times
    // channels. The channel count is 3 or 4, depending on alpha.
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    return {p[0], p[1], p[2]};
}

bool isColour(Pixel p, int r, int g, int b) {
    // Each channel may be off by up to 15: 240 passes for 255, while 239 does not.
    return std::abs(p.r - r) < 16 && std::abs(p.g - g) < 16 && std::abs(p.b - b) < 16;
}

class GtkBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also skips the test body, but TearDown still runs, so it must cope with a
        // desktop that was never opened.
        if (!gtkBackendAvailable())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // A blue 40 x 30 bitmap resource.
        GdkPixbuf* blue = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
        // The fill value is red, green, blue and alpha from the highest byte down, so this is
        // opaque blue.
        gdk_pixbuf_fill(blue, 0x0000FFFF);
        ASSERT_TRUE(gdk_pixbuf_save(blue, (m_dir / (std::to_string(BLUE_BITMAP) + ".png")).c_str(), "png",
                                    nullptr, nullptr));
        g_object_unref(blue);
        // Two 10 x 10 pictures: green, then magenta (the mask colour) round a yellow square.
        GdkPixbuf* strip = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 20, 10);
        gdk_pixbuf_fill(strip, 0xFF00FFFF);
        // A sub-pixbuf shares the pixels of its parent, so filling it paints straight into the
        // strip.
        GdkPixbuf* green = gdk_pixbuf_new_subpixbuf(strip, 0, 0, 10, 10);
        gdk_pixbuf_fill(green, 0x00FF00FF);
        // Column 13 is column 3 of the second picture, so the yellow covers offsets 3 to 6 in both
        // directions and magenta remains round it.
        GdkPixbuf* yellow = gdk_pixbuf_new_subpixbuf(strip, 13, 3, 4, 4);
        gdk_pixbuf_fill(yellow, 0xFFFF00FF);
        g_object_unref(green);
        g_object_unref(yellow);
        ASSERT_TRUE(gdk_pixbuf_save(strip, (m_dir / (std::to_string(PICTURE_STRIP) + ".png")).c_str(), "png",
                                    nullptr, nullptr));
        g_object_unref(strip);

        DesktopOptions options;
        options.backend = BackendKind::GTK;
        options.resourceFolder = m_dir.path();
        m_desktop = Desktop::open(options);
        // Stops the test if another backend was opened, since the checks below look for GTK
        // widgets.
        ASSERT_EQ(m_desktop->backendKind(), BackendKind::GTK);

        // Loaded after the desktop opens, because the folder comes from its options, and before
        // the window is created, so that its first paint already has the picture.
        m_main.pictures = imageListLoad(PICTURE_STRIP, 10, rgb(255, 0, 255));
        m_main.create(0, {40, 40, 340, 260}, L"Main", WS_OVERLAPPEDWINDOW);
        HMENU bar = createMenu();
        HMENU tools = createPopupMenu();
        appendMenu(tools, MF_STRING, EXIT_ID, L"E&xit");
        // With MF_POPUP the third argument is the submenu's handle and not an id.
        appendMenu(bar, MF_POPUP, tools, L"&Tools");
        setMenu(m_main.handle(), bar);
        child(CLASS_STATIC, L"Hello", SS_LEFT, {10, 10, 110, 30});
        HWND picture = child(CLASS_STATIC, L"", SS_BITMAP, {150, 60, 190, 90});
        // The static's rectangle is 40 x 30, the same as the bitmap, so its centre at 170, 75 in
        // the client area must be blue.
        sendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(loadBitmap(BLUE_BITMAP)));
        m_plus = child(CLASS_BUTTON, L"Plus", BS_PUSHBUTTON, {10, 100, 90, 130}, PLUS_ID);
        m_main.showWindow(SW_SHOW);
        // The main window takes the focus so that key events reach its procedure and not the
        // button's.
        setFocus(m_main.handle());
        // The tests send events to the drawing area's GDK window and take pictures of it, so it
        // has to be mapped before they begin.
        ASSERT_TRUE(pumpUntil([] {
            return findOnScreen([](GtkWidget* w) {
                       return GTK_IS_DRAWING_AREA(w) && gtk_widget_get_mapped(w);
                   }) != nullptr;
        }));
    }

    void TearDown() override {
        if (m_desktop) {
            // The window goes before the image list, as its paint handler draws from that list.
            // The desktop closes last, since both calls work through it.
            m_main.destroyWindow();
            imageListDestroy(m_main.pictures);
            m_desktop->close();
        }
    }

    // Adds WS_CHILD and WS_VISIBLE itself, so callers pass only the style bits of the class. The
    // rectangle is in the parent's client coordinates.
    HWND child(const wchar_t* className, const wchar_t* text, std::uint32_t style, Rect rect,
               std::uint32_t id = 0) {
        CreateStruct c;
        c.parent = m_main.handle();
        c.className = className;
        c.text = text;
        c.style = WS_CHILD | WS_VISIBLE | style;
        c.rect = rect;
        c.id = id;
        return createWindow(c);
    }

    // Runs the GTK and layer queues until `done` holds or the bound passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
        // The steady clock keeps the bound right even if the system time is changed during a test.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            // Messages run before the condition is tested, so work already queued counts in the
            // first round.
            pumpMessages();
            if (done())
                return true;
            m_desktop->backend().waitForWork(20);
        }
        // Asks once more, since the condition may have come true during the last wait before the
        // deadline.
        return done();
    }

    // The screenshot, read back; null when none was written.
    GdkPixbuf* shoot() {
        const auto file = m_dir / "shot.png";
        // An older picture must go first; otherwise a screenshot that wrote nothing could be
        // mistaken for a new one.
        std::filesystem::remove(file);
        if (!driver::screenshot(m_main.handle(), file))
            return nullptr;
        // The caller owns the returned pixbuf and has to unref it. It is null when the file can't
        // be decoded.
        return gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    }

    // Where the client area starts in a screenshot: the first red row at x = 250 (below the menu).
    static int clientTop(GdkPixbuf* image) {
        // Column 250 lies right of the statics, the button and the painted picture, which ends at
        // 210, so the first red row is client row 0. A null image or one with no red gives -1.
        for (int y = 0; image && y < gdk_pixbuf_get_height(image); ++y)
            if (isColour(pixelAt(image, 250, y), 255, 0, 0))
                return y;
        return -1;
    }

    GtkWidget* drawingArea() {
        return findOnScreen([](GtkWidget* w) { return GTK_IS_DRAWING_AREA(w); });
    }

    void sendKey(guint keyval, bool press) {
        GtkWidget* window = gtk_widget_get_toplevel(drawingArea());
        GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        // gdk_event_free drops a reference to the event's window, so one has to be added here or
        // the window would lose one it still needs.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->key.keyval = keyval;
        // Made from the key symbol's low byte and not a code of the X server: Return is 0xFF0D and
        // gives 0x0D. Press and release of one key therefore carry the same code.
        event->key.hardware_keycode = static_cast<guint16>(keyval & 0xFF);
        event->key.send_event = TRUE;
        // An event made by hand has no device, so the seat's keyboard is filled in as it would be
        // for real input.
        gdk_event_set_device(event,
                             gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        // Hands the event to GTK at once, without a trip through the X server. What the layer
        // makes of it may still wait in a queue, so callers pump afterwards.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // The position is relative to the drawing area, so it matches client coordinates: 40, 115
    // falls within the button's 10 to 90 by 100 to 130.
    void sendButton(int x, int y, bool press) {
        GtkWidget* area = drawingArea();
        GdkEvent* event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
        event->button.button = 1;
        event->button.x = x;
        event->button.y = y;
        event->button.send_event = TRUE;
        gdk_event_set_device(event,
                             gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // Runs `act` on the screen from inside the layer's next (nested) loop until it says done.
    static void whenOnScreen(std::function<bool()> act) {
        // Lives on the heap because the timer outlasts this call. GLib runs the destroy function
        // when the source is removed, and that frees it.
        auto* held = new std::function<bool()>(std::move(act));
        // Tries every 20 ms in whichever GLib loop is running. Call it before posting the message
        // that blocks, as the test can't act once the box or menu has opened.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 20,
            +[](gpointer data) -> gboolean {
                return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            held, +[](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
    }

    // Declared first and so destroyed last, after the desktop that reads resources from it.
    testsupport::TempDir m_dir{"gtk-backend"};
    std::shared_ptr<Desktop> m_desktop;
    MainWindow m_main;
    HWND m_plus = 0;
};

TEST_F(GtkBackendTest, TheWindowPaintsAndItsScreenshotShowsIt) {
    GdkPixbuf* image = nullptr;
    int top = -1;
    // The first frames may still be on their way to the server.
    ASSERT_TRUE(pumpUntil([&] {
        // Each round takes a new picture, so the one from the round before is released first.
        if (image)
            g_object_unref(image);
        image = shoot();
        top = clientTop(image);
        // Red alone is not enough: the window's own paint may arrive before the bitmap's, so both
        // are awaited.
        return top >= 0 && isColour(pixelAt(image, 170, top + 75), 0, 0, 255);
    })) << "client top "
        << top;
    EXPECT_GT(top, 0) << "the menu bar is above the client area";
    EXPECT_LT(top, 60);
    EXPECT_TRUE(isColour(pixelAt(image, 170, top + 75), 0, 0, 255));  // the bitmap
    EXPECT_TRUE(isColour(pixelAt(image, 250, top + 180), 255, 0, 0)); // the window's own paint
    // The second picture of the strip, its mask colour left out.
    EXPECT_TRUE(isColour(pixelAt(image, 205, top + 25), 255, 255, 0));
    // The picture is drawn at 200, 20, so this is offset 1, 1 and the next is 8, 8. Both lie
    // outside the yellow's 3 to 6, where the mask colour must let the red through. Offset 5, 5
    // above is inside it.
    EXPECT_TRUE(isColour(pixelAt(image, 201, top + 21), 255, 0, 0));
    EXPECT_TRUE(isColour(pixelAt(image, 208, top + 28), 255, 0, 0));
    // The static's text is drawn in dark ink somewhere in its rectangle.
    bool ink = false;
    // Looks through the static's rectangle, 10 to 110 by 10 to 30, for one pixel with all channels
    // under 100. The red background can't pass, as its red channel is near 255.
    for (int y = top + 10; y < top + 30 && !ink; ++y)
        for (int x = 10; x < 110 && !ink; ++x) {
            Pixel p = pixelAt(image, x, y);
            ink = p.r < 100 && p.g < 100 && p.b < 100;
        }
    EXPECT_TRUE(ink);
    g_object_unref(image);
    // What the screenshot's paint drew is recorded too, in the static's own coordinates.
    const HWND hello = driver::findByText(m_main.handle(), L"Hello", CLASS_STATIC);
    std::vector<std::string> drawn;
    // A paint may record more than text, so only the text operations are compared.
    for (const Json::Value& op : driver::lastPaint(hello))
        if (op["op"].asString() == "text")
            drawn.push_back(op["text"].asString());
    EXPECT_EQ(drawn, std::vector<std::string>{"Hello"});

    // The layer's client size is the drawing area's.
    Rect client;
    ASSERT_TRUE(getClientRect(m_main.handle(), client));
    GtkAllocation area{};
    gtk_widget_get_allocation(drawingArea(), &area);
    EXPECT_EQ(client.width(), area.width);
    EXPECT_EQ(client.height(), area.height);

    // Handle 0 names no window, so the screenshot reports failure.
    EXPECT_FALSE(driver::screenshot(0, m_dir / "none.png"));
}

TEST_F(GtkBackendTest, AWindowOverItDoesNotShowInItsScreenshot) {
    // A popup window is placed without the window manager, so it stays at 0, 0. Its 600 x 500
    // covers the main window's whole rectangle, 40 to 340 by 40 to 260.
    GtkWidget* cover = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(cover), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(cover), 600, 500);
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, 0, 1, 0);
                         cairo_paint(cr);
                         // TRUE ends the draw signal here, so nothing is painted over the green.
                         return TRUE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(cover), area);
    gtk_widget_show_all(cover);
    // The cover must be up before the first picture is taken, or the test could pass with nothing
    // in the way.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(area); }));
    GdkPixbuf* image = nullptr;
    int top = -1;
    // A screenshot copied from the screen would show green, clientTop would give -1 and the wait
    // would run out. This is an EXPECT so that the cover and the image are still released after a
    // failure.
    EXPECT_TRUE(pumpUntil([&] {
        if (image)
            g_object_unref(image);
        image = shoot();
        top = clientTop(image);
        return top >= 0 && isColour(pixelAt(image, 170, top + 75), 0, 0, 255);
    }));
    EXPECT_TRUE(isColour(pixelAt(image, 250, top + 180), 255, 0, 0));
    if (image)
        g_object_unref(image);
    // The cover belongs to the test and not to the desktop, so closing the desktop would not
    // remove it.
    gtk_widget_destroy(cover);
}

TEST_F(GtkBackendTest, KeysClicksAndMenusReachTheProcedures) {
    sendKey(GDK_KEY_Return, true);
    // A second press without a release between them is how a held key looks, so the message must
    // carry the was-down flag.
    sendKey(GDK_KEY_Return, true); // held: a repeat
    sendKey(GDK_KEY_Return, false);
    sendKey(GDK_KEY_F13, true);
    sendKey(GDK_KEY_F13, false);
    // Pressed but not released, which makes six events in all.
    sendKey(GDK_KEY_Up, true);
    ASSERT_TRUE(pumpUntil([&] { return m_main.events.size() >= 6; }, 10s));
    // These are the layer's virtual key codes: 13 for Return, 124 for F13 and 38 for Up. A release
    // carries the was-down flag, since the key was held until then.
    const std::vector<std::string> keys{"down 13",  "down 13 was-down", "up 13 was-down",
                                        "down 124", "up 124 was-down",  "down 38"};
    EXPECT_EQ(std::vector<std::string>(m_main.events.begin(), m_main.events.begin() + 6), keys);
    m_main.events.clear();

    sendButton(40, 115, true);
    // The press alone is no click; the command comes from a press and release that both fall on
    // the button.
    sendButton(40, 115, false);
    ASSERT_TRUE(pumpUntil([&] { return !m_main.events.empty(); }, 10s));
    EXPECT_EQ(m_main.events.front(), "command 40005 0");
    m_main.events.clear();

    GtkWidget* exitItem = findOnScreen([](GtkWidget* w) { return isMenuItemLabelled(w, "E_xit"); });
    ASSERT_NE(exitItem, nullptr);
    // Activates the item as a choice would, without opening the menu on screen first.
    gtk_menu_item_activate(GTK_MENU_ITEM(exitItem));
    ASSERT_TRUE(pumpUntil([&] { return !m_main.events.empty(); }, 10s));
    EXPECT_EQ(m_main.events.front(), "command 40009 0");
}

TEST_F(GtkBackendTest, MessageBoxesAndPopupMenusAreAnsweredOnScreen) {
    whenOnScreen([] {
        GtkWidget* box = findOnScreen([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        // The box may not exist yet when the timer fires. Returning false then keeps the timer
        // going for another try.
        if (box)
            gtk_dialog_response(GTK_DIALOG(box), IDYES);
        return box != nullptr;
    });
    // Posted and not sent, so the box opens from within pumpUntil and its own loop can run the
    // timer set up above.
    postMessage(m_main.handle(), WM_ASK);
    ASSERT_TRUE(pumpUntil([&] { return !m_main.events.empty(); }));
    // IDYES is 6, and the dialog's response comes back as messageBox's result.
    EXPECT_EQ(m_main.events.front(), "answer 6");
    m_main.events.clear();

    // The menu is deactivated before its item is activated: the choice still arrives.
    whenOnScreen([] {
        GtkWidget* item = findOnScreen([](GtkWidget* w) { return isMenuItemLabelled(w, "Second"); });
        if (item)
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(item)), item, TRUE);
        return item != nullptr;
    });
    postMessage(m_main.handle(), WM_POPUP);
    ASSERT_TRUE(pumpUntil([&] { return !m_main.events.empty(); }));
    EXPECT_EQ(m_main.events.front(), "popup 8");
    m_main.events.clear();

    whenOnScreen([] {
        GtkWidget* item = findOnScreen([](GtkWidget* w) { return isMenuItemLabelled(w, "First"); });
        // Closes the menu without choosing an item, which must come back as 0.
        if (item)
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(item)));
        return item != nullptr;
    });
    postMessage(m_main.handle(), WM_POPUP);
    ASSERT_TRUE(pumpUntil([&] { return !m_main.events.empty(); }));
    EXPECT_EQ(m_main.events.front(), "popup 0");
}

TEST_F(GtkBackendTest, TextIsMeasuredInTheFontsOwnProportions) {
    HFONT normal = static_cast<HFONT>(getStockObject(DEFAULT_GUI_FONT));
    LogFont boldFont;
    boldFont.weight = 700;
    boldFont.height = -16;
    HFONT bold = createFontIndirect(boldFont);
    const Size narrow = getTextExtent(normal, L"iiii");
    const Size wide = getTextExtent(normal, L"MMMM");
    EXPECT_GT(narrow.cx, 0);
    // With equal cells both texts would be equally wide, so this shows that the real font is
    // measured: four wide letters take more than twice the room of four thin ones.
    EXPECT_GT(wide.cx, narrow.cx * 2);
    EXPECT_GE(narrow.cy, 11);
    EXPECT_LT(narrow.cy, 24);
    // The bold font is also larger, 16 against the default 11, so it must grow in both width and
    // height.
    EXPECT_GT(getTextExtent(bold, L"MMMM").cx, wide.cx);
    EXPECT_GT(getTextExtent(bold, L"MMMM").cy, wide.cy);
    deleteObject(bold);
}

TEST_F(GtkBackendTest, AResizeReachesTheScreenAndComesBack) {
    // The size given is that of the client area, so the drawing area must end up at exactly 260 x
    // 150, without the menu bar or frame.
    ASSERT_TRUE(driver::resize(m_main.handle(), 260, 150));
    GtkAllocation area{};
    Rect client;
    // GTK hands out the new allocation while its loop runs, so the layer's size and the widget's
    // are compared until both agree.
    EXPECT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(drawingArea(), &area);
        return getClientRect(m_main.handle(), client) && area.width == 260 && area.height == 150 &&
               client.width() == 260 && client.height() == 150;
    })) << area.width
        << "x" << area.height << " against " << client.width() << "x" << client.height();
}

TEST_F(GtkBackendTest, AnotherThreadWakesTheWaitingLoop) {
    // The loop waits on GLib with no timer of the layer's: only the wake ends the wait. A GLib
    // time-out stands by to end a loop that was never woken.
    bool timedOut = false;
    // If the wake never comes, this quits the loop with code 1 after 20 seconds, so the test fails
    // instead of hanging.
    const guint guard = g_timeout_add_seconds(
        20,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            postQuitMessage(1);
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    bool ranOnGui = false;
    auto desktop = m_desktop;
    testsupport::TestThread other("GtkWaker", [&] {
        // Tests two wakes from another thread: the invoked function has to run on the GUI thread,
        // and the quit request has to end that thread's loop with code 0.
        desktop->invoke([&] { ranOnGui = desktop->isGuiThread(); });
        postQuitMessage(0);
    });
    const int code = runMessageLoop();
    // A guard that has fired is already removed, and GLib complains about removing it twice. One
    // that has not fired must go, since it points at a local variable.
    if (!timedOut)
        g_source_remove(guard);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ranOnGui);
}

TEST_F(GtkBackendTest, TheUiDriverTakesAScreenshot) {
    const auto socketPath = m_dir / "ui.sock";
    const auto file = m_dir / "driver.png";
    UiDriverServer server(socketPath, nullptr);
    // The client waits on its own thread while this one, the GUI thread, runs the windows.
    auto answer = std::async(std::launch::async, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies one byte less than the buffer holds. The structure was zeroed, so the path keeps
        // its final zero.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The exchange goes line by line: a newline ends the request, and another ends the
            // reply read below.
            const std::string request = R"({"cmd":"screenshot","file":")" + file + "\"}\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char c;
            // Also stops when the connection closes or fails, so the reply may be short or empty
            // and the check on it then fails.
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
                reply.push_back(c);
        }
        ::close(fd);
        return reply;
    });
    // This thread has to keep pumping, because the screenshot is taken on it; waiting on the
    // future directly would leave both sides stuck.
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    const std::string reply = answer.get();
    EXPECT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    // A red row in the file shows that the picture holds the painted client area and is not merely
    // a valid PNG.
    EXPECT_GE(clientTop(image), 0);
    g_object_unref(image);
}

TEST_F(GtkBackendTest, ABrowserHostShowsItsPage) {
    // %23 is an escaped "#", which would otherwise start the address's fragment, so the background
    // is #00ff00, pure green.
    const std::wstring page = L"data:text/html,<body style='background:%2300ff00'></body>";
    HWND host = child(CLASS_BROWSER_HOST, page.c_str(), 0, {200, 120, 290, 190});
    ASSERT_NE(host, 0u);
    BrowserView* view = getBrowserView(host);
    ASSERT_NE(view, nullptr);
    // The host's window text is its first address, so one navigation must be recorded as soon as
    // the window is created.
    ASSERT_FALSE(view->navigations().empty());
    EXPECT_EQ(view->navigations().front(), page);
    // WebKit's page process may be slow to start under Xvfb.
    GdkPixbuf* image = nullptr;
    const bool shown = pumpUntil([&] {
        if (image)
            g_object_unref(image);
        image = shoot();
        const int top = clientTop(image);
        // The host covers 200 to 290 by 120 to 190, so 245, 155 is its centre. Green can come only
        // from the page, as the window behind it is red.
        return top >= 0 && isColour(pixelAt(image, 245, top + 155), 0, 255, 0);
    });
    if (image)
        g_object_unref(image);
    // Checked after the image is released, so a page that never shows does not leave the picture
    // behind.
    EXPECT_TRUE(shown);
}

} // namespace
