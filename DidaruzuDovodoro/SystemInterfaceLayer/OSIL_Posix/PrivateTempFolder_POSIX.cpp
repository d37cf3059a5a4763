// Private temporary folders named after their process, and the sweep of those whose process died.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Creates a temporary folder whose name carries the id of the process that made it, and removes it
// when the object is destroyed. Before making a new one, the constructor sweeps the same root for
// folders with the same prefix whose process no longer exists, which clears what a crashed run
// left behind. The name built in the constructor and the one taken apart in folderOwner must keep
// the same form, or the sweep finds nothing.
constexpr size_t RANDOM_PART = 6; // mkdtemp's XXXXXX

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id of a folder name "<prefix>-<pid>-XXXXXX"; 0 for any other name.
pid_t folderOwner(std::string_view entry, std::string_view prefix) {
    // The 3 stands for two dashes and at least one digit. With prefix "app", "app-4711-aB3xY9"
    // leaves "4711-aB3xY9" as rest, of which the last six characters are the random part and
    // "4711" the id.
    if (entry.size() < prefix.size() + 3 + RANDOM_PART || entry.substr(0, prefix.size()) != prefix ||
        entry[prefix.size()] != '-')
        return 0;
    const std::string_view rest = entry.substr(prefix.size() + 1);
    const std::string_view random = rest.substr(rest.size() - RANDOM_PART);
    if (rest[rest.size() - RANDOM_PART - 1] != '-' ||
        !std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        return 0;
    const std::string_view digits = rest.substr(0, rest.size() - RANDOM_PART - 1);
    // strtol would also take a sign or leading blanks, so digits are checked first. Ten digits are
    // enough for the largest id; 9999999999 passes here and fails the INT_MAX test below.
    if (!isDigits(digits) || digits.size() > 10)
        return 0;
    const long pid = std::strtol(std::string(digits).c_str(), nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A slash would put the folder somewhere other than directly under the root.
void checkPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.find('/') != std::string_view::npos)
        throw std::invalid_argument("a private temporary folder's prefix is a name without '/'");
}

} // namespace

std::string privateTempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

size_t removeAbandonedTempFolders(const std::string& folder, std::string_view prefix) {
    checkPrefix(prefix);
    const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir)
        return 0;
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        // An id of 0 has to be skipped before the kill, since kill(0, 0) addresses the caller's
        // own process group. Signal 0 sends nothing and just tests whether the process exists;
        // ESRCH is the one answer that lets the folder go.
        const pid_t owner = folderOwner(entry->d_name, prefix);
        // A process of another user that still runs answers EPERM: its folder stays.
        if (owner == 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        // The entry itself is examined, not what a link points to, so a symbolic link fails the
        // directory test. Folders of another user, or writable by group or others, are left alone.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            continue;
        if (removeDirectoryTree(joinPath(folder, entry->d_name)))
            ++removed;
    }
    return removed;
}

PrivateTempFolder::PrivateTempFolder(std::string_view prefix) {
    checkPrefix(prefix);
    const std::string root = privateTempRoot();
    removeAbandonedTempFolders(root, prefix);
    std::string name = joinPath(root, std::string(prefix) + "-" + std::to_string(::getpid()) + "-XXXXXX");
    // mkdtemp replaces the X characters inside name and creates the folder with access for its
    // owner alone.
    if (::mkdtemp(name.data()) == nullptr) {
        lastOsError(name);
        throw std::runtime_error(
            withOsReason("cannot make a private temporary folder " + name, getLastOsReason()));
    }
    // Set after the folder exists. If the constructor throws earlier, the destructor does not run
    // and nothing is removed.
    m_path = name;
}

PrivateTempFolder::~PrivateTempFolder() {
    try {
        removeDirectoryTree(m_path);
    } catch (...) {
        // What cannot be removed now the next run of the program removes.
    }
}

} // namespace DidaruzuDovodoro::OSIL
