// Maintenance mode, idle timer and indicator: the failure modes of each function, the flash period
// sent with each state, and the busy wait on a clock of the test.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Maintenance.h"

#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"

#include <functional>

using namespace bridgetest;
using VextrelApplication::Bridge::setBusyWaitClock;

namespace {

// One row of the failure table: a bridge function with the result it must give in Normal mode and
// in the other modes. Results are compared as text, so functions that return bool and functions
// that return nothing fit the same row type.
struct MaintenanceCall {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
    int missingLevel; // 0: silent without the service
    const wchar_t* missingText;
    // False where the maintenance-mode query is a nested bridge call that logs its own exception.
    bool maintenanceFails = true;
};

std::wstring b(bool value) {
    return value ? L"true" : L"false";
}

// A call without a result answers an empty text through the comma operator, so its row checks what
// is logged and that no exception escapes. QXLD_IsMaintModeActive has equal fallback and normal
// results, so there too the log lines alone tell the modes apart.
const std::vector<MaintenanceCall> CALLS = {
    {L"QXLD_EnterMaintenanceMode", [] { return b(QXLD_EnterMaintenanceMode()); }, L"false", L"true", 0,
     nullptr},
    {L"QXLD_ExitMaintenanceMode", [] { return b(QXLD_ExitMaintenanceMode()); }, L"false", L"true", 0,
     nullptr},
    {L"QXLD_IsMaintModeActive", [] { return b(QXLD_IsMaintModeActive()); }, L"false", L"false",
     DidaruzuDovodoro::LOG_LEVEL_INFO,
     L"Unable to determine if maintenance mode is active.  Service unavailable"},
    {L"QXLD_UserIdleReset", [] { return QXLD_UserIdleReset(), std::wstring(); }, L"", L"", 0, nullptr},
    {L"QXLD_setIndicatorState", [] { return QXLD_setIndicatorState(8), std::wstring(); }, L"", L"",
     DidaruzuDovodoro::LOG_LEVEL_ERROR, L"QXLD_SetIndicatorState no indicator service available", false},
    {L"QXLD_waitForNonBusyTerminal", [] { return QXLD_waitForNonBusyTerminal(0), std::wstring(); }, L"", L"",
     DidaruzuDovodoro::LOG_LEVEL_ERROR, L"QXLD_waitForNonBusyTerminal no indicator service available"},
};

class MaintenanceTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        // Both functions capture this fixture, so the bridge holds pointers into it until TearDown
        // replaces them.
        setBusyWaitClock([this] { return now; },
                         [this](uint32_t ms) {
                             sleeps.push_back(ms);
                             // Sleeping is what moves the clock, so the wait runs out without real
                             // time passing. A sleep of 1000 advances it by 1003, as if the thread
                             // woke late.
                             now += ms + 3;
                         });
    }
    void TearDown() override {
        setBusyWaitClock({}, {});
        FamilyTest::TearDown();
    }
    void useServices(Mode mode) override {
        // The mode is set even on fakes that stay unattached. Missing keeps the record but
        // attaches no service, while NoRecord takes the record itself away.
        maintenance->mode = indicator->mode = backlight->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->maintenanceModeService = maintenance;
            record->indicatorService = indicator;
            record->backlightService = backlight;
        }
    }

    // The start lies 4096 below the wrap. The busy-wait cases share this clock, so at 1003 a sleep
    // the fifth one (5015) passes zero: the last sleep of the case with state 3 and a limit of 2.
    uint32_t now = 0xFFFFF000u; // the tick counter wraps during the wait
    std::vector<uint32_t> sleeps;
    std::shared_ptr<FakeMaintenanceMode> maintenance = std::make_shared<FakeMaintenanceMode>();
    std::shared_ptr<FakeIndicator> indicator = std::make_shared<FakeIndicator>();
    std::shared_ptr<FakeBacklight> backlight = std::make_shared<FakeBacklight>();
};

TEST_F(MaintenanceTest, EveryCallAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CALLS, [&](const MaintenanceCall& call, Mode mode) {
        // Has to precede the call: the indicator function asks for maintenance mode on its way,
        // and a failing fake there would add lines of the nested call to those expected for this
        // row.
        if (!call.maintenanceFails)
            maintenance->mode = Mode::Normal;
        EXPECT_EQ(mode == Mode::Normal ? call.normal : call.fallback, call.call());
        if (mode == Mode::Missing) {
            // The size covers the whole log, so a silent row must write nothing and any other row
            // just the one line that is matched next.
            EXPECT_EQ(call.missingText ? 1u : 0u, logger->size()) << logger->dump();
            if (call.missingText) {
                EXPECT_EQ(1u, logger->count(call.missingLevel, call.missingText)) << logger->dump();
            }
        }
        expectFailureLines(mode, call.function);
    });
}

TEST_F(MaintenanceTest, TheFlashPeriodFollowsMaintenanceMode) {
    useServices(Mode::Normal);
    EXPECT_TRUE(QXLD_EnterMaintenanceMode());
    EXPECT_TRUE(QXLD_EnterMaintenanceMode());
    QXLD_setIndicatorState(8);
    EXPECT_TRUE(QXLD_ExitMaintenanceMode());
    QXLD_setIndicatorState(8);
    // Entering or leaving the mode sends nothing by itself; the period goes out just before each
    // state, 125 inside maintenance mode and 500 outside. The second enter succeeds without a
    // further effect.
    EXPECT_EQ((std::vector<std::string>{"period 125", "state 8", "period 500", "state 8"}),
              indicator->log.get());

    record->maintenanceModeService.reset();
    // Without the maintenance service the query falls back to false, so the period is 500 again.
    // The indicator log still holds the four entries from above, hence indexes 4 and 5.
    QXLD_setIndicatorState(5);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Unable to determine if maintenance mode is active.  Service unavailable"));
    EXPECT_EQ("period 500", indicator->log.get().at(4));
    EXPECT_EQ("state 5", indicator->log.get().at(5));
}

TEST_F(MaintenanceTest, BusyWaitPollsOnceASecondUntilTheIndicatorChangesOrTimeRunsOut) {
    useServices(Mode::Normal);
    struct Case {
        std::deque<int32_t> states;
        // The limit is tested after a sleep, not before the first poll: 0 still gives one poll and
        // one sleep, and 2 gives three.
        unsigned maxSeconds;
        std::vector<std::wstring> lines;
    };
    const std::vector<Case> cases = {
        {{9}, 60, {L"QXLD_waitForNonBusyTerminal IndicatorState 9"}},
        {{3, 3, 5},
         60,
         {L"QXLD_waitForNonBusyTerminal Sleeping 0", L"QXLD_waitForNonBusyTerminal Sleeping 1",
          L"QXLD_waitForNonBusyTerminal IndicatorState 5"}},
        {{3},
         2,
         {L"QXLD_waitForNonBusyTerminal Sleeping 0", L"QXLD_waitForNonBusyTerminal Sleeping 1",
          L"QXLD_waitForNonBusyTerminal Sleeping 2"}},
        {{3}, 0, {L"QXLD_waitForNonBusyTerminal Sleeping 0"}},
    };
    for (const Case& c : cases) {
        logger->clear();
        sleeps.clear();
        indicator->states = c.states;
        QXLD_waitForNonBusyTerminal(c.maxSeconds);
        EXPECT_EQ(c.lines, logger->texts(DidaruzuDovodoro::LOG_LEVEL_DEBUG)) << logger->dump();
        // A closing IndicatorState line ends the wait without a sleep, so the comparison takes one
        // off: states 3, 3, 5 log three lines but sleep twice, and state 9 does not sleep at all.
        const size_t sleepLines =
            c.lines.size() - (c.lines.back().find(L"IndicatorState") != std::wstring::npos);
        EXPECT_EQ(std::vector<uint32_t>(sleepLines, 1000u), sleeps);
    }
}

TEST_F(MaintenanceTest, IdleResetReachesTheBacklight) {
    useServices(Mode::Normal);
    QXLD_UserIdleReset();
    EXPECT_EQ(std::vector<std::string>{"reset"}, backlight->log.get());
}

} // namespace
