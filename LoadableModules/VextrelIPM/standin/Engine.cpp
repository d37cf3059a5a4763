// Stand-in of the terminal library's engine start and stop: YARV_startTerminal blocks until VXTL_Shutdown.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <condition_variable>
#include <mutex>

using VextrelApplication::standin::record;

namespace {

// The terminal's run state: YARV_startTerminal waits for a stop request and consumes it.
struct Terminal {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
};

Terminal& terminal() {
    static Terminal t;
    return t;
}

} // namespace

extern "C" {

int YARV_startTerminal(void) {
    record("YARV_startTerminal");
    Terminal& t = terminal();
    std::unique_lock<std::mutex> lock(t.mutex);
    t.changed.wait(lock, [&] { return t.stopRequested; });
    t.stopRequested = false;
    lock.unlock();
    record("YARV_startTerminal.returned");
    return 0;
}

void VXTL_Shutdown(void) {
    record("VXTL_Shutdown");
    Terminal& t = terminal();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stopRequested = true;
    }
    t.changed.notify_all();
    constexpr wchar_t line[] = L"VXTL_Shutdown:  EVENT_shutdown success";
    QXLD_LogMessage(line, static_cast<unsigned>(sizeof line / sizeof line[0] - 1));
}

} // extern "C"
