// The REX events' names and the REX queue: FIFO order, the toggle and recognition counts, the
// queued signal, push-if-empty, and producers on several threads against one consumer.
#include "LoadableModules/TaskRunner/Tonewright/Task/RexEvents.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace Tonewright {
namespace {

// Checks the names given to event types and the bookkeeping of the event queue. Events go in
// through push or pushIfEmpty and come out through pop, and after these steps the tests compare
// the toggle count, the recognition count and the queued signal with what should still be inside.
// The single-threaded tests fix the exact rules; the last one has four producers push against one
// consumer and checks order, totals and a clean end state. Recognition events are built by one
// helper from a type, a status and a text.
std::unique_ptr<RexEvent> recognition(int32_t recogType, int32_t kind, const std::wstring& word = L"") {
    RecognitionEvent record;
    record.type = recogType;
    record.status = kind;
    record.text = word;
    return std::make_unique<RexRecogEvent>(record);
}

// A wait of zero polls without blocking. The tests poll repeatedly with no push in between and
// still expect true, so a wait must not consume the signal.
bool queuedSignalled(RexEventQueue& queue) {
    return queue.eventQueued().waitForSingle(0);
}

// Each table covers the whole known range, 0 to 7 and 0 to 10, then the first value above it and a
// negative one. Both functions share the same fallback text, with the number appended.
TEST(RexEventNames, EveryTypeAndOutOfRange) {
    const std::vector<std::pair<int32_t, std::wstring>> rexNames{
        {0, L"REX_EVENT_SHUTDOWN"},         {1, L"REX_EVENT_RECOG_MSG"},
        {2, L"REX_EVENT_BUTTON"},           {3, L"REX_EVENT_REQUEST_UPDATE_TRAIN"},
        {4, L"REX_EVENT_TOGGLE_RUN_PAUSE"}, {5, L"REX_EVENT_TIMEOUT"},
        {6, L"REX_EVENT_END_OF_SPEECH"},    {7, L"REX_EVENT_INACTIVATE"},
        {8, L"Unknown REX recog event: 8"}, {-1, L"Unknown REX recog event: -1"},
    };
    for (const auto& [type, name] : rexNames)
        EXPECT_EQ(rexEventTypeName(type), name) << type;

    const std::vector<std::pair<int32_t, std::wstring>> recogNames{
        {0, L"RECOG_EVENT_NOISE_SAMPLE_COMPLETE"},
        {1, L"RECOG_EVENT_NOISE_SAMPLE_FAILED"},
        {2, L"RECOG_EVENT_OPER_PREP_COMPLETE"},
        {3, L"RECOG_EVENT_OPER_PREP_FAILED"},
        {4, L"RECOG_EVENT_TRAINING_COMPLETE"},
        {5, L"RECOG_EVENT_TRAINING_FAILED"},
        {6, L"RECOG_EVENT_UPDATE_TRAINING_COMPLETE"},
        {7, L"RECOG_EVENT_UPDATE_TRAINING_FAILED"},
        {8, L"RECOG_EVENT_HINT_UPDATED"},
        {9, L"RECOG_EVENT_RECOG_STOPPED"},
        {10, L"RECOG_EVENT_VOCAB_RECOG"},
        {11, L"Unknown REX recog event: 11"},
        {-3, L"Unknown REX recog event: -3"},
    };
    for (const auto& [type, name] : recogNames)
        EXPECT_EQ(recogEventTypeName(type), name) << type;
}

TEST(RexEventNames, EachClassNamesItself) {
    // A recognition names the recognizer's event, the others their REX type.
    EXPECT_EQ(recognition(RECOG_EVENT_RECOG_STOPPED, 0)->name(), L"RECOG_EVENT_RECOG_STOPPED");
    // An unknown recognizer type reaches the fallback through the class as well, not only through
    // the free function.
    EXPECT_EQ(recognition(42, 0)->name(), L"Unknown REX recog event: 42");
    EXPECT_EQ(RexToggleEvent(true).name(), L"REX_EVENT_TOGGLE_RUN_PAUSE");
    EXPECT_EQ(RexEosEvent(7).name(), L"REX_EVENT_END_OF_SPEECH");
    EXPECT_EQ(RexEvent(REX_EVENT_INACTIVATE).name(), L"REX_EVENT_INACTIVATE");
}

// Seven events of mixed kinds are pushed, then popped one by one. Two are toggles and four are
// recognizer messages, but only the accepted and the rejected vocabulary results count as
// recognitions.
TEST(RexEventQueue, FifoWithCountsAndSignal) {
    RexEventQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queuedSignalled(queue));
    EXPECT_EQ(queue.pop(), nullptr);

    // Pushed in this order; after each pop the counts that remain.
    struct Step {
        int32_t rexType;
        uint32_t togglesAfterPop;
        uint32_t recognitionsAfterPop;
    };
    queue.push(std::make_unique<RexToggleEvent>(true));
    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, RECOG_STATUS_ACCEPTED, L"one"));
    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, RECOG_STATUS_INJECTED, L"injected"));
    queue.push(recognition(RECOG_EVENT_RECOG_STOPPED, RECOG_STATUS_ACCEPTED));
    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, RECOG_STATUS_REJECTED, L"two"));
    queue.push(std::make_unique<RexEosEvent>(1234));
    queue.push(std::make_unique<RexToggleEvent>(false));
    EXPECT_EQ(queue.toggleCount(), 2u);
    // Injected results and other recognizer events are not counted.
    EXPECT_EQ(queue.recognitionCount(), 2u);
    EXPECT_TRUE(queuedSignalled(queue));

    // The counts start at 2 and 2. The first toggle leaves 1 and 2, and "one" leaves 1 and 1. The
    // injected result and the stopped event change nothing, "two" leaves 1 and 0, and the last
    // toggle leaves 0 and 0.
    const std::array<Step, 7> steps{{
        {REX_EVENT_TOGGLE_RUN_PAUSE, 1, 2},
        {REX_EVENT_RECOG_MSG, 1, 1},
        {REX_EVENT_RECOG_MSG, 1, 1},
        {REX_EVENT_RECOG_MSG, 1, 1},
        {REX_EVENT_RECOG_MSG, 1, 0},
        {REX_EVENT_END_OF_SPEECH, 1, 0},
        {REX_EVENT_TOGGLE_RUN_PAUSE, 0, 0},
    }};
    std::vector<std::wstring> words;
    for (size_t i = 0; i < steps.size(); ++i) {
        // The signal must hold before each pop, the last included, and drop only once the queue is
        // empty.
        EXPECT_TRUE(queuedSignalled(queue)) << i;
        std::unique_ptr<RexEvent> event = queue.pop();
        ASSERT_NE(event, nullptr) << i;
        EXPECT_EQ(event->type(), steps[i].rexType) << i;
        EXPECT_EQ(queue.toggleCount(), steps[i].togglesAfterPop) << i;
        EXPECT_EQ(queue.recognitionCount(), steps[i].recognitionsAfterPop) << i;
        if (auto* recog = dynamic_cast<RexRecogEvent*>(event.get()))
            words.push_back(recog->record().text);
        if (auto* eos = dynamic_cast<RexEosEvent*>(event.get())) {
            EXPECT_EQ(eos->endOfSpeechTick(), 1234u);
        }
    }
    // The third text is empty because the stopped event was built with the helper's default word.
    EXPECT_EQ(words, (std::vector<std::wstring>{L"one", L"injected", L"", L"two"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queuedSignalled(queue));
    EXPECT_EQ(queue.pop(), nullptr);
}

TEST(RexEventQueue, PushIfEmptyOnlyIntoAnEmptyQueue) {
    RexEventQueue queue;
    EXPECT_TRUE(queue.pushIfEmpty(std::make_unique<RexEvent>(REX_EVENT_TIMEOUT)));
    EXPECT_TRUE(queuedSignalled(queue));
    // A toggle is offered because it would show in the count if a refused event were still
    // counted.
    EXPECT_FALSE(queue.pushIfEmpty(std::make_unique<RexToggleEvent>(false)));
    // The refused event left no count behind.
    EXPECT_EQ(queue.toggleCount(), 0u);
    // One event comes out and then null, so the refused toggle was not stored either.
    ASSERT_NE(queue.pop(), nullptr);
    EXPECT_EQ(queue.pop(), nullptr);

    // Popping the queue empty makes it accept again, and this time the toggle is counted.
    EXPECT_TRUE(queue.pushIfEmpty(std::make_unique<RexToggleEvent>(false)));
    EXPECT_EQ(queue.toggleCount(), 1u);
}

TEST(RexEventQueue, ClearDropsEventsAndCounts) {
    RexEventQueue queue;
    queue.push(std::make_unique<RexToggleEvent>(true));
    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, RECOG_STATUS_ACCEPTED));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.toggleCount(), 0u);
    EXPECT_EQ(queue.recognitionCount(), 0u);
    EXPECT_FALSE(queuedSignalled(queue));

    // Counting starts again from 0.
    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, RECOG_STATUS_ACCEPTED));
    // A count left over from before clear() would make this 2.
    EXPECT_EQ(queue.recognitionCount(), 1u);
    ASSERT_NE(queue.pop(), nullptr);
    EXPECT_EQ(queue.recognitionCount(), 0u);
}

TEST(RexEventQueueThreads, ProducersAgainstOneConsumer) {
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    RexEventQueue queue;
    int underflows = 0;
    // Set before any producer starts. Both callbacks add to the same plain integer, which has to
    // be 0 at the end.
    queue.setUnderflowReporters([&] { ++underflows; }, [&] { ++underflows; });

    // Declared after the queue, so an early return from a failed assertion destroys the threads
    // before the queue they refer to.
    std::vector<std::unique_ptr<testsupport::TestThread>> threads;
    for (int p = 0; p < producers; ++p) {
        threads.push_back(
            std::make_unique<testsupport::TestThread>("rex producer " + std::to_string(p), [&queue, p] {
                for (int i = 0; i < perProducer; ++i) {
                    // Producer and sequence number in the word; every third a toggle, some injected.
                    if (i % 3 == 0) {
                        queue.push(std::make_unique<RexToggleEvent>(i % 2 == 0));
                        continue;
                    }
                    const int32_t kind = i % 3 == 1 ? RECOG_STATUS_ACCEPTED : RECOG_STATUS_INJECTED;
                    // Producer 2 in round 7 pushes "2:7" as accepted, since 7 % 3 is 1.
                    queue.push(recognition(RECOG_EVENT_VOCAB_RECOG, kind,
                                           std::to_wstring(p) + L":" + std::to_wstring(i)));
                }
            }));
    }

    std::array<int, producers> lastSeen;
    // Starts below any sequence number, so a producer's first word is accepted as in order.
    lastSeen.fill(-1);
    int received = 0;
    bool outOfOrder = false;
    bool timedOut = false;
    while (received < producers * perProducer) {
        // The wait is bounded, so a lost signal or event ends the loop as a timeout instead of
        // hanging the test.
        if (!queue.eventQueued().waitForSingle(10000)) {
            timedOut = true;
            break;
        }
        // Only this thread pops, so nothing can empty the queue between the wait and the pop.
        std::unique_ptr<RexEvent> event = queue.pop();
        // The signal may outlive the last pop by nothing: it is cleared under the same lock.
        ASSERT_NE(event, nullptr);
        ++received;
        if (auto* recog = dynamic_cast<RexRecogEvent*>(event.get())) {
            const std::wstring& word = recog->record().text;
            const size_t colon = word.find(L':');
            const int p = std::stoi(word.substr(0, colon));
            const int i = std::stoi(word.substr(colon + 1));
            // Order is checked within each producer only, since the interleaving between them is
            // free. Numbers may skip, as from 2 to 4, because toggles carry no word; a lost event
            // shows in the received total instead.
            if (i <= lastSeen[p])
                outOfOrder = true;
            lastSeen[p] = i;
        }
    }
    // The threads go before the final checks, so that no producer is still pushing while the
    // queue's end state is read.
    threads.clear();

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(received, producers * perProducer);
    EXPECT_FALSE(outOfOrder);
    EXPECT_EQ(underflows, 0);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.toggleCount(), 0u);
    EXPECT_EQ(queue.recognitionCount(), 0u);
    EXPECT_FALSE(queuedSignalled(queue));
}

} // namespace
} // namespace Tonewright
