// Menus, the modal message box and pop-up menu, and dialogs from templates.
#include "Platform/Windowing/CoreState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace core {

namespace {
struct MenuRec {
    bool popup = false;
    std::vector<MenuItemInfo> items;
};

std::mutex g_menuMutex;
std::unordered_map<HMENU, MenuRec> g_menus;
HMENU g_nextMenu = 0x100;

bool containsLocked(HMENU menu, std::uintptr_t id, int depth = 0) {
    auto it = g_menus.find(menu);
    if (it == g_menus.end() || depth > 16)
        return false;
    for (auto& item : it->second.items) {
        if (item.flags & MF_POPUP) {
            if (containsLocked(item.submenu, id, depth + 1))
                return true;
        } else if (item.id == id) {
            return true;
        }
    }
    return false;
}

bool removeByCommandLocked(HMENU menu, std::uintptr_t id, int depth = 0) {
    auto it = g_menus.find(menu);
    if (it == g_menus.end() || depth > 16)
        return false;
    auto& items = it->second.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].flags & MF_POPUP) {
            if (removeByCommandLocked(items[i].submenu, id, depth + 1))
                return true;
        } else if (items[i].id == id) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void destroyLocked(HMENU menu, int depth = 0) {
    auto it = g_menus.find(menu);
    if (it == g_menus.end() || depth > 16)
        return;
    auto items = std::move(it->second.items);
    g_menus.erase(it);
    for (auto& item : items)
        if (item.flags & MF_POPUP)
            destroyLocked(item.submenu, depth + 1);
}
} // namespace

std::optional<std::vector<MenuItemInfo>> menuItems(HMENU menu) {
    std::lock_guard lock(g_menuMutex);
    auto it = g_menus.find(menu);
    if (it == g_menus.end())
        return std::nullopt;
    return it->second.items;
}

bool menuContainsCommand(HMENU menu, std::uintptr_t id) {
    std::lock_guard lock(g_menuMutex);
    return containsLocked(menu, id);
}

bool Core::setMenu(HWND hwnd, HMENU menu) {
    WindowRec* rec = find(hwnd);
    if (!rec || rec->child || (menu && !isMenu(menu))) {
        setError(EINVAL);
        return false;
    }
    Size before = clientSize(*rec);
    rec->menu = menu;
    m_backend->menuBarChanged(hwnd, menuItems(menu).value_or(std::vector<MenuItemInfo>{}));
    Size after = clientSize(*rec);
    if (before != after) {
        call(hwnd, WM_SIZE, SIZE_RESTORED, makeLParam(after.cx, after.cy));
        if (find(hwnd))
            placementChanged(hwnd);
    }
    return true;
}

void Core::menuBarChangedFor(HMENU menu) {
    for (HWND top : m_topLevels) {
        WindowRec* rec = find(top);
        if (rec && rec->menu == menu)
            m_backend->menuBarChanged(top, menuItems(menu).value_or(std::vector<MenuItemInfo>{}));
    }
}

// ---------------------------------------------------------------------------------------------
// Message boxes.
int Core::messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    bool disabledOwner = false;
    if (owner && find(owner) && find(owner)->enabled) {
        enable(owner, false);
        disabledOwner = true;
    }
    auto box = std::make_shared<OpenMessageBox>();
    box->owner = owner;
    box->text = std::wstring(text);
    box->caption = std::wstring(caption);
    box->type = type;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_boxAnswers.empty()) {
            box->answer = m_boxAnswers.front();
            box->answered = true;
            m_boxAnswers.pop_front();
            queued = true;
        } else {
            m_openBoxes.push_back(box);
        }
    }
    if (!queued) {
        m_backend->showMessageBox(owner, box->text, box->caption, type);
        modalLoop([&] { return box->answered; });
        m_backend->closeMessageBox();
        std::lock_guard lock(m_mutex);
        m_openBoxes.erase(std::remove(m_openBoxes.begin(), m_openBoxes.end(), box), m_openBoxes.end());
    }
    int answer;
    {
        std::lock_guard lock(m_mutex);
        answer = box->answered ? box->answer : 0;
        m_boxHistory.push_back({owner, box->text, box->caption, type, answer});
    }
    if (disabledOwner && find(owner))
        enable(owner, true);
    return answer;
}

void Core::queueMessageBoxAnswer(int answer) {
    std::lock_guard lock(m_mutex);
    m_boxAnswers.push_back(answer);
}

bool Core::answerMessageBox(int answer) {
    {
        std::lock_guard lock(m_mutex);
        if (m_openBoxes.empty())
            return false;
        auto& box = m_openBoxes.back();
        if (box->answered)
            return false;
        box->answered = true;
        box->answer = answer;
    }
    m_backend->wake();
    return true;
}

std::vector<driver::MessageBoxRecord> Core::messageBoxHistory() {
    std::lock_guard lock(m_mutex);
    return m_boxHistory;
}

std::optional<OpenMessageBox> Core::openMessageBox() {
    std::lock_guard lock(m_mutex);
    if (m_openBoxes.empty())
        return std::nullopt;
    return *m_openBoxes.back();
}

// ---------------------------------------------------------------------------------------------
// Pop-up menus.
std::uintptr_t Core::trackPopup(HMENU menu, UINT flags, Point screen, HWND owner) {
    auto items = menuItems(menu);
    if (!items) {
        setError(EINVAL);
        return 0;
    }
    auto popup = std::make_shared<OpenPopupMenu>();
    popup->menu = menu;
    popup->owner = owner;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_popupChoices.empty()) {
            popup->choice = m_popupChoices.front();
            popup->answered = true;
            m_popupChoices.pop_front();
            queued = true;
        } else {
            m_openPopups.push_back(popup);
        }
    }
    if (!queued) {
        m_backend->showPopupMenu(owner, *items, screen);
        modalLoop([&] { return popup->answered; });
        m_backend->closePopupMenu();
        std::lock_guard lock(m_mutex);
        m_openPopups.erase(std::remove(m_openPopups.begin(), m_openPopups.end(), popup), m_openPopups.end());
    }
    std::uintptr_t choice = popup->answered ? popup->choice : 0;
    if (choice && !menuContainsCommand(menu, choice))
        choice = 0;
    if (flags & TPM_RETURNCMD)
        return choice;
    if (choice && owner)
        post(owner, WM_COMMAND, makeWParam(static_cast<std::uint16_t>(choice), 0), 0);
    return choice ? 1 : 0;
}

void Core::queuePopupChoice(std::uintptr_t id) {
    std::lock_guard lock(m_mutex);
    m_popupChoices.push_back(id);
}

bool Core::choosePopup(std::uintptr_t id) {
    {
        std::lock_guard lock(m_mutex);
        if (m_openPopups.empty())
            return false;
        auto& popup = m_openPopups.back();
        if (popup->answered || (id && !menuContainsCommand(popup->menu, id)))
            return false;
        popup->answered = true;
        popup->choice = id;
    }
    m_backend->wake();
    return true;
}

} // namespace core

using core::Core;
using core::onGui;
using core::WindowRec;

// ---------------------------------------------------------------------------------------------
// Menus.
HMENU createMenu() {
    std::lock_guard lock(core::g_menuMutex);
    HMENU menu = core::g_nextMenu++;
    core::g_menus[menu] = core::MenuRec{false, {}};
    return menu;
}

HMENU createPopupMenu() {
    std::lock_guard lock(core::g_menuMutex);
    HMENU menu = core::g_nextMenu++;
    core::g_menus[menu] = core::MenuRec{true, {}};
    return menu;
}

bool appendMenu(HMENU menu, UINT flags, std::uintptr_t idOrSubmenu, std::wstring_view text) {
    std::lock_guard lock(core::g_menuMutex);
    auto it = core::g_menus.find(menu);
    if (it == core::g_menus.end()) {
        core::setError(EINVAL);
        return false;
    }
    MenuItemInfo item;
    item.flags = flags;
    item.text = std::wstring(text);
    if (flags & MF_POPUP) {
        if (!core::g_menus.count(static_cast<HMENU>(idOrSubmenu))) {
            core::setError(EINVAL);
            return false;
        }
        item.submenu = static_cast<HMENU>(idOrSubmenu);
    } else {
        item.id = idOrSubmenu;
    }
    it->second.items.push_back(std::move(item));
    return true;
}

bool removeMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(core::g_menuMutex);
    auto it = core::g_menus.find(menu);
    if (it == core::g_menus.end()) {
        core::setError(EINVAL);
        return false;
    }
    if (flags & MF_BYPOSITION) {
        auto& items = it->second.items;
        if (position >= items.size()) {
            core::setError(ENOENT);
            return false;
        }
        items.erase(items.begin() + position);
        return true;
    }
    if (!core::removeByCommandLocked(menu, position)) {
        core::setError(ENOENT);
        return false;
    }
    return true;
}

bool destroyMenu(HMENU menu) {
    std::lock_guard lock(core::g_menuMutex);
    if (!core::g_menus.count(menu))
        return false;
    core::destroyLocked(menu);
    return true;
}

bool isMenu(HMENU menu) {
    std::lock_guard lock(core::g_menuMutex);
    return core::g_menus.count(menu) > 0;
}

int getMenuItemCount(HMENU menu) {
    auto items = core::menuItems(menu);
    return items ? static_cast<int>(items->size()) : -1;
}

std::vector<MenuItemInfo> getMenuItems(HMENU menu) {
    return core::menuItems(menu).value_or(std::vector<MenuItemInfo>{});
}

bool setMenu(HWND hwnd, HMENU menu) {
    return onGui(false, [&](Core& c) { return c.setMenu(hwnd, menu); });
}

HMENU getMenu(HWND hwnd) {
    return onGui<HMENU>(0, [&](Core& c) -> HMENU {
        WindowRec* rec = c.find(hwnd);
        return rec ? rec->menu : 0;
    });
}

bool drawMenuBar(HWND hwnd) {
    return onGui(false, [&](Core& c) {
        WindowRec* rec = c.find(hwnd);
        if (!rec || !rec->menu)
            return false;
        c.menuBarChangedFor(rec->menu);
        return true;
    });
}

std::uintptr_t trackPopupMenu(HMENU menu, UINT flags, std::int32_t x, std::int32_t y, HWND owner) {
    return onGui<std::uintptr_t>(0, [&](Core& c) { return c.trackPopup(menu, flags, {x, y}, owner); });
}

int messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    return onGui(0, [&](Core& c) { return c.messageBox(owner, text, caption, type); });
}

// ---------------------------------------------------------------------------------------------
// Dialogs.
Rect dialogUnitsToPixels(const Rect& units) {
    return {units.left * 6 / 4, units.top * 13 / 8, units.right * 6 / 4, units.bottom * 13 / 8};
}

HWND DialogImpl::create(HWND parent, const DialogTemplate& tmpl, LPARAM initParam) {
    return onGui<HWND>(0, [&](Core& c) -> HWND {
        Rect size = dialogUnitsToPixels({0, 0, tmpl.cx, tmpl.cy});
        bool child = (tmpl.style & WS_CHILD) != 0;
        Rect rect = size;
        if (!child) {
            Rect around{0, 0, core::SCREEN_WIDTH, core::SCREEN_HEIGHT};
            if (HWND top = c.topLevelOf(parent))
                around = c.find(top)->rect;
            if (tmpl.style & DS_CENTER)
                rect = size.offset(around.left + (around.width() - size.width()) / 2,
                                   around.top + (around.height() - size.height()) / 2);
            else
                rect = size.offset(around.left, around.top);
        }
        CreateStruct cs;
        cs.parent = parent;
        cs.rect = rect;
        cs.style = tmpl.style & ~WS_VISIBLE;
        cs.className = core::DIALOG_CLASS;
        cs.text = tmpl.caption;
        cs.id = tmpl.resourceId;
        HWND dialog = c.createWindowImpl(cs, this, true);
        if (!dialog)
            return 0;
        HFONT font = getStockObject(DEFAULT_GUI_FONT);
        c.find(dialog)->font = font;
        for (const DialogItem& item : tmpl.items) {
            CreateStruct ics;
            ics.parent = dialog;
            ics.id = static_cast<std::uint32_t>(item.id);
            ics.rect = dialogUnitsToPixels({item.x, item.y, item.x + item.cx, item.y + item.cy});
            ics.style = item.style | WS_CHILD;
            ics.exStyle = item.exStyle;
            ics.className = item.className;
            ics.text = item.text;
            HWND control = c.createWindowImpl(ics, nullptr, false);
            if (!control) {
                c.log(L"Window layer: dialog " + std::to_wstring(tmpl.resourceId) +
                      L" could not create control " + std::to_wstring(item.id));
                continue;
            }
            c.call(control, WM_SETFONT, font, 0);
            if ((item.style & 0x1F) == SS_BITMAP && item.imageResource) {
                if (HBITMAP bitmap = loadBitmap(item.imageResource))
                    c.call(control, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap));
                else
                    c.log(L"Window layer: picture " + std::to_wstring(item.imageResource) + L" is missing");
            }
            if (!c.find(dialog))
                return 0;
        }
        c.call(dialog, WM_INITDIALOG, 0, initParam);
        if (!c.find(dialog))
            return 0;
        if (tmpl.style & WS_VISIBLE)
            c.show(dialog, SW_SHOW);
        return dialog;
    });
}

} // namespace DidaruzuDovodoro::Platform::Windowing
