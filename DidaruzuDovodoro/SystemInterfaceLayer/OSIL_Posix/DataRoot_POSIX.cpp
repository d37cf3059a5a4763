// The data root over the environment and the password database.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

namespace {

// An unset variable and one set to nothing look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The folder below base: "/a//" and "b" give "/a/b", "/" and "b" give "/b".
std::string below(std::string base, const char* name) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + name;
}

} // namespace

// HOME wins when it is not empty; otherwise the password entry of the real user id is asked. Empty
// when neither gives a folder.
std::string getHomeFolder() {
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    // The strings of entry point into this buffer, so the folder is copied into the returned
    // string before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        return result->pw_dir;
    return {};
}

// Returns the variable's value only when it starts with a slash. A relative value counts as unset,
// so callers fall through to their next choice.
std::string getAbsoluteFolderVariable(const char* name) {
    const std::string value = environment(name);
    if (value.empty() || value[0] == '/')
        return value;
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The insertion succeeds once per name and value pair, so a repeated call stays quiet
        // while a changed value is reported again. The lock ends before the output is written.
        first = reported.emplace(name, value).second;
    }
    if (first)
        writeDebugOutput(
            widen(fmt::format("Warning: ignoring {}=\"{}\", not an absolute path\n", name, value)));
    return {};
}

// Tries BRONTHEIM_HOME as it is, then a subfolder of XDG_DATA_HOME, then one of the home folder.
// The result ends in exactly one slash, or is empty when no base was found.
std::string getDataRootPath() {
    std::string root = getAbsoluteFolderVariable("BRONTHEIM_HOME");
    if (root.empty()) {
        if (const std::string xdg = getAbsoluteFolderVariable("XDG_DATA_HOME"); !xdg.empty()) {
            root = below(xdg, "brontheim");
        } else if (const std::string home = getHomeFolder(); !home.empty()) {
            root = below(home, ".local/share/brontheim");
        } else {
            return {};
        }
    }
    // Strips all trailing slashes before one is put back: "/data//" gives "/data/", and "/"
    // shrinks to nothing and comes back as "/".
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + "/";
}

std::string getDataRootShown() {
    std::string root = getDataRootPath();
    // Drops the closing slash for display, but a root of "/" and an empty result stay as they are.
    if (root.size() > 1)
        root.pop_back();
    return root;
}

// Names the variable that decides the root. The tests must keep the order of getDataRootPath, or
// the name shown would not belong to the path in use.
std::string getDataRootSetting() {
    if (!getAbsoluteFolderVariable("BRONTHEIM_HOME").empty())
        return "$BRONTHEIM_HOME";
    if (!getAbsoluteFolderVariable("XDG_DATA_HOME").empty())
        return "$XDG_DATA_HOME";
    return "$HOME";
}

} // namespace DidaruzuDovodoro::OSIL
