// The training thread "RECOG training": its receive loop over the training queue, the enrolment
// states from idle to the wait for the helper, prompting, the fetching of the utterance's frames,
// and the stop and finish of a training.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "lib_vextrel/recognit/intake/SPCHDET.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <stdlib.h>
#include <string.h>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::SOURCE;
using train::ThreadContext;
using train::WAIT_FOREVER;
using train::WAIT_FRAME_MS;

// A received message; null for a receive that timed out.
struct Message {
    uint16_t type;
    // Points into the receive loop's single buffer, so it holds until the next receive. A handler
    // that needs a value longer must copy it.
    const uint8_t* data;
    uint16_t length;
};

uint32_t firstWord(const Message& message) {
    // A payload shorter than four bytes fills the first bytes and leaves the rest zero; a message
    // without data therefore reads as 0.
    uint32_t value = 0;
    memcpy(&value, message.data, message.length < sizeof value ? message.length : sizeof value);
    return value;
}

uint32_t secondWord(const Message& message) {
    uint32_t value = 0;
    // The second value is read only when both are complete: a payload of 6 bytes gives 0, not half
    // a number.
    if (message.length >= 2 * sizeof value)
        memcpy(&value, message.data + sizeof value, sizeof value);
    return value;
}

std::shared_ptr<Recognizer::RecognizerEventInterface> diagnostics(RECOG_HANDLE hRecog) {
    // Null when the host supplied no interfaces, so callers test the result before they report.
    return hRecog->hostInterfaces ? hRecog->hostInterfaces->getEventInterface() : nullptr;
}

uint32_t newestFrame(RECOG_HANDLE hRecog) {
    return hRecog->frontend != nullptr ? FRONTEND_getNewestFrameNumber(hRecog->frontend) : 0;
}

bool isFrontendFailureReply(uint16_t type) {
    return type == RECOG_FRONTEND_SYSMSG_START_FAILED || type == RECOG_FRONTEND_SYSMSG_STOP_FAILED ||
           type == RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN || type == RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER;
}

bool isFrontendSuccessReply(uint16_t type) {
    return type == RECOG_FRONTEND_SYSMSG_STARTED || type == RECOG_FRONTEND_SYSMSG_STOPPED ||
           type == RECOG_FRONTEND_SYSMSG_REGISTERED || type == RECOG_FRONTEND_SYSMSG_RESET_DONE;
}

// The rest of a wait that a message did not restart.
uint32_t remainingWait(const ThreadContext& context) {
    // The signed difference stays right when the tick counter wraps: with the deadline at 50 and
    // the clock at 0xFFFFFFF0, 66 ms are left. A deadline already passed gives 0, so the next
    // receive does not block and the time-out is handled at once.
    const int32_t left = int32_t(context.deadline - OSIL::getTickCount());
    return left > 0 ? uint32_t(left) : 0;
}

uint32_t waitUntil(ThreadContext& context, uint32_t milliseconds) {
    // The deadline is kept beside the returned wait, so that a message which does not restart the
    // wait can resume it through remainingWait instead of starting the full time again.
    context.deadline = OSIL::getTickCount() + milliseconds;
    return milliseconds;
}

// ---- Set-up -------------------------------------------------------------------------------------

// The settings each training reads when it starts.
void readTrainingSetup(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training) {
    training->overlapAllowance = train::overlapAllowance(hRecog);
    training->noSpeechLimit = uint32_t(train::intParameter(SysParamInt::NoSpeechHeardRetryCount, 4));
    training->verifyFailLimit =
        uint32_t(train::intParameter(SysParamInt::GreyFalcon_Train_MaxVerifyUttFailures, 4));
    // Converts milliseconds to frames at 84.807693 frames a second and cuts off the fraction: the
    // default of 500 ms gives 42.4, so 42 frames.
    training->endSilenceFrames = int32_t(
        train::intParameter(SysParamInt::GreyFalcon_Train_EndSilenceMilliseconds, 500) * 84.807693 / 1000.0);
    training->tentativeEndFrame = 0;
    int32_t codewords = train::intParameter(SysParamInt::GreyFalcon_Train_CodewordsPerObservation, 3);
    // The count selects a row of the weight table below, so it must lie between 1 and 3; a setting
    // outside is moved to the nearer end and logged.
    if (codewords < 1) {
        FLDBUG_printfA(
            "RECOG_TRAINER: Warning: Illegal trainer number of codewords to use config param ({}).  "
            "Using 1",
            codewords);
        codewords = 1;
    } else if (codewords > 3) {
        FLDBUG_printfA(
            "RECOG_TRAINER: Warning: Illegal trainer number of codewords to use config param ({}).  "
            "Using max ({})",
            codewords, 3);
        codewords = 3;
    }
    training->codewordsPerObservation = codewords;
    training->agcTraining = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Agc_TrainingEnable) ? 1 : 0;
    static const float WEIGHTS[3][3] = {{1.0f, 0.0f, 0.0f}, {0.7f, 0.3f, 0.0f}, {0.65f, 0.25f, 0.10f}};
    // Row codewords - 1 applies: with 2 codewords the weights are 0.7 and 0.3. All three places
    // are written on each start, the unused ones with the log form of 0, so no weight of an
    // earlier training with more codewords remains.
    for (int32_t c = 0; c < 3; ++c) {
        const float weight = WEIGHTS[codewords - 1][c];
        training->codewordWeights[c] = c < codewords ? LOGMATH_fromFloat(weight) : LOGMATH_fromFloat(0.0f);
        if (c < codewords && training->printLevel > 0)
            FLDBUG_printfA("RECOG_TRAINER: Trainer codeword {} of {} weight: {:g}", c + 1, codewords, weight);
    }
}

// ---- Finish -------------------------------------------------------------------------------------

// The end of every training: status 0, or RECOG_TRAINING_ABORTED after an abort.
uint32_t finishTraining(ThreadContext& context, RECOG_STATUS status) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    // The end of computation is reported only for a training whose flag says that computation
    // began, and the flag is cleared so that it is reported once.
    if (training->computation) {
        training->computation = 0;
        OSIL::Guard guard(training->lock);
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_END_COMPUTATION, training->eventData);
    }
    {
        // The prompts are freed and the pointer to the current one cleared under one hold of the
        // lock, so another thread that takes the lock never finds a pointer to a freed prompt.
        OSIL::Guard guard(training->lock);
        TRAIN_freePrompts(hRecog);
        training->currentPrompt = nullptr;
        training->currentRepetition = 0;
        training->state = TRAIN_IDLE;
    }
    // Before the recognizer is free again, so that a training started next finds its files as
    // they will stay.
    if (status == RECOG_TRAINING_ABORTED && training->deleteAllAtStart)
        train::deleteAllUtteranceFiles();
    // An adaptation leaves the recognizer's mode as it is.
    if (!training->adapting) {
        OSIL::Guard guard(hRecog->instanceLock);
        hRecog->mode.store(RECOG_MODE_IDLE);
    }
    // Reported last, with the locks released and the state idle, so that a receiver which starts
    // the next training at once meets no remains of this one.
    RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_DONE, nullptr);
    return WAIT_FOREVER;
}

// ---- Utterance start ----------------------------------------------------------------------------

uint32_t startUtterance(ThreadContext& context, uint32_t frame) {
    TRAIN_SYSTEM* training = context.training;
    training->uttStartFrame = frame;
    // Fetching begins at the frame the speech event named, which may lie well behind the newest
    // one; the states that follow catch up frame by frame.
    training->nextFrame = frame;
    training->uttFrameCount = 0;
    training->speechResumed = 0;
    // The verify-fail count is cleared only by an accepted utterance: cleared here as well, a
    // word that is always rejected would be prompted for ever.
    training->noSpeechCount = 0;
    train::reportUtteranceEvent(context, 0);
    std::string path;
    // Without a usable path the utterance goes on with an empty file name. The length is checked
    // before the copy below, which includes the terminating zero.
    if (training->currentPrompt == nullptr ||
        train::vqFilePath(context.recog, training->user, training->currentPrompt->text,
                          training->currentRepetition, training->adapting != 0, &path) != RECOG_SUCCESS ||
        path.size() > TRAIN_MAX_PATH) {
        OSIL::OSIL_Assert("recogStatus == RECOG_SUCCESS", SOURCE, __LINE__);
        path.clear();
    }
    memcpy(training->vqFileName, path.c_str(), path.size() + 1);
    train::setState(training, TRAIN_WAITING_FOR_ENDING_SILENCE);
    // A wait of 0 makes the next receive return at once. With no message queued it reports a
    // time-out, and that is what drives the frame fetching.
    return 0;
}

// ---- Frames -------------------------------------------------------------------------------------

enum class Fetched { FRAME, LATER };

// Under the frame lock: the next frame into the current frame (the oldest one when it has left the
// ring). A frame of the padded-speech state UNINITIALIZED is left where it is when `decidedOnly`.
Fetched fetchNextFrame(ThreadContext& context, bool decidedOnly, const char* unknownText) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    FRONTEND_FRAME* frame = nullptr;
    FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(hRecog, training->nextFrame, &frame);
    // A frame number above the newest one has not been produced yet, so the answer is "pending".
    // With nextFrame 120 and newest 118 the caller tries again later; with newest 5000 the frame
    // has left the ring and the branch below applies.
    if (status == FRONTEND_FRAME_NOT_AVAILABLE && training->nextFrame > newestFrame(hRecog))
        status = FRONTEND_FRAME_PENDING;
    if (status == FRONTEND_FRAME_NOT_AVAILABLE) {
        OSIL::OSIL_Assert("frameStatus != FRONTEND_FRAME_NOT_AVAILABLE", SOURCE, __LINE__);
        uint32_t oldest = FRONTEND_INVALID_FRAME_NUMBER;
        status = FRONTEND_getOldestFramePointer(hRecog, &oldest, &frame);
        if (status != FRONTEND_FRAME_SUCCESS || frame == nullptr) {
            FLDBUG_printfA("FRONTEND_getOldestFramePointer failed - {}", int(status));
            return Fetched::LATER;
        }
        // Reading continues at the oldest frame still held; the frames in between are lost to this
        // utterance.
        training->nextFrame = oldest;
    } else if (status == FRONTEND_FRAME_PENDING) {
        return Fetched::LATER;
    } else if (status != FRONTEND_FRAME_SUCCESS || frame == nullptr) {
        FLDBUG_printfA(fmt::runtime(unknownText), int(status));
        return Fetched::LATER;
    }
    // nextFrame is not advanced here, so the same frame is read again once the speech detector has
    // decided on it.
    if (decidedOnly && frame->speechInfo.ePaddedSpeech == SPCHDET_DETECT_UNINITIALIZED)
        return Fetched::LATER;
    // Copied by value, because the ring may reuse the frame's place as soon as the caller releases
    // the frame lock.
    training->currentFrame = *frame;
    ++training->nextFrame;
    return Fetched::FRAME;
}

// State 4: frames are taken into the utterance while the padded speech lasts.
uint32_t fetchEndingSilence(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    FRONTEND_lockFrames(hRecog);
    // The end of input can lie before the end of the padded speech, and no later frame would come
    // to end the wait. The last frame read becomes the tentative end: with nextFrame 301 and the
    // input ending at 300, that is 300.
    if (training->fileInput && training->endOfInputFrame != TRAIN_NO_FRAME &&
        training->nextFrame > training->endOfInputFrame) {
        // No frame beyond the end of the input belongs to the utterance.
        FLDBUG_printfA("TRAIN(waitEndSil): End of input file reached at dwFrameToGet: {}",
                       training->nextFrame);
        training->tentativeEndFrame = training->nextFrame - 1;
        train::setState(training, TRAIN_WAITING_FOR_ENDING_SILENCE_DELAY);
        FRONTEND_unlockFrames(hRecog);
        return 0;
    }
    const Fetched fetched = fetchNextFrame(
        context, false, "TRAIN(waitEndSil): Attempt to get frame returned unknown frameStatus - {}");
    // The count stops at 32767 instead of overflowing; frames are still fetched beyond that.
    if (fetched == Fetched::FRAME && training->uttFrameCount < INT16_MAX)
        ++training->uttFrameCount;
    FRONTEND_unlockFrames(hRecog);
    // The receive waits this long for a message, and its time-out brings the thread back here for
    // the same frame.
    if (fetched == Fetched::LATER)
        return WAIT_FRAME_MS;
    if (training->currentFrame.speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON)
        return 0;
    // The first frame outside the padded speech is the tentative end, from which the next state
    // measures the silence.
    training->tentativeEndFrame = training->currentFrame.dwFrameNumber;
    train::setState(training, TRAIN_WAITING_FOR_ENDING_SILENCE_DELAY);
    return 0;
}

// State 5: the end silence after the utterance, watched for renewed speech.
uint32_t fetchEndingSilenceDelay(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    // Unlike the state before, this check does not ask for file-input mode: once an end of input
    // is known, no further frame can complete the silence, so the utterance is complete.
    if (training->endOfInputFrame != TRAIN_NO_FRAME && training->nextFrame > training->endOfInputFrame) {
        FLDBUG_printfA("TRAIN(waitEndSilDelay) - EOIF frame reached {}", training->nextFrame);
        train::setState(training, TRAIN_UTTERANCE_COMPLETE);
        return 0;
    }
    FRONTEND_lockFrames(hRecog);
    const Fetched fetched = fetchNextFrame(
        context, true, "TRAIN(waitEndSilDelay): Attempt to get frame returned unknown frameStatus - {}");
    FRONTEND_unlockFrames(hRecog);
    if (fetched == Fetched::LATER)
        return WAIT_FRAME_MS;
    const FRONTEND_FRAME& frame = training->currentFrame;
    // Renewed speech restarts the silence count. With 42 silence frames and a tentative end at 200
    // the utterance completes at frame 242; speech at frame 210 moves the end to 211 and
    // completion to 253. When merging is allowed, speech does not move the end.
    if (frame.speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON && !training->allowMerging) {
        if (!training->speechResumed)
            FLDBUG_printfA("TRAIN: Speech Detector turned back on while waiting for silence, example will be "
                           "discarded.");
        training->speechResumed = 1;
        training->tentativeEndFrame = frame.dwFrameNumber + 1;
        return 0;
    }
    // Compared in 64 bits, so the sum cannot wrap near the top of the frame numbers.
    if (int64_t(frame.dwFrameNumber) >= int64_t(training->tentativeEndFrame) + training->endSilenceFrames)
        train::setState(training, TRAIN_UTTERANCE_COMPLETE);
    return 0;
}

// ---- Messages of the recording states ------------------------------------------------------------

struct StateTexts {
    // Both texts are format strings used through fmt::runtime, so the compiler does not check
    // them. Each must take exactly one argument: the end frame here, the message type in the one
    // below.
    const char* endOfInput;
    const char* unknown;
};

// Handling shared by the recording states; true when the message was one of them.
uint32_t commonMessage(ThreadContext& context, const Message& message, const StateTexts& texts,
                       uint32_t unchangedWait) {
    // The result is the wait for the next receive: unchangedWait as the caller gave it, except
    // after an abort, where stopTraining decides. An abort also changes the state, so a caller
    // that goes on afterwards must look at the state again.
    TRAIN_SYSTEM* training = context.training;
    switch (message.type) {
    case RECOG_TRAIN_SYSMSG_HELPER_RESULT: {
        const uint32_t status = firstWord(message);
        // A failed trainer run asks for an abort but leaves state and wait alone; the recording
        // stops when the abort message is handled. The aborted status is not expected while
        // recording, because after an abort the thread is already in
        // TRAIN_WAITING_FOR_HELPER_ABORT.
        if (status == RECOG_TRAINING_ABORTED)
            OSIL::OSIL_Assert("u32TrainStatus != RECOG_TRAINING_ABORTED", SOURCE, __LINE__);
        else if (status != RECOG_SUCCESS)
            RECOG_abortTrain(context.recog);
        return unchangedWait;
    }
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        // Kept for the frame-fetching states, which stop reading once nextFrame passes it.
        training->endOfInputFrame = firstWord(message);
        FLDBUG_printfA(fmt::runtime(texts.endOfInput), training->endOfInputFrame);
        RECOGEVENT_reportEvent(context.recog, RECOG_EVENT_END_OF_INPUT_FILE, nullptr);
        return unchangedWait;
    case RECOG_TRAIN_SYSMSG_ABORT:
        return train::stopTraining(context);
    // receiveLoop leaves on the exit message before it dispatches, so this case only keeps the
    // message from being logged as unknown.
    case RECOG_TRAIN_SYSMSG_EXIT:
        return unchangedWait;
    default:
        FLDBUG_printfA(fmt::runtime(texts.unknown), message.type);
        return unchangedWait;
    }
}

// No speech after the prompt (time-out, or the end of the input file in file-input mode).
uint32_t noSpeech(ThreadContext& context) {
    TRAIN_SYSTEM* training = context.training;
    RECOGEVENT_reportEvent(context.recog, RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT, nullptr);
    ++training->noSpeechCount;
    // With a limit of 4, the first three silent prompts are repeated and the fourth stops the
    // training. startUtterance clears the count, so only silent prompts in a row add up.
    if (training->noSpeechCount >= training->noSpeechLimit) {
        const uint32_t wait = train::stopTraining(context);
        RECOGEVENT_reportEvent(context.recog, RECOG_EVENT_TRAIN_TIMEOUT, nullptr);
        return wait;
    }
    // The old end must be forgotten before the repetition is prompted again. Otherwise the next
    // utterance's frames would lie beyond it and the utterance would end at once.
    training->endOfInputFrame = TRAIN_NO_FRAME;
    return train::promptRepetition(context);
}

// ---- States -------------------------------------------------------------------------------------

uint32_t idleState(ThreadContext& context, const Message* message) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    // Idle waits without a time limit, so a time-out here is unexpected.
    if (message == nullptr) {
        OSIL::OSIL_Assert("FALSE", SOURCE, __LINE__);
        return WAIT_FOREVER;
    }
    switch (message->type) {
    case RECOG_TRAIN_SYSMSG_START: {
        {
            OSIL::Guard guard(training->lock);
            training->startQueued = 0;
        }
        readTrainingSetup(hRecog, training);
        // Guards the division. A training may start with some repetitions already collected: 3 of
        // 12 are reported as 25 percent.
        if (training->totalRepetitions != 0) {
            const uint32_t percent = training->collectedRepetitions * 100 / training->totalRepetitions;
            if (percent != 0)
                train::reportProgress(hRecog, 0, percent);
        }
        // Without a user nothing is recorded; the start then goes straight to the final training
        // of whatever prompts exist.
        if (training->user != nullptr)
            TRAIN_selectNextRepetition(hRecog);
        if (training->user != nullptr && training->currentPrompt != nullptr) {
            // Raw audio is asked for before the front end starts, so the first frames already have
            // it. The flag tells releaseFrontend to give it back.
            if (training->fileTypesWanted & (1 << UTTERANCE_FILE_TYPE_RAW_AUDIO)) {
                FRONTEND_setRawAudioUser(hRecog->frontend, true);
                training->rawAudioRetained = 1;
            }
            // A true result means failure. frontendInUse is set only after success; stopTraining
            // checks the front end's own state as well, so a start that failed halfway is still
            // undone.
            if (FRONTEND_registerAndStart(hRecog, training->queueId, FRONTEND_CUSTOMER_SPEECH_EVENT,
                                          SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH)) {
                FLDBUG_printfA("TRAIN: Failed to start frontend, Training failing.");
                return train::failTraining(context);
            }
            training->frontendInUse = 1;
            training->acceptedCount = 0;
            training->noSpeechCount = 0;
            training->verifyFailCount = 0;
            training->endOfInputFrame = TRAIN_NO_FRAME;
            if (auto events = diagnostics(hRecog))
                events->reportEvent(0x107, "%s", training->user->name);
            SOCKSEND_printfA(1, "TrainBegin", "TrainBegin\n");
            return train::promptRepetition(context);
        }
        // There are prompts but no repetition left to record, as when all were collected earlier:
        // the helper can begin at once.
        if (LIST_getCount(&training->prompts) != 0)
            return train::startFinalTraining(context);
        // Nothing to record and nothing to train (every word configured without repetitions):
        // the training ends through the failure path instead of holding the recognizer for ever.
        FLDBUG_printfA("TRAIN: Nothing to record or train, Training failing.");
        return train::failTraining(context);
    }
    case RECOG_TRAIN_SYSMSG_HELPER_RESULT:
        if (firstWord(*message) != RECOG_SUCCESS)
            RECOG_abortTrain(hRecog);
        return WAIT_FOREVER;
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT:
        FLDBUG_printfA("TRAIN(Idle): ignoring utterance starting at frame {}", firstWord(*message));
        return WAIT_FOREVER;
    // An end of input that arrives while idle belongs to no utterance, so it is forgotten instead
    // of cutting short the next training.
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        FLDBUG_printfA("WARNING: Received END_OF_INPUT_FILE in train idle");
        training->endOfInputFrame = TRAIN_NO_FRAME;
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_END_OF_INPUT_FILE, nullptr);
        return WAIT_FOREVER;
    case RECOG_TRAIN_SYSMSG_PROMPT_DONE:
    case RECOG_TRAIN_SYSMSG_ABORT:
    case RECOG_TRAIN_SYSMSG_EXIT:
        return WAIT_FOREVER;
    default:
        FLDBUG_printfA("TRAIN:  Unknown message type {} in idle", message->type);
        return WAIT_FOREVER;
    }
}

uint32_t waitingForPromptDone(ThreadContext& context, const Message* message) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    if (message == nullptr) {
        // The host did not confirm the prompt in time. The helper is told to stop before the
        // time-out is reported.
        const uint32_t wait = train::stopTraining(context);
        // The helper may be filling the buffer with a new model's data meanwhile.
        OSIL::Guard guard(training->lock);
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_PROMPT_TIMEOUT, training->eventData);
        return wait;
    }
    switch (message->type) {
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT:
        // Speech that starts while the prompt still plays is only remembered, with its frame and
        // time. Whether it counts is decided when the prompt is done, for which the full wait
        // starts again.
        training->speechDuringPromptFrame = firstWord(*message);
        training->speechDuringPromptTime = secondWord(*message);
        return waitUntil(context, training->promptDoneWaitMs);
    case RECOG_TRAIN_SYSMSG_PROMPT_DONE: {
        const uint32_t newest = newestFrame(hRecog);
        if (auto events = diagnostics(hRecog))
            events->reportEvent(0x108, "%lu", (unsigned long)newest);
        const char* text = training->currentPrompt != nullptr ? training->currentPrompt->text : "";
        FLDBUG_printfA("RRREPLAY MARKER:  Prompting for >>{}<<\r\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(text));
        SOCKSEND_printfA(9, "Prompt", "RRREPLAY MARKER:  Prompting for >>{}<<\r\n", text);
        // A speaker may start slightly before the prompt ends. With an allowance of 250, speech
        // that began 200 ms before this message is taken as the utterance, from its first frame;
        // speech from 400 ms before is ignored and the user is still expected to speak.
        if (training->speechDuringPromptFrame != TRAIN_NO_FRAME) {
            const uint32_t overlap = OSIL::getTickCount() - training->speechDuringPromptTime;
            if (int64_t(overlap) <= int64_t(training->overlapAllowance)) {
                FLDBUG_printfA("TRAIN(waitPromptDone): start of speech - prompt overlap: {}", overlap);
                FLDBUG_printfA("next state is TRAIN_WAITING_FOR_ENDING_SILENCE");
                return startUtterance(context, training->speechDuringPromptFrame);
            }
            FLDBUG_printfA("TRAIN(waitPromptDone): ignoring utterance starting at frame {}",
                           training->speechDuringPromptFrame);
        }
        FLDBUG_printfA("next state is TRAIN_WAITING_FOR_SPEECH");
        train::setState(training, TRAIN_WAITING_FOR_SPEECH);
        // With file input there is no time limit on speech, because the end of the input ends the
        // wait instead.
        if (training->fileInput)
            return WAIT_FOREVER;
        return waitUntil(context, train::WAIT_SPEECH_MS);
    }
    default:
        return commonMessage(context, *message,
                             {"TRAIN(waitPromptDone) - Received END_OF_INPUT_FILE with frame {}",
                              "TRAIN: Unknown message type {} in waiting for prompt done"},
                             remainingWait(context));
    }
}

uint32_t waitingForSpeech(ThreadContext& context, const Message* message) {
    TRAIN_SYSTEM* training = context.training;
    if (message == nullptr)
        return noSpeech(context);
    // File input keeps its unlimited wait; live input gets the rest of the time it had, so
    // unrelated messages cannot prolong the wait.
    const uint32_t unchanged = training->fileInput ? WAIT_FOREVER : remainingWait(context);
    switch (message->type) {
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT:
        return startUtterance(context, firstWord(*message));
    case RECOG_FRONTEND_SYSMSG_AUDIO_END: {
        // commonMessage comes first because it stores the end frame and reports the end of input;
        // noSpeech then clears that frame before it prompts again. With live input the wait simply
        // goes on.
        const uint32_t wait =
            commonMessage(context, *message,
                          {"TRAIN(waitingForSpeech) - Received END_OF_INPUT_FILE with frame {}",
                           "TRAIN: Unknown message type {} "
                           "in waiting for speech"},
                          unchanged);
        return training->fileInput ? noSpeech(context) : wait;
    }
    default:
        return commonMessage(context, *message,
                             {"TRAIN(waitingForSpeech) - Received END_OF_INPUT_FILE with frame {}",
                              "TRAIN: Unknown message type {} in waiting for speech"},
                             unchanged);
    }
}

uint32_t waitingForEndingSilence(ThreadContext& context, const Message* message) {
    // The time-out is the normal case in this state: the handlers return 0 or a short wait, so
    // messages are taken between frames and one frame is read whenever the queue is empty.
    if (message == nullptr)
        return fetchEndingSilence(context);
    if (message->type == RECOG_FRONTEND_SYSMSG_SPEECH_EVENT) {
        FLDBUG_printfA("TRAIN(waitEndSil): ignoring utterance starting at frame {}", firstWord(*message));
        return 0;
    }
    return commonMessage(context, *message,
                         {"TRAIN(waitEndSil) - received END_OF_INPUT_FILE with frame {}",
                          "TRAIN: Unknown message type {} in waiting for ending silence"},
                         0);
}

uint32_t waitingForEndingSilenceDelay(ThreadContext& context, const Message* message) {
    if (message == nullptr)
        return fetchEndingSilenceDelay(context);
    // The message is only logged. Renewed speech is recognized from the frames themselves, which
    // keeps its place in the utterance exact.
    if (message->type == RECOG_FRONTEND_SYSMSG_SPEECH_EVENT) {
        FLDBUG_printfA("TRAIN(waitEndSilDelay): start of speech received at frame {}", firstWord(*message));
        return 0;
    }
    return commonMessage(context, *message,
                         {"TRAIN(waitEndSilDelay) - Received END_OF_INPUT_FILE with frame {}",
                          "TRAIN: Unknown message type {} in waiting for end silence delay"},
                         0);
}

uint32_t utteranceComplete(ThreadContext& context, const Message* message) {
    if (message != nullptr) {
        if (message->type == RECOG_FRONTEND_SYSMSG_SPEECH_EVENT)
            FLDBUG_printfA("TRAIN(uttComplete) - WARNING: Start of speech msg received at {}",
                           firstWord(*message));
        else
            commonMessage(context, *message,
                          {"TRAIN(uttComplete) - Reveived END_OF_INPUT_FILE with frame {}",
                           "Unknown message - {} received in TRAIN_processinTrainingUtterance"},
                          0);
        // An abort stopped the training: the utterance is no longer wanted.
        if (context.training->state != TRAIN_UTTERANCE_COMPLETE)
            return WAIT_FOREVER;
    }
    return train::completeUtterance(context);
}

uint32_t waitingForHelperDone(ThreadContext& context, const Message* message) {
    // This state waits without a time limit for the helper's answer, so a time-out is unexpected.
    if (message == nullptr) {
        OSIL::OSIL_Assert("FALSE", SOURCE, __LINE__);
        return WAIT_FOREVER;
    }
    switch (message->type) {
    case RECOG_TRAIN_SYSMSG_HELPER_DONE:
        return finishTraining(context, RECOG_SUCCESS);
    case RECOG_TRAIN_SYSMSG_HELPER_RESULT: {
        // A failed run does not end the training here: it asks for the abort, and the state stays
        // until the abort message or the helper's final answer arrives.
        const uint32_t status = firstWord(*message);
        if (status == RECOG_TRAINING_ABORTED)
            OSIL::OSIL_Assert("u32TrainStatus != RECOG_TRAINING_ABORTED", SOURCE, __LINE__);
        else if (status != RECOG_SUCCESS)
            RECOG_abortTrain(context.recog);
        return WAIT_FOREVER;
    }
    case RECOG_TRAIN_SYSMSG_ABORT:
        return train::stopTraining(context);
    case RECOG_TRAIN_SYSMSG_EXIT:
        return WAIT_FOREVER;
    default:
        FLDBUG_printfA("TRAIN: Unknown message type {} in waiting for helper done", message->type);
        return WAIT_FOREVER;
    }
}

uint32_t waitingForHelperAbort(ThreadContext& context, const Message* message) {
    if (message == nullptr) {
        OSIL::OSIL_Assert("FALSE", SOURCE, __LINE__);
        return WAIT_FOREVER;
    }
    switch (message->type) {
    // Either answer ends the training. The helper may have finished before it saw the abort; its
    // "done" then counts as success, and finishTraining does not delete the utterance files.
    case RECOG_TRAIN_SYSMSG_HELPER_ABORTED:
        return finishTraining(context, RECOG_TRAINING_ABORTED);
    case RECOG_TRAIN_SYSMSG_HELPER_DONE:
        return finishTraining(context, RECOG_SUCCESS);
    // Late messages of the stopped training. A second abort is dropped too, since the helper has
    // already been told.
    case RECOG_TRAIN_SYSMSG_PROMPT_DONE:
    case RECOG_TRAIN_SYSMSG_HELPER_RESULT:
    case RECOG_TRAIN_SYSMSG_ABORT:
    case RECOG_TRAIN_SYSMSG_EXIT:
        return WAIT_FOREVER;
    default:
        FLDBUG_printfA("TRAIN: Unknown message type {} in waiting for helper to abort", message->type);
        return WAIT_FOREVER;
    }
}

// The handler of the current state; false for a state outside the table.
bool dispatch(ThreadContext& context, const Message* message, uint32_t* wait) {
    // The state is read afresh for each message, because the handler before may have changed it.
    // *wait is written only for a state in the table.
    switch (context.training->state) {
    case TRAIN_IDLE:
        *wait = idleState(context, message);
        return true;
    case TRAIN_WAITING_FOR_PROMPT_DONE:
        *wait = waitingForPromptDone(context, message);
        return true;
    case TRAIN_WAITING_FOR_SPEECH:
        *wait = waitingForSpeech(context, message);
        return true;
    case TRAIN_WAITING_FOR_ENDING_SILENCE:
        *wait = waitingForEndingSilence(context, message);
        return true;
    case TRAIN_WAITING_FOR_ENDING_SILENCE_DELAY:
        *wait = waitingForEndingSilenceDelay(context, message);
        return true;
    case TRAIN_UTTERANCE_COMPLETE:
        *wait = utteranceComplete(context, message);
        return true;
    case TRAIN_WAITING_FOR_HELPER_DONE:
        *wait = waitingForHelperDone(context, message);
        return true;
    case TRAIN_WAITING_FOR_HELPER_ABORT:
        *wait = waitingForHelperAbort(context, message);
        return true;
    default:
        return false;
    }
}

// Receives and handles the training queue's messages until the exit message or a receive error.
void receiveLoop(ThreadContext& context, uint8_t* buffer) {
    TRAIN_SYSTEM* training = context.training;
    // Starts without a time limit: until a training starts there is nothing to time. Afterwards
    // the value the last handler returned decides how long the next receive blocks.
    uint32_t wait = WAIT_FOREVER;
    for (;;) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status = SYSMSG_receive(training->queueId, &header, buffer, wait);
        if (status == PMS_SUCCESS) {
            if (header.msgType == RECOG_TRAIN_SYSMSG_EXIT)
                break;
            // Front-end replies are handled here, before the state handlers, as they can arrive in
            // whatever state the training has reached by then.
            if (isFrontendFailureReply(header.msgType)) {
                FLDBUG_printfA("TRAIN: Frontend got failure message - {}", header.msgType);
                // A training that is stopping or over has nothing left to fail.
                if (training->state != TRAIN_IDLE && training->state != TRAIN_WAITING_FOR_HELPER_ABORT)
                    wait = train::failTraining(context);
                continue;
            }
            if (isFrontendSuccessReply(header.msgType)) {
                // The waits for prompt done and for speech go on as they were.
                if (training->state == TRAIN_WAITING_FOR_PROMPT_DONE ||
                    (training->state == TRAIN_WAITING_FOR_SPEECH && !training->fileInput))
                    wait = remainingWait(context);
                // In the other states the wait stays as it was; there it is 0, the short frame
                // wait or unlimited, none of which depends on a deadline.
                continue;
            }
            const Message message{header.msgType, buffer, header.dataLen};
            if (!dispatch(context, &message, &wait)) {
                FLDBUG_printfA("TRAIN:  Unknown train state");
                break;
            }
        } else if (status == PMS_NO_MESSAGE) {
            // A null message stands for the time-out. Each state gives it its own meaning: a
            // missing prompt confirmation, no speech, or the next frame to fetch.
            if (!dispatch(context, nullptr, &wait)) {
                FLDBUG_printfA("TRAIN:  Unknown train state");
                break;
            }
        } else {
            FLDBUG_printfA("TRAIN: RECOG_FAILURE sysmsgStatus={}, trainState={}, msgType={}, pRxBuffer={}",
                           status, training->state, header.msgType, static_cast<const void*>(buffer));
            // An error of the queue ends the loop like an exit message, and TRAIN_threadMain then
            // cleans up.
            break;
        }
    }
}

} // namespace

namespace train {

int32_t overlapAllowance(RECOG_HANDLE hRecog) {
    int32_t allowance = train::intParameter(SysParamInt::GreyFalcon_Train_SpeechStartPromptDoneOverlap, 250);
    // The audio output's own delay is added, since the user hears the prompt end that much later:
    // with 250 configured and a delay of 120 the allowance is 370.
    auto audio = hRecog->hostInterfaces ? hRecog->hostInterfaces->getAudioInput() : nullptr;
    if (audio)
        allowance += audio->getSpeechOutDelay();
    return allowance;
}

void setState(TRAIN_SYSTEM* training, int32_t state) {
    // Takes the lock itself. finishTraining and TRAIN_threadMain, which change the state together
    // with other fields, assign it directly under the lock they hold.
    OSIL::Guard guard(training->lock);
    training->state = state;
}

RECOG_STATUS reportTrainingEvent(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, uint32_t number,
                                 const void* data, size_t length) {
    OSIL::Guard guard(training->lock);
    // The buffer is shared by several events and with the helper thread. It is cleared so that
    // nothing of an earlier event is sent along, and the lock is held until the report returns so
    // that the data cannot change underneath it. Longer data is cut to the buffer's size.
    memset(training->eventData, 0, sizeof training->eventData);
    if (data != nullptr)
        memcpy(training->eventData, data,
               length < sizeof training->eventData ? length : sizeof training->eventData);
    return RECOGEVENT_reportEvent(hRecog, number, training->eventData);
}

void reportProgress(RECOG_HANDLE hRecog, uint32_t kind, uint32_t percent) {
    // Uses a buffer of its own, so it needs no lock and can be called before a training runs. The
    // kind stands first, the percentage directly behind it.
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    memcpy(data, &kind, sizeof kind);
    memcpy(data + sizeof kind, &percent, sizeof percent);
    RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_PROGRESS, data);
}

void reportUtteranceEvent(ThreadContext& context, uint32_t value) {
    reportTrainingEvent(context.recog, context.training, RECOG_EVENT_TRAIN_UTTERANCE, &value, sizeof value);
}

uint32_t promptRepetition(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    const TRAIN_PROMPT* prompt = training->currentPrompt;
    if (prompt == nullptr) {
        OSIL::OSIL_Assert("pTrain->pCurrentPrompt != NULL", SOURCE, __LINE__);
        return failTraining(context);
    }
    // The zeroed buffer has one byte more than strncpy may fill, so a text of full length still
    // ends in a zero.
    char display[TRAIN_MAX_PATH + 1] = {};
    char name[TRAIN_MAX_PATH + 1] = {};
    strncpy(display, prompt->text, TRAIN_MAX_PATH);
    // Phrases hold their words between tabs; the user is shown spaces. The name built below keeps
    // the tabs and adds the repetition, as in "one_2".
    for (char* c = display; *c != 0; ++c)
        if (*c == '\t')
            *c = ' ';
    snprintf(name, sizeof name, "%s_%d", prompt->text, int(training->currentRepetition));
    RECOG_STATUS status;
    {
        OSIL::Guard guard(training->lock);
        memset(training->eventData, 0, sizeof training->eventData);
        // Both parts are copied at full size, so the name starts at a fixed offset however short
        // the displayed text is.
        memcpy(training->eventData, display, sizeof display);
        memcpy(training->eventData + sizeof display, name, sizeof name);
        status = RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_PROMPT, training->eventData);
    }
    SOCKSEND_printfA(1, "TrainPrompt", "TrainPrompt: {}, \"{}\"\n", newestFrame(hRecog), display);
    // Without the report nobody would prompt the user, and the wait for "prompt done" could only
    // time out, so the training stops here.
    if (status != RECOG_SUCCESS) {
        RECOGEVENT_reportError(hRecog, 0x2001C, "Failed to report prompt request to the App.");
        return stopTraining(context);
    }
    // Cleared for every prompt, so that speech noted during an earlier one cannot be taken as the
    // answer to this one.
    training->speechDuringPromptTime = 0;
    training->speechDuringPromptFrame = TRAIN_NO_FRAME;
    setState(training, TRAIN_WAITING_FOR_PROMPT_DONE);
    return waitUntil(context, training->promptDoneWaitMs);
}

bool releaseFrontend(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    // Raw audio is given back only if this training asked for it, and once, since the flag is
    // cleared.
    if (training->rawAudioRetained) {
        FRONTEND_setRawAudioUser(hRecog->frontend, false);
        training->rawAudioRetained = 0;
    }
    const bool failed = FRONTEND_stopAndUnregister(hRecog, training->queueId);
    // Cleared even when stopping failed, so the release is not tried again on account of this
    // flag. The result is true on failure.
    training->frontendInUse = 0;
    return failed;
}

uint32_t stopTraining(ThreadContext& context) {
    RECOG_HANDLE hRecog = context.recog;
    TRAIN_SYSTEM* training = context.training;
    FRONTEND_SYSTEM* frontend = hRecog->frontend;
    // An adaptation leaves the front end alone.
    if (frontend != nullptr && !training->adapting) {
        OSIL::Guard guard(frontend->stateLock);
        // The training's own start may still be on its way to the front end.
        if (training->frontendInUse || frontend->frontendState.load() == FRONTEND_RUNNING ||
            frontend->sysmsgCustomerID.load() != PMS_INVALID_ID_NUM)
            releaseFrontend(context);
    }
    // Stopping takes two steps: the helper is asked to abort, and the training ends in
    // finishTraining when its answer arrives. Until then the prompts stay allocated, because the
    // helper may still be working on them.
    if (training->helperQueueId == TRAIN_NO_QUEUE ||
        SYSMSG_send(training->queueId, training->helperQueueId, RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 0,
                    PMS_PRIORITY_MEDIUM) != PMS_SUCCESS)
        OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", SOURCE, __LINE__);
    setState(training, TRAIN_WAITING_FOR_HELPER_ABORT);
    return WAIT_FOREVER;
}

uint32_t failTraining(ThreadContext& context) {
    // Stops first, so the front end is released and the helper told before the host hears of the
    // failure. The event for the end of the training follows later, from finishTraining.
    const uint32_t wait = stopTraining(context);
    RECOGEVENT_reportEvent(context.recog, RECOG_EVENT_TRAIN_FAILURE, nullptr);
    return wait;
}

uint32_t startFinalTraining(ThreadContext& context) {
    const RECOG_STATUS status = TRAIN_startFinalTraining(context.recog);
    if (status != RECOG_SUCCESS) {
        // Nothing would end the training otherwise.
        FLDBUG_printfA("TRAIN: Failed to start final training ({}), Training failing.", int(status));
        return failTraining(context);
    }
    // Setting the state after the start is early enough: the helper's answer comes through the
    // queue that this same thread reads, so it cannot be handled before this line.
    setState(context.training, TRAIN_WAITING_FOR_HELPER_DONE);
    return WAIT_FOREVER;
}

} // namespace train

uint32_t TRAIN_threadMain(void* argument) {
    auto* hRecog = static_cast<RECOG_HANDLE>(argument);
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return 1;
    ThreadContext context;
    context.recog = hRecog;
    context.training = training;
    auto* buffer = static_cast<uint8_t*>(malloc(sizeof(FRONTEND_FRAME)));
    // Without the buffer the loop is skipped, but the clean-up below still runs; free accepts
    // null.
    if (buffer == nullptr)
        OSIL::OSIL_Assert("pRxBuffer != NULL", SOURCE, __LINE__);
    else
        receiveLoop(context, buffer);
    free(buffer);

    // The front end must not keep a customer whose queue is about to go.
    if (hRecog->frontend != nullptr && !training->adapting &&
        (training->frontendInUse || hRecog->frontend->sysmsgCustomerID.load() == training->queueId)) {
        // The loop can end in the middle of a recording, so the raw audio request may still be
        // open.
        if (training->rawAudioRetained) {
            FRONTEND_setRawAudioUser(hRecog->frontend, false);
            training->rawAudioRetained = 0;
        }
        FRONTEND_releaseCustomer(hRecog, training->queueId);
        training->frontendInUse = 0;
    }
    int32_t state;
    {
        // The prompts go and the pointers to them and to the user are cleared in one hold of the
        // lock. The state is noted before it is reset, because it tells whether a training was cut
        // off.
        OSIL::Guard guard(training->lock);
        TRAIN_freePrompts(hRecog);
        training->currentPrompt = nullptr;
        training->user = nullptr;
        state = training->state;
        training->state = TRAIN_IDLE;
    }
    // A host that is waiting for a running training gets its end reported here as well; an idle
    // thread leaves without an event.
    if (state != TRAIN_IDLE)
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_DONE, nullptr);
    // The queue goes only after the front end has released it and the last event is out.
    SYSMSG_disconnect(training->queueId);
    // Under the lock the helper thread reads it with.
    OSIL::Guard guard(training->lock);
    training->queueId = TRAIN_NO_QUEUE;
    return 0;
}
