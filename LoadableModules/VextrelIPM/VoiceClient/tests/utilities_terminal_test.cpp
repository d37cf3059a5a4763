// The utilities' terminal services over the real PMS, configuration and terminal library: the own
// node and the messages posted to it, the device-message table, the power-state status, the
// sidetone scale, the pairing flags' report, DC power, configuration switches, the profile-load
// wait and the reboot.
#include "LoadableModules/VextrelIPM/VoiceClient/tests/UtilitiesTestSupport.h"

#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "testing/dialogue/FakeHeadsetConnectMonitor.h"

#include <atomic>
#include <filesystem>

using utilitiestest::UtilitiesTest;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

using Texts = std::vector<std::wstring>;
using DeviceMessages = VoiceClientUtilities::DeviceMessageList;

// A device-data record: the number, the operator key, a date and time, and the text as UTF-16LE.
std::string deviceRecord(int32_t number, const std::u16string& text, std::size_t size = 572,
                         int32_t operatorKey = 77) {
    // Filled with zeros, so a text shorter than its field is terminated without further work. The
    // number lies at 0, the operator key at 4, the date at 8 and the text at 52.
    std::string record(size, '\0');
    std::memcpy(record.data(), &number, sizeof number);
    std::memcpy(record.data() + 4, &operatorKey, sizeof operatorKey);
    const char date[] = "2099-12-31";
    std::memcpy(record.data() + 8, date, sizeof date);
    // Stops as soon as the second byte of a character would fall outside the record, so a smaller
    // size cuts the text instead of writing past the end.
    for (std::size_t i = 0; i < text.size() && 52 + 2 * i + 1 < size; ++i) {
        // Low byte first, as UTF-16LE wants it. The 256th character takes bytes 562 and 563.
        record[52 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        record[52 + 2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return record;
}

// Notes each gain it is given, so a test can check the number of calls as well as the value.
class SidetoneRecorder : public bridgetest::FakeSidetone {
public:
    float setSidetoneGain(float gain) override {
        gains.push_back(gain);
        return gain;
    }
    std::vector<float> gains;
};

// Counts the action commands, by which the tests see whether a change of a pairing flag was
// reported.
class CountingMgmt : public bridgetest::FakeMgmt {
public:
    bool sendActionCommand() override {
        ++actionCommands;
        return true;
    }
    int actionCommands = 0;
};

class HeadsetAudioPath : public bridgetest::FakeAudioPathControl {
public:
    // Fills the record even when it then answers false. A caller that ignored the result would
    // still get the headset's ID, which is what the last query of the headset test relies on.
    bool getHeadsetInfo(HeadsetInfo& out) override {
        out = info;
        return answers;
    }
    HeadsetInfo info;
    bool answers = true;
};

class TerminalTest : public UtilitiesTest {
protected:
    void TearDown() override {
        // The node is connected by the test itself and not by the utilities, so it has to be
        // released here; tests that never connected keep the invalid ID and skip this.
        if (dialogNode != PMS_INVALID_ID_NUM)
            PMS_disconnect(dialogNode);
        UtilitiesTest::TearDown();
    }
    bool store(uint16_t type, const std::string& record) {
        // The header carries the real size of the record, so a record of the wrong length arrives
        // as such a message would.
        const PMS_MSG_HEADER header{0xFFFE, 1, type, 0, static_cast<uint16_t>(record.size())};
        return utilities->storeDeviceMessage(&header, record.data());
    }
    // Returns a copy, which later stores and completions cannot change.
    DeviceMessages kept() { return *utilities->getDeviceMessages(); }

    uint16_t dialogNode = PMS_INVALID_ID_NUM;
};

} // namespace

// Before the node is known, every service that needs it gives up: posting returns false and the
// others log an error.
TEST_F(TerminalTest, BeforeInitializeTheOwnNodeIsUnknownAndNothingReachesIt) {
    EXPECT_EQ(VoiceClientUtilitiesImpl::UNKNOWN_PMS_NODE, utilities->getPmsNodeId());
    EXPECT_FALSE(utilities->postMessage(3013));
    utilities->reportProblem();
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Report Problem: Could not get VoiceClient PMS ID"));
    utilities->registerTemplateSendNotification();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not get VoiceClient PMS Name"));

    // Without a "V_DIALOG" node initialize cannot resolve it either.
    logger->takeLines();
    utilities->initialize();
    EXPECT_EQ(VoiceClientUtilitiesImpl::UNKNOWN_PMS_NODE, utilities->getPmsNodeId());
    // The earlier lines were taken from the log before the call, so this one stems from
    // initialize() and not from the registration above, which logs the same text.
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Could not get VoiceClient PMS Name"));
}

TEST_F(TerminalTest, AfterInitializeMessagesArePostedToTheDialoguesNodeAndThePhaseIsStartUp) {
    // The node must exist before initialize(), which looks it up by this name.
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_DIALOG", 1496, &dialogNode));
    // Any phase but start-up will do here: it proves that initialize() sets the phase back and
    // does not merely leave it alone.
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_TASK_LOAD);
    utilities->initialize();
    EXPECT_EQ(dialogNode, utilities->getPmsNodeId());
    EXPECT_EQ(VoiceClientUtilities::PHASE_STARTUP, utilities->getDialoguePhase());

    ASSERT_TRUE(utilities->postMessage(3013));
    PMS_MSG_HEADER header{};
    char data[16] = {};
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(dialogNode, &header, data, 0));
    EXPECT_EQ(3013, header.msgType);
    EXPECT_EQ(0xFFFF, header.srcPmsId);
    // The message consists of its type alone, with no data behind the header.
    EXPECT_EQ(0, header.dataLen);
}

TEST_F(TerminalTest, OnlyDeviceDataOfTheRecordsSizeIsKeptAndARepeatedNumberReplacesTheEntry) {
    // Keeps the texts plain; with the setting at 1 they would be wrapped in a speech tag and not
    // match.
    put(L"DeviceMessageForceTTS", L"0");
    // The first record has the right size but the wrong type, the second the right type but four
    // bytes too few. Both must be dropped.
    EXPECT_FALSE(store(1014, deviceRecord(5, u"wrong type")));
    EXPECT_FALSE(store(1015, deviceRecord(5, u"short", 568)));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                            L"Device message dropped: its record has 568 bytes, not 572"));
    EXPECT_EQ(DeviceMessages{}, kept());

    EXPECT_TRUE(store(1015, deviceRecord(9, u"nine")));
    EXPECT_TRUE(store(1015, deviceRecord(3, u"three")));
    // Stored as 9 and then 3, but listed by number and not by arrival.
    EXPECT_EQ((DeviceMessages{{3, L"three"}, {9, L"nine"}}), kept());

    // A corrected message of the same number is the one spoken.
    EXPECT_TRUE(store(1015, deviceRecord(9, u"nine, corrected")));
    EXPECT_EQ((DeviceMessages{{3, L"three"}, {9, L"nine, corrected"}}), kept());
}

// The number and the text are read separately, each only as far as the record reaches, so even a
// record cut short gives defined results.
TEST_F(TerminalTest, ADeviceTextIsReadUpToItsTerminatorAndNeverPastItsField) {
    struct Case {
        const char* what;
        std::string record;
        int32_t number;
        std::wstring text;
        std::wstring forceTts;
    };
    // 256 characters of two bytes fill the 512 bytes of the text field completely and leave no
    // room for a terminator.
    std::string unterminated = deviceRecord(4, std::u16string(256, u'x'));
    // These 8 bytes run from 564 to the end at 572. If reading went on past the field, the text
    // would not end after the 256th x.
    std::memset(unterminated.data() + 52 + 512, 'y', 8); // the bytes after the text field
    // Four bytes are enough for the number 2 but leave the text empty, and an empty record gives
    // number 0. The length is passed explicitly there because the literal contains zero bytes.
    const Case cases[] = {
        {"terminated", deviceRecord(7, u"Go to dock 4"), 7, L"Go to dock 4", L"0"},
        {"marked for text-to-speech", deviceRecord(7, u"Go"), 7, L"<NORP>Go</NORP>", L"1"},
        {"field full, no terminator", unterminated, 4, std::wstring(256, L'x'), L"0"},
        {"shorter than a record", std::string("\x02\0\0\0", 4), 2, L"", L"0"},
        {"empty", std::string(), 0, L"", L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(L"DeviceMessageForceTTS", c.forceTts);
        // No case expects -1 or a question mark, so a match proves that both outputs were written,
        // even for the empty record.
        int32_t number = -1;
        std::wstring text = L"?";
        utilities->decodeDeviceMessage(c.record, number, text);
        EXPECT_EQ(c.number, number);
        EXPECT_EQ(c.text, text);
    }
}

// The second argument decides the result: true reports 0 without regard to the operator, false
// reports what the check of the operator answers. A completed message is gone, so it cannot be
// reported twice.
TEST_F(TerminalTest, CompletingADeviceMessageReportsItsResultOnceAndRemovesIt) {
    std::vector<std::pair<int32_t, int32_t>> reports;
    // The reporter is given the raw record, so the number is copied out of its first four bytes.
    utilities->setDeviceMessageStatusReporter([&](const std::string& record, int32_t result) {
        int32_t number = 0;
        std::memcpy(&number, record.data(), sizeof number);
        reports.emplace_back(number, result);
    });
    ASSERT_TRUE(store(1015, deviceRecord(11, u"eleven")));
    ASSERT_TRUE(store(1015, deviceRecord(12, u"twelve")));
    // The only message for operator 78; the other three carry the default key 77.
    ASSERT_TRUE(store(1015, deviceRecord(13, u"for operator 78", 572, 78)));
    ASSERT_TRUE(store(1015, deviceRecord(14, u"fourteen")));

    // No operator loaded: none is current, the check answers 1.
    EXPECT_FALSE(utilities->isDeviceMessageCurrent(11));
    EXPECT_FALSE(utilities->isDeviceMessageCurrent(99));
    // No operator is loaded yet, so message 11 is reported with the check's answer 1, while 12
    // gets 0 because its result is given as true.
    utilities->completeDeviceMessage(11, false);
    utilities->completeDeviceMessage(12, true);
    // Message 12 has already been removed and 99 was never stored, so neither this call nor the
    // next adds a report.
    utilities->completeDeviceMessage(12, true);
    utilities->completeDeviceMessage(99, true);

    // Operator 77 loaded: its messages are current, another operator's answer 2.
    put(L"OperPath", L"vextrel\\oper\\77");
    // The last part of the path, 77, is the operator's key, and it is compared with the key in the
    // record.
    EXPECT_TRUE(utilities->isDeviceMessageCurrent(14));
    EXPECT_FALSE(utilities->isDeviceMessageCurrent(13));
    utilities->completeDeviceMessage(13, false);
    utilities->completeDeviceMessage(14, false);
    // Reports stand in the order of completion. 13 carries 2 for the other operator and 14 carries
    // 0, since it is current.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{11, 1}, {12, 0}, {13, 2}, {14, 0}}), reports);
    EXPECT_EQ(DeviceMessages{}, kept());
}

TEST_F(TerminalTest, ThePowerStateMapsToATerminalStatus) {
    const std::wstring cannot = L"VC: Cannot convert EVENT_POWER_STATE to STATUS_STATES";
    struct Case {
        uint32_t powerState;
        int32_t status;
        bool logs;
    };
    // Status 1 has two origins. State 5 really maps to it and logs nothing, whereas 1, 4 and 8
    // have no status of their own and fall back to it with a log line.
    const Case cases[] = {{0, 0, false}, {1, 1, true},  {2, 4, false}, {3, 3, false},
                          {4, 1, true},  {5, 1, false}, {8, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.powerState);
        // The lines of the previous state are dropped, because the log line is all that tells a
        // fallback from a real mapping.
        fieldDebug->takeLines();
        eventtest::setPowerState(c.powerState);
        EXPECT_EQ(c.status, utilities->getTerminalStatus());
        EXPECT_EQ(c.logs, debugSaid(cannot));
    }
}

TEST_F(TerminalTest, TheSidetoneLevelScalesOverTheInterfacesRangeAndIsHeldWithinIt) {
    const auto sidetone = std::make_shared<SidetoneRecorder>(); // gains 2 .. 100
    record->sidetoneService = sidetone;
    struct Case {
        const wchar_t* level;
        float gain;
    };
    // Levels 0 to 6 are spread evenly over 2 to 100, so level 3 gives 2 + 98 * 3 / 6 = 51. Level 9
    // is held at 100 and -2 at 2, and a missing level counts as 0.
    const Case cases[] = {{nullptr, 2.0f}, {L"0", 2.0f},   {L"3", 51.0f},
                          {L"6", 100.0f},  {L"9", 100.0f}, {L"-2", 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level ? OSIL::narrow(c.level) : "absent");
        // Removes the level of the previous case, without which the absent case could not be
        // tested independently.
        getConfigMgr()->deleteAllSources();
        if (c.level)
            put(L"AUDIO_SIDETONE_LEVEL", c.level);
        sidetone->gains.clear();
        utilities->applySidetoneLevel();
        // One call exactly: the gain is set once for each application, also at the ends of the
        // range.
        ASSERT_EQ(1u, sidetone->gains.size());
        EXPECT_FLOAT_EQ(c.gain, sidetone->gains[0]);
    }

    // Without the sidetone service nothing is set.
    record->sidetoneService.reset();
    fieldDebug->takeLines();
    utilities->applySidetoneLevel();
    // Without a range there is nothing to scale over, so the utilities skip the step and say why
    // instead of using a default gain.
    EXPECT_TRUE(debugSaid(L"Failed to fetch either the min or max sidetone from QXLD"));
    EXPECT_TRUE(debugSaid(L"Cannot scale sidetone to curent AI units, skipping"));
}

TEST_F(TerminalTest, TheManagementServiceIsToldOnlyWhenAPairingFlagIsCleared) {
    const auto mgmt = std::make_shared<CountingMgmt>();
    record->mgmtService = mgmt;
    // Both flags are already clear, so clearing them again is no change and is not reported.
    utilities->setDravoPairingInProgress(false);
    utilities->setDravoPendingConfirmation(false);
    EXPECT_EQ(0, mgmt->actionCommands);

    // Setting a flag is not reported either; the count stays at 0 until one goes from set to
    // clear.
    utilities->setDravoPairingInProgress(true);
    utilities->setDravoPendingConfirmation(true);
    EXPECT_TRUE(utilities->isDravoPairingInProgress());
    EXPECT_TRUE(utilities->isDravoPendingConfirmation());
    EXPECT_EQ(0, mgmt->actionCommands);

    utilities->resetDravoPairingFlags();
    EXPECT_FALSE(utilities->isDravoPairingInProgress());
    EXPECT_FALSE(utilities->isDravoPendingConfirmation());
    // One command for each of the two flags, both of which were set before the reset.
    EXPECT_EQ(2, mgmt->actionCommands);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DRAVO Pairing in progress set to: 0"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"DIALOG: DRAVO Confirmation set to: 0"));
}

// The comparison is case-sensitive, so True with a capital is no DC power, the same as false or a
// missing value.
TEST_F(TerminalTest, DcPowerCountsOnlyForTheExactValueTrue) {
    useEnvironment(bridgetest::Mode::Normal);
    for (const auto& [value, expected] : {std::pair<const wchar_t*, bool>{L"true", true},
                                          {L"True", false},
                                          {L"false", false},
                                          {nullptr, false}}) {
        SCOPED_TRACE(value ? OSIL::narrow(value) : "absent");
        environment->values.clear();
        if (value)
            environment->set(L"Device.DcPowerSupply", value);
        EXPECT_EQ(expected, utilities->isDcPowerPresent());
    }
    // Takes the service away altogether. The answer is then no DC power, with a warning that sets
    // it apart from a value that is merely absent.
    record->environmentService.reset();
    EXPECT_FALSE(utilities->isDcPowerPresent());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Could not lock environment service to check DC Power status"));
}

TEST_F(TerminalTest, ConfigurationSwitchesReadTheirDefaultsAndTheirOwnTests) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        // A pointer to the query, so that one table can test several switches and the loop can
        // call each through it.
        bool (VoiceClientUtilitiesImpl::*query)();
        bool expected;
    };
    // The value 2 brings out the difference between the switches. Changing tasks and a pending
    // profile load do not accept it as on, while the automatic task load does. The defaults differ
    // as well: without a value both task switches are on and the profile load is not pending.
    const Case cases[] = {
        {L"ChangeTaskEnabled", nullptr, &VoiceClientUtilitiesImpl::isChangeTaskEnabled, true},
        {L"ChangeTaskEnabled", L"2", &VoiceClientUtilitiesImpl::isChangeTaskEnabled, false},
        {L"ChangeTaskEnabled", L"0", &VoiceClientUtilitiesImpl::isChangeTaskEnabled, false},
        {L"AutoTaskLoadEnable", nullptr, &VoiceClientUtilitiesImpl::isAutoTaskLoadEnabled, true},
        {L"AutoTaskLoadEnable", L"2", &VoiceClientUtilitiesImpl::isAutoTaskLoadEnabled, true},
        {L"AutoTaskLoadEnable", L"0", &VoiceClientUtilitiesImpl::isAutoTaskLoadEnabled, false},
        {L"AutoOperatorPromptEnable", L"0", &VoiceClientUtilitiesImpl::isAutoOperatorPromptEnabled, false},
        {L"AutoVoiceLoadEnable", L"0", &VoiceClientUtilitiesImpl::isAutoVoiceLoadEnabled, false},
        {L"VC_ProfileLoading", nullptr, &VoiceClientUtilitiesImpl::isProfileLoadPending, false},
        {L"VC_ProfileLoading", L"1", &VoiceClientUtilitiesImpl::isProfileLoadPending, true},
        {L"VC_ProfileLoading", L"2", &VoiceClientUtilitiesImpl::isProfileLoadPending, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OSIL::narrow(c.name) + "=" + (c.value ? OSIL::narrow(c.value) : "absent"));
        // Each row must see its own setting only; the rows without a value depend on nothing being
        // left from the row before.
        getConfigMgr()->deleteAllSources();
        if (c.value)
            put(c.name, c.value);
        EXPECT_EQ(c.expected, ((*utilities).*(c.query))());
    }
}

TEST_F(TerminalTest, TaskTextsAreWrittenToTheTerminalsSettingsAndAnOperatorNameCannotAddParameters) {
    utilities->storeCurrentTaskMd5(L"00112233445566778899aabbccddeeff");
    EXPECT_EQ(L"00112233445566778899aabbccddeeff", terminalValue(L"CurrentLoadedTaskMd5"));
    EXPECT_EQ(L"00112233445566778899aabbccddeeff", utilities->getCurrentTaskMd5());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Storing current task's MD5 as: <00112233445566778899aabbccddeeff>"));
    utilities->setTaskToLoadSpokenName(L"picking");
    // Read back from the terminal's settings and not through the utilities, which proves that the
    // name was really written there.
    EXPECT_EQ(L"picking", terminalValue(L"TaskToLoadSpokenName"));

    // The name holds a line break followed by what looks like a parameter. Kept as it is, it could
    // be read back from the settings as a second entry.
    utilities->setOperatorName(L"Anna\r\nAutoTaskLoadEnable=0");
    EXPECT_TRUE(utilities->hasOperatorName());
    // Only the beginning of the name and the absence of a line feed are fixed here, not what takes
    // the place of the break.
    EXPECT_EQ(0u, utilities->getOperatorName().find(L"Anna"));
    EXPECT_EQ(std::wstring::npos, utilities->getOperatorName().find(L'\n'));
    // The switch is on by default, so it would be off if the tail of the name had been taken as a
    // parameter.
    EXPECT_TRUE(utilities->isAutoTaskLoadEnabled());
}

TEST_F(TerminalTest, TheProfileLoadWaitSpeaksClearsTheFlagAndWaitsThirtySeconds) {
    std::vector<uint32_t> waits;
    // Records the wait instead of sleeping, so the half minute costs the test no time.
    utilities->setSleepForTesting([&](uint32_t ms) { waits.push_back(ms); });
    put(L"VC_ProfileLoading", L"1");
    utilities->waitForPendingProfileLoad();
    EXPECT_EQ(Texts{L"Performing Profile Load after task deletion, please wait"}, spoken());
    // The flag is cleared in the terminal's settings, so the next check no longer finds a profile
    // load pending.
    EXPECT_EQ(L"0", terminalValue(L"VC_ProfileLoading"));
    EXPECT_EQ(std::vector<uint32_t>{30000}, waits);
}

TEST_F(TerminalTest, ARebootWaitsForTheFirmwareLoadWritesTheMarkerAndReturnsWhenTheRestartCannotStart) {
    std::atomic<int> waits{0};
    // Every wait must last 1000 ms, and counting the calls gives the length of the whole wait in
    // seconds.
    utilities->setSleepForTesting([&](uint32_t ms) {
        EXPECT_EQ(1000u, ms);
        ++waits;
    });
    eventtest::setPowerState(TermOn);              // never reaches the firmware-ready state here
    // Asserted and not merely expected, because the next call goes as far as trying the restart.
    ASSERT_FALSE(utilities->canRestartPlatform()); // no restart program beside the test
    utilities->rebootTerminal();
    // The wait for the firmware is bounded: after 31 rounds of one second the reboot goes ahead
    // without the ready state.
    EXPECT_EQ(31, waits.load());
    // The marker is written before the outcome of the restart is known, so it is there even though
    // the restart fails.
    EXPECT_EQ("POWER DOWN PROCESS COMPLETE\n", read(flash() + "TERM_OFF_COMPLETE.OFF"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Rebooting the terminal..."));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                            L"Rebooting the terminal failed: the platform restart could not be started"));

    // Once the firmware load is ready the wait ends at once.
    waits = 0;
    // With the ready state already present the state is seen before the first sleep, hence no wait
    // at all.
    eventtest::setPowerState(TermFirmwareReady);
    utilities->rebootTerminal();
    EXPECT_EQ(0, waits.load());
}

TEST_F(TerminalTest, HeadsetQueriesAskTheAudioPathServiceAndTheMonitor) {
    // Neither the audio path service nor a monitor is there yet, so each query answers with its
    // empty value.
    EXPECT_EQ("", utilities->getCurrentHeadsetId());
    EXPECT_EQ(0u, utilities->getAudioInterfaceValue());
    EXPECT_EQ("", utilities->getHeadsetAddress());

    const auto audio = std::make_shared<HeadsetAudioPath>();
    audio->aiId = 7;
    directory->registerService(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME, audio);
    // The service is looked up when the question is asked, so one registered after the utilities
    // were made is found.
    EXPECT_EQ(7u, utilities->getAudioInterfaceValue());
    EXPECT_EQ("", utilities->getCurrentHeadsetId()); // no headset address in the record
    audio->info.setHeadsetId("00:11:22:33:44:55");
    EXPECT_EQ("00:11:22:33:44:55", utilities->getCurrentHeadsetId());
    audio->answers = false;
    // The record still holds the address at this point, so the empty answer shows that a refusal
    // by the service is respected.
    EXPECT_EQ("", utilities->getCurrentHeadsetId());

    const auto monitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
    monitor->setHeadsetAddress("A1");
    utilities->setHeadsetConnectMonitor(monitor);
    EXPECT_EQ("A1", utilities->getHeadsetAddress());
    EXPECT_EQ(monitor, utilities->getHeadsetConnectMonitor());
    // The monitor is unbound from the audio path service when the utilities go.
    utilities.reset();
    // The test holds its own reference to the monitor, so the count can still be read after the
    // utilities are destroyed.
    EXPECT_EQ(1u, monitor->count("unbind"));
}

TEST_F(TerminalTest, AHeadsetVoiceCheckNeedsBothAutomaticLoadsTheHeadsetsVoiceAndAnAddress) {
    const auto monitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
    utilities->setHeadsetConnectMonitor(monitor);
    const std::wstring noId = L"DIALOG: Headset doesn't have valid ID.  Can't tell if it changed.";
    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> settings;
        std::string address;
        bool expected;
        bool saysNoId;
    };
    // The first row is the only one that asks for a check. The last has neither the operator load
    // nor an address and yet stays silent: the settings are tested first, and a missing address is
    // only mentioned when they would allow the check.
    const Case cases[] = {
        {"defaults with an address", {}, "A1", true, false},
        {"defaults without an address", {}, "", false, true},
        {"prompt in the current voice", {{L"AutoOperLoadPromptInCurrentVoice", L"1"}}, "A1", false, false},
        {"no automatic voice load", {{L"AutoVoiceLoadEnable", L"0"}}, "A1", false, false},
        {"no automatic operator load", {{L"AutoOperatorLoadEnable", L"0"}}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every row from the defaults, so the settings of one row do not switch off the
        // check in the next.
        getConfigMgr()->deleteAllSources();
        for (const auto& [name, value] : c.settings)
            put(name, value);
        monitor->setHeadsetAddress(c.address);
        fieldDebug->takeLines();
        EXPECT_EQ(c.expected, utilities->isHeadsetVoiceCheckNeeded());
        EXPECT_EQ(c.saysNoId, debugSaid(noId));
    }
}

// The mark remembers an operator and not just a yes or no, so changing the operator makes the
// templates out of date without any further call.
TEST_F(TerminalTest, TemplatesAreCurrentOnlyForTheOperatorTheyWereMarkedFor) {
    EXPECT_FALSE(utilities->areTemplatesCurrent());
    utilities->markTemplatesCurrent(); // no operator: nothing is marked
    EXPECT_FALSE(utilities->areTemplatesCurrent());

    put(L"OperPath", L"/data/Operators/1234");
    // A loaded operator alone is not enough; the mark has to be set while that operator is the
    // current one.
    EXPECT_FALSE(utilities->areTemplatesCurrent());
    utilities->markTemplatesCurrent();
    EXPECT_TRUE(utilities->areTemplatesCurrent());
    put(L"OperPath", L"/data/Operators/5678");
    EXPECT_FALSE(utilities->areTemplatesCurrent());
    put(L"OperPath", L"/data/Operators/1234/");
    // The trailing slash changes the path but not the key 1234, so the mark fits again. It has
    // also outlived the time in which operator 5678 was current.
    EXPECT_TRUE(utilities->areTemplatesCurrent());
}

TEST_F(TerminalTest, TheServerIsToldOfTheRunningTaskOnlyWithBothKeys) {
    const std::wstring noOperator =
        L"Can't notify Console that operator is running a task because the operator pk is invalid";
    const std::wstring noTask =
        L"Can't notify Console that operator is running a task because the task pk is invalid";
    // Both keys are missing here, and the operator's is the one complained about.
    utilities->notifyOperatorRunningTask();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, noOperator));

    put(L"OperPath", L"/data/Operators/1234");
    // The operator key 1234 now comes from the end of the path, so the missing task key is the
    // next obstacle.
    utilities->notifyOperatorRunningTask();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, noTask));

    runner->package.primaryKey = L"17";
    // Drops the two refusals logged above; otherwise the checks that they are absent would fail on
    // old lines.
    logger->takeLines();
    utilities->notifyOperatorRunningTask();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"DIALOG: Notifying Console that operator pk: 1234 is running task pk: 17"));
    EXPECT_FALSE(logger->contains(noOperator));
    EXPECT_FALSE(logger->contains(noTask));
}

TEST_F(TerminalTest, WithoutAPairingServiceEachPairingRequestIsRefusedForItsOwnReason) {
    // Each type of request has its own refusal text, so the log shows which kind of pairing was
    // turned down.
    const std::pair<uint16_t, std::wstring> cases[] = {
        {6030, L"DIALOG: Manual pairing is not allowed (set to be disabled)"},
        {6031, L"DIALOG: Auto pairing is not allowed (set to be disabled)"},
        {6032, L"DIALOG: Pairing mode not currently allowed"}, // the log drops the line end
    };
    for (const auto& [type, reason] : cases) {
        SCOPED_TRACE(type);
        fieldDebug->takeLines();
        EXPECT_FALSE(utilities->isPairingAllowed(type));
        EXPECT_TRUE(debugSaid(reason));
    }
}

TEST_F(TerminalTest, TheLoadChecksSeeTheDialoguePhaseAndThePairingFlagsOfTheUtilities) {
    eventtest::setPowerState(TermInCharger);
    // The starting point with every condition met. Each refusal below then follows from the one
    // thing changed before it.
    EXPECT_TRUE(utilities->canStartOperatorLoad());
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_OPERATOR);
    EXPECT_FALSE(utilities->canStartOperatorLoad());
    // Puts the phase back before the flag is set, so that the next refusal can only come from the
    // pending confirmation.
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_STARTUP);
    utilities->setDravoPendingConfirmation(true);
    EXPECT_FALSE(utilities->canStartOperatorLoad());
    // Cleared again for the same reason: the last check is to depend on the pairing in progress
    // alone.
    utilities->setDravoPendingConfirmation(false);
    utilities->setDravoPairingInProgress(true);
    EXPECT_FALSE(utilities->canStartOperatorLoad());
}
