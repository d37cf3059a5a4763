// Library threads as their log shows them: the start and finish lines with the active-thread
// count, a crash turned into its three "!" lines, a snapshot and a platform shutdown, the wait for
// the threads' end on an injected clock, and the process-local named events and mutexes.
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/tests/library/CONFIG/BridgeConfigTest.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSTEM/SystemTestSupport.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "testing/support/TestThread.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_INFO;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t BOUND_MS = 5000;

std::atomic<int> g_shutdowns{0};

void countShutdown() {
    ++g_shutdowns;
}

class SystemThreadTest : public configtest::BridgeConfigTest {
protected:
    void SetUp() override {
        BridgeConfigTest::SetUp();
        record->ringBufferService = ring;
        PROFILER_init();
        g_shutdowns = 0;
        SYSTEM_setPlatformShutdown(&countShutdown);
    }
    void TearDown() override {
        SYSTEM_setPlatformShutdown(nullptr);
        Vextrel::System::setThreadWaitClock({}, {});
        BridgeConfigTest::TearDown();
    }
    std::vector<std::wstring> lines() const { return fieldDebug->texts(LOG_LEVEL_INFO); }
    static std::wstring programName() { return OSIL::getExeName(); }
    // The crash report's lines, in order.
    std::vector<std::wstring> crashLines() const {
        std::vector<std::wstring> found;
        for (const std::wstring& line : lines())
            if (line.rfind(L"! ", 0) == 0)
                found.push_back(line);
        return found;
    }

    std::shared_ptr<systemtest::SnapshotRing> ring = std::make_shared<systemtest::SnapshotRing>();
};

uint32_t returnSeven(void*) {
    return 7;
}

uint32_t writeThroughPointer(void* target) {
    *static_cast<volatile int*>(target) = 1;
    return 0;
}

uint32_t waitForEvent(void* event) {
    return SYSTEM_waitForSingleObject(static_cast<SYSTEM_HANDLE>(event), BOUND_MS);
}

TEST_F(SystemThreadTest, ThreadReturningSevenLogsItsStartAndFinishAndLeavesTheCountAsBefore) {
    const int32_t before = SYSTEM_getActiveThreadCount();
    uint32_t id = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(returnSeven, nullptr, 0, &id, "Seven", 1);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    uint32_t exitCode = 0;
    ASSERT_TRUE(SYSTEM_getExitCodeThread(thread, &exitCode));
    EXPECT_EQ(7u, exitCode);
    EXPECT_EQ(before, SYSTEM_getActiveThreadCount());
    EXPECT_EQ(id, SYSTEM_getThreadId(thread));
    EXPECT_TRUE(SYSTEM_closeHandle(thread));

    const std::wstring who = fmt::format(L"Thread 0x{:08x} (handle 0xfffffffe, named Seven)", id);
    const std::wstring started = fmt::format(L"{} started at address 0x{:08x} ({}).", who,
                                             reinterpret_cast<uintptr_t>(&returnSeven), programName());
    EXPECT_EQ((std::vector<std::wstring>{started, who + L" finished (returned 7)."}), lines());
}

TEST_F(SystemThreadTest, SuspendedThreadRunsOnlyWhenResumed) {
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(returnSeven, nullptr, SYSTEM_CREATE_SUSPENDED, nullptr, "Later", 1);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForSingleObject(thread, 0));
    uint32_t exitCode = 0;
    ASSERT_TRUE(SYSTEM_getExitCodeThread(thread, &exitCode));
    EXPECT_EQ(SYSTEM_STILL_ACTIVE, exitCode);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(1u, SYSTEM_resumeThread(thread));
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    EXPECT_EQ(0u, SYSTEM_resumeThread(thread));
    SYSTEM_closeHandle(thread);
    // Closed before it ran: it never runs and nothing is logged.
    SYSTEM_HANDLE never =
        SYSTEM_createThread(returnSeven, nullptr, SYSTEM_CREATE_SUSPENDED, nullptr, "Never", 1);
    SYSTEM_closeHandle(never);
    EXPECT_EQ(0u, fieldDebug->count(L"named Never"));
}

TEST_F(SystemThreadTest, StartedThreadIsProfiledUntilItEnds) {
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    const uint32_t used = Vextrel::Profiler::sysProfilerUsed();
    ASSERT_EQ(0u, SYSTEM_startThread(waitForEvent, release, "Profiled", 1));
    ASSERT_TRUE(fieldDebug->waitForText(L"named Profiled) started"));
    EXPECT_EQ(used + 1, Vextrel::Profiler::sysProfilerUsed());
    PROFILER_printTimes();
    EXPECT_EQ(1u, fieldDebug->countLines(L"h Profiled ")) << fieldDebug->dump();

    SYSTEM_setEvent(release);
    ASSERT_TRUE(fieldDebug->waitForText(L"named Profiled) finished (returned 0)."));
    // Ended: pruned from the table (its handle closed) by the next print, reset or registration.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
    while (Vextrel::Profiler::sysProfilerUsed() > used && std::chrono::steady_clock::now() < deadline) {
        PROFILER_resetAllTimers();
        std::this_thread::yield();
    }
    EXPECT_EQ(used, Vextrel::Profiler::sysProfilerUsed());
    fieldDebug->clear();
    PROFILER_printTimes();
    EXPECT_EQ(0u, fieldDebug->countLines(L"h Profiled ")) << fieldDebug->dump();
    SYSTEM_closeHandle(release);
}

// Under ThreadSanitizer: a thread that ended while the profiler or nobody held its handle is joined
// by exit at the latest (else "thread leak").
TEST_F(SystemThreadTest, EndedThreadsAreJoinedOnceTheirLastHandleGoes) {
    ASSERT_EQ(0u, SYSTEM_startThread(returnSeven, nullptr, "Profiled seven", 1));
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    SYSTEM_HANDLE orphan = SYSTEM_createThread(waitForEvent, release, 0, nullptr, "Orphan", 1);
    ASSERT_NE(nullptr, orphan);
    SYSTEM_closeHandle(orphan);
    SYSTEM_setEvent(release);
    EXPECT_TRUE(fieldDebug->waitForText(L"named Profiled seven) finished (returned 7)."));
    EXPECT_TRUE(fieldDebug->waitForText(L"named Orphan) finished (returned 0)."));
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForThreadsToEnd(BOUND_MS));
    SYSTEM_closeHandle(release);
}

TEST_F(SystemThreadTest, ProfilerAndStarterEachHoldAHandleOfOneThread) {
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    uint32_t id = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(waitForEvent, release, 0, &id, "Shared", 1);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(nullptr, Vextrel::System::duplicateHandle(nullptr));
    EXPECT_EQ(nullptr, Vextrel::System::duplicateHandle(SYSTEM_CURRENT_THREAD));
    SYSTEM_HANDLE profiled = Vextrel::System::duplicateHandle(thread);
    ASSERT_NE(nullptr, profiled);
    EXPECT_EQ(id, SYSTEM_getThreadId(profiled));
    PROFILER_resetAllTimers(); // prunes threads of earlier tests that ended, as a registration would
    const uint32_t used = Vextrel::Profiler::sysProfilerUsed();
    ASSERT_EQ(PROFILER_OK, PROFILER_registerThreadId(id, profiled, "Shared"));
    EXPECT_EQ(used + 1, Vextrel::Profiler::sysProfilerUsed());

    SYSTEM_setEvent(release);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    // The profiler drops the ended thread and closes its handle; the starter's still answers.
    PROFILER_resetAllTimers();
    EXPECT_EQ(used, Vextrel::Profiler::sysProfilerUsed());
    uint32_t exitCode = SYSTEM_STILL_ACTIVE;
    ASSERT_TRUE(SYSTEM_getExitCodeThread(thread, &exitCode));
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, exitCode);
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, 0));
    EXPECT_TRUE(SYSTEM_closeHandle(thread));
    SYSTEM_closeHandle(release);
}

TEST_F(SystemThreadTest, WaitForThreadsToEndTimesOutAfterThreePolls) {
    uint64_t now = 1000;
    std::vector<uint32_t> pauses;
    Vextrel::System::setThreadWaitClock([&] { return now; },
                                        [&](uint32_t ms) {
                                            pauses.push_back(ms);
                                            now += ms;
                                        });
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    SYSTEM_HANDLE thread = SYSTEM_createThread(waitForEvent, release, 0, nullptr, "Blocked", 1);
    ASSERT_TRUE(fieldDebug->waitForText(L"named Blocked) started"));

    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForThreadsToEnd(250));
    EXPECT_EQ((std::vector<uint32_t>{100, 100, 100}), pauses);

    SYSTEM_setEvent(release);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    EXPECT_EQ(0u, SYSTEM_waitForThreadsToEnd(250));
    SYSTEM_closeHandle(thread);
    SYSTEM_closeHandle(release);
}

// Faults on purpose: kept out of the sanitizer runs (cmake/TestLabels.cmake).
TEST_F(SystemThreadTest, CrashingThreadIsReportedSnapshottedAndShutsThePlatformDown) {
    const int32_t before = SYSTEM_getActiveThreadCount();
    uint32_t id = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(writeThroughPointer, nullptr, 0, &id, "Crasher", 1);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    uint32_t exitCode = 0;
    SYSTEM_getExitCodeThread(thread, &exitCode);
    EXPECT_EQ(SYSTEM_THREAD_CRASHED, exitCode);
    EXPECT_EQ(before, SYSTEM_getActiveThreadCount());
    SYSTEM_closeHandle(thread);

    const std::vector<std::wstring> logged = crashLines();
    ASSERT_EQ(3u, logged.size()) << fieldDebug->dump();
    EXPECT_EQ(
        fmt::format(L"! Thread 0x{:08x} (handle 0xfffffffe, named Crasher) raised exception 0xc0000005.", id),
        logged[0]);
    EXPECT_EQ(0u, logged[1].rfind(L"! PC: ", 0));
    EXPECT_EQ(L" MODULE: " + programName(), logged[1].substr(logged[1].find(L" MODULE: ")));
    EXPECT_EQ(L"! (Access violation; attempted to write location 0x0)", logged[2]);
    EXPECT_EQ(1u, fieldDebug->countEqual(L"System_ErrorHandle_SysthreadSnapshotEnable enabled"))
        << fieldDebug->dump();
    ASSERT_EQ(1u, ring->snapshots().size());
    EXPECT_EQ(L".SNP", ring->snapshots()[0].substr(ring->snapshots()[0].size() - 4));
    EXPECT_EQ(1, g_shutdowns);
}

TEST_F(SystemThreadTest, CrashWithSnapshotsSwitchedOffStillShutsThePlatformDown) {
    put(2, L"System_ErrorHandle_SysthreadSnapshotEnable", L"0");
    SYSTEM_HANDLE thread = SYSTEM_createThread(writeThroughPointer, nullptr, 0, nullptr, "NoSnapshot", 1);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    SYSTEM_closeHandle(thread);
    EXPECT_EQ(3u, crashLines().size()) << fieldDebug->dump();
    EXPECT_EQ(1u, fieldDebug->countEqual(L"System_ErrorHandle_SysthreadSnapshotEnable disabled"))
        << fieldDebug->dump();
    EXPECT_TRUE(ring->snapshots().empty());
    EXPECT_EQ(1, g_shutdowns);
}

TEST_F(SystemThreadTest, CrashOfAThreadThatDoesNotHandleExceptionsIsOnlyReported) {
    SYSTEM_HANDLE thread = SYSTEM_createThread(writeThroughPointer, nullptr, 0, nullptr, "Quiet", 0);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    SYSTEM_closeHandle(thread);
    EXPECT_EQ(3u, crashLines().size()) << fieldDebug->dump();
    EXPECT_EQ(0u, fieldDebug->count(L"System_ErrorHandle_SysthreadSnapshotEnable"));
    EXPECT_TRUE(ring->snapshots().empty());
    EXPECT_EQ(0, g_shutdowns);

    // Before the platform installed its shutdown, a crash of a thread that handles its exceptions
    // is reported and snapshotted only.
    SYSTEM_setPlatformShutdown(nullptr);
    thread = SYSTEM_createThread(writeThroughPointer, nullptr, 0, nullptr, "Unhooked", 1);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    SYSTEM_closeHandle(thread);
    EXPECT_EQ(6u, crashLines().size()) << fieldDebug->dump();
    EXPECT_EQ(1u, ring->snapshots().size());
    EXPECT_EQ(0, g_shutdowns);
}

TEST_F(SystemThreadTest, WaitsAndBoundedCopy) {
    SYSTEM_HANDLE a = SYSTEM_createEvent(false, false, nullptr);
    SYSTEM_HANDLE b = SYSTEM_createEvent(true, true, nullptr);
    SYSTEM_HANDLE both[] = {a, b};
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0 + 1, SYSTEM_waitForMultipleObjects(2, both, false, 0));
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForMultipleObjects(2, both, true, 0));
    SYSTEM_setEvent(a);
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForMultipleObjects(2, both, true, 0));
    // The auto-reset event was taken by the wait.
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForSingleObject(a, 0));
    EXPECT_TRUE(SYSTEM_resetEvent(b));
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForSingleObject(b, 0));
    SYSTEM_HANDLE none[] = {a, nullptr};
    EXPECT_EQ(SYSTEM_WAIT_FAILED, SYSTEM_waitForMultipleObjects(2, none, false, 0));
    EXPECT_EQ(SYSTEM_WAIT_FAILED, SYSTEM_waitForSingleObject(nullptr, 0));
    SYSTEM_closeHandle(a);
    SYSTEM_closeHandle(b);

    wchar_t buffer[SYSTEM_MAX_PATH];
    const std::wstring fits(SYSTEM_MAX_PATH - 1, L'a');
    const std::wstring tooLong(SYSTEM_MAX_PATH, L'a');
    EXPECT_EQ(buffer, SYSTEM_copyBoundedText(buffer, fits.c_str()));
    EXPECT_EQ(fits, buffer);
    EXPECT_EQ(nullptr, SYSTEM_copyBoundedText(buffer, tooLong.c_str()));
}

TEST(NamedObjects, OneEventPerNameForAsLongAsAHandleHoldsIt) {
    SYSTEM_HANDLE first = SYSTEM_createEvent(true, false, L"SpeakThreadReady");
    SYSTEM_HANDLE second = SYSTEM_createEvent(false, true, L"SpeakThreadReady");
    SYSTEM_HANDLE other = SYSTEM_createEvent(true, false, L"speakthreadready");
    SYSTEM_setEvent(first);
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(second, 0));
    // Names keep their case, as Windows object names do.
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForSingleObject(other, 0));
    SYSTEM_closeHandle(first);
    SYSTEM_closeHandle(second);
    SYSTEM_closeHandle(other);
    // Gone with its last handle: a new one starts as created.
    SYSTEM_HANDLE again = SYSTEM_createEvent(true, false, L"SpeakThreadReady");
    EXPECT_EQ(SYSTEM_WAIT_TIMEOUT, SYSTEM_waitForSingleObject(again, 0));
    SYSTEM_closeHandle(again);
}

TEST(NamedObjects, NamedMutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
    SYSTEM_HANDLE mutex = SYSTEM_createMutex(true, L"KILL_SPEECH_MUTEX");
    EXPECT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(mutex, 0));
    std::atomic<bool> otherTook{true}, otherReleased{true};
    {
        testsupport::TestThread other("Other", [&] {
            auto same = Vextrel::System::namedMutex(L"KILL_SPEECH_MUTEX");
            otherReleased = same->release();
            otherTook = same->lock(0);
        });
    }
    EXPECT_FALSE(otherReleased);
    EXPECT_FALSE(otherTook);
    EXPECT_TRUE(SYSTEM_releaseMutex(mutex));
    EXPECT_TRUE(SYSTEM_releaseMutex(mutex));
    EXPECT_FALSE(SYSTEM_releaseMutex(mutex));
    {
        testsupport::TestThread other("Other", [&] {
            Vextrel::System::NamedMutexLock lock(Vextrel::System::namedMutex(L"KILL_SPEECH_MUTEX"));
            otherTook = true;
        });
    }
    EXPECT_TRUE(otherTook);
    // Opening the existing mutex does not make the opener its owner.
    {
        testsupport::TestThread other("Other", [&] {
            SYSTEM_HANDLE opened = SYSTEM_createMutex(true, L"KILL_SPEECH_MUTEX");
            otherReleased = SYSTEM_releaseMutex(opened);
            SYSTEM_closeHandle(opened);
        });
    }
    EXPECT_FALSE(otherReleased);
    SYSTEM_closeHandle(mutex);
}

} // namespace
