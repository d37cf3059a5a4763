// The GTK backend's plugin (libbrontheim_windowing_gtk.so, loaded on demand): its entry point, the
// core functions the core hands it, and what it hands back. GTK and WebKit are mapped only by
// the plugin, so a process that never shows a window on a screen never loads them.
#pragma once

#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Internal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

// Raised whenever either table below changes: a plugin of another build refuses the core.
inline constexpr std::uint32_t GTK_PLUGIN_VERSION = 1;
inline constexpr const char* GTK_PLUGIN_FILE = "libbrontheim_windowing_gtk.so";
inline constexpr const char* GTK_PLUGIN_ENTRY = "brontheimWindowingGtkPlugin";

// What the backend uses of the core, taken from the copy of the core that loaded the plugin (a
// test program links one, the display module another: the plugin holds none of its own).
struct GtkPluginCore {
    std::uint32_t version = GTK_PLUGIN_VERSION;
    std::uint32_t size = sizeof(GtkPluginCore);
    std::optional<BitmapData> (*gdiBitmap)(HBITMAP);
    std::optional<BrushData> (*gdiBrush)(HBRUSH);
    std::optional<ImageListData> (*gdiImageList)(HIMAGELIST);
    bool (*getClientRect)(HWND, Rect&);
    bool (*getLogFont)(HFONT, LogFont&);
    std::vector<MenuItemInfo> (*getMenuItems)(HMENU);
    HWND (*getParent)(HWND);
    HGDIOBJ (*getStockObject)(int);
    std::uint32_t (*getWindowStyle)(HWND);
};

struct GtkPluginEntry {
    // GTK initialises on a display (tried once per process; GTK stays up once it is).
    bool (*available)();
    // Throws std::runtime_error when GTK cannot start.
    std::unique_ptr<Backend> (*makeBackend)();
};

// The entry point: binds the plugin to `core` (the caller's table from now on; it must outlive
// the backends made) and returns the plugin's functions, or null when `core` is of another
// version. Called again by each copy of the core before it makes a backend.
using GtkPluginEntryFunction = const GtkPluginEntry*(const GtkPluginCore* core);

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
