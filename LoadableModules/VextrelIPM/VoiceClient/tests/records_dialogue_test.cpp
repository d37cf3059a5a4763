// The parts of the records share that work inside the dialogue: the inactivity power-off guard,
// the operator voice settings and their store, and the wireless-headset confirmation state.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/InactivityPowerOffInhibitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientWirelessHeadsetConfirmationState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using dialoguetest::DialogueFixture;
using dialoguetest::FakeActivityRole;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

// The call runs while this file's statics are initialised, so the data root is set up before any
// test body here runs.
const auto& g_root = testsupport::processDataRoot();

// The calls of a recorder that begin with one of the names.
template <typename Recorder>
std::vector<std::string> callsOf(const Recorder& recorder, std::vector<std::string> names) {
    // A recorded call is its name, followed by a space and the arguments if it has some. Matching
    // the whole text or the name plus a space lets "setSpeed" take "setSpeed 5" but not a longer
    // name such as "setSpeedLimit 5".
    std::vector<std::string> kept;
    // The calls form the outer loop, so the result keeps the order in which they were recorded,
    // not the order of the names. The settings tests rely on this to check the sequence as well as
    // the values.
    for (const std::string& call : recorder.calls())
        for (const std::string& name : names)
            if (call == name || call.rfind(name + " ", 0) == 0)
                kept.push_back(call);
    return kept;
}

// The guard works by its lifetime: the constructor reports the start and the destructor the end.
// The checks inside the inner block therefore see one call, and those after it see two.
TEST(InactivityGuard, ReportsItsStartOnceAndItsEndOnceWithItsPriority) {
    const struct {
        bool low;
        const char* start;
        const char* end;
        const wchar_t* startLine;
        const wchar_t* endLine;
    } cases[] = {
        {false, "startNormalPriorityActivity", "endNormalPriorityActivity",
         L"InactivityPowerOffInhibitor - normal priority activity",
         L"InactivityPowerOffInhibitor - normal priority activity complete"},
        {true, "startLowPriorityActivity", "endLowPriorityActivity",
         L"InactivityPowerOffInhibitor - Low priority activity",
         L"InactivityPowerOffInhibitor - low priority activity complete"},
    };
    // The names of both priorities are looked up in each case, so a report with the wrong priority
    // would appear as an extra element and break the comparison.
    const std::vector<std::string> all{"startNormalPriorityActivity", "endNormalPriorityActivity",
                                       "startLowPriorityActivity", "endLowPriorityActivity"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        auto utilities = std::make_shared<FakeActivityRole>();
        auto logger = std::make_shared<testsupport::CapturingLogger>();
        {
            InactivityPowerOffInhibitor guard(utilities, c.low, logger);
            EXPECT_EQ(std::vector<std::string>{c.start}, callsOf(*utilities, all));
            EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, c.startLine)) << logger->dump();
        }
        EXPECT_EQ((std::vector<std::string>{c.start, c.end}), callsOf(*utilities, all));
        EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, c.endLine)) << logger->dump();

        // Without a logger the reports still go out.
        utilities->clearCalls();
        { InactivityPowerOffInhibitor guard(utilities, c.low, nullptr); }
        // The braces on the line above end the guard at once, so start and end have both been
        // recorded by now. clearCalls() took away the pair of the first half, otherwise four calls
        // would be found.
        EXPECT_EQ((std::vector<std::string>{c.start, c.end}), callsOf(*utilities, all));
    }
}

// The guard is given a weak pointer, so it does not keep the utilities alive and has to cope with
// an expired one, in its constructor as well as in its destructor.
TEST(InactivityGuard, SendsAndLogsNothingWhenTheUtilitiesAreGone) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    std::weak_ptr<VoiceClientActivity> gone;
    {
        // This is the sole owner. When the block ends the object is destroyed and the weak pointer
        // outside it expires, before the guard is built.
        auto utilities = std::make_shared<FakeActivityRole>();
        gone = utilities;
    }
    { InactivityPowerOffInhibitor guard(gone, false, logger); }
    // The logger is still there and usable, yet stays empty: the activity lines are logged only
    // when the utilities could be reached.
    EXPECT_EQ(0u, logger->size()) << logger->dump();
}

// A dialogue resting in Idle over an empty configuration.
class DialogueInIdle : public ::testing::Test {
protected:
    // The order matters. The sources are emptied before Idle is entered, so Idle finds no settings
    // left by another test in the same process, and the records are cleared last, so the calls
    // made on entering Idle do not count in the tests.
    void SetUp() override {
        getConfigMgr()->deleteAllSources();
        f.enter(VoiceClientIdleState::instance());
        f.clearRecords();
    }
    void configure(const std::wstring& name, const std::wstring& value) {
        // Writes to source 2. Adding and updating both count as success, because a test may set
        // the same name twice, as the rate range test does with its minimum and maximum. A failed
        // ASSERT here leaves just this helper, not the calling test.
        const int32_t status = getConfigMgr()->setParamValue(2, name, value);
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    std::vector<std::string> ttsSettings() const {
        return callsOf(*f.tts, {"setGender", "setSpeed", "setPitch"});
    }

    // GoogleTest builds a new fixture object for each test, so the machine, the fakes and their
    // records start afresh; the configuration is shared by the process and needs the cleanup in
    // SetUp().
    DialogueFixture f;
};

using VoiceSettings = DialogueInIdle;

// Each row gives the operator's map, the top rate reported by the engine, and the calls that must
// follow in this order: gender, rate, pitch. Rate 12 with a top of 9 becomes 9, and -4 becomes 1;
// pitch 12 becomes 9, and 0 becomes 1. A missing volume gives 6, but one without digits gives 1.
// setGender appears just in the male row, because female is already current, and there the
// defaults are those of the new gender, 4 and 4.
TEST_F(VoiceSettings, EachSettingIsAppliedWithinItsLimitsOrFromTheGendersDefaults) {
    // The fake engine: female defaults rate 5 pitch 5, male rate 4 pitch 4; female current.
    const struct {
        const char* name;
        std::map<std::string, std::string> data;
        int maxRate;
        std::vector<std::string> tts;
        int volume;
    } cases[] = {
        {"nothing given", {}, 10, {"setSpeed 5", "setPitch 5"}, 6},
        {"male", {{"TTSVoice", "male"}}, 10, {"setGender 2", "setSpeed 4", "setPitch 4"}, 6},
        {"rate above the top", {{"TTSSpeechRate", "12"}}, 9, {"setSpeed 9", "setPitch 5"}, 6},
        {"rate below 1", {{"TTSSpeechRate", "-4"}}, 9, {"setSpeed 1", "setPitch 5"}, 6},
        {"pitch above 9", {{"TTSPitch", "12"}}, 10, {"setSpeed 5", "setPitch 9"}, 6},
        {"pitch 0", {{"TTSPitch", "0"}}, 10, {"setSpeed 5", "setPitch 1"}, 6},
        {"pitch 9", {{"TTSPitch", "9"}}, 10, {"setSpeed 5", "setPitch 9"}, 6},
        {"volume above 10", {{"OutputVolume", "15"}}, 10, {"setSpeed 5", "setPitch 5"}, 10},
        {"volume without digits", {{"OutputVolume", "loud"}}, 10, {"setSpeed 5", "setPitch 5"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The male row leaves the fake engine on male, so the gender is put back for the next row.
        // This comes before clearRecords(), or the setGender call made here would be counted with
        // those under test.
        f.tts->setGender(DidaruzuDovodoro::Language::TTS_GENDER_FEMALE);
        f.clearRecords();
        f.tts->setResult("getMaxSpeechRate", c.maxRate);
        // The table rows are const; the call gets its own changeable copy.
        auto data = c.data;
        VoiceClientIdleState::instance()->applyOperatorVoiceSettings(data);
        EXPECT_EQ(c.tts, ttsSettings());
        EXPECT_EQ(std::vector<std::string>{"setOutputVolume " + std::to_string(c.volume)},
                  callsOf(*f.utilities, {"setOutputVolume"}));
    }
}

// The configured limits narrow the range of the engine: a requested 8 within 2 to 6 becomes 6. The
// pitch is not given, so it comes from the defaults of the current female voice.
TEST_F(VoiceSettings, ConfiguredRateRangeHoldsUnlessItIsEmpty) {
    std::map<std::string, std::string> fast{{"TTSSpeechRate", "8"}};
    configure(L"TTSSpeechRateMin", L"2");
    configure(L"TTSSpeechRateMax", L"6");
    VoiceClientIdleState::instance()->applyOperatorVoiceSettings(fast);
    EXPECT_EQ((std::vector<std::string>{"setSpeed 6", "setPitch 5"}), ttsSettings());

    // Minimum 5 above maximum 3: the whole range of the engine.
    f.clearRecords();
    configure(L"TTSSpeechRateMin", L"5");
    configure(L"TTSSpeechRateMax", L"3");
    std::map<std::string, std::string> slow{{"TTSSpeechRate", "2"}};
    VoiceClientIdleState::instance()->applyOperatorVoiceSettings(slow);
    // The requested 2 passes unchanged although it lies below the configured minimum of 5, which
    // shows that neither configured limit is used once the pair contradicts itself.
    EXPECT_EQ((std::vector<std::string>{"setSpeed 2", "setPitch 5"}), ttsSettings());
}

// The gender text is compared in exact case, so "Male" is refused with a warning and the default,
// female, is taken. As female is already current, no setGender call follows.
TEST_F(VoiceSettings, BadOrUnavailableGenderFallsBack) {
    std::map<std::string, std::string> capital{{"TTSVoice", "Male"}};
    VoiceClientIdleState::instance()->applyOperatorVoiceSettings(capital);
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_WARN, L"Bad TTS gender: \"Male\"")) << f.logger->dump();
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Setting TTS gender to female (default)"));
    EXPECT_EQ((std::vector<std::string>{"setSpeed 5", "setPitch 5"}), ttsSettings());

    // A fixed speaker keeps its gender, and its defaults are used.
    f.clearRecords();
    // With the speaker fixed there is no setGender call, and the rate is the 5 of the female voice
    // still in use, not the male 4. With the pitch fixed too, setPitch is left out altogether.
    f.tts->setResult("isSpeakerChangeable", 0);
    f.tts->setResult("isPitchChangeable", 0);
    std::map<std::string, std::string> male{{"TTSVoice", "male"}};
    VoiceClientIdleState::instance()->applyOperatorVoiceSettings(male);
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Requested TTS gender is not available"));
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Pitch is not changeable"));
    EXPECT_EQ((std::vector<std::string>{"setSpeed 5"}), ttsSettings());
}

// A store request goes out when there is an operator, it is marked as changed and it has a key.
// The three calls before setOperatorPk() each lack one of these, and none of them reaches the
// management service.
TEST_F(VoiceSettings, ChangedSettingsAreStoredAndTheMarkClearsOnlyOnSuccess) {
    configure(L"TTSPitch", L"3");
    configure(L"TTSVoice", L"male");
    auto op = std::make_shared<Operator>();
    VoiceClientState* idle = VoiceClientIdleState::instance();

    idle->sendOperatorConfiguration(op); // not marked
    op->setParamsNeedUpdating(true);
    idle->sendOperatorConfiguration(op); // no key
    EXPECT_EQ(0u, f.mgmt->count("storeOperConfig"));
    idle->sendOperatorConfiguration(nullptr);
    EXPECT_TRUE(f.logger->contains(L"Invalid operator given to sendOperatorConfiguration. Skipping"));

    op->setOperatorPk(L"77");
    idle->sendOperatorConfiguration(op);
    // The stored values are those of the configuration set at the top of the test; the operator
    // record itself was given no parameters.
    EXPECT_EQ(std::vector<std::string>{"storeOperConfig 77 TTSPitch=3 TTSVoice=male"},
              callsOf(*f.mgmt, {"storeOperConfig"}));

    {
        // The operator is made the machine's current one before the completions are delivered. The
        // assignment is made under the machine's lock, and the block releases it before complete()
        // runs.
        DidaruzuDovodoro::OSIL::Guard guard(f.machine->getLock());
        f.machine->currentOperator = op;
    }
    // A status other than 0 leaves the mark standing, so the next sendOperatorConfiguration()
    // sends the settings again. That second request is the one completed with status 0 below.
    ASSERT_TRUE(f.mgmt->complete("storeOperConfig", {.status = 6}));
    EXPECT_TRUE(op->getParamsNeedUpdating());
    idle->sendOperatorConfiguration(op);
    ASSERT_TRUE(f.mgmt->complete("storeOperConfig", {.status = 0}));
    EXPECT_FALSE(op->getParamsNeedUpdating());
    EXPECT_TRUE(f.logger->has(LOG_LEVEL_INFO, L"Got store-oper-config-complete with status 0"));
}

// The confirmation state entered from Idle, with the serial number "sn0042ab".
class HeadsetConfirmation : public DialogueInIdle {
protected:
    // The serial number has to be set before the state is entered, because entering speaks it. The
    // records are not cleared afterwards, so the tests also see the calls made on entry.
    void SetUp() override {
        DialogueInIdle::SetUp();
        f.utilities->setSerialNumber(L"sn0042ab");
        f.enter(VoiceClientWirelessHeadsetConfirmationState::instance());
    }
    size_t serialsSpoken() const {
        size_t n = 0;
        for (const std::wstring& text : f.spoken())
            n += text == L"SN0042AB";
        return n;
    }
};

// The repeat goes through three steps: the end of speech posts message 5008, handling that message
// starts the five-second limit, and the limit running out speaks the number again and registers a
// new end-of-speech callback.
TEST_F(HeadsetConfirmation, SerialNumberRepeatsFiveSecondsAfterEachEndOfSpeech) {
    EXPECT_EQ(L"WirelessHeadsetConfirmation", f.currentStateName());
    EXPECT_EQ(1u, serialsSpoken());
    EXPECT_TRUE(f.utilities->called("setDravoPendingConfirmation 1"));
    EXPECT_EQ(0, f.advance(60000)); // no time limit before the first end of speech

    f.speak->endSpeech();
    f.speak->endSpeech(); // the callback was withdrawn by the first one
    // Two ends of speech give one message, since the callback is good for one use. Nothing is
    // timed yet: the message waits until processPosted() hands it to the state.
    EXPECT_EQ(1u, f.utilities->count("postMessage 5008"));
    f.processPosted();
    // One millisecond short of 5000 nothing happens. The next advance covers a whole minute and
    // still yields one expiry, because the limit does not start again until the new utterance has
    // ended.
    EXPECT_EQ(0, f.advance(4999));
    EXPECT_EQ(1u, serialsSpoken());
    EXPECT_EQ(1, f.advance(60000));
    EXPECT_EQ(2u, serialsSpoken());
    EXPECT_EQ(2u, f.speak->count("VNotifyEndOfSpeech"));

    // The second utterance has no time limit again until its own end.
    EXPECT_EQ(0, f.advance(60000));
    f.speak->endSpeech();
    f.processPosted();
    EXPECT_EQ(1, f.advance(60000));
    EXPECT_EQ(3u, serialsSpoken());
}

// Six messages are posted and six lines are expected, 1 operator, 2 task, 1 voice and 2 pairing,
// so each message is answered with a line and none changes the state.
TEST_F(HeadsetConfirmation, LoadCommandsAndRefusedPairingLeaveTheStateAsItIs) {
    f.utilities->setResult("isPairingAllowed", 0);
    for (const uint16_t type : {1001, 1002, 1003, 1073, 6030, 6031})
        f.post(type);
    EXPECT_EQ(L"WirelessHeadsetConfirmation", f.currentStateName());
    EXPECT_EQ(1u, f.logger->countEqual(L"Ignoring oper load commands in wireless confirmation state"));
    EXPECT_EQ(2u, f.logger->countEqual(L"Ignoring task load commands in wireless confirmation state"));
    EXPECT_EQ(1u, f.logger->countEqual(L"Ignoring voice load commands in wireless confirmation state"));
    EXPECT_EQ(2u, f.logger->countEqual(
                      L"VC: DRAVO pairing button pressed while confirming, but pairing not allowed"));
    EXPECT_TRUE(f.utilities->called("isPairingAllowed 6031"));
}

// Leaving takes back what entry set up: the pending confirmation flag goes from 1 to 0 and the
// end-of-speech callback is withdrawn. Were it still registered, the utterance ending later would
// post 5008 to a state that did not ask for it.
TEST_F(HeadsetConfirmation, LeavingWithdrawsThePendingCallbackAndClearsTheFlag) {
    f.post(6034);
    EXPECT_EQ(L"PairingWirelessHeadset", f.currentStateName());
    EXPECT_TRUE(f.utilities->called("setDravoPendingConfirmation 0"));
    f.speak->endSpeech(); // the utterance ends after the state was left
    EXPECT_EQ(0u, f.utilities->count("postMessage 5008"));
}

TEST(HeadsetConfirmationEnds, EachEndingEventGoesToIdle) {
    const struct {
        uint16_t type;
        bool announced; // systring 13 spoken
        bool reposted;  // the same message posted again for Idle
    } cases[] = {
        {1012, true, false}, {1013, true, false},  {3013, true, true},   {3014, true, true},
        {6006, true, true},  {6000, false, false}, {6003, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DialogueFixture f;
        f.enter(VoiceClientIdleState::instance());
        f.enter(VoiceClientWirelessHeadsetConfirmationState::instance());
        // Clearing after both states were entered leaves enteredStates() with just what the posted
        // message causes, so a single "Idle" means one change of state and no return.
        f.clearRecords();
        f.post(c.type);
        EXPECT_EQ((std::vector<std::wstring>{L"Idle"}), f.enteredStates());
        EXPECT_EQ(c.announced, f.said(13));
        EXPECT_EQ(c.reposted, f.utilities->called("postMessage " + std::to_string(c.type)));
        EXPECT_TRUE(f.utilities->called("setDravoPendingConfirmation 0"));
    }
}

// A wireless headset that still needs its confirmation: entering Idle comes straight back, before
// the message reposted for Idle arrives. That message is then handled as Idle handles it (the
// focus loss makes the runner inactive) instead of going round for ever; a later one ends the
// confirmation again.
TEST(HeadsetConfirmationEnds, TheRepostForIdleEndsWhenTheConfirmationComesStraightBack) {
    for (const uint16_t type : {3013, 3014, 6006}) {
        SCOPED_TRACE(type);
        DialogueFixture f;
        // Both answers must be in place before the first state is entered, since Idle consults
        // them on entry and goes back to the confirmation because of them.
        f.utilities->setResult("getAudioInterfaceValue", DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET);
        f.utilities->setResult("needsHeadsetConfirmation", 1);
        f.enter(VoiceClientWirelessHeadsetConfirmationState::instance());
        // Trace of one round with 3013: the confirmation reposts it and goes to Idle, Idle returns
        // to the confirmation, then the repost arrives and causes no further change. The second
        // round shows that this exception holds for one message and that the next 3013 again goes
        // through Idle.
        for (size_t round = 1; round <= 2; ++round) {
            f.clearRecords();
            ASSERT_NO_THROW(f.post(type));
            EXPECT_EQ((std::vector<std::wstring>{L"Idle", L"WirelessHeadsetConfirmation"}),
                      f.enteredStates());
            // One repost per round: when the message comes back to the confirmation state it is
            // not posted again, which is what stops the loop.
            EXPECT_EQ(1u, f.utilities->count("postMessage " + std::to_string(type)));
            // Once on entering Idle, once more for the focus loss Idle handled.
            if (type == 3014)
                EXPECT_EQ(2u, f.runner->count("goInactive"));
        }
    }
}

} // namespace
