// The per-frame feature pipeline: spectrum, noise subtraction, mel energies, cepstra and deltas,
// energies and tilt, vector quantisation, speech detection and background levels, and the frame
// ring they fill.
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/dsp/FENOISE.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"
#include "lib_vextrel/recognit/intake/RawAudioRing.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vq/FEAGC.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#define FRONTEND_BACKGROUND_MEASURE PCTFILT_BKGND
#define FRONTEND_HF_BACKGROUND_MEASURE PCTFILT_HF
#define FRONTEND_HORN_LOWBAND_BINS 20
#define FRONTEND_HORN_LAST_BIN 125
#define FRONTEND_MIN_BACKGROUND_FRAME 127
#define FRONTEND_STUCK_LOOKBACK 254
// The frame counter runs only while clipped samples are waiting to be reported, and it must exceed
// this value. The frame that clips first counts as 1, so the report comes on the 22nd frame, 21
// frames after it, with the clipping of all those frames summed.
#define FRONTEND_CLIPPING_REPORT_FRAMES 21
#define FRONTEND_REESTIMATE_FRAMES 84
#define FRONTEND_REESTIMATE_STEP 10
// Turns the configured print interval into a number of background changes. An interval of 10 gives
// 20.19, truncated to 20 changes between reports.
#define FRONTEND_BACKGROUND_REPORT_FACTOR 2.0192307680735047

// This works as a lookup because resetRings restarts the frame counter and the ring index together
// at 0 and finishFrame advances both by one. An entry may still hold another frame or none, so
// callers compare its dwFrameNumber with the number they wanted.
uint32_t FRONTEND_frameIndex(uint32_t frameNumber) {
    return frameNumber % FRONTEND_FRAME_RING_BUFFER_SIZE;
}

// Widens a range of VQ frames to the frames its features depend on. Deltas reach
// FRONTEND_LONG_TERM_DELTA_FRAMES to each side, and the autocorrelations start earlier still by
// the backup frames plus another such reach. If that constant and the first complete frame number
// were both 4, frames 100 to 200 with 30 backup frames would give cepstra 96 to 204 and
// autocorrelations from 100 - 4 - 34 = 62.
FRONTEND_FrameRange FRONTEND_computeFrameRange(uint32_t a, uint32_t b, uint32_t backupFrames) {
    FRONTEND_FrameRange range{};
    range.dwVQStart = a;
    range.dwVQEnd = b;
    const uint32_t cepstraStart =
        a < FRONTEND_LONG_TERM_DELTA_FRAMES ? 0 : a - FRONTEND_LONG_TERM_DELTA_FRAMES;
    range.dwCepstraStart = std::max<uint32_t>(cepstraStart, FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER);
    // The end saturates at the largest frame number instead of wrapping, which would put it before
    // the start.
    range.dwCepstraEnd =
        b > 0xFFFFFFFFu - FRONTEND_LONG_TERM_DELTA_FRAMES ? 0xFFFFFFFFu : b + FRONTEND_LONG_TERM_DELTA_FRAMES;
    // Added in 64 bits so that a large backup count cannot wrap and make the context look short.
    const uint64_t context = (uint64_t)backupFrames + FRONTEND_LONG_TERM_DELTA_FRAMES;
    const uint32_t acStart = cepstraStart >= context ? (uint32_t)(cepstraStart - context) : 0;
    range.dwACStart = std::max<uint32_t>(acStart, FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER);
    range.dwACEnd = range.dwCepstraEnd;
    return range;
}

// Stored values are block floating point: the true value is the integer times 2 to the minus
// leftShift. A sum of 1024000 at left shift 10 is a power of 1000 and gives 30 dB. Zero power has
// no logarithm and returns the lowest float value instead.
static double frontendDb(double sum, int32_t leftShift) {
    if (sum <= 0.0)
        return -3.4028235e38;
    return 10.0 * log10(ldexp(sum, -leftShift));
}

// The exact sum of count bins, in four running sums (integers: the order does not change it).
static int64_t sumOfBins(const int32_t* bins, int count) {
    // Bins reach 2^31 - 1, so two of them can already overflow 32 bits; the running sums are 64
    // bits wide.
    int64_t sums[4] = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        sums[0] += bins[k];
        sums[1] += bins[k + 1];
        sums[2] += bins[k + 2];
        sums[3] += bins[k + 3];
    }
    // Takes the bins left after the groups of four. With count 1, as for the single mel channel
    // prepareFrame passes, this loop does all the work.
    for (; k < count; ++k)
        sums[0] += bins[k];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Gives a level in dB that is never negative. The offset is added before the floor, so a power of
// 1000 with an offset of -35 dB gives 0, not -5. An empty spectrum returns 0 without the offset,
// so silence does not show the software gain as its level.
float FRONTEND_frameEnergy(const int32_t* bins, int count, int32_t leftShift, float offset) {
    const int64_t sum = sumOfBins(bins, count);
    if (sum <= 0)
        return 0.0f;
    const double energy = frontendDb((double)sum, leftShift) + offset;
    return energy > 0.0 ? (float)energy : 0.0f;
}

float FRONTEND_spectralTilt(const int32_t* bins, int32_t leftShift, float noiseSubtractedEnergy) {
    // The lower half's bins less the upper half's.
    const int64_t lower = sumOfBins(bins, FRONTEND_FFT_POWER_SIZE / 2);
    const int64_t upper =
        sumOfBins(bins + FRONTEND_FFT_POWER_SIZE / 2, FRONTEND_FFT_POWER_SIZE - FRONTEND_FFT_POWER_SIZE / 2);
    // Both halves share one left shift, so it cancels in the linear ratio below, but it has to be
    // undone where the difference is turned into dB. The total is tested first because an all-zero
    // spectrum would otherwise end in 0 / 0.
    const int64_t total = lower + upper;
    const int64_t difference = lower - upper;
    if (total == 0)
        return 0.0f;
    if (difference > 0) {
        // A frame floored to 0 dB has no energy to relate the tilt to.
        if (noiseSubtractedEnergy == 0.0f)
            return 0.0f;
        // The two signs use different scales. With more power in the lower half the result is the
        // difference in dB over the frame's level in dB: halves of 700 and 300 at shift 0 and a 30
        // dB frame give 26.02 / 30 = 0.87. Otherwise it is a plain ratio between -1 and 0: halves
        // of 300 and 700 give -0.4.
        return (float)(frontendDb((double)difference, leftShift) / noiseSubtractedEnergy);
    }
    return (float)((double)difference / (double)total);
}

// The range is asserted before the cast, because the narrowing itself would drop the upper bits
// without notice.
static int32_t toInt16Checked(int32_t v) {
    FRONTEND_ASSERT(v <= INT16_MAX && v >= INT16_MIN);
    return (int16_t)v;
}

// Puts the front end back to its state before frame 0. Frame numbers, ring indices and slots have
// to restart together under the one lock, because FRONTEND_frameIndex and the power slot of the
// speech-detect-complete frame rely on their staying in step.
void FRONTEND_resetRings(FRONTEND_SYSTEM* pFrontendSystem) {
    DidaruzuDovodoro::OSIL::Guard guard(pFrontendSystem->frameLock);
    // Only the numbers are invalidated and the old features stay in the entries. An entry counts
    // as a given frame only when its number matches, so this is enough to retire it.
    for (FRONTEND_FRAME& frame : pFrontendSystem->aFrameRingBuffer)
        frame.dwFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    for (FRONTEND_NORMALISATION_SNAPSHOT& snapshot : pFrontendSystem->aSnapshots)
        snapshot.dwFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwSnapshotIndex = 0;
    pFrontendSystem->dwMelDitherIndex = 0;
    pFrontendSystem->dwFrameCounter = 0;
    pFrontendSystem->dwCurrentFrameIndex = 0;
    pFrontendSystem->dwCurrentCepstraSlot = 0;
    pFrontendSystem->dwCurrentPowerSlot = 0;
    pFrontendSystem->dwOldestFrameNumber = 0;
    pFrontendSystem->dwOldestFrameIndex = 0;
    pFrontendSystem->dwClippingFrameCounter = 0;
    pFrontendSystem->dwCiaChunkSequence = 0;
    pFrontendSystem->dwCiaLeftoverCount = 0;
    memset(pFrontendSystem->aCepstraWindow, 0, sizeof(pFrontendSystem->aCepstraWindow));
    if (pFrontendSystem->pRawAudioBuffer)
        pFrontendSystem->pRawAudioBuffer->reset();
    // The invalid number marks that no frame is complete yet. finishFrame sets the VQ number at
    // its ninth frame, and the speech-detect number once the detector's backup is covered.
    pFrontendSystem->dwVQCompleteFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwVQCompleteFrameIndex = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwSpchdetCompleteFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwSpchdetCompleteFrameIndex = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwSpchdetCompletePowerSlot = FRONTEND_INVALID_FRAME_NUMBER;
    pFrontendSystem->dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers =
        FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
    // Frame numbers start again: a wake-up asked for by number would come late or never (the
    // reader's own deadline looks again).
    pFrontendSystem->u16WakeQueue = PMS_INVALID_ID_NUM;
}

// ---- entries ----

// A frame's features, computed before the frame lock is taken, and the gains they were computed
// with.
struct FRONTEND_PreparedFrame {
    float software = 0.0f;
    // Stays 0 while the deficit correction is disabled, which leaves the software gain as the only
    // correction of the mel values.
    float deficit = 0.0f;
    float energy = 0.0f;
    float noiseSubtractedEnergy = 0.0f;
    float highFrequencyEnergy = 0.0f;
    float spectralTilt = 0.0f;
    // The VQ observation of the frame four back, from the ninth frame on.
    FEVQ_FRAME completeVq{};
};
// Steps of a frame on the front-end thread's own state (snapshot, features) and, under the frame
// lock, the rest (the entry, the ring, speech detection).
static FRONTEND_PreparedFrame prepareFrame(FRONTEND_SYSTEM* fe, int32_t scale, int32_t maximum,
                                           uint32_t powerSlot, int32_t lpcGain, int32_t lpcScale);
// finishFrame returns the power slot the noise estimate is to be updated from (FENOISE_update, without
// the frame lock), or nullptr.
static const FRONTEND_POWER_SLOT* finishFrame(FRONTEND_SYSTEM* fe, uint32_t clipped, uint32_t powerSlot,
                                              FRONTEND_FRAME* pEntry, const FRONTEND_PreparedFrame& prepared);
// The pointer leads into the power ring, so the update has to be made before later frames reuse
// that slot. Null means that this frame brought no background frame with a known gain.
static void updateNoise(FRONTEND_SYSTEM* fe, const FRONTEND_POWER_SLOT* power) {
    if (power != nullptr)
        FENOISE_update(&fe->noise, power->aiPowerFrameData, power->iLeftShift, power->iHeadroom);
}

// The wake-up finishFrame found due, sent outside the frame lock (the woken reader takes it).
static void sendDueWake(FRONTEND_SYSTEM* fe) {
    // Must be called after the frame lock is released, since the reader that wakes up wants that
    // lock. The due queue is cleared before the send, so one request leads to one message. The
    // message carries the newest complete frame, which may be later than the one asked for.
    const uint16_t queue = fe->u16WakeDueQueue;
    if (queue == PMS_INVALID_ID_NUM)
        return;
    fe->u16WakeDueQueue = PMS_INVALID_ID_NUM;
    const uint32_t newest = fe->dwVQCompleteFrameNumber;
    const PMS_STATUS status = SYSMSG_send(fe->sysmsgId, queue, RECOG_FRONTEND_SYSMSG_FRAMES_READY, &newest,
                                          sizeof(newest), PMS_PRIORITY_MEDIUM);
    // A reader whose queue has gone since it asked wants no wake-up.
    if (status != PMS_SUCCESS && status != PMS_BAD_ID_ERR)
        DidaruzuDovodoro::OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", "frontend", __LINE__);
}

// Leaves the entry invalid on purpose. It is being filled for the current frame, but its VQ and
// speech decision come only four frames later, when finishFrame writes the real number. The number
// given by the audio source is kept separately and plays no part in ring lookups.
static void initEntry(FRONTEND_FRAME* pEntry, uint32_t sourceFrameNumber, bool detectorValid,
                      const uint8_t* detectorData) {
    pEntry->dwFrameNumber = FRONTEND_INVALID_FRAME_NUMBER;
    pEntry->dwSourceFrameNumber = sourceFrameNumber;
    pEntry->u8DetectorDataValid = detectorValid ? 1 : 0;
    memcpy(pEntry->au8DetectorData, detectorData, FRONTEND_NUM_DETECTOR_BYTES);
}

// Acts on a change only, so a steady gain costs nothing and does not restart the countdown after a
// gain change. The total is passed as unknown because the input reports just its own gain.
static void checkInputGain(FRONTEND_SYSTEM* pFrontendSystem, float inputGain) {
    if (inputGain != pFrontendSystem->fLastInputGain) {
        pFrontendSystem->fLastInputGain = inputGain;
        FRONTEND_applyGainChange(pFrontendSystem, FRONTEND_UNKNOWN_GAIN, inputGain);
    }
}

void FRONTEND_processWindowedFrame(FRONTEND_SYSTEM* pFrontendSystem, const RECOG::WindowedFrame& frame) {
    // Comes first so that the noise estimate is already rescaled to the new input gain when this
    // frame's noise is subtracted.
    checkInputGain(pFrontendSystem, frame.inputGain);
    int32_t maximum = 0;
    for (uint32_t i = 0; i < FRONTEND_FFT_SIZE; ++i) {
        pFrontendSystem->work.aiSamples[i] = frame.samples[i];
        // The largest magnitude is gathered during the copy because the features derive the
        // transform's pre-shift from it.
        maximum = std::max(maximum, frame.samples[i] < 0 ? -frame.samples[i] : frame.samples[i]);
    }
    // The features touch only the front-end thread's own state: frame readers wait for the ring's
    // part alone.
    const FRONTEND_PreparedFrame prepared = prepareFrame(pFrontendSystem, frame.scaleExponent, maximum,
                                                         pFrontendSystem->dwCurrentPowerSlot, 0, 0);
    const FRONTEND_POWER_SLOT* noiseUpdate = nullptr;
    {
        // The entry's index is read under the lock. The power slot is still the one prepareFrame
        // filled, because the slot advances only at the end of finishFrame.
        DidaruzuDovodoro::OSIL::Guard guard(pFrontendSystem->frameLock);
        FRONTEND_FRAME* pEntry = &pFrontendSystem->aFrameRingBuffer[pFrontendSystem->dwCurrentFrameIndex];
        initEntry(pEntry, frame.frameNumber, frame.m_speechDetectDataValid, frame.speechDetectData);
        noiseUpdate = finishFrame(pFrontendSystem, frame.clippedSamples, pFrontendSystem->dwCurrentPowerSlot,
                                  pEntry, prepared);
    }
    sendDueWake(pFrontendSystem);
    updateNoise(pFrontendSystem, noiseUpdate);
}

// Runs a frame given as autocorrelation lags. Levinson-Durbin turns the lags into a prediction
// polynomial and a gain, the polynomial takes the place of the samples, and computeFeatures
// divides the gain by its power spectrum to get a smooth envelope. After that the frame follows
// the same path as a windowed one.
void FRONTEND_processLpcFrame(FRONTEND_SYSTEM* pFrontendSystem,
                              const SYSAUDIO_AUDIO_FEATURE_DATA* pFeatureData) {
    checkInputGain(pFrontendSystem, pFeatureData->gain);
    int32_t lags[FRONTEND_NUM_AC_LAGS];
    for (int ii = 0; ii < FRONTEND_NUM_AC_LAGS; ++ii) {
        // The ring entry keeps the lags and their scale in 16 bits, so larger values could not be
        // stored unchanged.
        if (!(pFeatureData->coefficients[ii] <= INT16_MAX && pFeatureData->coefficients[ii] >= INT16_MIN))
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "pFeatureData->as32LPCdata[ii] <= _I16_MAX && pFeatureData->as32LPCdata[ii] >= _I16_MIN",
                "frontend", __LINE__);
        lags[ii] = pFeatureData->coefficients[ii];
    }
    const int32_t scaleFactor = pFeatureData->secondFrameValue;
    if (!(scaleFactor <= INT16_MAX && scaleFactor >= INT16_MIN))
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "pFeatureData->s32ScaleFactor <= _I16_MAX && pFeatureData->s32ScaleFactor >= _I16_MIN",
            "frontend", __LINE__);

    int32_t lpc[FRONTEND_NUM_AC_LAGS];
    // Levinson-Durbin updates this copy to the polynomial's exponent, which goes to prepareFrame
    // negated as the scale of the samples. The untouched scaleFactor goes along separately as
    // lpcScale, since the envelope's exponent needs the scale of the lags too.
    int32_t exponent = scaleFactor;
    int32_t lpcGain = 0;
    FELPC_levinsonDurbin(lags, lpc, &exponent, &lpcGain);
    // The gain has to be positive for more than the envelope's sake: computeFeatures takes a gain
    // of 0 to mean that the input is ordinary samples, and would leave out the division.
    if (!(lpcGain > 0))
        DidaruzuDovodoro::OSIL::OSIL_Assert("*p32LPCgain > 0", "frontend", __LINE__);
    const int32_t maximum = FRONTEND_loadLpcPolynomial(lpc, pFrontendSystem->work.aiSamples);
    // As for windowed frames, the ring is locked for its part alone.
    const FRONTEND_PreparedFrame prepared = prepareFrame(
        pFrontendSystem, -exponent, maximum, pFrontendSystem->dwCurrentPowerSlot, lpcGain, scaleFactor);
    const FRONTEND_POWER_SLOT* noiseUpdate = nullptr;
    {
        DidaruzuDovodoro::OSIL::Guard guard(pFrontendSystem->frameLock);
        FRONTEND_FRAME* pEntry = &pFrontendSystem->aFrameRingBuffer[pFrontendSystem->dwCurrentFrameIndex];
        initEntry(pEntry, pFeatureData->frameNumber, pFeatureData->plavoFlag != 0, pFeatureData->reserved);
        for (int ii = 0; ii < FRONTEND_NUM_AC_LAGS; ++ii)
            pEntry->aiAutocorrelation[ii] = (int16_t)lags[ii];
        pEntry->iAutocorrelationScale = (int16_t)scaleFactor;
        noiseUpdate = finishFrame(pFrontendSystem, pFeatureData->firstFrameValue,
                                  pFrontendSystem->dwCurrentPowerSlot, pEntry, prepared);
    }
    sendDueWake(pFrontendSystem);
    updateNoise(pFrontendSystem, noiseUpdate);
}

// With LPC enabled, a windowed frame is first reduced to autocorrelation lags and packed into the
// record that LPC feature input uses, so both sources share one path. In that record
// firstFrameValue carries the clipped sample count and secondFrameValue the exponent of the lags.
void FrontendWindowedSamplesHandler::processFrame(RECOG::WindowedFrame& frame) {
    if (!m_system->bLPCEnabled) {
        FRONTEND_processWindowedFrame(m_system, frame);
        return;
    }
    SYSAUDIO_AUDIO_FEATURE_DATA data{};
    int32_t exponent = frame.scaleExponent;
    FEMATH_autocorrelate(frame.samples, &exponent, data.coefficients, FRONTEND_LPC_ORDER, FRONTEND_FFT_SIZE);
    data.frameNumber = frame.frameNumber;
    data.firstFrameValue = frame.clippedSamples;
    data.secondFrameValue = exponent;
    data.gain = frame.inputGain;
    data.plavoFlag = frame.m_speechDetectDataValid ? 1 : 0;
    memcpy(data.reserved, frame.speechDetectData, sizeof(data.reserved));
    FRONTEND_processLpcFrame(m_system, &data);
}

// ---- features ----

int32_t FRONTEND_loadLpcPolynomial(const int32_t* lpc, int32_t* samples) {
    // Treats the polynomial's coefficients as the first samples of a frame and fills the rest with
    // zeros. The transform of this padded sequence is the polynomial evaluated at every bin's
    // frequency, which is what the envelope needs. Leftover samples of an earlier frame would
    // distort it, so the whole tail is written each time.
    int32_t maximum = 0;
    for (int i = 0; i < FRONTEND_NUM_AC_LAGS; ++i) {
        samples[i] = lpc[i];
        maximum = std::max(maximum, lpc[i] < 0 ? -lpc[i] : lpc[i]);
    }
#if defined(__SSE2__)
    // Vector stores written out: as a loop or memset the compiler makes them a string store,
    // whose start-up on some processors costs more than the stores.
    static_assert(FRONTEND_NUM_AC_LAGS <= 20 && FRONTEND_FFT_SIZE == 256, "zeros from 20 in 59 stores");
    // Fills up to a multiple of four, so that the vector stores below start at index 20 and end
    // exactly at the frame's last sample.
    for (int i = FRONTEND_NUM_AC_LAGS; i < 20; ++i)
        samples[i] = 0;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 64
    for (int i = 20; i < FRONTEND_FFT_SIZE; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), zero);
#else
    memset(samples + FRONTEND_NUM_AC_LAGS, 0, (FRONTEND_FFT_SIZE - FRONTEND_NUM_AC_LAGS) * sizeof *samples);
#endif
    return maximum;
}

// Turns samples into raw cepstra through block floating point stages. Each stage finds its largest
// value, works out how far the next stage may shift up, and adds that shift to the running
// exponent; a shift applied but not added would scale everything after it by a power of two. It
// changes the power slot, the work record and the dither index, but only reads gains handed in by
// the caller.
void FRONTEND_computeFeatures(const FEMATH_DB_ENTRY* dbTable, FRONTEND_WORK_RECORD* work,
                              FENOISE_STRUCT* noise, uint32_t* ditherIndex, int32_t scale, int32_t maximum,
                              int32_t lpcGain, int32_t lpcScale, float gainDeficit, float softwareGain,
                              FRONTEND_POWER_SLOT* power, int32_t* rawCepstra) {
    // Bits of v > 0 (0 for 0).
    const auto bits = [](uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); };
    // 1. Hartley transform of the samples brought to 15 bits.
    int32_t preShift = maximum == 0 ? 15 : 15 - bits((uint32_t)maximum);
    if (!(preShift <= 15 && preShift >= -16)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("*piPreComputeLeftShift <= 15 && *piPreComputeLeftShift >= -16",
                                            "frontend", __LINE__);
        preShift = std::clamp(preShift, -16, 15);
    }
    int32_t exponent = scale;
    FEMATH_fht(FRONTEND_FFT_SIZE, FEMATH_LOG2_FRAME_LENGTH, work->aiSamples, work->aiHartley, preShift,
               &exponent);
    // The transform has accounted for its own scaling through the pointer; the pre-shift applied
    // to its input is added here.
    exponent += preShift;
    // The transform's values are renormalised to 15 bits.
    const int32_t hartleyMax = (int32_t)FEMATH_largestMagnitude(work->aiHartley, FRONTEND_FFT_SIZE);
    // Can be negative when the transform's output has more than 15 bits, and then shifts down. It
    // keeps the squares summed for each bin's power within range.
    const int32_t hartleyHeadroom = hartleyMax == 0 ? 0 : 15 - bits((uint32_t)hartleyMax);
    work->iHartleyLeftShift = exponent;

    // 2. Power, or the LPC envelope G / |A(k)|^2.
    int32_t powerMax = 0;
    FEMATH_hartleyPower(FRONTEND_FFT_POWER_SIZE, work->aiHartley, power->aiPowerFrameData, hartleyHeadroom,
                        &powerMax);
    // Squaring doubles the exponent: a transform exponent of 3 with a headroom of 2 gives power at
    // left shift 10.
    exponent = 2 * (exponent + hartleyHeadroom);
    if (lpcGain != 0) {
        // Raising the bins to at least 1 rules out a division by zero, and the smallest bin gives
        // the largest quotient, which decides the common shift.
        const int32_t smallest = FEMATH_raiseToFloor(power->aiPowerFrameData, FRONTEND_FFT_POWER_SIZE, 1);
        // The gain is scaled by 2^31 - 1 to keep precision in the integer quotients. The product
        // of two 31-bit values fits in 64 bits.
        const int64_t numerator = (int64_t)lpcGain * 0x7FFFFFFF;
        const int64_t largestQuotient = numerator / smallest;
        int n = 0;
        // Finds the smallest right shift that brings the largest quotient below 2^31. A gain of 8
        // over a smallest bin of 2 gives 8589934588; shifted by 1 it is still too large, shifted
        // by 2 it is 2147483647, so n is 2 for all bins.
        while (largestQuotient >> n >= ((int64_t)1 << 31))
            ++n;
        FEMATH_shiftedQuotients(numerator, power->aiPowerFrameData, FRONTEND_FFT_POWER_SIZE, n,
                                power->aiPowerFrameData);
        // The bins one by one only when one is negative (a floor of INT32_MIN raises none: the
        // call gives the smallest).
        if (FEMATH_raiseToFloor(power->aiPowerFrameData, FRONTEND_FFT_POWER_SIZE, INT32_MIN) < 0)
            for (int32_t bin : power->aiPowerFrameData) {
                if (!(bin >= 0))
                    DidaruzuDovodoro::OSIL::OSIL_Assert("psPowerSpectrumData->aiPowerFrameData[dwIndex] >= 0",
                                                        "frontend", __LINE__);
            }
        // Dividing by the power negates its exponent, the numerator's scaling adds 31, and the
        // common shift n and the scale of the lags are taken off. A power exponent of 20 with n =
        // 2 and lpcScale = 3 leaves 31 - 20 - 2 - 3 = 6.
        exponent = 31 - exponent - n - lpcScale;
    }
    // The bins are 0..2^31 - 1: their largest magnitude is 0 only for an all-zero frame.
    const uint32_t powerPeak = FEMATH_largestMagnitude(power->aiPowerFrameData, FRONTEND_FFT_POWER_SIZE);
    // Counts how far the bins can be shifted left before the largest reaches the sign bit: a peak
    // of 1000 has 10 bits and leaves 21. A zero frame gets headroom and left shift 0, so its
    // meaningless exponent does not reach the noise subtraction.
    power->iHeadroom = powerPeak == 0 ? 0 : 31 - bits(powerPeak);
    power->iLeftShift = powerPeak == 0 ? 0 : exponent;

    // 3. Noise subtraction.
    int32_t nsMax = 0;
    FENOISE_subtract(noise, power->aiPowerFrameData, work->aiNoiseSubtracted, power->iLeftShift,
                     power->iHeadroom, &nsMax);
    // The subtraction hands back bins already shifted up by the headroom, so their left shift
    // includes it.
    work->iNoiseSubtractedLeftShift = power->iLeftShift + power->iHeadroom;
    const int32_t nsHeadroom = nsMax <= 0 ? 0 : 31 - bits((uint32_t)nsMax);

    // 4. Mel filter bank with the dithered floor.
    int32_t melMax = 0;
    int32_t melLeftShift = work->iNoiseSubtractedLeftShift;
    FEMEL_filterBank(work->aiNoiseSubtracted, work->aiMel, work->aiMelUnfloored, *ditherIndex, nsHeadroom,
                     &melMax, &melLeftShift);
    // The filter bank shifts its input by the headroom of the noise-subtracted bins, and that
    // shift is added to the exponent here. The floored and the unfloored channels share the
    // result.
    melLeftShift += nsHeadroom;
    *ditherIndex = (*ditherIndex + 1) % FRONTEND_RANDOM_ARRAY_LENGTH;
    work->iMelLeftShift = melLeftShift;
    work->iMelUnflooredLeftShift = melLeftShift;

    // 5. Decibels (1/8 dB).
    int32_t dbLeftShift = melLeftShift;
    FEMATH_vectorToDb(dbTable, FEMATH_DB_TABLE_SIZE, work->aiMelDb, work->aiMel, FRONTEND_NUM_MEL_CHANNELS,
                      &dbLeftShift);

    // 6. Gain correction.
    const float gainSum = gainDeficit + softwareGain;
    // The mel values count eighths of a decibel, so the gain is multiplied by 8 and rounded: 2.3
    // dB becomes 18.4 and then 18 steps.
    const int32_t correction = (int32_t)(gainSum * 8.0f + 0.5f);
    for (int j = 0; j < FRONTEND_NUM_MEL_CHANNELS; ++j)
        work->aiMelDbCorrected[j] = work->aiMelDb[j] + correction;

    // 7. Cepstra.
    FECEP_dct(work->aiMelDbCorrected, rawCepstra);
}

// ---- background levels ----

static void applyBackgroundLevel(FRONTEND_SYSTEM* fe, float level) {
    // The gain limit is tried first and the cached levels and detector thresholds are refreshed
    // last, from the percentile filters, so they reflect the filters' state after the gain step.
    // While speech is active, the limit is applied only if the configuration allows a gain change
    // then.
    if (fe->bEnableGainAdjustDuetoBackground) {
        float allowed = 0.0f;
        if (SPCHDET_getMaxAllowedBackgroundLevel(&fe->spchDetStruct, &allowed) == RECOG_SUCCESS) {
            const bool apply =
                SPCHDET_isActive(&fe->spchDetStruct) ? fe->bSetGainOnMaxGainChangeEnable : true;
            FEAGC_limitMaxGain(&fe->agc, fe->dwFrameCounter, level, allowed, apply);
        }
    }
    fe->fBackgroundEnergy = PCTFILT_getValue(FRONTEND_BACKGROUND_MEASURE);
    fe->fHighFrequencyBackgroundEnergy = PCTFILT_getValue(FRONTEND_HF_BACKGROUND_MEASURE);
    SPCHDET_updateThresholds(&fe->spchDetStruct, fe->fBackgroundEnergy);
}

// The two deltas go to different state. The background levels are measured with the software gain
// included, so they move by the total change. The noise estimate is taken from power before any
// software gain, so it moves by the hardware change alone.
void FRONTEND_applyGainChange(FRONTEND_SYSTEM* fe, float newTotal, float newHardware) {
    float totalDelta = 0.0f;
    float hardwareDelta = 0.0f;
    FEAGC_onGainChange(&fe->agc, newTotal, newHardware, &totalDelta, &hardwareDelta,
                       FRONTEND_getNewestFrameNumber(fe));
    PCTFILT_shiftValues(FRONTEND_BACKGROUND_MEASURE, totalDelta);
    PCTFILT_shiftValues(FRONTEND_HF_BACKGROUND_MEASURE, totalDelta);
    fe->fBackgroundEnergy = PCTFILT_getValue(FRONTEND_BACKGROUND_MEASURE);
    fe->fHighFrequencyBackgroundEnergy = PCTFILT_getValue(FRONTEND_HF_BACKGROUND_MEASURE);
    SPCHDET_updateThresholds(&fe->spchDetStruct, fe->fBackgroundEnergy);
    if (hardwareDelta != 0.0f) {
        // For this many frames finishFrame records the gain as unknown, and updateBackground then
        // keeps those frames out of the noise estimate and the background levels, as it cannot
        // tell which gain they were captured with.
        fe->dwPostGainChangeCountdown = FRONTEND_POST_GAIN_CHANGE_FRAMES;
        FENOISE_applyGainChange(&fe->noise, hardwareDelta);
        // finishFrame adds to this total under the same lock. Clipping counted at the old hardware
        // gain says nothing about the new one.
        DidaruzuDovodoro::OSIL::Guard guard(fe->frameLock);
        fe->dwRunningClippedTotal = 0;
    }
}

// The noise estimate's update from the frame's power is left to the caller (noiseUpdate), to be
// made once the frame lock is released and before the next frame.
static void updateBackground(FRONTEND_SYSTEM* fe, FRONTEND_FRAME* pFrame, const FRONTEND_POWER_SLOT* power,
                             const FRONTEND_POWER_SLOT** noiseUpdate) {
    // The gain recorded when the frame arrived, which is unknown during the countdown after a gain
    // change. Such a frame still trains the silence model below, but not the noise estimate or the
    // levels.
    const bool gainKnown = pFrame->fTotalGain != FRONTEND_UNKNOWN_GAIN;
    if (gainKnown) {
        *noiseUpdate = power;
        pFrame->u8Flags |= FRONTEND_FLAG_NOISE_UPDATED;
    }
    FEVQ_addSilenceFrameTo(&fe->silenceHistogram, &fe->sSilencePDFRingBuffer, &pFrame->vqFrame,
                           pFrame->dwFrameNumber);
    if (pFrame->dwFrameNumber < FRONTEND_MIN_BACKGROUND_FRAME || !gainKnown)
        return;
    // The frame was captured some frames ago, so its energies are brought to the present gain
    // before they join the others. A frame measured at 50 dB under a total gain of 20 dB counts as
    // 56 dB if the gain is now 26 dB.
    const float gainDifference = FEAGC_getTotalGain(&fe->agc) - pFrame->fTotalGain;
    const bool backgroundChanged =
        PCTFILT_addValue(FRONTEND_BACKGROUND_MEASURE, pFrame->fNoiseSubtractedEnergy + gainDifference) != 0;
    const bool highFrequencyChanged =
        PCTFILT_addValue(FRONTEND_HF_BACKGROUND_MEASURE, pFrame->fHighFrequencyEnergy + gainDifference) != 0;
    // The two filters receive a value in the same calls and so must finish their blocks together,
    // which requires them to be set up with the same block length.
    if (backgroundChanged != highFrequencyChanged)
        DidaruzuDovodoro::OSIL::OSIL_Assert("bBackgroundEnergyChanged == bHighFrequencyEnergyChanged",
                                            "frontend", __LINE__);
    if (!backgroundChanged)
        return;
    applyBackgroundLevel(fe, PCTFILT_getValue(FRONTEND_BACKGROUND_MEASURE));
    const uint32_t reportEvery =
        (uint32_t)(fe->dwPrintBackgroundInterval * FRONTEND_BACKGROUND_REPORT_FACTOR);
    if (fe->dwPrintBackgroundInterval == 0)
        return;
    // The counter is cleared here and incremented below, so after a report it stands at 1. With a
    // limit of 20, the next 19 changes pass quietly and the 20th is reported.
    if (fe->dwBackgroundChangeCount >= reportEvery) {
        fe->dwBackgroundChangeCount = 0;
        const float totalGain = FEAGC_getTotalGain(&fe->agc);
        // Both values are in dB, so the speech to background ratio is their difference.
        const float ratio = FEAGC_getNsMean(&fe->agc) - fe->fBackgroundEnergy;
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_BACKGROUND, "%.2f", (double)fe->fBackgroundEnergy);
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_HF_BACKGROUND, "%.2f",
                             (double)fe->fHighFrequencyBackgroundEnergy);
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_SPEECH_TO_BACKGROUND, "%.2f", (double)ratio);
        FLDBUG_printfA("FRONTEND: BKGND_ENERGY ={:8.1f}, HF_ENERGY ={:8.1f} SDCFrame = {}\n",
                       pFrame->fNoiseSubtractedEnergy, pFrame->fHighFrequencyEnergy, pFrame->dwFrameNumber);
        FLDBUG_printfA("FRONTEND: Background Noise Level ={:8.1f}, HF Background Noise Level ={:8.1f}\n",
                       fe->fBackgroundEnergy, fe->fHighFrequencyBackgroundEnergy);
        FLDBUG_printfA(
            "FRONTEND: Speech to Bkgnd Noise Ratio ={:8.1f} dB, TotalGain ={:8.1f} dB, Deficit ={:8.1f}\n",
            ratio, totalGain, FEAGC_getGainDeficit(&fe->agc));
        SOCKSEND_printfA(12, "Wrenlet", "{}: Current Gain ={:8.1f} dB\n",
                         DidaruzuDovodoro::OSIL::getTickCount(), totalGain);
    }
    ++fe->dwBackgroundChangeCount;
}

// Medians of 84 frames, 10 apart, going back from the current ring index.
static void reestimateBackground(FRONTEND_SYSTEM* fe, float* background, float* highFrequency) {
    // Starts at the frame being processed, whose energies finishFrame has already stored, and
    // reaches 83 * 10 = 830 entries back. Spacing the frames out spreads the sample over a longer
    // stretch than consecutive frames would. The median is used, so a minority of loud frames does
    // not pull the level up.
    int32_t energies[FRONTEND_REESTIMATE_FRAMES];
    int32_t highFrequencies[FRONTEND_REESTIMATE_FRAMES];
    uint32_t index = fe->dwCurrentFrameIndex;
    for (int i = 0; i < FRONTEND_REESTIMATE_FRAMES; ++i) {
        // Energies are cut to whole decibels for sorting, and the 0.5 added to the median puts it
        // back in the middle of its step: 37.8 is sorted as 37 and comes out as 37.5.
        energies[i] = (int32_t)fe->aFrameRingBuffer[index].fNoiseSubtractedEnergy;
        highFrequencies[i] = (int32_t)fe->aFrameRingBuffer[index].fHighFrequencyEnergy;
        // The ring size is added before the step is taken off, so the unsigned index cannot go
        // below zero.
        index = (index + FRONTEND_FRAME_RING_BUFFER_SIZE - FRONTEND_REESTIMATE_STEP) %
                FRONTEND_FRAME_RING_BUFFER_SIZE;
    }
    std::sort(energies, energies + FRONTEND_REESTIMATE_FRAMES);
    std::sort(highFrequencies, highFrequencies + FRONTEND_REESTIMATE_FRAMES);
    if (!(energies[FRONTEND_REESTIMATE_FRAMES - 1] > energies[0]))
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "asSortedBckgndEnergy[NUM_ELEMENTS(asSortedBckgndEnergy) - 1] > asSortedBckgndEnergy[0]",
            "frontend", __LINE__);
    *background = (float)energies[FRONTEND_REESTIMATE_FRAMES / 2] + 0.5f;
    *highFrequency = (float)highFrequencies[FRONTEND_REESTIMATE_FRAMES / 2] + 0.5f;
}

// Recovers from a detector that has stayed in speech so long that no background is learned. It
// estimates the background anew from the ring, retrains the silence model with the quiet frames of
// the recent past, ends the speech at this frame and restarts the cepstral mean, which had been
// adapting to what was taken for speech.
static void resetStuckDetector(FRONTEND_SYSTEM* fe, FRONTEND_FRAME* pFrame) {
    FLDBUG_printfA("FRONTEND:  Speech detector stuck on.  Resetting.\n");
    const float oldBackground = fe->fBackgroundEnergy;
    float background = 0.0f;
    float highFrequency = 0.0f;
    reestimateBackground(fe, &background, &highFrequency);
    FRONTEND_reportEvent(fe, FRONTEND_EVENT_DETECTOR_STUCK, "%d|%.2f|%.2f", (int)pFrame->dwFrameNumber,
                         (double)oldBackground, (double)background);
    const uint32_t last = pFrame->dwFrameNumber;
    // The first frame is held at the first complete one, and the comparison avoids an unsigned
    // subtraction below zero. For frame 300 the range starts at 46 and covers 255 frames.
    const uint32_t first = last > FRONTEND_STUCK_LOOKBACK + FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER
                               ? last - FRONTEND_STUCK_LOOKBACK
                               : FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
    for (uint32_t n = first; n <= last; ++n) {
        const FRONTEND_FRAME& frame = fe->aFrameRingBuffer[FRONTEND_frameIndex(n)];
        // The number check skips entries that hold another frame or none. Only frames below the
        // new background level count as silence.
        if (frame.dwFrameNumber == n && frame.fNoiseSubtractedEnergy < background)
            FEVQ_addSilenceFrameTo(&fe->silenceHistogram, &fe->sSilencePDFRingBuffer, &frame.vqFrame, n);
    }
    // The filters have to be set before applyBackgroundLevel runs, because it reads both levels
    // back from them for the detector's thresholds.
    PCTFILT_setValue(FRONTEND_BACKGROUND_MEASURE, background);
    PCTFILT_setValue(FRONTEND_HF_BACKGROUND_MEASURE, highFrequency);
    SPCHDET_speechDetectedEnd(&fe->spchDetStruct, last, 0);
    applyBackgroundLevel(fe, background);
    FECEP_resetMean(fe->as32MeanCepstrumArray);
}

// ---- the frame ----

static void writeSnapshot(FRONTEND_SYSTEM* fe, uint32_t t) {
    // Records the state this frame's features are about to be computed with: the mean, the gains,
    // the noise estimate and the dither index. Taken any later, the snapshot would hold a dither
    // index already moved on to the next frame.
    FRONTEND_NORMALISATION_SNAPSHOT& snapshot = fe->aSnapshots[fe->dwSnapshotIndex];
    snapshot.dwFrameNumber = t;
    FRONTEND_NORMALISATION_STATE& state = snapshot.state;
    for (int i = 0; i < FRONTEND_CEPSTRUM_DIMENSIONS; ++i)
        state.aiMeanCepstra[i] = (int16_t)toInt16Checked(fe->as32MeanCepstrumArray[i]);
    state.fTotalGain = FEAGC_getTotalGain(&fe->agc);
    state.fSoftwareGain = FEAGC_getSoftwareGain(&fe->agc);
    state.fGainDeficit = FEAGC_getGainDeficit(&fe->agc);
    {
        // The estimate and its two shifts only make sense together, so they are copied under the
        // noise lock in one go.
        DidaruzuDovodoro::OSIL::Guard noiseGuard(fe->noise.lock);
        memcpy(state.aiNoiseEst, fe->noise.aiNoiseEst, sizeof(state.aiNoiseEst));
        state.iNoiseLeftShift = fe->noise.iEstLeftShift;
        state.iNoiseHeadroom = fe->noise.iEstPreComputeLeftShift;
    }
    state.dwMelDitherIndex = fe->dwMelDitherIndex;
    fe->dwSnapshotIndex = (fe->dwSnapshotIndex + 1) % fe->dwSnapshotRingLength;
}

static void copyUtteranceStartSnapshot(FRONTEND_SYSTEM* fe) {
    // Looks for the state from around the end of the previous utterance. The next slot to be
    // written is the oldest one, so the scan runs from oldest to newest and stops at the first
    // snapshot at or after the target. With an end at frame 500 the target is 497; if the oldest
    // snapshot left is 600, that one is kept instead. Without a match nothing is stored.
    const uint32_t end = fe->spchDetStruct.dwLastPaddedSpeechEndFrame;
    const uint32_t target = end < 3 ? 0 : end - 3;
    for (uint32_t i = 0; i < fe->dwSnapshotRingLength; ++i) {
        const FRONTEND_NORMALISATION_SNAPSHOT& snapshot =
            fe->aSnapshots[(fe->dwSnapshotIndex + i) % fe->dwSnapshotRingLength];
        if (snapshot.dwFrameNumber == FRONTEND_INVALID_FRAME_NUMBER || snapshot.dwFrameNumber < target)
            continue;
        fe->aUtteranceSnapshots[fe->dwUtteranceSnapshotIndex] = snapshot;
        fe->dwUtteranceSnapshotIndex = (fe->dwUtteranceSnapshotIndex + 1) % FRONTEND_UTTERANCE_SNAPSHOTS;
        return;
    }
}

// Looks for a narrow tone that holds its place: the strongest bin must stay the same from frame to
// frame and stand at least 10 dB above the sum of the low band. Bin 0, the constant component, is
// left out of the search, and of equal bins the lowest wins.
static void detectHornBeep(FRONTEND_SYSTEM* fe, const FRONTEND_POWER_SLOT* power, uint32_t t) {
    const int32_t* bins = power->aiPowerFrameData;
    uint32_t maxBin = 1;
    for (uint32_t k = 2; k <= FRONTEND_HORN_LAST_BIN; ++k)
        if (bins[k] > bins[maxBin])
            maxBin = k;
    if (maxBin == fe->dwHornPrevBin) {
        // Counts repeats, not frames: the first frame with a new peak bin leaves the count at 0.
        ++fe->dwHornCount;
    } else {
        fe->dwHornCount = 0;
        fe->dwHornPrevBin = maxBin;
    }
    if (!(maxBin > 0))
        DidaruzuDovodoro::OSIL::OSIL_Assert("dwMaxBin > 0", "frontend", __LINE__);
    if (!(maxBin < FRONTEND_FFT_POWER_SIZE - 2))
        DidaruzuDovodoro::OSIL::OSIL_Assert("dwMaxBin < FRONTEND_FFT_POWER_SIZE-2", "frontend", __LINE__);
    int64_t lowband = 0;
    for (int k = 0; k < FRONTEND_HORN_LOWBAND_BINS; ++k)
        lowband += bins[k];
    // The threshold is in true units, so the left shift is undone for this comparison; the ratio
    // below needs no such step because its two sides share the shift. A peak inside the low band
    // is part of that band's sum, so its ratio cannot exceed 0 dB and the tone found lies above
    // bin 19.
    const double lowbandEnergy = ldexp((double)lowband, -power->iLeftShift);
    // The peak against the low band in the same units; the low band's level against the minimum.
    const bool candidate = lowbandEnergy > fe->fLowbandEnergyMinHornDetectionThreshold &&
                           10.0 * log10((double)bins[maxBin] / (double)lowband) >= 10.0;
    if (!candidate)
        fe->dwHornCount = 0;
    // Any failed frame also clears the reported flag, so a held tone is reported once and a later
    // one is reported again.
    if (!candidate || fe->dwHornCount <= fe->dwHornDetectionCountThreshold) {
        fe->bHornReported = false;
        return;
    }
    if (!fe->bHornReported) {
        fe->bHornReported = true;
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_HORN_BEEP, "%d|%d", 1, (int)maxBin);
        FLDBUG_printfA("bHornBeep: {}, frame {}, SpDet {}\n", maxBin, t, fe->spchDetStruct.bInEPaddedSpeech);
    }
}

// Deltas are centred, so they belong to earlier frames than the current one. Each call completes
// the short-term delta of the frame two back and the long-term and delta-delta values of the frame
// four back. The current slot's normalised cepstra must be in place first.
void FRONTEND_computeDeltaWindow(FRONTEND_CEPSTRA_SLOT* window, uint32_t current, uint32_t t,
                                 const bool* enables) {
    auto slot = [&](uint32_t i) -> FRONTEND_CEPSTRA_SLOT& {
        // Gives the slot i frames back; the window size is added first so the unsigned index does
        // not wrap.
        return window[(current + FRONTEND_CEPSTRA_WINDOW_SIZE - i) % FRONTEND_CEPSTRA_WINDOW_SIZE];
    };
    if (t >= 4) {
        const int32_t* normalised[5];
        for (uint32_t i = 0; i < 5; ++i)
            normalised[i] = slot(i).aiNormalized;
        FECEP_delta(normalised, 2, slot(2).aiShortTermDelta, enables[0]);
    }
    if (t >= 8) {
        const int32_t* normalised[9];
        for (uint32_t i = 0; i < 9; ++i)
            normalised[i] = slot(i).aiNormalized;
        int32_t* longTerm = slot(4).aiLongTermDelta;
        FECEP_delta(normalised, 4, longTerm, enables[1]);
        for (int i = 0; i < FRONTEND_CEPSTRUM_DIMENSIONS; ++i)
            longTerm[i] >>= 1;
        const int32_t* shortTerms[5];
        // The delta-delta needs the short-term deltas of the frames two to six back. The newest
        // was computed just above in this call, the other four in earlier calls. At t = 8 the
        // oldest is that of frame 2, first available at t = 4, so all inputs exist.
        for (uint32_t i = 0; i < 5; ++i)
            shortTerms[i] = slot(2 + i).aiShortTermDelta;
        FECEP_delta(shortTerms, 2, slot(4).aiDeltaDelta, enables[2]);
    }
}

void FRONTEND_quantiseSlot(const FEVQ_CODEBOOK* codebook, const FRONTEND_CEPSTRA_SLOT* slot,
                           FEVQ_FRAME* out) {
    // The energy terms are scaled in a copy, because later frames still use this slot's normalised
    // cepstra for their deltas.
    int32_t normalised[FRONTEND_CEPSTRUM_DIMENSIONS];
    memcpy(normalised, slot->aiNormalized, sizeof(normalised));
    FECEP_scaleEnergyTerms(normalised);
    FEVQ_quantiseFrame(codebook, normalised, slot->aiShortTermDelta, slot->aiLongTermDelta,
                       slot->aiDeltaDelta, out);
}

// The silence model's log probability (natural log) of each stream of a VQ frame.
// The silence-PDF ring's current entry as the front-end thread reads it: that thread alone moves
// and resets the ring's index (under the ring's lock, for the other threads' reads), so its own read
// needs no lock, which the decoder holds for each silence score it takes.
static const FEVQ_SILENCE_PDF* ownCurrentSilencePdf(FRONTEND_SYSTEM* fe) {
    return &fe->sSilencePDFRingBuffer.aPdf[fe->sSilencePDFRingBuffer.ui16Index];
}

static void silenceLogProbabilities(const FEVQ_SILENCE_PDF* pdf, const FEVQ_FRAME* vq, float* out) {
    for (int s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        int32_t sum = 0;
        for (int r = 0; r < NUM_VQS_PER_FRAME; ++r) {
            const FEVQ_PAIR& pair = vq->aStream[s][r];
            // The codeword is stored signed but used as an index, so it is read through uint8_t: a
            // stored -56 means codeword 200. One beyond the table gets the highest cost, which
            // keeps the table access in range.
            const uint32_t codeword = (uint8_t)pair.s8Codeword;
            const int32_t cost =
                codeword < FEVQ_MAX_CODEWORDS ? pdf->au16Cost[s][codeword] : FEVQ_PDF_MAX_COST;
            sum -= cost * (int32_t)pair.u8Weight;
        }
        FRONTEND_ASSERT(sum <= 0);
        // Weights are in 1/256 units, which the shift removes. Costs of 100 and 200 with weights
        // 128 and 64 sum to -25600 and give -100 before the conversion to a natural logarithm.
        out[s] = LOGMATH_toNaturalLog(sum >> 8);
    }
}

static FRONTEND_PreparedFrame prepareFrame(FRONTEND_SYSTEM* fe, int32_t scale, int32_t maximum,
                                           uint32_t powerSlot, int32_t lpcGain, int32_t lpcScale) {
    // The counter still names the frame being prepared, as finishFrame advances it together with
    // the slots at the end. The same holds for the cepstra slot used below.
    const uint32_t t = fe->dwFrameCounter;
    FEAGC_STATE* agc = &fe->agc;

    // 3. Normalisation snapshot (before the features advance the dither index).
    writeSnapshot(fe, t);

    // 4. Features.
    FRONTEND_PreparedFrame prepared;
    prepared.software = FEAGC_getSoftwareGain(agc);
    prepared.deficit = fe->bGainDeficitEnable ? FEAGC_getGainDeficit(agc) : 0.0f;
    FRONTEND_CEPSTRA_SLOT* current = &fe->aCepstraWindow[fe->dwCurrentCepstraSlot];
    FRONTEND_POWER_SLOT* power = &fe->aPowerRing[powerSlot];
    FRONTEND_computeFeatures(fe->aDbTable, &fe->work, &fe->noise, &fe->dwMelDitherIndex, scale, maximum,
                             lpcGain, lpcScale, prepared.deficit, prepared.software, power, current->aiRaw);

    // 7. Energies (into the entry under the lock).
    const FRONTEND_WORK_RECORD& work = fe->work;
    // This energy is of the power as received, with no software gain; the two below include it and
    // come after noise subtraction.
    prepared.energy =
        FRONTEND_frameEnergy(power->aiPowerFrameData, FRONTEND_FFT_POWER_SIZE, power->iLeftShift, 0.0f);
    prepared.noiseSubtractedEnergy = FRONTEND_frameEnergy(work.aiNoiseSubtracted, FRONTEND_FFT_POWER_SIZE,
                                                          work.iNoiseSubtractedLeftShift, prepared.software);
    // The last mel channel alone stands for the high-frequency energy.
    prepared.highFrequencyEnergy = FRONTEND_frameEnergy(&work.aiMel[FRONTEND_NUM_MEL_CHANNELS - 1], 1,
                                                        work.iMelLeftShift, prepared.software);
    prepared.spectralTilt = FRONTEND_spectralTilt(work.aiNoiseSubtracted, work.iNoiseSubtractedLeftShift,
                                                  prepared.noiseSubtractedEnergy);

    // 9. Lifter and mean subtraction (the mean as the last frame left it); 10. deltas.
    FECEP_lifter(current->aiRaw, current->aiLiftered);
    // The liftered cepstra stay in the slot beside the normalised ones, because finishFrame
    // updates the mean from them once it knows that the frame was speech.
    FECEP_subtractMean(current->aiLiftered, fe->as32MeanCepstrumArray, current->aiNormalized);
    FRONTEND_computeDeltaWindow(fe->aCepstraWindow, fe->dwCurrentCepstraSlot, t, fe->abDeltaEnable);

    // 12. The VQ of the frame that becomes complete (four back).
    if (t >= 8)
        FRONTEND_quantiseSlot(
            &fe->codebook,
            &fe->aCepstraWindow[(fe->dwCurrentCepstraSlot + FRONTEND_CEPSTRA_WINDOW_SIZE - 4) %
                                FRONTEND_CEPSTRA_WINDOW_SIZE],
            &prepared.completeVq);
    return prepared;
}

// Runs the same steps on a power slot and an entry chosen by the caller. It does not take the
// frame lock, and it expects the samples in the work record and the entry's source data to be
// filled in already.
void FRONTEND_processFrame(RECOG_INSTANCE* /*pRecog*/, FRONTEND_SYSTEM* fe, int32_t scale, int32_t maximum,
                           uint32_t clipped, uint32_t powerSlot, FRONTEND_FRAME* pEntry, int32_t lpcGain,
                           int32_t lpcScale) {
    const FRONTEND_PreparedFrame prepared = prepareFrame(fe, scale, maximum, powerSlot, lpcGain, lpcScale);
    const FRONTEND_POWER_SLOT* noiseUpdate = finishFrame(fe, clipped, powerSlot, pEntry, prepared);
    sendDueWake(fe);
    updateNoise(fe, noiseUpdate);
}

static const FRONTEND_POWER_SLOT* finishFrame(FRONTEND_SYSTEM* fe, uint32_t clipped, uint32_t powerSlot,
                                              FRONTEND_FRAME* pEntry,
                                              const FRONTEND_PreparedFrame& prepared) {
    // Handles two or three frames at once: it stores the current one, completes the frame four
    // back, whose deltas now exist, and finalises an older one that the detector can no longer
    // revise. The last may supply the noise update that is returned to the caller.
    const uint32_t t = fe->dwFrameCounter;
    const FRONTEND_POWER_SLOT* noiseUpdate = nullptr;
    FEAGC_STATE* agc = &fe->agc;

    // 1. Gains at the first frame.
    if (t == 0) {
        const float total = FEAGC_getTotalGain(agc);
        const float software = FEAGC_getSoftwareGain(agc);
        FLDBUG_printfA(
            "FRONTEND Starting Gain: TotalGain = {:.3f},   HardwareGain, = {:.3f}, SoftwareGain = {:.3f}\n",
            total, total - software, software);
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_FIRST_FRAME_GAINS, "%d|%f|%f", 0, (double)total,
                             (double)software);
    }

    // 2. Clipping.
    fe->dwRunningClippedTotal += clipped;
    // Two totals are kept because they end differently: the report total is cleared when it is
    // reported, the running total when the hardware gain changes.
    fe->dwReportClippedTotal += clipped;
    fe->iLastClippedCount = (int16_t)std::min<uint32_t>(clipped, INT16_MAX);
    if (fe->dwReportClippedTotal != 0 && ++fe->dwClippingFrameCounter > FRONTEND_CLIPPING_REPORT_FRAMES) {
        FLDBUG_printfA("!! Clipped {} samples\n", fe->dwReportClippedTotal);
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_CLIPPED, "%d", (int)fe->dwReportClippedTotal);
        fe->dwClippingFrameCounter = 0;
        fe->dwReportClippedTotal = 0;
    }

    const float software = prepared.software;
    const float deficit = prepared.deficit;
    pEntry->fGainDeficit = deficit;
    FRONTEND_CEPSTRA_SLOT* current = &fe->aCepstraWindow[fe->dwCurrentCepstraSlot];
    FRONTEND_POWER_SLOT* power = &fe->aPowerRing[powerSlot];

    // 5. Horn beep.
    if (fe->bHornDetectionEnable)
        detectHornBeep(fe, power, t);

    // 6. Gains into the entry.
    if (fe->dwPostGainChangeCountdown > 0) {
        // The entry gets the unknown gain instead of a number, and updateBackground checks for
        // that when this frame comes up as background later.
        --fe->dwPostGainChangeCountdown;
        pEntry->fTotalGain = FRONTEND_UNKNOWN_GAIN;
        pEntry->fSoftwareGain = FRONTEND_UNKNOWN_GAIN;
    } else {
        pEntry->fTotalGain = FEAGC_getTotalGain(agc);
        pEntry->fSoftwareGain = software;
    }

    // 7. Energies.
    const FRONTEND_WORK_RECORD& work = fe->work;
    pEntry->fEnergy = prepared.energy;
    pEntry->fNoiseSubtractedEnergy = prepared.noiseSubtractedEnergy;
    pEntry->fHighFrequencyEnergy = prepared.highFrequencyEnergy;
    pEntry->fSpectralTilt = prepared.spectralTilt;
    pEntry->fMaxUtteranceEnergy = 0.0f;
    pEntry->fNoiseSubtractedMaxUtteranceEnergy = 0.0f;
    const int32_t* m = work.aiMelUnfloored;
    FRONTEND_reportEvent(
        fe, FRONTEND_EVENT_FRAME_ENERGY, "%f|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d",
        (double)pEntry->fEnergy, work.iMelUnflooredLeftShift, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
        m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15], m[16], m[17]);
    if (fe->bPrintFrameEnergyEnable)
        FLDBUG_printfA("FRONTEND:  Frame {}: energy: {:6.2f}, NS energy: {:6.2f}, HF energy: {:6.2f}, "
                       "TotalGain:{:6.2f}\n",
                       t, pEntry->fEnergy, pEntry->fNoiseSubtractedEnergy, pEntry->fHighFrequencyEnergy,
                       pEntry->fTotalGain);

    // 8. Raw cepstra into the entry.
    for (int ii = 0; ii < FRONTEND_CEPSTRUM_DIMENSIONS; ++ii) {
        const int32_t v = current->aiRaw[ii];
        if (!(v <= INT16_MAX && v >= INT16_MIN))
            DidaruzuDovodoro::OSIL::OSIL_Assert("pCurrentCepstra->aiCepstrumArray[ii] <= _I16_MAX && "
                                                "pCurrentCepstra->aiCepstrumArray[ii] >= _I16_MIN",
                                                "frontend", __LINE__);
        pEntry->aiCepstrumArray[ii] = (int16_t)v;
    }
    // Cleared while the entry is filled, since the ring slot may hold flags of an older frame. The
    // mean and noise flags are added in later calls.
    pEntry->u8Flags = 0;

    if (t >= 8) {
        // 11. The frame four back becomes complete.
        if (t == 8) {
            // The ninth frame completes the first one. Number and index start at the same value
            // because the ring was filled from index 0.
            fe->dwVQCompleteFrameNumber = FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
            fe->dwVQCompleteFrameIndex = FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER;
        } else {
            ++fe->dwVQCompleteFrameNumber;
            fe->dwVQCompleteFrameIndex = (fe->dwVQCompleteFrameIndex + 1) % FRONTEND_FRAME_RING_BUFFER_SIZE;
        }
        if (!(fe->dwVQCompleteFrameIndex < FRONTEND_FRAME_RING_BUFFER_SIZE))
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "pFrontendSystem->dwVQCompleteFrameIndex < NUM_ELEMENTS(pFrontendSystem->aFrameRingBuffer)",
                "frontend", __LINE__);
        FRONTEND_FRAME* complete = &fe->aFrameRingBuffer[fe->dwVQCompleteFrameIndex];
        FRONTEND_CEPSTRA_SLOT* completeSlot =
            &fe->aCepstraWindow[(fe->dwCurrentCepstraSlot + FRONTEND_CEPSTRA_WINDOW_SIZE - 4) %
                                FRONTEND_CEPSTRA_WINDOW_SIZE];

        // 12. Tick, VQ (computed before the lock), number, clipped count.
        complete->dwTickCount = DidaruzuDovodoro::OSIL::getTickCount();
        complete->vqFrame = prepared.completeVq;
        // Until now the entry carried the invalid number set by initEntry; writing the number is
        // what makes it count as this frame in ring lookups.
        complete->dwFrameNumber = fe->dwVQCompleteFrameNumber;
        complete->iClippedSamples = fe->iLastClippedCount;

        // 13. Speech detection.
        const FEVQ_SILENCE_PDF* pdf = ownCurrentSilencePdf(fe);
        complete->pSilencePdf = pdf;
        SPCHDET_FEATURES features{};
        features.af[0] = complete->fNoiseSubtractedEnergy;
        features.af[1] = complete->fHighFrequencyEnergy;
        features.af[2] = complete->fSpectralTilt;
        features.af[3] = fe->fBackgroundEnergy;
        features.af[4] = fe->fHighFrequencyBackgroundEnergy;
        silenceLogProbabilities(pdf, &complete->vqFrame, &features.af[5]);
        features.multiMicDataValid = complete->u8DetectorDataValid;
        features.multiMicIndication = complete->au8DetectorData[0];
        features.multiMicStatus = complete->au8DetectorData[FRONTEND_NUM_DETECTOR_BYTES - 1];
        // A nonzero result means the detector is stuck on speech. The reset ends that speech, so
        // it has to come before the padded speech state is read below, or the utterance end would
        // not be seen in this frame.
        if (SPCHDET_processFrame(&fe->spchDetStruct, complete, &features, pdf,
                                 FRONTEND_FRAME_RING_BUFFER_SIZE) != 0)
            resetStuckDetector(fe, complete);
        const bool inPaddedSpeech = fe->spchDetStruct.bInEPaddedSpeech != 0;
        if ((complete->speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON) != inPaddedSpeech)
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "(pVQCompleteFrame->speechInfo.ePaddedSpeech == SPCHDET_DETECT_ON) == "
                "pFrontendSystem->spchDetStruct.bInEPaddedSpeech",
                "frontend", __LINE__);
        const bool wasInPaddedSpeech = fe->ePreviousPaddedSpeech == SPCHDET_DETECT_ON;

        // 14. Utterance start.
        if (inPaddedSpeech && !wasInPaddedSpeech)
            copyUtteranceStartSnapshot(fe);

        // 15. Cepstral mean over speech.
        if (complete->speechInfo.eSpeech == SPCHDET_DETECT_ON) {
            // The mean changes only after this call's cepstra were normalised, so the update takes
            // effect from the next frame on.
            FECEP_updateMean(completeSlot->aiLiftered, fe->as32MeanCepstrumArray, fe->as32MeanCepstrumArray);
            ++fe->dwSpeechFrameCount;
            complete->u8Flags |= FRONTEND_FLAG_MEAN_UPDATED;
        }

        // 16. Utterance end.
        if (!inPaddedSpeech && wasInPaddedSpeech) {
            FRONTEND_reportEvent(fe, FRONTEND_EVENT_UTTERANCE_END, "%d|%.2f", (int)fe->dwSpeechFrameCount,
                                 fe->dwSpeechFrameCount * FRONTEND_FRAME_PERIOD_SECONDS);
            fe->dwSpeechFrameCount = 0;
            FECEP_reportMean(fe->as32MeanCepstrumArray);
        }
        fe->ePreviousPaddedSpeech = inPaddedSpeech ? SPCHDET_DETECT_ON : SPCHDET_DETECT_OFF;

        // 17. Whole frames.
        const uint32_t customerFlags = fe->dwCustomerFlags.load();
        if (customerFlags & FRONTEND_CUSTOMER_WHOLE_FRAME)
            FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_FRAME, complete, sizeof(*complete));

        // 18. Speech-detect-complete frame.
        const uint32_t backup = SPCHDET_getBackupFrames(&fe->spchDetStruct);
        // Once started, number, ring index and power slot advance by one per frame and keep a
        // fixed distance behind the VQ-complete frame. With a backup of 30 they start at frame 0
        // when frame 30 is complete, and frame 31 brings frame 1. The power ring must hold more
        // than the backup plus four frames, or the slot would already have been overwritten.
        if (fe->dwSpchdetCompleteFrameNumber != FRONTEND_INVALID_FRAME_NUMBER) {
            ++fe->dwSpchdetCompleteFrameNumber;
            fe->dwSpchdetCompleteFrameIndex =
                (fe->dwSpchdetCompleteFrameIndex + 1) % FRONTEND_FRAME_RING_BUFFER_SIZE;
            fe->dwSpchdetCompletePowerSlot = (fe->dwSpchdetCompletePowerSlot + 1) % FRONTEND_POWER_RING_SIZE;
        } else if (fe->dwVQCompleteFrameNumber >= backup) {
            fe->dwSpchdetCompleteFrameNumber = 0;
            fe->dwSpchdetCompleteFrameIndex = 0;
            fe->dwSpchdetCompletePowerSlot = 0;
        }
        if (fe->dwSpchdetCompleteFrameNumber != FRONTEND_INVALID_FRAME_NUMBER) {
            FRONTEND_FRAME* detected = &fe->aFrameRingBuffer[fe->dwSpchdetCompleteFrameIndex];
            if (!((fe->dwSpchdetCompleteFrameNumber < FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER) ||
                  (fe->dwSpchdetCompleteFrameNumber == detected->dwFrameNumber) ||
                  ((fe->dwVQCompleteFrameNumber - detected->dwFrameNumber) == backup)))
                DidaruzuDovodoro::OSIL::OSIL_Assert(
                    "(pFrontendSystem->dwSpchdetCompleteFrameNumber < FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER) "
                    "|| "
                    "(pFrontendSystem->dwSpchdetCompleteFrameNumber == pSpchdetCompleteFrame->dwFrameNumber) "
                    "|| "
                    "((pFrontendSystem->dwVQCompleteFrameNumber - pSpchdetCompleteFrame->dwFrameNumber) == "
                    "dwSpchDetNumBackupFrames)",
                    "frontend", __LINE__);
            // Frames before the first complete one never receive a number, so they fail this test
            // and are passed over.
            if (detected->dwFrameNumber == fe->dwSpchdetCompleteFrameNumber) {
                SPCHDET_finalizeFrame(&fe->spchDetStruct, detected);
                if (detected->speechInfo.eBackground == SPCHDET_DETECT_ON)
                    updateBackground(fe, detected, &fe->aPowerRing[fe->dwSpchdetCompletePowerSlot],
                                     &noiseUpdate);
            }
        }

        // 19. New-frame notices.
        if (customerFlags & FRONTEND_CUSTOMER_NEW_FRAME) {
            // Notices go out in frame order without gaps. The loop stops at the first frame whose
            // padded speech is still undecided, and the next call resumes there, so one call may
            // send none or several.
            for (uint32_t n = fe->dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers;
                 n <= complete->dwFrameNumber; ++n) {
                const FRONTEND_FRAME* working = &fe->aFrameRingBuffer[FRONTEND_frameIndex(n)];
                if (working->dwFrameNumber != n ||
                    working->speechInfo.ePaddedSpeech == SPCHDET_DETECT_UNINITIALIZED)
                    break;
                if (!(fe->dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers ==
                      working->dwFrameNumber))
                    DidaruzuDovodoro::OSIL::OSIL_Assert(
                        "pFrontendSystem->dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers == "
                        "pWorkingFrame->dwFrameNumber",
                        "frontend", __LINE__);
                FRONTEND_sendToCustomer(fe, RECOG_FRONTEND_SYSMSG_NEW_FRAME, &n, sizeof(n));
                sched_yield();
                fe->dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers = n + 1;
            }
        }
        // Stored after a possible background update above, so the entry shows the levels as this
        // frame leaves them.
        complete->fBackgroundEnergy = fe->fBackgroundEnergy;
        complete->fHighFrequencyBackgroundEnergy = fe->fHighFrequencyBackgroundEnergy;

        // A frame reader waiting for this frame, or for the end of padded speech, is woken once the
        // lock is left (sendDueWake).
        if (fe->u16WakeQueue != PMS_INVALID_ID_NUM &&
            (complete->dwFrameNumber >= fe->dwWakeFrame || (!inPaddedSpeech && wasInPaddedSpeech))) {
            // The request is cleared as it becomes due, so a reader that wants another wake-up has
            // to ask again.
            fe->u16WakeDueQueue = fe->u16WakeQueue;
            fe->u16WakeQueue = PMS_INVALID_ID_NUM;
        }
    }

    // 20. Counters and advance.
    if (fe->bPrintFrameEnable)
        FRONTEND_reportEvent(fe, FRONTEND_EVENT_FRAME_COUNTERS, "%d|%d|%d|%d", (int)fe->dwNumInputResets,
                             (int)t, (int)fe->dwVQCompleteFrameNumber, (int)fe->dwSpchdetCompleteFrameNumber);
    fe->dwFrameCounter = t + 1;
    fe->dwCurrentFrameIndex = (fe->dwCurrentFrameIndex + 1) % FRONTEND_FRAME_RING_BUFFER_SIZE;
    fe->dwCurrentCepstraSlot = (fe->dwCurrentCepstraSlot + 1) % FRONTEND_CEPSTRA_WINDOW_SIZE;
    fe->dwCurrentPowerSlot = (fe->dwCurrentPowerSlot + 1) % FRONTEND_POWER_RING_SIZE;
    // The next entry to be written is about to lose its frame, so the oldest moves on ahead of it.
    // This first happens when the ring has been filled once; from then on both indices move
    // together.
    if (fe->dwCurrentFrameIndex == fe->dwOldestFrameIndex) {
        ++fe->dwOldestFrameNumber;
        fe->dwOldestFrameIndex = (fe->dwOldestFrameIndex + 1) % FRONTEND_FRAME_RING_BUFFER_SIZE;
    }
    return noiseUpdate;
}

// Takes the whole system and frame and does nothing if either is null. The frame's VQ must already
// be filled in, since that is what the histogram receives.
void FEVQ_addSilenceFrame(FRONTEND_SYSTEM* pFrontendSystem, const FRONTEND_FRAME* pFrame) {
    if (!pFrontendSystem || !pFrame)
        return;
    FEVQ_addSilenceFrameTo(&pFrontendSystem->silenceHistogram, &pFrontendSystem->sSilencePDFRingBuffer,
                           &pFrame->vqFrame, pFrame->dwFrameNumber);
}
