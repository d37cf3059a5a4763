// Stand-in of the engine's terminal start and stop: YARV_startTerminal brings the terminal library
// up through the STARTUP_ calls, as the engine does, and runs it until VXTL_Shutdown has event
// control shut the terminal down.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/standin/CommStandin.h"
#include "LoadableModules/VextrelIPM/standin/DialogNodeStandin.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

using VextrelApplication::standin::record;

namespace {

// How long event control may take to turn the terminal off, and the run to end after it.
constexpr uint32_t SHUTDOWN_TIMEOUT_SECONDS = 30;
constexpr auto RUN_END_BOUND = std::chrono::seconds(30);
// How long the library's threads may take to end once the run is over.
constexpr uint32_t THREADS_END_MS = 10000;
// How long the stand-in nodes may take to be woken once the run has begun.
constexpr uint32_t STANDIN_AWAKE_BOUND_MS = 10000;

enum class Phase { Idle, Starting, Running };

// The terminal's run state: a stop request is consumed by the start it stops.
struct Terminal {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
    Phase phase = Phase::Idle;
};

Terminal& terminal() {
    static Terminal t;
    return t;
}

void logLine(const std::wstring& text) {
    QXLD_LogMessage(text.c_str(), static_cast<unsigned>(text.size()));
}

} // namespace

extern "C" {

int YARV_startTerminal(void) {
    record("YARV_startTerminal");
    Terminal& t = terminal();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.stopRequested) {
            t.stopRequested = false;
            record("YARV_startTerminal.returned");
            return 0;
        }
        t.phase = Phase::Starting;
    }
    // The engine starts the thread profilers before the library's threads register with them.
    SYSPROFILER_init();
    PROFILER_init();
    STARTUP_restoreFromTermOff();
    int result = 1;
    if (STARTUP_initializeVextrel() != 0) {
        // Wait for the stop request, then stop what did start: the stand-in nodes first (an
        // unwoken "V_COMM" would not acknowledge event control's power-off), event control (when
        // it runs), the speech thread, socket send and the start-up node.
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.changed.wait(lock, [&] { return t.stopRequested; });
        }
        VextrelApplication::standin::stopDialogNodeStandin();
        VextrelApplication::standin::stopCommStandin();
        if (EVENT_getTerminalPowerState() != TermNotRunning)
            EVENT_shutdown(SHUTDOWN_TIMEOUT_SECONDS);
        SPK_shutdown();
        SOCKSEND_shutdown();
        SYSMSG_disconnect(PMS_MY_ID_NUM);
        // The terminal stopped as asked; its failed start is in the log.
        result = 0;
    } else {
        if (!VextrelApplication::standin::startDialogNodeStandin())
            logLine(L"YARV_startTerminal: the V_DIALOG stand-in did not start");
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            t.phase = Phase::Running;
        }
        t.changed.notify_all();
        result = STARTUP_runVextrel() == 0 ? 0 : 1;
        SPK_shutdown();
    }
    VextrelApplication::standin::stopDialogNodeStandin();
    VextrelApplication::standin::stopCommStandin();
    if (SYSTEM_waitForThreadsToEnd(THREADS_END_MS) != 0)
        logLine(L"YARV_startTerminal: " + std::to_wstring(SYSTEM_getActiveThreadCount()) +
                L" terminal threads still running");
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stopRequested = false;
        t.phase = Phase::Idle;
    }
    t.changed.notify_all();
    record("YARV_startTerminal.returned", std::to_wstring(result));
    return result;
}

void VXTL_Shutdown(void) {
    record("VXTL_Shutdown");
    Terminal& t = terminal();
    Phase phase;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stopRequested = true;
        phase = t.phase;
    }
    t.changed.notify_all();
    if (phase == Phase::Idle) {
        logLine(L"VXTL_Shutdown:  EVENT_shutdown success");
        return;
    }
    if (phase == Phase::Starting) {
        // The start either fails (and then ends on the stop request) or runs.
        std::unique_lock<std::mutex> lock(t.mutex);
        t.changed.wait_for(lock, RUN_END_BOUND, [&] { return t.phase != Phase::Starting; });
        phase = t.phase;
    }
    if (phase == Phase::Running) {
        // Event control's power-off reaches "V_COMM" and "V_DIALOG" once they are awake.
        VextrelApplication::standin::waitForStandinNodesServing(STANDIN_AWAKE_BOUND_MS);
        if (EVENT_shutdown(SHUTDOWN_TIMEOUT_SECONDS) == 0)
            logLine(L"VXTL_Shutdown:  EVENT_shutdown success");
        else
            logLine(L"VXTL_Shutdown:  EVENT_shutdown failed");
    }
    std::unique_lock<std::mutex> lock(t.mutex);
    t.changed.wait_for(lock, RUN_END_BOUND, [&] { return t.phase == Phase::Idle; });
}

} // extern "C"

namespace VextrelApplication::standin {

void forgetTerminalStop() {
    Terminal& t = terminal();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.phase == Phase::Idle)
        t.stopRequested = false;
}

} // namespace VextrelApplication::standin
