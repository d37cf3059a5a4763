// Task event processor: recognizer events reach the attached task on the notifying thread, and the
// speech-wait timer, on a stepped clock, raises the sleep event after each whole silent period.
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestReceiver.h"
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"
#include "LoadableModules/TaskRunner/Events/TaskEventProcessor.h"
#include "LoadableModules/TaskRunner/Task/NullTask.h"
#include "LoadableModules/TaskRunner/tests/events_test_support.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::OSIL::Event;
using DidaruzuDovodoro::OSIL::INFINITE_WAIT;
using eventstest::BOUND;
using eventstest::currentThreadName;
using testsupport::CapturingLogger;

namespace {

// Time moves only by advance(). A timed wait ends when advance() reaches its end, counted from the
// waiter's last getTickCount (the event is set to wake the waiter, which then finds its time used
// up); the test sees every wait begin, with its end (none for a wait without limit).
class SteppedClock : public TaskEventClock {
public:
    explicit SteppedClock(uint32_t start) : m_now(start) {}

    uint32_t getTickCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        t_lastRead = m_now;
        return m_now;
    }

    bool waitForEvent(Event& event, uint32_t timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Time-outs count from the waiter's last reading of the clock, which the test may have
            // moved on since.
            if (timeoutMs != INFINITE_WAIT && m_now - t_lastRead >= timeoutMs)
                return event.waitForSingle(0);
            m_waiter = &event;
            m_start = t_lastRead;
            m_timeout = timeoutMs;
            ++m_waits;
            m_changed.notify_all();
        }
        const bool signalled = event.waitForSingle(INFINITE_WAIT);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiter = nullptr;
        return signalled;
    }

    void advance(uint32_t ms) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += ms;
        if (m_waiter && m_timeout != INFINITE_WAIT && m_now - m_start >= m_timeout)
            m_waiter->set();
    }

    uint64_t mark() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }

    // Waits for a wait begun after the mark that ends at `end` (nullopt: one without limit).
    bool waitForWait(uint64_t mark, std::optional<uint32_t> end) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] {
            if (m_waits <= mark || !m_waiter)
                return false;
            if (!end)
                return m_timeout == INFINITE_WAIT;
            return m_timeout != INFINITE_WAIT && static_cast<uint32_t>(m_start + m_timeout) == *end;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_now;
    Event* m_waiter = nullptr;
    uint32_t m_start = 0;
    uint32_t m_timeout = 0;
    uint64_t m_waits = 0;
    static thread_local uint32_t t_lastRead;
};

thread_local uint32_t SteppedClock::t_lastRead = 0;

// Records each raised kind and the raising thread; can throw once.
class RecordingReceiver : public StateChangeRequestReceiver {
public:
    void triggerCallback(int32_t kind) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        kinds.push_back(kind);
        threads.push_back(currentThreadName());
        m_changed.notify_all();
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("receiver fault");
        }
    }
    bool waitForCount(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return kinds.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return kinds.size();
    }

    std::vector<int32_t> kinds;
    std::vector<std::string> threads;
    bool throwNext = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The recording recognizer of the dialogue tests, keeping its callbacks and telling them events.
class NotifyingRecognizer : public dialoguetest::FakeRecognizer {
public:
    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        FakeRecognizer::registerCallback(callback);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
            m_callbacks.push_back(callback);
    }
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        FakeRecognizer::unregisterCallback(callback);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
    }
    void notifyCallbacks(const RecognitionEvent& event) override {
        std::vector<std::shared_ptr<RecognizerServiceCallbackV1>> callbacks;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            callbacks = m_callbacks;
        }
        for (const auto& callback : callbacks)
            callback->onRecognizerEvent(event);
    }
    size_t registered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callbacks.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<RecognizerServiceCallbackV1>> m_callbacks;
};

// A task that records the events it is handed (type, the record's address, the thread).
class RecordingTask : public TaskExecution::NullTask {
public:
    void handleRecognizerEvent(const RecognitionEvent& event) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            types.push_back(event.type);
            records.push_back(&event);
        }
        if (throwOn && *throwOn == event.type)
            throw std::runtime_error("task fault");
    }

    std::mutex mutex;
    std::vector<int32_t> types;
    std::vector<const RecognitionEvent*> records;
    std::optional<int32_t> throwOn;
};

RecognitionEvent eventOfType(int32_t type) {
    RecognitionEvent event;
    event.type = type;
    return event;
}

// Close to the wrap of the 32-bit tick count, so periods span it.
constexpr uint32_t START = 0xFFFFFE00u;

struct ProcessorTest : ::testing::Test {
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>(START);
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    std::shared_ptr<NotifyingRecognizer> recognizer = std::make_shared<NotifyingRecognizer>();

    std::unique_ptr<TaskEventProcessor> makeProcessor(uint32_t seconds) {
        auto processor = std::make_unique<TaskEventProcessor>(receiver, recognizer, logger, clock);
        processor->setSpeechWaitSecs(seconds);
        const uint64_t mark = clock->mark();
        processor->startThread();
        // Blocked without a limit with nothing queued, so the next command starts the next wait.
        EXPECT_TRUE(clock->waitForWait(mark, std::nullopt));
        return processor;
    }

    // Starts the timer and waits for the first period, ending `ms` from now.
    void startTimer(TaskEventProcessor& processor, uint32_t ms) {
        const uint64_t mark = clock->mark();
        processor.startSpeechWaitTimer();
        ASSERT_TRUE(clock->waitForWait(mark, clock->getTickCount() + ms));
    }
};

} // namespace

TEST_F(ProcessorTest, SilentPeriodsRaiseSleepAtOneAndTwoSecondsUntilTheTimerStops) {
    auto processor = makeProcessor(1);
    startTimer(*processor, 1000);
    for (size_t n = 1; n <= 2; ++n) {
        const uint64_t mark = clock->mark();
        clock->advance(1000);
        ASSERT_TRUE(receiver->waitForCount(n));
        ASSERT_TRUE(clock->waitForWait(mark, START + (n + 1) * 1000)) << "the next period starts at once";
        EXPECT_EQ(receiver->count(), n);
    }
    EXPECT_EQ(receiver->kinds, (std::vector<int32_t>{TaskRunnerCallback::sleep, TaskRunnerCallback::sleep}));
    const std::string timerThread = eventstest::kernelThreadName("Task Event Processor");
    EXPECT_EQ(receiver->threads, (std::vector<std::string>{timerThread, timerThread}));

    const uint64_t mark = clock->mark();
    processor->stopSpeechWaitTimer();
    ASSERT_TRUE(clock->waitForWait(mark, std::nullopt));
    clock->advance(10000);
    EXPECT_EQ(receiver->count(), 2u);
}

// A recognition 600 ms into a 1 s period starts a new full one (with no task attached); no other
// type does.
TEST_F(ProcessorTest, OnlyARecognitionRestartsThePeriod) {
    for (int32_t type = RECOG_EVENT_NOISE_SAMPLE_COMPLETE; type <= RECOG_EVENT_UPDATE_TRAINING_STARTED;
         ++type) {
        SCOPED_TRACE(type);
        receiver->kinds.clear();
        auto processor = makeProcessor(1);
        processor->registerRecognizerCallback();
        const uint32_t begin = clock->getTickCount();
        startTimer(*processor, 1000);
        clock->advance(600);
        const uint64_t mark = clock->mark();
        recognizer->notifyCallbacks(eventOfType(type));
        clock->advance(400);
        if (type == RECOG_EVENT_VOCAB_RECOG) {
            // No sleep at the first period's end: the wait goes on to a full period after the
            // recognition.
            ASSERT_TRUE(clock->waitForWait(mark, begin + 1600));
            EXPECT_EQ(receiver->count(), 0u);
            clock->advance(600);
        }
        EXPECT_TRUE(receiver->waitForCount(1));
    }
}

TEST_F(ProcessorTest, NewPeriodLengthAndASecondStartApplyFromTheNextPeriod) {
    auto processor = makeProcessor(1);
    startTimer(*processor, 1000);
    processor->setSpeechWaitSecs(30);
    uint64_t mark = clock->mark();
    clock->advance(1000); // the running period keeps its length
    ASSERT_TRUE(receiver->waitForCount(1));
    ASSERT_TRUE(clock->waitForWait(mark, START + 1000 + 30000));

    clock->advance(5000);
    mark = clock->mark();
    processor->startSpeechWaitTimer();
    ASSERT_TRUE(clock->waitForWait(mark, START + 6000 + 30000));
    EXPECT_EQ(receiver->count(), 1u);
}

// 0, and a negative setting handed over unsigned, turn the timer off instead of raising sleep at
// once and for ever, or after decades.
TEST_F(ProcessorTest, ZeroOrNegativeSpeechWaitTurnsTheTimerOff) {
    for (uint32_t seconds : {0u, static_cast<uint32_t>(-1), static_cast<uint32_t>(INT32_MIN)}) {
        SCOPED_TRACE(seconds);
        auto processor = makeProcessor(seconds);
        const uint64_t mark = clock->mark();
        processor->startSpeechWaitTimer();
        ASSERT_TRUE(clock->waitForWait(mark, std::nullopt));
        clock->advance(1000000);
        EXPECT_EQ(receiver->count(), 0u);
    }
}

TEST_F(ProcessorTest, TimerSurvivesAReceiverThatThrows) {
    receiver->throwNext = true;
    auto processor = makeProcessor(1);
    startTimer(*processor, 1000);
    const uint64_t mark = clock->mark();
    clock->advance(1000);
    ASSERT_TRUE(receiver->waitForCount(1));
    ASSERT_TRUE(logger->waitForText(L"receiver fault"));
    ASSERT_TRUE(clock->waitForWait(mark, START + 2000));
    clock->advance(1000);
    EXPECT_TRUE(receiver->waitForCount(2));
}

// With the real delivery: the client's sleep callback is called; with none registered the timer
// thread lives on and each silent period logs the missing callback.
TEST_F(ProcessorTest, SleepReachesTheClientThroughTheDelivery) {
    struct SleepCallback : TaskRunnerCallback {
        SleepCallback() : TaskRunnerCallback(sleep) {}
        void invoke() override {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
    };
    auto delivery = std::make_shared<StateChangeRequestHandler>(logger);
    TaskEventProcessor processor(delivery, recognizer, logger, clock);
    processor.setSpeechWaitSecs(1);
    const uint64_t mark = clock->mark();
    processor.startThread();
    ASSERT_TRUE(clock->waitForWait(mark, std::nullopt));
    startTimer(processor, 1000);
    const std::wstring missing = L"Got NULL callback object when trying to triggerCallback for: 1";
    for (uint32_t n = 1; n <= 2; ++n) {
        const uint64_t next = clock->mark();
        clock->advance(1000);
        ASSERT_TRUE(logger->waitFor(missing, n));
        ASSERT_TRUE(clock->waitForWait(next, START + (n + 1) * 1000));
    }

    auto sleep = std::make_shared<SleepCallback>();
    delivery->registerCallback(sleep);
    clock->advance(1000);
    std::unique_lock<std::mutex> lock(sleep->mutex);
    EXPECT_TRUE(sleep->changed.wait_for(lock, BOUND, [&] { return sleep->calls == 1; }));
}

// Every type reaches the attached task with the very record the recognizer raised, and a task that
// throws is logged without the exception reaching the recognizer (which would drop the callback).
TEST_F(ProcessorTest, EventsReachTheAttachedTaskUntilItIsDetached) {
    auto processor = makeProcessor(TaskEventProcessor::DEFAULT_SPEECH_WAIT_SECS);
    auto task = std::make_shared<RecordingTask>();
    task->throwOn = RECOG_EVENT_HINT_UPDATED;
    processor->attachTask(task);
    processor->registerRecognizerCallback();
    processor->registerRecognizerCallback();
    EXPECT_EQ(recognizer->count("registerCallback"), 2u);

    std::vector<RecognitionEvent> events;
    for (int32_t type = 0; type <= RECOG_EVENT_UPDATE_TRAINING_STARTED; ++type)
        events.push_back(eventOfType(type));
    for (const RecognitionEvent& event : events)
        EXPECT_NO_THROW(recognizer->notifyCallbacks(event));
    EXPECT_EQ(task->types.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(task->types[i], events[i].type);
        EXPECT_EQ(task->records[i], &events[i]);
    }
    EXPECT_EQ(logger->countContaining(LOG_LEVEL_ERROR, L"task fault"), 1u);
    EXPECT_EQ(recognizer->registered(), 1u);

    processor->detachTask();
    recognizer->notifyCallbacks(eventOfType(RECOG_EVENT_VOCAB_RECOG));
    EXPECT_EQ(task->types.size(), events.size());
    EXPECT_EQ(task.use_count(), 1);
}

// The callback object may outlive the processor in the service's list: the processor unregisters
// it and it then reaches nothing. A recognizer already gone makes both calls do nothing.
TEST_F(ProcessorTest, ProcessorLeavesTheRecognizerWhenDestroyed) {
    auto processor = makeProcessor(1);
    processor->registerRecognizerCallback();
    auto callbackObject = processor->getCallbackObject();
    processor->attachTask(std::make_shared<RecordingTask>());
    processor.reset();
    EXPECT_EQ(recognizer->registered(), 0u);
    EXPECT_NO_THROW(callbackObject->onRecognizerEvent(eventOfType(RECOG_EVENT_VOCAB_RECOG)));

    auto orphan = std::make_unique<TaskEventProcessor>(receiver, recognizer, logger, clock);
    recognizer->clearCalls();
    recognizer.reset();
    EXPECT_NO_THROW(orphan->registerRecognizerCallback());
    EXPECT_NO_THROW(orphan->unregisterRecognizerCallback());
}

// The voice client may unload its recognizer before the runner goes: the recognizer proxy then
// throws from every call. Stopping and destroying the processor still end its thread and throw
// nothing (a destructor that throws aborts the host); the refusal is logged.
TEST_F(ProcessorTest, ARecognizerThatRefusesTheUnregistrationStillLetsTheProcessorGo) {
    class UnloadedRecognizer : public NotifyingRecognizer {
    public:
        void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
            NotifyingRecognizer::unregisterCallback(callback);
            throw std::runtime_error("No recognizer service object found in the recognizer proxy");
        }
    };
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopThread, then the destructor" : "the destructor alone");
        logger->clear();
        auto unloaded = std::make_shared<UnloadedRecognizer>();
        auto processor = std::make_unique<TaskEventProcessor>(receiver, unloaded, logger, clock);
        const uint64_t mark = clock->mark();
        processor->startThread();
        ASSERT_TRUE(clock->waitForWait(mark, std::nullopt));
        processor->registerRecognizerCallback();
        processor->attachTask(std::make_shared<RecordingTask>());
        if (stopFirst) {
            EXPECT_NO_THROW(processor->stopThread());
        }
        processor.reset();
        EXPECT_GE(unloaded->count("unregisterCallback"), 1u);
        EXPECT_GE(logger->countContaining(LOG_LEVEL_ERROR,
                                          L"No recognizer service object found in the recognizer proxy"),
                  1u)
            << logger->dump();
    }
}

TEST_F(ProcessorTest, NotableEventsWriteTheirDebugLine) {
    TaskEventProcessor processor(receiver, recognizer, logger, clock);
    processor.registerRecognizerCallback();
    const struct {
        int32_t type;
        const wchar_t* line; // nullptr: no line
    } cases[] = {
        {0, L"RecogEvent: Noise Sample complete"},
        {1, L"RecogEvent: Noise Sample failure"},
        {2, nullptr},
        {3, nullptr},
        {4, L"RecogEvent: Training complete"},
        {5, L"RecogEvent: Training failure"},
        {6, nullptr},
        {7, nullptr},
        {8, L"RecogEvent: Hint updated"},
        {9, L"RecogEvent: Recognition Stopped"},
        {11, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        logger->clear();
        recognizer->notifyCallbacks(eventOfType(c.type));
        if (c.line)
            EXPECT_EQ(logger->records(), (std::vector<testsupport::LogLine>{{LOG_LEVEL_DEBUG, c.line}}));
        else
            EXPECT_TRUE(logger->records().empty()) << logger->dump();
    }
    logger->clear();
    RecognitionEvent recognition = eventOfType(RECOG_EVENT_VOCAB_RECOG);
    recognition.text = L"ready";
    recognition.startTick = 4294967295u;
    recognizer->notifyCallbacks(recognition);
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"RecogEvent: Recognition: word=ready startTick=4294967295"));

    logger->clear();
    logger->enabled = false;
    recognizer->notifyCallbacks(recognition);
    EXPECT_EQ(logger->size(), 0u);
}
