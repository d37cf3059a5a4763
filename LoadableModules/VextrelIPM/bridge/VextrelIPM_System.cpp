// Shutdown request, scanner switching and the task-package check.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_System.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <atomic>

using namespace VextrelApplication::Bridge;

namespace {

// Carries the platform shutdown request, the scanner switches and the check for a loaded task
// package. A request first runs the step registered with QXLD_setShutdownStep, then signals this
// process's shutdown event and finally raises a flag that is never lowered again. The scanner
// functions lock the service anew on each call and do nothing when it is gone.
std::atomic<bool> g_shutdownRequested{false};
// constinit guarantees the null before dynamic initializers run, so a step stored that early is
// not overwritten later.
constinit std::atomic<QXLD_SHUTDOWN_STEP> g_shutdownStep{nullptr};

// Only the handler for other exceptions: every exception is logged as unknown.
template <class Op> void switchScanners(const char* function, Op op, unsigned line) {
    // The caller passes its own __LINE__, so a logged exception points to the function that
    // switched and not to this helper.
    bridgeCall(function, [&](ApiInterface& api) {
        try {
            if (const auto scanners = api.scannerInterfaceService.lock())
                op(*scanners);
        } catch (...) {
            reportUnknownException(line);
        }
    });
}

} // namespace

namespace VextrelApplication::Bridge {

bool isPlatformShutdownRequested() {
    return g_shutdownRequested;
}

} // namespace VextrelApplication::Bridge

QXLD_API void QXLD_setShutdownStep(QXLD_SHUTDOWN_STEP step) {
    g_shutdownStep = step;
}

QXLD_API void QXLD_RequestPlatformShutdown() {
    try {
        // Loaded once into a local, so the null test and the call use the same pointer even if
        // another thread replaces the step.
        if (const QXLD_SHUTDOWN_STEP step = g_shutdownStep.load())
            step();
    } catch (...) {
        // A throwing step is only logged; the event and the flag below still follow.
        reportUnknownException(__LINE__);
    }
    DidaruzuDovodoro::OSIL::signalShutdownEvent(DidaruzuDovodoro::OSIL::getCurrentProcessId());
    g_shutdownRequested = true;
}

QXLD_API void QXLD_ShutdownPlatform() {
    QXLD_RequestPlatformShutdown();
}

QXLD_API void QXLD_DisableScanners() {
    switchScanners(
        "QXLD_DisableScanners", [](ScannerInterfaceServiceV1& s) { s.disableScanners(); }, __LINE__);
}

QXLD_API void QXLD_EnableScanners() {
    switchScanners(
        "QXLD_EnableScanners", [](ScannerInterfaceServiceV1& s) { s.enableScanners(); }, __LINE__);
}

QXLD_API void QXLD_EnableScannerPower() {
    QXLD_EnableScanners();
}

QXLD_API void QXLD_DisableScannerPower() {
    QXLD_DisableScanners();
}

QXLD_API bool QXLD_isTaskPackageLoaded() {
    // Without a runner the package is an empty record, so that case also reads as not loaded.
    return !QXLD_getTaskPackage().primaryKey.empty();
}

namespace {

// From the moment the module is loaded, a crashed library thread shuts the platform down.
[[maybe_unused]] const bool g_platformShutdownInstalled =
    (SYSTEM_setPlatformShutdown(&QXLD_ShutdownPlatform), true);

} // namespace
