// Platform folders over the environment: the data root and the XDG desktop folders.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Builds the folder and shortcut paths of the application as wide strings. One family of paths
// hangs from the data root, the other from the desktop folders that getSpecialFolderPath works out
// from the environment and the user's home. Directory getters return text ending in a slash, so
// longer paths are made by plain concatenation. When no base folder can be found, a
// FilesystemError is thrown from the base getter and passes through each getter built on it.
const wchar_t* const SHORTCUT_FILE_NAME = L"Brontheim Voice.lnk";

constexpr int FOLDER_PROGRAMS = 2;
constexpr int FOLDER_START_MENU = 11;
constexpr int FOLDER_DESKTOP = 16;

// An unset variable and one set to nothing both come back as an empty string, so callers test just
// for empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The size check keeps the root folder: "/srv/data//" becomes "/srv/data", while "/" stays "/". An
// empty path stays empty.
std::string stripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// $XDG_DATA_HOME (only an absolute one counts), else ~/.local/share; empty when unknown.
std::string xdgDataHome() {
    const std::string data = getAbsoluteFolderVariable("XDG_DATA_HOME");
    if (!data.empty()) {
        return stripTrailingSlashes(data);
    }
    const std::string home = getHomeFolder();
    return home.empty() ? std::string() : stripTrailingSlashes(home) + "/.local/share";
}

// XDG_DESKTOP_DIR from the environment or user-dirs.dirs, else ~/Desktop.
std::string desktopDirectory() {
    const std::string home = stripTrailingSlashes(getHomeFolder());
    // The environment wins; the configuration file is read when the variable is unset or empty.
    std::string desktop = environment("XDG_DESKTOP_DIR");
    if (desktop.empty()) {
        std::string config = environment("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config. With no home either,
        // config stays empty and no file is opened.
        if (config.empty() || config[0] != '/') {
            config = home.empty() ? std::string() : home + "/.config";
        }
        if (!config.empty()) {
            std::ifstream dirs(config + "/user-dirs.dirs");
            std::string line;
            const std::string key = "XDG_DESKTOP_DIR=";
            while (std::getline(dirs, line)) {
                if (line.compare(0, key.size(), key) != 0) {
                    continue;
                }
                // The loop goes on after a match, so the last XDG_DESKTOP_DIR line in the file
                // decides.
                desktop = line.substr(key.size());
                if (desktop.size() >= 2 && desktop.front() == '"' && desktop.back() == '"') {
                    desktop = desktop.substr(1, desktop.size() - 2);
                }
            }
        }
    }
    // The value is not run through a shell, so a leading $HOME is replaced here: with home
    // "/home/user", "$HOME/Bureau" becomes "/home/user/Bureau". The 5 is the length of "$HOME".
    if (desktop.compare(0, 5, "$HOME") == 0) {
        desktop = home.empty() ? std::string() : home + desktop.substr(5);
    }
    // Catches a missing entry and a relative path alike. Without a home the result is empty, which
    // getSpecialFolderPath turns into an exception.
    if (desktop.empty() || desktop[0] != '/') {
        desktop = home.empty() ? std::string() : home + "/Desktop";
    }
    return stripTrailingSlashes(desktop);
}

} // namespace

std::wstring getApplicationName() {
    return L"BrontheimVoice";
}
std::wstring getApplicationFileName() {
    return L"BrontheimVoice.exe";
}
std::wstring getFlashRootKeyName() {
    return L"FlashRoot";
}
std::wstring getRamRootKeyName() {
    return L"RamRoot";
}
std::wstring getLastConfigMD5KeyName() {
    return L"LastConfigMD5";
}
std::wstring getSoftwareKeyName() {
    return L"Software\\Brontheim";
}

// The getters below append names such as "Common/" with no separator of their own, so they rely on
// this text ending in a slash.
std::wstring getDataRoot() {
    const std::string root = getDataRootPath();
    if (root.empty()) {
        throw FilesystemError("Cannot find the data root: BRONTHEIM_HOME, XDG_DATA_HOME and HOME are not set",
                              OS_ERROR_PATH_NOT_FOUND);
    }
    return widen(root);
}

std::wstring getCommonDirectory() {
    return getDataRoot() + L"Common/";
}
std::wstring getLogDirectory() {
    return getDataRoot() + L"Log/";
}
std::wstring getCommonBinDirectory() {
    return getCommonDirectory() + getApplicationName() + L"/Bin/";
}
std::wstring getSystringDirectory() {
    return getCommonDirectory() + getApplicationName() + L"/Systring/";
}
std::wstring getSystringFilePath() {
    return getSystringDirectory() + L"systring.vtx";
}

std::wstring getClientModuleDataDirectory() {
    return getCommonDirectory() + L"Modules/VextrelInProcessModule_Client/Data/";
}

std::wstring getMeridaneModuleDataDirectory() {
    return getCommonDirectory() + L"Modules/VextrelInProcessModule_Meridane/Data/";
}

std::wstring getTaskRunnerDataDirectory() {
    return getCommonDirectory() + L"Modules/TaskRunner/Data/";
}

std::wstring getCommonShortcutPath() {
    return getCommonDirectory() + getApplicationName() + L"/" + SHORTCUT_FILE_NAME;
}

std::wstring getProgramsDirectory() {
    return getSpecialFolderPath(FOLDER_PROGRAMS) + L"/";
}
std::wstring getProgramsBinDirectory() {
    return getProgramsDirectory() + getApplicationName() + L"/Bin/";
}
std::wstring getProgramsModulesDirectory() {
    return getProgramsDirectory() + getApplicationName() + L"/Modules/";
}

std::wstring getStartMenuShortcutPath() {
    return getSpecialFolderPath(FOLDER_START_MENU) + L"/" + SHORTCUT_FILE_NAME;
}

std::wstring getDesktopShortcutPath() {
    return getSpecialFolderPath(FOLDER_DESKTOP) + L"/" + SHORTCUT_FILE_NAME;
}

// Takes the numeric folder ids defined above. Programs and start menu share one place, the
// "applications" folder under the XDG data home; an id not handled here leaves folder empty and
// throws.
std::wstring getSpecialFolderPath(int folderId) {
    std::string folder;
    if (folderId == FOLDER_PROGRAMS || folderId == FOLDER_START_MENU) {
        const std::string data = xdgDataHome();
        folder = data.empty() ? std::string() : data + "/applications";
    } else if (folderId == FOLDER_DESKTOP) {
        folder = desktopDirectory();
    }
    if (folder.empty()) {
        throw FilesystemError(fmt::format("Could not perform SHGetSpecialFolderPath for dir ID {:x}",
                                          static_cast<unsigned>(folderId)),
                              OS_ERROR_PATH_NOT_FOUND);
    }
    // Callers append "/" themselves, so the root folder is returned as an empty string: a desktop
    // of "/" then gives "/" plus the file name, without a double slash.
    return widen(folder == "/" ? std::string() : folder);
}

} // namespace DidaruzuDovodoro::OSIL
