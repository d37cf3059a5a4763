// The terminal library's run and shutdown phases through the engine.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// How long event control may take to turn the terminal off.
constexpr uint32_t SHUTDOWN_TIMEOUT_SECONDS = 300;
// How long a shutdown waits for a start that is still initialising, and for the run to end.
constexpr auto START_BOUND = std::chrono::seconds(30);
// How long the library's threads may take to end once the run is over.
constexpr uint32_t THREADS_END_MS = 10000;
// How long the communication manager may take to stop after a failed start.
constexpr uint32_t COMM_STOP_MS = 15000;

enum class Phase { Idle, Starting, Running, Failed };

// The terminal's run state. A shutdown that comes before the start is consumed by that start; one
// that comes while the library initialises waits for it, so event control is asked to turn off
// only once it runs (before, it would read as already off and the run would never end).
struct Terminal {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
    // Set when a shutdown begins, cleared when a start begins: a run that fails because the
    // shutdown came first is a stop, not a failure.
    bool stopping = false;
    Phase phase = Phase::Idle;
};

Terminal& terminal() {
    static Terminal t;
    return t;
}

void setPhase(Phase phase) {
    Terminal& t = terminal();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.phase = phase;
    }
    t.changed.notify_all();
}

void logLine(const std::wstring& text) {
    QXLD_LogMessage(text.c_str(), static_cast<unsigned>(text.size()));
}

} // namespace

extern "C" {

int YARV_startTerminal(void) {
    Terminal& t = terminal();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.stopRequested) {
            t.stopRequested = false;
            return 0;
        }
        t.stopping = false;
        t.phase = Phase::Starting;
    }
    int result = 1;
    if (STARTUP_initializeVextrel() != 0) {
        setPhase(Phase::Failed);
        return 1;
    }
    const auto engine = VoiceClientEngine::existing();
    if (!engine || !engine->startListenerThread()) {
        setPhase(Phase::Failed);
        return 1;
    }
    setPhase(Phase::Running);
    result = STARTUP_runVextrel() == 0 ? 0 : 1;
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        stopping = t.stopping;
    }
    if (result != 0 && stopping) {
        // The shutdown took the nodes down before the start-up's wake-ups reached them.
        result = 0;
        logLine(L"YARV_startTerminal: the shutdown came before the start-up wake-up; the run ends");
    }
    SPK_shutdown();
    if (SYSTEM_waitForThreadsToEnd(THREADS_END_MS) != 0)
        logLine(L"YARV_startTerminal: " + std::to_wstring(SYSTEM_getActiveThreadCount()) +
                L" terminal threads still running");
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stopRequested = false;
        t.phase = Phase::Idle;
    }
    t.changed.notify_all();
    return result;
}

void VXTL_Shutdown(void) {
    Terminal& t = terminal();
    Phase phase;
    {
        std::unique_lock<std::mutex> lock(t.mutex);
        t.stopRequested = t.phase == Phase::Idle;
        t.stopping = true;
        t.changed.wait_for(lock, START_BOUND, [&] { return t.phase != Phase::Starting; });
        phase = t.phase;
    }
    if (phase == Phase::Failed) {
        // A start that failed half-way may have left the communication threads running; event
        // control's shutdown waits for every library thread.
        COMM_stopManager(COMM_STOP_MS);
        REMOTE_shutdown();
        SPK_shutdown();
    }
    // Event control never ran when the terminal was not started: nothing to turn off.
    if (phase == Phase::Idle || EVENT_shutdown(SHUTDOWN_TIMEOUT_SECONDS) == 0)
        logLine(L"VXTL_Shutdown:  EVENT_shutdown success");
    else
        logLine(L"VXTL_Shutdown: EVENT_shutdown failed");
    if (phase == Phase::Running) {
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.changed.wait_for(lock, START_BOUND, [&] { return t.phase != Phase::Running; });
        }
        // The communication manager ends with the power-off; the workers it started are stopped
        // and every one of its threads waited for here.
        if (!COMM_stopManager(COMM_STOP_MS))
            logLine(L"VXTL_Shutdown: the communication threads did not stop in time");
    } else if (phase == Phase::Failed) {
        setPhase(Phase::Idle);
    }

    if (const auto engine = VoiceClientEngine::existing()) {
        const auto directory = engine->getServiceDirectory();
        engine->releaseNfcPairingMgr(directory);
        if (directory)
            engine->deregisterStateMachine(directory);
        engine->releaseEnvironmentValues();
    }
    CIA_shutdown();
}

} // extern "C"

namespace VoiceClientTerminal {

void forgetStopRequest() {
    Terminal& t = terminal();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.phase == Phase::Idle)
        t.stopRequested = false;
}

} // namespace VoiceClientTerminal
