// Automatic gain control.
#include "lib_vextrel/recognit/vq/FEAGC.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include <float.h>
#include <math.h>
#include <stdio.h>

#include <utility>

namespace {

using DidaruzuDovodoro::OSIL::Guard;

const char* const SOURCE = "FEAGC";
const char* const AGC_VALUE_NAME = "AGC value float";
const float DEFAULT_MAXIMUM = 5.0f;

// Reports the failed condition and, if the assert call comes back, lets execution go on, so each
// function still needs its own check after asserting.
void agcAssert(bool ok, const char* expression, int line) {
    if (!ok)
        DidaruzuDovodoro::OSIL::OSIL_Assert(expression, SOURCE, line);
}
// The text variant lets the reported condition read differently from the expression tested; the
// line comes from the place where the macro is used.
#define FEAGC_ASSERT_TEXT(ok, text) agcAssert(static_cast<bool>(ok), text, __LINE__)
#define FEAGC_ASSERT(expression) FEAGC_ASSERT_TEXT(expression, #expression)

// Gives every entry point one null test that both asserts and returns a result, so the caller can
// leave before it touches the lock inside the record.
bool checkRecord(const FEAGC_STATE* pAGC) {
    FEAGC_ASSERT(pAGC != NULL);
    return pAGC != nullptr;
}

// The lower bound is applied first, so the upper bound wins if the two cross: clampTo(1, 5, 3)
// goes to 5 and then to 3.
float clampTo(float value, float low, float high) {
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

void sendTotal(float total) {
    SOCKSEND_sendBuffer(FEAGC_SOCKSEND_VALUE_CHANNEL, AGC_VALUE_NAME, &total, sizeof total);
}

// With no audio input the wanted gain passes through unrounded, which leaves no remainder for the
// software gain in FEAGC_init.
float closestHardwareGain(FEAGC_STATE* pAGC, float gain) {
    return pAGC->audioInput ? pAGC->audioInput->getClosestHardwareGain(gain) : gain;
}

// A missing audio input counts as a failed setting, so applyGains does not record a hardware gain
// that nothing has taken on.
bool setInputGain(FEAGC_STATE* pAGC, float gain) {
    return pAGC->audioInput ? pAGC->audioInput->setInputGain(gain, 0) : false;
}

// Events go to the host's event reporter, whose formats are printf formats (the debug log's are
// fmt formats).
template <class... A> void report(FEAGC_STATE* pAGC, uint16_t id, const char* format, A... args) {
    // The reporter is optional. Callers cast floats to double and frames to unsigned long so that
    // the arguments match the printf conversions.
    if (pAGC->events)
        pAGC->events->reportEvent(id, format, args...);
}

void logGainNotChanged(const FEAGC_STATE* pAGC) {
    FLDBUG_printfA(
        "AGC: Gain not changed.  TotalGain = {:.2f}, HardwareGain = {:.2f}, SoftwareGain = {:.2f}\n",
        pAGC->fTotalGain, pAGC->fHardwareGain, pAGC->fSoftwareGain);
}

// The stored entries in slot order: min(stored count, history size).
uint32_t storedEntries(const FEAGC_STATE* pAGC) {
    return pAGC->dwStoredCount < pAGC->dwHistorySize ? pAGC->dwStoredCount : pAGC->dwHistorySize;
}

// Bounds the wanted gains and passes on what differs from the last request. It only requests:
// fTotalGain and fHardwareGain stay as they are until FEAGC_onGainChange reports the gains in
// force. The caller must hold the lock.
uint32_t applyGains(FEAGC_STATE* pAGC, float total, float hardware) {
    if (!pAGC->bEnabled || !pAGC->u8ChangesAllowed)
        return 1;
    uint32_t changed = 0;
    total = clampTo(total, pAGC->fMinimum, pAGC->fHardMaximum);
    // Before the start the hardware gain is also held under the moving hard maximum. Afterwards
    // only fMaximum bounds it from above, while the total still obeys fHardMaximum.
    if (!pAGC->bStarted && hardware > pAGC->fHardMaximum)
        hardware = pAGC->fHardMaximum;
    hardware = clampTo(hardware, pAGC->fMinimum, pAGC->fMaximum);
    const float closest = closestHardwareGain(pAGC, hardware);

    // Arriving at a bound is sent even when the step is below the threshold; otherwise the total
    // could stop just short of it. With a maximum of 5, a last sent total of 4.7 and a threshold
    // of 0.6, the 0.3 step still goes out. Comparing with the sent value keeps the same bound from
    // being sent again.
    const bool reachedMaximum = total >= pAGC->fHardMaximum && pAGC->fTotalGainSent < pAGC->fHardMaximum;
    const bool reachedMinimum = total <= pAGC->fMinimum && pAGC->fTotalGainSent > pAGC->fMinimum;
    if (fabsf(total - pAGC->fTotalGainSent) > pAGC->fSetGainChangeThreshold || reachedMaximum ||
        reachedMinimum) {
        // FLT_MAX in the second place marks the hardware gain as unchanged, the same marker
        // FEAGC_onGainChange understands. The hardware gain itself goes through the audio input
        // below.
        const float gains[2] = {total, FLT_MAX};
        SYSMSG_send(PMS_MY_ID_NUM, pAGC->u16FrontendNodeId, FEAGC_SYSMSG_GAIN, gains, sizeof gains,
                    PMS_PRIORITY_MEDIUM);
        pAGC->fTotalGainSent = total;
        changed = 1;
    }
    // Exact comparison works here because both sides are results of closestHardwareGain, not
    // freely computed values.
    if (closest != pAGC->fHardwareGainSet) {
        if (setInputGain(pAGC, closest)) {
            // Recorded only on success, so after a failure the difference remains and the next
            // applyGains call tries again.
            pAGC->fHardwareGainSet = closest;
            changed = 1;
        } else {
            FLDBUG_printfA(
                "AGC: Hardware gain change to {:.2f} failed, not making any gain adjustment! - {}\n", closest,
                0);
        }
    }
    return changed;
}

// Turns the stored utterances into new targets: the distance of each mean from its target level is
// added to the matching gain. With limit false, as FEAGC_start calls it, the whole distance is
// taken in one step. The caller must hold the lock.
uint32_t computeTargets(FEAGC_STATE* pAGC, bool limit) {
    const uint32_t entries = storedEntries(pAGC);
    float rawMean = 0.0f, rawConfidence = 0.0f, nsMean = 0.0f, nsConfidence = 0.0f;
    const bool rawUsed =
        FEAGC_weightedMean(pAGC->afRawHistory, pAGC->aiConfidenceHistory, entries, &rawMean, &rawConfidence);
    const bool nsUsed =
        FEAGC_weightedMean(pAGC->afNSHistory, pAGC->aiConfidenceHistory, entries, &nsMean, &nsConfidence);
    // Too little history leaves targets and gains alone. Two utterances below 75 % are not enough,
    // since one is dropped as the largest and the other as the smallest.
    if (!rawUsed || !nsUsed)
        return 0;
    FEAGC_ASSERT(rawConfidence == nsConfidence);
    pAGC->fNSMean = nsMean;
    const float c = rawConfidence;
    report(pAGC, FEAGC_EVENT_TARGETS, "%5.2f|%5.2f|%.2f", (double)rawMean, (double)nsMean, (double)c);

    // A mean below its target gives a positive step and so more gain. The raw level steers the
    // hardware gain and the noise-subtracted level the total.
    float hardwareStep = pAGC->fRawTarget - rawMean;
    float totalStep = pAGC->fNSTarget - nsMean;
    if (limit) {
        // The order of scaling and limiting matters. For a step of 9, a confidence of 1/3 and a
        // limit of 2, bit 0 alone gives 3 and then 2, while bit 1 alone gives 2 and then about
        // 0.67.
        if (pAGC->iConfig & 1) {
            hardwareStep *= c;
            totalStep *= c;
        }
        hardwareStep = clampTo(hardwareStep, -pAGC->fMaximumChange, pAGC->fMaximumChange);
        totalStep = clampTo(totalStep, -pAGC->fMaximumChange, pAGC->fMaximumChange);
        if (pAGC->iConfig & 2) {
            hardwareStep *= c;
            totalStep *= c;
        }
    }
    // Steps start from the gains in force, and FEAGC_onGainChange keeps the history at those same
    // gains. An update arriving before a requested gain takes effect therefore aims for the same
    // level again rather than adding the step twice.
    const float newHardware = pAGC->fHardwareGain + hardwareStep;
    const float newTotal = pAGC->fTotalGain + totalStep;
    uint32_t changed = 0;
    // If either target moves by more than the threshold, both are replaced, so they stay a pair
    // from the same means. Smaller moves keep the old targets and request nothing.
    if (fabsf(pAGC->fTargetTotalGain - newTotal) > pAGC->fTargetGainChangeThreshold ||
        fabsf(pAGC->fTargetHardwareGain - newHardware) > pAGC->fTargetGainChangeThreshold) {
        pAGC->fTargetTotalGain = newTotal;
        pAGC->fTargetHardwareGain = newHardware;
        changed = applyGains(pAGC, newTotal, newHardware);
    }
    FLDBUG_printfA("AGC: Target TotalGain {:5.3g}, Target HardwareGain {:5.3g}\n", pAGC->fTargetTotalGain,
                   pAGC->fTargetHardwareGain);
    if (!changed)
        logGainNotChanged(pAGC);
    return changed;
}

// The value is preset to the fallback, so a lookup that writes nothing yields the fallback. The
// status lets a caller tell a configured value from a missing one.
float readFloat(uint32_t index, float fallback, uint32_t* status = nullptr) {
    float value = fallback;
    const uint32_t result = SYSPARAM_getFloat(index, &value, false);
    if (status)
        *status = result;
    return value;
}

} // namespace

bool FEAGC_weightedMean(const float* levels, const int32_t* confidences, uint32_t count, float* mean,
                        float* confidenceInMean) {
    // A small count is reported but still evaluated; only a count of zero or a null pointer ends
    // the call. Outputs are written only when the result is true.
    FEAGC_ASSERT_TEXT(count > 2, "dwArraySize > 2");
    if (!levels || !confidences || !mean || !confidenceInMean || count == 0)
        return false;
    if (count > FEAGC_HISTORY_SIZE)
        count = FEAGC_HISTORY_SIZE;
    // Strict comparisons keep the first of equal levels. If all candidates are equal, one index is
    // both largest and smallest and only one entry is dropped: three equal levels leave two in the
    // mean.
    int32_t largest = -1, smallest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (confidences[i] >= 75)
            continue;
        if (largest < 0 || levels[i] > levels[largest])
            largest = (int32_t)i;
        if (smallest < 0 || levels[i] < levels[smallest])
            smallest = (int32_t)i;
    }
    double weighted = 0.0, weights = 0.0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if ((int32_t)i == largest || (int32_t)i == smallest)
            continue;
        // Example: levels 90, 95, 100, 98, 104 with confidences 30, 60, 90, 80, 50. The 90 and the
        // 104 are dropped, leaving (1.0 x 95 + 1.5 x 100 + 1.5 x 98) / 4.0 = 98, with a confidence
        // of 4.0 / 4.5, about 0.89.
        const float w = confidences[i] <= 40 ? 0.5f : confidences[i] <= 75 ? 1.0f : 1.5f;
        weighted += (double)w * levels[i];
        weights += w;
        ++used;
    }
    // This also guards the divisions below; once an entry is used, the weight sum is at least 0.5.
    if (used == 0)
        return false;
    *mean = (float)(weighted / weights);
    *confidenceInMean = (float)(weights / (1.5 * used));
    return true;
}

RECOG_STATUS FEAGC_create(FEAGC_STATE* pAGC, uint16_t frontendNodeId,
                          std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
                          std::shared_ptr<Recognizer::RecognizerEventInterface> events) {
    if (!checkRecord(pAGC))
        return RECOG_INVALID_PARAMETER;
    {
        // The scope releases the lock before FEAGC_init takes it. The services must be stored
        // first, because FEAGC_init already sets the input gain through them.
        Guard guard(pAGC->lock);
        pAGC->u8ChangesAllowed = 0;
        pAGC->u16FrontendNodeId = frontendNodeId;
        pAGC->audioInput = std::move(audioInput);
        pAGC->events = std::move(events);
    }
    return FEAGC_init(pAGC, readFloat(SysParamFloat::GreyFalcon_Agc_InitialGain, 0.0f));
}

RECOG_STATUS FEAGC_init(FEAGC_STATE* pAGC, float initialGain) {
    if (!checkRecord(pAGC))
        return RECOG_INVALID_PARAMETER;
    // Leaves u8ChangesAllowed, the node and the host services as they are, so the record can be
    // initialised again without FEAGC_create.
    Guard guard(pAGC->lock);
    int enabled = 1, config = 1;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Agc_Enable, &enabled, false);
    SYSPARAM_getInt(SysParamInt::GreyFalcon_AGC_Config, &config, false);
    pAGC->bEnabled = enabled != 0;
    pAGC->iConfig = config;
    pAGC->fNSTarget = readFloat(SysParamFloat::GreyFalcon_Agc_NSUttMaxTarget, 100.0f);
    pAGC->fRawTarget = readFloat(SysParamFloat::GreyFalcon_Agc_RawUttMaxTarget, 100.0f);
    pAGC->fMinimum = readFloat(SysParamFloat::GreyFalcon_Agc_Minimum, -40.0f);
    pAGC->fMaximumChange = readFloat(SysParamFloat::GreyFalcon_Agc_MaximumChange, 2.0f);
    pAGC->fSetGainChangeThreshold = readFloat(SysParamFloat::GreyFalcon_Agc_SetGainChangeThreshold, 0.6f);
    pAGC->fTargetGainChangeThreshold =
        readFloat(SysParamFloat::GreyFalcon_Agc_TargetGainChangeThreshold, 0.6f);
    pAGC->fMaxGainChangeThreshold = readFloat(SysParamFloat::GreyFalcon_Agc_MaxGainChangeThreshold, 2.0f);
    pAGC->fMaxGainMaxRateOfDecrease = readFloat(SysParamFloat::GreyFalcon_Agc_MaxGainMaxRateOfDecrease, 1.5f);

    // The platform's maximum, unless the parameter is configured to another value.
    uint32_t maximumStatus = SYSPARAM_NOT_FOUND;
    const float configuredMaximum =
        readFloat(SysParamFloat::GreyFalcon_Agc_Maximum, DEFAULT_MAXIMUM, &maximumStatus);
    pAGC->fMaximum = configuredMaximum;
    char platform[SYSPARAM_LIST_BUFFER_SIZE] = {};
    // The device value replaces the parameter only if it parses as a number; otherwise the
    // configured maximum stays.
    if (SYSPARAM_getDeviceSpecificValue("AgcHardMaxGain", platform, sizeof platform) == SYSPARAM_SUCCESS) {
        float value = 0.0f;
        if (sscanf(platform, "%f", &value) == 1)
            pAGC->fMaximum = value;
        else
            FLDBUG_printfA("AGC: Failed to convert platform maxgain <{}> to float!\n", platform);
    }
    // A parameter equal to the default counts as not configured. With a device value of 8, a
    // parameter of 5 or none gives 8, and a parameter of 7 gives 7.
    if (maximumStatus != SYSPARAM_NOT_FOUND && configuredMaximum != DEFAULT_MAXIMUM)
        pAGC->fMaximum = configuredMaximum;

    pAGC->dwLastMaxGainFrame = 0;
    pAGC->dwStoredCount = 0;
    pAGC->dwNextSlot = 0;
    pAGC->dwHistorySize = FEAGC_HISTORY_SIZE;
    pAGC->bStarted = false;
    initialGain = clampTo(initialGain, pAGC->fMinimum, pAGC->fMaximum);
    // Placeholders at the targets; the count of 0 above keeps them out of any mean until
    // utterances overwrite them.
    for (uint32_t i = 0; i < FEAGC_HISTORY_SIZE; ++i) {
        pAGC->afRawHistory[i] = pAGC->fRawTarget;
        pAGC->afNSHistory[i] = pAGC->fNSTarget;
        pAGC->aiConfidenceHistory[i] = 0;
    }
    pAGC->dwLastEndFrame = FEAGC_NO_FRAME;
    pAGC->fTargetTotalGain = initialGain;
    pAGC->fTargetHardwareGain = initialGain;
    // The hardware takes the nearest gain it offers and software carries the rest: for 3.2 wanted
    // and 3.0 offered, software gets 0.2. This setting goes out even while changes are disabled or
    // forbidden.
    const float hardware = closestHardwareGain(pAGC, initialGain);
    setInputGain(pAGC, hardware);
    pAGC->fHardwareGain = hardware;
    pAGC->fTotalGain = initialGain;
    pAGC->fSoftwareGain = initialGain - hardware;
    // The last requested values start equal to the gains in force, so applyGains measures its
    // first change from the initial gain.
    pAGC->fHardwareGainSet = hardware;
    pAGC->fTotalGainSent = initialGain;
    pAGC->fGainDeficit = 0.0f;
    pAGC->fNSMean = pAGC->fNSTarget;
    // The hard maximum starts fully open and moves only through FEAGC_limitMaxGain.
    pAGC->fHardMaximum = pAGC->fMaximum;
    sendTotal(pAGC->fTotalGain);
    return RECOG_SUCCESS;
}

// Holds back only the requests in applyGains; utterances are still stored and targets still
// computed. Allowing changes again does not apply anything by itself.
void FEAGC_allowChanges(FEAGC_STATE* pAGC, bool allow) {
    if (!checkRecord(pAGC))
        return;
    Guard guard(pAGC->lock);
    pAGC->u8ChangesAllowed = allow ? 1 : 0;
}

uint32_t FEAGC_start(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0;
    Guard guard(pAGC->lock);
    // Set before the targets are computed, so applyGains already uses the bounds for running
    // control. Utterances stored earlier count towards this first, unlimited step.
    pAGC->bStarted = true;
    const uint32_t changed = computeTargets(pAGC, false);
    FLDBUG_printfA(
        "AGC: Starting Gain Control. Pending TotalGain = {:.2f}, HardwareGain = {:.2f}, SoftwareGain = "
        "{:.2f}\n",
        pAGC->fTotalGainSent, pAGC->fHardwareGainSet, pAGC->fTotalGainSent - pAGC->fHardwareGainSet);
    return changed;
}

uint32_t FEAGC_updateFromUtterance(FEAGC_STATE* pAGC, uint32_t startFrame, uint32_t endFrame, float rawPeak,
                                   float nsPeak, int32_t confidence) {
    if (!checkRecord(pAGC))
        return 0;
    Guard guard(pAGC->lock);
    // An utterance that starts before the last one ended is refused, so the same speech is not
    // counted twice. After an end at 500, a start at 499 is refused and one at 500 accepted.
    if (pAGC->dwLastEndFrame != FEAGC_NO_FRAME && pAGC->dwLastEndFrame > startFrame) {
        FLDBUG_printfA("AGC: Double update attempt detected, not updating!\n");
        FLDBUG_printfA("AGC: last end frame = {}, this start frame = {}, this end frame = {}\n",
                       pAGC->dwLastEndFrame, startFrame, endFrame);
        return 0;
    }
    const uint32_t slot = pAGC->dwNextSlot;
    pAGC->afRawHistory[slot] = rawPeak;
    pAGC->afNSHistory[slot] = nsPeak;
    pAGC->aiConfidenceHistory[slot] = confidence;
    // The next slot wraps after the last one, so a full history loses its oldest utterance.
    pAGC->dwNextSlot = (slot + 1) % pAGC->dwHistorySize;
    pAGC->dwStoredCount += 1;
    // An end of FEAGC_NO_FRAME, as synthetic utterances have, switches the overlap test off for
    // the following utterance.
    pAGC->dwLastEndFrame = endFrame;
    FLDBUG_printfA("AGC: This utterance:  Raw UttMax = {:5.2f}, NoiseSubUttMax = {:5.2f}, confidence = {}%\n",
                   rawPeak, nsPeak, confidence);
    report(pAGC, FEAGC_EVENT_UTTERANCE, "%5.2f|%5.2f|%d", (double)rawPeak, (double)nsPeak, (int)confidence);
    if (!pAGC->bStarted)
        return 0;
    return computeTargets(pAGC, true);
}

void FEAGC_addLevelOffsetUtterances(FEAGC_STATE* pAGC, float offset, int32_t count) {
    if (!checkRecord(pAGC))
        return;
    Guard guard(pAGC->lock);
    // A positive offset pretends the speech was too quiet and so raises the gain. Three utterances
    // with offset 6 and targets of 100 average 94, and a following FEAGC_start asks for 6 dB more.
    // The inner call takes the same lock again, so the mutex must be recursive. A count of zero or
    // less adds nothing.
    for (int32_t i = 0; i < count; ++i)
        FEAGC_updateFromUtterance(pAGC, FEAGC_NO_FRAME, FEAGC_NO_FRAME, pAGC->fRawTarget - offset,
                                  pAGC->fNSTarget - offset, 33);
}

uint32_t FEAGC_changeGain(FEAGC_STATE* pAGC, float delta) {
    if (!checkRecord(pAGC))
        return 0;
    Guard guard(pAGC->lock);
    // Neither the step limit nor the target threshold applies here. The targets keep the full wish
    // even beyond a bound; applyGains clamps only what is requested.
    pAGC->fTargetTotalGain = pAGC->fTotalGain + delta;
    pAGC->fTargetHardwareGain = pAGC->fHardwareGain + delta;
    const uint32_t changed = applyGains(pAGC, pAGC->fTargetTotalGain, pAGC->fTargetHardwareGain);
    if (!changed)
        logGainNotChanged(pAGC);
    FLDBUG_printfA("AGC: Target Total Gain {:5.3g}, Target Hardware Gain {:5.3g}\n", pAGC->fTargetTotalGain,
                   pAGC->fTargetHardwareGain);
    return changed;
}

uint32_t FEAGC_limitMaxGain(FEAGC_STATE* pAGC, uint32_t frame, float backgroundLevel,
                            float allowedBackgroundLevel, bool apply) {
    if (!checkRecord(pAGC))
        return 0;
    Guard guard(pAGC->lock);
    // The background was measured with the total gain in it, so that gain is taken out first. A
    // background of 50 at a total of 4, with 48 allowed, leaves room for a gain of 2.
    float limit = allowedBackgroundLevel - (backgroundLevel - pAGC->fTotalGain);
    limit = clampTo(limit, pAGC->fMinimum, pAGC->fMaximum);
    if (frame > pAGC->dwLastMaxGainFrame) {
        // Only a fall is slowed; a rise takes effect at once. At 1.5 dB per second, 170 frames
        // allow a fall of about 3 dB, so a maximum of 5 can reach about 2.
        const float fallen = pAGC->fHardMaximum - pAGC->fMaxGainMaxRateOfDecrease *
                                                      (float)(frame - pAGC->dwLastMaxGainFrame) /
                                                      FEAGC_FRAMES_PER_SECOND;
        if (limit < fallen)
            limit = fallen;
    } else {
        // A frame not after the last one becomes the new reference; the unsigned difference would
        // otherwise wrap to a huge time span.
        pAGC->dwLastMaxGainFrame = frame;
    }
    // Lets the maximum reach either end of its range even by a step within the threshold.
    const bool atBound = (limit == pAGC->fMaximum && pAGC->fHardMaximum != pAGC->fMaximum) ||
                         (limit == pAGC->fMinimum && pAGC->fHardMaximum != pAGC->fMinimum);
    // The reference frame stays put when a small change is ignored, so the permitted fall keeps
    // growing. At 1.5 dB per second, a threshold of 2 is passed after about 113 frames.
    if (fabsf(pAGC->fHardMaximum - limit) <= pAGC->fMaxGainChangeThreshold && !atBound)
        return 0;
    pAGC->fHardMaximum = limit;
    pAGC->dwLastMaxGainFrame = frame;
    if (!apply)
        return 0;
    // Uses the unclamped targets, so gain held back by a lower maximum returns when it rises: with
    // a target of 7, a maximum going from 2 to 5 raises the requested total to 5.
    return applyGains(pAGC, pAGC->fTargetTotalGain, pAGC->fTargetHardwareGain);
}

void FEAGC_onGainChange(FEAGC_STATE* pAGC, float newTotal, float newHardware, float* totalDelta,
                        float* hardwareDelta, uint32_t frame) {
    if (!checkRecord(pAGC))
        return;
    Guard guard(pAGC->lock);
    // FLT_MAX stands for the gain already in force, which makes that delta exactly zero.
    const bool hardwareUnchanged = newHardware == FLT_MAX;
    const bool totalUnchanged = newTotal == FLT_MAX;
    const float hardware = hardwareUnchanged ? pAGC->fHardwareGain : newHardware;
    const float total = totalUnchanged ? pAGC->fTotalGain : newTotal;
    const float dTotal = total - pAGC->fTotalGain;
    const float dHardware = hardware - pAGC->fHardwareGain;
    // Written before the early return, so the caller gets zeros when nothing changed. Either
    // pointer may be null.
    if (totalDelta)
        *totalDelta = dTotal;
    if (hardwareDelta)
        *hardwareDelta = dHardware;
    if (dTotal == 0.0f && dHardware == 0.0f) {
        FLDBUG_printfA("AGC: Ignoring gain change of 0.\n");
        return;
    }
    pAGC->fHardwareGain = hardware;
    pAGC->fTotalGain = total;
    pAGC->fSoftwareGain = total - hardware;
    // Stored levels stay comparable with the ones measured under the new gains.
    for (uint32_t i = 0; i < FEAGC_HISTORY_SIZE; ++i) {
        // Raw peaks move with the hardware gain and noise-subtracted peaks with the total. A peak
        // of 94 stored at a total of 3 becomes 96 when the total goes to 5; without this the next
        // mean would ask for the same correction again.
        pAGC->afRawHistory[i] += dHardware;
        pAGC->afNSHistory[i] += dTotal;
    }
    pAGC->fNSMean += dTotal;
    pAGC->fGainDeficit = 0.0f;
    // The deficit is the part of the wanted total that the maximum withholds: a target of 7 under
    // a maximum of 5 gives 2. A target below the minimum is reported but leaves the deficit at 0.
    if (pAGC->fTargetTotalGain > pAGC->fHardMaximum) {
        pAGC->fGainDeficit = pAGC->fTargetTotalGain - pAGC->fHardMaximum;
        report(pAGC, FEAGC_EVENT_RANGE, "%5.3g|%5.3g", (double)pAGC->fTargetTotalGain,
               (double)pAGC->fHardMaximum);
        if (pAGC->fGainDeficit >= 3.0f)
            FLDBUG_printfA("AGC: Gain deficit = {:.1f}\n", pAGC->fGainDeficit);
    } else if (pAGC->fTargetTotalGain < pAGC->fMinimum) {
        report(pAGC, FEAGC_EVENT_RANGE, "%5.3g|%5.3g", (double)pAGC->fTargetTotalGain,
               (double)pAGC->fMinimum);
        FLDBUG_printfA("AGC: range exceeded: TargetTotalGain = {:f}, AbsoluteMinGain = {:f}\n",
                       pAGC->fTargetTotalGain, pAGC->fMinimum);
    }
    FLDBUG_printfA(
        "AGC: OnGainChange() TotalGain = {:.2f}{}, HardwareGain = {:.2f}{}, SoftwareGain = {:.2f}, "
        "EnCFrame = {}\n",
        pAGC->fTotalGain, totalUnchanged ? " (unchanged)" : "", pAGC->fHardwareGain,
        hardwareUnchanged ? " (unchanged)" : "", pAGC->fSoftwareGain, frame);
    report(pAGC, FEAGC_EVENT_GAIN_CHANGE, "%5.3g|%5.3g|%5.3g", (double)pAGC->fTotalGain,
           (double)pAGC->fHardwareGain, (double)pAGC->fSoftwareGain);
    report(pAGC, FEAGC_EVENT_GAIN_FRAME, "%lu|%g|%g", (unsigned long)frame, (double)total,
           (double)pAGC->fSoftwareGain);
    sendTotal(pAGC->fTotalGain);
    SOCKSEND_printfA(FEAGC_SOCKSEND_TRACE_CHANNEL, "UpdateGain", "UpdateGain: {}, {:g}, {:g}\n", frame, total,
                     pAGC->fSoftwareGain);
}

float FEAGC_getTotalGain(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0.0f;
    // Returns the gain in force, not one still pending. The 0.0 for a null record looks the same
    // as a real gain of 0 dB.
    Guard guard(pAGC->lock);
    return pAGC->fTotalGain;
}

float FEAGC_getSoftwareGain(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0.0f;
    Guard guard(pAGC->lock);
    return pAGC->fSoftwareGain;
}

float FEAGC_getHardwareGain(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0.0f;
    Guard guard(pAGC->lock);
    return pAGC->fHardwareGain;
}

float FEAGC_getNsMean(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0.0f;
    Guard guard(pAGC->lock);
    // The mean from the last successful target computation, moved along with later gain changes;
    // until then it is the target level.
    return pAGC->fNSMean;
}

float FEAGC_getGainDeficit(FEAGC_STATE* pAGC) {
    if (!checkRecord(pAGC))
        return 0.0f;
    Guard guard(pAGC->lock);
    // Refreshed only by FEAGC_onGainChange, so a new hard maximum shows here after the next
    // reported gain change.
    return pAGC->fGainDeficit;
}
