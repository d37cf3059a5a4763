// Front-end client services: frame access under the frame lock, customer control by message,
// raw-audio retention, the silence-model PDF and the signal-state services.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"

#include <atomic>

namespace {

// Bound of the waits for work posted to the front-end thread.
constexpr uint32_t POSTED_WORK_WAIT_MS = Recognizer::RECOG_THREAD_JOIN_TIMEOUT_MS;

// Profiling between start and stop of input (GreyFalcon_Frontend_ProfileInterval).
std::atomic<bool> g_profiling{false};

FRONTEND_SYSTEM* frontendOf(RECOG_INSTANCE* pRecog) {
    return pRecog ? pRecog->frontend : nullptr;
}

bool sendControl(RECOG_INSTANCE* pRecog, uint16_t queue, uint16_t msgType, const void* data,
                 uint16_t length) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    if (!fe)
        return true;
    return SYSMSG_send(queue, fe->sysmsgId, msgType, data, length, PMS_PRIORITY_MEDIUM) != PMS_SUCCESS;
}

} // namespace

// ---- frame access ----

void FRONTEND_lockFrames(RECOG_INSTANCE* pRecog) {
    frontendOf(pRecog)->frameLock.enter();
}

void FRONTEND_unlockFrames(RECOG_INSTANCE* pRecog) {
    frontendOf(pRecog)->frameLock.leave();
}

FRONTEND_FRAME_STATUS FRONTEND_getFrame(RECOG_INSTANCE* pRecog, uint32_t frameNumber,
                                        FRONTEND_FRAME** ppFrame) {
    return FRONTEND_getFrameOf(frontendOf(pRecog), frameNumber, ppFrame);
}

FRONTEND_FRAME_STATUS FRONTEND_getFrameOf(FRONTEND_SYSTEM* fe, uint32_t frameNumber,
                                          FRONTEND_FRAME** ppFrame) {
    *ppFrame = nullptr;
    FRONTEND_FRAME* slot = &fe->aFrameRingBuffer[FRONTEND_frameIndex(frameNumber)];
    if (slot->dwFrameNumber == frameNumber) {
        *ppFrame = slot;
        return FRONTEND_FRAME_SUCCESS;
    }
    if (frameNumber > fe->dwFrameCounter)
        return FRONTEND_FRAME_NOT_AVAILABLE;
    if (fe->dwVQCompleteFrameNumber != FRONTEND_INVALID_FRAME_NUMBER &&
        frameNumber < fe->dwVQCompleteFrameNumber)
        return FRONTEND_FRAME_NOT_AVAILABLE;
    return FRONTEND_FRAME_PENDING;
}

FRONTEND_FRAME_STATUS FRONTEND_getFrameByIndex(FRONTEND_SYSTEM* fe, uint32_t index,
                                               FRONTEND_FRAME** ppFrame) {
    if (index >= FRONTEND_FRAME_RING_BUFFER_SIZE) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("dwIndex < FRONTEND_FRAME_RING_BUFFER_SIZE", "frontend",
                                            __LINE__);
        FLDBUG_printfA("FRONTEND: Frame index {} outside of ring buffer array bound.\n", index);
        *ppFrame = nullptr;
        return FRONTEND_FRAME_PENDING;
    }
    *ppFrame = &fe->aFrameRingBuffer[index];
    return FRONTEND_FRAME_SUCCESS;
}

FRONTEND_FRAME_STATUS FRONTEND_getOldestFramePointer(RECOG_INSTANCE* pRecog, uint32_t* pdwFrameNumber,
                                                     FRONTEND_FRAME** ppFrame) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    FRONTEND_FRAME* oldest = &fe->aFrameRingBuffer[fe->dwOldestFrameIndex];
    if (oldest->dwFrameNumber == FRONTEND_INVALID_FRAME_NUMBER) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pFrame->dwFrameNumber != FRONTEND_INVALID_FRAME_NUMBER",
                                            "frontend", __LINE__);
        *ppFrame = nullptr;
        *pdwFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
        return FRONTEND_FRAME_PENDING;
    }
    *pdwFrameNumber = oldest->dwFrameNumber;
    *ppFrame = oldest;
    if (!(*pdwFrameNumber == fe->dwOldestFrameNumber))
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "*pdwFrameNumber == pRecog->recogFrontendStruct.dwOldestFrameNumber", "frontend", __LINE__);
    return FRONTEND_FRAME_SUCCESS;
}

uint32_t FRONTEND_getNewestFrameNumber(FRONTEND_SYSTEM* fe) {
    DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
    const uint32_t counter = fe->dwFrameCounter;
    if (counter == 0)
        return 0;
    if (counter > 8) {
        const uint32_t complete = counter - 1 - FRONTEND_LONG_TERM_DELTA_FRAMES;
        if (!(fe->aFrameRingBuffer[FRONTEND_frameIndex(complete)].dwFrameNumber == complete))
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "pFrontendSystem->aFrameRingBuffer[(dwFrameCounter - 1 - FRONTEND_LONG_TERM_DELTA_FRAMES) % "
                "FRONTEND_FRAME_RING_BUFFER_SIZE].dwFrameNumber == dwFrameCounter - 1 - "
                "FRONTEND_LONG_TERM_DELTA_FRAMES",
                "frontend", __LINE__);
        const uint32_t pending = counter - FRONTEND_LONG_TERM_DELTA_FRAMES;
        const uint32_t held = fe->aFrameRingBuffer[FRONTEND_frameIndex(pending)].dwFrameNumber;
        if (!(held == FRONTEND_INVALID_FRAME_NUMBER || held == pending - FRONTEND_FRAME_RING_BUFFER_SIZE))
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "dwHeldFrameNumber == FRONTEND_INVALID_FRAME_NUMBER || dwHeldFrameNumber == dwFrameCounter - "
                "FRONTEND_LONG_TERM_DELTA_FRAMES - FRONTEND_FRAME_RING_BUFFER_SIZE",
                "frontend", __LINE__);
    }
    return counter - 1;
}

void FRONTEND_wakeAtFrameLocked(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t frame) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    if (!fe)
        return;
    fe->u16WakeQueue = queue;
    fe->dwWakeFrame = frame;
}

uint32_t FRONTEND_getFrontendFrameCIAStart(RECOG_INSTANCE* pRecog) {
    const uint32_t start = frontendOf(pRecog)->dwCiaStartFrame;
    FLDBUG_printfA("FRONTEND(CIA - FRONTEND_getFrontendFrameCIAStart):  CIA Start Frame {}\n", start);
    return start;
}

// ---- customer control ----

bool FRONTEND_register(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t flags, uint32_t mode) {
    if (!pRecog || queue == PMS_INVALID_ID_NUM || flags == 0 || mode < 1 || mode > 4)
        return true;
    const uint32_t payload[2] = {flags, mode};
    return sendControl(pRecog, queue, RECOG_FRONTEND_SYSMSG_REGISTER, payload, sizeof(payload));
}

bool FRONTEND_startInput(RECOG_INSTANCE* pRecog, uint16_t queue) {
    if (sendControl(pRecog, queue, RECOG_FRONTEND_SYSMSG_START, nullptr, 0)) {
        if (pRecog)
            RECOGEVENT_reportError(pRecog, 0x10004, "Failed to start frontend input.");
        return true;
    }
    int interval = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Frontend_ProfileInterval, &interval, false);
    if (interval != 0) {
        PROFILER_resetThreadTimers();
        g_profiling.store(true);
    }
    FLDBUG_printfA("FRONTEND: Starting input\n");
    return false;
}

bool FRONTEND_stopInput(RECOG_INSTANCE* pRecog, uint16_t queue) {
    const bool failed = sendControl(pRecog, queue, RECOG_FRONTEND_SYSMSG_STOP, nullptr, 0);
    if (failed && pRecog)
        RECOGEVENT_reportError(pRecog, 0x10005, "Failed to stop frontend input.");
    if (g_profiling.exchange(false)) {
        FLDBUG_printfA("FRONTEND: Stopping Input.\n");
        PROFILER_printThreadTimes();
    }
    return failed;
}

bool FRONTEND_unregister(RECOG_INSTANCE* pRecog, uint16_t queue) {
    if (queue == PMS_INVALID_ID_NUM)
        return true;
    return sendControl(pRecog, queue, RECOG_FRONTEND_SYSMSG_RESET, nullptr, 0);
}

bool FRONTEND_registerAndStart(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t flags, uint32_t mode) {
    if (FRONTEND_register(pRecog, queue, flags, mode)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("FALSE", "frontend", __LINE__);
        FLDBUG_printfA("FRONTEND: WARNING: Failed to register with frontend!  Critical failure?\n");
        return true;
    }
    if (FRONTEND_startInput(pRecog, queue)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("FALSE", "frontend", __LINE__);
        FLDBUG_printfA("FRONTEND: WARNING: Failed to start frontend input!  Critical failure?\n");
        FRONTEND_unregister(pRecog, queue);
        return true;
    }
    return false;
}

bool FRONTEND_stopAndUnregister(RECOG_INSTANCE* pRecog, uint16_t queue) {
    bool failed = false;
    if (FRONTEND_stopInput(pRecog, queue)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("FALSE", "frontend", __LINE__);
        FLDBUG_printfA("FRONTEND: WARNING: Failed to stop frontend input!  Critical failure?");
        failed = true;
    }
    if (FRONTEND_unregister(pRecog, queue)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("FALSE", "frontend", __LINE__);
        FLDBUG_printfA("FRONTEND: WARNING: Failed to unregister with frontend!  Critical failure?");
        failed = true;
    }
    return failed;
}

bool FRONTEND_releaseCustomer(RECOG_INSTANCE* pRecog, uint16_t queue) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    if (!fe || !fe->pThread || queue == PMS_INVALID_ID_NUM)
        return true;
    // Posted even when queue is not the customer now: a registration still queued goes first.
    DidaruzuDovodoro::OSIL::Guard guard(fe->customerReleaseLock);
    fe->customerReleaseDone.reset();
    const uint32_t payload = queue;
    if (SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_RELEASE_CUSTOMER, &payload,
                    sizeof(payload), PMS_PRIORITY_MEDIUM) != PMS_SUCCESS)
        return true;
    if (!fe->customerReleaseDone.waitForSingle(POSTED_WORK_WAIT_MS)) {
        FLDBUG_printfA("FRONTEND: release of customer {} not done within {} ms\n", queue,
                       POSTED_WORK_WAIT_MS);
        return true;
    }
    return false;
}

void FRONTEND_sendCiaSettings(FRONTEND_SYSTEM* fe) {
    const PMS_STATUS status = SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_CIA_SETTINGS,
                                          nullptr, 0, PMS_PRIORITY_MEDIUM);
    if (status != PMS_SUCCESS)
        DidaruzuDovodoro::OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", "frontend", __LINE__);
}

// ---- raw audio retention ----

void FRONTEND_setRawAudioUser(FRONTEND_SYSTEM* fe, bool on) {
    DidaruzuDovodoro::OSIL::Guard guard(fe->stateLock);
    if (on)
        ++fe->dwRawAudioUsers;
    else if (fe->dwRawAudioUsers > 0)
        --fe->dwRawAudioUsers;
}

// ---- silence-model PDF ----

void* FRONTEND_getChannelSlot(FRONTEND_SYSTEM* fe) {
    return const_cast<FEVQ_SILENCE_PDF*>(FEVQ_getCurrentSilencePdf(&fe->sSilencePDFRingBuffer));
}

void FRONTEND_resetSilencePdfRing(FRONTEND_SYSTEM* fe) {
    FEVQ_resetSilencePdfRing(&fe->sSilencePDFRingBuffer, &fe->codebook);
}

// ---- signal state ----

void FRONTEND_doResetSignalState(FRONTEND_SYSTEM* fe, float value) {
    {
        DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
        fe->dwRunningClippedTotal = 0;
    }
    FEAGC_init(&fe->agc, value);
    fe->fLastInputGain = FEAGC_getHardwareGain(&fe->agc);
    FECEP_resetMean(fe->as32MeanCepstrumArray);
    FENOISE_reset(&fe->noise);
    FEVQ_resetSilenceHistogram(&fe->silenceHistogram);
    FRONTEND_resetSilencePdfRing(fe);
    PCTFILT_readPrintParameter();
    PCTFILT_restart(PCTFILT_BKGND);
    PCTFILT_restart(PCTFILT_HF);
    SPCHDET_readParameters(&fe->spchDetStruct);
    if (fe->preprocessor)
        fe->preprocessor->reset();
    if (fe->pRawAudioBuffer)
        fe->pRawAudioBuffer->reset();
    if (fe->spMultiMicSpDetImpl)
        fe->spMultiMicSpDetImpl->reset();
}

void FRONTEND_resetSignalState(RECOG_INSTANCE* pRecog, float value) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    if (!fe)
        return;
    if (!fe->pThread || fe->pThread->getId() == DidaruzuDovodoro::OSIL::getCurrentThreadId()) {
        FRONTEND_doResetSignalState(fe, value);
        return;
    }
    DidaruzuDovodoro::OSIL::Guard guard(fe->signalResetLock);
    fe->signalResetDone.reset();
    if (SYSMSG_send(fe->sysmsgId, fe->sysmsgId, RECOG_FRONTEND_SYSMSG_SIGNAL_RESET, &value, sizeof(value),
                    PMS_PRIORITY_MEDIUM) != PMS_SUCCESS) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", "frontend", __LINE__);
        return;
    }
    if (!fe->signalResetDone.waitForSingle(POSTED_WORK_WAIT_MS))
        FLDBUG_printfA("FRONTEND: signal state reset not done within {} ms\n", POSTED_WORK_WAIT_MS);
}

void FRONTEND_fakeUtterancesToTargetGain(RECOG_INSTANCE* pRecog, float level, int count) {
    FLDBUG_printfA("FRONTEND_fakeUtterancesToTargetGain ({:.3f}, {})\n", level, count);
    FEAGC_addLevelOffsetUtterances(&frontendOf(pRecog)->agc, level, count);
}

bool FRONTEND_checkClipping(RECOG_INSTANCE* pRecog, uint32_t threshold, uint32_t* pClipped) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    {
        DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
        *pClipped = fe->dwRunningClippedTotal;
    }
    return *pClipped > threshold && fe->spAudioInput && fe->spAudioInput->isGainAtMinimum();
}

void FRONTEND_limitPromptLevel(RECOG_INSTANCE* pRecog, float utteranceMax, float value, float threshold) {
    if (utteranceMax > threshold) {
        FLDBUG_printfA("FRONTEND: Prompt - utterance max {:g} above threshold {:g}.\n", utteranceMax,
                       threshold);
        FEAGC_changeGain(&frontendOf(pRecog)->agc, value);
    }
}

RECOG_STATUS FRONTEND_startMultiMicDetector(RECOG_INSTANCE* pRecog) {
    FRONTEND_SYSTEM* fe = frontendOf(pRecog);
    if (fe && fe->spMultiMicSpDetImpl)
        fe->spMultiMicSpDetImpl->start();
    return RECOG_SUCCESS;
}
