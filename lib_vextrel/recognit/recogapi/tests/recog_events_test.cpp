// Recognizer events: class routing (class queue, class 0, own queue, drop) as a table, the
// subscription rules, error event 42, polling and the callback thread, whose failing callback is
// logged while delivery goes on.
#include "lib_vextrel/recognit/base/RECOGEVENT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks how the event hub hands engine events to its subscribers. The tests use a bare
// RECOG_INSTANCE with only the event part started, post through RECOGEVENT_reportEvent or
// RECOGEVENT_reportError, and read the outcome from the fixture's two queues, the hub's own queue,
// a poll or a callback. Queue reads do not wait, so they rely on a message being there once the
// report returns. Where a callback thread runs, Delivery collects what it is handed under a mutex,
// and the wait for it is bounded by BOUND_MS.
constexpr uint32_t BOUND_MS = 5000;

// A message copied out of its queue. The data always has the full event size, so length is the
// field that tells whether event data was sent.
struct Received {
    uint16_t type = 0;
    uint16_t length = 0;
    uint32_t number = 0;
    std::vector<uint8_t> data;
};

class RecogEventsTest : public ::testing::Test {
protected:
    // The service comes first because the hub's queue and both test queues are created through it.
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(platformtest::makePmsService());
        recog = std::make_unique<RECOG_INSTANCE>();
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_init(recog.get()));
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("TEST_CLASS", RECOG_EVENT_MESSAGE_SIZE, &classQueue));
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("TEST_DEFAULT", RECOG_EVENT_MESSAGE_SIZE, &defaultQueue));
    }
    // Shutdown comes before the disconnects because it posts event 46, possibly to one of these
    // queues; the service goes last, as the disconnects still need it.
    void TearDown() override {
        EXPECT_EQ(RECOG_SUCCESS, RECOGEVENT_shutdown(recog.get()));
        SYSMSG_disconnect(classQueue);
        SYSMSG_disconnect(defaultQueue);
        recog.reset();
        DidaruzuDovodoro::setPmsService(nullptr);
    }

    // The next message of a queue, or nothing when none is waiting.
    std::optional<Received> take(uint16_t queue) {
        PMS_MSG_HEADER header{};
        // Zeroed, so the data bytes of a message that carried only its number read as 0.
        RECOG_EVENT_MESSAGE message{};
        // A timeout of 0 makes this a test for presence: an empty queue gives nothing at once,
        // which is how dropped events are detected.
        if (SYSMSG_receive(queue, &header, &message, 0) != PMS_SUCCESS)
            return std::nullopt;
        Received received{header.msgType, header.dataLen, message.eventNumber,
                          std::vector<uint8_t>(message.data, message.data + RECOG_EVENT_DATA_SIZE)};
        return received;
    }

    std::unique_ptr<RECOG_INSTANCE> recog;
    uint16_t classQueue = PMS_INVALID_ID_NUM;
    uint16_t defaultQueue = PMS_INVALID_ID_NUM;
};

// Each row starts from a new instance, so no subscription or polling state carries over. Event 14
// walks through the order of preference, and later rows pair numbers with the class whose queue
// has to get them, such as 8 with recognition and 9 with user. Event 47 falls outside the shutdown
// class and so reaches the default queue.
TEST_F(RecogEventsTest, EventsGoToTheirClassQueueElseClassZeroElseTheOwnQueueOrAreDropped) {
    enum Where { CLASS_QUEUE, DEFAULT_QUEUE, OWN_QUEUE, DROPPED };
    const struct {
        uint32_t number;
        int registeredClass; // -1: none
        bool defaultRegistered;
        bool polling;
        Where expected;
    } cases[] = {
        {14, RECOG_EVENT_CLASS_TRAINING, false, false, CLASS_QUEUE},
        {14, RECOG_EVENT_CLASS_TRAINING, true, true, CLASS_QUEUE},
        {14, -1, true, false, DEFAULT_QUEUE},
        {14, -1, false, false, DROPPED},
        {14, -1, false, true, OWN_QUEUE},
        {1, RECOG_EVENT_CLASS_TRAINING, false, false, DROPPED},
        {0, RECOG_EVENT_CLASS_SPEECH, false, false, CLASS_QUEUE},
        {3, RECOG_EVENT_CLASS_RECOGNITION, false, false, CLASS_QUEUE},
        {8, RECOG_EVENT_CLASS_RECOGNITION, false, false, CLASS_QUEUE},
        {9, RECOG_EVENT_CLASS_USER, false, false, CLASS_QUEUE},
        {39, RECOG_EVENT_CLASS_NOISE_SAMPLING, false, false, CLASS_QUEUE},
        {41, RECOG_EVENT_CLASS_INPUT_FILE, false, false, CLASS_QUEUE},
        {42, RECOG_EVENT_CLASS_ERROR, false, false, CLASS_QUEUE},
        {43, RECOG_EVENT_CLASS_MODEL, false, false, CLASS_QUEUE},
        {45, RECOG_EVENT_CLASS_ADAPTATION, false, false, CLASS_QUEUE},
        {46, RECOG_EVENT_CLASS_SHUTDOWN, false, false, CLASS_QUEUE},
        {47, RECOG_EVENT_CLASS_SHUTDOWN, true, false, DEFAULT_QUEUE},
        {200, -1, false, true, OWN_QUEUE},
        {200, -1, false, false, DROPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("event " + std::to_string(c.number) + " class " + std::to_string(c.registeredClass));
        auto fresh = std::make_unique<RECOG_INSTANCE>();
        // The old instance is shut down before the new one is initialized, since both would use
        // the same name for the hub's own queue.
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_shutdown(recog.get()));
        // The shutdown's event 46 of the last case.
        while (take(classQueue) || take(defaultQueue)) {
        }
        recog = std::move(fresh);
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_init(recog.get()));
        if (c.registeredClass >= 0) {
            ASSERT_EQ(RECOG_SUCCESS,
                      RECOG_registerSysmsgEvent(recog.get(), uint32_t(c.registeredClass), classQueue));
        }
        if (c.defaultRegistered) {
            ASSERT_EQ(RECOG_SUCCESS,
                      RECOG_registerSysmsgEvent(recog.get(), RECOG_EVENT_CLASS_DEFAULT, defaultQueue));
        }
        if (c.polling) {
            ASSERT_EQ(RECOG_SUCCESS, RECOG_enableEventPolling(recog.get()));
        }

        uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
        // Marks at both ends of the data: the first and last bytes have to come back, so a
        // shortened copy would show.
        data[0] = uint8_t(c.number);
        data[RECOG_EVENT_DATA_SIZE - 1] = 0xA5;
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), c.number, data));

        // All three queues are read whatever the row expects, so an event delivered twice or to
        // the wrong place fails it.
        const auto atClass = take(classQueue);
        const auto atDefault = take(defaultQueue);
        const auto atOwn = take(recog->eventHub.ownQueueId);
        EXPECT_EQ(c.expected == CLASS_QUEUE, atClass.has_value());
        EXPECT_EQ(c.expected == DEFAULT_QUEUE, atDefault.has_value());
        EXPECT_EQ(c.expected == OWN_QUEUE, atOwn.has_value());
        const auto& got = atClass ? atClass : atDefault ? atDefault : atOwn;
        if (got) {
            EXPECT_EQ(RECOG_EVENT_SYSMSG, got->type);
            EXPECT_EQ(RECOG_EVENT_MESSAGE_SIZE, got->length);
            EXPECT_EQ(c.number, got->number);
            EXPECT_EQ(uint8_t(c.number), got->data[0]);
            EXPECT_EQ(0xA5, got->data[RECOG_EVENT_DATA_SIZE - 1]);
        }
    }
}

// Only the 32-bit number is sent when there is no data, hence a length of 4 instead of the full
// message size.
TEST_F(RecogEventsTest, AnEventWithoutDataIsTheNumberAlone) {
    ASSERT_EQ(RECOG_SUCCESS,
              RECOG_registerSysmsgEvent(recog.get(), RECOG_EVENT_CLASS_RECOGNITION, classQueue));
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), RECOG_EVENT_RECOGNITION_STARTED, nullptr));
    const auto got = take(classQueue);
    ASSERT_TRUE(got);
    EXPECT_EQ(4u, got->length);
    EXPECT_EQ(RECOG_EVENT_RECOGNITION_STARTED, got->number);
    EXPECT_EQ(RECOG_FAILURE, RECOGEVENT_reportEvent(nullptr, 6, nullptr));
}

// The steps run in order on one instance and build on each other: queue 101 holds the class, may
// register again, and keeps 102 out until it unregisters. The ids are plain numbers the test
// picks, not queues it connected, and no event is posted to them.
TEST_F(RecogEventsTest, SubscriptionRules) {
    RECOG_INSTANCE* r = recog.get();
    const struct {
        bool reg;
        uint32_t eventClass;
        uint16_t queue;
        RECOG_STATUS expected;
    } steps[] = {
        {true, RECOG_EVENT_CLASS_NOISE_SAMPLING, 101, RECOG_SUCCESS},
        {true, RECOG_EVENT_CLASS_NOISE_SAMPLING, 101, RECOG_SUCCESS},
        {true, RECOG_EVENT_CLASS_NOISE_SAMPLING, 102, RECOG_EVENT_CLASS_TAKEN},
        {false, RECOG_EVENT_CLASS_NOISE_SAMPLING, 102, RECOG_EVENT_CLASS_NOT_REGISTERED},
        {false, RECOG_EVENT_CLASS_TRAINING, 101, RECOG_EVENT_CLASS_NOT_REGISTERED},
        {true, RECOG_EVENT_CLASS_COUNT, 101, RECOG_INVALID_PARAMETER},
        {false, RECOG_EVENT_CLASS_COUNT, 101, RECOG_INVALID_PARAMETER},
        {false, RECOG_EVENT_CLASS_NOISE_SAMPLING, 101, RECOG_SUCCESS},
        {true, RECOG_EVENT_CLASS_NOISE_SAMPLING, 102, RECOG_SUCCESS},
    };
    for (const auto& s : steps) {
        const RECOG_STATUS status = s.reg ? RECOG_registerSysmsgEvent(r, s.eventClass, s.queue)
                                          : RECOG_unregisterSysmsgEvent(r, s.eventClass, s.queue);
        EXPECT_EQ(s.expected, status)
            << (s.reg ? "register " : "unregister ") << s.eventClass << " " << s.queue;
    }
    EXPECT_EQ(102, r->eventHub.classQueueIds[RECOG_EVENT_CLASS_NOISE_SAMPLING]);
    EXPECT_EQ(RECOG_FAILURE, RECOG_registerSysmsgEvent(nullptr, 1, 101));
    EXPECT_EQ(RECOG_FAILURE, RECOG_unregisterSysmsgEvent(nullptr, 1, 101));
}

TEST_F(RecogEventsTest, ErrorEventsReachTheOwnQueueEvenWithoutPollingAndLongTextsAreCut) {
    recogtest::AssertionCatcher asserts;
    // Nothing is registered and polling is off here; an ordinary event would be dropped in this
    // state, as the routing table shows for 14 and 200.
    RECOGEVENT_reportError(recog.get(), 0x10001, "Failed to connect to SYSMSG.");
    auto got = take(recog->eventHub.ownQueueId);
    ASSERT_TRUE(got);
    EXPECT_EQ(RECOG_EVENT_MESSAGE_SIZE, got->length);
    EXPECT_EQ(RECOG_EVENT_ERROR, got->number);
    RECOG_ERROR_EVENT_DATA error;
    std::memcpy(&error, got->data.data(), sizeof error);
    EXPECT_EQ(0x10001, error.errorNumber);
    EXPECT_STREQ("Failed to connect to SYSMSG.", error.errorText);
    EXPECT_TRUE(asserts.empty());

    // Class 7's queue comes first; a text of 128 bytes keeps 127 and its terminator.
    ASSERT_EQ(RECOG_SUCCESS, RECOG_registerSysmsgEvent(recog.get(), RECOG_EVENT_CLASS_ERROR, classQueue));
    const std::string longText(130, 'x');
    RECOGEVENT_reportError(recog.get(), 5, longText.c_str());
    got = take(classQueue);
    ASSERT_TRUE(got);
    std::memcpy(&error, got->data.data(), sizeof error);
    EXPECT_EQ(std::string(127, 'x'), std::string(error.errorText));
    // The short text above raised no assertion, so the one caught here comes from the cut: 130
    // characters do not fit in 128 bytes.
    ASSERT_EQ(1u, asserts.count());
    EXPECT_TRUE(asserts.holds(L"*destLastCharPtr == '\\0'"));

    // No handle or no text: nothing is posted.
    RECOGEVENT_reportError(recog.get(), 6, nullptr);
    RECOGEVENT_reportError(nullptr, 6, "x");
    // The cut text was already taken, so a message here could only come from the two refused
    // reports.
    EXPECT_FALSE(take(classQueue));
}

TEST_F(RecogEventsTest, PollingReturnsTheEventWithItsDataAndTimesOut) {
    uint32_t number = 0;
    uint8_t data[RECOG_EVENT_DATA_SIZE];
    // The first poll turns polling on; nothing was kept before it.
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), RECOG_EVENT_TRAIN_PROMPT, nullptr));
    EXPECT_EQ(RECOG_NO_EVENT, RECOG_pollEvent(recog.get(), 0, number, data));
    uint8_t sent[RECOG_EVENT_DATA_SIZE] = {};
    std::memcpy(sent, "7_2", 4);
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), RECOG_EVENT_TRAIN_PROMPT, sent));
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), RECOG_EVENT_SPEECH_BEGIN, nullptr));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_pollEvent(recog.get(), BOUND_MS, number, data));
    EXPECT_EQ(RECOG_EVENT_TRAIN_PROMPT, number);
    EXPECT_EQ(0, std::memcmp(sent, data, sizeof sent));
    // Filled with 0xFF so that the 0 checked below must have been written by the poll.
    std::memset(data, 0xFF, sizeof data);
    ASSERT_EQ(RECOG_SUCCESS, RECOG_pollEvent(recog.get(), BOUND_MS, number, data));
    EXPECT_EQ(RECOG_EVENT_SPEECH_BEGIN, number);
    EXPECT_EQ(0, data[0]); // an event without data polls as zeros
    EXPECT_EQ(RECOG_NO_EVENT, RECOG_pollEvent(recog.get(), 10, number, data));
    EXPECT_EQ(RECOG_FAILURE, RECOG_pollEvent(nullptr, 0, number, data));
    EXPECT_EQ(RECOG_FAILURE, RECOG_pollEvent(recog.get(), 0, number, nullptr));
}

// Collects what the callback thread hands over. Its address is passed as the context, so it has to
// outlive the installed callback.
struct Delivery {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, uint8_t>> events; // number, first data byte
    uint32_t throwOn = 0;
    void* context = nullptr;

    static void callback(uint32_t number, void* data, void* context) {
        auto* self = static_cast<Delivery*>(context);
        {
            // The entry is stored and the lock released before the throw, so the failing delivery
            // is recorded as well and the waiter can go on.
            std::lock_guard<std::mutex> lock(self->mutex);
            self->events.emplace_back(number, static_cast<uint8_t*>(data)[0]);
            self->context = context;
        }
        self->changed.notify_all();
        if (number == self->throwOn)
            throw std::runtime_error("subscriber failed");
    }
    // The predicate covers events that arrived before the wait began and wakeups without news;
    // false means the bound ran out.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                [&] { return events.size() >= count; });
    }
};

TEST_F(RecogEventsTest, TheCallbackThreadDeliversInOrderAndGoesOnAfterAFailingCallback) {
    Delivery delivery;
    delivery.throwOn = RECOG_EVENT_SPEECH_BEGIN;
    ASSERT_EQ(RECOG_SUCCESS, RECOG_installEventCallback(recog.get(), &Delivery::callback, &delivery));
    EXPECT_EQ(RECOG_CALLBACK_ACTIVE, RECOG_installEventCallback(recog.get(), &Delivery::callback, &delivery));
    uint32_t number = 0;
    uint8_t buffer[RECOG_EVENT_DATA_SIZE];
    // A poll is refused while a callback is installed; with a timeout of 60 s, a poll that waited
    // instead would stall the test noticeably.
    EXPECT_EQ(RECOG_CALLBACK_ACTIVE, RECOG_pollEvent(recog.get(), 60000, number, buffer));

    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    // Number and first data byte are equal, so each recorded pair shows that the data travelled
    // with its own event.
    for (uint8_t i = 1; i <= 3; ++i) {
        data[0] = i;
        ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), i, data));
    }
    ASSERT_TRUE(delivery.waitFor(3));
    {
        std::lock_guard<std::mutex> lock(delivery.mutex);
        const std::vector<std::pair<uint32_t, uint8_t>> expected{{1, 1}, {2, 2}, {3, 3}};
        EXPECT_EQ(expected, delivery.events);
        EXPECT_EQ(&delivery, delivery.context);
    }
    EXPECT_NE(nullptr, recog->eventHub.callbackThread);
    EXPECT_EQ(RECOG_SUCCESS, RECOG_removeEventCallback(recog.get()));
    EXPECT_EQ(nullptr, recog->eventHub.callbackThread);
    EXPECT_EQ(RECOG_NO_CALLBACK, RECOG_removeEventCallback(recog.get()));
    EXPECT_EQ(RECOG_FAILURE, RECOG_installEventCallback(recog.get(), nullptr, nullptr));
    // After removal the own queue's events are dropped until polling is enabled.
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), 4, nullptr));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_enableEventPolling(recog.get()));
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog.get(), 5, nullptr));
    // The first event polled is 5; event 4, reported earlier, would come out first had it been
    // kept.
    EXPECT_EQ(RECOG_SUCCESS, RECOG_pollEvent(recog.get(), BOUND_MS, number, buffer));
    EXPECT_EQ(5u, number);
}

TEST_F(RecogEventsTest, ShutdownPostsEvent46AndStopsTheCallbackThread) {
    // Registered so that event 46 goes to the test's own queue, which outlives the hub's and can
    // still be read after the shutdown.
    ASSERT_EQ(RECOG_SUCCESS, RECOG_registerSysmsgEvent(recog.get(), RECOG_EVENT_CLASS_SHUTDOWN, classQueue));
    Delivery delivery;
    ASSERT_EQ(RECOG_SUCCESS, RECOG_installEventCallback(recog.get(), &Delivery::callback, &delivery));
    EXPECT_EQ(RECOG_SUCCESS, RECOGEVENT_shutdown(recog.get()));
    EXPECT_EQ(RECOG_EVENT_NO_QUEUE, recog->eventHub.ownQueueId);
    EXPECT_EQ(nullptr, recog->eventHub.callbackThread);
    const auto got = take(classQueue);
    ASSERT_TRUE(got);
    EXPECT_EQ(RECOG_EVENT_SHUTDOWN, got->number);
    EXPECT_EQ(RECOG_EVENT_MESSAGE_SIZE, got->length);
    // The queue name is free again.
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_init(recog.get()));
}

} // namespace
