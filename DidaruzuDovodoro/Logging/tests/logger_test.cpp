// Loggers, level names, the log path, the appender registry and the logging services.
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/LoggerImpl.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "DidaruzuDovodoro/Logging/LoggingState.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include "LoggingTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::loggingtest;

namespace {

class LoggingCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoggingState::getAppenders().empty()) << "a previous test left an appender registered";
        LoggingState::setLoggingEnabled(true);
    }
    void TearDown() override {
        for (auto& a : LoggingState::getAppenders()) {
            LoggingState::removeAppender(a);
        }
        LoggingState::setLoggingEnabled(true);
    }
    std::shared_ptr<CapturingAppender> addCapture(const std::wstring& name = L"Capture") {
        auto appender = std::make_shared<CapturingAppender>(name);
        services.addAppender(appender);
        return appender;
    }

    ConsoleCapture console;
    LoggingServicesImpl services;
};

TEST(LogLevelNames, TranslateBothWays) {
    const struct {
        int level;
        const wchar_t* name;
    } table[] = {{0, L"ALL"},  {1, L"DEBUG"}, {2, L"INFO"},  {3, L"WARN"},
                 {4, L"PERF"}, {5, L"ERROR"}, {6, L"FATAL"}, {7, L"OFF"}};
    for (const auto& row : table) {
        EXPECT_EQ(Logger::translateLogLevelToString(row.level), row.name);
        EXPECT_EQ(Logger::translateStringToLogLevel(row.name, -1), row.level);
    }
    // Names are exact and case-sensitive; anything else is the default.
    for (const wchar_t* other : {L"debug", L"", L" INFO", L"WARN ", L"Off"}) {
        EXPECT_EQ(Logger::translateStringToLogLevel(other, LOG_LEVEL_OFF), LOG_LEVEL_OFF)
            << OSIL::narrow(other);
    }
    for (int bad : {-1, 8, 1000}) {
        try {
            Logger::translateLogLevelToString(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "Illegal logging level enum value was given to Logger::translateLogLevelToString");
        }
    }
}

TEST(LoggerRegistry, SameNameSameLoggerAndSubLoggersByDot) {
    auto a = LoggerImpl::getLogger(L"RegA");
    EXPECT_EQ(a, LoggerImpl::getLogger(L"RegA"));
    EXPECT_NE(a, LoggerImpl::getLogger(L"rega")); // case-sensitive names
    auto child = a->getSubLogger(L"X");
    EXPECT_EQ(child->getName(), L"RegA.X");
    EXPECT_EQ(child, LoggerImpl::getLogger(L"RegA.X"));
    EXPECT_EQ(child, a->getSubLogger(L"X"));
    EXPECT_EQ(child->getSubLogger(L"Y"), LoggerImpl::getLogger(L"RegA.X.Y"));
    EXPECT_EQ(LoggerImpl::getLogger(L"")->getName(), L"");
}

TEST(NullLoggerTest, DiscardsAndMakesUnregisteredChildren) {
    NullLogger null(L"Null Logger");
    EXPECT_EQ(null.getName(), L"Null Logger");
    EXPECT_FALSE(null.isLoggingEnabled());
    EXPECT_FALSE(null.isDebugEnabled());
    auto child = null.getSubLogger(L"X");
    EXPECT_EQ(child->getName(), L"Null Logger.X");
    EXPECT_FALSE(child->isLoggingEnabled());
    EXPECT_EQ(std::dynamic_pointer_cast<NullLogger>(child) != nullptr, true);
    EXPECT_NE(child, LoggerImpl::getLogger(L"Null Logger.X"));
}

TEST_F(LoggingCoreTest, EveryOperationDeliversItsLevelOnTheCallingThread) {
    auto capture = addCapture();
    auto logger = LoggerImpl::getLogger(L"STARTUP");
    const uint32_t before = OSIL::getTickCount();
    logger->fatal(L"f");
    logger->error(std::wstring(L"e"));
    logger->perf(L"p");
    logger->warn(std::wstring(L"w"));
    logger->info(L"i");
    logger->debug(std::wstring(L"d"));
    const uint32_t after = OSIL::getTickCount();
    EXPECT_EQ(capture->records,
              (std::vector<std::string>{"FATAL|STARTUP|f", "ERROR|STARTUP|e", "PERF|STARTUP|p",
                                        "WARN|STARTUP|w", "INFO|STARTUP|i", "DEBUG|STARTUP|d"}));
    for (size_t i = 0; i < capture->records.size(); ++i) {
        EXPECT_EQ(capture->threadIds[i], OSIL::getCurrentThreadId());
        EXPECT_LE(before, capture->tickCounts[i]);
        EXPECT_LE(capture->tickCounts[i], after);
    }
}

TEST_F(LoggingCoreTest, ThresholdBelongsToTheAppender) {
    auto all = addCapture(L"All");
    auto warn = addCapture(L"Warn");
    warn->setThreshold(LOG_LEVEL_WARN);
    auto logger = LoggerImpl::getLogger(L"T");
    logger->debug(L"d");
    logger->warn(L"w");
    logger->perf(L"p"); // PERF lies above WARN
    EXPECT_EQ(all->records, (std::vector<std::string>{"DEBUG|T|d", "WARN|T|w", "PERF|T|p"}));
    EXPECT_EQ(warn->records, (std::vector<std::string>{"WARN|T|w", "PERF|T|p"}));
}

TEST_F(LoggingCoreTest, SwitchingOffDeliversNothingAndBothTransitionsAreLogged) {
    auto capture = addCapture();
    auto logger = LoggerImpl::getLogger(L"S");
    services.setLoggingLevel(LOG_LEVEL_DEBUG); // already on: nothing happens
    EXPECT_TRUE(capture->records.empty());

    services.setLoggingLevel(LOG_LEVEL_OFF);
    EXPECT_FALSE(logger->isLoggingEnabled());
    logger->fatal(L"lost");
    services.setLoggingLevel(LOG_LEVEL_OFF); // already off: no second line
    services.setLoggingLevel(LOG_LEVEL_ALL);
    EXPECT_TRUE(logger->isLoggingEnabled());
    logger->info(L"back");
    EXPECT_EQ(capture->records, (std::vector<std::string>{"INFO|GLOBAL|Logging Disabled.",
                                                          "INFO|GLOBAL|Logging Enabled.", "INFO|S|back"}));
}

TEST_F(LoggingCoreTest, NoAppenderMeansNoEffect) {
    EXPECT_NO_THROW(LoggerImpl::getLogger(L"Nobody")->error(L"x"));
}

TEST_F(LoggingCoreTest, AppenderListLimitsAndErrors) {
    std::vector<std::shared_ptr<CapturingAppender>> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(addCapture(L"A" + std::to_wstring(i)));
    }
    EXPECT_EQ(console.count("Added appender: A9"), 1u);
    try {
        services.addAppender(std::make_shared<CapturingAppender>());
        ADD_FAILURE() << "eleventh appender accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Max appender number exceeded");
    }
    // The full list is tested first, so an empty pointer is reported as the limit too.
    try {
        services.addAppender(nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Max appender number exceeded");
    }
    EXPECT_EQ(LoggingState::getAppenders().size(), 10u);

    services.removeAppender(ten[0]);
    try {
        services.addAppender(nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to add NULL appender");
    }
}

TEST_F(LoggingCoreTest, DuplicateIsReportedAndRemovalKeepsOrder) {
    auto a = addCapture(L"A");
    auto b = addCapture(L"B");
    auto c = addCapture(L"C");
    services.addAppender(b);
    EXPECT_EQ(console.count("Error: an appender that already exists was registered with the logging system!"),
              1u);
    LoggerImpl::getLogger(L"D")->info(L"once");
    EXPECT_EQ(b->records.size(), 1u);

    services.removeAppender(b);
    services.removeAppender(b); // not registered any more: ignored
    services.removeAppender(nullptr);
    EXPECT_EQ(
        console.count("Warning: a NULL appender was attempted to be unregistered from the logging system!"),
        1u);
    const auto list = LoggingState::getAppenders();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], c);
}

TEST_F(LoggingCoreTest, ThrowingAppenderStopsDeliveryAndReleasesTheLock) {
    auto first = addCapture(L"First");
    auto thrower = addCapture(L"Thrower");
    auto last = addCapture(L"Last");
    thrower->throwOnAppend = true;
    auto logger = LoggerImpl::getLogger(L"X");
    EXPECT_THROW(logger->info(L"a"), std::runtime_error);
    EXPECT_EQ(first->records.size(), 1u);
    EXPECT_TRUE(last->records.empty());

    // The lock was released: another thread can log.
    thrower->throwOnAppend = false;
    std::thread other([&] { logger->info(L"b"); });
    other.join();
    EXPECT_EQ(last->records, (std::vector<std::string>{"INFO|X|b"}));
}

TEST_F(LoggingCoreTest, FlushAllAppendersReportsEachAppender) {
    services.flushAllAppenders();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"flushAllAppenders: Total appenders = 0"}));

    auto a = addCapture(L"A");
    auto b = addCapture(L"B");
    console.clear();
    services.flushAllAppenders();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"flushAllAppenders: Total appenders = 2",
                                                         "about to flush appender A", "flushed appender A",
                                                         "about to flush appender B", "flushed appender B"}));
    EXPECT_EQ(a->flushCount, 1);
    EXPECT_EQ(b->flushCount, 1);
}

TEST_F(LoggingCoreTest, FunctionTraceLogsEntryAndEveryExit) {
    auto capture = addCapture();
    auto logger = LoggerImpl::getLogger(L"Trace");
    {
        FunctionTrace trace(logger, L"Proxy::load");
        logger->info(L"inside");
    }
    try {
        FunctionTrace trace(logger, L"Proxy::run");
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    services.setLoggingLevel(LOG_LEVEL_OFF);
    { FunctionTrace silent(logger, L"Proxy::silent"); }
    { FunctionTrace empty(nullptr, L"Proxy::empty"); }
    services.setLoggingLevel(LOG_LEVEL_ALL);
    EXPECT_EQ(capture->records,
              (std::vector<std::string>{"DEBUG|Trace|> Proxy::load", "INFO|Trace|inside",
                                        "DEBUG|Trace|< Proxy::load", "DEBUG|Trace|> Proxy::run",
                                        "DEBUG|Trace|< Proxy::run", "INFO|GLOBAL|Logging Disabled.",
                                        "INFO|GLOBAL|Logging Enabled."}));
}

TEST_F(LoggingCoreTest, ConcurrentLoggersDeliverEveryEventOnce) {
    auto capture = addCapture();
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            auto logger = LoggerImpl::getLogger(L"Thread" + std::to_wstring(t));
            for (int i = 0; i < perThread; ++i) {
                logger->info(L"m");
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(capture->records.size(), static_cast<size_t>(threads * perThread));
}

} // namespace
