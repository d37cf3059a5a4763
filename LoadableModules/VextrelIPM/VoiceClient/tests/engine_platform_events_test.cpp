// The platform callbacks on the real PMS: buttons and volume keys become raw button messages with
// their state byte at event detection's node, headset search events messages to "V_DIALOG",
// headset connects and focus changes posts through the engine's utilities (none before the engine
// exists), with their log lines.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientPlatformEvents.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/RecordingPlatform.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const auto& g_root = testsupport::processDataRoot();

// A received message: its type and, for event detection's messages, its state byte.
using Message = std::pair<uint16_t, int>;

class PlatformEvents : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        DidaruzuDovodoro::setPmsService(pms);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect(L"V_EVHOLD", 64, &hold));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect(L"V_DIALOG", 64, &dialog));
        getConfigMgr()->deleteParamFromAllSources(L"IgnoreFocusLoss");
    }
    void TearDown() override {
        getConfigMgr()->deleteParamFromAllSources(L"IgnoreFocusLoss");
        PMS_disconnect(hold);
        PMS_disconnect(dialog);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }
    // Everything queued at the node, in order; a message carries its first data byte or -1.
    std::vector<Message> drain(uint16_t node) {
        std::vector<Message> messages;
        PMS_MSG_HEADER header{};
        unsigned char data[64] = {};
        while (PMS_receive(node, &header, data, 0) == PMS_SUCCESS)
            messages.emplace_back(header.msgType, header.dataLen > 0 ? data[0] : -1);
        return messages;
    }

    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pms =
        std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    uint16_t hold = PMS_INVALID_ID_NUM;
    uint16_t dialog = PMS_INVALID_ID_NUM;
};

TEST_F(PlatformEvents, ButtonsAndEventsBecomeTheirMessagesAndLogLines) {
    // Before the engine exists: no dialogue posts, no failure lines for them.
    const struct Case {
        const char* name;
        std::function<void()> event;
        std::vector<Message> atHold;
        std::vector<Message> atDialog;
        std::vector<std::wstring> lines; // on the field-debug logger
    } cases[] = {
        {"play pressed and released",
         [] { buttonCallBack(0, 1), buttonCallBack(0, 0); },
         {{6051, 1}, {6051, 0}},
         {},
         {}},
        {"plus", [] { buttonCallBack(1, 1); }, {{6053, 1}}, {}, {}},
        {"minus", [] { buttonCallBack(2, 0); }, {{6054, 0}}, {}, {}},
        {"operator", [] { buttonCallBack(3, 1); }, {{6052, 1}}, {}, {}},
        {"shutdown button",
         [] { buttonCallBack(4, 0x101); },
         {{6035, 1}},
         {},
         {L"VxtlDLL buttonCallBack - QXLD_BUTTON_SHUTDOWN"}},
        {"unknown button",
         [] { buttonCallBack(5, 1); },
         {},
         {},
         {L"QXLD Button callback - Invalid button ID"}},
        {"volume up",
         [] { audioEventCallBack(QXLD_AUDIO_VOLUME_CHANGED_UP, nullptr); },
         {{6053, 1}, {6053, 0}},
         {},
         {L"VxtlDll: received QXLD_AUDIO_VOLUME_CHANGED_UP"}},
        {"volume down",
         [] { audioEventCallBack(QXLD_AUDIO_VOLUME_CHANGED_DOWN, nullptr); },
         {{6054, 1}, {6054, 0}},
         {},
         {L"VxtlDll: received QXLD_AUDIO_VOLUME_CHANGED_DOWN"}},
        {"search started",
         [] { audioEventCallBack(QXLD_AUDIO_OMBRA_SEARCH_STARTED, nullptr); },
         {},
         {{6034, -1}},
         {L"VxtlDll: received QXLD_AUDIO_OMBRA_SEARCH_STARTED"}},
        {"search completed",
         [] { audioEventCallBack(QXLD_AUDIO_OMBRA_SEARCH_COMPLETED, nullptr); },
         {},
         {{6032, -1}},
         {}},
        {"search failed",
         [] { audioEventCallBack(QXLD_AUDIO_OMBRA_SEARCH_FAILED, nullptr); },
         {},
         {{6033, -1}},
         {}},
        {"connected without engine",
         [] {
             HeadsetInfo info;
             info.setHeadsetId("HS-77");
             audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_CONNECTED, &info);
         },
         {},
         {},
         {L"VxtlDll: received QXLD_AUDIO_EVENT_HEADSET_CONNECTED", L"VxtlDll: current headsetID is HS-77"}},
        {"disconnected without engine or auto pairing",
         [] { audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED, nullptr); },
         {},
         {},
         {}},
        {"sample rate",
         [] { audioEventCallBack(QXLD_AUDIO_SAMPLE_RATE_CHANGED, nullptr); },
         {},
         {},
         {L"VxtlDll: QXLD_AUDIO_SAMPLE_RATE_CHANGED not yet supported"}},
        {"unknown audio event",
         [] { audioEventCallBack(11, nullptr); },
         {},
         {},
         {L"VxtlDll: Received unknown QXLD_AUDIO_EVENT"}},
        {"focus lost, ignored by default",
         [] { systemEventCallBack(SYSEVENT_FOCUS_LOST, nullptr); },
         {},
         {},
         {}},
        {"hibernation",
         [] { systemEventCallBack(SYSEVENT_HIBERNATE, nullptr); },
         {},
         {},
         {L"VxtlDll: received SYSEVENT_HIBERNATE"}},
        {"unknown system event",
         [] { systemEventCallBack(7, nullptr); },
         {},
         {},
         {L"VxtlDll: Received unknown QXLD_SYSEVENT"}},
    };
    ASSERT_EQ(nullptr, VoiceClientEngine::existing());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fieldDebug->clear();
        c.event();
        EXPECT_EQ(c.atHold, drain(hold));
        EXPECT_EQ(c.atDialog, drain(dialog));
        for (const std::wstring& line : c.lines)
            EXPECT_EQ(1u, fieldDebug->count(line)) << fieldDebug->dump();
        EXPECT_EQ(0u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Failed to send"));
    }
    EXPECT_EQ(0u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Engine received focus"))
        << "focus events are ignored without IgnoreFocusLoss";
}

TEST_F(PlatformEvents, WithTheEngineHeadsetAndFocusEventsArePostedToTheDialogue) {
    const auto utilities = VoiceClientEngine::instance(logger)->getSharedMember().lock();
    ASSERT_TRUE(utilities);
    utilities->initialize(); // finds the dialogue's node "V_DIALOG"
    ASSERT_GE(getConfigMgr()->setParamValue(0, L"IgnoreFocusLoss", L"0"), 0);

    HeadsetInfo info;
    audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_CONNECTED, &info);
    audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED, nullptr);
    systemEventCallBack(SYSEVENT_FOCUS_LOST, nullptr);
    systemEventCallBack(SYSEVENT_FOCUS_GAINED, nullptr);
    // Focus gained is posted only in power state 3; event control does not run here.
    EXPECT_EQ((std::vector<Message>{{1012, -1}, {1013, -1}, {3014, -1}}), drain(dialog));
    EXPECT_TRUE(drain(hold).empty()) << "focus lost presses play only in power state 2";
    EXPECT_EQ(1u, fieldDebug->count(L"Engine received focus lost indication"));
    EXPECT_EQ(1u, fieldDebug->count(L"Engine received focus gained indication"));
    EXPECT_EQ(0u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Failed to send"));

    // The dialogue's node gone: a post that cannot be sent says so.
    PMS_disconnect(dialog);
    dialog = PMS_INVALID_ID_NUM;
    audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_CONNECTED, nullptr);
    systemEventCallBack(SYSEVENT_FOCUS_LOST, nullptr);
    EXPECT_EQ(1u, fieldDebug->count(L"Failed to send headset connected msg"));
    EXPECT_EQ(1u, fieldDebug->count(L"Failed to send lost focus msg."));
}

TEST_F(PlatformEvents, ADisconnectWhileAutomaticPairingIsPossibleAsksTheDialogueToPair) {
    VoiceClientEngine::releaseInstance(); // no utilities, so no disconnect post either
    // Automatic pairing is possible: a module whose pairing service allows it, no headset known.
    const auto pairing =
        std::make_shared<VextrelTest::FakeOmbraPairingService>(std::make_shared<VextrelTest::Journal>());
    record->ombraPairingService = pairing;
    ASSERT_FALSE(VextrelApplication::acquireModule().expired());
    const struct {
        bool autoPair;
        std::vector<Message> atDialog;
    } cases[] = {{true, {{6031, -1}}}, {false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autoPair);
        pairing->autoPair = c.autoPair;
        audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED, nullptr);
        EXPECT_EQ(c.atDialog, drain(dialog));
    }
    pairing->autoPair = true;
    pairing->headsetId = "112233445566";
    audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED, nullptr);
    EXPECT_TRUE(drain(dialog).empty()) << "a known headset is not searched for";
    VextrelApplication::releaseModule();
}

TEST_F(PlatformEvents, FocusEventsFollowThePowerState) {
    const auto utilities = VoiceClientEngine::instance(logger)->getSharedMember().lock();
    ASSERT_TRUE(utilities);
    utilities->initialize();
    ASSERT_GE(getConfigMgr()->setParamValue(0, L"IgnoreFocusLoss", L"0"), 0);
    // power state -> (event detection, dialogue) after focus lost, then after focus gained
    const struct {
        uint32_t powerState;
        std::vector<Message> lostAtHold;
        std::vector<Message> gainedAtDialog;
    } cases[] = {
        {TermOn, {{6051, 1}, {6051, 0}}, {}},
        {TermSleep, {}, {{3013, -1}}},
        {TermInCharger, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.powerState);
        eventtest::setPowerState(c.powerState);
        systemEventCallBack(SYSEVENT_FOCUS_LOST, nullptr);
        EXPECT_EQ(c.lostAtHold, drain(hold)) << "play pressed and released before the post";
        EXPECT_EQ((std::vector<Message>{{3014, -1}}), drain(dialog));
        systemEventCallBack(SYSEVENT_FOCUS_GAINED, nullptr);
        EXPECT_EQ(c.gainedAtDialog, drain(dialog));
    }
    eventtest::setPowerState(TermNotRunning);
}

} // namespace
