// Shutdown request, scanner switching and the task-package check: the shutdown event seen by a
// process waiting on it as the host does, the scanners against the failure modes, and the check
// against a task runner's package.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_System.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "lib_vextrel/SITESURVEY/SurveyInternal.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestThread.h"

#include <functional>

using namespace bridgetest;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

class FakeScanners : public VextrelTest::NullScanner, public Recorder {
public:
    void enableScanners() override { note("enable"); }
    void disableScanners() override { note("disable"); }
};

struct ScannerCall {
    const wchar_t* function;
    std::function<void()> call;
    std::string recorded;
};

const std::vector<ScannerCall> SCANNER_CALLS = {
    {L"QXLD_EnableScanners", QXLD_EnableScanners, "enable"},
    {L"QXLD_DisableScanners", QXLD_DisableScanners, "disable"},
    {L"QXLD_EnableScannerPower", QXLD_EnableScannerPower, "enable"},
    {L"QXLD_DisableScannerPower", QXLD_DisableScannerPower, "disable"},
};

class SystemTest : public FamilyTest {
protected:
    void useServices(Mode mode) override {
        scanners->mode = mode;
        scanners->log.calls.clear();
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            record->scannerInterfaceService = scanners;
    }
    std::shared_ptr<FakeScanners> scanners = std::make_shared<FakeScanners>();
};

TEST_F(SystemTest, ScannersSwitchThroughTheAggregateAndEveryFailureIsUnknown) {
    forEachCase(SCANNER_CALLS, [&](const ScannerCall& call, Mode mode) {
        call.call();
        const bool reached = mode == Mode::Normal;
        EXPECT_EQ(reached ? std::vector<std::string>{call.recorded} : std::vector<std::string>{},
                  scanners->log.get());
        const bool throws = mode == Mode::ThrowsStd || mode == Mode::ThrowsOther;
        EXPECT_EQ(throws ? 1u : 0u, logger->size()) << logger->dump();
        if (throws) {
            EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                                  L"QXLD unknown exception. Line:"))
                << logger->dump();
        }
    });
}

// The host's wait: its own process's shutdown event, set by the bridge on another thread; the
// shutdown then stays requested.
TEST_F(SystemTest, ShutdownRequestSetsTheEventTheHostWaitsOn) {
    auto child = testsupport::ChildProcess::fork([] {
        const OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
        if (!shutdownEvent || shutdownEvent->waitFor(0))
            return 2;
        QXLD_releaseApiInterface();
        const int stopsBefore = Survey::platformStops();
        {
            testsupport::TestThread requester("ShutdownRequester", [] { QXLD_RequestPlatformShutdown(); });
            if (!shutdownEvent->waitFor(10000))
                return 3;
        }
        if (!VextrelApplication::Bridge::isPlatformShutdownRequested())
            return 4;
        if (Survey::platformStops() != stopsBefore + 1)
            return 5;

        QXLD_ShutdownPlatform(); // a second request sets the same event again
        return shutdownEvent->waitFor(0) ? 0 : 6;
    });
    ASSERT_TRUE(child);
    EXPECT_EQ(0, child.exitCode(std::chrono::seconds(30)));
}

uint32_t writeThroughNull(void*) {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

// Installed with the module: a crashed library thread that handles its exceptions requests the
// platform's shutdown. Faults on purpose: kept out of the sanitizer runs (cmake/TestLabels.cmake).
TEST_F(SystemTest, CrashedLibraryThreadRequestsThePlatformShutdown) {
    auto child = testsupport::ChildProcess::fork([] {
        const OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
        if (!shutdownEvent || VextrelApplication::Bridge::isPlatformShutdownRequested())
            return 2;
        const int stopsBefore = Survey::platformStops();
        SYSTEM_HANDLE thread = SYSTEM_createThread(writeThroughNull, nullptr, 0, nullptr, "Crasher", 1);
        if (SYSTEM_waitForSingleObject(thread, 10000) != SYSTEM_WAIT_OBJECT_0)
            return 3;
        SYSTEM_closeHandle(thread);
        if (!VextrelApplication::Bridge::isPlatformShutdownRequested() || !shutdownEvent->waitFor(0))
            return 4;
        return Survey::platformStops() == stopsBefore + 1 ? 0 : 5;
    });
    ASSERT_TRUE(child);
    EXPECT_EQ(0, child.exitCode(std::chrono::seconds(30)));
}

TEST_F(SystemTest, NoTaskPackageIsLoadedWithoutATaskRunner) {
    EXPECT_FALSE(QXLD_isTaskPackageLoaded());
    releaseRecord();
    EXPECT_FALSE(QXLD_isTaskPackageLoaded());
}

} // namespace
