// The noise sampler: its record and queue, the start on the caller's thread, and the thread's
// state machine over the front end's frames (background first, then three spoken prompts), with
// the environment-microphone measure and the engine API around it.
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <numeric>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* SOURCE = "noisesamp";
constexpr uint16_t QUEUE_MESSAGE_SIZE = sizeof(FRONTEND_FRAME);
// The size is kept in 16 bits, so a larger frame would silently give a shorter queue message and
// receive buffer.
static_assert(sizeof(FRONTEND_FRAME) <= UINT16_MAX);

// Any negative wait is turned into PMS_WAIT_FOREVER by the thread loop.
constexpr int32_t WAIT_FOREVER = -1;
constexpr int32_t FRONTEND_REPLY_WAIT_MS = 5000;
constexpr int32_t PROMPT_WAIT_MS = 10000;
constexpr int32_t FRAME_WAIT_MS = 5000;
constexpr uint32_t START_RETRIES = 5;
constexpr uint32_t START_RETRY_PAUSE_MS = 100;
constexpr int32_t UTTERANCE_CONFIDENCE = 33;
// Used to print durations in seconds; 848 frames print as 10.0.
constexpr float FRAMES_PER_SECOND = 84.80769f;

// A null handle and a handle without a sampler both give null, so callers need just one check.
NOISESAMP_SYSTEM* record(RECOG_HANDLE hRecog) {
    return hRecog != nullptr ? hRecog->noisesamp : nullptr;
}

void assertion(const char* expression, int line) {
    OSIL::OSIL_Assert(expression, SOURCE, line);
}

template <class... A> void diagnostic(RECOG_INSTANCE* recog, uint16_t id, const char* format, A... args) {
    // Without a front end the event is dropped. The format is in printf style here, while the
    // FLDBUG and SOCKSEND texts use braces.
    if (recog->frontend != nullptr)
        FRONTEND_reportEvent(recog->frontend, id, format, args...);
}

RECOG_STATUS post(RECOG_INSTANCE* recog, uint32_t event) {
    return RECOGEVENT_reportEvent(recog, event, nullptr);
}

unsigned long newestFrame(RECOG_INSTANCE* recog) {
    return recog->frontend != nullptr ? FRONTEND_getNewestFrameNumber(recog->frontend) : 0ul;
}

void setMode(RECOG_INSTANCE* recog, int32_t mode) {
    // NOISESAMP_startNoiseSampling checks and sets the mode under this same lock, so a change made
    // here cannot fall between its check and its store.
    OSIL::Guard guard(recog->instanceLock);
    recog->mode.store(mode);
}

void stopSpeechDetection(RECOG_INSTANCE* recog) {
    if (recog->frontend != nullptr)
        SPCHDET_stop(&recog->frontend->spchDetStruct);
}

// ---- steps shared by the handlers ---------------------------------------------------------------

// State 4: the front end's stop and reset replies of this stop are awaited, with a bound.
void awaitFrontendStop(NOISESAMP_SYSTEM* ns) {
    // Both reply flags must be cleared with the stop. The handler of state 4 goes on once both are
    // set, so a flag left from the stop after the background phase would end the next wait too
    // early.
    ns->frameCount = 0;
    ns->registered = false;
    ns->started = false;
    ns->stopped = false;
    ns->unregistered = false;
    ns->state = NOISESAMP_STATE_WAIT_FRONTEND_STOP;
    ns->nextTimeout = FRONTEND_REPLY_WAIT_MS;
}

// The stop that ends the sample (measure type 1).
void stopFrontend(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns) {
    // The result is not looked at: if the stop was not accepted, the bounded wait of state 4 still
    // brings the sampler to idle. The measure type set below makes that state finish the sample
    // instead of starting the prompt phase.
    FRONTEND_stopAndUnregister(recog, ns->queueId);
    awaitFrontendStop(ns);
    ns->measureType = NOISESAMP_MEASURE_SPEECH;
}

void goIdle(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns) {
    ns->registered = false;
    ns->started = false;
    ns->state = NOISESAMP_STATE_IDLE;
    ns->nextTimeout = WAIT_FOREVER;
    // The mode opens the way for the next start. Callers post their final event after this call,
    // so a client that starts again on that event finds the mode idle.
    setMode(recog, RECOG_MODE_IDLE);
}

void failToIdle(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns) {
    // Goes to idle without waiting for the front end's replies. If they arrive later, the default
    // case of the idle handler ignores them.
    FRONTEND_stopAndUnregister(recog, ns->queueId);
    goIdle(recog, ns);
}

// The frame of that number (callers hold the frame lock); a frame gone from the ring is replaced
// by the oldest one.
FRONTEND_FRAME* getFrame(RECOG_INSTANCE* recog, uint32_t* frameNumber) {
    // The number is both input and output: when another frame is taken, callers must go on with
    // the number written back, because it belongs to the levels they copy.
    const uint32_t asked = *frameNumber;
    FRONTEND_FRAME* frame = nullptr;
    FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(recog, asked, &frame);
    if (status == FRONTEND_FRAME_NOT_AVAILABLE)
        FRONTEND_getOldestFramePointer(recog, frameNumber, &frame);
    else if (status != FRONTEND_FRAME_SUCCESS) {
        assertion("frameStatus == FRONTEND_FRAME_SUCCESS", __LINE__);
        FLDBUG_printfA("NOISESAMP: Error trying to get frame {} - {}\n", asked, int(status));
        diagnostic(recog, NOISESAMP_EVENT_FRAME_ERROR, "%d", int(status));
    }
    // Reached when the status was an error or when no oldest frame was found. The first ring entry
    // is the last resort, since the callers read the frame without a null check.
    if (frame == nullptr) {
        FLDBUG_printfA("NOISESAMP: Frame pointer set to null, setting to first ring buffer frame!\n");
        FRONTEND_getFrameByIndex(recog->frontend, 0, &frame);
        *frameNumber = frame->dwFrameNumber;
    }
    if (*frameNumber != asked)
        FLDBUG_printfA("NOISESAMP: Failed to get frame {}, got frame {} instead\n", asked, *frameNumber);
    return frame;
}

uint32_t frameNumberOf(const uint8_t* data) {
    uint32_t number = 0;
    // The notice is a plain byte buffer that starts with the frame number; copying the bytes
    // avoids reading them through a pointer of another type.
    memcpy(&number, data, sizeof number);
    return number;
}

// The three copies build on each other: levels for the wait during a prompt, detection for the
// wait for speech, and all when the utterance maxima are needed. A field that the current state
// does not copy keeps its value from an earlier frame.
void copyLevels(NOISESAMP_FRAME* out, const FRONTEND_FRAME* frame, uint32_t number) {
    out->dwFrameNumber = number;
    out->fEnergy = frame->fEnergy;
    out->fNoiseSubtractedEnergy = frame->fNoiseSubtractedEnergy;
}

void copyDetection(NOISESAMP_FRAME* out, const FRONTEND_FRAME* frame, uint32_t number) {
    copyLevels(out, frame, number);
    out->fBackgroundEnergy = frame->fBackgroundEnergy;
    out->fHighFrequencyBackgroundEnergy = frame->fHighFrequencyBackgroundEnergy;
    out->u8SpeechFlag = frame->u8SpeechFlag;
    out->u8DetectionFlag = frame->u8DetectionFlag;
    out->u8DetectorDataValid = frame->u8DetectorDataValid;
    memcpy(out->au8DetectorData, frame->au8DetectorData, sizeof out->au8DetectorData);
    out->sSpeechInfo.ePaddedSpeech = frame->speechInfo.ePaddedSpeech;
    out->sSpeechInfo.eSpeech = frame->speechInfo.eSpeech;
    out->sSpeechInfo.eBackground = frame->speechInfo.eBackground;
}

void copyAll(NOISESAMP_FRAME* out, const FRONTEND_FRAME* frame, uint32_t number) {
    copyDetection(out, frame, number);
    out->fMaxUtteranceEnergy = frame->fMaxUtteranceEnergy;
    out->fNoiseSubtractedMaxUtteranceEnergy = frame->fNoiseSubtractedMaxUtteranceEnergy;
}

// Frame N of a notice into the record: copy says how much; the environment microphone hears it.
template <class Copy>
void lookAtFrame(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, uint32_t frameNumber, Copy copy) {
    // The frame pointer leads into the ring, so the copy and the microphone measure are done
    // before the lock is released. Later steps read the copy in the record and need no frame lock.
    FRONTEND_lockFrames(recog);
    const FRONTEND_FRAME* frame = getFrame(recog, &frameNumber);
    copy(&ns->sNoisesampFrame, frame, frameNumber);
    NOISESAMP_updateEnvMicActivity(ns, frame);
    FRONTEND_unlockFrames(recog);
}

void trackFrame(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, uint32_t frameNumber) {
    // Feeds the environment microphone measure and leaves the frame record unchanged.
    lookAtFrame(recog, ns, frameNumber, [](NOISESAMP_FRAME*, const FRONTEND_FRAME*, uint32_t) {});
}

void updatePeak(NOISESAMP_SYSTEM* ns) {
    const NOISESAMP_FRAME& frame = ns->sNoisesampFrame;
    // Frames up to and including NOISESAMP_PEAK_FIRST_FRAME do not count, whatever their energy.
    if (frame.dwFrameNumber > NOISESAMP_PEAK_FIRST_FRAME &&
        frame.fNoiseSubtractedEnergy > ns->noiseSubtractedPeak)
        ns->noiseSubtractedPeak = frame.fNoiseSubtractedEnergy;
}

RECOG_STATUS reportPrompt(RECOG_INSTANCE* recog, uint32_t event, uint32_t promptNumber) {
    RECOG_STATUS status;
    {
        // The lock covers the building and reporting of the event and is released before the
        // diagnostics go out.
        OSIL::Guard guard(recog->instanceLock);
        uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
        // Prompts are numbered from 0 and sent with their total. The event data is a block of
        // fixed size, zeroed above, so the bytes after this structure are defined.
        const NOISESAMP_PROMPT_DATA prompt{promptNumber, NOISESAMP_NUM_PROMPTS};
        memcpy(data, &prompt, sizeof prompt);
        status = RECOGEVENT_reportEvent(recog, event, data);
    }
    const unsigned long newest = newestFrame(recog);
    diagnostic(recog, NOISESAMP_EVENT_SPEECH_PROMPT, "%lu|%lu", newest, (unsigned long)promptNumber);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS, "NoiseSamplePromptBegin",
                     "NoiseSamplePromptBegin: {}, \"{}\"\n", newest, promptNumber);
    return status;
}

// Asks for the current prompt again (reason 33 or 34), or ends the sample with 36 once it has been
// repeated as often as allowed.
RECOG_STATUS reprompt(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, uint32_t reason) {
    ++ns->repromptCount;
    // The count is raised before the comparison. With a limit of 2 the first two failures ask
    // again and the third ends the sample; with a limit of 0 the first failure ends it.
    if (ns->repromptCount > ns->maxReprompts) {
        stopFrontend(recog, ns);
        const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_TOO_MANY_REPROMPTS_FAILURE);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Report event failed while repeating prompt - {}\n", int(status));
        return status;
    }
    const RECOG_STATUS status = reportPrompt(recog, reason, ns->promptNumber);
    if (status != RECOG_SUCCESS)
        FLDBUG_printfA("NOISESAMP: Failed to report event while repeating prompt - {}\n", int(status));
    // The wait starts afresh even if the report above failed: the frame count, the peak and the
    // speech detection of the failed attempt must not carry over into the next one.
    ns->frameCount = 0;
    ns->noiseSubtractedPeak = 0.0f;
    stopSpeechDetection(recog);
    if (ns->fileInput)
        post(recog, RECOG_EVENT_INPUT_FILE_PROMPT);
    ns->state = NOISESAMP_STATE_WAIT_SPEAK_PROMPT;
    // This longer wait holds for the next message alone. The thread loop goes back to the state's
    // default before it handles each message.
    ns->nextTimeout = PROMPT_WAIT_MS;
    return status;
}

// The end of a spoken prompt: too long is asked again; otherwise its levels go to the gain
// control and the next prompt follows, or after the last one the clipping check and the stop.
void evaluateUtterance(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns) {
    // A reference to the record, not a copy; it shows the last frame that a handler stored.
    const NOISESAMP_FRAME& last = ns->sNoisesampFrame;
    ns->frameCount = 0;
    FLDBUG_printfA("NOISESAMP: Utterance peak energy (raw) = {:.2f}, frame = {}\n", last.fMaxUtteranceEnergy,
                   last.dwFrameNumber);
    FLDBUG_printfA("NOISESAMP: Utterance peak energy (noise subtracted and S/W gain applied) = {:.2f}\n",
                   last.fNoiseSubtractedMaxUtteranceEnergy);
    diagnostic(recog, NOISESAMP_EVENT_UTTERANCE_PEAKS, "%.2f|%.2f", double(last.fMaxUtteranceEnergy),
               double(last.fNoiseSubtractedMaxUtteranceEnergy));
    // The length is measured between frame numbers and not by counting notices. A start at frame
    // 1000 and an end at 1424 give 424 frames, about 5.0 seconds.
    const float duration = float(last.dwFrameNumber - ns->speechStartFrame);
    if (duration >= NOISESAMP_TOO_LONG_FRAMES) {
        FLDBUG_printfA("NOISESAMP: Spchdet was on for {:.1f} seconds\n", duration / FRAMES_PER_SECOND);
        const RECOG_STATUS status = reprompt(recog, ns, RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG);
        if (status != RECOG_SUCCESS) {
            assertion("recogStatus == RECOG_SUCCESS", __LINE__);
            FLDBUG_printfA("NOISESAMP: Bad return value when trying to reprompt - {}\n", int(status));
        }
        return;
    }
    FRONTEND_SYSTEM* fe = recog->frontend;
    // An utterance that was too long has returned above, so its levels never reach the gain
    // control.
    FEAGC_updateFromUtterance(&fe->agc, ns->speechStartFrame, last.dwFrameNumber, last.fMaxUtteranceEnergy,
                              last.fNoiseSubtractedMaxUtteranceEnergy, UTTERANCE_CONFIDENCE);
    FRONTEND_limitPromptLevel(recog, last.fMaxUtteranceEnergy, ns->reduceGainStep,
                              ns->reduceGainEnergyThreshold);
    // With three prompts, numbers 0 and 1 lead to another prompt; after number 2 the count reaches
    // 3 and the closing steps below run.
    ++ns->promptNumber;
    const int maximumClips = SYSPARAM_intValue(SysParamInt::GreyFalcon_Noisesample_MaximumAllowableClips);
    if (ns->promptNumber < NOISESAMP_NUM_PROMPTS) {
        const RECOG_STATUS status = reportPrompt(recog, RECOG_EVENT_NOISESAMP_SPEAK_PROMPT, ns->promptNumber);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Failed to report event while waiting for end silence - {}\n",
                           int(status));
        // The limit of repetitions applies to each prompt separately, so an accepted utterance
        // clears the count.
        ns->repromptCount = 0;
        ns->noiseSubtractedPeak = 0.0f;
        stopSpeechDetection(recog);
        ns->state = NOISESAMP_STATE_WAIT_SPEAK_PROMPT;
        return;
    }
    // Reached after the last prompt alone, when all the utterances have been given to the gain
    // control.
    FEAGC_start(&fe->agc);
    uint32_t clipped = 0;
    // A negative setting is raised to 0 before the conversion; -1 would otherwise become
    // 4294967295 and no clipping would be reported. The clipping event does not replace the normal
    // end, as the stop follows either way.
    if (FRONTEND_checkClipping(recog, uint32_t(std::max(0, maximumClips)), &clipped)) {
        const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_CLIPPING);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Failed to report event while waiting for end silence - {}\n",
                           int(status));
        FLDBUG_printfA("NOISESAMP:  Total clipping = {}\n", clipped);
        diagnostic(recog, NOISESAMP_EVENT_CLIPPING, "%d", int(clipped));
    }
    stopFrontend(recog, ns);
}

// ---- state handlers -----------------------------------------------------------------------------

struct Message {
    // To be tested first: after a timeout the type is zero and the data still holds whatever an
    // earlier message left.
    bool timedOut;
    uint16_t type;
    // Points to the thread's receive buffer, which the next message overwrites, so a handler must
    // copy what it wants to keep.
    const uint8_t* data;
};

// A receive that timed out while a sample runs: the sample ends with 37.
void timedOut(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const char* text) {
    // The text is passed as an argument and not as the format, so braces in it would do no harm.
    FLDBUG_printfA("{}", text);
    // The event goes out while the stop is still under way. The sampler becomes idle later, when
    // state 4 has its replies or its own wait runs out.
    stopFrontend(recog, ns);
    post(recog, RECOG_EVENT_NOISESAMP_TIMEOUT);
}

// 24001 and 24003 while a sample runs (states 2, 3, 5, 6 and 7); true when the message was one.
bool handleAbortOrExit(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    // A timeout gives false too; the callers have dealt with it before they ask here.
    if (m.timedOut || (m.type != RECOG_NOISESAMP_SYSMSG_ABORT && m.type != RECOG_NOISESAMP_SYSMSG_EXIT))
        return false;
    // An exit takes the same path as an abort, but the flag makes the thread loop end once the
    // sampler is idle.
    if (m.type == RECOG_NOISESAMP_SYSMSG_EXIT)
        ns->exitRequested = true;
    stopFrontend(recog, ns);
    post(recog, RECOG_EVENT_NOISESAMP_DONE);
    return true;
}

// The end of the input in the state that received it.
void endOfInputFile(RECOG_INSTANCE* recog, uint32_t state, const char* text, bool report = true) {
    FLDBUG_printfA("{}", text);
    // The diagnostic is sent in any case; report decides about the event alone. The state is
    // passed in because a caller may already have left the state in which the input ended.
    diagnostic(recog, NOISESAMP_EVENT_END_OF_INPUT_FILE, "%d", int(state));
    if (report)
        post(recog, RECOG_EVENT_END_OF_INPUT_FILE);
}

void idleHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    // The idle state waits without a limit, so a timeout here means that some step set a wrong
    // wait.
    if (m.timedOut) {
        assertion("FALSE", __LINE__);
        FLDBUG_printfA("NOISESAMP: SYSMSG Timeout while in idle state - check wait time setting");
        return;
    }
    switch (m.type) {
    case RECOG_NOISESAMP_SYSMSG_START: {
        ns->frameCount = 0;
        // An abort noted during the stop of an earlier sample would otherwise end this one after
        // its background phase.
        ns->abortRequested = false;
        const float level = SYSPARAM_floatValue(SysParamFloat::GreyFalcon_Agc_NoiseSampleLevel);
        ns->backgroundFrames = NOISESAMP_backgroundFrameCount(
            SYSPARAM_intValue(SysParamInt::GreyFalcon_Noisesample_BackgroundTimeoutInSeconds));
        FLDBUG_printfA("NOISESAMP: background noise recording timeout is {} frames.\n", ns->backgroundFrames);
        // The signal state is reset before the front end is started, so the first frames are
        // already measured from the configured level.
        FRONTEND_resetSignalState(recog, level);
        ns->reduceGainEnergyThreshold =
            SYSPARAM_floatValue(SysParamFloat::GreyFalcon_NoiseSample_ReduceGainEnergyThreshold);
        ns->reduceGainStep = SYSPARAM_floatValue(SysParamFloat::GreyFalcon_NoiseSample_ReduceGainStepSize);
        ns->registered = false;
        ns->started = false;
        // A result other than zero is the failure. The two reply flags are cleared beforehand,
        // because the next state waits for both of them.
        if (FRONTEND_registerAndStart(recog, ns->queueId, FRONTEND_CUSTOMER_NEW_FRAME,
                                      SPCHDET_HIGHTHRESH_NONE)) {
            assertion("recogStatus == RECOG_SUCCESS", __LINE__);
            FLDBUG_printfA("NOISESAMP: WARNING: Failure trying to connect with frontend.  Critical failure?");
            // Nothing was started: the sample ends through its failure path.
            goIdle(recog, ns);
            post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
            return;
        }
        ns->state = NOISESAMP_STATE_FRONTEND_START;
        // The measure type tells the next handler which prompt to report once the front end runs:
        // the background prompt now, the first spoken one after the second start.
        ns->measureType = NOISESAMP_MEASURE_BACKGROUND;
        ns->nextTimeout = FRONTEND_REPLY_WAIT_MS;
        diagnostic(recog, NOISESAMP_EVENT_STARTED, "");
        // 16 is the length of the marker text without its terminating zero.
        SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS, "NoiseSampleBegin", "NoiseSampleBegin",
                            16);
        return;
    }
    case RECOG_NOISESAMP_SYSMSG_ABORT: {
        // No sample is running, so there is nothing to stop and the abort is answered at once.
        const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_DONE);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Event report failed while in idle - {}\n", int(status));
        return;
    }
    case RECOG_NOISESAMP_SYSMSG_EXIT:
        // Enough to end the thread: the loop checks the flag together with the idle state right
        // after this handler.
        ns->exitRequested = true;
        return;
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        endOfInputFile(recog, ns->state, "Received END_OF_INPUT_FILE in noisesamp idle");
        return;
    default:
        return;
    }
}

void frontendStartHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut) {
        FLDBUG_printfA("NOISESAMP: Timeout waiting for frontend start response.  Aborting noise sample.");
        // The start was not confirmed, so the sampler asks for a stop and goes idle at once
        // instead of waiting through state 4.
        failToIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_TIMEOUT);
        return;
    }
    switch (m.type) {
    case RECOG_FRONTEND_SYSMSG_REGISTERED:
        ns->registered = true;
        break;
    case RECOG_FRONTEND_SYSMSG_STARTED:
        ns->started = true;
        // The detector is needed for the spoken prompts alone, so the background phase runs
        // without it. If it fails to start, the assertion is raised and the sample goes on.
        if (ns->measureType == NOISESAMP_MEASURE_SPEECH &&
            FRONTEND_startMultiMicDetector(recog) != RECOG_SUCCESS)
            assertion("RECOG_SUCCESS == recogStatus", __LINE__);
        break;
    case RECOG_FRONTEND_SYSMSG_START_FAILED:
    case RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN:
        FLDBUG_printfA(
            "NOISESAMP: Frontend start/register failure frontend start state.  Stopping frontend.");
        failToIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
        return;
    case RECOG_NOISESAMP_SYSMSG_ABORT:
        stopFrontend(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_DONE);
        return;
    case RECOG_NOISESAMP_SYSMSG_EXIT:
        // The front end is given back before the thread ends.
        ns->exitRequested = true;
        // Unlike an abort, this does not wait for the stop replies: the state is idle on return
        // and the loop ends after this message. No event is posted.
        failToIdle(recog, ns);
        return;
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        endOfInputFile(recog, ns->state,
                       "Received END_OF_INPUT_FILE in noisesamp waiting for front end start response");
        return;
    default:
        return;
    }
    // The two replies may come in either order. The first one ends here, and the wait for the
    // second gets the full reply time again.
    if (!ns->registered || !ns->started)
        return;
    ns->registered = false;
    ns->started = false;
    RECOG_STATUS status;
    if (ns->measureType == NOISESAMP_MEASURE_BACKGROUND) {
        // The prompt is reported before the state changes. If the report fails, the client will
        // not speak or answer, so the common failure path below ends the sample.
        status = post(recog, RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT);
        if (status == RECOG_SUCCESS) {
            if (ns->fileInput)
                post(recog, RECOG_EVENT_INPUT_FILE_PROMPT);
            ns->frameCount = 0;
            ns->state = NOISESAMP_STATE_WAIT_BACKGROUND_PROMPT;
            ns->nextTimeout = PROMPT_WAIT_MS;
            const unsigned long newest = newestFrame(recog);
            diagnostic(recog, NOISESAMP_EVENT_BACKGROUND_PROMPT, "%lu", newest);
            SOCKSEND_printfA(SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS, "NoiseSamplePromptBegin",
                             "NoiseSamplePromptBegin: {}, \"Silence\"\n", newest);
        }
    } else if (ns->measureType == NOISESAMP_MEASURE_SPEECH) {
        // This branch is entered once per sample, after the second start, so the numbering of the
        // prompts begins here.
        ns->promptNumber = 0;
        status = reportPrompt(recog, RECOG_EVENT_NOISESAMP_SPEAK_PROMPT, 0);
        if (status == RECOG_SUCCESS) {
            ns->frameCount = 0;
            ns->repromptCount = 0;
            ns->noiseSubtractedPeak = 0.0f;
            // Detection is stopped so that sound from before the prompt is not taken for its
            // answer.
            stopSpeechDetection(recog);
            if (ns->fileInput)
                post(recog, RECOG_EVENT_INPUT_FILE_PROMPT);
            ns->state = NOISESAMP_STATE_WAIT_SPEAK_PROMPT;
            ns->nextTimeout = PROMPT_WAIT_MS;
        }
    } else {
        assertion("FALSE", __LINE__);
        FLDBUG_printfA("NOISESAMP: Unknown measure type - {}\n", ns->measureType);
        return;
    }
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("NOISESAMP: Couldn't report event in frontendstart handler - {}\n", int(status));
        // The front end is already running at this point, so it has to be stopped as well, not
        // just left.
        failToIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
    }
}

void waitBackgroundPromptHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut) {
        FLDBUG_printfA("NOISESAMP: Did not receive a prompt complete message in {} seconds.  Aborting.",
                       PROMPT_WAIT_MS);
        // The same event ends the wait for the prompt in two cases: here when no message arrives
        // at all, and below when frames keep coming but the prompt is never confirmed.
        stopFrontend(recog, ns);
        const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT_TIMEOUT);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Report event failed while after background prompt timeout - {}\n",
                           int(status));
        return;
    }
    if (handleAbortOrExit(recog, ns, m))
        return;
    switch (m.type) {
    case RECOG_FRONTEND_SYSMSG_NEW_FRAME:
        ++ns->frameCount;
        trackFrame(recog, ns, frameNumberOf(m.data));
        // While frames arrive, the receive does not time out, so the number of frames is what
        // limits a prompt that is never reported as done.
        if (float(ns->frameCount) >= NOISESAMP_BACKGROUND_PROMPT_FRAMES) {
            stopFrontend(recog, ns);
            const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT_TIMEOUT);
            if (status != RECOG_SUCCESS)
                FLDBUG_printfA("NOISESAMP: Failed to report event while waiting for prompt - {}\n",
                               int(status));
        }
        return;
    case RECOG_NOISESAMP_SYSMSG_PROMPT_DONE: {
        // Frames heard during the prompt must not count as background; the recording starts again
        // from zero.
        ns->frameCount = 0;
        const unsigned long newest = newestFrame(recog);
        diagnostic(recog, NOISESAMP_EVENT_BACKGROUND_PROMPT_END, "%lu", newest);
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS, "NoiseSamplePromptEnd",
                         "NoiseSamplePromptEnd: {}, \"Silence\"\n", newest);
        ns->state = NOISESAMP_STATE_RECORD_BACKGROUND;
        return;
    }
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        endOfInputFile(recog, ns->state,
                       "Received END_OF_INPUT_FILE in noisesamp waiting for background prompt complete");
        return;
    default:
        return;
    }
}

void recordBackgroundHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut)
        return timedOut(recog, ns, "NOISESAMP: No frames received while waiting for background noise.");
    if (handleAbortOrExit(recog, ns, m))
        return;
    if (m.type == RECOG_FRONTEND_SYSMSG_AUDIO_END) {
        // A file that ends too early gives the failure event in place of the end-of-input event;
        // the diagnostic is sent in both cases.
        const bool enough = ns->frameCount >= ns->backgroundFrames;
        endOfInputFile(recog, ns->state, "Received END_OF_INPUT_FILE in noisesamp recording background noise",
                       enough);
        if (!enough) {
            FLDBUG_printfA("NOISESAMP: failure - not enough background from input file\n");
            post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
        }
        return;
    }
    if (m.type != RECOG_FRONTEND_SYSMSG_NEW_FRAME)
        return;
    const uint32_t frameNumber = frameNumberOf(m.data);
    ++ns->frameCount;
    trackFrame(recog, ns, frameNumber);
    // Until enough frames are in, a frame feeds the microphone measure and nothing else.
    if (ns->frameCount < ns->backgroundFrames)
        return;
    // The notices before this one copied nothing into the record, so the frame is looked at again
    // for the two background energies. The number is stored with them because the ring may have
    // given another frame.
    lookAtFrame(recog, ns, frameNumber,
                [](NOISESAMP_FRAME* out, const FRONTEND_FRAME* frame, uint32_t number) {
                    out->dwFrameNumber = number;
                    out->fBackgroundEnergy = frame->fBackgroundEnergy;
                    out->fHighFrequencyBackgroundEnergy = frame->fHighFrequencyBackgroundEnergy;
                });
    const NOISESAMP_FRAME& frame = ns->sNoisesampFrame;
    FLDBUG_printfA("NOISESAMP: Frame {}, BKGND_ENERGY = {:.2f}\n", frame.dwFrameNumber,
                   frame.fBackgroundEnergy);
    diagnostic(recog, NOISESAMP_EVENT_BACKGROUND_ENERGY, "%.2f", double(frame.fBackgroundEnergy));
    FEAGC_STATE* agc = &recog->frontend->agc;
    float maxGain, total, hardware, software;
    {
        // The four gains are taken under one lock so that they belong together; the printing is
        // done after it is released.
        OSIL::Guard guard(agc->lock);
        maxGain = agc->fHardMaximum;
        total = agc->fTotalGain;
        hardware = agc->fHardwareGain;
        software = agc->fSoftwareGain;
    }
    FLDBUG_printfA(
        "AGC : MaxGain: {:.2f}, CurrentGain: {:.2f} (HardwareGain = {:.2f}, SoftwareGain = {:.2f})\n",
        maxGain, total, hardware, software);
    diagnostic(recog, NOISESAMP_EVENT_BACKGROUND_GAINS, "%.2f|%.2f|%.2f|%.2f", double(maxGain), double(total),
               double(frame.fBackgroundEnergy), double(frame.fHighFrequencyBackgroundEnergy));
    // Called directly and not through stopFrontend, which would set the measure type to speech and
    // so end the sample here. A refused stop is a failure at once, because no replies could be
    // counted on.
    if (FRONTEND_stopAndUnregister(recog, ns->queueId)) {
        assertion("FALSE", __LINE__);
        failToIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
        return;
    }
    // The measure type stays 0: the prompt phase follows the stop.
    awaitFrontendStop(ns);
}

void waitFrontendStopHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    // The stop was already requested, so going idle is all that is left to do.
    if (m.timedOut) {
        FLDBUG_printfA("NOISESAMP: Timeout occured while waiting for frontend stop");
        goIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_TIMEOUT);
        return;
    }
    switch (m.type) {
    case RECOG_FRONTEND_SYSMSG_STOPPED:
        ns->stopped = true;
        break;
    case RECOG_FRONTEND_SYSMSG_RESET_DONE:
        ns->unregistered = true;
        break;
    case RECOG_FRONTEND_SYSMSG_STOP_FAILED:
    case RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER:
        FLDBUG_printfA("NOISESAMP: Received frontend unregister / stop failure message while waiting for "
                       "frontend stop.  Going idle.");
        // No second stop is sent, since the front end has just refused the first one.
        goIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
        return;
    case RECOG_NOISESAMP_SYSMSG_ABORT:
        // The stop is already under way, so the request is noted and takes effect when both
        // replies are in.
        ns->abortRequested = true;
        return;
    case RECOG_NOISESAMP_SYSMSG_EXIT:
        ns->exitRequested = true;
        return;
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        endOfInputFile(recog, ns->state,
                       "Received END_OF_INPUT_FILE in noisesamp waiting for frontend end of speech");
        return;
    default:
        return;
    }
    // Stop and reset are confirmed separately and in either order. Registering again before both
    // are in could let a late reply of the old session be taken for one of the new.
    if (!ns->stopped || !ns->unregistered)
        return;
    // An exit asked for between the phases ends the sample as an abort does.
    if (ns->abortRequested || ns->exitRequested || ns->measureType == NOISESAMP_MEASURE_SPEECH) {
        // Idle comes before the event, so a client that reacts to the event with a new start is
        // not refused as busy.
        goIdle(recog, ns);
        // A bad environment microphone replaces the done event, so a sample ends here with one or
        // the other. This applies to an aborted sample too, if enough values were measured before
        // the abort.
        const RECOG_STATUS status =
            post(recog, NOISESAMP_isEnvMicBad(ns) ? RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED
                                                  : RECOG_EVENT_NOISESAMP_DONE);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Failed to report event while waiting for frontend stop - {}\n",
                           int(status));
        return;
    }
    // Reached after the background phase alone. The front end is started a second time, now with
    // the other threshold setting, and state 1 is passed through again with the measure type set
    // to speech.
    ns->registered = false;
    ns->started = false;
    if (FRONTEND_registerAndStart(recog, ns->queueId, FRONTEND_CUSTOMER_NEW_FRAME,
                                  SPCHDET_HIGHTHRESH_GAINSETSPCH)) {
        assertion("recogStatus == RECOG_SUCCESS", __LINE__);
        // Nothing is registered: the sample ends through its failure path.
        goIdle(recog, ns);
        post(recog, RECOG_EVENT_NOISESAMP_FAILURE);
        return;
    }
    ns->state = NOISESAMP_STATE_FRONTEND_START;
    ns->measureType = NOISESAMP_MEASURE_SPEECH;
    ns->nextTimeout = FRONTEND_REPLY_WAIT_MS;
}

void waitSpeakPromptHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut)
        return timedOut(recog, ns, "NOISESAMP: Timeout occured while waiting for speech");
    if (handleAbortOrExit(recog, ns, m))
        return;
    switch (m.type) {
    case RECOG_FRONTEND_SYSMSG_NEW_FRAME:
        lookAtFrame(recog, ns, frameNumberOf(m.data), copyLevels);
        // The peak is followed during the prompt as well as after it; it serves the messages
        // printed when no speech was found.
        updatePeak(ns);
        ++ns->frameCount;
        // The frames that keep arriving also keep the receive from timing out, so an unconfirmed
        // prompt is limited by their number.
        if (float(ns->frameCount) >= NOISESAMP_SPEAK_PROMPT_FRAMES) {
            stopFrontend(recog, ns);
            const RECOG_STATUS status = post(recog, RECOG_EVENT_NOISESAMP_SPEAK_PROMPT_TIMEOUT);
            if (status != RECOG_SUCCESS)
                FLDBUG_printfA("NOISESAMP: Failed to report event while waiting for speech - {}\n",
                               int(status));
        }
        return;
    case RECOG_NOISESAMP_SYSMSG_PROMPT_DONE: {
        // From here the count measures the silence after the prompt, so the frames of the prompt
        // itself are dropped.
        ns->frameCount = 0;
        const unsigned long newest = newestFrame(recog);
        diagnostic(recog, NOISESAMP_EVENT_SPEECH_PROMPT_END, "%lu|%lu", newest,
                   (unsigned long)ns->promptNumber);
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS, "NoiseSamplePromptEnd",
                         "NoiseSamplePromptEnd: {}, \"{}\"\n", newest, ns->promptNumber);
        ns->state = NOISESAMP_STATE_WAIT_SPEECH_START;
        return;
    }
    case RECOG_FRONTEND_SYSMSG_AUDIO_END:
        endOfInputFile(recog, ns->state,
                       "Received END_OF_INPUT_FILE in noisesamp waiting for speech prompt complete");
        return;
    default:
        return;
    }
}

void waitSpeechStartHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut)
        return timedOut(recog, ns, "NOISESAMP: SYSMSG time out while waiting for start of speech");
    if (handleAbortOrExit(recog, ns, m))
        return;
    if (m.type == RECOG_FRONTEND_SYSMSG_AUDIO_END) {
        FLDBUG_printfA("NOISESAMP: No speech detected on EOF, noise subtracted peak = {:.2f}\n",
                       ns->noiseSubtractedPeak);
        reprompt(recog, ns, RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED);
        // The state is given as a constant because reprompt has already moved the record to
        // another state.
        endOfInputFile(recog, NOISESAMP_STATE_WAIT_SPEECH_START,
                       "Received END_OF_INPUT_FILE in noisesamp waiting for start of speech");
        return;
    }
    if (m.type != RECOG_FRONTEND_SYSMSG_NEW_FRAME)
        return;
    lookAtFrame(recog, ns, frameNumberOf(m.data), copyDetection);
    updatePeak(ns);
    const uint8_t padded = ns->sNoisesampFrame.sSpeechInfo.ePaddedSpeech;
    // An unset flag raises the assertion and then counts as no speech, so the sample goes on.
    if (padded == SPCHDET_DETECT_UNINITIALIZED)
        assertion(
            "pNoisesampSystem->sNoisesampFrame.sSpeechInfo.ePaddedSpeech != SPCHDET_DETECT_UNINITIALIZED",
            __LINE__);
    if (padded == SPCHDET_DETECT_ON) {
        // The record's number is used and not the one in the notice, because the ring may have
        // supplied a different frame. The length of the utterance is later measured from here.
        ns->speechStartFrame = ns->sNoisesampFrame.dwFrameNumber;
        ns->frameCount = 0;
        ns->state = NOISESAMP_STATE_WAIT_SPEECH_END;
        return;
    }
    ++ns->frameCount;
    // Input from a file has its own limit. The frame that starts the speech is not counted, as it
    // has returned above.
    if (ns->frameCount >= (ns->fileInput ? NOISESAMP_NO_SPEECH_FILE_FRAMES : NOISESAMP_NO_SPEECH_FRAMES)) {
        FLDBUG_printfA("NOISESAMP: No speech detected, noise subtracted peak = {:.2f}\n",
                       ns->noiseSubtractedPeak);
        diagnostic(recog, NOISESAMP_EVENT_NO_SPEECH, "%.2f", double(ns->noiseSubtractedPeak));
        reprompt(recog, ns, RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED);
    }
}

void waitSpeechEndHandler(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    if (m.timedOut)
        return timedOut(recog, ns, "NOISESAMP: SYSMSG time out while waiting for end of speech");
    if (handleAbortOrExit(recog, ns, m))
        return;
    if (m.type == RECOG_FRONTEND_SYSMSG_AUDIO_END) {
        FLDBUG_printfA(
            "Received END_OF_INPUT_FILE in noisesamp waiting for end of speech.  Assuming end of utt at "
            "frame {}.\n",
            ns->sNoisesampFrame.dwFrameNumber);
        // The diagnostic and the event go out before the evaluation, which changes the state and
        // may report the next prompt.
        diagnostic(recog, NOISESAMP_EVENT_END_OF_INPUT_FILE, "%d", int(ns->state));
        post(recog, RECOG_EVENT_END_OF_INPUT_FILE);
        // Without further frames the speech can never be seen to end, so the last stored frame is
        // taken as the end and the utterance is judged like any other.
        evaluateUtterance(recog, ns);
        return;
    }
    if (m.type != RECOG_FRONTEND_SYSMSG_NEW_FRAME)
        return;
    // The full copy is needed here, because the evaluation reads the utterance maxima that the
    // smaller copies leave out.
    lookAtFrame(recog, ns, frameNumberOf(m.data), copyAll);
    const uint8_t padded = ns->sNoisesampFrame.sSpeechInfo.ePaddedSpeech;
    if (padded == SPCHDET_DETECT_UNINITIALIZED)
        assertion(
            "pNoisesampSystem->sNoisesampFrame.sSpeechInfo.ePaddedSpeech != SPCHDET_DETECT_UNINITIALIZED",
            __LINE__);
    // The padded flag is used for both ends of the speech, so the start and the end are measured
    // in the same way.
    if (padded == SPCHDET_DETECT_OFF) {
        diagnostic(recog, NOISESAMP_EVENT_UTTERANCE_END, "");
        evaluateUtterance(recog, ns);
    }
}

// The wait after a message in each state unless a step set another; the front end's replies are
// awaited with a bound in states 1 and 4 so that a lost reply ends the sample.
int32_t defaultTimeout(uint32_t state) {
    switch (state) {
    case NOISESAMP_STATE_IDLE:
        return WAIT_FOREVER;
    case NOISESAMP_STATE_FRONTEND_START:
    case NOISESAMP_STATE_WAIT_FRONTEND_STOP:
        return FRONTEND_REPLY_WAIT_MS;
    default:
        return FRAME_WAIT_MS;
    }
}

void runState(RECOG_INSTANCE* recog, NOISESAMP_SYSTEM* ns, const Message& m) {
    switch (ns->state) {
    case NOISESAMP_STATE_IDLE:
        return idleHandler(recog, ns, m);
    case NOISESAMP_STATE_FRONTEND_START:
        return frontendStartHandler(recog, ns, m);
    case NOISESAMP_STATE_WAIT_BACKGROUND_PROMPT:
        return waitBackgroundPromptHandler(recog, ns, m);
    case NOISESAMP_STATE_RECORD_BACKGROUND:
        return recordBackgroundHandler(recog, ns, m);
    case NOISESAMP_STATE_WAIT_FRONTEND_STOP:
        return waitFrontendStopHandler(recog, ns, m);
    case NOISESAMP_STATE_WAIT_SPEAK_PROMPT:
        return waitSpeakPromptHandler(recog, ns, m);
    case NOISESAMP_STATE_WAIT_SPEECH_START:
        return waitSpeechStartHandler(recog, ns, m);
    case NOISESAMP_STATE_WAIT_SPEECH_END:
        return waitSpeechEndHandler(recog, ns, m);
    default:
        assertion("FALSE", __LINE__);
        FLDBUG_printfA("NOISESAMP: Unknown state in mainloop - {}\n", ns->state);
        // The state cannot be trusted, so the front end is stopped and the sampler returns to the
        // one state from which a start works.
        failToIdle(recog, ns);
        return;
    }
}

// The refusal of a start, or of a gain preset, in a mode other than idle.
RECOG_STATUS busyStatus(int32_t mode) {
    switch (mode) {
    case RECOG_MODE_IDLE:
        return RECOG_SUCCESS;
    case RECOG_MODE_TRAINING:
        return RECOG_BUSY_TRAINING;
    case RECOG_MODE_NOISE_SAMPLING:
        return RECOG_BUSY_NOISE_SAMPLING;
    case RECOG_MODE_RECOGNIZING:
        return RECOG_BUSY_RECOGNIZING;
    default:
        // A mode that is not known here refuses the request instead of letting it pass as idle.
        return RECOG_FAILURE;
    }
}

RECOG_STATUS sendToSampler(RECOG_HANDLE hRecog, uint16_t type, uint16_t priority) {
    NOISESAMP_SYSTEM* ns = record(hRecog);
    // The queue id is cleared when the thread ends, so a request after that fails here and is not
    // sent to a closed queue.
    if (ns == nullptr || ns->queueId == NOISESAMP_NO_QUEUE)
        return RECOG_FAILURE;
    // Success means that the message was queued. What comes of it is told later by an event from
    // the sampler's thread.
    return SYSMSG_send(ns->queueId, ns->queueId, type, nullptr, 0, priority) == PMS_SUCCESS ? RECOG_SUCCESS
                                                                                            : RECOG_FAILURE;
}

void resetRecord(NOISESAMP_SYSTEM* ns) {
    ns->state = NOISESAMP_STATE_IDLE;
    ns->measureType = NOISESAMP_MEASURE_BACKGROUND;
    ns->noiseSubtractedPeak = 0.0f;
    // Invalid numbers and unset flags mark a record that has not seen a frame yet.
    ns->speechStartFrame = FRONTEND_INVALID_FRAME_NUMBER;
    ns->sNoisesampFrame = NOISESAMP_FRAME{};
    ns->sNoisesampFrame.dwFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    ns->sNoisesampFrame.sSpeechInfo.ePaddedSpeech = SPCHDET_DETECT_UNINITIALIZED;
    ns->sNoisesampFrame.sSpeechInfo.eSpeech = SPCHDET_DETECT_UNINITIALIZED;
    ns->sNoisesampFrame.sSpeechInfo.eBackground = SPCHDET_DETECT_UNINITIALIZED;
    ns->nextTimeout = WAIT_FOREVER;
    NOISESAMP_resetEnvMicActivity(&ns->sEnvMicActivityInfo);
}

} // namespace

// ---- record, thread and start -------------------------------------------------------------------

RECOG_STATUS NOISESAMP_init(RECOG_HANDLE hRecog) {
    if (hRecog == nullptr)
        return RECOG_FAILURE;
    // A second call succeeds and leaves the existing record, queue and thread as they are.
    if (hRecog->noisesamp != nullptr)
        return RECOG_SUCCESS;
    auto* ns = new (std::nothrow) NOISESAMP_SYSTEM();
    if (ns == nullptr)
        return RECOG_OUT_OF_MEMORY;
    resetRecord(ns);
    ns->queueId = NOISESAMP_NO_QUEUE;
    if (SYSMSG_connect(RECOG_NOISESAMP_QUEUE_NAME, QUEUE_MESSAGE_SIZE, &ns->queueId) != PMS_SUCCESS) {
        // The id may have been set although the connection failed; in that case it is given back
        // before the record goes.
        if (ns->queueId != NOISESAMP_NO_QUEUE)
            SYSMSG_disconnect(ns->queueId);
        delete ns;
        return RECOG_FAILURE;
    }
    // The record must be in place before the thread is created, because the thread fetches it from
    // the instance and returns at once if it finds none.
    hRecog->noisesamp = ns;
    ns->pThread = Recognizer::RecognizerThread_create(
        &NOISESAMP_threadMain, hRecog, RECOG_NOISESAMP_THREAD_NAME, Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    // The call still succeeds without a thread. The queue then belongs to the record, and the
    // shutdown disconnects it.
    if (ns->pThread == nullptr)
        FLDBUG_printfA("NOISESAMP: Failed to start the noise sampling thread\n");
    return RECOG_SUCCESS;
}

RECOG_STATUS NOISESAMP_shutdown(RECOG_HANDLE hRecog) {
    NOISESAMP_SYSTEM* ns = record(hRecog);
    if (ns == nullptr)
        return RECOG_SUCCESS;
    RECOG_STATUS status = RECOG_SUCCESS;
    bool ended = true;
    if (ns->pThread != nullptr) {
        // The front end drops the sampler first, so no notice goes to a queue that is about to go.
        if (hRecog->frontend != nullptr && ns->queueId != NOISESAMP_NO_QUEUE)
            FRONTEND_releaseCustomer(hRecog, ns->queueId);
        // Sent at high priority, whereas the start, prompt and abort messages are sent at low.
        if (sendToSampler(hRecog, RECOG_NOISESAMP_SYSMSG_EXIT, PMS_PRIORITY_HIGH) != RECOG_SUCCESS)
            status = RECOG_FAILURE;
        // The thread finishes its current stop and disconnects its own queue before it ends, which
        // is why this branch does not touch the queue. The wait is bounded, and running over it is
        // reported as a failure.
        ended =
            Recognizer::RecognizerThread_stopAndDelete(ns->pThread, Recognizer::RECOG_THREAD_JOIN_TIMEOUT_MS);
        ns->pThread = nullptr;
        if (!ended)
            status = RECOG_FAILURE;
    } else if (ns->queueId != NOISESAMP_NO_QUEUE) {
        // No thread ever ran, so nobody else would disconnect the queue.
        SYSMSG_disconnect(ns->queueId);
        ns->queueId = NOISESAMP_NO_QUEUE;
    }
    // A thread that did not end still reads the record.
    if (ended) {
        hRecog->noisesamp = nullptr;
        delete ns;
    }
    return status;
}

RECOG_STATUS NOISESAMP_startNoiseSampling(RECOG_HANDLE hRecog) {
    NOISESAMP_SYSTEM* ns = record(hRecog);
    if (ns == nullptr)
        return RECOG_FAILURE;
    {
        // The settings are read at each start, so a changed parameter takes effect with the next
        // sample and needs no restart.
        OSIL::Guard guard(ns->lock);
        ns->envMicEnabled = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_PlavoEnable);
        ns->badEnvMicActivityThreshold =
            SYSPARAM_floatValue(SysParamFloat::GreyFalcon_NoiseSample_BadEnvMicActivityThreshold);
        // The limit moves with the gain of the microphone: a threshold of -50 with a gain of 6
        // gives -44, so the same sound is judged alike at another gain.
        ns->badEnvMicAbsThreshold =
            SYSPARAM_floatValue(SysParamFloat::GreyFalcon_NoiseSample_BadEnvMicAbsThreshold) +
            SYSPARAM_floatValue(SysParamFloat::GreyFalcon_Frontend_EnvironmentMicGain);
        // A negative setting counts as 0, which means that no prompt is repeated.
        ns->maxReprompts =
            uint32_t(std::max(0, SYSPARAM_intValue(SysParamInt::GreyFalcon_NoiseSample_MaxPromptRepeat)));
        NOISESAMP_resetEnvMicActivity(&ns->sEnvMicActivityInfo);
    }
    // With the recognizer bypassed the client gets its done event at once. No message is sent to
    // the thread and the mode stays as it was.
    if (SYSPARAM_boolValue(SysParamBool::GreyFalcon_System_BypassRecognizerEnable)) {
        const RECOG_STATUS status = post(hRecog, RECOG_EVENT_NOISESAMP_DONE);
        if (status != RECOG_SUCCESS)
            FLDBUG_printfA("NOISESAMP: Event report done failed in NOISESAMP_startNoiseSampling\n");
        return status;
    }
    hRecog->instanceLock.enter();
    ns->lock.enter();
    // An earlier sample may have posted its final event and still be stopping, so a busy mode is
    // given up to five pauses of 100 ms, half a second in all. Both locks are released during a
    // pause, as the sampler needs the instance lock to set the mode to idle.
    for (uint32_t attempt = 0; attempt < START_RETRIES && hRecog->mode.load() != RECOG_MODE_IDLE; ++attempt) {
        ns->lock.leave();
        hRecog->instanceLock.leave();
        OSIL::sleep(START_RETRY_PAUSE_MS);
        hRecog->instanceLock.enter();
        ns->lock.enter();
    }
    // Read again under the locks, since the loop also ends when its attempts are used up.
    RECOG_STATUS status = busyStatus(hRecog->mode.load());
    if (status == RECOG_SUCCESS) {
        // The message is sent before the mode is stored, but the instance lock is held across
        // both. If the start fails quickly on the sampler's thread, its return to idle has to wait
        // for the lock and so cannot be overwritten by this store.
        status = sendToSampler(hRecog, RECOG_NOISESAMP_SYSMSG_START, PMS_PRIORITY_LOW);
        if (status == RECOG_SUCCESS)
            hRecog->mode.store(RECOG_MODE_NOISE_SAMPLING);
    }
    ns->lock.leave();
    hRecog->instanceLock.leave();
    return status;
}

uint32_t NOISESAMP_threadMain(void* argument) {
    auto* recog = static_cast<RECOG_INSTANCE*>(argument);
    NOISESAMP_SYSTEM* ns = record(recog);
    if (ns == nullptr)
        return 0;
    ns->exitRequested = false;
    ns->abortRequested = false;
    ns->registered = false;
    ns->started = false;
    ns->stopped = false;
    ns->unregistered = false;
    ns->frameCount = 0;
    ns->promptNumber = 0;
    PCTFILT_restart(PCTFILT_BKGND);
    PCTFILT_restart(PCTFILT_HF);
    // Read once when the thread starts, so a later change has no effect on a running sampler.
    ns->fileInput = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Audio_FileInputEnable);
    alignas(8) uint8_t buffer[QUEUE_MESSAGE_SIZE];
    int32_t wait = WAIT_FOREVER;
    for (;;) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status =
            SYSMSG_receive(ns->queueId, &header, buffer, wait < 0 ? PMS_WAIT_FOREVER : uint32_t(wait));
        // A missing message is a timeout and goes to the handler; any other error ends the thread,
        // since it could repeat without end.
        if (status != PMS_SUCCESS && status != PMS_NO_MESSAGE)
            break;
        const Message message{status == PMS_NO_MESSAGE, header.msgType, buffer};
        // The default is set before the handler runs so that a step can replace it. It belongs to
        // the state before the message: a handler that moves to a state with another default must
        // set the wait itself, as the start does when it leaves idle.
        ns->nextTimeout = defaultTimeout(ns->state);
        runState(recog, ns, message);
        wait = ns->nextTimeout;
        // An exit takes effect in the idle state alone, so a sample that is being stopped still
        // gets its replies or its timeout first.
        if (ns->exitRequested && ns->state == NOISESAMP_STATE_IDLE)
            break;
    }
    SYSMSG_disconnect(ns->queueId);
    // Tells sendToSampler that nobody reads the queue any more.
    ns->queueId = NOISESAMP_NO_QUEUE;
    return 0;
}

// ---- measures -----------------------------------------------------------------------------------

uint32_t NOISESAMP_backgroundFrameCount(int32_t seconds) {
    // Adding 0.5 rounds to the nearest frame: 5 seconds are 424.04 frames and give 424, and 10
    // seconds are 848.08 and give 848.
    return uint32_t(double(seconds) * 84.807693 + 0.5);
}

void NOISESAMP_resetEnvMicActivity(NOISESAMP_ENV_MIC_ACTIVITY* pInfo) {
    // The smallest value starts at the top of the float range and the largest at the bottom. The
    // first mean then replaces both, and a minimum above the maximum means that nothing has been
    // measured.
    pInfo->fMinEnvMicWeightedEnergy = 3.4028235e38f;
    pInfo->fMaxEnvMicWeightedEnergy = -3.4028235e38f;
    pInfo->vecs8ValuesToAverage.clear();
}

void NOISESAMP_updateEnvMicActivity(NOISESAMP_SYSTEM* pNoisesampSystem, const FRONTEND_FRAME* pFrame) {
    if (!pNoisesampSystem->envMicEnabled || pFrame == nullptr || pFrame->u8DetectorDataValid == 0)
        return;
    NOISESAMP_ENV_MIC_ACTIVITY* pEnvMicEnergyInfo = &pNoisesampSystem->sEnvMicActivityInfo;
    std::vector<int8_t>& values = pEnvMicEnergyInfo->vecs8ValuesToAverage;
    // Makes room for one value by dropping the oldest, so the push below never leaves more than
    // NOISESAMP_ENV_MIC_VALUES in the window.
    while (values.size() > NOISESAMP_ENV_MIC_VALUES - 1)
        values.erase(values.begin());
    // The byte is read as a signed number, so 0xE2 stands for -30.
    values.push_back(int8_t(pFrame->au8DetectorData[NOISESAMP_ENV_MIC_DETECTOR_BYTE]));
    // No mean is formed until the window is full; a short sample may therefore end without a
    // measurement.
    if (values.size() != NOISESAMP_ENV_MIC_VALUES)
        return;
    if (!(values.size() > 2))
        assertion("vecs8ValuesToAverage.size() > 2", __LINE__);
    const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    const int sum = std::accumulate(values.begin(), values.end(), 0);
    // The smallest and the largest value are left out once each, so a single outlier does not move
    // the mean. For example, -40, -10, -12, -11 and -9 add up to -82; without -40 and -9 that is
    // -33, and divided by 3 it is -11.
    const float mean = float(sum - *smallest - *largest) / float(values.size() - 2);
    pEnvMicEnergyInfo->fMinEnvMicWeightedEnergy = std::min(pEnvMicEnergyInfo->fMinEnvMicWeightedEnergy, mean);
    pEnvMicEnergyInfo->fMaxEnvMicWeightedEnergy = std::max(pEnvMicEnergyInfo->fMaxEnvMicWeightedEnergy, mean);
    if (!(pEnvMicEnergyInfo->fMinEnvMicWeightedEnergy <= pEnvMicEnergyInfo->fMaxEnvMicWeightedEnergy))
        assertion(
            "pEnvMicEnergyInfo->fMinEnvMicWeightedEnergy <= pEnvMicEnergyInfo->fMaxEnvMicWeightedEnergy",
            __LINE__);
}

bool NOISESAMP_isEnvMicBad(const NOISESAMP_SYSTEM* pNoisesampSystem) {
    const NOISESAMP_ENV_MIC_ACTIVITY& info = pNoisesampSystem->sEnvMicActivityInfo;
    // False as long as the start values are in place, so a microphone without a full window of
    // data is not called bad.
    const bool measured = info.fMinEnvMicWeightedEnergy <= info.fMaxEnvMicWeightedEnergy;
    // Bad means both quiet and nearly constant. With limits of -44 and 3, means between -60 and
    // -58 are bad, since -58 is below -44 and the span is 2; means between -60 and -50 are not,
    // since the span is 10.
    return pNoisesampSystem->envMicEnabled && measured &&
           info.fMaxEnvMicWeightedEnergy < pNoisesampSystem->badEnvMicAbsThreshold &&
           info.fMaxEnvMicWeightedEnergy - info.fMinEnvMicWeightedEnergy <
               pNoisesampSystem->badEnvMicActivityThreshold;
}

// ---- engine API ---------------------------------------------------------------------------------

RECOG_STATUS RECOG_startNoiseSampling(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    return NOISESAMP_startNoiseSampling(hRecog);
}

RECOG_STATUS RECOG_noiseSamplingPromptDone(RECOG_HANDLE hRecog) {
    // Confirms the background prompt and the spoken prompts alike; the state in which it arrives
    // decides which one is meant. In other states it is ignored.
    return sendToSampler(hRecog, RECOG_NOISESAMP_SYSMSG_PROMPT_DONE, PMS_PRIORITY_LOW);
}

RECOG_STATUS RECOG_abortNoiseSampling(RECOG_HANDLE hRecog) {
    // The call returns once the message is queued; the end of the sample is reported by an event.
    // An abort without a running sample is answered with the done event as well.
    return sendToSampler(hRecog, RECOG_NOISESAMP_SYSMSG_ABORT, PMS_PRIORITY_LOW);
}

RECOG_STATUS RECOG_presetGainControl(RECOG_HANDLE hRecog, float levelOffset) {
    // An invalid handle stands for the recognizer that RECOG_getRecognizer returns, unlike in the
    // calls above.
    RECOG_HANDLE recog = hRecog != RECOG_INVALID_HANDLE ? hRecog : RECOG_getRecognizer();
    if (recog == RECOG_INVALID_HANDLE || recog->frontend == nullptr)
        return RECOG_FAILURE;
    // Held to the end of the function: a start of noise sampling needs the same lock, so it cannot
    // begin while the gains are being changed.
    OSIL::Guard guard(recog->instanceLock);
    const RECOG_STATUS status = busyStatus(recog->mode.load());
    if (status != RECOG_SUCCESS)
        return status;
    // The reset comes first, as it would otherwise undo the levels that the made-up utterances
    // set. The gain control is started last, in the same order as after real prompts.
    FRONTEND_resetSignalState(recog, 0.0f);
    FRONTEND_fakeUtterancesToTargetGain(recog, levelOffset, 3);
    FEAGC_start(&recog->frontend->agc);
    return RECOG_SUCCESS;
}
