// Peers that run as another local user ("nobody"), for tests of what a listener grants to users
// other than its own. Changing the uid needs root: elsewhere these tests skip, saying why.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr const char* OTHER_USER = "nobody";
inline constexpr const char* SETPRIV = "/usr/bin/setpriv";

struct OtherUserIds {
    uid_t uid;
    gid_t gid;
};

// The ids of OTHER_USER; empty when the account is missing.
inline std::optional<OtherUserIds> otherUserIds() {
    const passwd* entry = ::getpwnam(OTHER_USER);
    if (!entry)
        return std::nullopt;
    return OtherUserIds{entry->pw_uid, entry->pw_gid};
}

// Empty when a peer can be run as another user; else the reason it cannot (for GTEST_SKIP).
inline std::optional<std::string> otherUserUnavailable() {
    if (::geteuid() != 0)
        return std::string("running a peer as another user needs root (setpriv)");
    const auto ids = otherUserIds();
    if (!ids || ids->uid == 0)
        return std::string("no unprivileged account \"") + OTHER_USER + "\"";
    if (::access(SETPRIV, X_OK) != 0)
        return std::string(SETPRIV) + " is missing (util-linux)";
    return std::nullopt;
}

// The argument vector that runs argv as OTHER_USER, without supplementary groups; argv[0] must
// be an absolute path. Start it with ChildOptions::program empty (or SETPRIV).
inline std::vector<std::string> asOtherUser(const std::vector<std::string>& argv) {
    const auto ids = otherUserIds();
    std::vector<std::string> prefixed{SETPRIV, "--reuid=" + std::to_string(ids ? ids->uid : 65534),
                                      "--regid=" + std::to_string(ids ? ids->gid : 65534), "--clear-groups",
                                      "--"};
    prefixed.insert(prefixed.end(), argv.begin(), argv.end());
    return prefixed;
}

// Inside a forked body (ChildProcess::fork): drops to OTHER_USER for good; false when it could
// not, and the body should then end without acting.
inline bool becomeOtherUser() {
    const auto ids = otherUserIds();
    if (!ids)
        return false;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(ids->gid, ids->gid, ids->gid) == 0 &&
           ::setresuid(ids->uid, ids->uid, ids->uid) == 0 && ::geteuid() == ids->uid;
}

// A copy of the file that every local user can read, for a peer's script run as OTHER_USER: the
// source tree may lie in a folder only its owner can enter (a checkout in a private temporary
// folder). The copies keep their names, in one folder of /tmp per process that every user can
// enter, removed when the process ends; each file is copied once.
inline std::string sharedCopy(const std::string& path) {
    namespace fs = std::filesystem;
    struct Folder {
        Folder() {
            std::string pattern = "/tmp/brontheim-shared-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("mkdtemp failed for " + pattern);
            path = pattern;
            fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        fs::path path;
        std::mutex lock;
        std::map<std::string, std::string> copies;
    };
    static Folder folder;
    const std::lock_guard<std::mutex> guard(folder.lock);
    std::string& copy = folder.copies[path];
    if (copy.empty()) {
        const fs::path target = folder.path / fs::path(path).filename();
        fs::copy_file(path, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        copy = target.string();
    }
    return copy;
}

} // namespace testsupport
