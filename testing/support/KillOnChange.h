// A power cut at a chosen moment of a write: runs a program and kills it (SIGKILL) as soon as a
// watched file or folder changes for the n-th time, seen through inotify (the wait blocks on the
// kernel's events; nothing polls with pauses). The watches are set before the program starts.
#pragma once

#include "testing/support/ChildProcess.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct KillOnChangeResult {
    bool started = false;
    // The program was killed at the event asked for (else it ended, or the bound passed, first).
    bool killed = false;
    int exitCode = -1;         // 128 + 9 when killed
    std::string changedName{}; // the entry whose change ended it ("" for the folder itself)
    std::string output{};      // what it wrote, when options redirect it to capture
};

// A change to watch: a folder (every entry directly in it, and the folder itself), or one file
// (its folder's events for that name only).
struct WatchedPath {
    std::filesystem::path path;
    bool isFolder = false;
};

// Starts argv and kills it at the `nthChange`-th change (1: the first) of the watched paths:
// creation, writing, deletion, a rename into or out of a folder, a change of attributes. Waits at
// most `bound` for that, then for the program's end.
inline KillOnChangeResult runAndKillOnChange(const std::vector<std::string>& argv,
                                             const ChildOptions& options,
                                             const std::vector<WatchedPath>& watched, unsigned nthChange = 1,
                                             std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    KillOnChangeResult result;
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0)
        return result;
    constexpr uint32_t CHANGES = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    struct Watch {
        int descriptor;
        std::string onlyName; // empty: any entry
    };
    std::vector<Watch> watches;
    for (const WatchedPath& w : watched) {
        const std::filesystem::path folder = w.isFolder ? w.path : w.path.parent_path();
        const int descriptor = ::inotify_add_watch(inotify, folder.c_str(), CHANGES);
        if (descriptor >= 0)
            watches.push_back({descriptor, w.isFolder ? std::string() : w.path.filename().string()});
    }
    ChildProcess child = ChildProcess::start(argv, options);
    result.started = child.started();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    unsigned seen = 0;
    alignas(inotify_event) char buffer[8192];
    while (result.started && !result.killed && child.running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // A short slice only so that a program ending without any change is noticed.
        pollfd entry{inotify, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) <= 0)
            continue;
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        for (ssize_t offset = 0; got > 0 && offset < got && !result.killed;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            bool counts = false;
            for (const Watch& w : watches)
                counts = counts || (w.descriptor == event->wd && (w.onlyName.empty() || w.onlyName == name));
            if (counts && ++seen == nthChange) {
                child.signal(SIGKILL);
                result.killed = true;
                result.changedName = name;
            }
        }
    }
    ::close(inotify);
    result.exitCode = child.exitCode(bound);
    result.output = child.output();
    return result;
}

} // namespace testsupport
