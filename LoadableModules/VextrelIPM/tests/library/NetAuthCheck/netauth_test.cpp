// The network authentication check over real PMS nodes: the answer and the busy report around it,
// EAP batch mode without a connection, a second request stopping the first, and the settings; the
// spoken digit entry driven by button messages, with its prompts heard by a speech node.
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"
#include "lib_vextrel/NetAuthCheck/NetAuthInternal.h"

#include "LoadableModules/VextrelIPM/tests/library/COMMutils/UtilsTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/SITESURVEY/Speaker.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;
using DidaruzuDovodoro::Language::TtsServiceV2;

// A text-to-speech service that answers only its language id.
class LcidTts : public TtsServiceV2 {
public:
    explicit LcidTts(int lcid) : m_lcid(lcid) {}
    void initialize() override {}
    void terminate() override {}
    bool say(const wchar_t*, unsigned int, const TTS_VOICE_PARAMS*) override { return true; }
    bool say(const wchar_t*, unsigned int) override { return true; }
    void getVoiceParams(TTS_VOICE_PARAMS&) override {}
    void setVoiceParams(const TTS_VOICE_PARAMS&) override {}
    void getGender(int&) override {}
    void setGender(const int&) override {}
    int getMaxSpeechRate() override { return 10; }
    void setSpeed(int) override {}
    void setPitch(int) override {}
    bool isSpeakerChangeable() override { return false; }
    bool isPitchChangeable() override { return false; }
    int getLanguage(bool) override { return 0; }
    // Ignores its argument, so the check sees the id given at construction whichever form it asks
    // for.
    int getLCID(bool) override { return m_lcid; }
    int getSpeechOutSpeechInDelay() override { return 0; }
    int getLongPauseString(wchar_t*, unsigned int, unsigned int) override { return 0; }
    int getSamplingFrequency() override { return 11025; }
    void shutdown() override {}
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    void getDefaultVoiceParams(TTS_VOICE_PARAMS&, TTS_VOICE_PARAMS&) override {}
    std::vector<DidaruzuDovodoro::Language::PhoneticSubstitution> getTtsPhoneticSubstitutionList() override {
        return {};
    }
    void registerListener(ListenerPtr) override {}

private:
    int m_lcid;
};

// Holds the two ends a check talks to: requester receives the results, and control is connected
// under the name V_EVCTRL so that the busy reports can be read from its queue.
class NetAuthTest : public utilstest::UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        // This id lives outside the fixture, so it is cleared before the nodes connect; an id kept
        // from an earlier test would not belong to this test's V_EVCTRL node.
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        requester = connect("NETAUTHTEST");
        control = connect("V_EVCTRL");
    }
    void TearDown() override {
        // Stops a check that a failed test may have left running, before the base class takes down
        // what it uses. An expectation rather than an assertion, so the rest of the cleanup still
        // runs when the stop fails.
        EXPECT_TRUE(NETAUTH_stop(5000));
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        UtilsTest::TearDown();
    }
    // The next result on the requester's node (bounded); -1 when none came.
    int32_t result() {
        PMS_MSG_HEADER header{};
        NETAUTH_RESULT message{};
        // Type and exact length are both checked before the result is used. A message of another
        // kind is consumed too and also gives -1.
        if (PMS_receiveRaw(requester, &header, &message, 5000) != PMS_SUCCESS ||
            header.msgType != PMS_MSG_NETAUTH_RESULT || header.dataLen != sizeof message)
            return -1;
        for (uint8_t byte : message.reserved)
            EXPECT_EQ(byte, 0);
        return message.result;
    }
    bool checkNodeGone() { return waitForNode("NETAUTHCHK", false); }

    uint16_t requester = PMS_INVALID_ID_NUM;
    uint16_t control = PMS_INVALID_ID_NUM;
    std::shared_ptr<LcidTts> tts;
};

TEST_F(NetAuthTest, ACheckAnswersSuccessAndReportsItsComputationToEventControl) {
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(checkNodeGone());
    // Busy on, then off, to event control.
    std::vector<uint32_t> flags;
    PMS_MSG_HEADER header{};
    uint32_t flag = 0;
    // Ends at two flags or at the first receive that fails, so a missing report leaves a short
    // list for the comparison below to show instead of a hang.
    while (flags.size() < 2 && PMS_receiveRaw(control, &header, &flag, 5000) == PMS_SUCCESS)
        flags.push_back(flag);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0}));
}

TEST_F(NetAuthTest, EapBatchModeWithoutConnectionAnswersWithoutACheckNode) {
    setParam(L"EnableEapBatchMode", L"1");
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(fieldDebug->contains(L"EAP Batch Mode enabled and no network connection detected"));
    // No thread ran: event control heard of no computation.
    PMS_MSG_HEADER header{};
    // The result has already arrived here, so a busy report sent ahead of it would be on the queue
    // by now.
    EXPECT_EQ(PMS_peekMessage(control, &header), PMS_NO_MESSAGE);

    // Batch mode stays enabled, so the media state alone makes the difference. The peek below does
    // not wait: it relies on the busy report being queued before the result is sent.
    environment->set(L"Radio.MediaConnectStatus", L"Connected"); // connected: the check runs
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_EQ(PMS_peekMessage(control, &header), PMS_SUCCESS);
}

TEST_F(NetAuthTest, ASecondRequestStopsTheRunningCheckFirst) {
    // Must be armed before the request. Without the hold the first check could finish and answer
    // success before the second request comes to stop it.
    NetAuth::holdNextCheckForMessage();
    NetAuthCheck(requester);
    ASSERT_TRUE(waitForNode("NETAUTHCHK"));
    NetAuthCheck(requester); // stops the first, which finds the stop on its queue
    // Both requests answer to the same node, so the order of the two results shows that the first
    // check had ended before the second one answered.
    EXPECT_EQ(result(), NETAUTH_RESULT_STOPPED);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(checkNodeGone());
}

TEST_F(NetAuthTest, CommandTimeoutFollowsTheSettingOrTheLanguageDefault) {
    // The kept value is ten times the setting, so 7 becomes 70. With no setting the language
    // decides: 200 for 0x409 (US English), 250 for 0x411 (Japanese). The last row shows that a
    // setting wins over the language default.
    const struct {
        int lcid;
        const wchar_t* timeout; // null: not set
        int32_t kept;
    } cases[] = {{0x409, nullptr, 200}, {0x411, nullptr, 250}, {0x411, L"7", 70}};
    for (const auto& c : cases) {
        // Drops what an earlier row set, so that a row with a null timeout really runs without
        // one, wherever it stands in the table.
        getConfigMgr()->deleteAllSources();
        tts = std::make_shared<LcidTts>(c.lcid);
        record->ttsService = tts;
        if (c.timeout)
            setParam(L"CommandTimeoutPeriod", c.timeout);
        NetAuthCheck(requester);
        EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
        // Asserted, because the next row replaces the parameters and the speech service, which a
        // check still running could be reading.
        ASSERT_TRUE(checkNodeGone());
        EXPECT_EQ(NetAuth::lastSettings().commandTimeout, c.kept) << c.lcid;
        EXPECT_EQ(NetAuth::lastSettings().commandRetries, 1);
    }
}

constexpr uint16_t PLUS = PMS_EVENT_PLUS_BUTTON;
constexpr uint16_t MINUS = PMS_EVENT_MINUS_BUTTON;
constexpr uint16_t SELECT = PMS_EVENT_OPERATOR_BUTTON;

class DigitEntryTest : public NetAuthTest {
protected:
    void SetUp() override {
        NetAuthTest::SetUp();
        speaker = std::make_unique<surveytest::Speaker>();
    }
    void TearDown() override {
        // Released before the base teardown, in the reverse order of SetUp, while the message
        // service it was created on is still there.
        speaker.reset();
        NetAuthTest::TearDown();
    }
    struct Run {
        int32_t result = -1;
        std::string digits;
    };
    // Queues the messages on the requester's node, then runs the entry there (bounded).
    Run enter(const std::vector<uint16_t>& messages) {
        // All messages are queued before the entry starts, so no test depends on timing. They
        // share one priority, which keeps them in the order of the list.
        for (const uint16_t type : messages)
            EXPECT_EQ(PMS_SUCCESS, PMS_send(control, requester, type, nullptr, 0, PMS_PRIORITY_LOW));
        Run run;
        // Starts out non-empty, so a test that expects no digits also shows that the entry wrote
        // the terminator itself. The extra char is for that terminator.
        char digits[NETAUTH_MAX_DIGITS + 1] = "x";
        {
            // The thread writes to run and digits by reference. The inner scope ends the thread
            // object before either is read or goes away.
            testsupport::TestThread entry("digit entry",
                                          [&] { run.result = NETAUTH_enterDigits(requester, digits); });
            if (!entry.join(10000)) {
                ADD_FAILURE() << "the entry did not end";
                // High priority puts the stop ahead of buttons still queued, so that the stuck
                // entry can end and release the thread.
                PMS_send(control, requester, PMS_MSG_NETAUTH_STOP, nullptr, 0, PMS_PRIORITY_HIGH);
            }
        }
        run.digits = digits;
        return run;
    }
    // The texts spoken once count of them were heard.
    std::vector<std::string> heard(size_t count) {
        EXPECT_TRUE(speaker->waitForCount(".", count)) << speaker->dump();
        return speaker->texts();
    }

    std::unique_ptr<surveytest::Speaker> speaker;
};

TEST_F(DigitEntryTest, ButtonsStepThroughTheDigitsAndTheEndItemAndSelectAppends) {
    // Each step speaks the new item, and a select on a digit speaks all digits so far. In the
    // first row minus goes from 0 to End, two pluses go to 0 and 1, select appends 1, two minuses
    // lead back to End, and select there finishes. A select does not move the position: in the
    // second row one minus after choosing 3 gives 2.
    const struct {
        const char* name;
        std::vector<uint16_t> buttons;
        std::vector<std::string> spoken; // after the first item, "0"
        const char* digits;
    } cases[] = {
        {"plus and minus wrap over the end item",
         {MINUS, PLUS, PLUS, SELECT, MINUS, MINUS, SELECT},
         {"End", "0", "1", "1", "0", "End"},
         "1"},
        {"the digits so far are read one by one",
         {PLUS, PLUS, PLUS, SELECT, MINUS, SELECT, MINUS, MINUS, MINUS, SELECT},
         {"1", "2", "3", "3", "2", "3 2", "1", "0", "End"},
         "32"},
        {"the end item at once gives no digits", {MINUS, SELECT}, {"End"}, ""},
        {"other messages are ignored",
         {6000, PMS_MSG_NETAUTH_CHECK, PLUS, SELECT, MINUS, MINUS, SELECT},
         {"1", "1", "0", "End"},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The speaker keeps its texts across the rows, so each row compares only what was spoken
        // after this count.
        const size_t before = speaker->texts().size();
        const Run run = enter(c.buttons);
        EXPECT_EQ(run.result, NETAUTH_RESULT_SUCCESS);
        EXPECT_EQ(run.digits, c.digits);
        std::vector<std::string> expected{"0"};
        expected.insert(expected.end(), c.spoken.begin(), c.spoken.end());
        const std::vector<std::string> all = heard(before + expected.size());
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  expected);
    }
}

TEST_F(DigitEntryTest, TheEighthDigitCompletesTheEntry) {
    std::vector<uint16_t> buttons{PLUS, PLUS, PLUS, PLUS, PLUS, PLUS, PLUS};
    // Seven pluses lead from 0 to 7, and eight selects fill the entry without a visit to the end
    // item.
    buttons.insert(buttons.end(), NETAUTH_MAX_DIGITS + 1, SELECT); // the ninth is left queued
    const Run run = enter(buttons);
    EXPECT_EQ(run.result, NETAUTH_RESULT_SUCCESS);
    EXPECT_EQ(run.digits, "77777777");
    // One first item, seven steps and eight readings of the digits make 16 texts, the last of them
    // with all eight digits.
    EXPECT_EQ(heard(1 + 7 + 8).back(), "7 7 7 7 7 7 7 7");
    PMS_MSG_HEADER header{};
    ASSERT_EQ(PMS_peekMessage(requester, &header), PMS_SUCCESS);
    EXPECT_EQ(header.msgType, SELECT);
}

TEST_F(DigitEntryTest, AStopEndsTheEntryWithTheDigitsSoFar) {
    // The stop has the same priority as the buttons, so it is read after the select and the digit
    // 1 is already kept. The plus behind it has no effect on the result.
    const Run run = enter({PLUS, SELECT, PMS_MSG_NETAUTH_STOP, PLUS});
    EXPECT_EQ(run.result, NETAUTH_RESULT_STOPPED);
    EXPECT_EQ(run.digits, "1");
}

TEST_F(DigitEntryTest, WithoutButtonsTheItemIsRepeatedUntilTheRetriesAreUsedUp) {
    // Kept short because enter() gives the whole entry only 10 seconds.
    setParam(L"CommandTimeoutPeriod", L"1"); // one second
    setParam(L"CommandRetryCount", L"2");
    const Run run = enter({PLUS});
    EXPECT_EQ(run.result, NETAUTH_RESULT_NO_ENTRY);
    EXPECT_EQ(run.digits, "");
    // The first item, the step, then the current item again once per retry.
    EXPECT_EQ(heard(4), (std::vector<std::string>{"0", "1", "1", "1"}));
}

} // namespace
