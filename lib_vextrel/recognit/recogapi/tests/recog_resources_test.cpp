// The resource monitor: the reserves are read and logged at the first evaluated update, a
// reserve reached suspends, recovery needs the collect reserve on top (hysteresis), extra
// allocations count as used, and nothing is evaluated while monitoring is off.
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

constexpr uint32_t MB = 1024 * 1024;
constexpr uint32_t COLLECT_HEAP_RESERVE = 3145728;

RECOG_RESOURCE_STATUS status(uint32_t heapAvailable, uint32_t heapReserved, uint32_t fsAvailable,
                             uint32_t fsReserved) {
    RECOG_RESOURCE_STATUS s{};
    s.heapTotal = 64 * MB;
    s.heapReserved = heapReserved;
    s.heapAvailable = heapAvailable;
    s.ramFileSystemTotal = 32 * MB;
    s.ramFileSystemReserved = fsReserved;
    s.ramFileSystemAvailable = fsAvailable;
    return s;
}

class RecogResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { RECOG_resetResourceMonitor(); }
    void TearDown() override { RECOG_resetResourceMonitor(); }
    size_t count(const std::wstring& text) { return env.log().count(text); }

    recogtest::EngineTestEnvironment env;
};

TEST_F(RecogResourcesTest, FirstUpdateLogsTheReservesAndResumes) {
    RECOG_enableResourceMonitor();
    RECOG_updateResourceStatus(status(10 * MB, 4 * MB, 8 * MB, 1 * MB));
    const wchar_t* lines[] = {
        L"RECOG: resources: Heap Reserve:                      4194304 (bytes).",
        L"RECOG: resources: Adapt Collect Heap Reserve:        3145728 (bytes).",
        L"RECOG: resources: Adapt Train Heap Reserve:          2097152 (bytes).",
        L"RECOG: resources: Extra Heap Allocation:             0 (bytes).",
        L"RECOG: resources: File System Reserve:               1048576 (bytes).",
        L"RECOG: resources: Adapt Collect File System Reserve: 2097152 (bytes).",
        L"RECOG: resources: Extra File System Allocation:      0 (bytes).",
        L"RECOG: Resources: sufficient resources are available -- resuming adaptation.",
    };
    for (const wchar_t* line : lines)
        EXPECT_EQ(1u, count(line)) << line;
    EXPECT_TRUE(RECOG_mayTrain());
    EXPECT_TRUE(RECOG_mayCollect());
    // A later update with enough left logs nothing more.
    RECOG_updateResourceStatus(status(10 * MB, 4 * MB, 8 * MB, 1 * MB));
    EXPECT_EQ(1u, count(L"RECOG: resources: Heap Reserve:"));
    EXPECT_EQ(1u, count(L"sufficient resources are available"));
}

TEST_F(RecogResourcesTest, HeapAtTheReserveSuspendsAndRecoversOnlyPastTheCollectReserve) {
    RECOG_enableResourceMonitor();
    const uint32_t reserved = 4 * MB;
    const struct {
        uint32_t heapAvailable;
        bool heapShortAfter;
        size_t suspendLines;
    } steps[] = {
        {10 * MB, false, 0},
        {reserved, true, 1}, // equal to the reserve: short
        {reserved + COLLECT_HEAP_RESERVE, true, 1},
        {reserved + COLLECT_HEAP_RESERVE + 1, false, 1},
        {reserved + 1, false, 1}, // above the reserve again: no new shortage
        {reserved - 1, true, 2},
    };
    for (const auto& step : steps) {
        RECOG_updateResourceStatus(status(step.heapAvailable, reserved, 8 * MB, 1 * MB));
        // Training needs heap above reserve + train reserve and no shortage.
        const bool trainHeap = !step.heapShortAfter && step.heapAvailable > reserved + 2097152;
        EXPECT_EQ(trainHeap, RECOG_isTrainHeapAvailable()) << step.heapAvailable;
        EXPECT_EQ(step.suspendLines, count(L"RECOG: Resources: insufficient heap -- suspending adaptation."))
            << step.heapAvailable;
    }
}

TEST_F(RecogResourcesTest, FileSystemShortageAndExtraAllocations) {
    RECOG_enableResourceMonitor();
    RECOG_updateResourceStatus(status(10 * MB, 4 * MB, 8 * MB, 1 * MB));
    EXPECT_TRUE(RECOG_isFileSystemAvailable());
    RECOG_updateResourceStatus(status(10 * MB, 4 * MB, 1 * MB, 1 * MB));
    EXPECT_EQ(1u, count(L"RECOG: Resources: insufficient file system -- suspending adaptation."));
    EXPECT_FALSE(RECOG_isFileSystemAvailable());
    EXPECT_FALSE(RECOG_mayTrain());
    RECOG_updateResourceStatus(status(10 * MB, 4 * MB, 1 * MB + 2097152 + 1, 1 * MB));
    EXPECT_TRUE(RECOG_isFileSystemAvailable());

    // An extra heap allocation larger than the heap available leaves 0 available: a shortage,
    // evaluated at once, with the resource lines logged again.
    RECOG_setExtraHeapAllocation(20 * MB);
    EXPECT_EQ(1u, count(L"RECOG: resources: Extra Heap Allocation:             20971520 (bytes)."));
    EXPECT_EQ(1u, count(L"RECOG: Resources: insufficient heap -- suspending adaptation."));
    EXPECT_FALSE(RECOG_isTrainHeapAvailable());
}

TEST_F(RecogResourcesTest, NothingIsEvaluatedWhileMonitoringIsOff) {
    RECOG_updateResourceStatus(status(0, 4 * MB, 0, 1 * MB));
    EXPECT_EQ(0u, count(L"RECOG: Resources:"));
    EXPECT_EQ(0u, count(L"RECOG: resources:"));
    EXPECT_FALSE(RECOG_mayTrain()); // never started
    RECOG_reportTrainingHeapShortage();
    EXPECT_EQ(0u, count(L"insufficient heap for training"));
}

TEST_F(RecogResourcesTest, TheSuspensionOfAnIdleEngineEndsAtOnceWithItsLines) {
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    EXPECT_EQ(RECOG_INVALID_PARAMETER, RECOG_suspendAdaptation(RECOG_INVALID_HANDLE, true));
    RECOG_suspendAdaptation(env.recog, true);
    // Each thread idle (0) or absent (-1), whichever stages the instance runs.
    const std::wregex idle(L".*RSA: [if]TS a=(0|-1), t=(0|-1), th=(0|-1), r=1.*");
    EXPECT_TRUE(env.log().waitFor(L"RSA: fTS a="));
    size_t lines = 0;
    for (const std::wstring& line : env.log().lines())
        if (line.find(L"RSA: ") != std::wstring::npos) {
            EXPECT_TRUE(std::regex_match(line, idle)) << line;
            ++lines;
        }
    EXPECT_EQ(2u, lines) << "no wait between the first and the final line";
}

} // namespace
