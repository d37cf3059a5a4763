// The asynchronous appender: queueing, drop counting, flush, close and the worker's end.
#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include "LoggingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::loggingtest;

namespace {

// Exercises the asynchronous appender through small subclasses whose append runs on a worker
// thread. The gated tests close the gate to hold the worker inside append, feed events from the
// test thread, then open the gate and wait with flush or waitRecords before comparing records.
// Console and debug text are captured through sinks. The captures are declared before the
// appenders, so they outlive them and still receive what a closing worker writes.
class DebugOutputCapture {
public:
    DebugOutputCapture() {
        OSIL::setDebugOutputSink([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += OSIL::narrow(text);
        });
    }
    // The sink holds this object's address, so it is taken out before the members are destroyed.
    ~DebugOutputCapture() { OSIL::setDebugOutputSink({}); }
    std::string text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// The event that flush sends through the queue behind the pending ones, as describe() renders it.
// It has level INFO, so a higher threshold suppresses it.
const std::string FLUSH_MARKER_GATED =
    "INFO|APPENDER INTERNAL|************************** Flushing the appender (Gated) completed at this point "
    "**************************";

TEST(AsyncAppender, ZeroQueueLengthIsRefused) {
    DebugOutputCapture debug;
    try {
        // The base constructor throws, so the destructor of GatedAsyncAppender does not run and
        // nothing is left to close.
        GatedAsyncAppender appender(0);
        ADD_FAILURE() << "constructed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "AppenderBase: invalid queue length of zero.");
    }
    EXPECT_NE(debug.text().find("OSIL_Assert(false): FILE: Logging\\AsyncAppenderBase"), std::string::npos);
}

TEST(AsyncAppender, DroppedEventsAreCountedAndReportedBeforeTheNextAccepted) {
    ConsoleCapture console;
    GatedAsyncAppender appender(2);
    appender.closeGate();
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"a").event);
    ASSERT_TRUE(appender.waitEntered(1)); // the worker holds "a": the queue is empty again
    // The queue holds two: b and c fill it, d and e are dropped and counted.
    for (const wchar_t* text : {L"b", L"c", L"d", L"e"}) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, text).event);
    }
    EXPECT_EQ(appender.getQueueSize(), 2u);
    EXPECT_EQ(appender.getTotalDropped(), 2u);
    appender.openGate();
    // Waiting for a, b and c empties the queue, so there is room for what flush adds.
    ASSERT_TRUE(appender.waitRecords(3));
    appender.flush(); // the marker is the next accepted event: the report of d and e precedes it
    appender.closeGate();
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"f").event);
    // The sixth entry into append is f, after a, b, c, the drop report and the flush marker. With
    // f held at the gate the queue is empty, so g and h fit and i does not.
    ASSERT_TRUE(appender.waitEntered(6));
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"g").event);
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"h").event);
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"i").event); // dropped
    appender.openGate();
    // Eight records are the five written before f, then f, g and h.
    ASSERT_TRUE(appender.waitRecords(8));
    appender.flush();
    EXPECT_EQ(appender.records(),
              (std::vector<std::string>{"INFO|TEST|a", "INFO|TEST|b", "INFO|TEST|c",
                                        "WARN|APPENDER INTERNAL|2 log events dropped by Gated.",
                                        FLUSH_MARKER_GATED, "INFO|TEST|f", "INFO|TEST|g", "INFO|TEST|h",
                                        "WARN|APPENDER INTERNAL|1 log event dropped by Gated.",
                                        FLUSH_MARKER_GATED}));
    // The two counts together show that there was a single announcement and that it carried the
    // name.
    EXPECT_EQ(console.count("Gated is running"), 1u);
    EXPECT_EQ(console.countContaining("is running"), 1u);
}

// Names itself only after giving the worker time to announce itself under the empty name.
class LateNamedAppender : public AsyncAppenderBase {
public:
    explicit LateNamedAppender(ConsoleCapture& console) : AsyncAppenderBase(5) {
        // The result is ignored: a worker that holds back its announcement until it has a name
        // lets the 200 ms run out.
        console.waitContaining("is running", std::chrono::milliseconds(200));
        setName(L"Late");
    }
    // The worker calls the virtual append, so it is stopped here, while this class's part of the
    // object still exists.
    ~LateNamedAppender() override { close(); }
    void append(const LoggingEvent&) override {}
};

class UnnamedAppender : public AsyncAppenderBase {
public:
    UnnamedAppender() : AsyncAppenderBase(5) {}
    ~UnnamedAppender() override { close(); }
    void append(const LoggingEvent&) override {}
};

TEST(AsyncAppender, WorkerAnnouncesItselfUnderTheNameSetAfterItStarted) {
    ConsoleCapture console;
    {
        LateNamedAppender appender(console);
        EXPECT_TRUE(console.waitContaining("Late is running"));
    }
    // Never named: announced when the worker is stopped, under the empty name.
    { UnnamedAppender unnamed; }
    // The exact counts below tell the two announcements apart, since this one matches both.
    EXPECT_EQ(console.countContaining("is running"), 2u);
    EXPECT_EQ(console.count("Late is running"), 1u);
    EXPECT_EQ(console.count(" is running"), 1u);
}

// The queue of one is full while the INFO events arrive. Had they reached it, they would have been
// counted as dropped and a WARN report, which passes this threshold, would stand before "after".
TEST(AsyncAppender, EventsBelowTheThresholdAreNeitherQueuedNorCounted) {
    GatedAsyncAppender appender(1);
    appender.setThreshold(LOG_LEVEL_WARN);
    appender.closeGate();
    appender.doAppend(TestEvent(LOG_LEVEL_ERROR, L"held").event);
    ASSERT_TRUE(appender.waitEntered(1));
    appender.doAppend(TestEvent(LOG_LEVEL_WARN, L"queued").event);
    for (int i = 0; i < 5; ++i) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"below").event);
    }
    appender.openGate();
    appender.flush(); // the marker is INFO: below the threshold, not written
    appender.doAppend(TestEvent(LOG_LEVEL_WARN, L"after").event);
    appender.flush();
    // At this threshold even a FATAL event is discarded.
    appender.setThreshold(LOG_LEVEL_OFF);
    appender.doAppend(TestEvent(LOG_LEVEL_FATAL, L"off").event);
    appender.flush();
    EXPECT_EQ(appender.records(),
              (std::vector<std::string>{"ERROR|TEST|held", "WARN|TEST|queued", "WARN|TEST|after"}));
}

TEST(AsyncAppender, CopiesOutliveTheCallersText) {
    GatedAsyncAppender appender(10);
    appender.closeGate();
    {
        std::wstring text = L"original";
        std::wstring name = L"NAME";
        LoggingEvent event(1, 2, LOG_LEVEL_INFO, text.c_str(), name.c_str());
        appender.doAppend(event);
        // The source strings change and are then destroyed while the gate is closed. The appender
        // reads the event's text after passing the gate, so the record can only come from the
        // queue's own copy.
        text.assign(L"overwritten");
        name.assign(L"GONE");
    }
    appender.openGate();
    appender.flush();
    EXPECT_EQ(appender.records().at(0), "INFO|NAME|original");
}

TEST(AsyncAppender, FlushWaitsUntilEverythingIsWritten) {
    ConsoleCapture console;
    GatedAsyncAppender appender(100);
    for (int i = 0; i < 50; ++i) {
        appender.doAppend(TestEvent(LOG_LEVEL_DEBUG, std::to_wstring(i)).event);
    }
    appender.flush();
    const auto records = appender.records();
    // Fifty events and the flush marker; a queue of 100 has room for them all, so nothing is
    // dropped even if the worker lags.
    ASSERT_EQ(records.size(), 51u);
    EXPECT_EQ(records[49], "DEBUG|TEST|49");
    EXPECT_EQ(records[50], FLUSH_MARKER_GATED);
    EXPECT_EQ(console.count("Appender flush complete... exiting thread"), 1u);
}

TEST(AsyncAppender, FlushGivesUpAfterItsTimeout) {
    ConsoleCapture console;
    GatedAsyncAppender appender(10);
    appender.setFlushTimeout(20);
    // The worker stays blocked inside append, so the flush cannot complete and has to end by its
    // timeout.
    appender.closeGate();
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"stuck").event);
    appender.flush();
    EXPECT_EQ(console.count("Flush timed out... exiting with elements in queue"), 1u);
    EXPECT_TRUE(appender.records().empty());
    appender.openGate();
}

TEST(AsyncAppender, CloseDrainsTheQueueAndRefusesLaterEvents) {
    ConsoleCapture console;
    GatedAsyncAppender appender(10);
    appender.closeGate();
    for (const wchar_t* text : {L"1", L"2", L"3"}) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, text).event);
    }
    // The worker now holds "1", so "2" and "3" are still queued or about to be written when close
    // begins.
    ASSERT_TRUE(appender.waitEntered(1));
    appender.openGate();
    appender.close();
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"late").event);
    appender.flush(); // closed: no marker, and the worker has ended
    appender.close(); // a second close joins at once
    EXPECT_EQ(appender.records(), (std::vector<std::string>{"INFO|TEST|1", "INFO|TEST|2", "INFO|TEST|3"}));
    EXPECT_EQ(console.count("AsynchAppenderBase processEvents thread got shutdown event"), 1u);
    // One line for each of the two calls above; the destructor closes again, but after these
    // counts are taken.
    EXPECT_EQ(console.count("AsynchAppenderBase::close() successful"), 2u);
    EXPECT_EQ(console.count("Processing message thread is no longer running; completing flush"), 2u);
}

TEST(AsyncAppender, ExceptionFromAppendEndsTheWorker) {
    ConsoleCapture console;
    GatedAsyncAppender appender(3);
    // GatedAsyncAppender throws when the message begins with "boom". The flush that follows must
    // return although the worker has ended.
    appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"boom").event);
    appender.flush();
    EXPECT_EQ(console.count("AsynchAppenderBase thread caught exception: boom"), 1u);
    // The queue still accepts up to its length, then counts.
    for (int i = 0; i < 5; ++i) {
        appender.doAppend(TestEvent(LOG_LEVEL_INFO, L"x").event);
    }
    // Nobody takes events out any more: three of the five stay queued and two are counted as
    // dropped.
    EXPECT_EQ(appender.getQueueSize(), 3u);
    // Clears the lines of the worker's end, so that the full comparison sees just what the next
    // flush writes.
    console.clear();
    appender.flush();
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Processing message thread is no longer running; completing flush"}));
}

// Has no close in its destructor, unlike the other appenders here, which leaves stopping the
// worker to the base class.
class UnclosedAppender : public AsyncAppenderBase {
public:
    UnclosedAppender() : AsyncAppenderBase(5) { setName(L"Unclosed"); }
    void append(const LoggingEvent&) override {}
};

TEST(AsyncAppender, DestroyingAnUnclosedAppenderIsReportedAndStopsTheWorker) {
    DebugOutputCapture debug;
    ConsoleCapture console;
    { UnclosedAppender appender; }
    EXPECT_NE(debug.text().find("OSIL_Assert(m_bClosed): FILE: Logging\\AppenderBase"), std::string::npos);
    EXPECT_EQ(console.count("AsynchAppenderBase processEvents thread got shutdown event"), 1u);
}

// The value is read as a leading number: "3abc" gives 3, " 4" gives 4, and "x" or an empty value
// gives 0. The order of the rows matters: the second reports not found and must keep the 3 of the
// first although it fills in "5", and the last leaves the 0 that the check after the loop expects.
TEST(AsyncAppender, WorkerPriorityComesFromTheConfigurationReader) {
    const struct {
        bool found;
        const wchar_t* value;
        int expected;
    } table[] = {{true, L"3abc", 3}, {false, L"5", 3}, {true, L"x", 0}, {true, L" 4", 4}, {true, L"", 0}};
    for (const auto& row : table) {
        AsyncAppenderBase::setConfigurationReader([&](const std::wstring& name, std::wstring& value) {
            EXPECT_EQ(name, L"LoggingThreadPriority");
            value = row.value;
            return row.found;
        });
        // Constructing an appender is what consults the reader, so each row needs a new one.
        GatedAsyncAppender appender(1);
        EXPECT_EQ(AsyncAppenderBase::getWorkerPriority(), row.expected) << OSIL::narrow(row.value);
    }
    // Without a reader the previous value stays.
    AsyncAppenderBase::setConfigurationReader({});
    { GatedAsyncAppender appender(1); }
    EXPECT_EQ(AsyncAppenderBase::getWorkerPriority(), 0);
}

} // namespace
