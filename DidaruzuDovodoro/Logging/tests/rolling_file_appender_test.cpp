// The log line formats and the rolling log file: backups, rolling at size, reopening.
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include "LoggingTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::loggingtest;
namespace fs = std::filesystem;

namespace {

TEST(LogLineFormat, FileAndStreamLinesForAKnownEvent) {
    const OSIL::SystemTime time{2024, 3, 2, 5, 9, 5, 3, 7};
    const LoggingEvent warn(time, 123456, 6700, LOG_LEVEL_WARN, L"x", L"STARTUP");
    EXPECT_EQ(formatLogFileLine(warn),
              "09:05:03.007 [tickCount: 123456] [tid: 1A2C] -- WARN  STARTUP - x\r\n");
    EXPECT_EQ(formatLogStreamLine(warn),
              "09:05:03.007 [tickCount: 123456] [tid: 6700] WARN  STARTUP - x\r\n");

    // Five-letter names fill the field; wide text goes out as UTF-8; the tick count is unsigned.
    const OSIL::SystemTime late{2024, 12, 2, 31, 23, 59, 59, 999};
    const LoggingEvent error(late, 4294967295u, 0xFFFFFFFFu, LOG_LEVEL_ERROR, L"caf\u00e9 \u20ac",
                             L"N\u00fc");
    EXPECT_EQ(formatLogFileLine(error), "23:59:59.999 [tickCount: 4294967295] [tid: FFFFFFFF] -- ERROR "
                                        "N\xC3\xBC - caf\xC3\xA9 \xE2\x82\xAC\r\n");

    const LoggingEvent bad(time, 1, 1, 8, L"m", L"L");
    EXPECT_THROW(formatLogFileLine(bad), std::invalid_argument);
}

class RollingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("logging_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        file = root / "BrontheimVoice.log";
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    std::string backup(int n) const { return file.string() + "." + std::to_string(n); }

    ConsoleCapture console;
    fs::path root;
    fs::path file;
};

TEST_F(RollingFileTest, WritesOneFormattedLinePerEvent) {
    {
        AsyncRollingFileAppender appender(file.wstring(), 100000, 3, true);
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"hello", L"STARTUP").event);
        appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, std::wstring(3000, L'z')).event);
        appender.flush();
    }
    const std::string text = read(file);
    const std::regex line(
        R"((\d\d):(\d\d):(\d\d)\.(\d{3}) \[tickCount: 1234\] \[tid: 2A\] -- INFO  STARTUP - hello\r\n)"
        R"(\d\d:\d\d:\d\d\.\d{3} \[tickCount: 1234\] \[tid: 2A\] -- DEBUG TEST - z{3000}\r\n)"
        R"(\d\d:\d\d:\d\d\.\d{3} \[tickCount: \d+\] \[tid: [0-9A-F]+\] -- INFO  APPENDER INTERNAL - )"
        R"(\*+ Flushing the appender \(AsyncRollingFileAppender\) completed at this point \*+\r\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text.substr(0, 300);
}

TEST_F(RollingFileTest, ConstructionRollsTheExistingFiles) {
    const struct {
        uint32_t backups;
        std::vector<int> present;                       // backups present before, each holding "B<n>"
        std::vector<std::pair<int, std::string>> after; // backup number -> content afterwards
    } table[] = {
        {3, {1, 2, 3}, {{1, "F"}, {2, "B1"}, {3, "B2"}}},
        {1, {1}, {{1, "F"}}},
        {0, {0}, {{0, "F"}}},
        {2, {}, {{1, "F"}}},
    };
    for (const auto& row : table) {
        fs::remove_all(root);
        fs::create_directories(root);
        write(file, "F");
        for (int n : row.present) {
            write(backup(n), "B" + std::to_string(n));
        }
        {
            AsyncRollingFileAppender appender(file.wstring(), 1000, row.backups, false);
            EXPECT_EQ(fs::file_size(file), 0u) << "backups " << row.backups;
        }
        for (const auto& [n, content] : row.after) {
            EXPECT_EQ(read(backup(n)), content) << "backups " << row.backups << " file ." << n;
        }
        EXPECT_FALSE(fs::exists(backup(static_cast<int>(row.backups) + 1))) << "backups " << row.backups;
    }
}

TEST_F(RollingFileTest, RollsWhenAWriteLeavesTheFileLargerThanTheLimit) {
    constexpr uint32_t maxSize = 1000;
    {
        AsyncRollingFileAppender appender(file.wstring(), maxSize, 3, false);
        for (int i = 0; i < 60; ++i) {
            appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, L"line " + std::to_wstring(i)).event);
        }
        appender.flush();
    }
    // Each rolled file holds more than the limit, and without its last line no more than it.
    std::vector<int> numbers;
    for (int n : {3, 2, 1}) {
        ASSERT_TRUE(fs::exists(backup(n))) << n;
        const std::string text = read(backup(n));
        ASSERT_GT(text.size(), maxSize);
        const size_t lastLineStart = text.rfind("\r\n", text.size() - 3) + 2;
        EXPECT_LE(lastLineStart, maxSize);
    }
    EXPECT_FALSE(fs::exists(backup(4)));
    EXPECT_LE(fs::file_size(file), maxSize);
    // The kept lines are consecutive from the oldest backup to the active file.
    const std::regex number(R"(- line (\d+)\r\n)");
    for (const std::string& name : {backup(3), backup(2), backup(1), file.string()}) {
        const std::string text = read(name);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator();
             ++it) {
            numbers.push_back(std::stoi((*it)[1]));
        }
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 59);
    for (size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    }
}

TEST_F(RollingFileTest, FlushReturnsWithEveryQueuedLineInTheFileEvenWhenTheWorkerFails) {
    AsyncRollingFileAppender appender(file.wstring(), 10000000, 1, false);
    for (int i = 0; i < 500; ++i) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"line " + std::to_wstring(i)).event);
    }
    appender.flush();
    const std::string written = read(file);
    EXPECT_NE(written.find("- line 499\r\n"), std::string::npos);
    EXPECT_NE(written.find("Flushing the appender (AsyncRollingFileAppender)"), std::string::npos);
    // A line the worker cannot format ends it; the lines before it are still written.
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"before").event);
    appender.doAppend(TestEvent(LOG_LEVEL_OFF + 1, L"unformattable").event);
    appender.flush();
    const std::string after = read(file);
    const std::regex onlyBefore(
        R"(\d\d:\d\d:\d\d\.\d{3} \[tickCount: 1234\] \[tid: 2A\] -- INFO  TEST - before\r\n)");
    EXPECT_TRUE(std::regex_match(after.substr(written.size()), onlyBefore)) << after.substr(written.size());
    EXPECT_EQ(console.countContaining("AsynchAppenderBase thread caught exception: Illegal logging level"),
              1u);
    const std::regex number(R"(- line (\d+)\r\n)");
    int expected = 0;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), number); it != std::sregex_iterator();
         ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), expected++);
    }
    EXPECT_EQ(expected, 500);
}

TEST_F(RollingFileTest, OpenFailureAtConstructionThrows) {
    const fs::path missing = root / "no-such-folder" / "x.log";
    try {
        AsyncRollingFileAppender appender(missing.wstring(), 1000, 1, false);
        ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "AsyncRollingFileAppender::initializeLogFile failed to open log file (" +
                                missing.string() + ": No such file or directory)");
    }
    EXPECT_EQ(console.count("AsyncRollingFileAppender: CreateFile failed. Last error: 2 (" +
                            missing.string() + ": No such file or directory)"),
              1u);
}

TEST_F(RollingFileTest, FailedReopenAfterARollIsRetriedOnTheNextEvent) {
    const fs::path folder = root / "Log";
    const fs::path moved = root / "Moved";
    fs::create_directories(folder);
    const fs::path log = folder / "v.log";
    {
        AsyncRollingFileAppender appender(log.wstring(), 400, 1, false);
        // With the folder gone the roll finds nothing to rename and the reopen fails.
        fs::rename(folder, moved);
        appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, std::wstring(500, L'1')).event);
        appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, L"two").event);
        appender.flush();
        fs::create_directories(folder);
        appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, L"three").event);
        appender.flush();
    }
    EXPECT_NE(read(moved / "v.log").find(std::string(500, '1')), std::string::npos);
    const std::string reopened = read(log);
    EXPECT_EQ(reopened.find("two"), std::string::npos);
    EXPECT_NE(reopened.find("DEBUG TEST - three\r\n"), std::string::npos) << reopened;
    EXPECT_EQ(console.countContaining("AsyncRollingFileAppender: CreateFile failed."), 1u);
    EXPECT_EQ(console.countContaining("caught exception"), 0u);
}

TEST_F(RollingFileTest, BackslashesInTheNameAreFolderSeparators) {
    fs::create_directories(root / "Log");
    const std::wstring name = (root / "Log").wstring() + L"\\BrontheimVoice.log";
    {
        AsyncRollingFileAppender appender(name, 1000, 1, false);
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"x").event);
    }
    EXPECT_TRUE(fs::exists(root / "Log" / "BrontheimVoice.log"));
}

} // namespace
