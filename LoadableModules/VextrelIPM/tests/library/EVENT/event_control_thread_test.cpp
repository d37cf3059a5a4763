// The event threads over a real PMS service: "EVENT Control" announces itself to the start-up
// node with 8000, the first charger report puts the terminal to sleep and wakes the dialogue,
// a raw yellow press reaches the dialogue as 6000, and EVENT_shutdown runs the power-off
// handshake with the dialogue node and signals the shutdown event; from the firmware-load state it
// ends on the speech thread's end-of-speech notice.
#include "lib_vextrel/EVENT/EVENT.h"

#include "LoadableModules/VextrelIPM/tests/library/SPEAK/SpeakTestSupport.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakTesting.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SharedData/SharedData.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr auto BOUND = std::chrono::seconds(20);
constexpr uint16_t STOP_DIALOG = 9999;

const auto& g_root = testsupport::processDataRoot();

// A peer of event control ("V_DIALOG", "V_COMM"): records what reaches it and answers a
// power-off request as those threads do, with EVENT_readyForTermOff.
class PeerNode {
public:
    explicit PeerNode(const char* name = "V_DIALOG", bool acknowledges = true)
        : m_name(name), m_acknowledges(acknowledges),
          m_thread(std::string(name) + " test node", [this] { run(); }) {
        EXPECT_TRUE(m_connected.waitForSingle(
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(BOUND).count())));
    }
    ~PeerNode() {
        uint16_t id = PMS_INVALID_ID_NUM;
        if (SYSMSG_getIdFromName(m_name, &id) == PMS_SUCCESS)
            SYSMSG_send(PMS_INVALID_ID_NUM, id, STOP_DIALOG, nullptr, 0, PMS_PRIORITY_HIGH);
    }

    // Waits until `count` messages of the type have arrived; false after the bound.
    bool waitFor(uint16_t type, size_t count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] {
            return static_cast<size_t>(std::count(m_types.begin(), m_types.end(), type)) >= count;
        });
    }
    std::vector<uint16_t> types() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }
    // The power state when each message arrived.
    std::vector<int32_t> states() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }

private:
    void run() {
        uint16_t id = PMS_INVALID_ID_NUM;
        const bool ok = SYSMSG_connect(m_name, 64, &id) == PMS_SUCCESS;
        m_connected.set();
        if (!ok)
            return;
        for (;;) {
            PMS_MSG_HEADER header{};
            unsigned char data[64];
            if (SYSMSG_receive(id, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS ||
                header.msgType == STOP_DIALOG)
                break;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_types.push_back(header.msgType);
                m_states.push_back(EVENT_getTerminalPowerState());
            }
            m_changed.notify_all();
            if (header.msgType == PMS_EVENT_PREPARE_TERM_OFF && m_acknowledges)
                EVENT_readyForTermOff();
        }
        SYSMSG_disconnect(id);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint16_t> m_types;
    std::vector<int32_t> m_states;
    OSIL::Event m_connected{true, false};
    const char* const m_name;
    const bool m_acknowledges;
    testsupport::TestThread m_thread;
};

class EventControlThreadTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        PROFILER_init();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    }
    void TearDown() override {
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }
    bool logged(const std::wstring& text) const { return fieldDebug->count(text) > 0; }
};

TEST_F(EventControlThreadTest, StartsAnnouncesItselfRunsButtonsAndShutsDownThroughTheHandshake) {
    uint16_t startup = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("V_STARTUP", 100, &startup), PMS_SUCCESS);
    {
        PeerNode dialog;

        // EVENT_startup returns true only when the thread's 8000 reached this node.
        ASSERT_TRUE(EVENT_startup()) << fieldDebug->dump();

        // Not in maintenance mode: the first charger report is "uncradled", so the terminal
        // goes to sleep and the dialogue is woken with a yellow-button message.
        ASSERT_TRUE(dialog.waitFor(PMS_EVENT_YELLOW_BUTTON)) << fieldDebug->dump();
        EXPECT_EQ(dialog.states().front(), TermSleep);

        ASSERT_EQ(EVENT_turnOn(), PMS_SUCCESS);
        // A raw press and release through the hold helper: the release before the hold time
        // becomes 6000, which event control forwards while on.
        ASSERT_EQ(EVENT_DETECT_sendToHold(PMS_EVENT_RAW_YELLOW_BUTTON, 1), PMS_SUCCESS);
        ASSERT_EQ(EVENT_DETECT_sendToHold(PMS_EVENT_RAW_YELLOW_BUTTON, 0), PMS_SUCCESS);
        ASSERT_TRUE(dialog.waitFor(PMS_EVENT_YELLOW_BUTTON, 2)) << fieldDebug->dump();
        EXPECT_EQ(dialog.states().back(), TermOn);
        EXPECT_TRUE(logged(L"EVENT -- Yellow button pressed while TermOn.")) << fieldDebug->dump();

        testsupport::TestThread waiter("shutdown waiter", [] { EVENT_waitForShutdown(); });
        // Turning off asks the dialogue (the only reachable thread of the four) to prepare; its
        // acknowledgement completes the power-off.
        EXPECT_EQ(EVENT_shutdown(10), 0) << fieldDebug->dump();
        EXPECT_TRUE(waiter.join(
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(BOUND).count())));
        EXPECT_TRUE(dialog.waitFor(PMS_EVENT_PREPARE_TERM_OFF));
        EXPECT_EQ(EVENT_getTerminalPowerState(), TermShutDown);
    }
    EXPECT_TRUE(logged(L"EVENT: -- Turning Off")) << fieldDebug->dump();
    EXPECT_TRUE(logged(L"EVENT: shut down cleanly")) << fieldDebug->dump();
    EXPECT_TRUE(logged(L"EVENT: shutdown event was signaled")) << fieldDebug->dump();
}

TEST_F(EventControlThreadTest, ShutdownGivesUpWhenAThreadNeverAcknowledges) {
    uint16_t startup = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("V_STARTUP", 100, &startup), PMS_SUCCESS);
    PeerNode dialog("V_DIALOG", false);
    ASSERT_TRUE(EVENT_startup()) << fieldDebug->dump();
    ASSERT_TRUE(dialog.waitFor(PMS_EVENT_YELLOW_BUTTON)) << fieldDebug->dump();
    ASSERT_EQ(EVENT_turnOn(), PMS_SUCCESS);

    // The dialogue keeps the power-off waiting: a time-out of 0 gives up at the second poll.
    EXPECT_EQ(EVENT_shutdown(0), -99);
    EXPECT_EQ(fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                          L"EVENT: Could not shut down cleanly. Current state = "),
              1u)
        << fieldDebug->dump();
    // The shutdown event is set all the same, and every library thread has ended.
    EVENT_waitForShutdown();
    EXPECT_TRUE(logged(L"EVENT: shutdown event was signaled"));
    EXPECT_EQ(SYSTEM_getActiveThreadCount(), 0);
}

// A shutdown asked for while event control is starting (its power state set, its message loop not
// yet running, when event detect drops requests) still turns the terminal off once the loop runs.
TEST_F(EventControlThreadTest, ShutdownAskedWhileEventControlStartsTurnsTheTerminalOffOnceItRuns) {
    uint16_t startup = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("V_STARTUP", 100, &startup), PMS_SUCCESS);
    PeerNode dialog;
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(EVENT_SHARED_DATA_NAME, sizeof(EVENT_SHARED_DATA), &handle, &data),
              V_SUCCESS);
    auto* shared = static_cast<EVENT_SHARED_DATA*>(data);
    __atomic_store_n(&shared->eventControlRunning, uint8_t{0}, __ATOMIC_RELEASE);
    __atomic_store_n(&shared->powerState, uint32_t{TermStartup}, __ATOMIC_RELEASE);

    std::atomic<int32_t> result{1};
    testsupport::TestThread shutdown("early shutdown", [&] { result = EVENT_shutdown(10); });
    ASSERT_TRUE(EVENT_startup()) << fieldDebug->dump();
    ASSERT_TRUE(shutdown.join(
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(BOUND).count())));
    EXPECT_EQ(result.load(), 0) << fieldDebug->dump();
    EXPECT_TRUE(dialog.waitFor(PMS_EVENT_PREPARE_TERM_OFF)) << fieldDebug->dump();
    EXPECT_EQ(EVENT_getTerminalPowerState(), TermShutDown);
    EVENT_waitForShutdown();
    PLOX_VsCloseSharedData(handle);
}

TEST_F(EventControlThreadTest, BatteryCallbacksMoveTheTerminalInAndOutOfTheCharger) {
    uint16_t startup = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("V_STARTUP", 100, &startup), PMS_SUCCESS);
    PeerNode dialog;
    PeerNode comm("V_COMM");
    ASSERT_TRUE(EVENT_startup()) << fieldDebug->dump();
    ASSERT_TRUE(dialog.waitFor(PMS_EVENT_YELLOW_BUTTON)) << fieldDebug->dump();
    ASSERT_TRUE(comm.waitFor(PMS_EVENT_GO_TO_SLEEP)) << fieldDebug->dump();

    // The platform reports the charger: event control enters it and tells both threads.
    EVENT_DETECT_batteryCallBack(0, 3);
    ASSERT_TRUE(dialog.waitFor(PMS_EVENT_CRADLED)) << fieldDebug->dump();
    EXPECT_EQ(dialog.states().back(), TermInCharger);
    // A good battery while in the charger means it was taken out: asleep again.
    EVENT_DETECT_batteryCallBack(3, 0);
    ASSERT_TRUE(comm.waitFor(PMS_EVENT_GO_TO_SLEEP, 2)) << fieldDebug->dump();
    EXPECT_EQ(comm.states().back(), TermSleep);
    EXPECT_TRUE(logged(L"EVDETCT: sending CRADLED message. currentState 3")) << fieldDebug->dump();
    EXPECT_TRUE(logged(L"EVDETCT: sending UNCRADLED message. currentState 5")) << fieldDebug->dump();

    // Both threads are asked to prepare and both acknowledge before the power-off completes.
    EXPECT_EQ(EVENT_shutdown(10), 0) << fieldDebug->dump();
    EXPECT_TRUE(dialog.waitFor(PMS_EVENT_PREPARE_TERM_OFF));
    EXPECT_TRUE(comm.waitFor(PMS_EVENT_PREPARE_TERM_OFF));
    EXPECT_EQ(EVENT_getTerminalPowerState(), TermShutDown);
    EVENT_waitForShutdown();
}

// Whether the voice is gone by the time the terminal is turned off, so that "Powering off" is
// taken by the speech thread but gives no sound.
class EventShutdownAfterSpeechTest : public EventControlThreadTest,
                                     public ::testing::WithParamInterface<bool> {};

// Turned off in the firmware-load state, event control ends on the speech thread's end-of-speech
// notice alone: asked for once speech has ended, it must come without waiting for anything else,
// so that the shutdown ends long before its time-out.
TEST_P(EventShutdownAfterSpeechTest, FromFirmwareLoadEndsOnTheEndOfSpeechWellBeforeTheTimeOut) {
    const bool voiceGone = GetParam();
    uint16_t startup = PMS_INVALID_ID_NUM;
    ASSERT_EQ(SYSMSG_connect("V_STARTUP", 100, &startup), PMS_SUCCESS);
    PeerNode dialog;
    speaktest::SpeechRig speech(
        *record, g_root.path() + "/event_shutdown_" + (voiceGone ? "unvoiced" : "voiced") + ".wav",
        "100,loading\r\n138,powering off\r\n");
    ASSERT_TRUE(speech.start()) << fieldDebug->dump();
    ASSERT_TRUE(EVENT_startup()) << fieldDebug->dump();
    ASSERT_TRUE(dialog.waitFor(PMS_EVENT_YELLOW_BUTTON)) << fieldDebug->dump();
    ASSERT_EQ(EVENT_enterFirmwareLoad(), PMS_SUCCESS);
    ASSERT_TRUE(dialog.waitFor(PMS_EVENT_PREPARE_TERM_OFF)) << fieldDebug->dump();
    ASSERT_EQ(SPK_VSpeakTxtID(100, 0), PMS_SUCCESS);
    ASSERT_EQ(SPK_VWaitForEndOfAllSpeech(), 1);
    if (voiceGone)
        speech.tts.reset();

    // The time-out is the test's bound: a notice that never comes fails it with -99.
    const auto bound = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(BOUND).count());
    EXPECT_EQ(EVENT_shutdown(bound), 0) << fieldDebug->dump();
    EXPECT_EQ(EVENT_getTerminalPowerState(), TermShutDown);
    EXPECT_EQ(fieldDebug->count(L"Done Speaking: **powering off**"), 1u) << fieldDebug->dump();
    EVENT_waitForShutdown();
    SPK_VSuppressSpeech(0); // set by the power-off for the rest of the process
    // Message service and speech thread have ended with the shutdown: the stop request fails at once.
    Vextrel::Speak::setSendRetryPauseForTesting(0);
    speech.stop();
    Vextrel::Speak::setSendRetryPauseForTesting(100);
    EXPECT_EQ(SYSTEM_getActiveThreadCount(), 0);
}

std::string voiceName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "VoiceGone" : "VoicePlays";
}

INSTANTIATE_TEST_SUITE_P(PowerOff, EventShutdownAfterSpeechTest, ::testing::Bool(), voiceName);

} // namespace
