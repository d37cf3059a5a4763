// The download retry policy: which results are retried, the two phases of pauses with their
// settings, the power state read at construction, and cancelling before and during a pause.
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

const auto& g_root = testsupport::processDataRoot();

class RetryTest : public ::testing::Test {
protected:
    void SetUp() override { eventtest::setPowerState(TermOn); }
    void TearDown() override {
        for (const wchar_t* name : {L"ResourceMgrRetryTimeout", L"ResourceMgrNumRetries"})
            getConfigMgr()->deleteParamFromAllSources(name);
        eventtest::setPowerState(TermNotRunning);
    }
    static void setParam(const wchar_t* name, const wchar_t* value) {
        ASSERT_GE(getConfigMgr()->setParamValue(0, name, value), 0);
    }
    // A policy whose pauses are recorded instead of waited.
    std::unique_ptr<Vextrel::TaskOperLoadRetry> makePolicy() {
        auto policy = std::make_unique<Vextrel::TaskOperLoadRetry>(log);
        policy->setPauseFunction([this](uint32_t ms) { pauses.push_back(ms); });
        return policy;
    }
    // Decisions for a busy server until the policy gives up.
    static int decideUntilExhausted(Vextrel::Retry& policy) {
        int granted = 0;
        while (policy.retry(503, 0))
            ++granted;
        return granted;
    }

    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::vector<uint32_t> pauses;
};

TEST_F(RetryTest, OnlyABusyServerARefusedConnectionAndATimeOutAreRetried) {
    const struct {
        int32_t status;
        int32_t result;
        bool retried;
    } cases[] = {
        {200, 0, false}, {503, 0, true},  {99, 7, true},  {99, 28, true},
        {404, 0, false}, {500, 0, false}, {99, 6, false}, {200, 23, false},
    };
    for (const auto& c : cases) {
        auto policy = makePolicy();
        EXPECT_EQ(policy->retry(c.status, c.result), c.retried) << c.status << " " << c.result;
    }
    EXPECT_EQ(log->count(L"[retry] Resource Manager get, not retrying, HTTP Error = 404Lib Curl Error = 0"),
              1u);
    EXPECT_EQ(log->count(L"[retry] Resource Manager get, retrying, attempt = 1"), 3u);
    EXPECT_EQ(pauses, (std::vector<uint32_t>{3000, 3000, 3000}));
}

TEST_F(RetryTest, DefaultsPauseTwentyTimesThreeSecondsThenTwentyFourTimesTenSeconds) {
    auto policy = makePolicy();
    EXPECT_EQ(decideUntilExhausted(*policy), 44);
    ASSERT_EQ(pauses.size(), 44u);
    EXPECT_EQ(std::count(pauses.begin(), pauses.begin() + 20, 3000u), 20);
    EXPECT_EQ(std::count(pauses.begin() + 20, pauses.end(), 10000u), 24);
    EXPECT_EQ(log->count(L"[retry] Resource Manager get, retries are exhausted, number of attempts = 44"),
              1u);
}

TEST_F(RetryTest, InTheChargerTheSecondPhaseHasThreeHundredFiftyFourAttempts) {
    eventtest::setPowerState(TermInCharger);
    auto policy = makePolicy();
    eventtest::setPowerState(TermOn); // read once, at construction
    EXPECT_EQ(decideUntilExhausted(*policy), 20 + 354);
}

TEST_F(RetryTest, SettingsChangeTheCountAndThePause) {
    const struct {
        const wchar_t* timeout;
        const wchar_t* retries;
        int granted;
        uint32_t firstPause;
        uint32_t lastPause;
    } cases[] = {
        {nullptr, L"5", 5, 3000, 3000},  // another count has no second phase
        {L"1", nullptr, 44, 1000, 1000}, // another time-out keeps the second phase at its own pause
        {L"2", L"0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (c.timeout)
            setParam(L"ResourceMgrRetryTimeout", c.timeout);
        if (c.retries)
            setParam(L"ResourceMgrNumRetries", c.retries);
        pauses.clear();
        auto policy = makePolicy();
        EXPECT_EQ(decideUntilExhausted(*policy), c.granted);
        if (c.granted > 0) {
            EXPECT_EQ(pauses.front(), c.firstPause);
            EXPECT_EQ(pauses.back(), c.lastPause);
        }
    }
}

TEST_F(RetryTest, CancelledRetriesEndTheNextDecisionAndAPauseInProgress) {
    auto policy = makePolicy();
    policy->cancelRetries();
    EXPECT_FALSE(policy->retry(503, 0));
    EXPECT_FALSE(policy->retry(200, 0));
    EXPECT_EQ(log->count(L"[retry] Resource Manager get, not retrying, retries cancelled"), 2u);
    EXPECT_TRUE(pauses.empty());

    // A cancel that arrives while the policy pauses ends the decision without another attempt.
    Vextrel::TaskOperLoadRetry interrupted(log);
    interrupted.setPauseFunction([&](uint32_t) { interrupted.cancelRetries(); });
    EXPECT_FALSE(interrupted.retry(99, 7));
    EXPECT_EQ(interrupted.attempts(), 0);
}

// A download thread waiting out a pause of an hour: cancelRetries from another thread ends it.
TEST_F(RetryTest, CancelRetriesEndsAPauseInProgressAtOnce) {
    setParam(L"ResourceMgrRetryTimeout", L"3600");
    Vextrel::TaskOperLoadRetry policy(log);
    std::atomic<int> decision{-1};
    class Decider : public DidaruzuDovodoro::OSIL::Thread {
    public:
        Decider(Vextrel::Retry& policy, std::atomic<int>& decision)
            : Thread(nullptr, "Retry test download"), m_policy(policy), m_decision(decision) {}
        ~Decider() override { join(); }

    protected:
        uint32_t run() override {
            m_decision = m_policy.retry(503, 0) ? 1 : 0;
            return 0;
        }

    private:
        Vextrel::Retry& m_policy;
        std::atomic<int>& m_decision;
    } decider(policy, decision);
    decider.resume();
    // The pause has begun once the thread is blocked in it; cancelling earlier ends it the same way.
    EXPECT_FALSE(decider.join(50)) << "the decision waits for the pause";
    const auto start = std::chrono::steady_clock::now();
    policy.cancelRetries();
    ASSERT_TRUE(decider.join(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(decision.load(), 0);
    EXPECT_EQ(policy.attempts(), 0);
    EXPECT_EQ(log->count(L"[retry] Resource Manager get, not retrying, retries cancelled"), 1u);
}

} // namespace
