// The training record: creation with the training and helper queues and threads, shutdown, and
// the prompt list's elements (adding in kind order, freeing, shuffling).
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <random>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// The training queue carries at most one feature frame record; the API's messages carry none.
constexpr uint16_t TRAIN_QUEUE_MESSAGE_SIZE = sizeof(FRONTEND_FRAME);
// The constant above narrows to 16 bits without a diagnostic, so a frame record grown past 65535
// bytes would otherwise wrap to a queue message size that is too small.
static_assert(sizeof(FRONTEND_FRAME) <= UINT16_MAX);

// The cast holds only while node stays the first member of TRAIN_PROMPT.
TRAIN_PROMPT* asPrompt(LIST_NODE* node) {
    return reinterpret_cast<TRAIN_PROMPT*>(node);
}

// Takes half-built prompts too: TRAIN_addPrompt zeroes the memory first, so members not yet set
// are null and free ignores them. The entries of modelSlots belong to the trainer's pool and are
// left alone.
void freePrompt(TRAIN_PROMPT* prompt) {
    if (prompt == nullptr)
        return;
    free(prompt->text);
    free(prompt->repetitionRecords);
    MODEL_clearList(&prompt->transcription);
    free(prompt);
}

void freePromptNode(LIST_NODE* node) {
    freePrompt(asPrompt(node));
}

bool isPlainDiscrete(const TRAIN_PROMPT* prompt) {
    return !prompt->embedded && !prompt->inEmbedded;
}

// The first prompt for which the test holds, or null.
template <class Test> TRAIN_PROMPT* firstPrompt(LIST* list, Test test) {
    for (LIST_NODE* node = LIST_getFirst(list); node != nullptr; node = LIST_getNext(node))
        if (test(asPrompt(node)))
            return asPrompt(node);
    return nullptr;
}

// Positions count from 1. The fallback stands in when there is no such prompt, which lets the
// caller pick a value that makes the group empty.
uint16_t positionOf(LIST* list, TRAIN_PROMPT* prompt, uint16_t fallback) {
    uint16_t position = fallback;
    if (prompt != nullptr)
        LIST_getPosition(list, &prompt->node, &position);
    return position;
}

// Sends the exit message, waits for the thread and deletes it; a thread ends by disconnecting its
// own queue. False when the thread did not end within the bound.
bool stopThread(Recognizer::RecognizerThread*& thread, uint16_t& queue, uint16_t exitType,
                RECOG_STATUS* status) {
    if (thread == nullptr)
        return true;
    // A failed send is only noted in the status; the thread is still waited for and deleted below.
    if (queue == TRAIN_NO_QUEUE ||
        SYSMSG_send(TRAIN_NO_QUEUE, queue, exitType, nullptr, 0, PMS_PRIORITY_HIGH) != PMS_SUCCESS)
        *status = RECOG_FAILURE;
    const bool ended = Recognizer::RecognizerThread_stopAndDelete(thread);
    thread = nullptr;
    if (!ended) {
        *status = RECOG_FAILURE;
        return false;
    }
    // The ended thread has disconnected this queue itself; clearing the id keeps disconnectQueues
    // from doing it a second time.
    queue = TRAIN_NO_QUEUE;
    return true;
}

// The queues no thread took over.
void disconnectQueues(TRAIN_SYSTEM* training) {
    if (training->queueId != TRAIN_NO_QUEUE)
        SYSMSG_disconnect(training->queueId);
    if (training->helperQueueId != TRAIN_NO_QUEUE)
        SYSMSG_disconnect(training->helperQueueId);
    training->queueId = TRAIN_NO_QUEUE;
    training->helperQueueId = TRAIN_NO_QUEUE;
}

} // namespace

namespace train {

// Shuffles within each kind only, so the order that TRAIN_addPrompt builds (plain words,
// in-embedded words, phrases) survives. Plain words already recorded stay in front, unless every
// prompt is recorded, in which case all plain words are shuffled.
void randomizePrompts(TRAIN_SYSTEM* training, uint32_t seed) {
    LIST* list = &training->prompts;
    const uint16_t count = uint16_t(LIST_getCount(list));
    if (count < 2)
        return;
    // The search covers the whole list. If all plain words are recorded it lands in a later group,
    // and the first range below comes out empty.
    TRAIN_PROMPT* firstUnrecorded =
        firstPrompt(list, [](TRAIN_PROMPT* p) { return p->state != TRAIN_PROMPT_RECORDED; });
    TRAIN_PROMPT* firstInEmbedded = firstPrompt(list, [](TRAIN_PROMPT* p) { return p->inEmbedded != 0; });
    TRAIN_PROMPT* firstEmbedded = firstPrompt(list, [](TRAIN_PROMPT* p) { return p->embedded != 0; });
    // Without phrases this is one past the end, so the last range is empty and the in-embedded
    // range runs up to count.
    const uint16_t embeddedStart = positionOf(list, firstEmbedded, uint16_t(count + 1));
    const uint16_t inEmbeddedStart = positionOf(list, firstInEmbedded, embeddedStart);
    const uint16_t discreteStart = positionOf(list, firstUnrecorded, 1);
    // Inclusive ranges. With one recorded word, two unrecorded words, one in-embedded word and two
    // phrases, count is 6 and the starts are 2, 4 and 5, giving {2,3}, {4,4} and {5,6}; the middle
    // one has nothing to swap.
    const uint16_t groups[3][2] = {
        {discreteStart, uint16_t(inEmbeddedStart - 1)},
        {inEmbeddedStart, uint16_t(embeddedStart - 1)},
        {embeddedStart, count},
    };
    // The same seed and list give the same order; seed 0 gives the order of seed 1.
    std::minstd_rand generator(seed == 0 ? 1 : seed);
    for (const auto& group : groups) {
        const uint16_t lo = group[0];
        const uint16_t hi = group[1];
        if (lo == 0 || hi <= lo || hi > count)
            continue;
        // Each position is swapped with a random one of its own range, possibly itself: for {5,6}
        // the partner is 5 plus 0 or 1.
        for (int pass = 0; pass < 4; ++pass)
            for (uint16_t p = lo; p <= hi; ++p)
                LIST_swap(list, p, uint16_t(lo + generator() % (hi - lo + 1u)));
    }
}

} // namespace train

RECOG_STATUS TRAIN_init(RECOG_HANDLE hRecog) {
    if (hRecog == nullptr)
        return RECOG_FAILURE;
    // A repeated call keeps the existing record, threads and queues.
    if (hRecog->training != nullptr)
        return RECOG_SUCCESS;
    auto* training = new (std::nothrow) TRAIN_SYSTEM();
    if (training == nullptr)
        return RECOG_OUT_OF_MEMORY;
    training->overlapAllowance = train::overlapAllowance(hRecog);
    training->fileInput = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Audio_FileInputEnable) ? 1 : 0;
    training->allowMerging =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_AllowMergingUtterances) ? 1 : 0;
    LIST_init(&training->prompts, freePromptNode);
    if (SYSMSG_connect(RECOG_TRAIN_QUEUE_NAME, TRAIN_QUEUE_MESSAGE_SIZE, &training->queueId) != PMS_SUCCESS ||
        SYSMSG_connect(RECOG_TRAIN_HELPER_QUEUE_NAME, TRAIN_HELPER_QUEUE_MESSAGE_SIZE,
                       &training->helperQueueId) != PMS_SUCCESS) {
        // The helper queue is tried only after the training queue is connected, so an unset first
        // id names the first queue as the one that failed.
        FLDBUG_printfA("TRAIN: Failed to connect {}", training->queueId == TRAIN_NO_QUEUE
                                                          ? RECOG_TRAIN_QUEUE_NAME
                                                          : RECOG_TRAIN_HELPER_QUEUE_NAME);
        // The instance does not point to the record yet, so TRAIN_shutdown could not find it; the
        // clean-up is done by hand.
        disconnectQueues(training);
        TRBW_freeBuffers(training);
        delete training;
        return RECOG_FAILURE;
    }
    // The threads find the record through the instance.
    hRecog->training = training;
    training->thread = Recognizer::RecognizerThread_create(&TRAIN_threadMain, hRecog, RECOG_TRAIN_THREAD_NAME,
                                                           Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    // The helper is created only if the training thread was, so the single null test below covers
    // both failures.
    if (training->thread != nullptr)
        training->helperThread =
            Recognizer::RecognizerThread_create(&TRAIN_helperMain, hRecog, RECOG_TRAIN_HELPER_THREAD_NAME,
                                                Recognizer::RECOG_THREAD_PRIORITY_LOWEST);
    if (training->helperThread == nullptr) {
        FLDBUG_printfA("TRAIN: Failed to start the training threads");
        // Copes with a partial start: stopThread passes over a null thread, and the queue it would
        // have owned is disconnected afterwards.
        TRAIN_shutdown(hRecog);
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS TRAIN_shutdown(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return RECOG_SUCCESS;
    RECOG_STATUS status = RECOG_SUCCESS;
    // The helper first: the training thread may still wait for its answer, and ends on its own
    // exit message whatever its state.
    bool ended =
        stopThread(training->helperThread, training->helperQueueId, RECOG_TRAIN_HELPER_SYSMSG_EXIT, &status);
    // The call stands left of the && so that the training thread gets its exit message even when
    // the helper did not end.
    ended = stopThread(training->thread, training->queueId, RECOG_TRAIN_SYSMSG_EXIT, &status) && ended;
    if (!ended) {
        // A thread still running uses the record: it is left to it.
        hRecog->training = nullptr;
        return RECOG_FAILURE;
    }
    disconnectQueues(training);
    training->builders.clear();
    // Finds the record through the instance, so it must run before the pointer is cleared below.
    TRAIN_freePrompts(hRecog);
    TRBW_freeBuffers(training);
    MODEL_freeScratchBuffer();
    MODEL_destroyFileSet(training->newModels);
    hRecog->training = nullptr;
    delete training;
    // May be a failure although everything was freed, when an exit message could not be sent but
    // the thread still ended.
    return status;
}

RECOG_STATUS TRAIN_addPrompt(RECOG_HANDLE hRecog, const char* text, uint32_t repetitions, bool embedded,
                             bool inEmbedded, bool doNotTrain, bool reportNewModel) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || text == nullptr)
        return RECOG_FAILURE;
    if (strlen(text) > TRAIN_MAX_PROMPT_TEXT)
        return RECOG_NAME_TOO_LONG;
    // The repetition index is 8 bits wide in the record and in every file name.
    if (repetitions > UINT8_MAX)
        repetitions = UINT8_MAX;
    // Zeroed memory also means no rejections, no collected repetitions and no model slots.
    auto* prompt = static_cast<TRAIN_PROMPT*>(calloc(1, sizeof(TRAIN_PROMPT)));
    if (prompt == nullptr)
        return RECOG_OUT_OF_MEMORY;
    prompt->text = strdup(text);
    // With zero repetitions the pointer stays null on purpose: calloc of no entries may return
    // null, which the test below would take for lack of memory.
    if (repetitions > 0)
        prompt->repetitionRecords =
            static_cast<TRAIN_REPETITION*>(calloc(repetitions, sizeof(TRAIN_REPETITION)));
    if (prompt->text == nullptr || (repetitions > 0 && prompt->repetitionRecords == nullptr) ||
        MODEL_reserveList(&prompt->transcription, embedded ? 7 : 3) != RECOG_SUCCESS) {
        freePrompt(prompt);
        return RECOG_OUT_OF_MEMORY;
    }
    prompt->embedded = embedded ? 1 : 0;
    prompt->inEmbedded = inEmbedded ? 1 : 0;
    // Fits because of the clamp above; an unclamped 300 would be stored as 44.
    prompt->repetitions = uint8_t(repetitions);
    prompt->doNotTrain = doNotTrain ? 1 : 0;
    prompt->reportNewModel = reportNewModel ? 1 : 0;
    // Files already stored spare the operator a new recording. The state must be known before
    // linking, since it decides the place in the list.
    prompt->state = train::promptFilesRecorded(hRecog, text, repetitions) ? TRAIN_PROMPT_RECORDED
                                                                          : TRAIN_PROMPT_TO_RECORD;

    LIST* list = &training->prompts;
    TRAIN_PROMPT* before = nullptr;
    bool atFront = false;
    uint32_t kind = TRAIN_KIND_EMBEDDED;
    if (isPlainDiscrete(prompt)) {
        kind = TRAIN_KIND_DISCRETE;
        atFront = prompt->state == TRAIN_PROMPT_RECORDED;
        before = firstPrompt(list, [](TRAIN_PROMPT* p) { return p->inEmbedded || p->embedded; });
    } else if (!prompt->embedded) {
        kind = TRAIN_KIND_IN_EMBEDDED;
        before = firstPrompt(list, [](TRAIN_PROMPT* p) { return p->embedded != 0; });
    }
    const int32_t linked = atFront ? LIST_insertAfter(list, nullptr, &prompt->node)
                                   : LIST_insertBefore(list, &prompt->node, before ? &before->node : nullptr);
    if (linked != 0) {
        // The list did not take the node, so the prompt is still owned here.
        freePrompt(prompt);
        return RECOG_OUT_OF_MEMORY;
    }
    // Counted only once linked, so the counter matches the list; batch sizes are worked out from
    // it.
    ++training->promptsPerKind[kind];
    return RECOG_SUCCESS;
}

void TRAIN_freePrompts(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return;
    LIST_deleteAll(&training->prompts);
    for (int32_t& count : training->promptsPerKind)
        count = 0;
    // Must be reset together with the counts above: 4 new prompts less a stale 8 would wrap to a
    // huge remainder, and batchSize would answer 8.
    for (int32_t& count : training->batchedPerKind)
        count = 0;
    training->batchCount = 0;
    training->batchNext = 0;
    // The batch only borrows prompts from the list, so its entries would point to freed memory.
    for (TRAIN_PROMPT*& entry : training->batch)
        entry = nullptr;
}
