// The choice of the next repetition to record and of the next batch of prompts, the hand-over of
// finished batches of plain words to the helper thread, and the start of the final training.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::SOURCE;

TRAIN_PROMPT* asPrompt(LIST_NODE* node) {
    return reinterpret_cast<TRAIN_PROMPT*>(node);
}

bool isPlainDiscrete(const TRAIN_PROMPT* prompt) {
    return !prompt->embedded && !prompt->inEmbedded;
}

uint32_t kindOf(const TRAIN_PROMPT* prompt) {
    if (prompt->embedded)
        return TRAIN_KIND_EMBEDDED;
    return prompt->inEmbedded ? TRAIN_KIND_IN_EMBEDDED : TRAIN_KIND_DISCRETE;
}

bool sameKind(const TRAIN_PROMPT* a, const TRAIN_PROMPT* b) {
    return a->embedded == b->embedded && a->inEmbedded == b->inEmbedded;
}

// Batch size for r prompts of a kind not yet batched: all of a few, about half of a middling
// number, so that the last two batches are near in size, and 8 of many.
uint32_t batchSize(uint32_t remaining) {
    if (remaining >= 16)
        return TRAIN_MAX_BATCH;
    if (remaining >= 9)
        return uint32_t(int(float(remaining) * 0.5f + 0.5f));
    return remaining;
}

RECOG_STATUS sendStartTraining(TRAIN_SYSTEM* training, TRAIN_PROMPT* first, uint16_t count) {
    uint16_t position = 0;
    if (LIST_getPosition(&training->prompts, &first->node, &position) != 0)
        return RECOG_FAILURE;
    TRAIN_HELPER_START_DATA data{}; // zeroed with its padding: all 8 bytes are sent
    data.firstPosition = position;
    data.count = count;
    const PMS_STATUS status = SYSMSG_send(training->queueId, training->helperQueueId,
                                          RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING, &data, sizeof data, 0);
    return status == PMS_SUCCESS ? RECOG_SUCCESS : RECOG_FAILURE;
}

// Marks the repetition collected when its VQ file is stored with a readable frame count.
bool takeStoredRepetition(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, TRAIN_PROMPT* prompt, uint32_t r) {
    std::string path;
    if (train::vqFilePath(hRecog, training->user, prompt->text, r, training->adapting != 0, &path) !=
        RECOG_SUCCESS)
        return false;
    uint32_t frames = 0;
    if (TRAIN_getVqUtteranceFrameCount(path.c_str(), &frames) != RECOG_SUCCESS)
        return false;
    if (frames > INT16_MAX) {
        OSIL::OSIL_Assert("dwFrameCount <= _I16_MAX", SOURCE, __LINE__);
        frames = INT16_MAX;
    }
    prompt->repetitionRecords[r].collected = 1;
    prompt->repetitionRecords[r].frameCount = int16_t(frames);
    return true;
}

// Visits the batch round-robin from its next index for a repetition still to record; prompts
// whose repetitions are all stored become recorded on the way.
bool findRepetitionInBatch(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training) {
    const uint16_t count = training->batchCount;
    if (count == 0) {
        training->batchNext = 0;
        return false;
    }
    for (uint16_t visited = 0; visited < count; ++visited) {
        const uint16_t index = uint16_t((training->batchNext + visited) % count);
        TRAIN_PROMPT* prompt = training->batch[index];
        if (prompt == nullptr || prompt->state != TRAIN_PROMPT_TO_RECORD)
            continue;
        for (uint32_t r = 0; r < prompt->repetitions; ++r) {
            if (prompt->repetitionRecords[r].collected || takeStoredRepetition(hRecog, training, prompt, r))
                continue;
            training->currentPrompt = prompt;
            training->currentRepetition = uint8_t(r);
            training->batchNext = uint16_t((index + 1) % count);
            return true;
        }
        prompt->state = TRAIN_PROMPT_RECORDED;
    }
    return false;
}

} // namespace

void TRAIN_selectNextRepetition(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return;
    OSIL::Guard guard(training->lock);
    // Each round either finds a repetition or records every prompt of the batch it chose, so
    // the prompts to record run out.
    for (;;) {
        if (findRepetitionInBatch(hRecog, training))
            return;
        if (!TRAIN_selectNextBatch(hRecog))
            break;
    }
    training->currentPrompt = nullptr;
    training->currentRepetition = 0;
}

bool TRAIN_selectNextBatch(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return false;
    OSIL::Guard guard(training->lock);
    if (training->useHelperThread && training->batchCount > 0 && training->batch[0] != nullptr &&
        isPlainDiscrete(training->batch[0])) {
        for (uint16_t i = 0; i < training->batchCount; ++i)
            if (training->batch[i] != nullptr)
                training->batch[i]->state = TRAIN_PROMPT_BEING_TRAINED;
        if (sendStartTraining(training, training->batch[0], training->batchCount) != RECOG_SUCCESS)
            OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", SOURCE, __LINE__);
    }

    TRAIN_PROMPT* first = nullptr;
    uint32_t size = 0;
    uint16_t taken = 0;
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr && taken < TRAIN_MAX_BATCH;
         node = LIST_getNext(node)) {
        TRAIN_PROMPT* prompt = asPrompt(node);
        if (prompt->state != TRAIN_PROMPT_TO_RECORD)
            continue;
        if (first == nullptr) {
            first = prompt;
            const uint32_t kind = kindOf(first);
            // A prompt sent back to recording is batched and counted again, so the difference
            // may wrap (a batch of 8) or be 0 (a batch of that prompt alone).
            size = batchSize(uint32_t(training->promptsPerKind[kind]) -
                             uint32_t(training->batchedPerKind[kind]));
        } else if (!sameKind(prompt, first) || taken >= size) {
            continue;
        }
        training->batch[taken++] = prompt;
        ++training->batchedPerKind[kindOf(prompt)];
    }
    for (uint16_t i = taken; i < TRAIN_MAX_BATCH; ++i)
        training->batch[i] = nullptr;
    training->batchCount = taken;
    training->batchNext = 0;
    return taken > 0;
}

RECOG_STATUS TRAIN_startFinalTraining(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(training->lock);
    const RECOG_STATUS reported =
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_START_COMPUTATION, training->eventData);
    if (reported != RECOG_SUCCESS)
        return reported;
    training->computation = 1;

    uint16_t position = 1;
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr;
         node = LIST_getNext(node), ++position) {
        if (asPrompt(node)->state != TRAIN_PROMPT_RECORDED)
            continue;
        const uint16_t count = uint16_t(LIST_getCount(&training->prompts) - position + 1);
        if (sendStartTraining(training, asPrompt(node), count) != RECOG_SUCCESS)
            return RECOG_FAILURE;
        break;
    }
    const PMS_STATUS sent = SYSMSG_send(training->queueId, training->helperQueueId,
                                        RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE, nullptr, 0, 0);
    return sent == PMS_SUCCESS ? RECOG_SUCCESS : RECOG_FAILURE;
}
