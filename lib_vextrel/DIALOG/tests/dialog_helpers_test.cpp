// Dialogue helpers: the power-off marker in the flash root, the forced text-to-speech tags, the
// device-message checks against an injected local time, the task texts and their target checks,
// the clearing of the task to load and the site-survey packet sizes.
#include "lib_vextrel/DIALOG/DialogHelpers.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/standin/DialogEngineStandin.h"
#include "lib_vextrel/FILESYS/tests/FilesysTestSupport.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace standin = VextrelApplication::standin;

class DialogHelpersTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        getConfigMgr()->deleteAllSources();
        standin::clearCalls();
    }
    void TearDown() override {
        // An empty function takes the injected clock away again, so the fixed time of one test
        // cannot reach the next.
        Vextrel::Rtc::setLocalTimeSource({});
        Vextrel::Rtc::resetForTest();
        standin::setDialogEngineValue(&standin::DialogEngineState::deviceMessage, L"");
        standin::setDialogEngineValue(&standin::DialogEngineState::taskName, L"");
        FilesysTest::TearDown();
    }
    // Writes to source 2, the same source the clearing test reads back by number.
    static void put(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }
};

TEST_F(DialogHelpersTest, MarkerIsWrittenFoundAndDeleted) {
    EXPECT_FALSE(DIALOG_termOffMarkerExists());
    // Deleting a marker that does not exist counts as success, so a caller need not look for it
    // first.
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
    // With every source deleted these are the defaults: the tags are on and the messaging query
    // answers 4.
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsStart(), L"<NORP>");
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsEnd(), L"</NORP>");
    EXPECT_EQ(DIALOG_isDeviceMessagingEnabled(), 4);
    put(L"DeviceMessageForceTTS", L"0");
    put(L"DeviceMessagingEnable", L"0");
    // Switched off, the tags are empty strings and not null, so they can still be joined to a
    // text. The messaging query then answers 6, which means its result must not be used as a plain
    // true or false.
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsStart(), L"");
    EXPECT_STREQ(DIALOG_deviceMessageForceTtsEnd(), L"");
    EXPECT_EQ(DIALOG_isDeviceMessagingEnabled(), 6);
}

// The record starts zeroed and strncpy copies at most one byte less than the field holds, so both
// texts stay terminated even when the input is too long.
DIALOG_DEVICE_MESSAGE message(int32_t number, const char* date, const char* time) {
    DIALOG_DEVICE_MESSAGE m{};
    m.messageNumber = number;
    std::strncpy(m.dateText, date, sizeof m.dateText - 1);
    std::strncpy(m.timeText, time, sizeof m.timeText - 1);
    return m;
}

TEST_F(DialogHelpersTest, DeviceMessageChecksAgainstTheLocalTime) {
    // Pins the record's layout: bytes 8 to 18 leave eleven for the date, which is ten characters
    // and the terminator. A change that moves either field stops the build.
    static_assert(offsetof(DIALOG_DEVICE_MESSAGE, dateText) == 8 &&
                  offsetof(DIALOG_DEVICE_MESSAGE, timeText) == 19);
    // The clock stands at 2026-01-15 10:30:00, the seconds being zero from the initializer. So
    // 10:31:00 is one minute ahead and 10:29:00 one minute behind.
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
    EXPECT_EQ(DIALOG_checkDeviceMessage(&future), 1);
    // Once the engine holds 42, the number and the time both count: 0 for the same number still
    // ahead, 3 for the same number already past, 2 for a different number.
    standin::setDialogEngineValue(&standin::DialogEngineState::deviceMessage, L"42");
    EXPECT_EQ(DIALOG_checkDeviceMessage(&future), 0);
    EXPECT_EQ(DIALOG_checkDeviceMessage(&past), 3);
    const auto other = message(41, "2026-01-15", "10:31:00");
    EXPECT_EQ(DIALOG_checkDeviceMessage(&other), 2);
    // A missing time keeps the current fields: the same second is not in the past.
    const auto dateOnly = message(42, "2026-01-15", "");
    EXPECT_EQ(DIALOG_isDeviceMessageExpired(&dateOnly), 0);
    // Month, day and hour are all later than the clock's and only the year is earlier, so this
    // fails if the comparison does not let the year decide first.
    const auto lastYear = message(42, "2025-12-31", "23:59:59");
    EXPECT_EQ(DIALOG_isDeviceMessageExpired(&lastYear), 1);
}

TEST_F(DialogHelpersTest, TaskTextsAndTheirTargetChecks) {
    standin::setDialogEngineValue(&standin::DialogEngineState::taskName, L"Picking");
    wchar_t* name = nullptr;
    DIALOG_getTaskName(&name);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, L"Picking");
    // A target that is not null is reported and overwritten.
    wchar_t* kept = name;
    // The call does not free the string it overwrites, so the first one is kept aside and both are
    // released below.
    DIALOG_getTaskName(&name);
    EXPECT_EQ(fieldDebug->count(L"FLDBUG ASSERT : *ppsz == (TCHAR*)0 : FILE dlutils LINE"), 1u)
        << fieldDebug->dump();
    SYSMEM_free(kept);
    SYSMEM_free(name);
    DIALOG_getTaskName(nullptr);
    EXPECT_EQ(fieldDebug->count(L"FLDBUG ASSERT : ppsz != NULL : FILE dlutils LINE"), 1u);
    wchar_t* sub = nullptr;
    // No sub-name is set here and the target stays null instead of getting an empty string, so a
    // caller must check it before use.
    DIALOG_getTaskSubName(&sub);
    EXPECT_EQ(sub, nullptr);
}

TEST_F(DialogHelpersTest, ClearTaskToLoadEmptiesTheThreeNames) {
    put(L"TaskToLoad", L"Picking");
    put(L"TmgrGroupDefaultTaskName", L"Group");
    put(L"TaskToLoadSpokenName", L"picking");
    DIALOG_clearTaskToLoad();
    for (const wchar_t* name : {L"TaskToLoad", L"TmgrGroupDefaultTaskName", L"TaskToLoadSpokenName"}) {
        // The starting text differs from the expected empty one, so a read that leaves the value
        // untouched fails the check too.
        std::wstring value = L"unset";
        getConfigMgr()->getStringParamFromSource(name, 2, value);
        EXPECT_EQ(value, L"") << name;
    }
    const auto calls = standin::callsOf("VoiceClientUtilities::clearPendingTaskLoad");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].detail, L"0");
}

TEST_F(DialogHelpersTest, PacketSizesWrapBothWays) {
    Vextrel::Dialog::surveySetPacketSizeIndex(0);
    // One step back from index 0 lands on the last size, 2048 bytes, and the next step forward
    // returns to the first, 32.
    EXPECT_EQ(Vextrel::Dialog::surveyPreviousPacketSize(), L"2 kay bytes");
    EXPECT_EQ(Vextrel::Dialog::surveyPacketSize(), 2048u);
    EXPECT_EQ(Vextrel::Dialog::surveyNextPacketSize(), L"32 bytes");
    for (int i = 0; i < 4; ++i) {
        Vextrel::Dialog::surveyNextPacketSize();
    }
    // Four steps on from 32 must give 512, as doubling does: 64, 128, 256, 512.
    EXPECT_EQ(Vextrel::Dialog::surveyPacketSize(), 512u);
    EXPECT_EQ(Vextrel::Dialog::surveyNextPacketSize(), L"1 kay bytes");
    EXPECT_EQ(Vextrel::Dialog::surveyPreviousPacketSize(), L"512 bytes");
}

} // namespace
