// The driver: tests and the UI driver work the windows through these as a user would.
#include "Platform/Windowing/CoreState.h"

#include <cwctype>

namespace DidaruzuDovodoro::Platform::Windowing::driver {

using core::Core;
using core::WindowRec;

namespace {
// Runs `work` on the GUI thread, then handles what it caused when called there.
template <typename R, typename F> R drive(R fail, F&& work) {
    // The result is taken before the pump below, so a handler that destroys the window while
    // messages are handled does not change what the caller gets.
    R result = core::onGui(fail, std::forward<F>(work));
    // A caller on another thread skips the pump and returns while messages posted by `work` may
    // still be waiting. The core is fetched afresh and tested, since there may be no open desktop.
    if (auto c = Core::current(); c && c->isGuiThread())
        c->pump(true);
    return result;
}

// Decides whether a user could reach the window: it must show on screen, and it and each parent up
// to its top level must be enabled. A button in a disabled panel is refused although its own flag
// is set.
bool usable(Core& c, HWND hwnd) {
    WindowRec* rec = c.find(hwnd);
    if (!rec || !c.visibleOnScreen(hwnd))
        return false;
    // The walk ends at the first window that is not a child, so a disabled owner of a top-level
    // window does not count.
    for (WindowRec* r = rec; r; r = r->child ? c.find(r->parent) : nullptr)
        if (!r->enabled)
            return false;
    return true;
}

// Equal but for case, one character at a time: "Button" matches "BUTTON". Folding follows the
// process's C locale.
bool sameText(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

Json::Value rectJson(const Rect& r) {
    Json::Value v;
    v["left"] = r.left;
    v["top"] = r.top;
    v["right"] = r.right;
    v["bottom"] = r.bottom;
    return v;
}

// Recurses through submenus. The root is depth 0, so seventeen levels are listed and a deeper one
// comes out as an empty array; the cap also ends a menu that contains itself.
Json::Value menuJson(HMENU menu, int depth = 0) {
    Json::Value items(Json::arrayValue);
    if (depth > 16)
        return items;
    for (auto& item : getMenuItems(menu)) {
        Json::Value v;
        v["text"] = core::utf8(item.text);
        if (item.flags & MF_POPUP)
            v["items"] = menuJson(item.submenu, depth + 1);
        else
            v["id"] = static_cast<Json::UInt64>(item.id);
        items.append(v);
    }
    return items;
}

// The handle must have a record, since it is used untested here; dumpTree and the recursion below
// both look it up first.
Json::Value nodeJson(Core& c, HWND hwnd) {
    WindowRec* rec = c.find(hwnd);
    Json::Value node;
    node["handle"] = rec->handle;
    node["class"] = core::utf8(rec->className);
    node["id"] = rec->id;
    node["text"] = core::utf8(rec->text);
    node["visible"] = rec->visible;
    node["enabled"] = rec->enabled;
    if (rec->iconic)
        node["iconic"] = true;
    node["rect"] = rectJson(rec->rect);
    if (rec->builtin) {
        // A control that fails to describe itself keeps its node with whatever it had added, and
        // its children are still listed.
        try {
            rec->builtin->describe(node);
        } catch (const std::exception&) {
        }
    }
    if (!rec->lastPaint.empty())
        node["paint"] = rec->lastPaint;
    if (rec->menu)
        node["menu"] = menuJson(rec->menu);
    Json::Value children(Json::arrayValue);
    for (HWND child : rec->children)
        if (c.find(child))
            children.append(nodeJson(c, child));
    node["children"] = children;
    return node;
}
} // namespace

// Presses and releases at the centre of the client area: a control of 75 by 23 is hit at (37, 11).
// Each step looks the control up again, because the handler before it may have destroyed it.
bool click(HWND control) {
    return drive(false, [&](Core& c) {
        if (!usable(c, control))
            return false;
        Size size = c.clientSize(*c.find(control));
        Point centre{size.cx / 2, size.cy / 2};
        c.call(control, WM_LBUTTONDOWN, 1, makeLParam(centre.x, centre.y));
        // Gone after the press: the click did its work, so it counts as done and no release is
        // sent.
        if (!c.find(control))
            return true;
        c.call(control, WM_LBUTTONUP, 0, makeLParam(centre.x, centre.y));
        // A built-in control gets its click here, after both messages; other windows have just the
        // messages to go by.
        if (WindowRec* rec = c.find(control); rec && rec->builtin)
            rec->builtin->clickAt(control, centre);
        return true;
    });
}

// Sends no mouse messages itself: the index goes straight to the built-in control, which decides
// whether it is valid. Windows without one give false.
bool clickListItem(HWND listControl, int index) {
    return drive(false, [&](Core& c) {
        if (!usable(c, listControl))
            return false;
        WindowRec* rec = c.find(listControl);
        return rec->builtin && rec->builtin->clickItem(listControl, index);
    });
}

bool key(WPARAM virtualKey, bool repeat, bool holdDown, HWND target) {
    return drive(false, [&](Core& c) {
        // An explicit target wins, then the focus window, then the foreground window. Unlike a
        // click, a key is not refused by a disabled or hidden window.
        HWND to = target ? target : (c.focus() ? c.focus() : c.foreground());
        if (!to || !c.find(to))
            return false;
        // The low bits of lParam hold the repeat count, here 1. The key up also carries bit 31,
        // the mark of a release, and says the key was down before.
        c.call(to, WM_KEYDOWN, virtualKey, 1 | (repeat ? KEY_WAS_DOWN : 0));
        if (!holdDown && c.find(to))
            c.call(to, WM_KEYUP, virtualKey, 1 | KEY_WAS_DOWN | (LPARAM{1} << 31));
        return true;
    });
}

bool menuCommand(HWND topLevel, std::uintptr_t commandId) {
    return drive(false, [&](Core& c) {
        WindowRec* rec = c.find(topLevel);
        if (!rec || !rec->menu || !core::menuContainsCommand(rec->menu, commandId))
            return false;
        // Posted, not called: the handler runs in the pump that follows, or later in the GUI
        // thread's loop when the caller is on another thread. The message carries the low 16 bits
        // of the id.
        return c.post(topLevel, WM_COMMAND, makeWParam(static_cast<std::uint16_t>(commandId), 0), 0);
    });
}

bool resize(HWND hwnd, std::int32_t clientWidth, std::int32_t clientHeight, WPARAM sizeType) {
    return drive(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec)
            return false;
        // A top-level window takes the path of a resize from outside; a child has its rectangle
        // set directly.
        if (!rec->child) {
            c.topLevelResized(hwnd, {clientWidth, clientHeight}, sizeType);
            return true;
        }
        // The top left corner stays put: a child at (10, 20) resized to 300 by 200 ends at right
        // 310, bottom 220.
        Rect next{rec->rect.left, rec->rect.top, rec->rect.left + clientWidth, rec->rect.top + clientHeight};
        return c.setGeometry(hwnd, next, false, true, sizeType, true);
    });
}

bool minimize(HWND topLevel) {
    return drive(false, [&](Core& c) {
        WindowRec* rec = c.find(topLevel);
        if (!rec || rec->child)
            return false;
        c.show(topLevel, SW_MINIMIZE);
        return true;
    });
}

bool activate(HWND topLevel, bool active, HWND other) {
    return drive(false, [&](Core& c) {
        WindowRec* rec = c.find(topLevel);
        if (!rec || rec->child)
            return false;
        // The foreground changes before WM_ACTIVATE is sent, so a handler that asks sees the new
        // state. Deactivating clears it only if this window holds it, so a window activated in
        // between keeps it.
        if (active)
            c.setForegroundRaw(topLevel);
        else if (c.foreground() == topLevel)
            c.setForegroundRaw(0);
        c.call(topLevel, WM_ACTIVATE, makeWParam(active ? WA_ACTIVE : WA_INACTIVE, 0),
               static_cast<LPARAM>(other));
        return true;
    });
}

bool closeBox(HWND topLevel) {
    return drive(false, [&](Core& c) {
        WindowRec* rec = c.find(topLevel);
        if (!rec || rec->child)
            return false;
        // True means that the request was made; whether the window closes is up to its handler.
        c.closeRequested(topLevel);
        return true;
    });
}

// The message box and pop-up calls go to the core directly instead of through onGui, as the GUI
// thread may itself be waiting inside the box or menu. Without a desktop an answer given ahead is
// dropped.
void queueMessageBoxAnswer(int answer) {
    if (auto c = Core::current())
        c->queueMessageBoxAnswer(answer);
}

bool answerMessageBox(int answer) {
    auto c = Core::current();
    return c && c->answerMessageBox(answer);
}

std::vector<MessageBoxRecord> messageBoxHistory() {
    auto c = Core::current();
    return c ? c->messageBoxHistory() : std::vector<MessageBoxRecord>{};
}

void queuePopupMenuChoice(std::uintptr_t commandId) {
    if (auto c = Core::current())
        c->queuePopupChoice(commandId);
}

bool choosePopupMenuItem(std::uintptr_t commandId) {
    auto c = Core::current();
    return c && c->choosePopup(commandId);
}

// Under a parent just its descendants are searched. Without one, each top-level window is tested
// itself and then searched, and the first match wins.
HWND find(HWND parent, std::int32_t controlId) {
    if (parent)
        return getDlgItem(parent, controlId);
    return core::onGui<HWND>(0, [&](Core& c) -> HWND {
        for (HWND top : c.topLevels()) {
            if (c.find(top)->id == controlId)
                return top;
            if (HWND found = getDlgItem(top, controlId))
                return found;
        }
        return 0;
    });
}

HWND findByText(HWND parent, std::wstring_view text, std::wstring_view className) {
    return core::onGui<HWND>(0, [&](Core& c) -> HWND {
        std::vector<HWND> order;
        // Collects handles parent first, then children in order, which settles the winner among
        // equal texts. A given parent is not itself a candidate.
        std::function<void(HWND)> walk = [&](HWND h) {
            WindowRec* rec = c.find(h);
            if (!rec)
                return;
            for (HWND child : rec->children) {
                order.push_back(child);
                walk(child);
            }
        };
        if (parent) {
            walk(parent);
        } else {
            for (HWND top : c.topLevels()) {
                order.push_back(top);
                walk(top);
            }
        }
        for (HWND h : order) {
            WindowRec* rec = c.find(h);
            // Text must match exactly, class without regard to case. An empty text matches windows
            // without text, not every window.
            if (rec && rec->text == text && (className.empty() || sameText(rec->className, className)))
                return h;
        }
        return 0;
    });
}

Json::Value dumpTree(HWND root) {
    return core::onGui<Json::Value>(Json::Value(), [&](Core& c) {
        // An unknown root gives JSON null; no root gives the whole desktop.
        if (root)
            return c.find(root) ? nodeJson(c, root) : Json::Value();
        Json::Value desktop;
        desktop["foreground"] = c.foreground();
        desktop["focus"] = c.focus();
        if (auto box = c.openMessageBox()) {
            Json::Value v;
            v["owner"] = box->owner;
            v["text"] = core::utf8(box->text);
            v["caption"] = core::utf8(box->caption);
            v["type"] = box->type;
            desktop["messageBox"] = v;
        } else {
            // Written as null so that the key is there whether or not a box is open.
            desktop["messageBox"] = Json::Value();
        }
        Json::Value windows(Json::arrayValue);
        for (HWND top : c.topLevels())
            if (c.find(top))
                windows.append(nodeJson(c, top));
        desktop["windows"] = windows;
        return desktop;
    });
}

Json::Value lastPaint(HWND hwnd) {
    return core::onGui<Json::Value>(Json::Value(Json::arrayValue), [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->lastPaint : Json::Value(Json::arrayValue);
    });
}

bool screenshot(HWND topLevel, const std::filesystem::path& file) {
    return core::onGui(false,
                       [&](Core& c) { return c.find(topLevel) && c.backend().screenshot(topLevel, file); });
}

} // namespace DidaruzuDovodoro::Platform::Windowing::driver
