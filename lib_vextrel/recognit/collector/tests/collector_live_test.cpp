// The utterance collector on live decoding runs: espeak-ng words decoded by the decoder thread with
// collecting on are kept, decided word by word through commit requests and stop requests, and
// handed to the listeners once fully decided; the request ring, restarts, the age report, the
// listener rules and the reset.
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/collector/UtteranceDataAccessor.h"
#include "lib_vextrel/recognit/decoder/tests/DecoderLiveTestSupport.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace decodertest;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("collector-live-registry");

constexpr auto BOUND = std::chrono::milliseconds(LIVE_BOUND_MS);
constexpr uint32_t IGNORED = COLLECT_COMMIT_IGNORE;
constexpr uint32_t CONFIRMED = COLLECT_COMMIT_CONFIRM;
constexpr uint32_t PENDING = COLLECT_COMMIT_PENDING;

// What one listener call received, copied out of the accessor (the accessor itself is kept too).
struct Delivery {
    int listener = 0;
    uint32_t id = 0;
    uint32_t wordCount = 0;
    std::vector<RECOG_WORD_RESULT> words;
    std::vector<uint32_t> states;
    std::shared_ptr<RECOG::UtteranceBuilder> data;
    std::shared_ptr<RECOG::UtteranceDataAccessor> accessor;
};

// The listeners' calls, made on the decoder thread.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<Delivery> calls;

    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return added.wait_for(lock, BOUND, [&] { return calls.size() >= count; });
    }
    std::vector<Delivery> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

struct ListenerContext {
    Deliveries* deliveries;
    int tag;
};

void record(const std::shared_ptr<RECOG::UtteranceDataAccessor>& accessor, void* context) {
    auto* c = static_cast<ListenerContext*>(context);
    Delivery d;
    d.listener = c->tag;
    d.id = accessor->getUtteranceId();
    d.wordCount = accessor->getWordCount();
    if (const RECOG_WORD_RESULT* w = accessor->getWordResults())
        d.words.assign(w, w + d.wordCount);
    if (const uint32_t* s = accessor->getCommitStates())
        d.states.assign(s, s + d.wordCount);
    d.data = accessor->getUtteranceData();
    d.accessor = accessor;
    std::lock_guard<std::mutex> lock(c->deliveries->mutex);
    c->deliveries->calls.push_back(std::move(d));
    c->deliveries->added.notify_all();
}

void other(const std::shared_ptr<RECOG::UtteranceDataAccessor>&, void*) {}

// A kept utterance as the collector holds it.
struct Kept {
    uint32_t id = 0;
    std::vector<uint32_t> states;
    std::vector<uint32_t> endTimes;
    std::vector<uint32_t> startFrames;
    bool complete = false;
};

class CollectorLiveTest : public DecoderLiveTest {
protected:
    void configure() override {
        env->setParameter("GreyFalcon_AutoTrain_PrintDebugLevel", "2");
        // Word end times are millisecond ticks: audio far faster than real time can give the words
        // of two utterances one end time, and a commit by end time then takes both. At a tenth of
        // their length in time utterances end apart.
        env->feeder->setClipSpeedup(10);
    }

    // The listener with tag 1, and the grammar of silence, one word, silence with collecting on.
    RECOG_GRAMMAR collecting() {
        EXPECT_EQ(RECOG_SUCCESS, COLLECT_addListener(recog, &record, &first));
        return listen(WORDS, 1);
    }

    std::vector<Kept> kept() {
        std::vector<Kept> out;
        COLLECT_SYSTEM* c = recog->collector;
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(c->stateLock);
        for (const auto& u : c->utterances) {
            Kept k;
            k.id = u->id;
            k.states = u->commitStates;
            k.endTimes = u->endTimes;
            for (const RECOG_WORD_RESULT& w : u->wordResults)
                k.startFrames.push_back(w.u32AbsoluteStartFrame);
            k.complete = u->data != nullptr && u->data->isComplete();
            out.push_back(k);
        }
        return out;
    }

    // The one vocabulary word of an utterance of silence, a word, silence.
    static const RECOG_WORD_RESULT& wordOf(const Utterance& u) {
        EXPECT_EQ(3u, u.words.size());
        return u.words.at(1);
    }
    static uint32_t endOf(const Utterance& u) { return wordOf(u).u32EndTime; }

    // The next utterance with collecting on.
    Utterance next(RECOG_GRAMMAR grammar, const std::string& word, size_t variant = 0) {
        start(grammar, 1);
        return say(heldOut.at(word)[variant]);
    }

    void commit(uint32_t from, uint32_t to, uint32_t action) {
        ASSERT_EQ(RECOG_SUCCESS, COLLECT_requestCommit(recog, from, to, action));
    }
    bool logged(const std::wstring& text, size_t times = 1) {
        return env->log().waitFor(text, times, std::chrono::milliseconds(0));
    }

    Deliveries deliveries;
    ListenerContext first{&deliveries, 1};
    ListenerContext second{&deliveries, 2};
};

// A recognized utterance is kept with its silence ignored and its word pending; a confirm request
// decides it, and the next submission hands it to every listener in registration order through the
// accessor, which holds the copied results, the decisions, the VQ data of its frames and its id;
// then the collector drops it.
TEST_F(CollectorLiveTest, AConfirmedUtteranceReachesTheListenersAtTheNextSubmission) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    ASSERT_EQ(RECOG_SUCCESS, COLLECT_addListener(recog, &record, &second));

    const Utterance u1 = say(heldOut.at("yes")[0]);
    ASSERT_EQ("yes", textOf(wordOf(u1)));
    std::vector<Kept> k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ(u1.last + 1, k[0].id);
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, PENDING, IGNORED}), k[0].states);
    EXPECT_EQ(endOf(u1), k[0].endTimes[1]);
    EXPECT_TRUE(k[0].complete);
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: Starting collecting input."));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: submitting an utterance " + std::to_wstring(k[0].id)));

    commit(endOf(u1), endOf(u1), COLLECT_ACTION_CONFIRM);
    const Utterance u2 = next(grammar, "no");
    ASSERT_EQ("no", textOf(wordOf(u2)));
    ASSERT_TRUE(deliveries.waitFor(2));
    const std::vector<Delivery> calls = deliveries.snapshot();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(1, calls[0].listener);
    EXPECT_EQ(2, calls[1].listener);
    EXPECT_EQ(calls[0].accessor, calls[1].accessor);
    const Delivery& d = calls[0];
    EXPECT_EQ(u1.last + 1, d.id);
    ASSERT_EQ(3u, d.wordCount);
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, CONFIRMED, IGNORED}), d.states);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u1.words[i].hVocabWord, d.words[i].hVocabWord) << i;
        EXPECT_EQ(u1.words[i].u32EndTime, d.words[i].u32EndTime) << i;
        EXPECT_EQ(u1.words[i].i32Status, d.words[i].i32Status) << i;
        EXPECT_EQ(0, d.words[i].i32ExtendedSize) << i;
        EXPECT_EQ(nullptr, d.words[i].pExtendedData) << i;
        EXPECT_EQ(nullptr, d.words[i].pTarget) << i;
    }
    ASSERT_NE(nullptr, d.data);
    EXPECT_TRUE(d.data->isComplete());
    EXPECT_EQ(u1.first, d.data->getStartFrame());
    EXPECT_EQ(u1.last, d.data->getEndFrame());
    EXPECT_EQ((u1.last - u1.first + 1) * sizeof(UTTERANCE_VQ_FRAME), d.data->getPieceSize(1));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: committing (confirm) recognition " + std::to_wstring(d.id) +
                       L":" + std::to_wstring(endOf(u1)) + L" (yes)."));

    // Only the second utterance is left. A confirm then an ignore of its word: the first decision
    // stays.
    k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ(u2.last + 1, k[0].id);
    commit(endOf(u2), endOf(u2), COLLECT_ACTION_CONFIRM);
    commit(endOf(u2) - 1, endOf(u2) + 1, COLLECT_ACTION_IGNORE);
    ASSERT_EQ("stop", textOf(wordOf(next(grammar, "stop"))));
    ASSERT_TRUE(deliveries.waitFor(4));
    const Delivery d2 = deliveries.snapshot()[2];
    EXPECT_EQ(u2.last + 1, d2.id);
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, CONFIRMED, IGNORED}), d2.states);
    EXPECT_EQ(1u, kept().size());
}

// One request over the words of two utterances decides both; an ignored word reaches the
// listeners as ignored.
TEST_F(CollectorLiveTest, ASegmentDecidesEveryPendingWordEndingInItAcrossUtterances) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    const Utterance u2 = next(grammar, "no");
    ASSERT_EQ(2u, kept().size());
    // End times are ticks of each utterance's start of speech plus its audio: with audio faster
    // than real time the second word could end at an earlier tick than the first.
    const uint32_t first = std::min(endOf(u1), endOf(u2));
    const uint32_t last = std::max(endOf(u1), endOf(u2));
    commit(first, last, COLLECT_ACTION_IGNORE);
    next(grammar, "stop");
    ASSERT_TRUE(deliveries.waitFor(2));
    const std::vector<Delivery> calls = deliveries.snapshot();
    EXPECT_EQ(u1.last + 1, calls[0].id);
    EXPECT_EQ(u2.last + 1, calls[1].id);
    for (const Delivery& d : calls)
        EXPECT_EQ((std::vector<uint32_t>{IGNORED, IGNORED, IGNORED}), d.states) << d.id;
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: commitSegment(" + std::to_wstring(first) + L", " +
                       std::to_wstring(last) + L", ignore)"));
}

// The ring holds 100 requests: the 101st before the next utterance overwrites the first, here an
// ignore of the word that the last request confirms.
TEST_F(CollectorLiveTest, TheHundredAndFirstRequestDropsTheOldest) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    commit(endOf(u1), endOf(u1), COLLECT_ACTION_IGNORE);
    for (int i = 0; i < 99; ++i)
        commit(1, 2, COLLECT_ACTION_CONFIRM);
    commit(endOf(u1), endOf(u1), COLLECT_ACTION_CONFIRM);
    ASSERT_TRUE(env->log().waitFor(L"queue begin = 1, queue length = 100.", 1, BOUND));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: enqueue commit (1, 2): queue begin = 0, queue length = 100."));

    next(grammar, "no");
    ASSERT_TRUE(deliveries.waitFor(1));
    const Delivery d = deliveries.snapshot()[0];
    EXPECT_EQ(u1.last + 1, d.id);
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, CONFIRMED, IGNORED}), d.states);
    EXPECT_EQ(0u, recog->collector->queueLength);
}

// A stop ignores every pending word that ends after its time, so the kept utterance whose last
// pending word that was is decided at once; a word ending at the time stays pending. A stop while
// awaiting speech sets the stop time, so the word of the utterance that follows is ignored at its
// submission; the next start clears the stop time. A stop that keeps collecting does nothing.
TEST_F(CollectorLiveTest, AStopIgnoresTheWordsEndingAfterItsTime) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    ASSERT_EQ(RECOG_SUCCESS, COLLECT_requestStop(recog, 1, 1));
    ASSERT_EQ(RECOG_SUCCESS, COLLECT_requestStop(recog, endOf(u1), 0));
    ASSERT_TRUE(env->log().waitFor(L"AUTOTRAIN/COLLECTOR: commitSegment(", 1, BOUND));
    std::vector<Kept> k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, PENDING, IGNORED}), k[0].states);
    EXPECT_TRUE(deliveries.snapshot().empty());
    EXPECT_EQ(endOf(u1), recog->collector->stopTime);

    ASSERT_EQ(RECOG_SUCCESS, COLLECT_requestStop(recog, endOf(u1) - 1, 0));
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, IGNORED, IGNORED}), deliveries.snapshot()[0].states);
    EXPECT_TRUE(kept().empty());
    EXPECT_EQ(endOf(u1), recog->collector->stopTime) << "the first stop time stays";

    start(grammar, 1);
    EXPECT_EQ(0u, recog->collector->stopTime);
    ASSERT_EQ(RECOG_SUCCESS, COLLECT_requestStop(recog, 1, 0));
    const Utterance u2 = say(heldOut.at("no")[0]);
    ASSERT_EQ("no", textOf(wordOf(u2)));
    k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ((std::vector<uint32_t>{IGNORED, IGNORED, IGNORED}), k[0].states);
    EXPECT_EQ(1u, recog->collector->stopTime);
    EXPECT_EQ(1u, deliveries.snapshot().size());

    start(grammar, 1);
    EXPECT_EQ(0u, recog->collector->stopTime);
}

// A word the decoder rejected is ignored from the start; an utterance of no accepted word is not
// kept.
TEST_F(CollectorLiveTest, AnUtteranceWithoutAcceptedWordsIsNotKept) {
    env->setParameter("GreyFalcon_Decode_Sensitivity", "5");
    ASSERT_EQ(RECOG_SUCCESS, COLLECT_addListener(recog, &record, &first));
    RECOG_GRAMMAR grammar = listen({"yes", "no"}, 1);
    ASSERT_NE(nullptr, grammar);
    const Utterance u = say(heldOut.at("stop")[0]);
    ASSERT_EQ(RECOG_WORD_STATUS_REJECT, wordOf(u).i32Status);
    EXPECT_TRUE(kept().empty());
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: utterance " + std::to_wstring(u.last + 1) +
                       L" has no accepted content words."));
}

// A recognition restarted within the newest utterance replaces its words from the restart frame
// on and keeps its id; the words before the restart frame keep their states.
TEST_F(CollectorLiveTest, ARestartWithinTheNewestUtteranceReplacesItsWordsFromThere) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    const uint32_t restart = wordOf(u1).u32AbsoluteStartFrame;
    ASSERT_GT(restart, u1.first);

    env->polled.clear();
    const DECODER_HINT_LIST hints;
    ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                               RECOG_START_MODE_RESTART_AT_FRAME, restart, 1, &hints));
    const Utterance again = result("restart");
    ASSERT_FALSE(again.words.empty());
    EXPECT_EQ(restart, again.first);

    const std::vector<Kept> k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ(u1.last + 1, k[0].id);
    ASSERT_EQ(1 + again.words.size(), k[0].states.size());
    EXPECT_EQ(u1.words[0].u32EndTime, k[0].endTimes[0]);
    EXPECT_EQ(u1.first, k[0].startFrames[0]);
    EXPECT_EQ(IGNORED, k[0].states[0]);
    for (size_t i = 1; i < k[0].startFrames.size(); ++i) {
        EXPECT_GE(k[0].startFrames[i], restart) << i;
        EXPECT_EQ(again.words[i - 1].u32EndTime, k[0].endTimes[i]) << i;
    }
    EXPECT_TRUE(k[0].complete);
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: resubmitting utterance"));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: Original utterance " + std::to_wstring(k[0].id) + L":"));
}

// The end of a run resets the utterance id and submits nothing again: neither a stop in idle nor
// the end's clean-up hands the last utterance over a second time.
TEST_F(CollectorLiveTest, TheEndOfARunResetsTheIdAndResubmitsNothing) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    commit(endOf(u1), endOf(u1), COLLECT_ACTION_CONFIRM);
    const Utterance u2 = next(grammar, "no");
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_EQ(u2.last + 1, recog->collector->lastUtteranceId);

    commit(endOf(u2), endOf(u2), COLLECT_ACTION_CONFIRM);
    EXPECT_FALSE(DECODER_sendStop(recog, false));
    EXPECT_FALSE(DECODER_sendEnd(recog, 0));
    ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, LIVE_BOUND_MS));
    EXPECT_EQ(DECODER_INACTIVE, DECODER_getState(recog));
    EXPECT_EQ(0u, recog->collector->lastUtteranceId);
    const std::vector<Kept> k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ(u2.last + 1, k[0].id);
    EXPECT_EQ(PENDING, k[0].states[1]);
    EXPECT_EQ(1u, deliveries.snapshot().size());
    EXPECT_FALSE(logged(L"AUTOTRAIN/COLLECTOR: resubmitting utterance"));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: submitting an utterance", 2));
    EXPECT_FALSE(logged(L"AUTOTRAIN/COLLECTOR: submitting an utterance", 3));
}

// Destroying the operator resets the collector: kept utterances and waiting requests are gone and
// collecting is off until the next start.
TEST_F(CollectorLiveTest, DestroyingTheOperatorResetsTheCollector) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    RECOG_USER user = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, RECOG_createUser(recog, &user, "op1", 0));
    const Utterance u1 = say(heldOut.at("yes")[0]);
    commit(endOf(u1), endOf(u1), COLLECT_ACTION_CONFIRM);
    ASSERT_TRUE(env->log().waitFor(L"AUTOTRAIN/COLLECTOR: enqueue commit", 1, BOUND));
    ASSERT_EQ(1u, kept().size());

    ASSERT_EQ(RECOG_SUCCESS, RECOG_destroyUser(user));
    EXPECT_TRUE(kept().empty());
    EXPECT_EQ(0u, recog->collector->queueLength);
    EXPECT_EQ(0u, recog->collector->lastUtteranceId);
    EXPECT_EQ(0, recog->collector->collecting);

    const Utterance u2 = next(grammar, "no");
    const std::vector<Kept> k = kept();
    ASSERT_EQ(1u, k.size());
    EXPECT_EQ(u2.last + 1, k[0].id);
    EXPECT_TRUE(deliveries.snapshot().empty());
}

// Registration: a pair once; a missing pair is not removed; null arguments are refused.
TEST_F(CollectorLiveTest, ListenerRegistrationRules) {
    int a = 0, b = 0;
    struct Case {
        const char* what;
        bool add;
        RECOG_HANDLE recognizer;
        COLLECT_LISTENER_FUNCTION function;
        void* context;
        RECOG_STATUS expected;
    };
    const Case cases[] = {
        {"new pair", true, recog, &other, &a, RECOG_SUCCESS},
        {"same pair again", true, recog, &other, &a, RECOG_FAILURE},
        {"same function, other context", true, recog, &other, &b, RECOG_SUCCESS},
        {"null context", true, recog, &other, nullptr, RECOG_SUCCESS},
        {"null function", true, recog, nullptr, &a, RECOG_INVALID_PARAMETER},
        {"null recognizer", true, nullptr, &other, &a, RECOG_INVALID_PARAMETER},
        {"missing pair", false, recog, &record, &a, RECOG_FAILURE},
        {"registered pair", false, recog, &other, &a, RECOG_SUCCESS},
        {"removed pair again", false, recog, &other, &a, RECOG_FAILURE},
        {"remove null function", false, recog, nullptr, &b, RECOG_INVALID_PARAMETER},
        {"remove null recognizer", false, nullptr, &other, &b, RECOG_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        const RECOG_STATUS status = c.add ? COLLECT_addListener(c.recognizer, c.function, c.context)
                                          : COLLECT_removeListener(c.recognizer, c.function, c.context);
        EXPECT_EQ(c.expected, status) << c.what;
    }
    EXPECT_TRUE(logged(L"COLLECT_addListener does not add the listener because it already exists"));
    EXPECT_TRUE(
        logged(L"COLLECT_removeListener does not remove the listener because the function is not found", 2));
    std::vector<void*> contexts;
    for (const auto& l : recog->collector->listeners)
        contexts.push_back(l->context);
    EXPECT_EQ((std::vector<void*>{&b, nullptr}), contexts);

    // Without a collector every operation fails.
    COLLECT_SYSTEM* c = recog->collector;
    recog->collector = nullptr;
    EXPECT_EQ(RECOG_INVALID_PARAMETER, COLLECT_addListener(recog, &other, &a));
    EXPECT_EQ(RECOG_FAILURE, COLLECT_enqueueCommit(recog, 1, 2, 1));
    EXPECT_EQ(RECOG_FAILURE, COLLECT_reset(recog));
    recog->collector = c;
    EXPECT_EQ(RECOG_FAILURE, COLLECT_create(recog)) << "exists already";
}

// With a timeout of two minutes, an utterance undecided for that long is reported at every
// submission until it is decided; it stays kept.
class CollectorAgeTest : public CollectorLiveTest {
protected:
    void configure() override {
        CollectorLiveTest::configure();
        env->setParameter("GreyFalcon_AutoTrain_IgnoreUtteranceTimeoutInMins", "2");
    }
};

TEST_F(CollectorAgeTest, AnUndecidedUtteranceIsReportedAtEverySubmissionOnceOld) {
    RECOG_GRAMMAR grammar = collecting();
    ASSERT_NE(nullptr, grammar);
    EXPECT_EQ(120000u, recog->collector->ignoreTimeoutMs);
    const Utterance u1 = say(heldOut.at("yes")[0]);
    const std::wstring report = L"AUTOTRAIN/COLLECTOR: utterance " + std::to_wstring(u1.last + 1) +
                                L" has not been committed in 2 minutes.";
    next(grammar, "no");
    EXPECT_FALSE(logged(L"has not been committed"));
    {
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(recog->collector->stateLock);
        recog->collector->utterances.front()->lastActivityTick -= 121000;
    }
    next(grammar, "stop");
    EXPECT_TRUE(logged(report));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR:  utterance " + std::to_wstring(u1.last + 1) + L":"));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: " + std::to_wstring(endOf(u1)) + L" -> yes"));
    EXPECT_TRUE(logged(L"AUTOTRAIN/COLLECTOR: Utterance data size: "));
    next(grammar, "yes", 1);
    EXPECT_TRUE(logged(report, 2));
    EXPECT_FALSE(logged(L"has not been committed", 3)) << "only the old one";
    EXPECT_EQ(4u, kept().size());
}

} // namespace
