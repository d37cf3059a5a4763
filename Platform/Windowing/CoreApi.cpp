// The public functions of the window layer and WindowImpl, over the core (Core.cpp).
#include "Platform/Windowing/CoreState.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <map>

namespace DidaruzuDovodoro::Platform::Windowing {

using core::Core;
using core::onGui;
using core::WindowRec;

// ---------------------------------------------------------------------------------------------
// The public functions.
void detail::setLastError(std::uint32_t code) {
    core::setError(code);
}

std::uint32_t getLastError() {
    return core::lastError();
}

HWND createWindow(const CreateStruct& create, MessageMap* procedure) {
    return onGui<HWND>(0, [&](Core& c) { return c.createWindowImpl(create, procedure, false); });
}

bool destroyWindow(HWND hwnd) {
    return onGui(false, [&](Core& c) { return c.destroyWindowImpl(hwnd); });
}

bool isWindow(HWND hwnd) {
    auto c = Core::current();
    return c && !c->closed() && hwnd && c->alive(hwnd);
}

HWND getParent(HWND hwnd) {
    return onGui<HWND>(0, [&](Core& c) -> HWND {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return 0;
        if (rec->child)
            return rec->parent;
        return (rec->style & WS_POPUP) ? rec->owner : 0;
    });
}

HWND getWindow(HWND hwnd, UINT relation) {
    return onGui<HWND>(0, [&](Core& c) -> HWND {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return 0;
        if (relation == GW_OWNER)
            return rec->child ? 0 : rec->owner;
        if (relation == GW_CHILD)
            return rec->children.empty() ? 0 : rec->children.front();
        return 0;
    });
}

namespace {
HWND findDescendant(Core& c, HWND parent, const std::function<bool(WindowRec&)>& match) {
    WindowRec* rec = c.find(parent);
    if (!rec)
        return 0;
    for (HWND child : rec->children) {
        WindowRec* each = c.find(child);
        if (each && match(*each))
            return child;
        if (HWND deeper = findDescendant(c, child, match))
            return deeper;
    }
    return 0;
}
} // namespace

HWND getDlgItem(HWND dialog, std::int32_t id) {
    return onGui<HWND>(0, [&](Core& c) {
        HWND found = findDescendant(c, dialog, [&](WindowRec& rec) { return rec.id == id; });
        if (!found)
            core::setError(ENOENT);
        return found;
    });
}

std::int32_t getDlgCtrlId(HWND hwnd) {
    return onGui<std::int32_t>(0, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->id : 0;
    });
}

std::wstring getClassName(HWND hwnd) {
    return onGui<std::wstring>({}, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->className : std::wstring();
    });
}

std::uint32_t getWindowStyle(HWND hwnd) {
    return onGui<std::uint32_t>(0, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->style : 0u;
    });
}

std::uint32_t getWindowExStyle(HWND hwnd) {
    return onGui<std::uint32_t>(0, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->exStyle : 0u;
    });
}

void enumChildWindows(HWND parent, const std::function<bool(HWND)>& callback) {
    onGui(false, [&](Core& c) {
        std::vector<HWND> all;
        WindowRec* rec = c.find(parent);
        if (!rec)
            return false;
        std::function<void(HWND)> walk = [&](HWND h) {
            WindowRec* r = c.find(h);
            if (!r)
                return;
            for (HWND child : r->children) {
                all.push_back(child);
                walk(child);
            }
        };
        walk(parent);
        for (HWND h : all)
            if (c.find(h) && !callback(h))
                break;
        return true;
    });
}

std::vector<HWND> topLevelWindows() {
    return onGui<std::vector<HWND>>({}, [&](Core& c) { return c.topLevels(); });
}

bool getClientRect(HWND hwnd, Rect& rect) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return false;
        Size size = c.clientSize(*rec);
        rect = {0, 0, size.cx, size.cy};
        return true;
    });
}

bool getWindowRect(HWND hwnd, Rect& rect) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return false;
        if (!rec->child) {
            rect = rec->rect;
        } else {
            Point origin = c.clientOrigin(rec->parent);
            rect = rec->rect.offset(origin.x, origin.y);
        }
        return true;
    });
}

void mapWindowPoints(HWND from, HWND to, Point* points, std::size_t count) {
    onGui(false, [&](Core& c) {
        Point a = from ? c.clientOrigin(from) : Point{};
        Point b = to ? c.clientOrigin(to) : Point{};
        for (std::size_t i = 0; i < count; ++i) {
            points[i].x += a.x - b.x;
            points[i].y += a.y - b.y;
        }
        return true;
    });
}

bool clientToScreen(HWND hwnd, Point& point) {
    return onGui(false, [&](Core& c) {
        if (!c.find(hwnd))
            return false;
        Point origin = c.clientOrigin(hwnd);
        point = {point.x + origin.x, point.y + origin.y};
        return true;
    });
}

bool screenToClient(HWND hwnd, Point& point) {
    return onGui(false, [&](Core& c) {
        if (!c.find(hwnd))
            return false;
        Point origin = c.clientOrigin(hwnd);
        point = {point.x - origin.x, point.y - origin.y};
        return true;
    });
}

bool moveWindow(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                bool repaint) {
    return onGui(false, [&](Core& c) {
        return c.setGeometry(hwnd, {x, y, x + width, y + height}, true, true, SIZE_RESTORED, repaint);
    });
}

bool setWindowPos(HWND hwnd, HWND, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                  UINT flags) {
    return onGui(false, [&](Core& c) {
        if (!c.find(hwnd))
            return false;
        if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            c.setGeometry(hwnd, {x, y, x + cx, y + cy}, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE),
                          SIZE_RESTORED, true);
        if (flags & SWP_SHOWWINDOW)
            c.show(hwnd, SW_SHOW);
        else if (flags & SWP_HIDEWINDOW)
            c.show(hwnd, SW_HIDE);
        return c.find(hwnd) != nullptr;
    });
}

bool showWindow(HWND hwnd, int command) {
    return onGui(false, [&](Core& c) { return c.show(hwnd, command); });
}

bool isWindowVisible(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        for (WindowRec* rec = c.find(hwnd); rec; rec = rec->child ? c.find(rec->parent) : nullptr)
            if (!rec->visible)
                return false;
        return c.find(hwnd) != nullptr;
    });
}

bool isIconic(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec && rec->iconic;
    });
}

bool enableWindow(HWND hwnd, bool enable) {
    return onGui(false, [&](Core& c) { return c.enable(hwnd, enable); });
}

bool isWindowEnabled(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec && rec->enabled;
    });
}

HWND setFocus(HWND hwnd) {
    return onGui<HWND>(0, [&](Core& c) { return c.setFocus(hwnd); });
}

HWND getFocus() {
    return onGui<HWND>(0, [&](Core& c) { return c.focus(); });
}

bool setForegroundWindow(HWND hwnd) {
    return onGui(false, [&](Core& c) { return c.setForeground(hwnd); });
}

HWND getForegroundWindow() {
    return onGui<HWND>(0, [&](Core& c) { return c.foreground(); });
}

bool setWindowText(HWND hwnd, std::wstring_view text) {
    return onGui(false, [&](Core& c) {
        if (!c.find(hwnd)) {
            core::setError(EBADF);
            return false;
        }
        std::wstring copy(text);
        c.call(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
        return c.find(hwnd) != nullptr;
    });
}

std::wstring getWindowText(HWND hwnd) {
    return onGui<std::wstring>({}, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->text : std::wstring();
    });
}

bool setDlgItemText(HWND dialog, std::int32_t id, std::wstring_view text) {
    HWND item = getDlgItem(dialog, id);
    return item && setWindowText(item, text);
}

std::wstring getDlgItemText(HWND dialog, std::int32_t id) {
    HWND item = getDlgItem(dialog, id);
    return item ? getWindowText(item) : std::wstring();
}

bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto c = Core::current();
    if (!c) {
        core::setError(ENXIO);
        return false;
    }
    return c->post(hwnd, message, wParam, lParam);
}

LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto c = Core::current();
    if (!c) {
        core::setError(ENXIO);
        return 0;
    }
    return c->send(hwnd, message, wParam, lParam);
}

void postQuitMessage(int exitCode) {
    if (auto c = Core::current())
        c->postQuit(exitCode);
}

UINT registerWindowMessage(std::wstring_view name) {
    static std::mutex mutex;
    static std::map<std::wstring, UINT> ids;
    if (name.empty())
        return 0;
    std::wstring key(name);
    for (auto& ch : key)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    std::lock_guard lock(mutex);
    auto it = ids.find(key);
    if (it != ids.end())
        return it->second;
    UINT id = FIRST_REGISTERED_MESSAGE + static_cast<UINT>(ids.size());
    if (id > 0xFFFF)
        return 0;
    ids.emplace(key, id);
    return id;
}

int runMessageLoop() {
    auto c = Core::current();
    if (!c || !c->isGuiThread())
        return 0;
    return c->runLoop();
}

bool pumpMessages() {
    auto c = Core::current();
    if (!c || !c->isGuiThread())
        return false;
    return c->pump();
}

std::uintptr_t setTimer(HWND hwnd, std::uintptr_t id, UINT elapse) {
    auto c = Core::current();
    if (!c) {
        core::setError(ENXIO);
        return 0;
    }
    return c->setTimer(hwnd, id, elapse);
}

bool killTimer(HWND hwnd, std::uintptr_t id) {
    auto c = Core::current();
    return c && c->killTimer(hwnd, id);
}

bool invalidateRect(HWND hwnd, const Rect* rect, bool erase) {
    return onGui(false, [&](Core& c) { return c.invalidate(hwnd, rect, erase); });
}

bool updateWindow(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return false;
        if (rec->invalid && c.visibleOnScreen(hwnd) && c.backend().kind() == BackendKind::HEADLESS)
            c.paintWindow(hwnd);
        return true;
    });
}

DeviceContext* beginPaint(HWND hwnd, PaintStruct& paint) {
    auto c = Core::current();
    if (!c || !c->isGuiThread())
        return nullptr;
    return c->beginPaint(hwnd, paint);
}

void endPaint(HWND hwnd, const PaintStruct&) {
    auto c = Core::current();
    if (c && c->isGuiThread())
        c->endPaint(hwnd);
}

LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto c = Core::current();
    if (!c || !c->isGuiThread())
        return 0;
    return c->defaultProc(hwnd, message, wParam, lParam);
}

BrowserView* getBrowserView(HWND host) {
    return onGui<BrowserView*>(nullptr, [&](Core& c) -> BrowserView* {
        WindowRec* rec = c.find(host);
        return rec && rec->builtin ? rec->builtin->browserView() : nullptr;
    });
}

// ---------------------------------------------------------------------------------------------
// WindowImpl.
WindowImpl::~WindowImpl() {
    if (!m_hWnd)
        return;
    HWND hwnd = m_hWnd;
    onGui(false, [&](Core& c) {
        // This object no longer answers (its derived part is gone); then the window goes.
        if (WindowRec* rec = c.find(hwnd))
            rec->procs.erase(
                std::remove(rec->procs.begin(), rec->procs.end(), static_cast<MessageMap*>(this)),
                rec->procs.end());
        c.destroyWindowImpl(hwnd);
        return true;
    });
    m_hWnd = 0;
}

HWND WindowImpl::create(HWND parent, const Rect& rect, std::wstring_view text, std::uint32_t style,
                        std::uint32_t exStyle, std::uint32_t id, LPARAM createParam,
                        const wchar_t* superclass) {
    CreateStruct cs;
    cs.parent = parent;
    cs.rect = rect;
    cs.text = std::wstring(text);
    cs.style = style;
    cs.exStyle = exStyle;
    cs.id = id;
    cs.createParam = createParam;
    cs.className = superclass ? std::wstring(superclass) : std::wstring(core::WINDOW_CLASS);
    HWND hwnd = createWindow(cs, this);
    if (!hwnd)
        m_hWnd = 0;
    return hwnd;
}

bool WindowImpl::subclassWindow(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec || m_hWnd)
            return false;
        rec->procs.push_back(this);
        m_hWnd = hwnd;
        return true;
    });
}

HWND WindowImpl::unsubclassWindow() {
    HWND hwnd = m_hWnd;
    onGui(false, [&](Core& c) {
        if (WindowRec* rec = c.find(hwnd))
            rec->procs.erase(
                std::remove(rec->procs.begin(), rec->procs.end(), static_cast<MessageMap*>(this)),
                rec->procs.end());
        return true;
    });
    m_hWnd = 0;
    return hwnd;
}

bool WindowImpl::destroyWindow() {
    return Windowing::destroyWindow(m_hWnd);
}

LRESULT WindowImpl::defaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    auto c = Core::current();
    if (!c || !c->isGuiThread())
        return 0;
    return c->call(m_hWnd, message, wParam, lParam, this);
}

void WindowImpl::onFinalMessage(HWND) {
    m_hWnd = 0;
}

} // namespace DidaruzuDovodoro::Platform::Windowing
