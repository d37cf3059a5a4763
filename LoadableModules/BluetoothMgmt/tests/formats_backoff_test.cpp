// Reconnect back-off from the configuration parameters, and the chunked state log.
#include "LoadableModules/BluetoothMgmt/ConnectionBackoffTimeCalculator.h"
#include "LoadableModules/BluetoothMgmt/LogAggregator.h"

#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace BluetoothMgmt;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

std::vector<int32_t> delays(ConnectionBackoffTimeCalculator& calculator, int count) {
    std::vector<int32_t> result;
    for (int i = 0; i < count; ++i)
        result.push_back(calculator.nextDelay());
    return result;
}

TEST(Backoff, DefaultSequenceAndReset) {
    auto params = std::make_shared<ConfigParamSvcStub>();
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    ConnectionBackoffTimeCalculator calculator(params, logger);
    EXPECT_EQ(calculator.maximum(), 30000);
    EXPECT_EQ(calculator.current(), 0);
    EXPECT_EQ(delays(calculator, 8),
              (std::vector<int32_t>{5000, 10000, 15000, 20000, 25000, 30000, 30000, 30000}));
    EXPECT_EQ(calculator.current(), 30000);
    calculator.reset();
    EXPECT_EQ(calculator.current(), 0);
    EXPECT_EQ(delays(calculator, 2), (std::vector<int32_t>{5000, 10000}));
    EXPECT_EQ(logger->size(), 0u);
}

TEST(Backoff, ParameterTable) {
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> params;
        int32_t maximum;
        std::vector<int32_t> delays;
        std::optional<std::wstring> info;
    };
    const Case cases[] = {
        {"max below increment",
         {{L"Bt_maxReconnectTimeout", L"1000"}, {L"Bt_backoffTimeIncrement", L"5000"}},
         1000,
         {1000, 1000, 1000},
         std::nullopt},
        {"increment 0", {{L"Bt_backoffTimeIncrement", L"0"}}, 30000, {0, 0, 0}, std::nullopt},
        {"increment -1",
         {{L"Bt_backoffTimeIncrement", L"-1"}},
         30000,
         {30000, 30000},
         L"Bt_backoffTimeIncrement of: -1 is invalid. Clamping to: 60000 ms"},
        {"increment above limit",
         {{L"Bt_maxReconnectTimeout", L"600000"}, {L"Bt_backoffTimeIncrement", L"60001"}},
         600000,
         {60000, 120000},
         L"Bt_backoffTimeIncrement of: 60001 is invalid. Clamping to: 60000 ms"},
        {"max above limit",
         {{L"Bt_maxReconnectTimeout", L"600001"}},
         600000,
         {5000},
         L"Bt_maxReconnectTimeout of: 600001 is invalid. Clamping to: 600000 ms"},
        {"max negative",
         {{L"Bt_maxReconnectTimeout", L"-5"}},
         600000,
         {5000},
         L"Bt_maxReconnectTimeout of: -5 is invalid. Clamping to: 600000 ms"},
        {"limits themselves",
         {{L"Bt_maxReconnectTimeout", L"600000"}, {L"Bt_backoffTimeIncrement", L"60000"}},
         600000,
         {60000, 120000},
         std::nullopt},
        {"max 0", {{L"Bt_maxReconnectTimeout", L"0"}}, 0, {0, 0}, std::nullopt},
        {"not numbers",
         {{L"Bt_maxReconnectTimeout", L"soon"}, {L"Bt_backoffTimeIncrement", L""}},
         30000,
         {5000, 10000},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto params = std::make_shared<ConfigParamSvcStub>();
        params->params = c.params;
        auto logger = std::make_shared<testsupport::CapturingLogger>();
        ConnectionBackoffTimeCalculator calculator(params, logger);
        EXPECT_EQ(calculator.maximum(), c.maximum);
        EXPECT_EQ(delays(calculator, static_cast<int>(c.delays.size())), c.delays);
        const std::vector<std::wstring> expected =
            c.info ? std::vector<std::wstring>{*c.info} : std::vector<std::wstring>{};
        EXPECT_EQ(logger->texts(LOG_LEVEL_INFO), expected);
    }
}

TEST(Backoff, ReadOnceAtConstruction) {
    auto params = std::make_shared<ConfigParamSvcStub>();
    params->params[L"Bt_backoffTimeIncrement"] = L"100";
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    ConnectionBackoffTimeCalculator calculator(params, logger);
    params->params[L"Bt_backoffTimeIncrement"] = L"7000";
    params->params[L"Bt_maxReconnectTimeout"] = L"150";
    EXPECT_EQ(delays(calculator, 2), (std::vector<int32_t>{100, 200}));
    EXPECT_EQ(calculator.maximum(), 30000);
    ConnectionBackoffTimeCalculator fresh(params, logger);
    EXPECT_EQ(delays(fresh, 2), (std::vector<int32_t>{150, 150}));
}

TEST(Backoff, WithoutServiceUsesDefaults) {
    std::weak_ptr<ConfigParamSvcV1> gone = std::make_shared<ConfigParamSvcStub>();
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    ConnectionBackoffTimeCalculator calculator(gone, logger);
    EXPECT_EQ(calculator.maximum(), 30000);
    EXPECT_EQ(delays(calculator, 2), (std::vector<int32_t>{5000, 10000}));
    EXPECT_EQ(
        logger->texts(LOG_LEVEL_ERROR),
        (std::vector<std::wstring>{
            L"ConnectionBackoffTimeCalculator::getReconnectMaxTimeoutMs couldn't get Config Param Svc",
            L"ConnectionBackoffTimeCalculator::getReconnectDelayIncrement couldn't get Config Param Svc"}));
}

// Each nextDelay is one atomic step: eight threads' 500 steps of 1 ms add up exactly.
TEST(BackoffThreads, ConcurrentStepsAreNotLost) {
    auto params = std::make_shared<ConfigParamSvcStub>();
    params->params[L"Bt_maxReconnectTimeout"] = L"600000";
    params->params[L"Bt_backoffTimeIncrement"] = L"1";
    ConnectionBackoffTimeCalculator calculator(params, nullptr);
    {
        std::vector<std::unique_ptr<testsupport::TestThread>> threads;
        for (int t = 0; t < 8; ++t)
            threads.push_back(std::make_unique<testsupport::TestThread>("backoff " + std::to_string(t), [&] {
                for (int i = 0; i < 500; ++i) {
                    calculator.nextDelay();
                    (void)calculator.current();
                }
            }));
    }
    EXPECT_EQ(calculator.current(), 4000);
}

TEST(LogAggregator, ChunksPastTheThresholdAndFlushesTheRest) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    const std::wstring piece(100, L'x');
    {
        LogAggregator aggregator(logger, 255);
        aggregator.append(piece);
        aggregator.append(piece);
        EXPECT_EQ(logger->size(), 0u);
        aggregator.append(piece.substr(0, 55)); // 255: not yet longer than the threshold
        EXPECT_EQ(logger->size(), 0u);
        aggregator.append(L"y"); // 256
        EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG),
                  std::vector<std::wstring>{piece + piece + piece.substr(0, 55) + L"y"});
        aggregator.append(L"CONNECT ");
    }
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(), L"State Info: CONNECT ");
    EXPECT_EQ(logger->size(), 2u);

    logger->clear();
    { LogAggregator unused(logger, 255); }
    EXPECT_EQ(logger->size(), 0u);

    // A logger switched off is not written to.
    logger->enabled = false;
    {
        LogAggregator quiet(logger, 4);
        quiet.append(L"12345");
        quiet.append(L"6");
    }
    EXPECT_EQ(logger->size(), 0u);
}

} // namespace
