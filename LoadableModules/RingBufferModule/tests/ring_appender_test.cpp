// The ring-buffer appender: line layout, thresholds, long lines, closing, and events through
// the logging framework's registry.
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/RingBufferModule/RingBufferAppender.h"
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro;
using appendertest::TimedEvent;

namespace {

// Collects and thereby consumes: a second call returns only what was logged since the first.
std::wstring all(RingBufferAppender& appender) {
    std::list<std::wstring> list;
    appender.getNewMessages(list);
    std::wstring text;
    for (const auto& piece : list)
        text += piece;
    return text;
}

// Closes the appender on each way out of a test, including the early return of a failed ASSERT.
// Its shared pointer keeps the appender alive until then.
struct ClosedOnExit {
    std::shared_ptr<RingBufferAppender> appender;
    ~ClosedOnExit() { appender->close(); }
};

} // namespace

TEST(RingBufferAppenderTest, LinesWithAndWithoutTimeStamp) {
    // -1 as the capacity selects the default, which the check below pins at 262144.
    auto appender = std::make_shared<RingBufferAppender>(nullptr, -1, -1);
    ClosedOnExit closer{appender};
    EXPECT_EQ(appender->getName(), L"RingBufferAppender");
    EXPECT_EQ(appender->getRingBuffer()->getCapacity(), 262144u);

    TimedEvent battery(14, 3, 7, 45, 812, LOG_LEVEL_INFO, L"Battery low");
    appender->doAppend(battery.event);
    // Hour, minute and second are padded to two digits and the milliseconds to three, so 14, 3, 7,
    // 45 gives 14:03:07.045. The number after the dash is the tick, unpadded.
    EXPECT_EQ(all(*appender), L"14:03:07.045 - 812: Battery low\r\n");

    appender->setRemoveTimestamp(true);
    // The largest 32-bit tick shows that it is printed as unsigned; a signed conversion would give
    // -1.
    TimedEvent late(23, 59, 59, 999, 4294967295u, LOG_LEVEL_INFO, L"x");
    appender->doAppend(late.event);
    EXPECT_EQ(all(*appender), L"4294967295: x\r\n");
}

TEST(RingBufferAppenderTest, ThresholdDecidesWhatIsStored) {
    struct Case {
        int threshold;
        int level;
        bool stored;
    };
    // WARN against WARN is the boundary: doAppend compares with >=, so an event exactly at the
    // threshold is stored. LOG_LEVEL_OFF drops even a fatal event.
    for (const Case& c :
         {Case{LOG_LEVEL_WARN, LOG_LEVEL_INFO, false}, Case{LOG_LEVEL_WARN, LOG_LEVEL_WARN, true},
          Case{LOG_LEVEL_OFF, LOG_LEVEL_FATAL, false}, Case{LOG_LEVEL_ALL, LOG_LEVEL_DEBUG, true}}) {
        SCOPED_TRACE(testing::Message() << c.threshold << "/" << c.level);
        // Each case gets its own appender, so a line stored in one case cannot satisfy the next.
        auto appender = std::make_shared<RingBufferAppender>(nullptr, 1024, -1);
        ClosedOnExit closer{appender};
        appender->setThreshold(c.threshold);
        TimedEvent event(1, 2, 3, 4, 5, c.level, L"m");
        appender->doAppend(event.event);
        EXPECT_EQ(!all(*appender).empty(), c.stored);
    }
}

TEST(RingBufferAppenderTest, LongMessageIsStoredWholeAndClosedAppenderStillReads) {
    auto appender = std::make_shared<RingBufferAppender>(nullptr, -1, -1);
    std::wstring message;
    // 3000 characters exceed both the 600-character read buffer below and the 511-character pieces
    // of getNewMessages. The running alphabet makes a lost or swapped piece visible in the
    // comparison.
    for (int i = 0; i < 3000; ++i)
        message += static_cast<wchar_t>(L'a' + i % 26);
    TimedEvent big(0, 0, 0, 0, 7, LOG_LEVEL_ERROR, message);
    appender->doAppend(big.event);
    TimedEvent after(0, 0, 0, 1, 8, LOG_LEVEL_ERROR, L"after");
    appender->doAppend(after.event);

    // Closing stops only the writing side: doAppend drops the next event although it is fatal,
    // while both ways of reading still return the stored lines.
    appender->close();
    TimedEvent dropped(0, 0, 0, 2, 9, LOG_LEVEL_FATAL, L"dropped");
    appender->doAppend(dropped.event);

    uint32_t position = 0;
    wchar_t buffer[600];
    std::wstring first;
    // Each call advances position and returns 0 once nothing is left, which ends the loop.
    while (appender->readMessage(buffer, 600, position) > 0)
        first += buffer;
    EXPECT_EQ(first, L"00:00:00.000 - 7: " + message + L"\r\n" + L"00:00:00.001 - 8: after\r\n");
    // Reading by position does not mark lines as handed out, so the collection still returns all
    // of them; only the next collection is empty.
    EXPECT_EQ(all(*appender), first);
    EXPECT_EQ(all(*appender), L"");
}

TEST(RingBufferAppenderTest, EventsOfEveryLoggerThroughTheRegistry) {
    LoggingServicesImpl services;
    auto appender = std::make_shared<RingBufferAppender>(nullptr, 4096, -1);
    appender->setThreshold(LOG_LEVEL_INFO);
    services.addAppender(appender);
    services.getLogger(L"A")->info(L"from A");
    services.getLogger(L"B.C")->debug(L"debug is below the threshold");
    services.getLogger(L"B.C")->warn(std::wstring(L"from B.C"));
    // Same order as in production use: the appender leaves the registry first and is closed
    // afterwards, because the closed flag has no lock.
    services.removeAppender(appender);
    services.getLogger(L"A")->info(L"after removal");
    appender->close();

    std::list<std::wstring> list;
    // ASSERT, not EXPECT, since front() and back() below need a list that is not empty.
    ASSERT_EQ(appender->getNewMessages(list), 2);
    // Only the tail is compared, as time stamp and tick come from the running system.
    EXPECT_NE(list.front().find(L": from A\r\n"), std::wstring::npos);
    EXPECT_NE(list.back().find(L": from B.C\r\n"), std::wstring::npos);
}
