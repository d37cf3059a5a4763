// The window layer: handles, one GUI-thread message queue, posted and sent messages, timers,
// built-in controls, menus, dialogs from templates, painting through a device context, bitmaps
// and image lists. The semantics are those of the classic message-driven window system the
// display code was written for; the numbers of messages, styles and flags are the classic ones,
// so handlers read as they always did.
//
// Threads: every function may be called from any thread. Window procedures run only on the GUI
// thread (the thread that opened the desktop, see Desktop.h). postMessage queues and returns;
// sendMessage calls the procedure directly on the GUI thread and, from another thread, queues
// the call and blocks for its result. A call that must act on windows from another thread is
// carried out on the GUI thread the same way (synchronously). Any call on a window that does not
// exist, or while no desktop is open or its loop has ended, fails at once (0, false, empty).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing {

// ---------------------------------------------------------------------------------------------
// Basic types. Handles are never reused while a process runs; 0 is "none".
using HWND = std::uint32_t;
using HMENU = std::uint32_t;
using HGDIOBJ = std::uint32_t; // bitmaps, fonts, brushes (one table)
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HIMAGELIST = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr COLORREF rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect offset(std::int32_t dx, std::int32_t dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    bool operator==(const Rect&) const = default;
};

constexpr std::uint16_t loWord(std::uintptr_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint16_t hiWord(std::uintptr_t v) {
    return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}
constexpr WPARAM makeWParam(std::uint16_t lo, std::uint16_t hi) {
    return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}
constexpr LPARAM makeLParam(std::int32_t lo, std::int32_t hi) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                               (static_cast<std::uint32_t>(hi) << 16));
}

// ---------------------------------------------------------------------------------------------
// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001; // lParam: const CreateStruct*; -1 fails the creation
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;     // wParam SIZE_*, lParam makeLParam(client width, height)
inline constexpr UINT WM_ACTIVATE = 0x0006; // loWord(wParam) WA_*, lParam the other window
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C; // lParam: const wchar_t*
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030; // wParam HFONT, lParam redraw
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NOTIFY = 0x004E;  // wParam control id, lParam NotifyHeader*
inline constexpr UINT WM_KEYDOWN = 0x0100; // wParam virtual key, lParam bit 30: key was down
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_INITDIALOG = 0x0110;  // lParam: the init parameter of createDialog
inline constexpr UINT WM_COMMAND = 0x0111;     // wParam makeWParam(id, code), lParam control HWND
inline constexpr UINT WM_TIMER = 0x0113;       // wParam timer id
inline constexpr UINT WM_CTLCOLORDLG = 0x0136; // result: HBRUSH
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201; // lParam makeLParam(x, y) in client coordinates
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
// registerWindowMessage hands out ids from here on.
inline constexpr UINT FIRST_REGISTERED_MESSAGE = 0xC000;

inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
inline constexpr WPARAM SIZE_MAXSHOW = 3;
inline constexpr WPARAM SIZE_MAXHIDE = 4;

inline constexpr std::uint16_t WA_INACTIVE = 0;
inline constexpr std::uint16_t WA_ACTIVE = 1;
inline constexpr std::uint16_t WA_CLICKACTIVE = 2;

inline constexpr LPARAM KEY_WAS_DOWN = LPARAM{1} << 30;

// Virtual keys the display uses.
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F12 = 0x7B;
inline constexpr WPARAM VK_F13 = 0x7C;

// Static control.
inline constexpr UINT STM_SETIMAGE = 0x0172; // wParam IMAGE_BITMAP, lParam HBITMAP; result: the previous
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr WPARAM IMAGE_BITMAP = 0;
// Button notifications (high word of WM_COMMAND's wParam).
inline constexpr std::uint16_t BN_CLICKED = 0;
// Push button: its state (BST_* flags) and a click as if by the user (BN_CLICKED when enabled).
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr LRESULT BST_PUSHED = 0x0004;
inline constexpr LRESULT BST_FOCUS = 0x0008;
// List box.
inline constexpr UINT LB_ADDSTRING = 0x0180; // lParam const wchar_t*; result: index
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186; // wParam index (-1: none)
inline constexpr UINT LB_GETCURSEL = 0x0188; // result: index or LB_ERR
inline constexpr UINT LB_GETTEXT = 0x0189;   // wParam index, lParam std::wstring* (filled)
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr std::uint16_t LBN_SELCHANGE = 1;
inline constexpr std::uint16_t LBN_DBLCLK = 2;
// List view (report view, one column of text per item).
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3; // lParam HIMAGELIST
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12; // wParam start (-1), lParam LVNI_*
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43; // wParam index (-1 all), lParam ListViewItem*
inline constexpr UINT LVM_GETITEM = LVM_FIRST + 75;      // lParam ListViewItem* (iItem set)
inline constexpr UINT LVM_INSERTITEM = LVM_FIRST + 77;   // lParam const ListViewItem*; result index
inline constexpr UINT LVM_INSERTCOLUMN = LVM_FIRST + 97; // wParam index, lParam const wchar_t* title
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE =
    LVM_FIRST + 54; // wParam mask, lParam LVS_EX_*; result: the old
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETSTRINGWIDTH =
    LVM_FIRST + 87; // lParam const wchar_t*; result: pixels in its font
inline constexpr LPARAM LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr LPARAM LVNI_SELECTED = 0x0002;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr std::int32_t NM_CLICK = -2;
inline constexpr std::int32_t NM_DBLCLK = -3;

struct ListViewItem {
    UINT mask = 0;
    std::int32_t item = 0;
    UINT state = 0;
    UINT stateMask = 0;
    std::wstring text;
    std::int32_t image = -1;
    LPARAM param = 0;
};

struct NotifyHeader {
    HWND from = 0;
    std::uintptr_t idFrom = 0;
    std::int32_t code = 0;
};

// NM_CLICK of a list view: the item under the click (-1: none).
struct NotifyItemActivate {
    NotifyHeader header;
    std::int32_t item = -1;
};

// ---------------------------------------------------------------------------------------------
// Window styles.
inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_CENTER = 0x0001;
inline constexpr std::uint32_t SS_BITMAP = 0x000E;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t LBS_SORT = 0x0002;
inline constexpr std::uint32_t LBS_NOTIFY = 0x0001;
inline constexpr std::uint32_t LVS_REPORT = 0x0001;
inline constexpr std::uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr std::uint32_t LVS_SORTASCENDING = 0x0010;
inline constexpr std::uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr std::uint32_t DS_CENTER = 0x0800;

// Class names of the built-in controls (createWindow's className).
inline constexpr const wchar_t* CLASS_STATIC = L"Static";
inline constexpr const wchar_t* CLASS_BUTTON = L"Button";
inline constexpr const wchar_t* CLASS_LISTBOX = L"ListBox";
inline constexpr const wchar_t* CLASS_LISTVIEW = L"SysListView32";
// A host of the embedded browser (BrowserView.h); its window text is the first address.
inline constexpr const wchar_t* CLASS_BROWSER_HOST = L"AtlAxWin140";

inline constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000);

// showWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// setWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// getWindow relations.
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// postMessage to every top-level window.
inline constexpr HWND HWND_BROADCAST = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Window creation and the window tree.
struct CreateStruct {
    LPARAM createParam = 0;
    HWND parent = 0;
    std::uint32_t id = 0;
    Rect rect; // in the parent's client coordinates (screen for a top-level window)
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::wstring className;
    std::wstring text;
};

class MessageMap;

// Z-order: a child created later lies above its earlier siblings (it takes the clicks where they
// overlap and is painted after them); the order does not change (setWindowPos's insertAfter is
// not used).
//
// Creates a window. A built-in class name gives that control; a `procedure` object gives a
// window of its own whose messages go to it (it must outlive the window; WindowImpl manages
// that). A child's rectangle is in the parent's client coordinates; CW_USEDEFAULT for left and
// top of a top-level window lets the layer place it. Sends WM_CREATE (a result of -1 fails the
// creation: the window is destroyed and 0 returned), then WM_SIZE; WS_VISIBLE shows it.
HWND createWindow(const CreateStruct& create, MessageMap* procedure = nullptr);
bool destroyWindow(HWND hwnd); // children first get WM_DESTROY after their parent
bool isWindow(HWND hwnd);
HWND getParent(HWND hwnd);
HWND getWindow(HWND hwnd, UINT relation);      // GW_OWNER: a top-level's owner; GW_CHILD: first child
HWND getDlgItem(HWND dialog, std::int32_t id); // any descendant with that control id, first found
std::int32_t getDlgCtrlId(HWND hwnd);
std::wstring getClassName(HWND hwnd);
std::uint32_t getWindowStyle(HWND hwnd);
std::uint32_t getWindowExStyle(HWND hwnd);
// Depth first, descendants included, in creation order; the callback returns false to stop.
void enumChildWindows(HWND parent, const std::function<bool(HWND)>& callback);
std::vector<HWND> topLevelWindows();

// Geometry. Window rectangles are in screen coordinates; client rectangles start at (0, 0).
bool getClientRect(HWND hwnd, Rect& rect);
bool getWindowRect(HWND hwnd, Rect& rect);
// Maps points from one window's client coordinates to another's (0: the screen).
void mapWindowPoints(HWND from, HWND to, Point* points, std::size_t count);
bool clientToScreen(HWND hwnd, Point& point);
bool screenToClient(HWND hwnd, Point& point);
bool moveWindow(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                bool repaint);
bool setWindowPos(HWND hwnd, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx,
                  std::int32_t cy, UINT flags);

// State.
bool showWindow(HWND hwnd, int command); // result: whether it was visible before
bool isWindowVisible(HWND hwnd);         // it and every ancestor visible
bool isIconic(HWND hwnd);
bool enableWindow(HWND hwnd, bool enable); // sends WM_ENABLE on a change
bool isWindowEnabled(HWND hwnd);
HWND setFocus(HWND hwnd); // WM_KILLFOCUS to the old, WM_SETFOCUS to the new; result: the old
HWND getFocus();
bool setForegroundWindow(HWND hwnd); // the top-level comes to the front and is activated
HWND getForegroundWindow();
bool setWindowText(HWND hwnd, std::wstring_view text);
std::wstring getWindowText(HWND hwnd);
bool setDlgItemText(HWND dialog, std::int32_t id, std::wstring_view text);
std::wstring getDlgItemText(HWND dialog, std::int32_t id);

// Messages.
bool postMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
void postQuitMessage(int exitCode);
UINT registerWindowMessage(std::wstring_view name); // the same name gives the same id
// Runs the loop until WM_QUIT (result: its exit code). Nested calls are allowed.
int runMessageLoop();
// Handles what is queued now, due timers and pending paints, without waiting; false after WM_QUIT.
bool pumpMessages();

// Timers: WM_TIMER with the id is posted every `elapse` ms until killed; the same window and id
// replace the earlier timer. From any thread. Result: the id, 0 when the window does not exist.
std::uintptr_t setTimer(HWND hwnd, std::uintptr_t id, UINT elapse);
bool killTimer(HWND hwnd, std::uintptr_t id);

// Painting. A window paints only where it shows: within its client area and its ancestors', less
// the later siblings of itself and of each ancestor that has WS_CLIPSIBLINGS, less its own
// children when it has WS_CLIPCHILDREN. When a child appears, goes, moves or changes size, its
// parent and the earlier siblings under it paint again. A dialog's default WM_ERASEBKGND fills
// its client area with the brush its WM_CTLCOLORDLG answers (the button face when none). A
// screen draws every window anew, background erased, in z-order.
class DeviceContext;
bool invalidateRect(HWND hwnd, const Rect* rect, bool erase); // null: the whole client area
bool updateWindow(HWND hwnd);                                 // paints at once when invalid
struct PaintStruct {
    Rect paint;
    bool erase = false;
};
// Only inside WM_PAINT; the context lives until endPaint.
DeviceContext* beginPaint(HWND hwnd, PaintStruct& paint);
void endPaint(HWND hwnd, const PaintStruct& paint);

// Default procedures, for a message a procedure did not handle.
LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Modal message box owned by `owner` (disabled meanwhile): a nested loop runs until it is
// answered (Desktop.h: the test driver's answers, or the screen). Result IDOK, IDCANCEL, IDYES or
// IDNO; 0 when there is no desktop.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
int messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT type);

// ---------------------------------------------------------------------------------------------
// Menus. A menu bar belongs to a top-level window (setMenu); popups are submenus or pop-up
// menus shown by trackPopupMenu. Choosing an item posts WM_COMMAND (id, 0, 0) to the owner.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020; // the point is the menu's bottom edge
inline constexpr UINT TPM_RETURNCMD = 0x0100;
HMENU createMenu();
HMENU createPopupMenu();
// MF_POPUP: idOrSubmenu is the submenu's HMENU.
bool appendMenu(HMENU menu, UINT flags, std::uintptr_t idOrSubmenu, std::wstring_view text);
bool removeMenu(HMENU menu, UINT position, UINT flags); // by command: false when absent
bool destroyMenu(HMENU menu);                           // with its submenus
bool isMenu(HMENU menu);
int getMenuItemCount(HMENU menu);
bool setMenu(HWND hwnd, HMENU menu); // replaces (does not destroy) the earlier menu bar
HMENU getMenu(HWND hwnd);
bool drawMenuBar(HWND hwnd);
struct MenuItemInfo {
    UINT flags = 0;
    std::uintptr_t id = 0;
    HMENU submenu = 0;
    std::wstring text;
};
std::vector<MenuItemInfo> getMenuItems(HMENU menu);
// A modal pop-up menu at screen coordinates. With TPM_RETURNCMD the chosen id is returned
// (0: dismissed); otherwise WM_COMMAND is posted to the owner and the result is nonzero when an
// item was chosen.
std::uintptr_t trackPopupMenu(HMENU menu, UINT flags, std::int32_t x, std::int32_t y, HWND owner);

// The last failure of a call of this layer on this thread (an errno-style number, 0 none).
std::uint32_t getLastError();

enum class BackendKind {
    HEADLESS, // no display: the window tree, fixed metrics, recorded painting (tests, servers)
    GTK,      // GTK 3 on a display, WebKitGTK for the browser
};

// ---------------------------------------------------------------------------------------------
// GDI objects: bitmaps from the resource folder, fonts, brushes, image lists.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_WINDOW = 5;

struct LogFont {
    std::int32_t height = -11; // negative: character height in pixels
    std::int32_t width = 0;    // 0: the face's own proportion
    std::int32_t weight = 400; // 700 bold
    std::wstring face = L"MS Shell Dlg";
    bool operator==(const LogFont&) const = default;
};

HGDIOBJ getStockObject(int which); // WHITE_BRUSH, DEFAULT_GUI_FONT
HBRUSH getSysColorBrush(int colour);
COLORREF getSysColor(int colour);
HBRUSH createSolidBrush(COLORREF colour);
HFONT createFontIndirect(const LogFont& font);
bool getLogFont(HFONT font, LogFont& out);
bool deleteObject(HGDIOBJ object); // stock objects are never deleted
// "<resource folder>/<id>.png" (Desktop::setResourceFolder); 0 when missing or unreadable.
HBITMAP loadBitmap(std::uint32_t resourceId);
Size getBitmapSize(HBITMAP bitmap);
// A strip of equal pictures `width` wide from a bitmap resource; `mask` is the transparent
// colour (pixels of that colour are not drawn). 0 when the resource is missing.
HIMAGELIST imageListLoad(std::uint32_t resourceId, std::int32_t width, COLORREF mask);
bool imageListDestroy(HIMAGELIST list);
int imageListCount(HIMAGELIST list);
bool imageListGetIconSize(HIMAGELIST list, std::int32_t& cx, std::int32_t& cy);

// ---------------------------------------------------------------------------------------------
// Drawing. A context paints one window; coordinates are its client coordinates. The headless
// backend records every call (Desktop.h: dumpTree) as far as it shows: a drawing wholly hidden is
// left out, one partly hidden carries "visible", the rectangles of it that show; the screen
// backend draws.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
// drawEdge kinds.
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT BF_RECT = 0x000F;
// imageListDraw styles.
inline constexpr UINT ILD_NORMAL = 0x0000;

class DeviceContext {
public:
    virtual ~DeviceContext() = default;
    // Result: the previous font.
    virtual HFONT selectFont(HFONT font) = 0;
    virtual HFONT currentFont() const = 0;
    virtual void fillRect(const Rect& rect, HBRUSH brush) = 0;
    virtual void drawEdge(const Rect& rect, UINT edge, UINT flags) = 0;
    virtual void drawBitmap(HBITMAP bitmap, std::int32_t x, std::int32_t y) = 0;
    virtual void drawImage(HIMAGELIST list, int index, std::int32_t x, std::int32_t y, UINT style) = 0;
    virtual void setTextColor(COLORREF colour) = 0;
    // Draws one already wrapped line at (x, y), the top of the line.
    virtual void textOut(std::int32_t x, std::int32_t y, std::wstring_view text) = 0;
};

// Text measurement in the current font of a context (or of a font alone).
Size getTextExtent(HFONT font, std::wstring_view text);
bool getTextExtentPoint(DeviceContext* dc, std::wstring_view text, Size& size);
// Classic text layout: with DT_WORDBREAK the text is broken at blanks to fit the width (a word
// longer than the width stays whole); "\n" breaks a line. With DT_CALCRECT nothing is drawn and
// `rect` gets the bottom (and, for one line, the right) of the text. Result: the text height.
std::int32_t drawText(DeviceContext* dc, std::wstring_view text, Rect& rect, UINT format);

// ---------------------------------------------------------------------------------------------
// Message maps and window objects.
class MessageMap {
public:
    virtual ~MessageMap() = default;
    // True when the message was handled (then `result` is its result); false passes it on
    // (to a subclassed control's own procedure, a dialog's or the default procedure).
    virtual bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result) = 0;
    // The last message the window gets (after WM_DESTROY, once it is gone).
    virtual void onFinalMessage(HWND) {}
};

// A thin handle wrapper with the usual operations.
class Window {
public:
    Window() = default;
    explicit Window(HWND hwnd) : m_hWnd(hwnd) {}
    HWND handle() const { return m_hWnd; }
    bool isWindow() const { return Windowing::isWindow(m_hWnd); }
    LRESULT sendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return Windowing::sendMessage(m_hWnd, message, wParam, lParam);
    }
    bool postMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return Windowing::postMessage(m_hWnd, message, wParam, lParam);
    }
    bool showWindow(int command) const { return Windowing::showWindow(m_hWnd, command); }
    bool isWindowVisible() const { return Windowing::isWindowVisible(m_hWnd); }
    bool enableWindow(bool enable) const { return Windowing::enableWindow(m_hWnd, enable); }
    bool moveWindow(const Rect& r, bool repaint = true) const {
        return Windowing::moveWindow(m_hWnd, r.left, r.top, r.width(), r.height(), repaint);
    }
    bool setWindowText(std::wstring_view text) const { return Windowing::setWindowText(m_hWnd, text); }
    std::wstring getWindowText() const { return Windowing::getWindowText(m_hWnd); }
    Rect clientRect() const {
        Rect r;
        Windowing::getClientRect(m_hWnd, r);
        return r;
    }
    bool invalidate(bool erase = true) const { return Windowing::invalidateRect(m_hWnd, nullptr, erase); }
    HWND getDlgItem(std::int32_t id) const { return Windowing::getDlgItem(m_hWnd, id); }
    std::uintptr_t setTimer(std::uintptr_t id, UINT elapse) const {
        return Windowing::setTimer(m_hWnd, id, elapse);
    }
    bool killTimer(std::uintptr_t id) const { return Windowing::killTimer(m_hWnd, id); }
    HWND setFocus() const { return Windowing::setFocus(m_hWnd); }

protected:
    HWND m_hWnd = 0;
};

// A window whose messages go to this object. The object outlives its window: destroy the window
// first (the destructor does, on the GUI thread). `subclassWindow` puts the object in front of a
// built-in control's own procedure (messages it does not handle go on to the control).
class WindowImpl : public Window, public MessageMap {
public:
    WindowImpl() = default;
    ~WindowImpl() override;
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    // A window of this object's own class (or, with `superclass`, a built-in control whose
    // messages this object sees first, as a superclassed control would).
    HWND create(HWND parent, const Rect& rect, std::wstring_view text, std::uint32_t style,
                std::uint32_t exStyle = 0, std::uint32_t id = 0, LPARAM createParam = 0,
                const wchar_t* superclass = nullptr);
    bool subclassWindow(HWND hwnd);
    HWND unsubclassWindow();
    bool destroyWindow();
    // The default handling of the message being handled now (the control's own procedure for a
    // subclassed or superclassed control, else defWindowProc).
    LRESULT defaultHandling(UINT message, WPARAM wParam, LPARAM lParam);
    // Called by the layer once the window is gone; clears m_hWnd.
    void onFinalMessage(HWND) override;
};

// ---------------------------------------------------------------------------------------------
// Dialog templates, in dialog units of the template's font; the layer converts them with the
// "MS Shell Dlg" 8 point base units: x * 6 / 4, y * 13 / 8 pixels.
struct DialogItem {
    std::int32_t id = -1;
    std::wstring className; // CLASS_* (or a registered custom class name)
    std::wstring text;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t imageResource = 0; // SS_BITMAP statics: the bitmap resource shown
};

struct DialogTemplate {
    std::uint32_t resourceId = 0;
    std::uint32_t style = WS_CHILD;
    std::int16_t cx = 0, cy = 0;
    std::wstring caption;
    std::wstring font = L"MS Shell Dlg";
    std::uint16_t pointSize = 8;
    std::vector<DialogItem> items;
};

Rect dialogUnitsToPixels(const Rect& dialogUnits);

// A modeless dialog. create() builds the window and its controls from the template, sends
// WM_INITDIALOG (lParam: initParam) and, unless the template has WS_VISIBLE, leaves it hidden.
// Messages the object does not handle get the dialog's default handling (for WM_CTLCOLOR*: none,
// result 0; WM_ERASEBKGND fills the dialog with its colour's brush, see Painting).
class DialogImpl : public WindowImpl {
public:
    HWND create(HWND parent, const DialogTemplate& dialogTemplate, LPARAM initParam = 0);
};

} // namespace DidaruzuDovodoro::Platform::Windowing
