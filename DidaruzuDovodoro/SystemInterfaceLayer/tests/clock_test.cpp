// The skewed clock and the start-time record; runs that the once-per-process rule separates
// are child processes.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

using namespace DidaruzuDovodoro::OSIL;

namespace {

uint32_t osNow() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// Each test gets a fresh fixture, and with it its own TempRegistry, so the skew and start times
// stored by one test are not there for the next.
class Clock : public ::testing::Test {
protected:
    // Runs body in a new process, as a separate run of the host; its result is the exit code.
    static int inNewProcess(const std::function<int()>& body) {
        // Only the exit code comes back: variables the body changes and gtest failures it records
        // stay in the child. Bodies therefore return 0 for success and another number for each
        // kind of failure, while what they store in the registry is read by the parent afterwards.
        return testsupport::ChildProcess::fork(body).exitCode();
    }

    // Takes type, bytes and size separately so that a test can store values that do not fit
    // together. A failed ASSERT_EQ leaves only this helper; the calling test runs on.
    static void setStatistic(const wchar_t* name, uint32_t type, const void* data, uint32_t size) {
        RegKey key;
        ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, STATISTICS_KEY, key), 0u);
        ASSERT_EQ(regSetValue(key, name, type, data, size), 0u);
        regCloseKey(key);
    }

    static bool statistic(const wchar_t* name, uint32_t& value) {
        RegKey key;
        if (regOpenKey(HKEY_LOCAL_MACHINE, STATISTICS_KEY, key) != 0)
            return false;
        uint32_t size = 4;
        uint32_t type = 0;
        // A value of another type counts as absent, just like a missing one. The result is kept in
        // ok so that the key is closed on both outcomes.
        const bool ok = regQueryValue(key, name, &type, &value, &size) == 0 && type == REG_DWORD;
        regCloseKey(key);
        return ok;
    }

    // Must stay declared before m_dir, whose initializer calls path() on it; members are
    // initialized in declaration order.
    testsupport::TempRegistry m_registry{"clock_test"};
    const std::string m_dir = m_registry.path();
};

// getCurrentTime() - OS time, allowing for a second boundary between the two reads.
bool skewIs(int64_t expected) {
    const uint32_t before = osNow();
    const uint32_t current = getCurrentTime();
    const uint32_t after = osNow();
    // Signed 64-bit sums keep a negative skew from wrapping. With before = 500, after = 501 and
    // expected = -100, a current time of 400 or 401 passes.
    const auto lo = static_cast<int64_t>(before) + expected;
    const auto hi = static_cast<int64_t>(after) + expected;
    return static_cast<int64_t>(current) >= lo && static_cast<int64_t>(current) <= hi;
}

} // namespace

TEST_F(Clock, WithoutStatisticsKeyClockIsOsClock) {
    EXPECT_TRUE(skewIs(0));
    EXPECT_EQ(getLastStartTime(), 0u);
}

TEST_F(Clock, ReferenceTimeHoldsInNewProcess) {
    SetReferenceTime(osNow() + 3600);
    EXPECT_TRUE(skewIs(3600));
    EXPECT_EQ(inNewProcess([] { return skewIs(3600) ? 0 : 1; }), 0);
}

TEST_F(Clock, SkewWrapsAndMalformedSkewCountsAsZero) {
    // As an unsigned 32-bit number this is 2^32 - 100, so adding it to the time modulo 2^32 takes
    // 100 seconds off.
    const uint32_t minus100 = 0xFFFFFF9Cu;
    setStatistic(L"TimeSkew", REG_DWORD, &minus100, 4);
    EXPECT_TRUE(skewIs(-100));

    setStatistic(L"TimeSkew", REG_BINARY, &minus100, 4);
    EXPECT_TRUE(skewIs(0));
    // Right type but only two bytes long, so the length alone must disqualify it.
    setStatistic(L"TimeSkew", REG_DWORD, &minus100, 2);
    EXPECT_TRUE(skewIs(0));
}

TEST_F(Clock, LocalTimeFollowsSkew) {
    // With local time equal to UTC, gmtime_r can supply the expected fields.
    setenv("TZ", "UTC0", 1);
    tzset();
    SetReferenceTime(osNow() + 7200);
    LocalTime local{};
    getLocalTime(local);
    const uint32_t after = getCurrentTime();
    const time_t expected = static_cast<time_t>(after);
    tm t{};
    gmtime_r(&expected, &t);
    EXPECT_EQ(local.year, static_cast<uint32_t>(t.tm_year + 1900));
    EXPECT_EQ(local.month, static_cast<uint32_t>(t.tm_mon + 1));
    EXPECT_EQ(local.day, static_cast<uint32_t>(t.tm_mday));
    EXPECT_EQ(local.hour, static_cast<uint32_t>(t.tm_hour));
    // The second may have moved on between the two reads.
    const uint32_t seconds = local.minute * 60 + local.second;
    const auto expectedSeconds = static_cast<uint32_t>(t.tm_min * 60 + t.tm_sec);
    // Counting seconds within the hour lets a minute change pass: 10:59 read first and 11:00 after
    // give 659 and 660.
    EXPECT_TRUE(seconds == expectedSeconds || seconds + 1 == expectedSeconds) << seconds;
}

TEST_F(Clock, StartTimesMoveFromRunToRun) {
    // First run on an empty key: only the current start is written.
    EXPECT_EQ(inNewProcess([] {
                  OSIL_SetStartupTime(1000);
                  return 0;
              }),
              0);
    uint32_t value = 0;
    EXPECT_TRUE(statistic(L"CurrentStartTime", value));
    EXPECT_EQ(value, 1000u);
    EXPECT_FALSE(statistic(L"LastStartTime", value));
    EXPECT_EQ(getLastStartTime(), 0u);

    // Second run: the previous start moves to LastStartTime; a second call throws and
    // changes nothing.
    EXPECT_EQ(inNewProcess([] {
                  OSIL_SetStartupTime(2000);
                  try {
                      OSIL_SetStartupTime(3000);
                  } catch (const std::runtime_error& e) {
                      // The child's codes tell the outcomes apart: 0 for the expected message, 2
                      // for another one, 1 when the second call did not throw.
                      return std::string(e.what()) == "OSIL_SetStartupTime called twice in the same session"
                                 ? 0
                                 : 2;
                  }
                  return 1;
              }),
              0);
    EXPECT_TRUE(statistic(L"CurrentStartTime", value));
    EXPECT_EQ(value, 2000u);
    EXPECT_EQ(getLastStartTime(), 1000u);
}

TEST_F(Clock, StringStartTimeIsOverwrittenNotCopied) {
    // Four bytes long like a real DWORD, so only the type tells it apart. Copied regardless, it
    // would turn the 555 below into 49, the code of '1', on a little-endian machine.
    setStatistic(L"CurrentStartTime", REG_SZ, "1\0\0\0", 4);
    const uint32_t last = 555;
    setStatistic(L"LastStartTime", REG_DWORD, &last, 4);
    EXPECT_EQ(inNewProcess([] {
                  OSIL_SetStartupTime(4000);
                  return 0;
              }),
              0);
    uint32_t value = 0;
    EXPECT_TRUE(statistic(L"CurrentStartTime", value));
    EXPECT_EQ(value, 4000u);
    EXPECT_EQ(getLastStartTime(), 555u);
}

TEST_F(Clock, WritersReportRegistryFailure) {
    // A folder in place of the database stands for a registry that refuses every access.
    std::filesystem::create_directories(m_dir + "/folder.db");
    regUseDatabase(m_dir + "/folder.db");
    try {
        SetReferenceTime(osNow());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OSIL::SetReferenceTime registry access failed");
    }
    // Run in a child because a start time can be set only once per process. The expected message
    // names SetReferenceTime although OSIL_SetStartupTime is called.
    EXPECT_EQ(inNewProcess([] {
                  try {
                      OSIL_SetStartupTime(1);
                  } catch (const std::runtime_error& e) {
                      return std::string(e.what()) == "OSIL::SetReferenceTime registry access failed" ? 0 : 2;
                  }
                  return 1;
              }),
              0);
    EXPECT_TRUE(skewIs(0)); // readers never fail
}
