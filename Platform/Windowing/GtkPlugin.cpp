// The GTK plugin's entry point, and the core functions its drawing and window code calls,
// forwarded to the table of the core that loaded it.
#include "Platform/Windowing/GtkPlugin.h"
#include "Platform/Windowing/GtkInternal.h"

#include <atomic>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

// Code in the plugin that calls a core function by its usual name reaches a forwarder here, which
// goes through one shared table pointer. The exported entry function has to run first: it checks
// the table offered, stores it and hands back the functions that report availability and make a
// backend. A later accepted call replaces the table for all forwarders at once.
std::atomic<const detail::GtkPluginCore*> g_core{nullptr};

const detail::GtkPluginCore& core() {
    // Acquire pairs with the release store in the entry point: a thread that sees the pointer also
    // sees the table filled in behind it.
    const detail::GtkPluginCore* table = g_core.load(std::memory_order_acquire);
    if (!table)
        throw std::logic_error("the GTK plugin was called before its entry point");
    return *table;
}

const detail::GtkPluginEntry ENTRY{&detail::gtkAvailable, &detail::makeGtkScreenBackend};

} // namespace

HWND getParent(HWND hwnd) {
    return core().getParent(hwnd);
}

std::uint32_t getWindowStyle(HWND hwnd) {
    return core().getWindowStyle(hwnd);
}

bool getClientRect(HWND hwnd, Rect& rect) {
    return core().getClientRect(hwnd, rect);
}

std::vector<MenuItemInfo> getMenuItems(HMENU menu) {
    return core().getMenuItems(menu);
}

HGDIOBJ getStockObject(int which) {
    return core().getStockObject(which);
}

bool getLogFont(HFONT font, LogFont& out) {
    return core().getLogFont(font, out);
}

namespace detail {

std::optional<BitmapData> gdiBitmap(HBITMAP bitmap) {
    return core().gdiBitmap(bitmap);
}

std::optional<BrushData> gdiBrush(HBRUSH brush) {
    return core().gdiBrush(brush);
}

std::optional<ImageListData> gdiImageList(HIMAGELIST list) {
    return core().gdiImageList(list);
}

} // namespace detail

} // namespace DidaruzuDovodoro::Platform::Windowing

extern "C" __attribute__((visibility("default")))
const DidaruzuDovodoro::Platform::Windowing::detail::GtkPluginEntry*
brontheimWindowingGtkPlugin(const DidaruzuDovodoro::Platform::Windowing::detail::GtkPluginCore* core) {
    using namespace DidaruzuDovodoro::Platform::Windowing;
    // Null is tested before the fields are read. A refusal returns before the store, so an earlier
    // binding stays in force.
    if (!core || core->version != detail::GTK_PLUGIN_VERSION || core->size != sizeof(detail::GtkPluginCore))
        return nullptr;
    g_core.store(core, std::memory_order_release);
    return &ENTRY;
}
