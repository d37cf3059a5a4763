// Peer process of the process and named-event tests. Its arguments are a script of commands,
// run in order; a word that is no command ends the script with exit code 2.
//   set NAME | open NAME manual|auto | wait NAME MS (exit 1 on time-out)
//   starting | success | shuttingdown | progress COUNT MS (sleep, then shuttingdown, COUNT times)
//   holdshutdown | waitshutdown | hang | sleep MS | exit CODE | crash CODE (ends without closing anything)
//   kill-self | writepid FILE | report FILE (argv and inherited descriptors) | note WORD
//   guard NAME (exit 10 when another instance runs, 12 on activation time-out) | running | shutdown
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {
// Handles opened by the open command, kept under the name as it stands in the script. A later set
// or wait of that name uses the same handle, with the mode it was opened in.
std::map<std::string, EventHandle> g_held;
// Stays set from holdshutdown until the process ends, so the event is held while later commands
// run.
EventHandle g_shutdown;
// Filled by the guard command. The running and shutdown commands use it directly, so a script must
// put guard before them.
std::unique_ptr<SingleInstanceGuard> g_guard;

// The manual flag counts only for a name that is not held. In that case the handle belongs to the
// caller alone and is dropped when its command ends.
EventHandle eventFor(const std::string& name, bool manual) {
    auto it = g_held.find(name);
    if (it != g_held.end())
        return it->second;
    return openNamedEventObject(widen(name), manual, false);
}

void report(const char* path, int argc, char** argv) {
    FILE* out = fopen(path, "w");
    if (!out)
        _exit(3);
    for (int i = 0; i < argc; ++i)
        fprintf(out, "arg %s\n", argv[i]);
    if (DIR* dir = opendir("/proc/self/fd")) {
        // The listing has its own descriptor, which appears in it too; it is skipped below like
        // the output file and 0 to 2.
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            int fd = atoi(entry->d_name);
            // The names "." and ".." are no numbers: atoi gives 0 for them, and the test on the
            // first character drops them as well.
            if (entry->d_name[0] != '.' && fd > 2 && fd != own && fd != fileno(out))
                fprintf(out, "fd %d\n", fd);
        }
        closedir(dir);
    }
    fclose(out);
}
} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        // Takes the following word and moves i onto it, so the loop goes on behind it. For "set A
        // exit 0", i goes from 1 to 2 here and the loop then reads word 3.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc)
                _exit(2);
            return argv[++i];
        };
        if (command == "set") {
            // When no event can be had the command does nothing and the script goes on; wait, in
            // contrast, ends it.
            if (auto event = eventFor(next(), true))
                event->set();
        } else if (command == "open") {
            // Each argument is taken in a statement of its own, which fixes the order. Two next()
            // calls in one argument list could run in either order.
            const std::string name = next();
            // Any word other than "manual" means auto.
            const bool manual = std::strcmp(next(), "manual") == 0;
            // An empty result is stored as well, and a later wait then exits with 1 without trying
            // to open again.
            g_held[name] = openNamedEventObject(widen(name), manual, false);
        } else if (command == "wait") {
            const std::string name = next();
            const uint32_t ms = static_cast<uint32_t>(atol(next()));
            auto event = eventFor(name, true);
            // An event that could not be opened gives the same exit code as a time-out.
            if (!event || !event->waitFor(ms))
                _exit(1);
        } else if (command == "starting") {
            signalStartingUp();
        } else if (command == "success") {
            signalStartSuccessful();
        } else if (command == "shuttingdown") {
            signalShuttingDown();
        } else if (command == "progress") {
            const int count = atoi(next());
            const uint32_t ms = static_cast<uint32_t>(atol(next()));
            for (int k = 0; k < count; ++k) {
                // The pause comes first: "progress 3 100" signals after about 100, 200 and 300 ms.
                OSIL::sleep(ms);
                signalShuttingDown();
            }
        } else if (command == "holdshutdown") {
            g_shutdown = createNamedShutdownEvent(0);
        } else if (command == "waitshutdown") {
            // Takes over the event of an earlier holdshutdown. The wait has no time-out, so the
            // script goes on only once the event is set.
            if (!g_shutdown)
                g_shutdown = createNamedShutdownEvent(0);
            g_shutdown->waitFor(INFINITE_WAIT);
        } else if (command == "hang") {
            // pause() returns after a handled signal, hence the loop.
            for (;;)
                pause();
        } else if (command == "sleep") {
            OSIL::sleep(static_cast<uint32_t>(atol(next())));
        } else if (command == "exit") {
            // Runs exit handlers and destroys the globals, so held events and the guard go through
            // their destructors; crash uses _exit to skip just that.
            std::exit(atoi(next()));
        } else if (command == "crash") {
            _exit(atoi(next()));
        } else if (command == "kill-self") {
            raise(SIGKILL);
        } else if (command == "writepid") {
            FILE* out = fopen(next(), "w");
            if (!out)
                _exit(3);
            fprintf(out, "%d\n", static_cast<int>(getpid()));
            fclose(out);
        } else if (command == "report") {
            report(next(), argc, argv);
        } else if (command == "note") {
            // The word is taken and dropped. Its use is to stand in argv, where report prints it.
            next();
        } else if (command == "guard") {
            g_guard = std::make_unique<SingleInstanceGuard>(widen(next()));
            // Three outcomes: true lets the script go on, false ends with 10, the exception with
            // 12. Both endings use _exit, so the guard's destructor does not run.
            try {
                if (!g_guard->enterStartup())
                    _exit(10);
            } catch (const SingleInstanceGuard::activation_timeout_error&) {
                _exit(12);
            }
        } else if (command == "running") {
            g_guard->enterRunning();
        } else if (command == "shutdown") {
            g_guard->enterShutdown();
        } else {
            fprintf(stderr, "unknown command %s\n", command.c_str());
            // Returning from main destroys the globals, unlike the _exit(2) for a missing
            // argument.
            return 2;
        }
    }
    return 0;
}
