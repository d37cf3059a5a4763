// Dialogue helpers: the power-off marker in the flash root, the forced text-to-speech tags, the
// device-message checks against the loaded operator and an injected local time, the task texts and their
// target checks, the clearing of the task to load, the site-survey packet sizes and volume, and what the
// maintenance hold, the power-off and the error messages send to "V_EVCTRL" and "V_SPEAK" nodes
// played by the test.
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include "testing/support/TestDataRoot.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The parameters this test sets stay in a data root of its own process.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

class DialogHelpersTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        getConfigMgr()->deleteAllSources();
    }
    void TearDown() override {
        Vextrel::Rtc::setLocalTimeSource({});
        Vextrel::Rtc::resetForTest();
        FilesysTest::TearDown();
    }
    static void put(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }
};

TEST_F(DialogHelpersTest, MarkerIsWrittenFoundAndDeleted) {
    EXPECT_FALSE(DIALOG_termOffMarkerExists());
    EXPECT_EQ(DIALOG_deleteTermOffMarker(), 0);
    ASSERT_EQ(DIALOG_writeTermOffMarker(), 0);
    EXPECT_EQ(read(flash() + "TERM_OFF_COMPLETE.OFF"), "POWER DOWN PROCESS COMPLETE\n");
    EXPECT_TRUE(DIALOG_termOffMarkerExists());
    EXPECT_EQ(DIALOG_deleteTermOffMarker(), 0);
    EXPECT_FALSE(std::filesystem::exists(flash() + "TERM_OFF_COMPLETE.OFF"));
    EXPECT_FALSE(DIALOG_termOffMarkerExists());

    // A folder of that name cannot be deleted as a file, nor written.
    std::filesystem::create_directories(flash() + "TERM_OFF_COMPLETE.OFF");
    EXPECT_EQ(DIALOG_deleteTermOffMarker(), -100);
    EXPECT_EQ(DIALOG_writeTermOffMarker(), -100);
}

TEST_F(DialogHelpersTest, ForcedTtsTagsAndMessagingEnable) {
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsStart(), L"<NORP>");
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsEnd(), L"</NORP>");
    EXPECT_EQ(DIALOG_isDeviceMessagingEnabled(), 4);
    put(L"DeviceMessageForceTTS", L"0");
    put(L"DeviceMessagingEnable", L"0");
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsStart(), L"");
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsEnd(), L"");
    EXPECT_EQ(DIALOG_isDeviceMessagingEnabled(), 6);
}

DIALOG_DEVICE_MESSAGE message(int32_t operatorKey, const char* date, const char* time) {
    DIALOG_DEVICE_MESSAGE m{};
    m.operatorKey = operatorKey;
    // The record is zeroed: each text keeps a terminating zero.
    std::memcpy(m.dateText, date, std::min(std::strlen(date), sizeof m.dateText - 1));
    std::memcpy(m.timeText, time, std::min(std::strlen(time), sizeof m.timeText - 1));
    return m;
}

TEST_F(DialogHelpersTest, DeviceMessageChecksTheLoadedOperatorAndTheLocalTime) {
    static_assert(offsetof(DIALOG_DEVICE_MESSAGE, operatorKey) == 4 &&
                  offsetof(DIALOG_DEVICE_MESSAGE, dateText) == 8 &&
                  offsetof(DIALOG_DEVICE_MESSAGE, timeText) == 19);
    Vextrel::Rtc::setLocalTimeSource([] {
        SYSTEMTIME t{};
        t.year = 2026;
        t.month = 1;
        t.day = 15;
        t.hour = 10;
        t.minute = 30;
        return t;
    });
    const auto future = message(42, "2026-01-15", "10:31:00");
    const auto past = message(42, "2026-01-15", "10:29:00");
    const auto other = message(41, "2026-01-15", "10:31:00");
    struct Case {
        const wchar_t* operatorPath; // null: no operator loaded
        int32_t future, past, other;
    };
    const Case cases[] = {
        {nullptr, 1, 1, 1},
        {L"", 1, 1, 1},
        {L"vextrel\\oper\\42", 0, 3, 2},
        {L"vextrel\\oper\\42\\", 0, 3, 2},
        {L"vextrel/oper/41", 2, 2, 0},
        {L"vextrel\\oper\\Anna", 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operatorPath ? DidaruzuDovodoro::OSIL::narrow(c.operatorPath) : "none");
        getConfigMgr()->deleteParamFromAllSources(L"OperPath");
        if (c.operatorPath)
            put(L"OperPath", c.operatorPath);
        EXPECT_EQ(DIALOG_checkDeviceMessage(&future), c.future);
        EXPECT_EQ(DIALOG_checkDeviceMessage(&past), c.past);
        EXPECT_EQ(DIALOG_checkDeviceMessage(&other), c.other);
    }
    // A missing time keeps the current fields: the same second is not in the past.
    const auto dateOnly = message(42, "2026-01-15", "");
    EXPECT_EQ(DIALOG_isDeviceMessageExpired(&dateOnly), 0);
    const auto lastYear = message(42, "2025-12-31", "23:59:59");
    EXPECT_EQ(DIALOG_isDeviceMessageExpired(&lastYear), 1);
}

TEST_F(DialogHelpersTest, TaskTextsAndTheirTargetChecks) {
    // No task runner: the name of the task the voice client set out to load, else an empty text.
    const auto taskName = [] {
        wchar_t* name = nullptr;
        DIALOG_getTaskName(&name);
        const std::wstring text = name ? name : L"<null>";
        SYSMEM_free(name);
        return text;
    };
    EXPECT_EQ(taskName(), L"");
    put(L"TaskToLoadSpokenName", L"Picking");
    EXPECT_EQ(taskName(), L"Picking");
    DIALOG_clearTaskToLoad();
    EXPECT_EQ(taskName(), L"");

    put(L"TaskToLoadSpokenName", L"Picking");
    wchar_t* name = nullptr;
    DIALOG_getTaskName(&name);
    ASSERT_NE(name, nullptr);
    // A target that is not null is reported and overwritten.
    wchar_t* kept = name;
    DIALOG_getTaskName(&name);
    EXPECT_EQ(fieldDebug->count(L"FLDBUG ASSERT : *ppsz == (TCHAR*)0 : FILE dlutils LINE"), 1u)
        << fieldDebug->dump();
    EXPECT_STREQ(name, L"Picking");
    SYSMEM_free(kept);
    SYSMEM_free(name);
    DIALOG_getTaskName(nullptr);
    EXPECT_EQ(fieldDebug->count(L"FLDBUG ASSERT : ppsz != NULL : FILE dlutils LINE"), 1u);
    wchar_t* sub = nullptr;
    DIALOG_getTaskSubName(&sub);
    EXPECT_EQ(sub, nullptr);
}

TEST_F(DialogHelpersTest, ClearTaskToLoadEmptiesTheThreeNames) {
    put(L"TaskToLoad", L"Picking");
    put(L"TmgrGroupDefaultTaskName", L"Group");
    put(L"TaskToLoadSpokenName", L"picking");
    put(L"PendingTaskLoad", L"1");
    DIALOG_clearTaskToLoad();
    for (const wchar_t* name : {L"TaskToLoad", L"TmgrGroupDefaultTaskName", L"TaskToLoadSpokenName"}) {
        std::wstring value = L"unset";
        getConfigMgr()->getStringParamFromSource(name, 2, value);
        EXPECT_EQ(value, L"") << name;
    }
    // The voice client's pending task load is cleared with them.
    EXPECT_FALSE(DIALOG_readPendingTaskLoad());
}

TEST_F(DialogHelpersTest, PacketSizesWrapBothWays) {
    Vextrel::Dialog::surveySetPacketSizeIndex(0);
    EXPECT_EQ(Vextrel::Dialog::surveyPreviousPacketSize(), L"2 kay bytes");
    EXPECT_EQ(Vextrel::Dialog::surveyPacketSize(), 2048u);
    EXPECT_EQ(Vextrel::Dialog::surveyNextPacketSize(), L"32 bytes");
    for (int i = 0; i < 4; ++i) {
        Vextrel::Dialog::surveyNextPacketSize();
    }
    EXPECT_EQ(Vextrel::Dialog::surveyPacketSize(), 512u);
    EXPECT_EQ(Vextrel::Dialog::surveyNextPacketSize(), L"1 kay bytes");
    EXPECT_EQ(Vextrel::Dialog::surveyPreviousPacketSize(), L"512 bytes");
}

// With a message service, event control's shared record, a volume service, the focus and the
// language strings.
class DialogMessagesTest : public DialogHelpersTest {
protected:
    void SetUp() override {
        DialogHelpersTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        // Requests must look up this service's "V_EVCTRL", not one of an earlier test.
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        record->volumeService = volume;
        record->sysMsgHandler = focus;
        const std::string vtx = root.folder() + "dialog.vtx";
        std::ofstream(vtx) << "100,pick three\r\n";
        systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(vtx).c_str());
        record->systringService = systrings;
    }
    void TearDown() override {
        SYSAUDIO_setVolumeLevel(5); // no boost left for the next test
        setPowerState(TermNotRunning);
        for (uint16_t node : nodes)
            PMS_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
        DialogHelpersTest::TearDown();
    }

    static void setPowerState(uint32_t state) { eventtest::setPowerState(state); }

    uint16_t connect(const char* name) {
        uint16_t node = PMS_INVALID_ID_NUM;
        EXPECT_EQ(PMS_SUCCESS, PMS_connect(name, SPK_MAX_MESSAGE_LEN, &node)) << name;
        nodes.push_back(node);
        return node;
    }
    void disconnect(uint16_t node) {
        PMS_disconnect(node);
        std::erase(nodes, node);
    }

    struct Message {
        uint16_t type;
        std::vector<uint8_t> data;
    };
    static std::vector<Message> queued(uint16_t node) {
        std::vector<Message> messages;
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
        while (PMS_receive(node, &header, data.data(), 0) == PMS_SUCCESS)
            messages.push_back({header.msgType, {data.begin(), data.begin() + header.dataLen}});
        return messages;
    }
    // The types queued on the node; every one without data.
    static std::vector<uint16_t> emptyMessages(uint16_t node) {
        std::vector<uint16_t> types;
        for (const Message& m : queued(node)) {
            EXPECT_TRUE(m.data.empty()) << m.type;
            types.push_back(m.type);
        }
        return types;
    }

    std::vector<uint16_t> nodes;
    // A usable range whose units read back as the decibels they were set for.
    std::shared_ptr<bridgetest::FakeVolume> volume =
        std::make_shared<bridgetest::FakeVolume>(18634, 65535, 30000);
    std::shared_ptr<VextrelApplication::SysMsgHandlerQXLD> focus =
        std::make_shared<VextrelApplication::SysMsgHandlerQXLD>();
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2Impl> systrings =
        std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
};

TEST_F(DialogMessagesTest, LouderAndSofterStepTheVolumeServiceBetweenOneAndTen) {
    struct Case {
        int32_t level;
        bool louder;
        const wchar_t* answer;
        int32_t after;
    };
    const Case cases[] = {
        {5, true, L"Louder", 6},
        {9, true, L"Louder", 10},
        {10, true, L"This is Loudest", 10},
        {11, true, L"This is Loudest", 11},
        {5, false, L"Softer", 4},
        {2, false, L"Softer", 1},
        {1, false, L"This is Softest", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.louder ? " louder" : " softer"));
        SYSAUDIO_setVolumeLevel(c.level);
        const size_t calls = volume->log.get().size();
        const int32_t units = volume->volume;
        EXPECT_EQ(c.answer, c.louder ? Vextrel::Dialog::surveyLouder() : Vextrel::Dialog::surveySofter());
        EXPECT_EQ(c.after, SYSAUDIO_getVolumeLevel());
        if (c.after == c.level) {
            EXPECT_EQ(calls, volume->log.get().size());
            EXPECT_EQ(units, volume->volume);
        } else {
            EXPECT_EQ(calls + 1, volume->log.get().size());
        }
    }
}

TEST_F(DialogMessagesTest, TheMaintenanceHoldIsAskedForOnceInTheChargerAndGivenBackOnce) {
    setPowerState(TermOn);
    EXPECT_EQ(TermOn, EVENT_checkMaintenanceForce());
    setPowerState(TermInCharger);
    // No event control: the send's failure, and no hold is remembered.
    EXPECT_NE(0, EVENT_checkMaintenanceForce());

    uint16_t control = connect("V_EVCTRL");
    EXPECT_EQ(0, EVENT_checkMaintenanceForce());
    EXPECT_EQ(TermInCharger, EVENT_checkMaintenanceForce()); // already held
    setPowerState(TermOn);
    EVENT_clearMaintenanceForce(); // out of the charger the hold is kept
    EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_MAINT_HOLD_BEGIN}), emptyMessages(control));

    // A failed end keeps the hold, so the next clear ends it.
    setPowerState(TermInCharger);
    disconnect(control);
    EVENT_clearMaintenanceForce();
    control = connect("V_EVCTRL");
    EVENT_clearMaintenanceForce();
    EVENT_clearMaintenanceForce();
    EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_MAINT_HOLD_END}), emptyMessages(control));

    // Given back, it is asked for again.
    EXPECT_EQ(0, EVENT_checkMaintenanceForce());
    EVENT_clearMaintenanceForce();
    EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_MAINT_HOLD_BEGIN, PMS_EVENT_MAINT_HOLD_END}),
              emptyMessages(control));
}

// Without a recognizer (the live one: dialog_power_off_test).
TEST_F(DialogMessagesTest, PowerOffDropsThePendingLoadAndTellsEventControl) {
    const uint16_t control = connect("V_EVCTRL");
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        getConfigMgr()->deleteAllSources();
        if (pending) {
            put(L"PendingTaskLoad", L"1");
        }
        fieldDebug->clear();

        EXPECT_EQ(8, DIALOG_powerOff());
        // A pending load is cleared; without one the flag is not written at all.
        std::wstring flag;
        const int32_t found = getConfigMgr()->getStringParamFromSource(L"PendingTaskLoad", 2, flag);
        EXPECT_EQ(found, pending ? CONFIG_SUCCESS : PARAM_NOT_FOUND);
        EXPECT_EQ(flag, pending ? L"0" : L"");
        // The socket-send thread does not run here: its close request is reported.
        EXPECT_EQ(1u, fieldDebug->count(L"SOCKSEND: Failed in SYSMSG_send, so close all sockets"))
            << fieldDebug->dump();
        EXPECT_EQ(1u, fieldDebug->count(L"DIALOG: Ready for TERM-OFF"));
        EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_READY_FOR_TERM_OFF}), emptyMessages(control));
    }
}

TEST_F(DialogMessagesTest, AnErrorIsSpokenOnlyWhileTheApplicationHasTheFocus) {
    getConfigMgr()->setParamValue(0, L"IgnoreFocusLoss", L"0");
    const uint16_t speech = connect("V_SPEAK");
    focus->onFocusGained();
    DIALOG_errorMsg(0x1234, 100, L"Pick failed.");
    const auto spoken = queued(speech);
    ASSERT_EQ(1u, spoken.size());
    EXPECT_EQ(PMS_SPEAK_TTS_UNKILLABLE, spoken[0].type);
    SPK_SPEAK_RECORD request{};
    std::memcpy(&request, spoken[0].data.data(), std::min(spoken[0].data.size(), sizeof request));
    EXPECT_EQ(L"pick three", Vextrel::Speak::recordText(request));
    EXPECT_EQ(static_cast<unsigned>(Vextrel::Speak::FLAG_ERROR), request.flags);
    EXPECT_EQ(1u, fieldDebug->count(L"SYSTEM ERROR 0x1234 : Pick failed.")) << fieldDebug->dump();

    focus->onFocusLost();
    DIALOG_errorMsg(0x1235, 100, L"Put failed.");
    EXPECT_TRUE(queued(speech).empty());
    EXPECT_EQ(1u, fieldDebug->count(L"SYSTEM ERROR 0x1235 : Put failed."));
}

} // namespace
