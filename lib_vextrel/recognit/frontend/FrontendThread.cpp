// The front-end system's life and thread: initialisation and shutdown, the audio callback, the
// "RECOG frontend" message loop with raw audio, LPC frames, gains, customer control, resets and
// diagnostics-audio streaming.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"

#include <string.h>

#include <algorithm>
#include <new>

namespace {

// Length handed to createRawAudioRingBuffer together with the block's sample rate, so a ring built
// for one rate cannot serve another; handleRawAudio rebuilds it on a change.
constexpr uint32_t RAW_RING_SECONDS = 10;
constexpr int FRONTEND_THREAD_PRIORITY = Recognizer::RECOG_THREAD_PRIORITY_ABOVE_NORMAL;

// The message type is the whole answer, as no payload is sent. It goes to the queue that asked,
// which need not be the registered customer, so refusals and "already taken" answers pass through
// here too.
void reply(FRONTEND_SYSTEM* fe, uint16_t destination, uint16_t msgType) {
    const PMS_STATUS status =
        SYSMSG_send(fe->sysmsgId, destination, msgType, nullptr, 0, PMS_PRIORITY_MEDIUM);
    // A sender whose queue has gone since it asked wants no answer.
    if (status == PMS_BAD_ID_ERR)
        FLDBUG_printfA("FRONTEND: sender {} has gone; reply {} dropped\n", destination, msgType);
    else if (status != PMS_SUCCESS)
        DidaruzuDovodoro::OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", "frontend", __LINE__);
}

// The host hooks of speech detection: frames of the ring, customer notices and events.
uint32_t detectorGetFrame(void* context, uint32_t frameNumber, FRONTEND_FRAME** frame) {
    // The context of each hook is the front-end record that FRONTEND_init stored in SPCHDET_HOST,
    // so the cast is valid only while that table is filled there with fe.
    return FRONTEND_getFrameOf(static_cast<FRONTEND_SYSTEM*>(context), frameNumber, frame);
}

void detectorNotify(void* context, uint32_t mask, uint32_t a, uint32_t b) {
    FRONTEND_notifyCustomer(static_cast<FRONTEND_SYSTEM*>(context), mask, a, b);
}

// Words are copied into a zeroed buffer of fixed size: a short event has zeros after its data and
// a long one is cut at RECOG_EVENT_DATA_SIZE. Three words copy 12 bytes if the buffer holds that
// many. An event without data is reported with a null pointer, not with the zeroed buffer.
void detectorRecogEvent(void* context, uint32_t eventNumber, const uint32_t* data, uint32_t words) {
    FRONTEND_SYSTEM* fe = static_cast<FRONTEND_SYSTEM*>(context);
    if (!fe->pRecog)
        return;
    uint8_t buffer[RECOG_EVENT_DATA_SIZE] = {};
    if (data)
        memcpy(buffer, data, std::min<size_t>(sizeof(uint32_t) * words, sizeof(buffer)));
    RECOGEVENT_reportEvent(fe->pRecog, eventNumber, data ? buffer : nullptr);
}

// The detector has already formatted its arguments. They go through "%s" so that a percent sign in
// the text is not read as another conversion.
void detectorDiagEvent(void* context, uint16_t eventId, const char* arguments) {
    FRONTEND_reportEvent(static_cast<FRONTEND_SYSTEM*>(context), eventId, "%s", arguments);
}

// Errors can arise before or without a recogniser instance to report to; the text then goes to the
// debug log and the number is dropped.
void reportError(FRONTEND_SYSTEM* fe, int32_t number, const char* text) {
    if (fe->pRecog)
        RECOGEVENT_reportError(fe->pRecog, number, text);
    else
        FLDBUG_printfA("FRONTEND: {}\n", text);
}

// ---- diagnostics audio ----

void readCiaSettings(FRONTEND_SYSTEM* fe) {
    // Both parameters must be on: the audio switch has no effect while the system switch is off.
    const bool enabled = SYSPARAM_boolValue(SysParamBool::Cia_System_Enable) &&
                         SYSPARAM_boolValue(SysParamBool::Cia_System_AudioEnable);
    // The raw audio user is switched on a change only, so reading unchanged settings at each start
    // or settings message does not ask for the same switch twice. The old value must still be in
    // the flag here, which is why it is stored afterwards.
    if (enabled != fe->bCiaAudioEnabled.load())
        FRONTEND_setRawAudioUser(fe, enabled);
    fe->bCiaAudioEnabled.store(enabled);
}

// The sequence number moves on even with no event interface. Callers that pass dwCiaChunkSequence
// as the value give the chunk the same number in both places, because the increment comes after
// the send.
void sendCiaChunk(FRONTEND_SYSTEM* fe, const int16_t* samples, uint32_t length, uint32_t value,
                  uint8_t streamId) {
    if (fe->spEventInterface)
        fe->spEventInterface->sendAudioFrame(samples, length, value, fe->dwCiaChunkSequence, streamId,
                                             length);
    ++fe->dwCiaChunkSequence;
}

// Cuts blocks of varying size into chunks of one fixed length and keeps the rest for the next
// block. The step per channel gives nearly the same time at each rate: 130 / 11025, 189 / 16000
// and 260 / 22050 are all about 11.8 ms. Another rate is asserted and goes on with 130.
void streamDiagnosticsAudio(FRONTEND_SYSTEM* fe, const Recognizer::RecognizerAudioBlock* block) {
    uint32_t step = 130;
    if (block->sampleRate == Recognizer::SAMPLE_RATE_16000)
        step = 189;
    else if (block->sampleRate == Recognizer::SAMPLE_RATE_22050)
        step = 260;
    else if (block->sampleRate != Recognizer::SAMPLE_RATE_11025)
        DidaruzuDovodoro::OSIL::OSIL_Assert("psRawAudioMessage->sampleRate == Recognizer::SAMPLE_RATE_11025",
                                            "frontend", __LINE__);
    // The step is per channel, so two channels at 16000 want 2 * 189 = 378 samples. The cap is the
    // leftover buffer's size in 16-bit samples, since a joined chunk is put together in that
    // buffer.
    const uint32_t length = std::min<uint32_t>(block->channelCount * step, sizeof(fe->asCiaLeftover) / 2);
    const uint32_t count = block->channelCount * block->samplesPerChannel;
    const int16_t* samples = block->samples;
    // In this mode only the block's tail goes out, under the block's own chunkValue, and the
    // leftover is not touched. With 1000 samples and a length of 130 the chunk starts at sample
    // 870; a block shorter than one chunk is sent whole from its start.
    if (block->sendLastChunkOnly) {
        const uint32_t start = count >= length ? count - length : 0;
        sendCiaChunk(fe, samples + start, std::min(length, count), block->chunkValue, block->streamId);
        return;
    }
    uint32_t used = 0;
    // Samples kept from the last block are completed first, and only with samples of the same
    // stream, so two streams never share a chunk. With length 130, 50 samples kept and 300
    // arriving, 80 fill the first chunk, the loop below sends 130 more, and 90 are kept.
    if (fe->dwCiaLeftoverCount > 0 && fe->u8CiaLeftoverStreamId == block->streamId &&
        fe->dwCiaLeftoverCount + count >= length) {
        used = length - fe->dwCiaLeftoverCount;
        memcpy(fe->asCiaLeftover + fe->dwCiaLeftoverCount, samples, used * sizeof(int16_t));
        sendCiaChunk(fe, fe->asCiaLeftover, length, fe->dwCiaChunkSequence, block->streamId);
    }
    while (count - used >= length) {
        sendCiaChunk(fe, samples + used, length, fe->dwCiaChunkSequence, block->streamId);
        used += length;
    }
    // The loop leaves fewer samples than one chunk, and a chunk is no longer than the leftover
    // buffer, so the rest fits. The stream id is stored with it for the check at the next block.
    fe->dwCiaLeftoverCount = count - used;
    fe->u8CiaLeftoverStreamId = block->streamId;
    memcpy(fe->asCiaLeftover, samples + used, fe->dwCiaLeftoverCount * sizeof(int16_t));
}

// ---- message handlers ----

void handleRawAudio(FRONTEND_SYSTEM* fe, Recognizer::RecognizerAudioBlock* block) {
    // The rate is taken once and decides both the ring and the preprocessor, so the two follow the
    // same block.
    const uint32_t rate = block->sampleRate;
    uint32_t users;
    {
        // The user count is copied and the state lock released before the frame lock is taken.
        // Keep the two from nesting: FRONTEND_sendToCustomer relies on the state lock not being
        // taken under the frame lock.
        DidaruzuDovodoro::OSIL::Guard guard(fe->stateLock);
        users = fe->dwRawAudioUsers;
    }
    // The ring is replaced under the frame lock, which its readers hold.
    {
        DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
        if (users > 0) {
            if (!(rate == Recognizer::SAMPLE_RATE_11025 || rate == Recognizer::SAMPLE_RATE_16000 ||
                  rate == Recognizer::SAMPLE_RATE_22050))
                DidaruzuDovodoro::OSIL::OSIL_Assert("sampleRate == Recognizer::SAMPLE_RATE_11025 || "
                                                    "sampleRate == Recognizer::SAMPLE_RATE_16000 || "
                                                    "sampleRate == Recognizer::SAMPLE_RATE_22050",
                                                    "frontend", __LINE__);
            // A ring is laid out for one rate, so a change discards it with all it holds. The new
            // one starts empty.
            if (fe->pRawAudioBuffer && fe->u32RingBufferSampleRate != rate) {
                delete fe->pRawAudioBuffer;
                fe->pRawAudioBuffer = nullptr;
            }
            if (!fe->pRawAudioBuffer) {
                // The raw pointer in the record takes over ownership from the smart pointer. It is
                // freed here on a rate change, below when there are no users left, or in
                // freeSystem.
                fe->pRawAudioBuffer = RECOG::createRawAudioRingBuffer(
                                          RAW_RING_SECONDS, rate, FRONTEND_FRAME_STEP, FRONTEND_FRAME_LENGTH)
                                          .release();
                fe->u32RingBufferSampleRate = rate;
            }
        } else if (fe->pRawAudioBuffer) {
            // The ring goes with the first block that arrives after the last user left, not at the
            // moment of leaving.
            delete fe->pRawAudioBuffer;
            fe->pRawAudioBuffer = nullptr;
        }
    }
    // Only the ring and the diagnostics stream depend on the running state at this point; the
    // preprocessing below is not held back by it.
    if (fe->frontendState.load() == FRONTEND_RUNNING) {
        if (fe->pRawAudioBuffer) {
            if (!(block->sampleRate == fe->pRawAudioBuffer->getSampleRate()))
                DidaruzuDovodoro::OSIL::OSIL_Assert(
                    "psRawAudioMessage->sampleRate == pFrontendSystem->pRawAudioBuffer->getSampleRate()",
                    "frontend", __LINE__);
            fe->pRawAudioBuffer->addSamples(block->samples, block->samplesPerChannel);
        }
        if (fe->bCiaAudioEnabled)
            streamDiagnosticsAudio(fe, block);
    }
    if (block->preprocess) {
        // Built at the first block that asks for preprocessing, since FRONTEND_init leaves the
        // pointer null, and built again when the rate changes. A rebuild loses whatever the old
        // preprocessor had gathered.
        if (!fe->preprocessor || fe->u32CurrentSampleRate != rate) {
            DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
            delete fe->preprocessor;
            fe->preprocessor = new (std::nothrow) RECOG::AudioPreProcessor(
                rate, FRONTEND_SAMPLE_RATE, FRONTEND_FRAME_LENGTH, RECOG::PREPROCESSOR_FRAMES_PER_SECOND);
            fe->u32CurrentSampleRate = rate;
            FRONTEND_ASSERT(NULL != fe->preprocessor);
            // A new preprocessor knows no speech detector. handleAudioInterfaceChanged sets one
            // only on a preprocessor that already exists, so it has to be set here as well.
            if (fe->preprocessor && fe->spMultiMicSpDetImpl)
                fe->preprocessor->setSpeechDetector(fe->spMultiMicSpDetImpl);
        }
        // After a failed allocation this block goes unprocessed, but it is still returned below,
        // and the null pointer makes the next block try again.
        if (fe->preprocessor) {
            uint32_t outputKHz = 0;
            const uint32_t samples = fe->preprocessor->resample(block->samples, block->samplesPerChannel,
                                                                block->channelCount, 0, &outputKHz);
            // resample reports whole kilohertz, so the product is a multiple of 1000: 8 gives
            // 8000. A block already at FRONTEND_SAMPLE_RATE keeps its exact rate instead of going
            // through that rounding.
            const uint32_t processRate = rate == FRONTEND_SAMPLE_RATE ? rate : outputKHz * 1000;
            // The windowed frames come back through pWindowedSamplesHandler, which is how raw
            // audio joins the feature computation. The background energy is passed anew with each
            // block because it changes as the input goes on.
            fe->preprocessor->process(*fe->pWindowedSamplesHandler, block->samples, block->samplesPerChannel,
                                      samples, block->channelCount, block->inputGain, fe->fBackgroundEnergy,
                                      processRate);
        }
    }
    // The queue carried only a pointer, so the block belongs to this handler until it is handed
    // back. An early return above this line would keep the block from the audio input for good.
    if (fe->spAudioInput)
        fe->spAudioInput->returnInputBufferAlt(block);
}

// The frame is computed first, then copied out to diagnostics, and returned last, because both
// earlier steps read it. Unlike the raw path, the features are processed here whatever the running
// state is.
void handleLpcFrame(FRONTEND_SYSTEM* fe, SYSAUDIO_AUDIO_FEATURE_DATA* frame) {
    FRONTEND_processLpcFrame(fe, frame);
    if (fe->frontendState.load() == FRONTEND_RUNNING && fe->bCiaAudioEnabled && fe->spEventInterface)
        fe->spEventInterface->sendPreprocessedFrame(*frame);
    if (fe->spAudioInput)
        fe->spAudioInput->returnInputBuffer(frame);
}

// Only the registered customer may start the input. A repeated start while running is answered as
// started without touching rings or counters, so the run in progress is not disturbed.
void handleStart(FRONTEND_SYSTEM* fe, uint16_t sender) {
    if (sender != fe->sysmsgCustomerID.load()) {
        reply(fe, sender, RECOG_FRONTEND_SYSMSG_START_FAILED);
        return;
    }
    if (fe->frontendState.load() == FRONTEND_RUNNING) {
        reply(fe, sender, RECOG_FRONTEND_SYSMSG_STARTED);
        return;
    }
    // Everything that belongs to one run is cleared or read again before startInput: rings, noise
    // and mean parameters, speech and horn counters. Parameters changed during a run therefore
    // take effect at the next start.
    FRONTEND_resetRings(fe);
    FENOISE_readParameters(&fe->noise);
    fe->dwSpeechFrameCount = 0;
    fe->ePreviousPaddedSpeech = SPCHDET_DETECT_OFF;
    fe->dwPostGainChangeCountdown = 0;
    FECEP_readMeanParameters();
    FRONTEND_readParameters(fe);
    fe->dwHornCount = 0;
    fe->dwHornPrevBin = 0;
    fe->bHornReported = false;
    readCiaSettings(fe);
    if (fe->preprocessor)
        fe->preprocessor->reset();
    FLDBUG_printfA("FRONTEND: Starting audio input.\n");
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_STARTING_INPUT, "");
    // Blocks that arrive during startInput wait in the queue, since this handler runs on the
    // thread that reads it. They are handled after the new state is stored and so already see it
    // as running. Without an audio input the start fails.
    const bool started = fe->spAudioInput && fe->spAudioInput->startInput();
    fe->frontendState.store(started ? FRONTEND_RUNNING : FRONTEND_IDLE);
    reply(fe, sender, started ? RECOG_FRONTEND_SYSMSG_STARTED : RECOG_FRONTEND_SYSMSG_START_FAILED);
}

// The answers differ by case: a stranger gets STOP_FAILED and the input runs on, while a customer
// stopping an idle front end gets STOPPED, as the state it wants is already there.
void handleStop(FRONTEND_SYSTEM* fe, uint16_t sender) {
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_STOP_REQUESTED, "");
    const uint16_t customer = fe->sysmsgCustomerID.load();
    if (sender != customer) {
        FLDBUG_printfA("FRONTEND: error: unknown customer trying to stop front end {}, {}\n", sender,
                       customer);
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_STOP_UNKNOWN_CUSTOMER, "%d|%d", (int)sender, (int)customer);
        reply(fe, sender, RECOG_FRONTEND_SYSMSG_STOP_FAILED);
        return;
    }
    if (fe->frontendState.load() != FRONTEND_RUNNING) {
        FLDBUG_printfA("FRONTEND: error: stopping when we're already idle\n");
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_STOP_WHILE_IDLE, "");
        reply(fe, sender, RECOG_FRONTEND_SYSMSG_STOPPED);
        return;
    }
    // Speech detection is ended before the input, while the rings still hold the frames of the
    // run.
    SPCHDET_stop(&fe->spchDetStruct);
    FLDBUG_printfA("FRONTEND: Stopping audio input.\n");
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_STOPPING_INPUT, "");
    // The state becomes idle even when stopInput fails; the failure shows only in the reply, so a
    // customer that retries is then answered as already stopped.
    const bool stopped = fe->spAudioInput && fe->spAudioInput->stopInput();
    fe->frontendState.store(FRONTEND_IDLE);
    // The counter stands one past the last frame: 120 frames counted gives 119 as the last frame.
    const uint32_t lastFrame = fe->dwFrameCounter - 1;
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_INPUT_STOPPED, "%lu", (unsigned long)lastFrame);
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_FRAME_COUNTERS, "%d|%d|%d|%d", (int)fe->dwNumInputResets,
                         (int)fe->dwFrameCounter, (int)fe->dwVQCompleteFrameNumber,
                         (int)fe->dwSpchdetCompleteFrameNumber);
    FLDBUG_printfA("FRONTEND StopInput: EnC Frame = {}\n", lastFrame);
    SOCKSEND_printfA(1, "FrontEndEnd", "FrontEndEnd: {}\n", lastFrame);
    reply(fe, sender, stopped ? RECOG_FRONTEND_SYSMSG_STOPPED : RECOG_FRONTEND_SYSMSG_STOP_FAILED);
}

// The first word holds the notice flags that FRONTEND_notifyCustomer masks with, the second the
// mode, which also configures the detector.
void handleRegister(FRONTEND_SYSTEM* fe, uint16_t sender, const uint32_t* payload) {
    bool registered = false;
    {
        // Test and store happen under one lock hold, so the place is given once. A customer that
        // registers a second time is refused like any other until a reset or release clears it.
        DidaruzuDovodoro::OSIL::Guard guard(fe->stateLock);
        if (fe->sysmsgCustomerID.load() == PMS_INVALID_ID_NUM) {
            fe->sysmsgCustomerID.store(sender);
            fe->dwCustomerFlags.store(payload[0]);
            fe->dwCustomerMode = payload[1];
            // The multi-microphone detector is set before the configure call, so the mode is
            // applied with it in place.
            if (fe->spMultiMicSpDetImpl)
                SPCHDET_setMultiMicDetector(&fe->spchDetStruct, fe->spMultiMicSpDetImpl);
            SPCHDET_configure(&fe->spchDetStruct, payload[1]);
            registered = true;
        }
    }
    reply(fe, sender, registered ? RECOG_FRONTEND_SYSMSG_REGISTERED : RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN);
}

// Clears the customer (stopping the input when running), then resets the input and the rings.
// False when no customer was registered.
bool resetCustomer(FRONTEND_SYSTEM* fe) {
    // Only the part under the state lock depends on a customer. The resets after it run in any
    // case, so a reset request also cleans up a front end that nobody has registered with.
    bool hadCustomer = false;
    {
        DidaruzuDovodoro::OSIL::Guard guard(fe->stateLock);
        if (fe->sysmsgCustomerID.load() != PMS_INVALID_ID_NUM) {
            hadCustomer = true;
            // The customer goes first: a notice raised by the steps below then finds no id and
            // FRONTEND_sendToCustomer returns without sending.
            fe->sysmsgCustomerID.store(PMS_INVALID_ID_NUM);
            fe->dwCustomerFlags.store(0);
            if (fe->frontendState.load() == FRONTEND_RUNNING) {
                if (fe->spAudioInput)
                    fe->spAudioInput->stopInput();
                fe->frontendState.store(FRONTEND_IDLE);
            }
        }
    }
    FLDBUG_printfA("FRONTEND:  Resetting and cleaning Frontend Ring buffers\n");
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_RINGS_RESET, "");
    SPCHDET_stop(&fe->spchDetStruct);
    FLDBUG_printfA("FRONTEND: reseting input\n");
    if (fe->spAudioInput)
        fe->spAudioInput->resetInput();
    // Counted so that the frame-counter event at the next stop can tell how often the input was
    // reset.
    ++fe->dwNumInputResets;
    {
        // The padded speech bounds belong to the detector and are cleared under its own lock. They
        // are frame numbers, which mean nothing once the rings are reset.
        DidaruzuDovodoro::OSIL::Guard guard(fe->spchDetStruct.lock);
        fe->spchDetStruct.dwPaddedSpeechStartFrame = 0;
        fe->spchDetStruct.dwLastPaddedSpeechEndFrame = 0;
    }
    fe->ePreviousPaddedSpeech = SPCHDET_DETECT_OFF;
    FRONTEND_resetRings(fe);
    return hadCustomer;
}

// The sender is not compared with the customer, so a reset clears whoever is registered. The
// answer has to go to the sender by id, because the customer id is already cleared by then.
void handleReset(FRONTEND_SYSTEM* fe, uint16_t sender) {
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_RESET_REQUESTED, "");
    const bool hadCustomer = resetCustomer(fe);
    reply(fe, sender,
          hadCustomer ? RECOG_FRONTEND_SYSMSG_RESET_DONE : RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER);
}

// A leaving customer: reset as by 21016 when it is still the customer, no reply; the poster waits.
void handleReleaseCustomer(FRONTEND_SYSTEM* fe, uint16_t queue) {
    // A request for a queue that is no longer the customer does nothing, so a late release cannot
    // throw out the customer that registered after it.
    if (queue != PMS_INVALID_ID_NUM && fe->sysmsgCustomerID.load() == queue) {
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_RESET_REQUESTED, "");
        resetCustomer(fe);
    }
    // Signalled on both paths: the poster waits for the request to be handled, not for a reset to
    // have happened.
    fe->customerReleaseDone.set();
}

void handleAudioInterfaceChanged(FRONTEND_SYSTEM* fe) {
    // Without a factory the present detector stays as it is.
    if (!fe->spMultiMicFactory)
        return;
    // The new detector reaches the preprocessor here, but the speech detection record gets it only
    // when a customer registers.
    fe->spMultiMicSpDetImpl = fe->spMultiMicFactory->create();
    FRONTEND_ASSERT(fe->spMultiMicSpDetImpl);
    if (fe->preprocessor)
        fe->preprocessor->setSpeechDetector(fe->spMultiMicSpDetImpl);
}

// End of input: the customer gets 21021 with the last complete frame; the loop goes on.
void handleAudioEnd(FRONTEND_SYSTEM* fe) {
    uint32_t lastFrame;
    {
        // The lock covers just the copy of the frame number; the send is done after it is
        // released.
        DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
        lastFrame = fe->dwVQCompleteFrameNumber;
    }
    FLDBUG_printfA("FRONTEND: End of input at frame {}\n", lastFrame);
    FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_AUDIO_END, &lastFrame, sizeof(lastFrame));
}

// Signal-state reset asked for by another thread, run here between frames.
void handleSignalReset(FRONTEND_SYSTEM* fe, float value) {
    // The event is set after the reset, so the waiting thread goes on only when the new signal
    // state is in place.
    FRONTEND_doResetSignalState(fe, value);
    fe->signalResetDone.set();
}

// Runs the whole front end on one thread: registers the audio callback, handles messages one at a
// time, then takes the input and queue down. The result is 0 on a normal end, 8 when an audio call
// failed and 1 when the queue could not be disconnected, which replaces an 8. A failed
// registration skips the loop but still goes through the clean-up.
uint32_t threadRoutine(void* argument) {
    FRONTEND_SYSTEM* fe = static_cast<FRONTEND_SYSTEM*>(argument);
    uint32_t result = 0;
    if (!fe->spAudioInput || !fe->spAudioInput->registerAudioCallback(fe, &FRONTEND_audioCallback)) {
        reportError(fe, 0x10008, "Frontend failed to register callback with audio system.");
        if (fe->spAudioInput)
            fe->spAudioInput->unregisterAudioCallback();
        result = 8;
    } else {
        bool running = true;
        while (running) {
            PMS_MSG_HEADER header{};
            // Cleared at each pass, so a message shorter than its handler expects reads as zeros
            // and not as the tail of the one before.
            alignas(8) uint8_t payload[RECOG_FRONTEND_MAX_MESSAGE] = {};
            const PMS_STATUS status = SYSMSG_receive(fe->sysmsgId, &header, payload, PMS_WAIT_FOREVER);
            // This status ends the loop quietly, whereas other failures are reported first. Both
            // lead to the same clean-up.
            if (status == 10)
                break;
            if (status != PMS_SUCCESS) {
                reportError(fe, 0x10009, "SYSMSG_receive failure in Frontend.");
                break;
            }
            switch (header.msgType) {
            case RECOG_FRONTEND_SYSMSG_RAW_AUDIO: {
                Recognizer::RecognizerAudioBlock* block = nullptr;
                // The payload is the pointer itself, as posted by FRONTEND_audioCallback; the
                // samples are not copied through the queue.
                memcpy(&block, payload, sizeof(block));
                handleRawAudio(fe, block);
                break;
            }
            case RECOG_FRONTEND_SYSMSG_LPC_FRAME: {
                SYSAUDIO_AUDIO_FEATURE_DATA* frame = nullptr;
                memcpy(&frame, payload, sizeof(frame));
                handleLpcFrame(fe, frame);
                break;
            }
            case RECOG_FRONTEND_SYSMSG_GAIN: {
                float gains[2];
                memcpy(gains, payload, sizeof(gains));
                FRONTEND_applyGainChange(fe, gains[0], gains[1]);
                break;
            }
            case RECOG_FRONTEND_SYSMSG_START:
                handleStart(fe, header.srcPmsId);
                break;
            case RECOG_FRONTEND_SYSMSG_STOP:
                handleStop(fe, header.srcPmsId);
                break;
            case RECOG_FRONTEND_SYSMSG_REGISTER: {
                uint32_t words[2];
                memcpy(words, payload, sizeof(words));
                handleRegister(fe, header.srcPmsId, words);
                break;
            }
            case RECOG_FRONTEND_SYSMSG_RESET:
                handleReset(fe, header.srcPmsId);
                break;
            case RECOG_FRONTEND_SYSMSG_AI_CHANGED:
                handleAudioInterfaceChanged(fe);
                break;
            case RECOG_FRONTEND_SYSMSG_CIA_SETTINGS:
                readCiaSettings(fe);
                break;
            case RECOG_FRONTEND_SYSMSG_AUDIO_END:
                handleAudioEnd(fe);
                break;
            case RECOG_FRONTEND_SYSMSG_SIGNAL_RESET: {
                float value;
                memcpy(&value, payload, sizeof(value));
                handleSignalReset(fe, value);
                break;
            }
            case RECOG_FRONTEND_SYSMSG_RELEASE_CUSTOMER: {
                uint32_t queue;
                memcpy(&queue, payload, sizeof(queue));
                // The id travels as a 32-bit word but queue ids are 16 bits wide, hence the cast.
                handleReleaseCustomer(fe, (uint16_t)queue);
                break;
            }
            // An unknown message type ends the thread just as a shutdown does. A new message
            // therefore needs its case here before anything posts it.
            case RECOG_FRONTEND_SYSMSG_SHUTDOWN:
            default:
                running = false;
                break;
            }
        }
    }
    // The callback is unregistered before the queue is disconnected, because it posts to that
    // queue.
    if (fe->spAudioInput) {
        if (!fe->spAudioInput->stopInput())
            result = 8;
        if (!fe->spAudioInput->resetInput())
            result = 8;
        if (!fe->spAudioInput->unregisterAudioCallback())
            result = 8;
    }
    fe->frontendState.store(FRONTEND_IDLE);
    if (SYSMSG_disconnect(fe->sysmsgId) != PMS_SUCCESS)
        result = 1;
    // FRONTEND_shutdown looks at this id to tell whether there is still a queue to send the
    // shutdown message to.
    fe->sysmsgId = PMS_INVALID_ID_NUM;
    // freeSystem calls both functions again once the thread has ended, so they have to cope with a
    // structure that is already freed.
    FEVQ_freeSilenceHistogram(&fe->silenceHistogram);
    FEVQ_freeCodebook(&fe->codebook);
    return result;
}

// The failure paths of FRONTEND_init call this at different depths. Deleting a null pointer does
// nothing, so members not yet created need no checks. It must not run while the thread is alive,
// since the thread uses the record to its end.
void freeSystem(FRONTEND_SYSTEM* fe) {
    delete fe->pWindowedSamplesHandler;
    delete fe->preprocessor;
    delete fe->pRawAudioBuffer;
    FEVQ_freeSilenceHistogram(&fe->silenceHistogram);
    FEVQ_freeCodebook(&fe->codebook);
    FENOISE_release(&fe->noise);
    delete fe;
}

} // namespace

// Called by FRONTEND_init and again at each start, so these values hold for a whole run.
void FRONTEND_readParameters(FRONTEND_SYSTEM* fe) {
    fe->bLPCEnabled = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_LPCEnable);
    fe->bHornDetectionEnable = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_HornDetectionEnable);
    fe->dwHornDetectionCountThreshold =
        (uint32_t)SYSPARAM_intValue(SysParamInt::GreyFalcon_Frontend_HornDetectionCountThreshold);
    fe->fLowbandEnergyMinHornDetectionThreshold =
        (float)SYSPARAM_intValue(SysParamInt::GreyFalcon_Frontend_LowbandEnergyMinHornDetectionThreshold);
    fe->bPrintFrameEnergyEnable =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_PrintFrameEnergyEnable);
    // The float parameter loses its fraction here: 2.7 becomes 2.
    fe->dwPrintBackgroundInterval =
        (uint32_t)SYSPARAM_floatValue(SysParamFloat::GreyFalcon_Frontend_PrintBackgroundInterval);
    fe->bSetGainOnMaxGainChangeEnable =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_SetGainOnMaxGainChangeEnable);
    fe->bGainDeficitEnable = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_GainDeficitEnable);
    fe->bEnableGainAdjustDuetoBackground =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_EnableGainAdjustDuetoBackground);
}

// With no customer the message is dropped without a report, so callers need not check first. A
// queue that no longer exists is told apart from other failures: it removes the customer, while
// the others are asserted and leave it registered.
void FRONTEND_sendToCustomer(FRONTEND_SYSTEM* fe, uint16_t msgType, const void* data, uint16_t length) {
    uint16_t customer = fe->sysmsgCustomerID.load();
    if (customer == PMS_INVALID_ID_NUM)
        return;
    const PMS_STATUS status = SYSMSG_send(fe->sysmsgId, customer, msgType, data, length, PMS_PRIORITY_MEDIUM);
    if (status == PMS_SUCCESS)
        return;
    if (status != PMS_BAD_ID_ERR) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", "frontend", __LINE__);
        return;
    }
    // The customer's queue went without unregistering: it is dropped once, its notices stop. Only
    // this thread writes the customer, so the state lock (which is not taken under the frame lock
    // that a frame's sends hold) is not needed.
    if (fe->sysmsgCustomerID.compare_exchange_strong(customer, PMS_INVALID_ID_NUM)) {
        // With the flags at zero, FRONTEND_notifyCustomer finds nothing wanted and no longer tries
        // to send.
        fe->dwCustomerFlags.store(0);
        FLDBUG_printfA("FRONTEND: customer {} has gone without unregistering; its notices stop\n", customer);
    }
}

void FRONTEND_notifyCustomer(FRONTEND_SYSTEM* fe, uint32_t mask, uint32_t a, uint32_t b) {
    // One call can send several messages, one for each kind that is both in the mask and wanted by
    // the customer. A mask of new frame and speech event, with only the speech event wanted, sends
    // a single message of two words. If the first send finds the customer gone, the later ones
    // return early.
    const uint32_t wanted = mask & fe->dwCustomerFlags.load();
    if (wanted & FRONTEND_CUSTOMER_NEW_FRAME)
        FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_NEW_FRAME, &a, sizeof(a));
    if (wanted & FRONTEND_CUSTOMER_SPEECH_EVENT) {
        const uint32_t words[2] = {a, b};
        FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_SPEECH_EVENT, words, sizeof(words));
    }
    if (wanted & FRONTEND_CUSTOMER_SPEECH_FRAME)
        FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_SPEECH_FRAME, &a, sizeof(a));
}

// Turns what the audio system delivers into messages to the front end's own queue, so the work and
// the changes of state happen on the front-end thread and not on the caller's.
void FRONTEND_audioCallback(const Recognizer::RecognizerAudioCallbackRecord* psCallbackData,
                            void* pFrontend) {
    if (!psCallbackData) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("psCallbackData != NULL", "frontend", __LINE__);
        return;
    }
    FRONTEND_SYSTEM* fe = static_cast<FRONTEND_SYSTEM*>(pFrontend);
    PMS_STATUS status = PMS_SUCCESS;
    switch (psCallbackData->kind) {
    case Recognizer::RECOGNIZER_AUDIO_RAW: {
        Recognizer::RecognizerAudioBlock* block = psCallbackData->block;
        // The address of the local pointer is sent with the size of a pointer, so the block must
        // stay valid until the loop has handled it. If the send fails no handler will ever see the
        // block, and it is returned to the audio input right here.
        status = SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_RAW_AUDIO, &block,
                             sizeof(block), PMS_PRIORITY_MEDIUM);
        if (status != PMS_SUCCESS) {
            if (fe->spAudioInput)
                fe->spAudioInput->returnInputBufferAlt(block);
            FLDBUG_printfA("FRONTEND:  Error {} sending raw audio to frontend\n", status);
            FRONTEND_reportEvent(fe, FRONTEND_EVENT_QUEUE_FAILED, "%d", (int)status);
        }
        break;
    }
    case Recognizer::RECOGNIZER_AUDIO_LPC: {
        SYSAUDIO_AUDIO_FEATURE_DATA* frame = psCallbackData->lpcFrame;
        // Same ownership rule as for raw blocks, but LPC frames go back through returnInputBuffer,
        // the call that handleLpcFrame uses too.
        status = SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_LPC_FRAME, &frame,
                             sizeof(frame), PMS_PRIORITY_MEDIUM);
        if (status != PMS_SUCCESS) {
            if (fe->spAudioInput)
                fe->spAudioInput->returnInputBuffer(frame);
            FLDBUG_printfA("FRONTEND:  Error {} sending preprocessed audio to frontend\n", status);
            FRONTEND_reportEvent(fe, FRONTEND_EVENT_QUEUE_FAILED, "%d", (int)status);
        }
        break;
    }
    case Recognizer::RECOGNIZER_AUDIO_GAIN:
        // The gains travel by value, total first and hardware second, as the loop reads them.
        // There is no buffer to return, so a failure is only asserted.
        status = SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_GAIN, psCallbackData->gains,
                             sizeof(psCallbackData->gains), PMS_PRIORITY_MEDIUM);
        FRONTEND_ASSERT(status == PMS_SUCCESS);
        break;
    case Recognizer::RECOGNIZER_AUDIO_END:
        // Posted at the priority of the audio blocks; a higher one could let the end be handled
        // before audio that still waits.
        status = SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_AUDIO_END, nullptr, 0,
                             PMS_PRIORITY_MEDIUM);
        FRONTEND_ASSERT(status == PMS_SUCCESS);
        break;
    case Recognizer::RECOGNIZER_AUDIO_OUTPUT:
        // Output audio is passed straight on in the caller's thread without the queue, and the
        // block is not returned here.
        if (fe->bCiaAudioEnabled && fe->spEventInterface && psCallbackData->block) {
            const Recognizer::RecognizerAudioBlock* block = psCallbackData->block;
            fe->spEventInterface->sendTtsFrame(block->samples, block->samplesPerChannel * block->channelCount,
                                               block->outputAudioValue);
        }
        break;
    default:
        break;
    }
}

// Builds the record in order of dependence: host interfaces, codebook, tables and rings, speech
// detection, queue, then the thread that uses them all. The instance gets the record only when
// everything has worked; each failure before that frees it and leaves pRecog->frontend as it was.
RECOG_STATUS FRONTEND_init(RECOG_INSTANCE* pRecog) {
    if (!pRecog)
        return RECOG_INVALID_PARAMETER;
    FRONTEND_SYSTEM* fe = new (std::nothrow) FRONTEND_SYSTEM();
    if (!fe)
        return RECOG_OUT_OF_MEMORY;
    fe->pRecog = pRecog;
    if (pRecog->hostInterfaces) {
        fe->spAudioInput = pRecog->hostInterfaces->getAudioInput();
        fe->spEventInterface = pRecog->hostInterfaces->getEventInterface();
        fe->spMultiMicFactory = pRecog->hostInterfaces->getMultiMicSpDetFactory();
    }
    // Loaded early because the silence ring and the silence histogram below are both set up from
    // the codebook.
    RECOG_STATUS status = FEVQ_loadCodebook(&fe->codebook, pRecog);
    if (status != RECOG_SUCCESS) {
        reportError(fe, 0x10000, "Failed to initialize VQ system.  Possible missing codebook.");
        freeSystem(fe);
        return status;
    }
    fe->pThread = nullptr;
    fe->dwCiaStartFrame = 0;
    fe->sysmsgCustomerID.store(PMS_INVALID_ID_NUM);
    fe->dwCustomerFlags.store(0);
    fe->dwNumInputResets = 0;
    fe->dwRawAudioUsers = 0;
    // Read once here and not in FRONTEND_readParameters, so starting the input again does not pick
    // up a change.
    fe->bPrintFrameEnable = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_PrintFrameEnable);
    fe->spMultiMicSpDetImpl.reset();
    fe->abDeltaEnable[0] = pRecog->shortTermDeltaCepstraEnable;
    fe->abDeltaEnable[1] = pRecog->longTermDeltaCepstraEnable;
    fe->abDeltaEnable[2] = pRecog->deltaDeltaCepstraEnable;
    FEMATH_initFhtTables(FRONTEND_FFT_SIZE);
    FEMEL_initWeights();
    FEMATH_buildDbTable(fe->aDbTable, FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP, FEMATH_DB_FRACTIONAL_BITS);
    // A plain pointer is handed over; the record's smart pointer is what keeps the interface
    // alive.
    FECEP_setEventInterface(fe->spEventInterface.get());
    FECEP_initTables();
    FECEP_resetMean(fe->as32MeanCepstrumArray);
    FRONTEND_resetRings(fe);
    FEVQ_resetSilencePdfRing(&fe->sSilencePDFRingBuffer, &fe->codebook);
    status = FEVQ_initSilenceHistogram(&fe->codebook, &fe->silenceHistogram);
    if (status != RECOG_SUCCESS) {
        reportError(fe, 0x1000b, "Failed to allocate buffer for silence histogram.");
        freeSystem(fe);
        return status;
    }
    FENOISE_init(&fe->noise);
    PCTFILT_init(PCTFILT_BKGND, 4.0f, 1.0f, 85, 42);
    PCTFILT_init(PCTFILT_HF, 4.0f, 1.0f, 85, 42);
    // The hooks are in place before SPCHDET_init, with the record as the context that each of them
    // casts back.
    fe->spchDetStruct.host =
        SPCHDET_HOST{fe, &detectorGetFrame, &detectorNotify, &detectorRecogEvent, &detectorDiagEvent};
    SPCHDET_init(&fe->spchDetStruct);
    fe->fLastInputGain = FRONTEND_UNKNOWN_GAIN;
    // Taken after SPCHDET_init, as the number of backup frames comes from the detector. A backup
    // of 30 frames gives 39 snapshots, unless FRONTEND_MAX_SNAPSHOTS is smaller.
    fe->dwSnapshotRingLength =
        std::min<uint32_t>(SPCHDET_getBackupFrames(&fe->spchDetStruct) + 9, FRONTEND_MAX_SNAPSHOTS);
    fe->dwBackgroundChangeCount = 0xFFFFFFFFu;
    FRONTEND_readParameters(fe);
    if (SYSMSG_connect(RECOG_FRONTEND_QUEUE_NAME, RECOG_FRONTEND_MAX_MESSAGE, &fe->sysmsgId) != PMS_SUCCESS) {
        reportError(fe, 0x10001, "Failed to connect to SYSMSG.");
        SYSMSG_disconnect(fe->sysmsgId);
        freeSystem(fe);
        return RECOG_FAILURE;
    }
    // Needs the queue id, so it comes after the connect.
    FEAGC_create(&fe->agc, fe->sysmsgId, fe->spAudioInput, fe->spEventInterface);
    fe->preprocessor = nullptr;
    fe->pWindowedSamplesHandler = new (std::nothrow) FrontendWindowedSamplesHandler(fe);
    // The thread starts only when the handler exists, because a raw block may need it at once. A
    // null pThread below thus covers both a failed handler allocation and a failed thread
    // creation.
    if (fe->pWindowedSamplesHandler)
        fe->pThread = Recognizer::RecognizerThread_create(&threadRoutine, fe, "RECOG frontend",
                                                          FRONTEND_THREAD_PRIORITY);
    if (!fe->pThread) {
        SYSMSG_disconnect(fe->sysmsgId);
        freeSystem(fe);
        return RECOG_FAILURE;
    }
    // Set last: until then calls that look the front end up through the instance, such as
    // FRONTEND_notifyAudioInterfaceChanged, find null and fail.
    pRecog->frontend = fe;
    return RECOG_SUCCESS;
}

RECOG_STATUS FRONTEND_shutdown(RECOG_INSTANCE* pRecog) {
    if (!pRecog || !pRecog->frontend)
        return RECOG_FAILURE;
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    RECOG_STATUS result = RECOG_SUCCESS;
    // Copied because the thread overwrites the member with the invalid id as it ends.
    const uint16_t queue = fe->sysmsgId;
    bool ended = false;
    // High priority puts the shutdown ahead of audio sent at medium priority. Only when this
    // message was sent can the thread count as ended; otherwise the second branch leaves the flag
    // false and the call reports failure.
    if (queue != PMS_INVALID_ID_NUM && SYSMSG_send(queue, queue, RECOG_FRONTEND_SYSMSG_SHUTDOWN, nullptr, 0,
                                                   PMS_PRIORITY_HIGH) == PMS_SUCCESS)
        ended = Recognizer::RecognizerThread_stopAndDelete(fe->pThread);
    else
        Recognizer::RecognizerThread_stopAndDelete(fe->pThread, 0);
    fe->pThread = nullptr;
    if (!ended) {
        reportError(fe, 0x10003, "Failed to shutdown frontend thread.");
        result = RECOG_FAILURE;
        // A thread that did not end still uses the record: it is left to it.
        pRecog->frontend = nullptr;
        return result;
    }
    pRecog->frontend = nullptr;
    // Reached only after the thread has ended, so nothing on it can still use the record. The
    // instance's pointer is cleared first, so later lookups do not find freed memory.
    freeSystem(fe);
    return result;
}

// Success means that the message is queued. The new detector is created later on the front-end
// thread, by handleAudioInterfaceChanged.
RECOG_STATUS FRONTEND_notifyAudioInterfaceChanged(RECOG_INSTANCE* pRecog) {
    FLDBUG_printfA("FRONTEND:  Frontend has received an AI change notification.\n");
    FRONTEND_SYSTEM* fe = pRecog ? pRecog->frontend : nullptr;
    if (!fe || SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_AI_CHANGED, nullptr, 0,
                           PMS_PRIORITY_MEDIUM) != PMS_SUCCESS) {
        FLDBUG_printfA("FRONTEND:  Failed to send AI changed message.\n");
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}
