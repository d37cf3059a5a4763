// An exception's text in the log: the first line with the caller's words around it, each further
// line (a traceback's) a line of its own, every line escaped.
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"

#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::LogLine;

TEST(ExceptionLog, TheFirstLineTakesHeadAndTailAndEveryLineIsEscaped) {
    const struct {
        const char* text;
        DidaruzuDovodoro::LogLevel level;
        std::vector<LogLine> lines;
    } cases[] = {
        {"broken task", LOG_LEVEL_ERROR, {{LOG_LEVEL_ERROR, L"load: <broken task> again"}}},
        {"Failed\nTraceback (most recent call last):\n  File \"Main.py\", line 2, in main\n"
         "ValueError: pick 12\r\n12:00:00.000 -- FATAL forged\x1b[2J\n",
         LOG_LEVEL_WARN,
         {{LOG_LEVEL_WARN, L"load: <Failed> again"},
          {LOG_LEVEL_WARN, L"Traceback (most recent call last):"},
          {LOG_LEVEL_WARN, L"  File \"Main.py\", line 2, in main"},
          {LOG_LEVEL_WARN, L"ValueError: pick 12"},
          {LOG_LEVEL_WARN, L"12:00:00.000 -- FATAL forged\\x1B[2J"}}},
        {"", LOG_LEVEL_ERROR, {{LOG_LEVEL_ERROR, L"load: <> again"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto logger = std::make_shared<testsupport::CapturingLogger>();
        TaskExecution::logExceptionText(logger, c.level, L"load: <", std::runtime_error(c.text), L"> again");
        EXPECT_EQ(logger->records(), c.lines);
    }
}

TEST(ExceptionLog, NothingIsWrittenWithoutALoggerOrWithLoggingOff) {
    TaskExecution::logExceptionText(nullptr, LOG_LEVEL_ERROR, L"x", std::string_view("y"));
    const auto off = std::make_shared<testsupport::CapturingLogger>(false);
    TaskExecution::logExceptionText(off, LOG_LEVEL_ERROR, L"x", std::string_view("y"));
    EXPECT_TRUE(off->records().empty());
}

} // namespace
