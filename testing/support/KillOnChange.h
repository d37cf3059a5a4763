// A power cut at a chosen moment of a write: runs a program and kills it (SIGKILL) as soon as a
// watched file or folder changes for the n-th time, seen through inotify (the wait blocks on the
// kernel's events; nothing polls with pauses). The watches are set before the program starts.
// ChangeWatch waits on such changes for a test that kills a program it runs otherwise.
#pragma once

#include "testing/support/ChildProcess.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The changes of watched paths from the watch's making on: creation, writing, deletion, a rename
// into or out of a folder, a change of attributes. Made before what changes them starts, so that
// none is missed; a wait blocks on the kernel's events.
class ChangeWatch {
public:
    explicit ChangeWatch(const std::vector<WatchedPath>& watched)
        : m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        constexpr uint32_t CHANGES = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        for (const WatchedPath& w : watched) {
            const std::filesystem::path folder = w.isFolder ? w.path : w.path.parent_path();
            const int descriptor =
                m_inotify < 0 ? -1 : ::inotify_add_watch(m_inotify, folder.c_str(), CHANGES);
            if (descriptor >= 0)
                m_watches.push_back({descriptor, w.isFolder ? std::string() : w.path.filename().string()});
        }
    }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ~ChangeWatch() {
        if (m_inotify >= 0)
            ::close(m_inotify);
    }

    // False when inotify could not be had.
    bool valid() const { return m_inotify >= 0; }
    // Changes seen so far, and the entry of the last one ("" for a folder itself).
    unsigned changes() const { return m_changes; }
    const std::string& lastChanged() const { return m_lastChanged; }

    // Waits until done() holds, asked at the start and after each change; false when the
    // deadline passes first.
    bool await(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
        if (done())
            return true;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // A short slice only so that a done() that no change makes true (a program's end) is
            // noticed.
            pollfd entry{m_inotify, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) <= 0) {
                if (done())
                    return true;
                continue;
            }
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            for (ssize_t offset = 0; got > 0 && offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                bool counts = false;
                for (const Watch& w : m_watches)
                    counts =
                        counts || (w.descriptor == event->wd && (w.onlyName.empty() || w.onlyName == name));
                if (!counts)
                    continue;
                ++m_changes;
                m_lastChanged = name;
                if (done())
                    return true;
            }
        }
    }

private:
    struct Watch {
        int descriptor;
        std::string onlyName; // empty: any entry
    };
    int m_inotify;
    std::vector<Watch> m_watches;
    unsigned m_changes = 0;
    std::string m_lastChanged;
};

// Starts argv and kills it at the `nthChange`-th change (1: the first) of the watched paths.
// Waits at most `bound` for that, then for the program's end.
inline KillOnChangeResult runAndKillOnChange(const std::vector<std::string>& argv,
                                             const ChildOptions& options,
                                             const std::vector<WatchedPath>& watched, unsigned nthChange = 1,
                                             std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    KillOnChangeResult result;
    ChangeWatch watch(watched);
    if (!watch.valid())
        return result;
    ChildProcess child = ChildProcess::start(argv, options);
    result.started = child.started();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (result.started &&
        watch.await([&] { return watch.changes() >= nthChange || !child.running(); }, deadline) &&
        watch.changes() >= nthChange && child.signal(SIGKILL)) {
        result.killed = true;
        result.changedName = watch.lastChanged();
    }
    result.exitCode = child.exitCode(bound);
    result.output = child.output();
    return result;
}

} // namespace testsupport
