// Gain control: the confidence-weighted mean, the bounded steps of the targets per configuration,
// the hard maximum falling with the background, a total at the hard maximum sent once, gain
// changes taking effect, the platform maximum, refused double updates, disabled and forbidden
// control, and a loop in which the test plays the front end until the level reaches its target.
#include "lib_vextrel/recognit/vq/FEAGC.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"
#include "lib_vextrel/recognit/vq/tests/VqTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Objects at namespace scope in one file are initialised in the order written, so the data root is
// in place before the temporary registry is set up.
const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("agc-registry");
const std::wstring DEVICE_KEY = L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific";

// Fixture that stands on both sides of the gain control: it owns the message node, the audio input
// and the event recorder that make() hands over, so a test can read back whatever the control
// sends, sets or reports. Node, input and recorder are shared by all controls made in one test,
// which is why tests with several cases clear or replace them between cases.
class AgcTest : public configtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // A platform maximum left by an earlier test would be read by the next control and give,
        // say, a limit of 12 where the tests count on 5.
        DidaruzuDovodoro::OSIL::regDeleteTree(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE, DEVICE_KEY);
        DidaruzuDovodoro::setPmsService(platformtest::makePmsService());
        // A failed ASSERT in SetUp skips the test body, so no test runs with an unconnected node.
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("AGC_TEST_FRONTEND", 32, &node));
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the node is disconnected while the service it was
        // connected under is still installed.
        SYSMSG_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
        ConfigTest::TearDown();
    }
    // A gain control over the test's audio input and events, changes allowed.
    std::unique_ptr<FEAGC_STATE> make(bool start = true) {
        auto agc = std::make_unique<FEAGC_STATE>();
        // EXPECT and not ASSERT, since ASSERT returns without a value and so compiles only in void
        // functions.
        EXPECT_EQ(RECOG_SUCCESS, FEAGC_create(agc.get(), node, audio, events));
        FEAGC_allowChanges(agc.get(), true);
        // Without the start, utterances are stored but no targets are derived from them; tests
        // that only look at storing, limits or reports pass false.
        if (start)
            FEAGC_start(agc.get());
        return agc;
    }
    // The totals of the 21006 messages waiting for the front end.
    std::vector<float> totalsSent() {
        // Empties the queue: the loop ends at the first receive that does not succeed, so a second
        // call returns just what was sent in between, and an empty vector means that nothing was.
        std::vector<float> totals;
        PMS_MSG_HEADER header{};
        float gains[8] = {};
        while (SYSMSG_receive(node, &header, gains, 0) == PMS_SUCCESS) {
            EXPECT_EQ(FEAGC_SYSMSG_GAIN, header.msgType);
            EXPECT_EQ(8u, header.dataLen);
            // The message has two floats, 8 bytes. FLT_MAX in the second place is the same mark
            // that FEAGC_onGainChange takes for "hardware gain unchanged"; only the total travels
            // this way.
            EXPECT_EQ(FLT_MAX, gains[1]);
            totals.push_back(gains[0]);
        }
        return totals;
    }
    // Stores the maximum as text, because the control converts it itself and one case needs text
    // that is no number. Call it before make(), as the limit is already fixed in a newly made
    // control.
    void setPlatformMaximum(const wchar_t* value) {
        using namespace DidaruzuDovodoro::OSIL;
        RegKey key;
        ASSERT_EQ(0u, regCreateKey(HKEY_LOCAL_MACHINE, DEVICE_KEY, key));
        ASSERT_EQ(0u, regSetString(key, L"AgcHardMaxGain", value));
        regCloseKey(key);
    }

    uint16_t node = 0;
    // Records each gain set on it in gainsSet, rounded to its own 0.5 dB grid; failSet makes a
    // setting fail and onSet reports the gain to the test.
    std::shared_ptr<vqtest::GainGridAudioInput> audio = std::make_shared<vqtest::GainGridAudioInput>();
    std::shared_ptr<recogtest::RecordingEventInterface> events =
        std::make_shared<recogtest::RecordingEventInterface>();
};

// The expected numbers follow from three weights, 0.5, 1.0 and 1.5 with rising confidence, and
// from leaving out the largest and the smallest level among the entries below 75. For 90 to 110 at
// confidence 50, 90 and 110 go and (92 + 94 + 96) / 3 = 94 remains. The returned confidence is the
// mean weight over 1.5, here 1.0 / 1.5 = 2/3.
TEST(AgcWeightedMean, WeightsAndLeftOutEntries) {
    const struct {
        const char* name;
        std::vector<float> levels;
        std::vector<int32_t> confidences;
        // False when no entry is left after the extremes go, as with a single entry of confidence
        // 50; mean and confidence are not compared then.
        bool used;
        float mean;
        float confidence;
    } cases[] = {
        {"five confident utterances are all used",
         {90, 92, 94, 96, 110},
         {90, 90, 90, 90, 90},
         true,
         96.4f,
         1.0f},
        {"below 75 the largest and smallest go",
         {90, 92, 94, 96, 110},
         {50, 50, 50, 50, 50},
         true,
         94.0f,
         2.0f / 3},
        {"the first of equal extremes goes", {94, 94, 94}, {30, 30, 30}, true, 94.0f, 1.0f / 3},
        {"confident extremes stay", {80, 100, 120}, {90, 50, 90}, true, 100.0f, 1.0f},
        {"a lone unconfident entry is left out", {80}, {50}, false, 0, 0},
        {"weights at the boundaries",
         {100, 90, 80, 70, 60},
         {40, 41, 75, 76, 90},
         true,
         (1.0f * 80 + 1.5f * 70 + 1.5f * 60) / 4.0f,
         4.0f / (1.5f * 3)},
    };
    // In the last case 100 and 90 are the only entries below 75 and both go. Confidence 75 still
    // weighs 1.0 and 76 already 1.5, so the mean is (80 + 105 + 90) / 4 = 68.75.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No expected result is negative, so an output that the function left unwritten shows up
        // as -1.
        float mean = -1, confidence = -1;
        const bool used = FEAGC_weightedMean(c.levels.data(), c.confidences.data(), (uint32_t)c.levels.size(),
                                             &mean, &confidence);
        EXPECT_EQ(c.used, used);
        if (c.used) {
            // Neighbouring floats near 96 are about 8e-6 apart, so the mean needs a wider
            // tolerance than the confidence.
            EXPECT_NEAR(c.mean, mean, 1e-4);
            EXPECT_NEAR(c.confidence, confidence, 1e-6);
        }
    }
}

// The level aimed at is 100: the raw mean drives the hardware target, the noise-subtracted mean
// the total. With confidence 1/3 and 2.5 dB missing, configuration 1 gives 2.5 / 3 = 0.83,
// configuration 2 limits to 2 first and gives 0.67, configuration 3 scales twice to 0.28 and
// changes nothing, and configuration 0 gives the plain limit of 2.
TEST_F(AgcTest, StepsPerConfigurationAndConfidence) {
    const struct {
        const char* name;
        int config;
        float raw, ns;
        int32_t confidence;
        // Cases of confidence 30 need two: a lone unconfident entry is left out of the mean, so
        // the first utterance alone yields no targets.
        int utterances; // stored after the start
        uint32_t changed;
        float targetHardware, targetTotal;
        // Values on the input's 0.5 dB grid, so a target of 0.83 appears as 1.0 and one of 0.67 as
        // 0.5.
        std::vector<float> hardwareSet; // after the initial 0
        std::vector<float> totalsSent;
    } cases[] = {
        {"raw mean 94: +6 limited to +2", 1, 94.0f, 100.0f, 90, 1, 1, 2.0f, 0.0f, {2.0f}, {}},
        {"raw mean 99.5: below the threshold", 1, 99.5f, 100.0f, 90, 1, 0, 0.0f, 0.0f, {}, {}},
        {"NS mean 104: total -2", 1, 100.0f, 104.0f, 90, 1, 1, 0.0f, -2.0f, {}, {-2.0f}},
        {"confidence 1/3, 6 dB low, scaled first", 1, 94.0f, 100.0f, 30, 2, 1, 2.0f, 0.0f, {2.0f}, {}},
        {"2.5 dB low, scaled before the limit", 1, 97.5f, 100.0f, 30, 2, 1, 2.5f / 3, 0.0f, {1.0f}, {}},
        {"2.5 dB low, scaled after the limit", 2, 97.5f, 100.0f, 30, 2, 1, 2.0f / 3, 0.0f, {0.5f}, {}},
        {"2.5 dB low, scaled twice: too small", 3, 97.5f, 100.0f, 30, 2, 0, 0.0f, 0.0f, {}, {}},
        {"2.5 dB low, not scaled", 0, 97.5f, 100.0f, 30, 2, 1, 2.0f, 0.0f, {2.0f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SYSPARAM_setInt(SysParamInt::GreyFalcon_AGC_Config, c.config);
        // The input outlives the control of each case; without clearing, the gains of the former
        // case would stand before this one's.
        audio->gainsSet.clear();
        fieldDebug->clear();
        auto agc = make();
        uint32_t changed = 0;
        // The frame ranges 10 to 50 and 110 to 150 do not overlap, otherwise the second utterance
        // would be refused as a double update. The value kept is that of the last update.
        for (int u = 0; u < c.utterances; ++u)
            changed =
                FEAGC_updateFromUtterance(agc.get(), 100 * u + 10, 100 * u + 50, c.raw, c.ns, c.confidence);
        EXPECT_EQ(c.changed, changed);
        EXPECT_NEAR(c.targetHardware, agc->fTargetHardwareGain, 1e-5);
        EXPECT_NEAR(c.targetTotal, agc->fTargetTotalGain, 1e-5);
        // Creating the control already sets the initial gain of 0 on the input, whatever the case
        // does later.
        std::vector<float> expectedSet = {0.0f};
        expectedSet.insert(expectedSet.end(), c.hardwareSet.begin(), c.hardwareSet.end());
        EXPECT_EQ(expectedSet, audio->gainsSet);
        EXPECT_EQ(c.totalsSent, totalsSent());
        // Exactly one line even after two utterances: an update without a usable mean does not log
        // that the gain stayed.
        EXPECT_EQ(c.changed ? 0u : 1u,
                  debugLinesHolding(L"AGC: Gain not changed.  TotalGain = 0.00, HardwareGain = "
                                    L"0.00, SoftwareGain = 0.00"));
        // Gains in force move only when the front end reports them.
        EXPECT_EQ(0.0f, FEAGC_getTotalGain(agc.get()));
        EXPECT_EQ((size_t)c.utterances, events->events(FEAGC_EVENT_UTTERANCE).size());
        // The next make() hands over this member, so a new recorder starts the next case's count
        // at zero.
        events = std::make_shared<recogtest::RecordingEventInterface>();
    }
}

TEST_F(AgcTest, UtteranceIsLoggedAndReported) {
    auto agc = make(false);
    // Returns 0 because the control was not started; 101.256 also shows the rounding to two
    // decimals in log and event.
    EXPECT_EQ(0u, FEAGC_updateFromUtterance(agc.get(), 5, 60, 101.256f, 97.5f, 66));
    EXPECT_EQ(1u,
              debugLinesHolding(
                  L"AGC: This utterance:  Raw UttMax = 101.26, NoiseSubUttMax = 97.50, confidence = 66%"));
    ASSERT_EQ(1u, events->events().size());
    EXPECT_EQ(558, events->events()[0].id);
    EXPECT_EQ("101.26|97.50|66", events->events()[0].text);
    // Not started: stored, no targets.
    EXPECT_EQ(1u, agc->dwStoredCount);
    EXPECT_EQ(0u, events->events(FEAGC_EVENT_TARGETS).size());
}

TEST_F(AgcTest, DoubleUpdateIsRefused) {
    auto agc = make();
    FEAGC_updateFromUtterance(agc.get(), 100, 200, 100, 100, 90);
    // Refused because its start frame 150 lies before the last end frame 200; the count of stored
    // utterances stays at 1.
    EXPECT_EQ(0u, FEAGC_updateFromUtterance(agc.get(), 150, 260, 90, 90, 90));
    EXPECT_EQ(1u, debugLinesHolding(L"AGC: Double update attempt detected, not updating!"));
    EXPECT_EQ(1u,
              debugLinesHolding(L"AGC: last end frame = 200, this start frame = 150, this end frame = 260"));
    EXPECT_EQ(1u, agc->dwStoredCount);
    // A start equal to the last end is no overlap, so this one is taken.
    FEAGC_updateFromUtterance(agc.get(), 200, 300, 100, 100, 90);
    EXPECT_EQ(2u, agc->dwStoredCount);
    // Synthetic utterances carry no frames and are always taken.
    FEAGC_addLevelOffsetUtterances(agc.get(), 3.0f, 3);
    EXPECT_EQ(5u, agc->dwStoredCount);
    // An offset of 3 is stored as the level 100 - 3 = 97, with a fixed confidence of 33. Index 4
    // is the last of the two real and three synthetic entries.
    EXPECT_EQ(97.0f, agc->afRawHistory[4]);
    EXPECT_EQ(33, agc->aiConfidenceHistory[4]);
}

TEST_F(AgcTest, HardMaximumFallsAtTheRateOnlyPastTheThreshold) {
    auto agc = make();
    ASSERT_EQ(5.0f, agc->fHardMaximum);
    uint32_t firstChange = 0;
    // The hard maximum may fall by 1.5 dB per 84.80769 frames, counted from frame 0, but moves
    // only once the fall exceeds 2 dB: 113 frames allow 1.999 and change nothing, 114 allow 2.016
    // and bring 5 down to 2.984.
    for (uint32_t frame = 1; frame <= 200 && !firstChange; ++frame) {
        // The level allowed is the fourth argument less the third, here -160, so far down that the
        // rate alone decides.
        FEAGC_limitMaxGain(agc.get(), frame, 60.0f, -100.0f, false);
        if (agc->fHardMaximum != 5.0f)
            firstChange = frame;
    }
    EXPECT_EQ(114u, firstChange);
    EXPECT_NEAR(5.0f - 1.5f * 114 / 84.80769f, agc->fHardMaximum, 1e-5);
    EXPECT_NEAR(2.98f, agc->fHardMaximum, 0.005);
    // The frame of the change is kept, as the next fall is counted from it.
    EXPECT_EQ(114u, agc->dwLastMaxGainFrame);
    // It rises at once to the level the background allows.
    FEAGC_limitMaxGain(agc.get(), 120, 60.0f, 100.0f, false);
    // The background now allows 100 - 60 = 40, cut to the configured maximum of 5. Six frames
    // after the fall this shows that the rate does not hold back a rise.
    EXPECT_EQ(5.0f, agc->fHardMaximum);
}

TEST_F(AgcTest, TotalAtTheHardMaximumIsSentOnce) {
    auto agc = make();
    // The background allows a total of 0.3 at most.
    FEAGC_limitMaxGain(agc.get(), 0, 60.0f, 60.3f, false); // not after the last update: no rate limit
    ASSERT_NEAR(0.3f, agc->fHardMaximum, 1e-5);
    EXPECT_EQ(1u, FEAGC_changeGain(agc.get(), 1.0f));
    // Compared with the field and not with 0.3, because 60.3 - 60 in floats is not exactly 0.3.
    EXPECT_EQ((std::vector<float>{agc->fHardMaximum}), totalsSent());
    FEAGC_changeGain(agc.get(), 1.0f);
    EXPECT_TRUE(totalsSent().empty());
    // The log shows the targets before the hard maximum cuts them, once for each of the two calls.
    EXPECT_EQ(2u, debugLinesHolding(L"AGC: Target Total Gain     1, Target Hardware Gain     1"));
    // Below the hardware maximum of 5 the hardware gain is set to the targets' grid point.
    EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), audio->gainsSet);
}

TEST_F(AgcTest, GainChangesTakingEffectShiftTheStoredLevels) {
    auto agc = make(false);
    FEAGC_addLevelOffsetUtterances(agc.get(), 0.0f, 3);
    // Starting at -1 shows that both differences are written as 0 even when the change is ignored.
    float dTotal = -1, dHardware = -1;
    FEAGC_onGainChange(agc.get(), FLT_MAX, FLT_MAX, &dTotal, &dHardware, 40);
    EXPECT_EQ(0.0f, dTotal);
    EXPECT_EQ(0.0f, dHardware);
    EXPECT_EQ(1u, debugLinesHolding(L"AGC: Ignoring gain change of 0."));
    EXPECT_EQ(100.0f, agc->afNSHistory[0]);

    // The control keeps its own pointer to the recorder, so the member and the control's field
    // must be replaced together to leave out the earlier events.
    events = std::make_shared<recogtest::RecordingEventInterface>();
    agc->events = events;
    // The gain passed is the new total, not a step. It shifts the noise-subtracted history by the
    // difference, 100 - 3 = 97, and leaves the raw one, which depends on the hardware gain alone.
    FEAGC_onGainChange(agc.get(), -3.0f, FLT_MAX, &dTotal, &dHardware, 41);
    EXPECT_EQ(-3.0f, dTotal);
    EXPECT_EQ(0.0f, dHardware);
    EXPECT_EQ(-3.0f, FEAGC_getTotalGain(agc.get()));
    // The software gain is the total less the hardware gain: -3 - 0 here, and -3 + 1.5 = -1.5
    // after the hardware change below.
    EXPECT_EQ(-3.0f, FEAGC_getSoftwareGain(agc.get()));
    EXPECT_EQ(97.0f, FEAGC_getNsMean(agc.get()));
    for (int i = 0; i < FEAGC_HISTORY_SIZE; ++i) {
        EXPECT_EQ(97.0f, agc->afNSHistory[i]);
        EXPECT_EQ(100.0f, agc->afRawHistory[i]);
    }
    EXPECT_EQ(1u,
              debugLinesHolding(L"AGC: OnGainChange() TotalGain = -3.00, HardwareGain = 0.00 (unchanged), "
                                L"SoftwareGain = -3.00, EnCFrame = 41"));
    std::vector<std::pair<uint16_t, std::string>> reported;
    for (const auto& e : events->events())
        reported.emplace_back(e.id, e.text);
    EXPECT_EQ((std::vector<std::pair<uint16_t, std::string>>{{513, "   -3|    0|   -3"}, {546, "41|-3|-3"}}),
              reported);

    FEAGC_onGainChange(agc.get(), FLT_MAX, -1.5f, &dTotal, &dHardware, 42);
    EXPECT_EQ(0.0f, dTotal);
    EXPECT_EQ(-1.5f, dHardware);
    EXPECT_EQ(-1.5f, FEAGC_getSoftwareGain(agc.get()));
    EXPECT_EQ(-1.5f, FEAGC_getHardwareGain(agc.get()));
    EXPECT_EQ(98.5f, agc->afRawHistory[2]);

    // A target above the hard maximum leaves a deficit.
    agc->fTargetTotalGain = 9.0f;
    FEAGC_onGainChange(agc.get(), 4.0f, FLT_MAX, &dTotal, &dHardware, 43);
    // Measured from the hard maximum, 9 - 5 = 4, and not from the total now in force, which would
    // give 5.
    EXPECT_EQ(4.0f, FEAGC_getGainDeficit(agc.get()));
    EXPECT_EQ(1u, debugLinesHolding(L"AGC: Gain deficit = 4.0"));
    EXPECT_EQ(1u, events->events(FEAGC_EVENT_RANGE).size());
}

// A parameter counts as configured only when it differs from its default: "8" beats the platform's
// 12, while "5" leaves it in force. Text that is no number is logged and the default of 5 stays.
TEST_F(AgcTest, PlatformMaximumUnlessTheParameterIsConfigured) {
    const struct {
        const char* name;
        const wchar_t* platform; // null: absent
        const char* parameter;   // null: not configured
        float maximum;
        bool failureLogged;
    } cases[] = {
        {"neither", nullptr, nullptr, 5.0f, false},
        {"platform", L"12", nullptr, 12.0f, false},
        {"platform not a number", L"abc", nullptr, 5.0f, true},
        {"configured parameter wins", L"12", "8", 8.0f, false},
        {"parameter at its default leaves the platform's", L"12", "5", 12.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DidaruzuDovodoro::OSIL::regDeleteTree(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE, DEVICE_KEY);
        // Both stores are emptied for each case, or a parameter set by one case would still win
        // over the platform value in the next.
        getConfigMgr()->deleteAllSources();
        fieldDebug->clear();
        if (c.platform)
            setPlatformMaximum(c.platform);
        if (c.parameter)
            SYSPARAM_setByName("GreyFalcon_Agc_Maximum", c.parameter);
        auto agc = make(false);
        EXPECT_EQ(c.maximum, agc->fMaximum);
        EXPECT_EQ(c.maximum, agc->fHardMaximum);
        EXPECT_EQ(c.failureLogged ? 1u : 0u,
                  debugLinesHolding(L"AGC: Failed to convert platform maxgain <abc> to float!"));
    }
}

TEST_F(AgcTest, InitialGainIsLimitedAndSetOnTheAudioInput) {
    SYSPARAM_setFloat(SysParamFloat::GreyFalcon_Agc_InitialGain, 3.3f);
    auto agc = make(false);
    // The grid offers 3.0 and 3.5, and 3.3 is nearer to 3.5. The software gain makes up the rest,
    // 3.3 - 3.5 = -0.2, so the total is exact.
    EXPECT_EQ((std::vector<float>{3.5f}), audio->gainsSet); // the input's closest gain
    EXPECT_FLOAT_EQ(3.3f, FEAGC_getTotalGain(agc.get()));
    EXPECT_FLOAT_EQ(-0.2f, FEAGC_getSoftwareGain(agc.get()));
    FEAGC_init(agc.get(), 50.0f);
    // Totals are held between -40 and the maximum of 5.
    EXPECT_EQ(5.0f, FEAGC_getTotalGain(agc.get()));
    FEAGC_init(agc.get(), -90.0f);
    EXPECT_EQ(-40.0f, FEAGC_getTotalGain(agc.get()));
}

TEST_F(AgcTest, NothingChangesWhenDisabledOrNotAllowed) {
    for (int disabled = 0; disabled < 2; ++disabled) {
        SCOPED_TRACE(disabled ? "disabled" : "changes not allowed");
        SYSPARAM_setBool(SysParamBool::GreyFalcon_Agc_Enable, disabled ? 0 : 1);
        audio->gainsSet.clear();
        auto agc = make();
        if (!disabled)
            FEAGC_allowChanges(agc.get(), false);
        // At a level of 80 with confidence 90 an enabled control would raise the gains, and the
        // next call asks for a lower one, so both directions are tried.
        FEAGC_updateFromUtterance(agc.get(), 10, 50, 80.0f, 80.0f, 90);
        FEAGC_changeGain(agc.get(), -6.0f);
        // The initial 0 is set on the input even by a disabled control.
        EXPECT_EQ((std::vector<float>{0.0f}), audio->gainsSet);
        EXPECT_TRUE(totalsSent().empty());
    }
}

TEST_F(AgcTest, FailedHardwareChangeKeepsTheFormerGain) {
    auto agc = make();
    // Set after make(), so the initial gain still succeeds and 0 is the former gain to keep.
    audio->failSet = true;
    FEAGC_changeGain(agc.get(), -3.0f);
    EXPECT_EQ(0.0f, agc->fHardwareGainSet);
    EXPECT_EQ(
        1u, debugLinesHolding(L"AGC: Hardware gain change to -3.00 failed, not making any gain adjustment!"));
    // The total goes out although the hardware refused its part.
    EXPECT_EQ((std::vector<float>{-3.0f}), totalsSent());
}

TEST_F(AgcTest, TotalsGoOutOnTheAgcChannel) {
    socksendtest::Listener listener(1);
    const int port = listener.ports[1];
    SYSPARAM_setByName("GreyFalcon_Socksend_HostName", "127.0.0.1");
    SYSPARAM_setByName("GreyFalcon_Socksend_Enable", "1");
    SYSPARAM_setByName("GreyFalcon_Socksend_AgcEnable", "1");
    SYSPARAM_setByName("GreyFalcon_Socksend_AgcPort", std::to_string(port).c_str());
    // The port comes from the listener, so the parameters must be set before the startup; the
    // startup in turn precedes make(), whose initial total of -2.5 is the first value expected on
    // the channel.
    ASSERT_EQ(0, SOCKSEND_startup());
    SYSPARAM_setFloat(SysParamFloat::GreyFalcon_Agc_InitialGain, -2.5f);
    auto agc = make(false);
    float dTotal, dHardware;
    FEAGC_onGainChange(agc.get(), -4.25f, FLT_MAX, &dTotal, &dHardware, 9);
    FEAGC_onGainChange(agc.get(), FLT_MAX, FLT_MAX, &dTotal, &dHardware, 10); // nothing sent
    // Closed before the bytes are compared, so the comparison covers the whole connection: two
    // floats in the machine's own byte order, with nothing for the unchanged report.
    EXPECT_EQ(0, SOCKSEND_closeAllSockets());
    const float values[2] = {-2.5f, -4.25f};
    std::string expected(8, '\0');
    memcpy(expected.data(), values, 8);
    EXPECT_EQ(std::optional<std::string>(expected), listener.connectionBytes(port, 1));
    SOCKSEND_shutdown();
}

// The test plays the front end: a speaker 10 dB too loud; each utterance's raw peak carries the
// hardware gain in force and its noise-subtracted peak the total; the front end applies each sent
// total and each hardware gain that the input took, and reports them back.
TEST_F(AgcTest, LoopBringsALoudSpeakerToTheTargetInBoundedSteps) {
    auto agc = make();
    std::vector<float> pendingHardware;
    // Installed after make(), so the initial 0 is not queued. The gains are only collected here,
    // since the callback runs while the update is still at work; they are reported back once it
    // has returned.
    audio->onSet = [&](float gain) { pendingHardware.push_back(gain); };
    const float speaker = 110.0f;
    std::vector<float> totals, hardwares;
    for (uint32_t u = 0; u < 20; ++u) {
        // Read before the update, because the utterance was spoken under the gains in force until
        // then.
        const float hardware = FEAGC_getHardwareGain(agc.get());
        const float total = FEAGC_getTotalGain(agc.get());
        totals.push_back(total);
        hardwares.push_back(hardware);
        FEAGC_updateFromUtterance(agc.get(), 100 * u, 100 * u + 60, speaker + hardware, speaker + total, 90);
        float dTotal, dHardware;
        // The reports at frames 70 and 71 fall between this utterance's end at 60 and the next
        // start at 100. Each shifts the stored levels, so old utterances do not ask for the same
        // correction again.
        for (float sent : totalsSent())
            FEAGC_onGainChange(agc.get(), sent, FLT_MAX, &dTotal, &dHardware, 100 * u + 70);
        for (float set : pendingHardware)
            FEAGC_onGainChange(agc.get(), FLT_MAX, set, &dTotal, &dHardware, 100 * u + 71);
        pendingHardware.clear();
    }
    for (size_t i = 1; i < totals.size(); ++i) {
        EXPECT_LE(fabsf(totals[i] - totals[i - 1]), 2.0f + 1e-5) << i;
        EXPECT_LE(fabsf(hardwares[i] - hardwares[i - 1]), 2.5f + 1e-5) << i; // 2 dB on the 0.5 dB grid
        // The total never rises on its way down, so the loop does not overshoot and swing back.
        EXPECT_LE(totals[i], totals[i - 1]) << i;
    }
    // Deviations of about 0.6 dB are too small to act on, so the loop may stop that far off; the
    // hardware may be off by another half grid step, 0.25.
    EXPECT_NEAR(100.0f, speaker + totals.back(), 0.6f + 1e-5);
    EXPECT_NEAR(100.0f, speaker + hardwares.back(), 0.6f + 0.25f);
    // Four updates of at most 2 dB can reach -8, so at least -7 is asked for.
    EXPECT_LT(totals[4], totals[0] - 7.0f); // it did not creep
    EXPECT_LE(debugLinesHolding(L"AGC: OnGainChange()"), 2u * 20);
    // Covering 10 dB takes five steps of 2 dB, each with one report for the total and one for the
    // hardware.
    EXPECT_GE(debugLinesHolding(L"AGC: OnGainChange()"), 10u);
}

} // namespace
