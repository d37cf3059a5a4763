// The training thread's end of an utterance: the captured frames written as utterance files, the
// checks of energy and length, the accepted repetition counted, the length consistency of a
// completed prompt, and what follows (the next prompt, the retry limit, the final training).
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"
#include "lib_vextrel/recognit/vq/FEAGC.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::SOURCE;
using train::ThreadContext;

// A prompt's rejection count at which all its repetitions are recorded again.
constexpr uint8_t RESTART_REJECTIONS = 4;
// Confidence of a training utterance for the gain control.
constexpr int32_t AGC_TRAINING_CONFIDENCE = 33;
// Bytes of the file path in the data of event 12.
constexpr size_t NEW_DATA_PATH_BYTES = 128;

std::shared_ptr<Recognizer::RecognizerEventInterface> diagnostics(RECOG_HANDLE hRecog) {
    return hRecog->hostInterfaces ? hRecog->hostInterfaces->getEventInterface() : nullptr;
}

void deleteVqFile(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, const TRAIN_PROMPT* prompt,
                  uint32_t repetition) {
    std::string path;
    if (train::vqFilePath(hRecog, training->user, prompt->text, repetition, training->adapting != 0, &path) !=
        RECOG_SUCCESS)
        return;
    if (auto fileIO = RECOG_getFileIO())
        fileIO->remove(path.c_str(), false);
}

bool allCollected(const TRAIN_PROMPT* prompt) {
    for (uint32_t r = 0; r < prompt->repetitions; ++r)
        if (!prompt->repetitionRecords[r].collected)
            return false;
    return true;
}

// Steps of a captured utterance up to its files: true when every builder collected its frames and
// the VQ file, which the trainer reads, was written.
bool writeUtteranceFiles(ThreadContext& context, uint32_t first, uint32_t last) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    const TRAIN_PROMPT* prompt = training->currentPrompt;
    FLDBUG_printfA("AUDIO_COLLECTION: Get All Frames {}, {}", first, last);
    for (auto& [type, builder] : training->builders) {
        FRONTEND_lockFrames(hRecog);
        const bool built = builder->build(hRecog, first, last);
        FRONTEND_unlockFrames(hRecog);
        if (!built)
            FLDBUG_printfA("TRAIN: Warning: Failed to get utterance from frontend ({}, {})", first, last);
    }
    FLDBUG_printfA("AUDIO_COLLECTION: Serialize Utterance Builders {}, {}, {}",
                   DidaruzuDovodoro::loggablePeerTextUtf8(training->user->name),
                   DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text), int(training->currentRepetition));
    bool vqWritten = false;
    for (auto& [type, builder] : training->builders) {
        // A builder that did not get its frames would write a file that cannot be read back.
        if (!builder->isComplete())
            continue;
        const bool written =
            builder->writeNamedFile(training->user->name, prompt->text, training->currentRepetition);
        if (!written)
            FLDBUG_printfA("TRAIN: Warning: Failed to write the utterance file of type {} ({}, {})", type,
                           DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text),
                           int(training->currentRepetition));
        if (type == UTTERANCE_FILE_TYPE_VQ)
            vqWritten = written;
    }
    for (auto& [type, builder] : training->builders)
        builder->reset();
    return vqWritten;
}

void reportNewVqData(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training) {
    FLDBUG_printfA("Sending VQ file {}", training->vqFileName);
    // The operator field as in the new-model event: the low half of the operator record's address.
    uint8_t data[TRAIN_EVENT_OPERATOR_SIZE + NEW_DATA_PATH_BYTES + 1] = {};
    const uint32_t operatorTag = uint32_t(reinterpret_cast<uintptr_t>(training->user));
    memcpy(data, &operatorTag, sizeof operatorTag);
    // A longer path is cut to 127 characters.
    const size_t pathLength = std::min(strlen(training->vqFileName), NEW_DATA_PATH_BYTES - 1);
    memcpy(data + TRAIN_EVENT_OPERATOR_SIZE, training->vqFileName, pathLength);
    data[TRAIN_EVENT_OPERATOR_SIZE + NEW_DATA_PATH_BYTES] = 0; // VQ, not raw audio
    if (train::reportTrainingEvent(hRecog, training, RECOG_EVENT_USER_NEW_DATA, data, sizeof data) !=
        RECOG_SUCCESS)
        RECOGEVENT_reportError(hRecog, 0x2001D, "Failed to report new data to the App.");
}

// Event 25 for every repetition of the prompt collected so far.
void reportPromptComplete(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, const TRAIN_PROMPT* prompt) {
    FLDBUG_printfA("AUDIO_COLLECTION: Report Prompt Complete");
    for (uint32_t r = 0; r < prompt->repetitions; ++r) {
        if (!prompt->repetitionRecords[r].collected)
            continue;
        uint8_t data[TRAIN_MAX_PATH + 2] = {};
        strncpy(reinterpret_cast<char*>(data), prompt->text, TRAIN_MAX_PATH);
        data[TRAIN_MAX_PATH + 1] = uint8_t(r);
        train::reportTrainingEvent(hRecog, training, RECOG_EVENT_TRAIN_PROMPT_COMPLETE, data, sizeof data);
    }
}

// Step 8: the accepted repetition counted, the prompt completed and checked, the next one chosen.
void countAcceptedRepetition(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    TRAIN_PROMPT* prompt = training->currentPrompt;
    TRAIN_REPETITION& repetition = prompt->repetitionRecords[training->currentRepetition];
    repetition.collected = 1;
    repetition.frameCount = training->uttFrameCount;
    ++training->collectedRepetitions;
    if (training->collectedRepetitions > training->totalRepetitions) {
        FLDBUG_printfA("TRAIN_PCT_INVALID - obtained = {}, total = {}", training->collectedRepetitions,
                       training->totalRepetitions);
        training->collectedRepetitions = training->totalRepetitions;
    }
    if (training->totalRepetitions != 0)
        train::reportProgress(hRecog, 0, training->collectedRepetitions * 100 / training->totalRepetitions);
    bool kept = false;
    if (allCollected(prompt)) {
        prompt->state = TRAIN_PROMPT_RECORDED;
        FLDBUG_printfA("TRAIN: Prompt complete: {} L0={}",
                       DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text),
                       prompt->repetitionRecords[0].frameCount);
        for (uint32_t r = 1; r < prompt->repetitions; ++r)
            FLDBUG_printfA("    L{}={}", r, prompt->repetitionRecords[r].frameCount);
        TRAIN_checkLengthConsistency(hRecog, prompt);
        kept = prompt->state == TRAIN_PROMPT_RECORDED;
    }
    if ((kept || prompt->embedded) && training->fileTypesWanted != 0)
        reportPromptComplete(hRecog, training, prompt);
    TRAIN_selectNextRepetition(hRecog);
}

// Step 9: the next prompt, the end at the retry limit, or the final training once all is recorded.
uint32_t afterUtterance(ThreadContext& context) {
    TRAIN_SYSTEM* training = context.training;
    if (training->currentPrompt != nullptr) {
        if (training->verifyFailCount > training->verifyFailLimit) {
            const uint32_t wait = train::stopTraining(context);
            RECOGEVENT_reportEvent(context.recog, RECOG_EVENT_TRAIN_TIMEOUT, nullptr);
            return wait;
        }
        return train::promptRepetition(context);
    }
    if (train::releaseFrontend(context)) {
        FLDBUG_printfA("TRAIN: Failed to stop frontend, Training failing.");
        return train::failTraining(context);
    }
    return train::startFinalTraining(context);
}

// A rejected repetition: its VQ file, already written, must not count as collected when the
// training is started again.
void discardRepetition(ThreadContext& context) {
    TRAIN_SYSTEM* training = context.training;
    if (training->currentPrompt != nullptr)
        deleteVqFile(context.recog, training, training->currentPrompt, training->currentRepetition);
}

} // namespace

bool TRAIN_verifyUtt(RECOG_HANDLE hRecog, float compensatedMaxEnergy, int32_t frameLength) {
    float maxEnergy = 118.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Train_MaximumUtteranceEnergy, &maxEnergy, false);
    const int32_t seconds = train::intParameter(SysParamInt::GreyFalcon_Train_MaximumUttSeconds, 7);
    const int32_t maxLength = int32_t(seconds * FRONTEND_FRAMES_PER_SECOND);
    if (compensatedMaxEnergy > maxEnergy) {
        FLDBUG_printfSplitA("TRAIN: verifyUtt(): Rejecting! <@@Energy of {:5.1f} > {:5.1f}\r\n",
                            compensatedMaxEnergy, maxEnergy);
        return false;
    }
    if (frameLength > maxLength) {
        FLDBUG_printfSplitA("TRAIN: verifyUtt(): Rejecting! <@@Length of {} > {} ({} seconds)\n", frameLength,
                            maxLength, seconds);
        if (hRecog != nullptr)
            if (auto events = diagnostics(hRecog))
                events->reportEvent(0x102, "%d %d %d", frameLength, maxLength, seconds);
        return false;
    }
    return true;
}

bool TRAIN_checkLengthConsistency(RECOG_HANDLE hRecog, TRAIN_PROMPT* prompt) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || prompt == nullptr || prompt->repetitions < 2)
        return true;
    const int32_t allowed = train::intParameter(SysParamInt::GreyFalcon_Train_RejectLengthDeltaPercent, 30);
    bool kept = true;
    for (uint32_t r = 0; r < prompt->repetitions; ++r) {
        if (!prompt->repetitionRecords[r].collected)
            continue;
        const int32_t length = prompt->repetitionRecords[r].frameCount;
        // A repetition without frames (a stored file can say so) is never consistent.
        int32_t percent = INT32_MAX;
        if (length > 0) {
            int32_t closest = INT32_MAX;
            for (uint32_t s = 0; s < prompt->repetitions; ++s)
                if (s != r)
                    closest =
                        std::min(closest, abs(length - int32_t(prompt->repetitionRecords[s].frameCount)));
            percent = int32_t(int64_t(closest) * 100 / length);
        }
        if (percent <= allowed)
            continue;
        kept = false;
        FLDBUG_printfSplitA("TRAIN: Rejected {}({}) <@@for length closest % ={} Allowed = {}",
                            DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text), r, percent, allowed);
        if (auto events = diagnostics(hRecog))
            events->reportEvent(0x104, "%s %u %d %d", prompt->text, r, percent, allowed);
        ++prompt->rejections;
        if (prompt->rejections < RESTART_REJECTIONS) {
            prompt->repetitionRecords[r].collected = 0;
            deleteVqFile(hRecog, training, prompt, r);
            continue;
        }
        FLDBUG_printfA("TRAIN: Rejected {} for {} times start over",
                       DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text), prompt->rejections);
        for (uint32_t s = 0; s < prompt->repetitions; ++s) {
            prompt->repetitionRecords[s].collected = 0;
            deleteVqFile(hRecog, training, prompt, s);
        }
        prompt->rejections = 0;
        break;
    }
    if (!kept)
        prompt->state = TRAIN_PROMPT_TO_RECORD;
    return kept;
}

uint32_t train::completeUtterance(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    // 1. A file's utterance ends with the file.
    if (training->fileInput && training->endOfInputFrame == TRAIN_NO_FRAME)
        return WAIT_FOREVER;
    // Cleared for a discarded repetition as well: in file-input mode a stale end would end the next
    // utterance at its first frame.
    training->endOfInputFrame = TRAIN_NO_FRAME;

    // 2. Speech came back during the end silence: the repetition is prompted again.
    if (training->speechResumed) {
        training->speechResumed = 0;
        return afterUtterance(context);
    }

    // 3. The frame at the tentative end carries the utterance's maxima.
    FRONTEND_lockFrames(hRecog);
    FRONTEND_FRAME* frame = nullptr;
    const FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(hRecog, training->tentativeEndFrame, &frame);
    if (status == FRONTEND_FRAME_NOT_AVAILABLE) {
        FLDBUG_printfA("TRAIN(uttComplete): expired TenativeEndUtt, frame ({}), reprompting.",
                       training->tentativeEndFrame);
        FRONTEND_unlockFrames(hRecog);
        return afterUtterance(context);
    }
    if (status == FRONTEND_FRAME_SUCCESS && frame != nullptr)
        training->currentFrame = *frame;
    FRONTEND_unlockFrames(hRecog);

    TRAIN_PROMPT* prompt = training->currentPrompt;
    if (prompt == nullptr || training->user == nullptr) {
        OSIL::OSIL_Assert("pTrain->pCurrentPrompt != NULL", SOURCE, __LINE__);
        return afterUtterance(context);
    }

    // 4. The utterance's files.
    const uint32_t first = training->uttStartFrame;
    const bool captured = training->uttFrameCount > 0 &&
                          writeUtteranceFiles(context, first, first + uint32_t(training->uttFrameCount) - 1);

    // 5. Its levels and length.
    const FRONTEND_FRAME& current = training->currentFrame;
    const float raw = current.fMaxUtteranceEnergy;
    const float compensated = current.fNoiseSubtractedMaxUtteranceEnergy;
    const int32_t length = int32_t(current.dwFrameNumber - first);
    FLDBUG_printfA("TRAIN: Utterance Max Energy: raw: {:5.2f}, compensated: {:5.2f}", raw, compensated);
    FLDBUG_printfA("TRAIN: start frame: {}   end frame: {}   frame length: {}", first, current.dwFrameNumber,
                   length);
    SOCKSEND_printfA(12, "Wrenlet", "TRAIN: start frame: {}   end frame: {}   frame length: {}\n", first,
                     current.dwFrameNumber, length);
    if (auto events = diagnostics(hRecog))
        events->reportEvent(0x105, "%s %d %lu %d", prompt->text, training->acceptedCount,
                            (unsigned long)first, length);

    // 6. The checks; an utterance whose VQ file could not be made counts as rejected too.
    if (!captured || !TRAIN_verifyUtt(hRecog, compensated, length)) {
        ++training->verifyFailCount;
        discardRepetition(context);
        return afterUtterance(context);
    }

    // 7. Accepted.
    if (training->agcTraining && hRecog->frontend != nullptr) {
        if (!(raw > 0.0f))
            OSIL::OSIL_Assert("fMaxUtteranceEnergy > 0", SOURCE, __LINE__);
        FEAGC_updateFromUtterance(&hRecog->frontend->agc, first, current.dwFrameNumber, raw, compensated,
                                  AGC_TRAINING_CONFIDENCE);
    }
    if (SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_SendVqFilesToHostEnable))
        reportNewVqData(hRecog, training);
    reportUtteranceEvent(context, 1);
    ++training->acceptedCount;
    training->noSpeechCount = 0;
    training->verifyFailCount = 0;

    // 8. Counted; 9. what follows.
    countAcceptedRepetition(context);
    return afterUtterance(context);
}
