// Wireless headset pairing and state, and the Bluetooth and manual-pairing switches: decision
// tables, failure modes and the switches' re-allocation only on a real change.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"

#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/OmbraPowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommBridgeTest.h"

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

// Keeps the audio mode in one public field, so a value that a test writes is what the getter
// returns. In the tables below, mode 0 leaves the wired-headset check in force and mode 1 lets
// supervisor audio decide before it.
class FakeSupervisor : public DidaruzuDovodoro::Audio::SupervisorAudioServiceV1 {
public:
    int32_t getSupervisorAudioMode() override { return mode; }
    void setSupervisorAudioMode(int32_t m) override { mode = m; }
    void applySupervisorAudioConfig() override {}
    int32_t mode = 0;
};

// Answers for a wired headset by identity: an empty headsetId means none is connected, and the
// query then returns false with info left untouched. The manual-pairing test sets its wired
// headset here, while the enable test sets it on the audio interface fake.
class PathWithHeadset : public bridgetest::FakeAudioPathControl {
public:
    bool getHeadsetInfo(HeadsetInfo& info) override {
        if (headsetId.empty())
            return false;
        info.setHeadsetId(headsetId);
        return true;
    }
    std::string headsetId;
};

// Runs the base SetUp first and then hangs the fakes on the record. A test that calls
// CommBridgeTest::SetUp() by its qualified name skips these attachments and must install the
// services it needs itself.
class HeadsetTest : public bridgetest::CommBridgeTest {
protected:
    void SetUp() override {
        CommBridgeTest::SetUp();
        attachBluetoothSupport();
        // Starts each test without a wired headset. The automatic-pairing test relies on this for
        // its first positive answer.
        audioInterface->reportsHeadset = false;
        record->maintenanceModeService = maintenance;
        record->supervisorAudioService = supervisor;
        record->audioPathControlService = audioPath;
        record->audioInterfaceService = audioInterface;
    }
    std::shared_ptr<FakeSupervisor> supervisor = std::make_shared<FakeSupervisor>();
    std::shared_ptr<PathWithHeadset> audioPath = std::make_shared<PathWithHeadset>();
    std::shared_ptr<bridgetest::FakeAudioInterfaceService> audioInterface =
        std::make_shared<bridgetest::FakeAudioInterfaceService>();
};

// Walks the reasons for keeping the headset off, then the cases that allow it. The supervisor row
// pairs type 100 with a connected W1 and still expects true, which fixes that check ahead of the
// wired one. A wired headset blocks only on interface type 100: the same W1 on type 101 is
// accepted.
TEST_F(HeadsetTest, WhetherTheWirelessHeadsetShouldBeEnabled) {
    struct Case {
        const char* name;
        bool supported, bluetoothOn, maintenanceOn;
        int supervisorMode;
        bool aiService;
        int aiType;
        std::string wiredId;
        bool expected;
        // An empty text means that no log line is checked for the row, not that nothing is logged.
        std::wstring line;
    };
    const Case cases[] = {
        {"not supported", false, true, false, 0, true, 100, "", false,
         L"QXLD disabling Ombra b/c DRAVO not supported"},
        {"Bluetooth off", true, false, false, 0, true, 100, "", false, L""},
        {"maintenance mode", true, true, true, 0, true, 100, "", false,
         L"QXLD disabling Ombra b/c in maintenance mode"},
        {"supervisor audio decides before the wired check", true, true, false, 1, true, 100, "W1", true,
         L"Supervisor audio is on - skipping wired headset check for Ombra enabled"},
        {"no audio interface yet", true, true, false, 0, false, 100, "", false,
         L"Not enabling Ombra - no AI service yet"},
        {"wired headset connected", true, true, false, 0, true, 100, "W1", false,
         L"Disabling Ombra b/c wired headset: W1 is connected"},
        {"wired interface without a headset identity", true, true, false, 0, true, 100, "", true, L""},
        {"another interface", true, true, false, 0, true, 101, "W1", true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment lives on from row to row, so the setting has to be put back after the
        // first row removed it. Unsupported is tested here as an absent setting, not as the text
        // "false".
        if (c.supported)
            environment->set(L"Bluetooth.Supported", L"true");
        else
            environment->values.erase(L"Bluetooth.Supported");
        bluetooth->enabled = c.bluetoothOn;
        maintenance->active = c.maintenanceOn;
        supervisor->mode = c.supervisorMode;
        record->audioInterfaceService = c.aiService ? audioInterface : nullptr;
        audioPath->aiType = c.aiType;
        audioInterface->headsetId = c.wiredId;
        // Derived from the identity so that the two cannot disagree: "W1" gives true and "" gives
        // false. Type 100 with no reported headset therefore counts as nothing connected.
        audioInterface->reportsHeadset = !c.wiredId.empty();
        // Without these two clears, a line or call left by an earlier row could satisfy or spoil
        // the checks of this one.
        logger->clear();
        pairing->calls.clear();

        EXPECT_EQ(c.expected, QXLD_ShouldOmbraBeEnabled());
        if (!c.line.empty()) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, c.line)) << logger->dump();
        }

        // The update has to pass on the same decision as the query above. The calls were cleared
        // before both, so a list of exactly one entry also shows that the query itself leaves no
        // recorded call on the pairing service.
        QXLD_UpdateOmbraEnabledState();
        EXPECT_EQ(std::vector<std::wstring>{c.expected ? L"setPairingEnabled 1" : L"setPairingEnabled 0"},
                  pairing->calls);
    }
}

// Entering pairing mode takes two steps on the service, clearPairing and then startSearch. A
// disabled service stops the attempt before either step, while a refused search fails after both,
// so an earlier pairing has been cleared by then.
TEST_F(HeadsetTest, PairingModeAndIdentity) {
    struct Case {
        Mode mode;
        bool pairingEnabled, searchAccepted;
        bool result;
        std::vector<std::wstring> calls;
        std::wstring line;
    };
    const Case cases[] = {
        {Mode::NoRecord, true, true, false, {}, L""},
        {Mode::Missing, true, true, false, {}, L"Can't find DRAVO Pairing Service"},
        {Mode::ThrowsStd, true, true, false, {}, L""},
        {Mode::ThrowsOther, true, true, false, {}, L""},
        {Mode::Normal, false, true, false, {}, L"Can't Initiate DRAVO pairing.  Pairing service disabled"},
        {Mode::Normal, true, false, false, {L"clearPairing", L"startSearch"}, L""},
        {Mode::Normal, true, true, true, {L"clearPairing", L"startSearch"}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bridgetest::modeName(c.mode));
        // Gives each row a new start, which is needed because the NoRecord row releases the
        // record. The qualified calls leave out this fixture's own SetUp, so the pairing service
        // is not attached until the branch below does it.
        CommBridgeTest::TearDown();
        CommBridgeTest::SetUp();
        pairing->mode = c.mode;
        pairing->pairingEnabled = c.pairingEnabled;
        pairing->searchAccepted = c.searchAccepted;
        pairing->headsetId = "0011223344AA";
        pairing->calls.clear();
        // NoRecord drops the record, Missing leaves the service pointer unset, and the other modes
        // install the fake, whose own mode then decides whether its calls throw.
        if (c.mode == Mode::NoRecord)
            releaseRecord();
        else if (c.mode != Mode::Missing)
            record->ombraPairingService = pairing;

        EXPECT_EQ(c.result, QXLD_EnterOmbraPairingMode());
        EXPECT_EQ(c.calls, pairing->calls);
        // Checked before the two queries below, while the log does not yet hold any failure lines
        // of theirs.
        expectFailureLines(c.mode, L"QXLD_EnterOmbraPairingMode");
        if (!c.line.empty()) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, c.line)) << logger->dump();
        }
        // Whether the search is accepted plays no part here: the row with a refused search still
        // expects true, because the service answers and pairing is enabled.
        EXPECT_EQ(c.mode == Mode::Normal && c.pairingEnabled, QXLD_canInitiateDravoPairing());
        // The failing modes give an empty string and not a null pointer; EXPECT_STREQ tells the
        // two apart.
        EXPECT_STREQ(c.mode == Mode::Normal ? "0011223344AA" : "", QXLD_GetOmbraHeadsetID());
        logger->clear();
    }
    // The last row was a Normal one, so the record exists here. Cancelling and stopping both come
    // down to the same stopSearch call with the same argument, hence two equal entries.
    record->ombraPairingService = pairing;
    pairing->calls.clear();
    QXLD_CancelOmbraPairingMode();
    QXLD_stopDravoPairingSearch();
    EXPECT_EQ((std::vector<std::wstring>{L"stopSearch 5", L"stopSearch 5"}), pairing->calls);
}

// Automatic pairing needs the service's consent, no paired identity and no wired headset. The test
// breaks one condition at a time and restores it before the next, so each refusal has a single
// cause.
TEST_F(HeadsetTest, AutomaticPairingNeedsNoKnownHeadset) {
    pairing->autoPair = true;
    EXPECT_TRUE(QXLD_CanOmbraAutoPair());
    EXPECT_TRUE(QXLD_IsOmbraHeadsetIdKnown());
    pairing->headsetId = "0011223344AA";
    EXPECT_FALSE(QXLD_CanOmbraAutoPair());
    // Has to be emptied before the wired headset is tried, or the paired identity alone would
    // explain the next refusal.
    pairing->headsetId.clear();
    audioInterface->headsetId = "W1";
    audioInterface->reportsHeadset = true;
    EXPECT_FALSE(QXLD_CanOmbraAutoPair());
    audioInterface->reportsHeadset = false;
    pairing->autoPair = false;
    EXPECT_FALSE(QXLD_CanOmbraAutoPair());
}

// State and level are judged separately. State 2 is passed through, while 7 is rejected as
// invalid, logged and read as 0; the level of 3600 in that same row is still returned. Without a
// usable service both readings are 0.
TEST_F(HeadsetTest, BatteryReadings) {
    auto power = std::make_shared<bridgetest::FakeOmbraPower>();
    const struct {
        Mode mode;
        int32_t state;
        unsigned short level;
        int expectedState;
        unsigned short expectedLevel;
    } cases[] = {
        {Mode::NoRecord, 2, 3712, 0, 0},  {Mode::Missing, 2, 3712, 0, 0},
        {Mode::ThrowsStd, 2, 3712, 0, 0}, {Mode::ThrowsOther, 2, 3712, 0, 0},
        {Mode::Normal, 2, 3712, 2, 3712}, {Mode::Normal, 7, 3600, 0, 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bridgetest::modeName(c.mode));
        CommBridgeTest::TearDown();
        CommBridgeTest::SetUp();
        power->mode = c.mode;
        power->state = c.state;
        power->level = c.level;
        if (c.mode == Mode::NoRecord)
            releaseRecord();
        else if (c.mode != Mode::Missing)
            record->ombraPowerMgmtService = power;
        EXPECT_EQ(c.expectedState, QXLD_ReadOmbraBatteryState());
        EXPECT_EQ(c.expectedLevel, QXLD_ReadOmbraBatteryLevel());
        if (c.mode == Mode::Normal && c.state == 7) {
            EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"QXLD_ReadOmbraBatteryState exception: Invalid power state."));
        }
        logger->clear();
    }
}

// A setter compares the wanted text with the stored one and, on a difference, stores it and has
// the ports set up again. The comparison respects case: a stored "TRUE" differs from "true", so
// enabling rewrites it and re-allocates once.
TEST_F(HeadsetTest, SwitchSettersStoreOnlyAChangeAndReallocateThen) {
    struct Case {
        const char* name;
        // Both setters have the same signature, so one table can drive them. The second argument
        // is 0 in all calls of this test.
        bool (*setter)(bool, int);
        std::wstring parameter;
        std::wstring stored; // "" for absent
        bool enable;
        bool reallocated;
        std::wstring after;
    };
    const Case cases[] = {
        {"unchanged", QXLD_SetBluetoothEnabled, L"Bluetooth_IsEnabled", L"true", true, false, L"true"},
        {"absent", QXLD_SetBluetoothEnabled, L"Bluetooth_IsEnabled", L"", true, true, L"true"},
        {"the comparison is exact", QXLD_SetBluetoothEnabled, L"Bluetooth_IsEnabled", L"TRUE", true, true,
         L"true"},
        {"manual pairing off", QXLD_SetHeadsetManualPairingEnabled,
         L"Bluetooth_IsHeadsetManualPairingEnabled", L"true", false, true, L"false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent parameter has to count as a change even when the row before left "true"
        // behind, so it is deleted here.
        if (c.stored.empty())
            deleteParam(1, c.parameter);
        else
            setParam(1, c.parameter, c.stored);
        // Drops what earlier rows mapped, so that the size below counts this setter call alone.
        registry->mapped.clear();
        // The result is true for an unchanged value as well; it reports success, not that
        // something was written.
        EXPECT_TRUE(c.setter(c.enable, 0));
        std::wstring value;
        EXPECT_TRUE(VextrelInProcessModule::getModuleConfigString(c.parameter, value));
        EXPECT_EQ(c.after, value);
        EXPECT_EQ(c.reallocated ? 1u : 0u, registry->mapped.size());
    }
    // The log is not cleared between rows, so these lines may come from any of them. The first
    // text has two spaces before "Re-configuring" and the second has one.
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"Stored global BT param Bluetooth_IsEnabled.  Re-configuring ports"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO,
                    L"Stored global BT param Bluetooth_IsHeadsetManualPairingEnabled. Re-configuring ports"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_DEBUG, L"Bluetooth enabled status hasn't changed... No need to reallocate."));

    // The stored value is "true" at this point, so setting false would be a real change; the false
    // result comes from the released module.
    VextrelApplication::releaseModule();
    EXPECT_FALSE(QXLD_SetBluetoothEnabled(false, 0));
}

// Here the pairing service must be present and allow manual pairing, and a wired headset blocks it
// on interface type 100 unless supervisor audio is on. The last row keeps W1 connected but uses
// type 101, so the headset does not count.
TEST_F(HeadsetTest, WhetherTheOperatorMayPairByHand) {
    struct Case {
        const char* name;
        bool bluetoothOn, pairingService, manualPairing;
        int supervisorMode;
        int aiType;
        std::string wiredId;
        bool expected;
        std::wstring line;
    };
    const Case cases[] = {
        {"Bluetooth off", false, true, true, 0, 101, "", false, L"Can't manual pair - Bluetooth not enabled"},
        {"no pairing service", true, false, true, 0, 101, "", false,
         L"Can't manual pair - Dravo not supported"},
        {"manual pairing off", true, true, false, 0, 101, "", false,
         L"Can't manual pair - Manual pairing isn't enabled thru Ombra"},
        {"supervisor audio with a wired headset", true, true, true, 1, 100, "W1", true,
         L"Supervisor audio is on - skipping wired headset check"},
        {"wired headset", true, true, true, 0, 100, "W1", false,
         L"Disallowed manual pairing b/c wired headset: W1 is connected"},
        {"allowed", true, true, true, 0, 101, "W1", true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bluetooth->enabled = c.bluetoothOn;
        record->ombraPairingService = c.pairingService ? pairing : nullptr;
        pairing->manualPairing = c.manualPairing;
        supervisor->mode = c.supervisorMode;
        audioPath->aiType = c.aiType;
        audioPath->headsetId = c.wiredId;
        logger->clear();
        // Both functions must agree on each row. The log was cleared before the first of them, so
        // the expected line may come from either.
        EXPECT_EQ(c.expected, QXLD_isManualPairingEnabled());
        EXPECT_EQ(c.expected, QXLD_canManualPair());
        if (!c.line.empty()) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, c.line)) << logger->dump();
        }
    }
}

} // namespace
