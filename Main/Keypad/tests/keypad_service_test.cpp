// The keypad service: event forwarding and key states, receiver and device registration, and the
// keys switch of all devices.
#include "Main/Keypad/R7KeypadServiceImpl.h"

#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

using namespace DidaruzuDovodoro;
using testsupport::CapturingLogger;

namespace {

// Writes each event it gets as a word.
class RecordingReceiver : public R7KeypadEventReceiver {
public:
    // The words are joined without a separator, so they can be ambiguous: plusReleased writes
    // "+-", as does plusPressed followed by minusPressed.
    void playPressed() override { events += L"P+"; }
    void playReleased() override { events += L"P-"; }
    void plusPressed() override { events += L"+"; }
    void plusReleased() override { events += L"+-"; }
    void minusPressed() override { events += L"-"; }
    void minusReleased() override { events += L"--"; }
    void operatorPressed() override { events += L"O+"; }
    void operatorReleased() override { events += L"O-"; }
    void shutdownPressed() override { events += L"S+"; }
    void shutdownReleased() override { events += L"S-"; }
    // Not synchronised: a test that sends events from another thread must join it before reading
    // this.
    std::wstring events;
};

// Notes each switch as a letter, so one string shows both number and order: a device registered
// with the keys off and enabled later reads "DE".
class CountingDevice : public KeypadDevice {
public:
    void enableKeys() override { calls += L"E"; }
    void disableKeys() override { calls += L"D"; }
    // The last letter is the current state; the check for empty comes first because back() on an
    // empty string is undefined.
    bool areKeysEnabled() override { return !calls.empty() && calls.back() == L'E'; }
    std::wstring calls;
};

// Must format a pointer exactly as the service does for its log, since tests compare whole log
// texts.
std::wstring address(const void* object) {
    std::wostringstream text;
    text << object;
    return text.str();
}

// Returns the exception's text so that one comparison checks both that something was thrown and
// what it says. Exceptions not derived from std::runtime_error pass through and fail the test.
template <class F> std::string thrownText(F&& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

class KeypadServiceTest : public ::testing::Test {
protected:
    // The receiver a device gets, locked as a device does.
    std::shared_ptr<R7KeypadEventReceiver> deviceReceiver() {
        auto device = std::make_shared<CountingDevice>();
        // The service keeps a weak reference, so without this the device would be gone when the
        // method returns.
        devices.push_back(device);
        return service->registerDevice(device).lock();
    }

    // Declared before the service, whose initializer uses it.
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    // Held by pointer so that a test can destroy the service early and look at what remains.
    std::unique_ptr<R7KeypadServiceImpl> service = std::make_unique<R7KeypadServiceImpl>(logger);
    std::vector<std::shared_ptr<CountingDevice>> devices;
};

TEST_F(KeypadServiceTest, EveryReceiverGetsEachEventOnceAndStatesFollowTheReports) {
    auto first = std::make_shared<RecordingReceiver>();
    auto second = std::make_shared<RecordingReceiver>();
    service->registerReceiver(first);
    service->registerReceiver(second);
    const std::shared_ptr<R7KeypadEventReceiver> keys = deviceReceiver();
    ASSERT_TRUE(keys);

    struct Step {
        void (R7KeypadEventReceiver::*event)();
        const wchar_t* word;
        const wchar_t* debugText;
        // The four states expected after the step. The service has no query for the shutdown key,
        // so its rows repeat the flags of the row before.
        bool play, plus, minus, op;
    };
    // All keys go down before the first comes up, so states overlap: after "released play" the
    // flags are false, true, true, true, which shows that a release clears its own key and no
    // other.
    const Step steps[] = {
        {&R7KeypadEventReceiver::playPressed, L"P+", L"pressed play", true, false, false, false},
        {&R7KeypadEventReceiver::plusPressed, L"+", L"pressed plus", true, true, false, false},
        {&R7KeypadEventReceiver::minusPressed, L"-", L"pressed minus", true, true, true, false},
        {&R7KeypadEventReceiver::operatorPressed, L"O+", L"pressed operator", true, true, true, true},
        {&R7KeypadEventReceiver::shutdownPressed, L"S+", L"pressed shutdown", true, true, true, true},
        {&R7KeypadEventReceiver::playReleased, L"P-", L"released play", false, true, true, true},
        {&R7KeypadEventReceiver::plusReleased, L"+-", L"released plus", false, false, true, true},
        {&R7KeypadEventReceiver::minusReleased, L"--", L"released minus", false, false, false, true},
        {&R7KeypadEventReceiver::operatorReleased, L"O-", L"released operator", false, false, false, false},
        {&R7KeypadEventReceiver::shutdownReleased, L"S-", L"released shutdown", false, false, false, false},
    };
    // Grows with each step, for instance "P+" and then "P++", so a missed, doubled or misplaced
    // event shows at the step where it happens.
    std::wstring expected;
    for (const Step& step : steps) {
        ((*keys).*step.event)();
        expected += step.word;
        EXPECT_EQ(first->events, expected);
        EXPECT_EQ(second->events, expected);
        // Registrations log at debug level too, hence the look at the last text rather than the
        // whole list.
        EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(), step.debugText);
        EXPECT_EQ(service->isPlayPressed(), step.play) << step.debugText;
        EXPECT_EQ(service->isPlusPressed(), step.plus) << step.debugText;
        EXPECT_EQ(service->isMinusPressed(), step.minus) << step.debugText;
        EXPECT_EQ(service->isOperatorPressed(), step.op) << step.debugText;
    }
}

TEST_F(KeypadServiceTest, EventsFromAnotherThreadReachReceivers) {
    auto receiver = std::make_shared<RecordingReceiver>();
    service->registerReceiver(receiver);
    // The device is a temporary and gone after this line; the receiver belongs to the service, so
    // the weak pointer still locks.
    std::weak_ptr<R7KeypadEventReceiver> keys = service->registerDevice(std::make_shared<CountingDevice>());
    std::thread deviceThread([keys] {
        if (auto receiver = keys.lock()) {
            receiver->plusPressed();
            receiver->plusReleased();
        }
    });
    // Joining makes the other thread's writes to events visible here and ensures that both reports
    // are done.
    deviceThread.join();
    // "+" for the press, then "+-" for the release.
    EXPECT_EQ(receiver->events, L"++-");
}

TEST_F(KeypadServiceTest, UnregisteredAndVanishedReceiversGetNothing) {
    auto kept = std::make_shared<RecordingReceiver>();
    auto removed = std::make_shared<RecordingReceiver>();
    auto vanished = std::make_shared<RecordingReceiver>();
    service->registerReceiver(kept);
    service->registerReceiver(removed);
    service->registerReceiver(vanished);
    service->unregisterReceiver(removed);
    // Destroyed without being unregistered: its entry stays in the set, and the event below has to
    // pass over it.
    vanished.reset();

    // The temporary strong pointer lives until the end of the statement, long enough for the call.
    deviceReceiver()->minusPressed();
    EXPECT_EQ(kept->events, L"-");
    EXPECT_EQ(removed->events, L"");

    // The second removal finds no entry, which gives a warning and no exception.
    service->unregisterReceiver(removed);
    // Comparing the whole list also shows that the first, successful removal gave no warning.
    EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"Receiver not registered; Can't unregister."});
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Attempting to un-registered keypad receiver: " + address(removed.get()));
}

TEST_F(KeypadServiceTest, DuplicateRegistrationsThrowAndChangeNothing) {
    auto receiver = std::make_shared<RecordingReceiver>();
    service->registerReceiver(receiver);
    EXPECT_EQ(thrownText([&] { service->registerReceiver(receiver); }),
              "Attempt to register twice; Receiver already registered.");
    // The attempt is logged before the duplicate check, so a refused registration leaves this line
    // as well.
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Attempting to register keypad receiver: " + address(receiver.get()));

    auto device = std::make_shared<CountingDevice>();
    std::weak_ptr<R7KeypadEventReceiver> keys = service->registerDevice(device);
    EXPECT_EQ(thrownText([&] { service->registerDevice(device); }),
              "Attempt to register twice; Device already registered.");
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Attempting to register keypad device: " + address(device.get()));
    EXPECT_EQ(device->calls, L"D") << "the refused registration does not call the device";

    // The receiver is still registered once: one event, one call.
    keys.lock()->playPressed();
    EXPECT_EQ(receiver->events, L"P+");
    // The locks were released by the throws.
    service->enableKeys();
    // "D" from the registration with the keys off, "E" from the switch just now.
    EXPECT_EQ(device->calls, L"DE");
}

TEST_F(KeypadServiceTest, DevicesFollowTheKeysSwitch) {
    EXPECT_FALSE(service->areKeysEnabled());
    auto early = std::make_shared<CountingDevice>();
    service->registerDevice(early);
    EXPECT_EQ(early->calls, L"D") << "registered while keys are disabled";

    service->enableKeys();
    EXPECT_TRUE(service->areKeysEnabled());
    auto late = std::make_shared<CountingDevice>();
    service->registerDevice(late);
    EXPECT_EQ(late->calls, L"E") << "registered while keys are enabled";
    EXPECT_EQ(early->calls, L"DE");

    // Registered and then destroyed without being unregistered, so disableKeys below meets an
    // expired entry among the devices.
    auto gone = std::make_shared<CountingDevice>();
    service->registerDevice(gone);
    gone.reset();
    service->unregisterDevice(late);
    service->disableKeys();
    EXPECT_FALSE(service->areKeysEnabled());
    // D at registration, E from enableKeys, D from disableKeys: one call for each change.
    EXPECT_EQ(early->calls, L"DED");
    EXPECT_EQ(late->calls, L"E") << "an unregistered device is not called";

    service->unregisterDevice(late);
    EXPECT_EQ(logger->texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"Device not registered; Can't unregister"});
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Attempting to un-registered keypad device: " + address(late.get()));
}

TEST_F(KeypadServiceTest, ReceiverExceptionReachesTheDeviceAndStopsTheEvent) {
    // Overrides a single event; the others keep the base's empty bodies.
    class ThrowingReceiver : public R7KeypadEventReceiver {
    public:
        void operatorPressed() override { throw std::runtime_error("receiver failed"); }
    };
    auto throwing = std::make_shared<ThrowingReceiver>();
    auto recording = std::make_shared<RecordingReceiver>();
    // The set orders receivers by owner, so it is not fixed whether the recording one is called
    // before or after the throwing one.
    service->registerReceiver(throwing);
    service->registerReceiver(recording);
    auto keys = deviceReceiver();
    // The exception passes through handleKeyEvent and the passthrough to the caller, here standing
    // in for a device's thread.
    EXPECT_EQ(thrownText([&] { keys->operatorPressed(); }), "receiver failed");
    EXPECT_TRUE(service->isOperatorPressed()) << "the state is set before the receivers are called";
    // The receivers lock was released: registration works and other events still arrive.
    service->unregisterReceiver(throwing);
    keys->operatorReleased();
    // A search instead of an exact match: events is "O+O-" if this receiver came before the
    // throwing one, and "O-" if it came after.
    EXPECT_NE(recording->events.find(L"O-"), std::wstring::npos);
}

TEST_F(KeypadServiceTest, DevicesKeepNoServiceAlive) {
    std::weak_ptr<R7KeypadEventReceiver> keys = service->registerDevice(std::make_shared<CountingDevice>());
    EXPECT_FALSE(keys.expired());
    // Both locked pointers are temporaries that end with this statement. A strong pointer kept in
    // a variable would hold the receiver alive past the reset below and make the last check fail.
    EXPECT_EQ(keys.lock(), service->registerDevice(std::make_shared<CountingDevice>()).lock())
        << "every device gets the same receiver";
    service.reset();
    EXPECT_TRUE(keys.expired());
}

TEST(KeypadServiceLogging, SilentWithoutLoggerOrWhenLoggingIsOff) {
    auto off = std::make_shared<CapturingLogger>(false);
    // Two rounds, with a logger that is switched off and with none at all; each has its own
    // service, so registrations do not carry over.
    for (const std::shared_ptr<Logger>& logger : {std::shared_ptr<Logger>(off), std::shared_ptr<Logger>()}) {
        R7KeypadServiceImpl service(logger);
        auto device = std::make_shared<CountingDevice>();
        auto receiver = std::make_shared<RecordingReceiver>();
        service.registerReceiver(receiver);
        service.registerDevice(device).lock()->playPressed();
        service.unregisterDevice(device);
        // The repeated removals here and below take the warning path, which must cope with an
        // empty logger too.
        service.unregisterDevice(device);
        service.unregisterReceiver(receiver);
        service.unregisterReceiver(receiver);
        EXPECT_EQ(receiver->events, L"P+");
    }
    // Covers the first round; for the empty logger the test is that the calls run through and the
    // event arrives.
    EXPECT_TRUE(off->records().empty());
}

} // namespace
