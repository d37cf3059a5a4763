// The GTK backend's entry points in the core: the plugin loaded on first use, only when a
// display is named, and kept for the process (GTK's type system and threads live on).
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/GtkPlugin.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

namespace fs = std::filesystem;

const detail::GtkPluginCore CORE_TABLE{
    .gdiBitmap = &detail::gdiBitmap,
    .gdiBrush = &detail::gdiBrush,
    .gdiImageList = &detail::gdiImageList,
    .getClientRect = &getClientRect,
    .getLogFont = &getLogFont,
    .getMenuItems = &getMenuItems,
    .getParent = &getParent,
    .getStockObject = &getStockObject,
    .getWindowStyle = &getWindowStyle,
};

struct PluginState {
    std::mutex mutex;
    bool tried = false;
    detail::GtkPluginEntryFunction* entry = nullptr;
    std::string problem;
};

PluginState& pluginState() {
    static PluginState state;
    return state;
}

// $BRONTHEIM_WINDOWING_GTK_PLUGIN alone when set; else the plugin beside the library or program
// holding this core (the display module in the install folder), beside the program, then in
// the bin folder beside the program's folder (test programs run from <build>/tests).
std::vector<fs::path> pluginCandidates() {
    if (const char* named = std::getenv("BRONTHEIM_WINDOWING_GTK_PLUGIN"); named && *named)
        return {fs::path(named)};
    std::vector<fs::path> folders;
    const fs::path own(
        OSIL::narrow(OSIL::DynamicLibrary::fileContaining(reinterpret_cast<const void*>(&pluginCandidates))));
    if (own.is_absolute())
        folders.push_back(own.parent_path());
    try {
        const fs::path program(OSIL::narrow(OSIL::getExeDirectory()));
        folders.push_back(program);
        folders.push_back(program / ".." / "bin");
    } catch (const std::exception&) {
    }
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        const fs::path file = (folder / detail::GTK_PLUGIN_FILE).lexically_normal();
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return files;
}

// Under the state's lock. One attempt per process: a plugin that failed once is not retried.
detail::GtkPluginEntryFunction* loadPlugin(PluginState& state) {
    if (state.tried)
        return state.entry;
    state.tried = true;
    std::string looked;
    for (const fs::path& file : pluginCandidates()) {
        std::error_code error;
        if (!fs::is_regular_file(file, error)) {
            looked += (looked.empty() ? "" : ", ") + file.string();
            continue;
        }
        OSIL::DynamicLibrary library;
        if (!library.open(OSIL::widen(file.string()))) {
            state.problem = "cannot load " + file.string() + ": " + OSIL::narrow(library.errorText());
            return nullptr;
        }
        auto* entry = library.findSymbolAs<detail::GtkPluginEntryFunction>(detail::GTK_PLUGIN_ENTRY);
        const std::string lookup = entry ? std::string() : OSIL::narrow(library.errorText());
        // Never unloaded, not even when refused: its libraries may have started threads.
        library.release();
        if (!entry) {
            state.problem = file.string() + " has no entry point: " + lookup;
            return nullptr;
        }
        if (!entry(&CORE_TABLE)) {
            state.problem = file.string() + " is of another build";
            return nullptr;
        }
        state.entry = entry;
        return entry;
    }
    state.problem = "no GTK plugin (looked for " + looked + ")";
    return nullptr;
}

// The plugin's functions bound to this core, or null (the reason in the state's problem).
const detail::GtkPluginEntry* pluginEntry() {
    PluginState& state = pluginState();
    std::lock_guard<std::mutex> lock(state.mutex);
    detail::GtkPluginEntryFunction* entry = loadPlugin(state);
    // Bound again each time: another copy of the core in the process may have loaded it since.
    return entry ? entry(&CORE_TABLE) : nullptr;
}

void noteProblem(const std::string& problem) {
    PluginState& state = pluginState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.problem = problem;
}

const char* const NO_DISPLAY = "GTK cannot start: no display can be opened";

} // namespace

bool gtkBackendAvailable() {
    if (!displayNamed())
        return false;
    const detail::GtkPluginEntry* entry = pluginEntry();
    if (!entry)
        return false;
    if (entry->available())
        return true;
    noteProblem(NO_DISPLAY);
    return false;
}

std::unique_ptr<Backend> makeGtkBackend() {
    if (!displayNamed())
        throw std::runtime_error(NO_DISPLAY);
    const detail::GtkPluginEntry* entry = pluginEntry();
    if (!entry)
        throw std::runtime_error("the GTK display backend is not available: " + detail::gtkBackendProblem());
    return entry->makeBackend();
}

namespace detail {

std::string gtkBackendProblem() {
    PluginState& state = pluginState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.problem;
}

} // namespace detail

} // namespace DidaruzuDovodoro::Platform::Windowing
