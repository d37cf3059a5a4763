// Speech output end to end: SPK_ requests through the speech thread "SPEAK main" and the bridge
// into the real text-to-speech service and the sound card's output stream on the file backend,
// checked by what reaches the WAV file (soxi): every prompt of the no-engine voice is 6615
// samples, every beep of the tone generator one 4096-sample buffer. A listener on the service
// holds the speech thread at the start of a prompt, so that kills and later requests queue up
// behind it in a known order.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/SPEAK/SpeakTestSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/Resampler.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "lib_vextrel/SPEAK/SpeakTesting.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <vector>

using DidaruzuDovodoro::Language::LanguageTtsServiceImplNull;
using namespace Vextrel::Speak;

namespace {

constexpr auto BOUND = std::chrono::seconds(20);
constexpr uint64_t PROMPT = LanguageTtsServiceImplNull::TONE_SAMPLES;
constexpr uint64_t BEEP = 4096;

using speaktest::Gate;
using speaktest::wavSamples;

class SpeakTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("SPKTEST", 64, &self));
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        wav = root.path() + "/speak_out_" + name + ".wav";
        rig = std::make_unique<speaktest::SpeechRig>(*record, wav, "100,pick three\r\n101,slot twelve\r\n");
    }

    void TearDown() override {
        gate->open();
        rig.reset();
        PMS_disconnect(self);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }

    // The service with a voice: "en_US_0" (no engine, a fixed tone) unless told otherwise.
    void startSpeech(const wchar_t* language = L"en_US_0", const std::wstring& folder = L"/nonexistent/") {
        ASSERT_TRUE(rig->start(language, folder));
        // After the speech thread's own adapter: the gate sees each prompt once it has begun.
        rig->tts->registerListener(gate);
    }

    // A prompt held at its start (so the speech node's id is known and a kill goes straight to
    // the send), then the message service taken away; the caller puts the returned one back.
    std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> holdAPromptWithoutTheMessageService() {
        gate->close();
        SPK_VSpeakPszTxt(L"hold", 0, nullptr);
        EXPECT_TRUE(gate->waitForStarts(1));
        auto pms = DidaruzuDovodoro::getPmsService();
        DidaruzuDovodoro::setPmsService(nullptr);
        return pms;
    }

    // The samples in the WAV once all speech has ended and the output is closed.
    uint64_t played() {
        EXPECT_EQ(1, SPK_VWaitForEndOfAllSpeech());
        rig->stop();
        return wavSamples(wav);
    }

    // Messages queued for the test's node, waiting up to BOUND for the first.
    std::vector<uint16_t> received(size_t atLeast) {
        std::vector<uint16_t> types;
        PMS_MSG_HEADER header{};
        uint8_t data[64];
        while (PMS_receive(self, &header, data, types.size() < atLeast ? 200 : 0) == PMS_SUCCESS)
            types.push_back(header.msgType);
        return types;
    }

    const testsupport::TestDataRoot& root = testsupport::processDataRoot();
    uint16_t self = PMS_INVALID_ID_NUM;
    std::string wav;
    std::unique_ptr<speaktest::SpeechRig> rig;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

} // namespace

TEST_F(SpeakTest, EachRequestReachesTheOutputOnceAndLongTextIsOneUtterance) {
    startSpeech();
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakTxtID(100, FLAG_KILLABLE));
    // 300 characters go out as three records that the thread joins again: one prompt.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(std::wstring(300, L'a').c_str(), FLAG_KILLABLE, nullptr));
    ASSERT_EQ(PMS_SUCCESS, SPK_VBeep(1, 500));
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakTxtID(101, 0));
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    unsigned char idle = 0;
    EXPECT_EQ(PMS_SUCCESS, SPK_VQueryEndOfAllSpeech(&idle));
    EXPECT_EQ(1, idle);
    EXPECT_EQ(3 * PROMPT + BEEP, played());
    EXPECT_EQ(0, SPK_running()) << "still running after the shutdown";
    EXPECT_EQ((std::vector<std::wstring>{L"pick three", std::wstring(300, L'a'), L"slot twelve"}),
              gate->started());
}

TEST_F(SpeakTest, KillKillableSkipsWhatWasQueuedBeforeItAndNothingAfter) {
    startSpeech();
    gate->close();
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"in progress", FLAG_KILLABLE, nullptr));
    ASSERT_TRUE(gate->waitForStarts(1));
    SPK_VSpeakPszTxt(L"queued killable", FLAG_KILLABLE, nullptr);
    SPK_VSpeakPszTxt(L"queued unkillable", 0, nullptr);
    SPK_VSpeakPszTxt(L"priority prompt", FLAG_NON_KILLABLE | FLAG_PRIORITY_PROMPT, nullptr);
    SPK_VBeep(1, 500);
    SPK_VPlayFile(L"/nonexistent/file.wav");
    ASSERT_EQ(1, SPK_VKillSpeech(SPK_KILL_KILLABLE));
    SPK_VSpeakPszTxt(L"after the kill", FLAG_KILLABLE, nullptr);
    gate->open();
    // The prompt in progress stops before its first block; the unkillable and the priority prompt
    // and the request after the kill play.
    EXPECT_EQ(3 * PROMPT, played());
    EXPECT_EQ((std::vector<std::wstring>{L"in progress", L"queued unkillable", L"priority prompt",
                                         L"after the kill"}),
              gate->started());
    EXPECT_EQ(0, SPK_readKillKillable());
}

TEST_F(SpeakTest, KillKillableSkipsQueuedKillableRecordedPromptsAndKeepsTheOthers) {
    std::wstring one = L"one";
    std::wstring three = L"three";
    std::wstring two = L"two";
    SPK_RECORDED_PROMPT prompts[] = {{one.data(), 10, SPK_RECORDED_FORMAT_PCM16},
                                     {three.data(), 20, SPK_RECORDED_FORMAT_PCM16},
                                     {two.data(), 30, SPK_RECORDED_FORMAT_PCM16}};
    SPK_setRecordedSpeechIndex(prompts, 3);
    startSpeech();
    gate->close();
    SPK_VSpeakPszTxt(L"in progress", FLAG_KILLABLE, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));
    SPK_VSpeakPszTxt(L"one", FLAG_KILLABLE, nullptr);
    SPK_VSpeakPszTxt(L"two", FLAG_NON_KILLABLE | FLAG_PRIORITY_PROMPT, nullptr);
    SPK_VSpeakPszTxt(L"three", FLAG_ECHO, nullptr);
    ASSERT_EQ(1, SPK_VKillSpeech(SPK_KILL_KILLABLE));
    gate->open();
    played();
    SPK_setRecordedSpeechIndex(nullptr, 0);
    // Each recorded prompt taken for playing is logged with its tag before it plays.
    EXPECT_EQ(0u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"#R#one#R#"))
        << fieldDebug->dump();
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"#R#two#R#;pp"));
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"#R#three#R#;echo"));
}

TEST_F(SpeakTest, KillAllAlsoEndsPriorityPromptsButNotUnkillableSpeech) {
    startSpeech();
    gate->close();
    SPK_VSpeakPszTxt(L"priority in progress", FLAG_NON_KILLABLE | FLAG_PRIORITY_PROMPT, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));
    SPK_VSpeakPszTxt(L"queued priority", FLAG_NON_KILLABLE | FLAG_PRIORITY_PROMPT, nullptr);
    SPK_VSpeakPszTxt(L"queued unkillable", 0, nullptr);
    ASSERT_EQ(1, SPK_VKillSpeech(SPK_KILL_ALL));
    SPK_VNonKillableBeep(1, 500);
    gate->open();
    EXPECT_EQ(PROMPT + BEEP, played());
    EXPECT_EQ((std::vector<std::wstring>{L"priority in progress", L"queued unkillable"}), gate->started());
    EXPECT_EQ(0, SPK_readKillAll());
}

TEST_F(SpeakTest, ASoundFileIsPlayedAtTheOutputsRateAndEndsLikeAPrompt) {
    // Half a second at 22050 Hz becomes half a second at 11025 Hz.
    const std::string file = root.path() + "/speak_ding.wav";
    const auto sox = testsupport::run({"sox", "-q", "-n", "-r", "22050", "-c", "1", "-b", "16", "-e",
                                       "signed-integer", file, "synth", "0.5", "sine", "660"});
    ASSERT_EQ(0, sox.exitCode) << sox.output;
    startSpeech();
    ASSERT_EQ(PMS_SUCCESS, SPK_VPlayFile(DidaruzuDovodoro::OSIL::widen(file).c_str()));
    EXPECT_EQ(Resampler::outputCountFor(11025, 22050, 11025), played());
}

TEST_F(SpeakTest, KillTypesOutsideTheTwoAndKillsWithoutAThreadChangeNothing) {
    EXPECT_EQ(0, SPK_VKillSpeech(SPK_KILL_ALL)); // not started
    startSpeech();
    EXPECT_EQ(0, SPK_VKillSpeech(static_cast<SPK_KILL_TYPE>(2)));
    EXPECT_EQ(0, SPK_readKillAll());
    EXPECT_EQ(0, SPK_readKillKillable());
}

TEST_F(SpeakTest, AFailedKillSendTakesTheCounterBackSoLaterSpeechPlays) {
    startSpeech();
    // The speech node is gone from PMS (its thread is still blocked in a prompt): the kill fails.
    const auto pms = holdAPromptWithoutTheMessageService();
    EXPECT_EQ(0, SPK_VKillSpeech(SPK_KILL_KILLABLE));
    EXPECT_EQ(0, SPK_readKillKillable());
    DidaruzuDovodoro::setPmsService(pms);
    SPK_VSpeakPszTxt(L"still heard", FLAG_KILLABLE, nullptr);
    gate->open();
    EXPECT_EQ(2 * PROMPT, played());
}

TEST_F(SpeakTest, ASendToAMessageServiceThatIsGoneIsGivenUpAtOnce) {
    startSpeech();
    const auto pms = holdAPromptWithoutTheMessageService();
    // Retried, the kill would take 50 pauses of 2 s.
    setSendRetryPauseForTesting(2000);
    auto kill = std::async(std::launch::async, [] { return SPK_VKillSpeech(SPK_KILL_ALL); });
    const bool givenUp = kill.wait_for(BOUND) == std::future_status::ready;
    setSendRetryPauseForTesting(givenUp ? 100 : 0);
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(0, kill.get());
    DidaruzuDovodoro::setPmsService(pms);
}

TEST_F(SpeakTest, PeriodicBeepRepeatsUntilStoppedAndDoesNotHoldBackWaiters) {
    startSpeech();
    // Delay 0: a beep at once, then one every tenth of a second.
    ASSERT_EQ(PMS_SUCCESS, SPK_VStartPeriodicBeep(0, 1, 1, 500));
    EXPECT_EQ(1, SPK_VWaitForEndOfAllSpeech()); // released while the beep goes on
    // Three more beeps: each shows as its log line on the debug output.
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"##BEEP (500,1)##") < 4 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(PMS_SUCCESS, SPK_VStopPeriodicBeep());
    const uint64_t samples = played();
    const size_t beeps = fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"##BEEP (500,1)##");
    EXPECT_GE(beeps, 4u) << fieldDebug->dump();
    EXPECT_EQ(beeps * BEEP, samples);
}

TEST_F(SpeakTest, TheWaitForTheEndOfAllSpeechGivesUpAfterItsBound) {
    startSpeech();
    gate->close();
    SPK_VSpeakPszTxt(L"never ends while the gate is shut", 0, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));
    setEndOfSpeechBoundForTesting(200);
    EXPECT_EQ(0, SPK_VWaitForEndOfAllSpeech());
    setEndOfSpeechBoundForTesting(SPK_END_OF_ALL_SPEECH_WAIT_MS);
    EXPECT_EQ(1u,
              fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                          L"SPK_VWaitForEndOfAllSpeech: speech did not end within 200 ms"));
    gate->open();
    EXPECT_EQ(PROMPT, played());
}

TEST_F(SpeakTest, EndOfSpeechGoesOnceToEachSubscriberAndEndOfAllSpeechAfterEveryBurst) {
    startSpeech();
    // The subscriptions queue up behind the prompt in progress.
    gate->close();
    SPK_VSpeakPszTxt(L"first", 0, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfAllSpeech());
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfAllSpeech()); // one entry
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfSpeech());
    gate->open();
    EXPECT_EQ((std::vector<uint16_t>{PMS_SPEAK_END_OF_SPEECH, PMS_SPEAK_END_OF_ALL_SPEECH}), received(2));

    SPK_VSpeakPszTxt(L"second", 0, nullptr);
    // No new end-of-speech subscription: only the end of all speech comes, once.
    EXPECT_EQ(std::vector<uint16_t>{PMS_SPEAK_END_OF_ALL_SPEECH}, received(1));
    EXPECT_EQ(2 * PROMPT, played());
}

namespace {
// What happened before an end-of-speech notice is asked for while nothing is queued or playing.
enum class Before { Nothing, PromptPlayed, PromptSuppressed, PromptWithoutVoice };

class SpeakNoticeWhenIdleTest : public SpeakTest, public ::testing::WithParamInterface<Before> {};

std::string beforeName(const ::testing::TestParamInfo<Before>& info) {
    static const char* const names[] = {"NothingSpokenYet", "AfterAPromptThatPlayed",
                                        "AfterASuppressedPrompt", "AfterAPromptWithoutAVoice"};
    return names[static_cast<int>(info.param)];
}

// Whether the prompt queued before the notice still has its voice.
class SpeakNoticeDuringSpeechTest : public SpeakTest, public ::testing::WithParamInterface<bool> {};

class SpeakKillInsideALongTextTest : public SpeakTest, public ::testing::WithParamInterface<SPK_KILL_TYPE> {};
} // namespace

// Asked for while nothing is queued or playing, the end-of-speech notice comes at once, and once.
TEST_P(SpeakNoticeWhenIdleTest, IsAnsweredAtOnceAndOnce) {
    startSpeech();
    uint64_t samples = 0;
    switch (GetParam()) {
    case Before::Nothing:
        break;
    case Before::PromptPlayed:
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"played", FLAG_NON_KILLABLE, nullptr));
        samples = PROMPT;
        break;
    case Before::PromptSuppressed:
        SPK_VSuppressSpeech(1);
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"suppressed", FLAG_NON_KILLABLE, nullptr));
        SPK_VSuppressSpeech(0);
        break;
    case Before::PromptWithoutVoice:
        rig->tts.reset(); // the voice is gone: the prompt is taken but gives no sound
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"unvoiced", FLAG_NON_KILLABLE, nullptr));
        break;
    }
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfSpeech());
    // Nothing else goes to the speech thread: the answer must come without a further request.
    EXPECT_EQ(std::vector<uint16_t>{PMS_SPEAK_END_OF_SPEECH}, received(1));
    // What the thread had to send has gone once it reports the end of all speech.
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    EXPECT_TRUE(received(0).empty()) << "answered again or late";
    EXPECT_EQ(samples, played());
}

INSTANTIATE_TEST_SUITE_P(EndOfSpeech, SpeakNoticeWhenIdleTest,
                         ::testing::Values(Before::Nothing, Before::PromptPlayed, Before::PromptSuppressed,
                                           Before::PromptWithoutVoice),
                         beforeName);

// A notice asked for while a prompt is in progress and another is queued comes once the queued one
// has been spoken, also when that one gives no sound and so no end of output wakes the thread.
TEST_P(SpeakNoticeDuringSpeechTest, IsAnsweredAtTheEndOfWhatWasQueuedBeforeIt) {
    const bool voiceGone = GetParam();
    startSpeech();
    gate->close();
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"in progress", 0, nullptr));
    ASSERT_TRUE(gate->waitForStarts(1));
    // As event control turns the terminal off: a non-killable prompt, then the notice.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"powering off", FLAG_NON_KILLABLE, nullptr));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfSpeech());
    if (voiceGone)
        rig->tts.reset(); // the speech thread holds the voice only for the prompt in progress
    gate->open();
    EXPECT_EQ(std::vector<uint16_t>{PMS_SPEAK_END_OF_SPEECH}, received(1));
    // The thread logs the end of a prompt before it sends the notices of that pass.
    EXPECT_EQ(
        1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Done Speaking: **powering off**"))
        << fieldDebug->dump();
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    EXPECT_TRUE(received(0).empty()) << "answered again or late";
    EXPECT_EQ(voiceGone ? PROMPT : 2 * PROMPT, played());
}

INSTANTIATE_TEST_SUITE_P(EndOfSpeech, SpeakNoticeDuringSpeechTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "QueuedPromptWithoutAVoice"
                                                           : "QueuedPromptPlayed");
                         });

// A long text whose first record was taken (it announces more) and whose rest a kill then skips:
// the kill ends the wait for that rest, so a notice asked for afterwards is answered at once, and
// the killed start is not spoken with the next text.
TEST_P(SpeakKillInsideALongTextTest, LeavesNothingWaitingForTheRest) {
    startSpeech();
    const SPK_SPEAK_RECORD first = makeRecord(FLAG_KILLABLE | FLAG_MORE_FOLLOWS, u"start of a long text");
    ASSERT_EQ(PMS_SUCCESS,
              PMS_send(self, speechNodeId(), PMS_SPEAK_TTS_KILLABLE, &first, sizeof first, PMS_PRIORITY_LOW));
    // The query is taken after the record: once it is answered, the text waits for its rest.
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    ASSERT_EQ(1, SPK_VKillSpeech(GetParam()));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfSpeech());
    EXPECT_EQ(std::vector<uint16_t>{PMS_SPEAK_END_OF_SPEECH}, received(1));
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"next text", FLAG_KILLABLE, nullptr));
    EXPECT_EQ(PROMPT, played());
    EXPECT_EQ(std::vector<std::wstring>{L"next text"}, gate->started());
}

INSTANTIATE_TEST_SUITE_P(EndOfSpeech, SpeakKillInsideALongTextTest,
                         ::testing::Values(SPK_KILL_KILLABLE, SPK_KILL_ALL),
                         [](const ::testing::TestParamInfo<SPK_KILL_TYPE>& info) {
                             return std::string(info.param == SPK_KILL_ALL ? "KillAll" : "KillKillable");
                         });

TEST_F(SpeakTest, TheSeventeenthEndOfAllSpeechSubscriberIsRefused) {
    for (uint16_t id = 1; id <= 16; ++id)
        EXPECT_EQ(0, SPK_addEndOfAllSpeechNotification(id));
    EXPECT_EQ(0, SPK_addEndOfAllSpeechNotification(5)); // already there
    EXPECT_EQ(-100, SPK_addEndOfAllSpeechNotification(17));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0, SPK_addEOSNotification(1)); // repeats are kept
    EXPECT_EQ(-100, SPK_addEOSNotification(2));
}

TEST_F(SpeakTest, SuppressedPromptsAreLoggedAndReportedAsSent) {
    startSpeech();
    SPK_VSuppressSpeech(1);
    EXPECT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"quiet please", 0, nullptr));
    SPK_VSuppressSpeech(0);
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SPK_speakTTS: Suppressing prompt \"quiet please\""))
        << fieldDebug->dump();
    EXPECT_EQ(0u, played());
}

// A text to speak comes from a task, a peer of the remote-control port or the operator: each log
// line that shows it stays one line with no control byte, the text escaped, while the voice still
// gets the text as it is.
TEST_F(SpeakTest, TextsWithControlCharactersAreLoggedEscapedOnOneLineEach) {
    struct Case {
        std::wstring text;
        std::wstring logged;
    };
    const Case cases[] = {
        {L"x\r\nforged line", L"x\\r\\nforged line"},
        {L"x\rforged after a return", L"x\\rforged after a return"},
        {L"x\nforged after a line feed", L"x\\nforged after a line feed"},
        {L"clear \x1b[2J screen", L"clear \\x1B[2J screen"},
        {L"tab\there, bell\a, csi \u009b31m", L"tab\\x09here, bell\\x07, csi \\x9B31m"},
        {L"a back\\slash", L"a back\\\\slash"},
        {L"pick three, slot 12.", L"pick three, slot 12."},
    };
    std::wstring recordedName = L"recorded\x1b[2J\r\nforged";
    SPK_RECORDED_PROMPT prompts[] = {{recordedName.data(), 10, SPK_RECORDED_FORMAT_PCM16}};
    SPK_setRecordedSpeechIndex(prompts, 1);
    startSpeech();
    std::vector<std::wstring> spoken;
    for (const Case& c : cases) {
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(c.text.c_str(), FLAG_KILLABLE, nullptr));
        ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
        spoken.push_back(c.text);
    }
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(recordedName.c_str(), 0, nullptr));
    // Held at the start of a prompt: a killable text queued behind it is skipped by the kill.
    gate->close();
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"hold", 0, nullptr));
    ASSERT_TRUE(gate->waitForStarts(std::size(cases) + 1));
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"skipped\r\nforged\x1b[2J", FLAG_KILLABLE, nullptr));
    ASSERT_EQ(1, SPK_VKillSpeech(SPK_KILL_KILLABLE));
    ASSERT_EQ(PMS_SUCCESS, SPK_VPlayFile(L"/nonexistent/\x1b[2J\r\nforged.wav"));
    gate->open();
    ASSERT_EQ(1, SPK_VWaitForEndOfAllSpeech());
    SPK_VSuppressSpeech(1);
    SPK_VSpeakPszTxt(L"quiet\r\nforged", 0, nullptr);
    SPK_VSuppressSpeech(0);
    played();
    SPK_setRecordedSpeechIndex(nullptr, 0);

    spoken.push_back(L"hold");
    EXPECT_EQ(spoken, gate->started());
    for (const Case& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.logged));
        EXPECT_EQ(1u, fieldDebug->count(DidaruzuDovodoro::LOG_LEVEL_INFO, L"##" + c.logged + L"##"));
        EXPECT_EQ(
            1u, fieldDebug->count(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Done Speaking: **" + c.logged + L"**"));
    }
    for (const wchar_t* line :
         {L"#R#recorded\\x1B[2J\\r\\nforged#R#", L"Done Speaking: *R*recorded\\x1B[2J\\r\\nforged*R*",
          L"Skipping killable: skipped\\r\\nforged\\x1B[2J",
          L"##FILE: /nonexistent/\\x1B[2J\\r\\nforged.wav##",
          L"PlayWaveFile: file /nonexistent/\\x1B[2J\\r\\nforged.wav not found",
          L"SPK_speakTTS: Suppressing prompt \"quiet\\r\\nforged\""})
        EXPECT_EQ(1u, fieldDebug->count(DidaruzuDovodoro::LOG_LEVEL_INFO, line)) << fieldDebug->dump();
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(std::wstring::npos, line.text.find_first_of(L"\r\n\x1b\x9b"))
            << DidaruzuDovodoro::loggablePeerTextUtf8(line.text);
}

TEST_F(SpeakTest, ErrorReportsKillSpeakTheLanguageStringAndLogTheCode) {
    startSpeech();
    ERROR_errorMsg(0x1234, 101, L"Something failed.");
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SYSTEM ERROR 0x1234 : Something failed."))
        << fieldDebug->dump();
    EXPECT_EQ(PROMPT, played());
    EXPECT_EQ(std::vector<std::wstring>{L"slot twelve"}, gate->started());
}

TEST_F(SpeakTest, AMissingLanguageStringIsAFatalErrorAndSpeaksNothing) {
    startSpeech();
    EXPECT_EQ(std::wstring(), SPK_VLoadString(999));
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SYSTEM ERROR 0x0805 : Failed to map systring."))
        << fieldDebug->dump();
    EXPECT_EQ(PMS_SUCCESS, SPK_VSpeakTxtID(999, 0));
    EXPECT_EQ(0u, played());
    EXPECT_TRUE(gate->started().empty());
}

TEST_F(SpeakTest, AThreadThatCannotInitialiseEndsTheStartAtOnce) {
    // No text-to-speech service: the speech thread reports the failure and ends without being ready.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, SPK_startup());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "waited for a dead thread";
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SYSTEM ERROR 0x0802 : Speak failed to initialize properly."))
        << fieldDebug->dump();
    uint16_t id = 0;
    EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName("V_SPEAK", &id)); // the node is gone again
    SPK_shutdown();
}

TEST_F(SpeakTest, RequestsWithoutASpeechThreadFailWithTheLookupStatus) {
    EXPECT_EQ(PMS_NAME_ERR, SPK_VSpeakPszTxt(L"nobody listens", 0, nullptr));
    unsigned char idle = 7;
    EXPECT_NE(PMS_SUCCESS, SPK_VQueryEndOfAllSpeech(&idle));
    EXPECT_EQ(0, idle);
    EXPECT_EQ(0, SPK_VWaitForEndOfAllSpeech());
}

TEST_F(SpeakTest, EspeakSpeechOfTheStandInEngineReachesTheOutputConvertedTo11025Hz) {
    // A voice folder as the English voice module unpacks: the stand-in engine and its voice data.
    const std::string folder = speaktest::makeVAutoV5Voice(root.path() + "/VoiceModule_en_US_6/",
                                                           SPEAK_TEST_VAUTOV5_ENGINE, SPEAK_TEST_VOICE_DATA);
    startSpeech(L"en_US_6", DidaruzuDovodoro::OSIL::widen(folder));

    const wchar_t* text = L"pick three from slot twelve";
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(text, FLAG_KILLABLE, nullptr));
    const uint64_t samples = played();
    ASSERT_GT(gate->samples, 0u);
    EXPECT_EQ(22050, gate->rate);
    EXPECT_EQ(Resampler::outputCountFor(gate->samples, gate->rate, 11025), samples);

    // The same words from espeak-ng itself last about as long.
    const std::string reference = root.path() + "/speak_reference.wav";
    ASSERT_EQ(
        0, testsupport::run({"espeak-ng", "-w", reference, DidaruzuDovodoro::OSIL::narrow(text)}).exitCode);
    const double referenceSeconds = static_cast<double>(wavSamples(reference)) / 22050.0;
    const double seconds = static_cast<double>(samples) / 11025.0;
    EXPECT_GT(seconds, referenceSeconds * 0.5);
    EXPECT_LT(seconds, referenceSeconds * 2.0);
    const auto stat = testsupport::run({"sox", wav, "-n", "stat"});
    EXPECT_NE(std::string::npos, stat.output.find("Maximum amplitude")) << stat.output;
    const size_t at = stat.output.find("RMS     amplitude:");
    ASSERT_NE(std::string::npos, at) << stat.output;
    EXPECT_GT(std::stod(stat.output.substr(at + 18)), 0.01) << stat.output;
}

TEST(SpeakRecordTest, LongTextIsCutIntoPiecesOf127UnitsNeverInsideAPair) {
    const auto pieces = recordPieces(std::wstring(300, L'x'));
    ASSERT_EQ(3u, pieces.size());
    EXPECT_EQ(127u, pieces[0].size());
    EXPECT_EQ(127u, pieces[1].size());
    EXPECT_EQ(46u, pieces[2].size());
    // A character outside the basic plane across the cut moves whole to the next piece.
    const auto paired = recordPieces(std::wstring(126, L'x') + L"\U0001F600" + L"y");
    ASSERT_EQ(2u, paired.size());
    EXPECT_EQ(126u, paired[0].size());
    EXPECT_EQ(u"\U0001F600y", paired[1]);
    const SPK_SPEAK_RECORD record = makeRecord(0x18, pieces[1]);
    EXPECT_EQ(std::wstring(127, L'x'), recordText(record));
    EXPECT_EQ(u'\0', record.text[127]);
    EXPECT_EQ(1u, recordPieces(L"").size()); // an empty text still makes one record
}

TEST(SpeakBeepTest, BeepRequestsInTextsAreFoundAndClamped) {
    struct Case {
        const wchar_t* text;
        unsigned char found;
        short duration;
        short frequency;
    };
    const Case cases[] = {
        {L"beep [500,3]", 1, 3, 500},      {L"beep[0]", 1, 2, 375},        {L"beep [50,1000]", 1, 300, 100},
        {L"beep [-1,5]", 1, 5, -1},        {L"beep [2000,1]", 1, 1, 1000}, {L"say beep now", 0, 2, 375},
        {L"beep x beep [600]", 1, 2, 600}, {L"beep [600", 0, 2, 375},      {L"Beep [600]", 0, 2, 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.text));
        short duration = 0;
        short frequency = 0;
        EXPECT_EQ(c.found, SPK_BeepPresent(c.text, &duration, &frequency));
        EXPECT_EQ(c.duration, duration);
        EXPECT_EQ(c.frequency, frequency);
    }
}
