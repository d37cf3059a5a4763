// The dispatcher of the task's event loop on the task's real threads: what each recognition gets
// in each state (seen as the diagnostic ids the judging reports to the recognizer), recognitions
// held during a priority prompt and replayed behind queued events, overlapping utterances
// discarded, results of another grammar node decoded again, injected words, recognitions while
// paused, unhandled REX events, shutdown inside the loop, and injections racing pause toggles.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <sstream>

using namespace tonewrighttask;
using Tonewright::TonewrightTask;

namespace Tonewright {

struct RexEventsTestAccess {
    static std::unique_lock<std::recursive_mutex> holdDispatch(TonewrightTask& task) {
        return std::unique_lock<std::recursive_mutex>(task.m_dispatchMutex);
    }
    static void post(TonewrightTask& task, std::unique_ptr<RexEvent> event) {
        task.queueEvent(std::move(event));
    }
    static bool drained(TonewrightTask& task) {
        return task.m_rexEventQueue.empty() && task.m_rexEventQueue.toggleCount() == 0 &&
               task.m_rexEventQueue.recognitionCount() == 0;
    }
};

} // namespace Tonewright

namespace {

using Access = Tonewright::RexEventsTestAccess;

// The diagnostic ids judging reports for each disposition.
constexpr int ACCEPTED = 5;
constexpr int REJECTED = 6;
constexpr int NO_CONTENT_WORD = 7;
constexpr int IGNORED = 8;
constexpr int WRONG_NODE = 9;
constexpr int SPOKE_OVER_PRIORITY_PROMPT = 10;
constexpr int DISCARDING_UTTERANCE = 11;
constexpr int AFTER_REJECTION = 12;
constexpr int HELD = 13;
constexpr int INJECTED = 14;
constexpr int ACCEPTED_BY_HINT = 16;
constexpr int REJECTED_BY_WORD_THRESHOLD = 21;
constexpr int PRIORITY_PROMPT_OVERLAP_EVENT = 2;

bool isDispositionId(int id) {
    return (id >= 5 && id <= 16) || id == 21;
}

// The harness's recognizer that also keeps the diagnostic events: the disposition ids with their
// words, and the overlap event's three values.
class EventsRecognizer : public TaskRecognizer {
public:
    int32_t ciaReportEvent(int32_t id, ...) override {
        va_list args;
        va_start(args, id);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (isDispositionId(id)) {
            const char* word = va_arg(args, const char*);
            m_dispositions.emplace_back(id, word != nullptr ? word : "");
        } else if (id == PRIORITY_PROMPT_OVERLAP_EVENT) {
            const unsigned end = va_arg(args, unsigned);
            const unsigned start = va_arg(args, unsigned);
            const int delay = va_arg(args, int);
            m_overlaps.push_back({end, start, delay});
        }
        va_end(args);
        return 1;
    }

    std::vector<std::pair<int, std::string>> dispositions() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dispositions;
    }
    std::vector<int> dispositionIds() const {
        std::vector<int> ids;
        for (const auto& [id, word] : dispositions())
            ids.push_back(id);
        return ids;
    }
    size_t dispositionCount(int id) const {
        size_t n = 0;
        for (int each : dispositionIds())
            n += each == id;
        return n;
    }
    std::vector<std::array<int64_t, 3>> overlaps() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_overlaps;
    }

    // The grammar node of the last start at a node ("startRecognition <grammar> <node> ...").
    uint32_t lastStartNode() const { return lastCallNumber("startRecognition", 1); }
    // The wake-up node of the last wake-word start ("startRecognitionPhrase <grammar> <from> <to>").
    uint32_t lastWakeupNode() const { return lastCallNumber("startRecognitionPhrase", 2); }

private:
    // The number at that place (from 0) after the name in the last call of that name; 0 for none.
    uint32_t lastCallNumber(const std::string& name, int place) const {
        uint32_t value = 0;
        for (const std::string& call : calls()) {
            if (call.rfind(name + " ", 0) != 0)
                continue;
            std::istringstream in(call.substr(name.size() + 1));
            for (int i = 0; i <= place && in >> value; ++i) {
            }
        }
        return value;
    }

    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_dispositions;
    std::vector<std::array<int64_t, 3>> m_overlaps;
};

RecognitionEvent vocab(int32_t kind, uint32_t grammarNode, const std::wstring& word = L"ready",
                       bool contentWord = true, uint32_t utteranceStart = 100000, int32_t startFrame = 10) {
    RecognitionEvent r;
    r.type = RECOG_EVENT_VOCAB_RECOG;
    r.status = kind;
    r.resultValue1 = static_cast<int32_t>(grammarNode);
    r.firstFrame = startFrame;
    r.lastFrame = startFrame + 20;
    r.startTick = utteranceStart;
    r.resultValue2 = static_cast<int32_t>(utteranceStart + 500);
    r.isVocabularyWord = contentWord;
    r.confidence = 0.9f;
    r.threshold = 0.5f;
    r.text = word;
    return r;
}

RecognitionEvent recognizerEvent(int32_t type) {
    RecognitionEvent r;
    r.type = type;
    return r;
}

// application.xml with the dialog "main": "start" (prompt "Pick", a priority prompt when asked)
// with the word "red" to "done" (prompt "Done"), and "done" with the word "back" to "start".
std::string twoNodeApplication(bool priorityStart) {
    return std::string("b'''<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<voiceApplication>\n"
                       "  <dialog name=\"main\">\n    <startNode id=\"1\"/>\n"
                       "    <node id=\"1\" name=\"start\"><prompt value=\"Pick\" priority=\"") +
           (priorityStart ? "true" : "false") +
           "\"/></node>\n"
           "    <node id=\"2\" name=\"done\"><prompt value=\"Done\"/></node>\n"
           "    <linkVocabulary id=\"1\" name=\"link1\" sourceNode=\"1\" destinationNode=\"2\">"
           "<vocabulary>red</vocabulary></linkVocabulary>\n"
           "    <linkVocabulary id=\"2\" name=\"link2\" sourceNode=\"2\" destinationNode=\"1\">"
           "<vocabulary>back</vocabulary></linkVocabulary>\n"
           "  </dialog>\n  <start type=\"script\" value=\"Main.main\"/>\n</voiceApplication>\n'''";
}

class DispatchTest : public ::testing::Test {
protected:
    // Builds and wakes the task over the package and waits for the recognizer to start at the
    // first node; from then on the recognizer answers that it is active, so no start clears the
    // latches unless a test allows it again.
    void start(const std::string& application = twoNodeApplication(false),
               const std::string& scriptMain = launchMainDialogScript()) {
        harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
        harness.recognizer = recognizer;
        harness.directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        Package package;
        package.application = application;
        package.scripts["Main.py"] = scriptMain;
        harness.writePackage(package);
        harness.build();
        harness.wake();
        ASSERT_TRUE(harness.waitFor([&] { return recognizer->lastStartNode() != 0; }));
        recognizer->setResult("isRecognitionInactive", 0);
        node = recognizer->lastStartNode();
    }

    void deliver(const RecognitionEvent& record) { harness.task->handleRecognizerEvent(record); }

    bool waitForDispositions(size_t n) {
        return harness.waitFor([&] { return recognizer->dispositions().size() >= n; });
    }
    // The ids from the n-th on.
    std::vector<int> idsFrom(size_t first) const {
        const std::vector<int> ids = recognizer->dispositionIds();
        return std::vector<int>(ids.begin() + static_cast<std::ptrdiff_t>(std::min(first, ids.size())),
                                ids.end());
    }
    // Clears the latches as the recognizer's hint update does.
    void hintUpdated() { deliver(recognizerEvent(RECOG_EVENT_HINT_UPDATED)); }

    TaskHarness harness;
    std::shared_ptr<EventsRecognizer> recognizer = std::make_shared<EventsRecognizer>();
    uint32_t node = 0;
};

// ---- Running, no priority prompt: each sequence of results and what each result gets ----

TEST_F(DispatchTest, ResultsWhileRunningGetTheirDispositions) {
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t other = node + 1000;

    struct Case {
        const char* what;
        std::vector<RecognitionEvent> results;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"rejection latches the rest of the utterance",
         {vocab(RECOG_STATUS_REJECTED, node, L"red"), vocab(0, node, L"red")},
         {REJECTED, IGNORED}},
        {"word-specific rejection latches too",
         {vocab(RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD, node, L"red"), vocab(0, node, L"red")},
         {REJECTED_BY_WORD_THRESHOLD, IGNORED}},
        {"after a rejection, without latch", {vocab(RECOG_STATUS_IGNORED, node, L"red")}, {AFTER_REJECTION}},
        {"silence or garbage", {vocab(0, node, L"", false)}, {NO_CONTENT_WORD}},
        {"other recognizer events are not judged",
         {recognizerEvent(RECOG_EVENT_TRAINING_COMPLETE), recognizerEvent(42),
          vocab(RECOG_STATUS_IGNORED, node, L"red")},
         {AFTER_REJECTION}},
        {"accepted by the hint", {vocab(RECOG_STATUS_ACCEPTED_BY_HINT, node, L"blue")}, {ACCEPTED_BY_HINT}},
        // Last: the word moves the dialog to "done".
        {"an injected word passes the latch",
         {vocab(RECOG_STATUS_REJECTED, node, L"red"), vocab(RECOG_STATUS_INJECTED, 0, L"red")},
         {REJECTED, INJECTED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = recognizer->dispositions().size();
        for (const RecognitionEvent& r : c.results)
            deliver(r);
        ASSERT_TRUE(waitForDispositions(before + c.expected.size()));
        EXPECT_EQ(idsFrom(before), c.expected);
        hintUpdated();
    }
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));

    // A result of another grammar node: judged wrong, the recognizer stopped, and the next start
    // decodes again from the word's start frame.
    recognizer->clearCalls();
    const size_t before = recognizer->dispositions().size();
    deliver(vocab(0, other, L"red", true, 100000, 37));
    ASSERT_TRUE(waitForDispositions(before + 1));
    EXPECT_EQ(idsFrom(before), std::vector<int>{WRONG_NODE});
    EXPECT_TRUE(harness.waitFor([&] { return recognizer->called("stopRecognition"); }));
    recognizer->setResult("isRecognitionInactive", 1);
    EXPECT_TRUE(harness.waitFor([&] {
        for (const std::string& call : recognizer->calls())
            if (call.rfind("startRecognition ", 0) == 0)
                return call.find(" 1 37") != std::string::npos;
        return false;
    })) << ::testing::PrintToString(recognizer->calls());
}

TEST_F(DispatchTest, AnAcceptedWordMovesTheDialog) {
    ASSERT_NO_FATAL_FAILURE(start());
    deliver(vocab(0, node, L"blue"));
    ASSERT_TRUE(waitForDispositions(1));
    // Accepted, but no link holds the word: the dialog stays.
    deliver(vocab(RECOG_STATUS_IGNORED, node, L"x"));
    ASSERT_TRUE(waitForDispositions(2));
    EXPECT_FALSE(harness.speak->waitForSpeech(L"Done", 0ms));

    deliver(vocab(0, node, L"red"));
    ASSERT_TRUE(waitForDispositions(3));
    EXPECT_EQ(recognizer->dispositionIds(), (std::vector<int>{ACCEPTED, AFTER_REJECTION, ACCEPTED}));
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

// ---- Priority prompts ----

TEST_F(DispatchTest, HeldDuringPriorityPromptAndReplayedBehindQueuedEvents) {
    harness.speak->autoEndOfSpeech = false;
    ASSERT_NO_FATAL_FAILURE(start(twoNodeApplication(true)));
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Pick"));

    // Utterances after the prompt's end (1000) plus the tolerance.
    deliver(vocab(0, node, L"red", true, 2000));
    ASSERT_TRUE(waitForDispositions(1));
    EXPECT_EQ(recognizer->dispositionIds(), std::vector<int>{HELD});

    {
        // Nothing is dispatched while the test holds the lock: the queue reads
        // [second result, end of speech, result after rejection].
        auto dispatch = Access::holdDispatch(*harness.task);
        deliver(vocab(0, node, L"red", true, 2100));
        harness.task->postEndOfSpeech(1000);
        deliver(vocab(RECOG_STATUS_IGNORED, node, L"later", true, 2200));
    }
    // The second result was held without a judgement; the replay comes behind "later", oldest
    // first: the first "red" moves the dialog, the second then belongs to another node.
    ASSERT_TRUE(waitForDispositions(4));
    const auto dispositions = recognizer->dispositions();
    EXPECT_EQ(recognizer->dispositionIds(), (std::vector<int>{HELD, AFTER_REJECTION, ACCEPTED, WRONG_NODE}));
    EXPECT_EQ(dispositions[1].second, "later");
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

TEST_F(DispatchTest, UtteranceOverlappingThePriorityPromptIsDiscarded) {
    harness.speak->autoEndOfSpeech = false;
    harness.config->params[L"SpeechOutSpeechInDelay"] = L"853"; // 500 once the recognizer's share is off
    ASSERT_NO_FATAL_FAILURE(start(twoNodeApplication(true)));
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Pick"));

    // Another node while the prompt speaks: ignored and latched.
    deliver(vocab(0, node + 1000, L"red", true, 4000));
    deliver(vocab(0, node, L"red", true, 4000));
    ASSERT_TRUE(waitForDispositions(2));
    EXPECT_EQ(recognizer->dispositionIds(), (std::vector<int>{IGNORED, IGNORED}));
    hintUpdated();

    // Began at 5400, before 5000 + 500: discarded with the rest of its utterance.
    deliver(vocab(0, node, L"red", true, 5400));
    ASSERT_TRUE(waitForDispositions(3));
    harness.task->postEndOfSpeech(5000);
    ASSERT_TRUE(waitForDispositions(4));
    deliver(vocab(0, node, L"red", true, 5400));
    deliver(vocab(RECOG_STATUS_ACCEPTED_BY_HINT, node, L"red", true, 5400));
    ASSERT_TRUE(waitForDispositions(6));
    EXPECT_EQ(idsFrom(2), (std::vector<int>{HELD, SPOKE_OVER_PRIORITY_PROMPT, DISCARDING_UTTERANCE,
                                            DISCARDING_UTTERANCE}));
    EXPECT_EQ(recognizer->overlaps(), (std::vector<std::array<int64_t, 3>>{{5000, 5400, 500}}));
    EXPECT_FALSE(harness.speak->waitForSpeech(L"Done", 0ms));

    // Once the latches clear, a later utterance is taken; 5500 is the tolerance's edge.
    hintUpdated();
    deliver(vocab(0, node, L"red", true, 5500));
    ASSERT_TRUE(waitForDispositions(7));
    EXPECT_EQ(idsFrom(6), std::vector<int>{ACCEPTED});
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

TEST_F(DispatchTest, PauseDropsHeldRecognitionsButNotAHeldStopReport) {
    harness.speak->autoEndOfSpeech = false;
    ASSERT_NO_FATAL_FAILURE(start(twoNodeApplication(true)));
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Pick"));
    // The recognizer may start again (each start leaves a stop report to come).
    recognizer->setResult("isRecognitionInactive", 1);
    deliver(vocab(0, node, L"red", true, 2000));
    ASSERT_TRUE(waitForDispositions(1));
    // Held behind the word: the report of the stop.
    deliver(recognizerEvent(RECOG_EVENT_RECOG_STOPPED));

    // The pause drops both; the report still counts, so wake-word listening starts at once.
    harness.task->sleep();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Paused);
    EXPECT_TRUE(harness.waitFor([&] { return recognizer->called("startRecognitionPhrase"); }));
    harness.task->postEndOfSpeech(1000);
    harness.wake();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Running);
    EXPECT_EQ(recognizer->dispositionIds(), std::vector<int>{HELD});
}

// ---- Injected words ----

TEST_F(DispatchTest, InjectedWordWaitsBehindQueuedRecognitions) {
    ASSERT_NO_FATAL_FAILURE(start());
    {
        auto dispatch = Access::holdDispatch(*harness.task);
        harness.injectWord(L"red");
        deliver(vocab(RECOG_STATUS_IGNORED, node, L"first"));
        deliver(vocab(RECOG_STATUS_IGNORED, node, L"second"));
    }
    ASSERT_TRUE(waitForDispositions(3));
    const auto dispositions = recognizer->dispositions();
    EXPECT_EQ(recognizer->dispositionIds(), (std::vector<int>{AFTER_REJECTION, AFTER_REJECTION, INJECTED}));
    EXPECT_EQ(dispositions[2].second, "red");
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
    EXPECT_TRUE(harness.waitFor([&] { return Access::drained(*harness.task); }));
}

TEST_F(DispatchTest, RequeuedInjectedWordDoesNotMoveTheDialogBeforeItIsTaken) {
    ASSERT_NO_FATAL_FAILURE(start());
    {
        // The end of speech behind the queued result advances the dialog before the word's turn.
        auto dispatch = Access::holdDispatch(*harness.task);
        harness.injectWord(L"red");
        deliver(vocab(RECOG_STATUS_IGNORED, node, L"first"));
        harness.task->postEndOfSpeech(1000);
    }
    ASSERT_TRUE(waitForDispositions(2));
    EXPECT_EQ(recognizer->dispositionIds(), (std::vector<int>{AFTER_REJECTION, INJECTED}));
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

TEST_F(DispatchTest, InjectedWordOutsideTheActiveVocabularyIsDropped) {
    ASSERT_NO_FATAL_FAILURE(start());
    // "back" is a word of the other node.
    harness.injectWord(L"back");
    harness.injectWord(L"zebra");
    deliver(vocab(RECOG_STATUS_IGNORED, node, L"marker"));
    ASSERT_TRUE(waitForDispositions(1));
    EXPECT_EQ(recognizer->dispositionIds(), std::vector<int>{AFTER_REJECTION});
    harness.injectWord(L"red");
    ASSERT_TRUE(waitForDispositions(2));
    EXPECT_EQ(idsFrom(1), std::vector<int>{INJECTED});
    EXPECT_TRUE(harness.speak->waitForSpeech(L"Done"));
}

// ---- Paused ----

TEST_F(DispatchTest, PausedWithoutListeningDropsResults) {
    harness.config->params[L"SpeechWakeupEnable"] = L"0";
    ASSERT_NO_FATAL_FAILURE(start());
    harness.task->sleep();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Paused);
    deliver(vocab(0, node, L"red"));
    harness.injectWord(L"red");
    // The resume's toggle is dispatched after both.
    harness.wake();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Running);
    EXPECT_EQ(harness.requests->count(Tonewright::RequestWakeUp), 0u);
    EXPECT_TRUE(recognizer->dispositions().empty());
    EXPECT_FALSE(harness.speak->waitForSpeech(L"Done", 0ms));
}

TEST_F(DispatchTest, PausedWithListeningWakesOnlyOnTheWakeWord) {
    ASSERT_NO_FATAL_FAILURE(start());
    harness.task->sleep();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Paused);
    // The pause stopped the recognizer; its report lets wake-word listening start.
    recognizer->setResult("isRecognitionInactive", 1);
    deliver(recognizerEvent(RECOG_EVENT_RECOG_STOPPED));
    ASSERT_TRUE(harness.waitFor([&] { return recognizer->lastWakeupNode() != 0; }));
    const uint32_t wakeup = recognizer->lastWakeupNode();

    deliver(vocab(0, wakeup + 1000, L"wake"));
    deliver(vocab(0, wakeup, L"", false));
    deliver(vocab(RECOG_STATUS_REJECTED, wakeup, L"wake"));
    deliver(vocab(RECOG_STATUS_ACCEPTED_BY_HINT, wakeup, L"wake"));
    deliver(vocab(0, wakeup, L"wake"));
    // Only the last one asks to wake up: it is the first request.
    ASSERT_TRUE(harness.requests->waitFor(Tonewright::RequestWakeUp));
    harness.injectWord(L"anything");
    ASSERT_TRUE(harness.requests->waitFor(Tonewright::RequestWakeUp, 2));
    EXPECT_EQ(harness.requests->count(Tonewright::RequestWakeUp), 2u);
    EXPECT_TRUE(recognizer->dispositions().empty());
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Paused);
}

// ---- Other REX events ----

TEST_F(DispatchTest, EventsWithoutBranchAreLoggedUnhandled) {
    ASSERT_NO_FATAL_FAILURE(start());
    Access::post(*harness.task, std::make_unique<Tonewright::RexEvent>(Tonewright::REX_EVENT_BUTTON));
    Access::post(*harness.task,
                 std::make_unique<Tonewright::RexEvent>(Tonewright::REX_EVENT_REQUEST_UPDATE_TRAIN));
    Access::post(*harness.task, std::make_unique<Tonewright::RexEvent>(9));
    EXPECT_TRUE(harness.waitFor([&] {
        return harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                   L"unhandled event Unknown REX recog event: 9in task processing state");
    }));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"unhandled event REX_EVENT_BUTTONin task processing state"));
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                            L"unhandled event REX_EVENT_REQUEST_UPDATE_TRAINin task processing state"));
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
}

TEST_F(DispatchTest, ShutdownWhilePausedRaisesSystemExitInTheScript) {
    ASSERT_NO_FATAL_FAILURE(start(twoNodeApplication(false),
                                  "import voice\n"
                                  "\n"
                                  "def main():\n"
                                  "    dialog = voice.Dialog('main')\n"
                                  "    voice.initialize_dialog(dialog)\n"
                                  "    try:\n"
                                  "        voice.launch_dialog(dialog)\n"
                                  "    except SystemExit as error:\n"
                                  "        voice.log_message('caught: %s' % error)\n"
                                  "        raise\n"));
    harness.task->sleep();
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Paused);
    harness.shutdown();
    EXPECT_TRUE(harness.logger->contains(L"caught: Device shutting down."));
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Exited);
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"handling REX event: REX_EVENT_SHUTDOWN"));
}

TEST_F(DispatchTest, ArmedScannerPowerOffIsCarriedOutByTheLoop) {
    harness.config->params[L"BarcodePowerOffDelay"] = L"1";
    // Clearing the scan callback arms the delayed power-off; the loop's dispatches carry it out.
    ASSERT_NO_FATAL_FAILURE(start(twoNodeApplication(false), "import voice\n"
                                                             "\n"
                                                             "def on_scan(data):\n"
                                                             "    pass\n"
                                                             "\n"
                                                             "def main():\n"
                                                             "    voice.set_scan_callback(on_scan)\n"
                                                             "    voice.set_scan_callback(None)\n"
                                                             "    dialog = voice.Dialog('main')\n"
                                                             "    voice.initialize_dialog(dialog)\n"
                                                             "    return voice.launch_dialog(dialog)\n"));
    // The construction disables the scanners once; the delayed power-off comes after the stop.
    const auto disabledAfterStop = [&] {
        const std::vector<std::string> calls = harness.scanner->calls();
        const auto stop = std::find(calls.begin(), calls.end(), "stopScan");
        return stop != calls.end() && std::find(stop, calls.end(), "disableScanners") != calls.end();
    };
    EXPECT_TRUE(harness.waitFor(disabledAfterStop));
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
}

// ---- Threads ----

TEST_F(DispatchTest, InjectionsWhilePauseToggles) {
    // One node whose word leads back to it: every taken word leaves the dialog where it was.
    ASSERT_NO_FATAL_FAILURE(start("application_xml(dialogs={'main': (1, [(1, 'start', 'Ready')], "
                                  "[('vocabulary', 1, 1, 1, ['ready'])])})"));
    constexpr size_t injections = 1000;
    {
        testsupport::TestThread injector("injector", [&] {
            for (size_t i = 0; i < injections; ++i)
                harness.injectWord(L"ready");
        });
        testsupport::TestThread toggler("toggler", [&] {
            for (int i = 0; i < 10; ++i) {
                harness.task->sleep();
                harness.task->start();
            }
        });
    }
    const std::wstring dispatched = L"handling REX event: RECOG_EVENT_VOCAB_RECOG";
    // Each injection is dispatched exactly once (none waits behind a counted recognition).
    ASSERT_TRUE(harness.waitFor([&] { return Access::drained(*harness.task); }));
    ASSERT_TRUE(harness.waitFor(
        [&] { return harness.logger->count(DidaruzuDovodoro::LOG_LEVEL_DEBUG, dispatched) >= injections; }));
    EXPECT_EQ(harness.logger->count(DidaruzuDovodoro::LOG_LEVEL_DEBUG, dispatched), injections);
    // Taken while running, a wake-up request while paused; nothing else is judged. How many fall
    // on either side depends on the threads' timing.
    const size_t taken = recognizer->dispositionCount(INJECTED);
    EXPECT_EQ(taken + harness.requests->count(Tonewright::RequestWakeUp), injections);
    EXPECT_EQ(recognizer->dispositions().size(), taken);
    ASSERT_EQ(harness.task->getRunState(), Tonewright::Running);
    // Running again after the last toggle: the next word is taken.
    harness.injectWord(L"ready");
    EXPECT_TRUE(harness.waitFor([&] { return recognizer->dispositionCount(INJECTED) == taken + 1; }));
}

} // namespace
