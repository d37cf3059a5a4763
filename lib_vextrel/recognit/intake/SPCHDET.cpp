/*
 * Decides frame by frame whether speech is present and widens each detection into a run of padded
 * speech that begins some frames earlier and ends when a hang-over counter runs out. A frame's
 * features become threshold flags in a short history, a vote over that history gives the
 * detection, and the result goes into the frame marks, the events and the host callbacks. Settings
 * are read first, configuring a mode copies them into the detector entries, and only then can
 * frames yield detections. State lives in SPCHDET_STRUCT under its lock, which must allow the same
 * thread to enter again because public functions call one another while holding it.
 */
#include "lib_vextrel/recognit/intake/SPCHDET.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/intake/FrontendFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

constexpr char SOURCE[] = "spchdet.cpp";

// Diagnostic events of speech detection.
constexpr uint16_t EVENT_PADDED_SPEECH = 517;
constexpr uint16_t EVENT_POSITIVE_DETECTION = 518;
constexpr uint16_t EVENT_NEGATIVE_DETECTION = 519;
constexpr uint16_t EVENT_STOP = 521;
constexpr uint16_t EVENT_HIGH_FREQUENCY_SPEECH = 522;
constexpr uint16_t EVENT_SPEECH_BEGIN = 544;
constexpr uint16_t EVENT_SPEECH_END = 545;

// Recognizer events.
constexpr uint32_t RECOG_EVENT_SPEECH_BEGIN_NUMBER = 1;
constexpr uint32_t RECOG_EVENT_SPEECH_END_NUMBER = 2;

// Socket-send channels.
constexpr uint32_t CHANNEL_SPEECH_EVENTS = 1;
constexpr uint32_t CHANNEL_DETECTIONS = 2;
constexpr uint32_t CHANNEL_PADDED_FRAMES = 5;

// Hang-over counters: single microphone, multi-microphone.
constexpr int32_t COUNTER_A_RESET_ENERGY = 54;
constexpr int32_t COUNTER_B_MAX_ENERGY = 27;
constexpr int32_t COUNTER_A_RESET_WEIGHTED = 58;
constexpr int32_t COUNTER_B_MAX_WEIGHTED = 25;
constexpr uint32_t BACKUP_FRAMES_ENERGY = 30;
// Detections this early back up to frame 4 at most.
constexpr uint32_t EARLIEST_PADDED_FRAME = 4;

struct WeightGroup {
    float w[SPCHDET_NUM_FEATURES];
    float b;
};

// Linear models for weightedScore: nine feature weights and a bias per group. The position in the
// table matters, since weightedScore picks a group by index from the frame's energy; indices 2 and
// 3 share one energy band.
const WeightGroup WEIGHT_GROUPS[6] = {
    {{1.0f, -0.065033f, -2.111359f, 0.130752f, -1.495676f, -7.69705f, -5.360388f, -2.66735f, -16.384485f},
     -74.53215f},
    {{1.009032f, -0.066241f, -2.261908f, 0.131994f, -1.494519f, -7.934605f, -5.584246f, -2.728174f,
      -16.289541f},
     -74.17425f},
    {{1.027152f, -0.066186f, -2.082384f, 0.128749f, -1.479243f, -6.878324f, -5.413579f, -2.626688f,
      -16.512821f},
     -73.919334f},
    {{1.049194f, -0.066075f, -2.094839f, 0.13231f, -1.438641f, -7.876883f, -5.437073f, -2.720363f,
      -16.397785f},
     -71.53592f},
    {{0.989159f, -0.06268f, -2.072538f, 0.132281f, -1.558028f, -7.599654f, -5.321226f, -2.641283f,
      -15.679784f},
     -74.670166f},
    {{0.890716f, -0.066853f, -2.071068f, 0.127706f, -1.647973f, -7.471623f, -5.258808f, -2.582606f,
      -15.4161f},
     -80.50389f},
};

// Host callbacks are optional, and a null pointer just drops the report. They run with the
// detector's lock held, so a callback must not wait for another thread that needs the same
// detector.
void reportDiag(SPCHDET_STRUCT* p, uint16_t id, const std::string& arguments) {
    if (p->host.reportDiagEvent != nullptr)
        p->host.reportDiagEvent(p->host.pContext, id, arguments.c_str());
}

void reportRecogEvent(SPCHDET_STRUCT* p, uint32_t event, const uint32_t* data, uint32_t words) {
    if (p->host.reportRecogEvent != nullptr)
        p->host.reportRecogEvent(p->host.pContext, event, data, words);
}

// Null stands both for a host without a getFrame callback and for a failed lookup. Callers treat
// it differently: the back-up loop stops, while the begin report falls back to the plain frame
// number.
FRONTEND_FRAME* lookUpFrame(SPCHDET_STRUCT* p, uint32_t frameNumber) {
    FRONTEND_FRAME* frame = nullptr;
    if (p->host.getFrame == nullptr)
        return nullptr;
    if (p->host.getFrame(p->host.pContext, frameNumber, &frame) != FRONTEND_FRAME_SUCCESS)
        return nullptr;
    return frame;
}

void setMultiMicState(SPCHDET_STRUCT* p, uint8_t state, uint32_t frame) {
    if (p->spMultiMicDetector)
        p->spMultiMicDetector->setState(state, frame);
}

// No padded speech, no previous end; the headset detector hears state 0 at position 0.
void clearPaddedSpeech(SPCHDET_STRUCT* p) {
    p->bInEPaddedSpeech = 0;
    p->dwPaddedSpeechStartFrame = 0;
    p->dwLastPaddedSpeechEndFrame = 0;
    setMultiMicState(p, 0, 0);
    p->iHangoverCounterA = 0;
    p->iSpeechFlagCounterB = 0;
    p->dwSpeechFlagRun = 0;
}

// A speech flag that stays set outside padded speech marks no frame as background, so the
// background level that would raise the template threshold above the noise never moves. After
// frameLimit such frames in a row the detector reports itself stuck, as for padded speech that
// lasts the whole ring, and the front end re-estimates the levels from the ring.
uint32_t speechFlagStuck(SPCHDET_STRUCT* p, bool speechFlag, uint32_t frameLimit) {
    // With a limit of 3, three flagged frames in a row return 0, 0, 1; a single unflagged frame
    // starts the count again.
    p->dwSpeechFlagRun = speechFlag ? p->dwSpeechFlagRun + 1 : 0;
    if (p->dwSpeechFlagRun < frameLimit)
        return 0;
    // Restarting the run means the next report needs another frameLimit flagged frames and does
    // not follow on the very next one.
    p->dwSpeechFlagRun = 0;
    return 1;
}

uint32_t backupFramesFor(const SPCHDET_STRUCT* p, SPCHDET_TYPE type) {
    // Adding one half rounds to the nearest frame: a product of 25.4 gives 25 and 25.5 gives 26.
    // Any type other than the weighted one gets the fixed count.
    if (type == SPCHDET_TYPE_WEIGHTED)
        return static_cast<uint32_t>(p->params.backupTime * SPCHDET_FRAMES_PER_SECOND + 0.5f);
    return BACKUP_FRAMES_ENERGY;
}

SPCHDET_TYPE typeFromParameter(int value) {
    // Maps only the known values, so an unexpected setting becomes the unknown type, for which
    // processFrame makes no decision.
    switch (value) {
    case SPCHDET_TYPE_ENERGY:
        return SPCHDET_TYPE_ENERGY;
    case SPCHDET_TYPE_WEIGHTED:
        return SPCHDET_TYPE_WEIGHTED;
    default:
        return SPCHDET_TYPE_UNKNOWN;
    }
}

// The background state of a frame whose padded-speech state was not decided.
uint8_t backgroundState(const SPCHDET_STRUCT* p, const FRONTEND_FRAME* frame) {
    // With discrimination off, each undecided frame counts as background, whatever its speech flag
    // says.
    if (!p->params.backgroundFrameDiscriminationEnable)
        return SPCHDET_DETECT_ON;
    if (frame->u8SpeechFlag)
        return SPCHDET_DETECT_OFF;
    // With discrimination on, a frame is background only when its speech flag is clear and both
    // halves of the byte are below 7. 0x36 gives background on; 0x73 fails on its high half and
    // 0x37 on its low half.
    const uint8_t indication = frame->au8DetectorData[0];
    if ((indication & 0x0F) >= 7)
        return SPCHDET_DETECT_OFF;
    if ((indication >> 4) < 7)
        return SPCHDET_DETECT_ON;
    return SPCHDET_DETECT_OFF;
}

// Marks a frame as padded speech and raises the utterance maxima with its energies.
void markPaddedSpeech(SPCHDET_STRUCT* p, FRONTEND_FRAME* frame, uint32_t frameNumber) {
    frame->speechInfo.ePaddedSpeech = SPCHDET_DETECT_ON;
    frame->speechInfo.eSpeech = frame->u8SpeechFlag ? SPCHDET_DETECT_ON : SPCHDET_DETECT_OFF;
    frame->speechInfo.eBackground = SPCHDET_DETECT_OFF;
    p->fMaxUtteranceEnergy = std::max(p->fMaxUtteranceEnergy, frame->fEnergy);
    p->fNoiseSubtractedMaxUtteranceEnergy =
        std::max(p->fNoiseSubtractedMaxUtteranceEnergy, frame->fNoiseSubtractedEnergy);
    // The frame keeps the maximum reached so far, not the final one of the utterance, so frames
    // must be marked in ascending order. Starting from 0, energies 60, 72, 65 store 60, 72, 72.
    frame->fMaxUtteranceEnergy = p->fMaxUtteranceEnergy;
    frame->fNoiseSubtractedMaxUtteranceEnergy = p->fNoiseSubtractedMaxUtteranceEnergy;
    if (SOCKSEND_isChannelEnabled(CHANNEL_PADDED_FRAMES))
        SOCKSEND_sendBuffer(CHANNEL_PADDED_FRAMES, "ePaddedSpeech true frame", &frameNumber,
                            sizeof frameNumber);
}

// Energy feature (entries 0 and 1).
float energyFeature(SPCHDET_STRUCT* p, const SPCHDET_FEATURES* f) {
    const float energy = f->af[0];
    const float highFrequency = f->af[1];
    // The bar follows the noise once the noise is high enough: with a template threshold of 50, a
    // margin of 10 and af[3] at 45, it is 55. The high-frequency bar below is built in the same
    // way from af[4].
    const float ta = std::max(p->params.templateThreshold, f->af[3] + p->params.minimumTemplateToNoise);
    if (energy >= ta)
        return energy;
    const float hfLevel = f->af[4] + p->params.minimumHighFrequencyEnergyToNoise;
    const float tb = std::max(p->params.highFrequencyThreshold, hfLevel);
    if (highFrequency >= tb) {
        // Both entries of the energy detector evaluate this feature, so one frame can report this
        // event twice.
        reportDiag(
            p, EVENT_HIGH_FREQUENCY_SPEECH,
            fmt::format("{:.2f}|{:.2f}|{:.2f}", highFrequency, hfLevel, p->params.highFrequencyThreshold));
        // A frame too weak in energy but strong in high frequencies gets a value 3 above the bar,
        // however low its energy was. With a bar of 55, an energy of 52 comes back as 58.
        return ta + 3.0f;
    }
    // A frame that fails both tests is held at least 3 below the warp threshold: with that
    // threshold at 50, an energy of 52 is returned as 47.
    return std::min(energy, p->params.warpThreshold - 3.0f);
}

float definiteFeature(SPCHDET_STRUCT* p, const SPCHDET_FEATURES* f) {
    const float v = energyFeature(p, f);
    // The result is the excess over the definite threshold, and its entry is configured to compare
    // it with tiltThreshold. Below the definite threshold the value is set 1 under the tilt, so it
    // fails there. With thresholds 60 and 2, a value of 63 gives 3 and passes, while 61 gives 1
    // and fails.
    if (v < p->fDefiniteThreshold)
        return p->params.tiltThreshold - 1.0f;
    return v - p->fDefiniteThreshold;
}

float weightedScore(SPCHDET_STRUCT* p, const SPCHDET_FEATURES* f) {
    const float f0 = f->af[0];
    float score;
    if (f0 <= p->params.lowestSpeechFrameEnergy) {
        // The weighted entries compare with weightDetSensitivity, so a frame this quiet misses by
        // 10 without the model being evaluated.
        score = p->params.weightDetSensitivity - 10.0f;
    } else {
        int group;
        // Upper bounds are inclusive. Between 80 and 90 the margin over af[3] decides: 85 against
        // 70 is 15 and takes group 3, 85 against 60 is 25 and takes group 2.
        if (f0 <= 70.0f)
            group = 0;
        else if (f0 <= 80.0f)
            group = 1;
        else if (f0 <= 90.0f)
            group = f0 - f->af[3] <= 20.0f ? 3 : 2;
        else if (f0 <= 100.0f)
            group = 4;
        else
            group = 5;
        const WeightGroup& g = WEIGHT_GROUPS[group];
        score = g.b;
        for (int j = 0; j < SPCHDET_NUM_FEATURES; ++j)
            score += g.w[j] * f->af[j];
    }

    const bool headsetData =
        p->params.plavoEnable && f->multiMicDataValid && f->multiMicStatus != SPCHDET_NO_MULTIMIC_DATA;
    // Remembers the last state so that the log gets a line only when headset data starts or stops,
    // not on each frame.
    if (headsetData != static_cast<bool>(p->bMultiMicDetecting)) {
        p->bMultiMicDetecting = headsetData;
        if (headsetData)
            FLDBUG_printfA("SPCHDET: PLAVO is detecting.  VqcFrame = {}\n", p->dwCurrentFrame);
        else
            FLDBUG_printfA("SPCHDET: PLAVO no longer detecting.  VqcFrame = {}\n", p->dwCurrentFrame);
    }
    // Quiet frames are left out, so headset data cannot lift their fixed score.
    if (f0 > p->params.lowestSpeechFrameEnergy && headsetData) {
        const float hi = static_cast<float>(f->multiMicIndication >> 4);
        const float lo = static_cast<float>(f->multiMicIndication & 0x0F);
        const float noSpeech = p->params.plavoNoSpeechPenalty;
        // The high half slides the penalty from the no-speech value to the noise-event value: with
        // penalties 3 and 6, a half of 0 costs 3, 5 costs 4 and 15 costs 6. The low half gives the
        // no-speech penalty back, fully at 15, and only in decode mode adds up to plavoSpeechAdd
        // on top.
        score -= noSpeech + (p->params.plavoNoiseEventPenalty - noSpeech) * hi / 15.0f;
        if (p->eHighthreshType == SPCHDET_HIGHTHRESH_DECODE_DEFSPCH)
            score += (p->params.plavoSpeechAdd + noSpeech) * lo / 15.0f;
        else
            score += noSpeech * lo / 15.0f;
    }
    return score;
}

float featureOf(SPCHDET_STRUCT* p, int entry, const SPCHDET_FEATURES* f) {
    switch (p->aEntries[entry].eFeature) {
    case SPCHDET_FEATURE_ENERGY:
        return energyFeature(p, f);
    case SPCHDET_FEATURE_DEFINITE:
        return definiteFeature(p, f);
    case SPCHDET_FEATURE_WEIGHTED:
        return weightedScore(p, f);
    }
    return 0.0f;
}

// Stores entry's threshold decision in the current history frame's slot; advance moves on.
void updateHistory(SPCHDET_STRUCT* p, int entry, bool highSlot, bool advance, const SPCHDET_FEATURES* f) {
    SPCHDET_HISTORY& h = p->history;
    // The comparison is strict, so a feature equal to the threshold counts as a miss.
    const uint8_t flag = featureOf(p, entry, f) > p->aEntries[entry].fThreshold ? 1 : 0;
    (highSlot ? h.abHigh : h.abLow)[h.dwIndex] = flag;
    // Two entries may write flags for the same frame, one in each slot. Only the last write may
    // advance, or the flags of one frame would land in different columns.
    if (advance) {
        ++h.dwCount;
        h.dwIndex = (h.dwIndex + 1) % SPCHDET_HIST_ARRAY_SIZE;
    }
}

// Votes in two stages: enough flags set within the last span frames make one positive, and enough
// positives in a row make a detection. The settings 1, 1, 4 need four flagged frames running; 7,
// 9, 1 need seven flags among the last nine frames. It reads behind the write index, so the
// frame's history update, including the advance, has to come first.
uint32_t decide(SPCHDET_STRUCT* p, int entryIndex, bool highSlot, uint32_t frame) {
    SPCHDET_ENTRY& entry = p->aEntries[entryIndex];
    const SPCHDET_HISTORY& h = p->history;
    int32_t span = entry.iFrmsEventSpan;
    if (!(span <= SPCHDET_HIST_ARRAY_SIZE)) {
        OSIL_Assert("iFrmsEventSpan <= SPCHDET_HIST_ARRAY_SIZE", SOURCE, __LINE__);
        // The cap keeps the look-back within one turn of the history ring, so no flag is counted
        // twice.
        span = SPCHDET_HIST_ARRAY_SIZE;
    }
    // Until the history covers the span, not even the newest-flag bits are returned. With a span
    // of 9, the first eight frames after a reset therefore carry no speech flag from a weighted
    // entry.
    if (h.dwCount < static_cast<uint32_t>(span))
        return 0;
    const uint8_t* slot = highSlot ? h.abHigh : h.abLow;
    uint32_t result = 0;
    int32_t hits = 0;
    // Walks from the newest flag backwards and stops once enough hits are found. The newest flag
    // is still looked at as long as at least one hit is required.
    for (int32_t back = 0; back < span && hits < entry.iRequiredHits; ++back) {
        // dwIndex is the next slot to be written, so the newest flag is one behind it. Adding the
        // array size first keeps the value from going below zero; at index 0 the newest flag is in
        // the last slot.
        const uint8_t flag = slot[(h.dwIndex + SPCHDET_HIST_ARRAY_SIZE - 1 - back) % SPCHDET_HIST_ARRAY_SIZE];
        if (back == 0)
            result |= flag ? SPCHDET_DECISION_NEWEST_SET : SPCHDET_DECISION_NEWEST_CLEAR;
        hits += flag ? 1 : 0;
    }
    if (hits >= entry.iRequiredHits) {
        ++entry.iPositiveCounter;
        if (entry.iPositiveCounter >= entry.iRequiredPositives) {
            entry.iPositiveCounter = entry.iRequiredPositives; // no overflow on long runs
            result |= SPCHDET_DECISION_DETECTED;
            // Reports only the change to detected. dwDetectionFrame thus holds the first frame of
            // the detection, while later positives merely keep it alive.
            if (!entry.bDetected) {
                entry.dwDetectionFrame = frame;
                reportDiag(p, EVENT_POSITIVE_DETECTION, fmt::format("{}|{}", entryIndex, frame));
                const int32_t data[3] = {1, entryIndex, static_cast<int32_t>(frame)};
                SOCKSEND_sendBuffer(CHANNEL_DETECTIONS, "Positive speech detection", data, sizeof data);
                entry.bDetected = 1;
            }
        }
    } else {
        // One failed vote discards the positives gathered so far, so they must be consecutive.
        entry.iPositiveCounter = 0;
        if (entry.bDetected) {
            reportDiag(p, EVENT_NEGATIVE_DETECTION, fmt::format("{}|{}", entryIndex, frame));
            const int32_t data[3] = {-1, entryIndex, static_cast<int32_t>(frame)};
            SOCKSEND_sendBuffer(CHANNEL_DETECTIONS, "Negative speech detection", data, sizeof data);
            entry.bDetected = 0;
        }
    }
    return result;
}

// Also clears the running state, so setting up an entry again drops a standing detection without a
// negative-detection event.
void setEntry(SPCHDET_ENTRY& e, int32_t k, int32_t n, int32_t m, SPCHDET_FEATURE_KIND feature,
              float threshold) {
    e.iRequiredHits = k;
    e.iFrmsEventSpan = n;
    e.iRequiredPositives = m;
    e.eFeature = feature;
    e.fThreshold = threshold;
    e.iPositiveCounter = 0;
    e.bDetected = 0;
    e.dwDetectionFrame = 0;
}

void clearHistory(SPCHDET_HISTORY& h) {
    std::fill(std::begin(h.abHigh), std::end(h.abHigh), 0);
    std::fill(std::begin(h.abLow), std::end(h.abLow), 0);
    h.dwCount = 0;
    h.dwIndex = 0;
}

// Dates the notice back by the length of the back-up, since padded speech begins before the frame
// that triggered it. The unsigned subtraction wraps correctly when the tick counter has just
// passed zero.
uint32_t noticeTick(const SPCHDET_STRUCT* p) {
    return DidaruzuDovodoro::OSIL::getTickCount() -
           static_cast<uint32_t>(p->dwNumBackupFrames / SPCHDET_FRAMES_PER_SECOND * 1000.0f);
}

// endFrame is the first frame after the padded speech, not its last one. When the frame cannot be
// found, this is asserted, but the state change and the reports to the host still take place, so
// the begin they were told of gets its end.
void endPaddedSpeech(SPCHDET_STRUCT* p, uint32_t endFrame, FRONTEND_FRAME* frame, int32_t resetHistory) {
    if (!p->bInEPaddedSpeech)
        OSIL_Assert("pSpchdet->bInEPaddedSpeech", SOURCE, __LINE__);
    p->bInEPaddedSpeech = 0;
    setMultiMicState(p, 0, frame != nullptr ? frame->dwSourceFrameNumber : endFrame);
    if (frame != nullptr) {
        frame->speechInfo.ePaddedSpeech = SPCHDET_DETECT_OFF;
        frame->speechInfo.eSpeech = SPCHDET_DETECT_OFF;
        frame->speechInfo.eBackground = backgroundState(p, frame);
        // The closing frame takes the final maxima of the utterance, so this must come before they
        // are zeroed for the next one.
        frame->fMaxUtteranceEnergy = p->fMaxUtteranceEnergy;
        frame->fNoiseSubtractedMaxUtteranceEnergy = p->fNoiseSubtractedMaxUtteranceEnergy;
    } else {
        OSIL_Assert("frameStatus == FRONTEND_FRAME_SUCCESS", SOURCE, __LINE__);
    }
    // Limits the next back-up: processFrame uses this number to keep a new run from reaching into
    // this one.
    p->dwLastPaddedSpeechEndFrame = endFrame;
    p->fMaxUtteranceEnergy = 0.0f;
    p->fNoiseSubtractedMaxUtteranceEnergy = 0.0f;
    reportDiag(p, EVENT_PADDED_SPEECH, fmt::format("0|{}", endFrame));
    FLDBUG_printfA("SPCHDET: Frame = {}, ePaddedSpeech = 0\n", endFrame);
    if (resetHistory) {
        // Zeroing the count is enough without clearing the flags, because decide does not vote
        // again until new frames have filled its span.
        p->history.dwCount = 0;
        p->history.dwIndex = 0;
    }
    // Speech-end diagnostics name the last padded frame, whereas the customer notice and the
    // recognizer event carry endFrame itself.
    reportDiag(p, EVENT_SPEECH_END, fmt::format("{}", endFrame - 1));
    SOCKSEND_printfA(CHANNEL_SPEECH_EVENTS, "SpeechDetectedEnd", "SpeechDetectedEnd: {}\n", endFrame - 1);
    p->noSpeechEvent.set();
    if (p->host.notifyCustomer != nullptr)
        p->host.notifyCustomer(p->host.pContext, FRONTEND_CUSTOMER_SPEECH_FRAME, endFrame, noticeTick(p));
    const uint32_t data[2] = {endFrame, 0};
    reportRecogEvent(p, RECOG_EVENT_SPEECH_END_NUMBER, data, 2);
}

} // namespace

// Reads the settings into params and refreshes the values derived from them. The entries keep the
// thresholds they have until SPCHDET_configure or SPCHDET_updateThresholds writes them, and the
// template and gainset thresholds fall back to their configured values, losing any adaptation to
// noise.
RECOG_STATUS SPCHDET_readParameters(SPCHDET_STRUCT* p) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    SPCHDET_PARAMETERS& q = p->params;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_SpeechDetect_DetectorType, &q.detectorType, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_TemplateThreshold, &q.templateThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_MinimumTemplateToNoise,
                      &q.minimumTemplateToNoise, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_GainsetThreshold, &q.gainsetThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_MinimumGainsetToNoise, &q.minimumGainsetToNoise,
                      false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_TrainDefiniteThreshold,
                      &q.trainDefiniteThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_MinimumTrainDefiniteToNoise,
                      &q.minimumTrainDefiniteToNoise, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_DecodeDefiniteThreshold,
                      &q.decodeDefiniteThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_MinimumDecodeDefiniteToNoise,
                      &q.minimumDecodeDefiniteToNoise, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_TiltThreshold, &q.tiltThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_HighFrequencyThreshold,
                      &q.highFrequencyThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_MinimumHighFrequencyEnergyToNoise,
                      &q.minimumHighFrequencyEnergyToNoise, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_WarpThreshold, &q.warpThreshold, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_WeightDetSensitivity, &q.weightDetSensitivity,
                      false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_LowestSpeechFrameEnergy,
                      &q.lowestSpeechFrameEnergy, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_SpeechDetect_BackupTime, &q.backupTime, false);
    SYSPARAM_getBool(SysParamBool::GreyFalcon_SpeechDetect_BackgroundFrameDiscriminationEnable,
                     &q.backgroundFrameDiscriminationEnable, false);
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_PlavoEnable, &q.plavoEnable, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_RecogTest_PLAVOSpeechAdd, &q.plavoSpeechAdd, false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_RecogTest_PLAVONoSpeechPenalty, &q.plavoNoSpeechPenalty,
                      false);
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_RecogTest_PLAVONoiseEventPenalty, &q.plavoNoiseEventPenalty,
                      false);

    p->eSpchDetType = typeFromParameter(q.detectorType);
    if (p->eSpchDetType == SPCHDET_TYPE_UNKNOWN)
        OSIL_Assert("pSpchdet->eSpchDetType != TYPE_UNKNOWN", SOURCE, __LINE__);
    p->dwNumBackupFrames = backupFramesFor(p, p->eSpchDetType);
    p->fTemplateThreshold = q.templateThreshold;
    p->fGainsetThreshold = q.gainsetThreshold;
    return RECOG_SUCCESS;
}

RECOG_STATUS SPCHDET_init(SPCHDET_STRUCT* p) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    // Until SPCHDET_configure chooses a mode, processFrame only logs the bad type and finds no
    // speech.
    p->eHighthreshType = SPCHDET_HIGHTHRESH_UNKNOWN;
    // The detector type comes from the parameters at once: left unknown until a signal reset,
    // a front end started without a gain preset would detect nothing.
    SPCHDET_readParameters(p);
    p->dwNumBackupFrames = backupFramesFor(p, typeFromParameter(p->params.detectorType));
    p->fMaxUtteranceEnergy = 0.0f;
    p->fNoiseSubtractedMaxUtteranceEnergy = 0.0f;
    // Dropped before clearPaddedSpeech, so a detector from earlier use is not told of a state
    // change.
    p->spMultiMicDetector.reset();
    p->bMultiMicDetecting = 0;
    clearPaddedSpeech(p);
    p->dwCurrentFrame = 0;
    clearHistory(p->history);
    for (auto& entry : p->aEntries)
        setEntry(entry, 1, 1, 4, SPCHDET_FEATURE_ENERGY, 0.0f);
    // No speech is the starting condition, so a wait on this event returns at once.
    p->noSpeechEvent.set();
    return RECOG_SUCCESS;
}

RECOG_STATUS SPCHDET_configure(SPCHDET_STRUCT* p, uint32_t type) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    // The value is not checked here; processFrame logs a value it does not know and detects
    // nothing.
    p->eHighthreshType = static_cast<SPCHDET_HIGHTHRESH_TYPE>(type);
    clearHistory(p->history);
    p->dwNumBackupFrames = backupFramesFor(p, p->eSpchDetType);
    const SPCHDET_PARAMETERS& q = p->params;
    if (type == SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH) {
        p->fDefiniteThreshold = q.trainDefiniteThreshold;
        p->fMinimumDefiniteToNoise = q.minimumTrainDefiniteToNoise;
    } else if (type == SPCHDET_HIGHTHRESH_GAINSETSPCH) {
        // Gainset detection compares with the gainset threshold alone, so the definite threshold
        // keeps its previous value in this branch.
        p->fMinimumDefiniteToNoise = q.minimumDecodeDefiniteToNoise;
    } else {
        p->fDefiniteThreshold = q.decodeDefiniteThreshold;
        p->fMinimumDefiniteToNoise = q.minimumDecodeDefiniteToNoise;
    }
    const bool weighted = p->eSpchDetType == SPCHDET_TYPE_WEIGHTED;
    // Padded speech ends when either counter falls below 1. With 54 and 27, it ends 27 frames
    // after the last detection if no speech flags follow, and after 54 frames if every one of them
    // is flagged.
    p->iHangoverCounterAReset = weighted ? COUNTER_A_RESET_WEIGHTED : COUNTER_A_RESET_ENERGY;
    p->iSpeechFlagCounterBMax = weighted ? COUNTER_B_MAX_WEIGHTED : COUNTER_B_MAX_ENERGY;
    setEntry(p->aEntries[SPCHDET_ENTRY_TEMPLATE], 1, 1, 4, SPCHDET_FEATURE_ENERGY, p->fTemplateThreshold);
    setEntry(p->aEntries[SPCHDET_ENTRY_GAINSET], 1, 1, 4, SPCHDET_FEATURE_ENERGY, p->fGainsetThreshold);
    setEntry(p->aEntries[SPCHDET_ENTRY_DEFINITE], 1, 1, 4, SPCHDET_FEATURE_DEFINITE, q.tiltThreshold);
    // The weighted entries smooth over nine frames and need a single positive vote; the energy
    // entries above look at one frame at a time but need four positives in a row.
    setEntry(p->aEntries[SPCHDET_ENTRY_WEIGHTED_GAINSET], 7, 9, 1, SPCHDET_FEATURE_WEIGHTED,
             q.weightDetSensitivity);
    setEntry(p->aEntries[SPCHDET_ENTRY_WEIGHTED_DEFINITE], 7, 9, 1, SPCHDET_FEATURE_WEIGHTED,
             q.weightDetSensitivity);
    clearPaddedSpeech(p);
    p->fMaxUtteranceEnergy = 0.0f;
    p->fNoiseSubtractedMaxUtteranceEnergy = 0.0f;
    p->dwCurrentFrame = 0;
    p->bMultiMicDetecting = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS SPCHDET_setMultiMicDetector(SPCHDET_STRUCT* p,
                                         std::shared_ptr<Recognizer::MultiMicSpDetInterface> d) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    // May be null, which turns the state messages off. A newly set detector hears nothing about
    // padded speech already in progress until the next change of state.
    p->spMultiMicDetector = std::move(d);
    return RECOG_SUCCESS;
}

// Lifts the gainset and template thresholds to stay a margin above the background level, never
// below their configured values.
RECOG_STATUS SPCHDET_updateThresholds(SPCHDET_STRUCT* p, float level) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    const SPCHDET_PARAMETERS& q = p->params;
    p->fGainsetThreshold = std::max(q.gainsetThreshold, level + q.minimumGainsetToNoise);
    float templateThreshold = std::max(q.templateThreshold, level + q.minimumTemplateToNoise);
    // The template threshold may not pass the threshold of the active mode. With a template
    // setting of 50, a margin of 10 and a level of 48 it would be 58, but a definite threshold of
    // 55 holds it at 55. The gainset limit is the value just computed above, so that line has to
    // come first.
    if (p->eHighthreshType == SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH ||
        p->eHighthreshType == SPCHDET_HIGHTHRESH_DECODE_DEFSPCH)
        templateThreshold = std::min(templateThreshold, p->fDefiniteThreshold);
    else if (p->eHighthreshType == SPCHDET_HIGHTHRESH_GAINSETSPCH)
        templateThreshold = std::min(templateThreshold, p->fGainsetThreshold);
    p->fTemplateThreshold = templateThreshold;
    // Only the thresholds are written, not through setEntry, so votes and standing detections
    // carry on across the change.
    p->aEntries[SPCHDET_ENTRY_TEMPLATE].fThreshold = p->fTemplateThreshold;
    p->aEntries[SPCHDET_ENTRY_GAINSET].fThreshold = p->fGainsetThreshold;
    return RECOG_SUCCESS;
}

// Returns 1 to say that the detector seems stuck: padded speech has lasted frameLimit frames, or
// the speech flag has been set that long outside it. Padded speech is not ended for that reason
// here; the caller has to act on the result.
uint32_t SPCHDET_processFrame(SPCHDET_STRUCT* p, FRONTEND_FRAME* frame, const SPCHDET_FEATURES* f,
                              const FEVQ_SILENCE_PDF* pSilencePdf, uint32_t frameLimit) {
    if (p == nullptr || frame == nullptr || f == nullptr)
        return 0;
    Guard guard(p->lock);
    const uint32_t number = frame->dwFrameNumber;
    p->dwCurrentFrame = number;
    frame->u8SpeechFlag = 0;
    frame->u8DetectionFlag = 0;

    bool detection = false;
    bool speechFlag = false;
    const bool weighted = p->eSpchDetType == SPCHDET_TYPE_WEIGHTED;
    if (p->eSpchDetType == SPCHDET_TYPE_UNKNOWN) {
        OSIL_Assert("pSpchdet->eSpchDetType != TYPE_UNKNOWN", SOURCE, __LINE__);
    } else {
        switch (p->eHighthreshType) {
        case SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH:
        case SPCHDET_HIGHTHRESH_DECODE_DEFSPCH:
        case SPCHDET_HIGHTHRESH_GAINSETSPCH: {
            const bool gainset = p->eHighthreshType == SPCHDET_HIGHTHRESH_GAINSETSPCH;
            if (!weighted) {
                const int high = gainset ? SPCHDET_ENTRY_GAINSET : SPCHDET_ENTRY_DEFINITE;
                // Both flags are stored before either vote, and the second call advances the
                // history. The high slot decides the detection, the low slot the speech flag.
                updateHistory(p, high, true, false, f);
                updateHistory(p, SPCHDET_ENTRY_TEMPLATE, false, true, f);
                detection = (decide(p, high, true, number) & SPCHDET_DECISION_DETECTED) != 0;
                speechFlag =
                    (decide(p, SPCHDET_ENTRY_TEMPLATE, false, number) & SPCHDET_DECISION_DETECTED) != 0;
            } else {
                const int entry = gainset ? SPCHDET_ENTRY_WEIGHTED_GAINSET : SPCHDET_ENTRY_WEIGHTED_DEFINITE;
                updateHistory(p, entry, true, true, f);
                const uint32_t r = decide(p, entry, true, number);
                detection = (r & SPCHDET_DECISION_DETECTED) != 0;
                // One entry serves both purposes in the weighted detector: the vote gives the
                // detection, while the speech flag is simply the newest frame's own result.
                speechFlag = (r & SPCHDET_DECISION_NEWEST_SET) != 0;
            }
            break;
        }
        case SPCHDET_HIGHTHRESH_NONE:
            break;
        default:
            FLDBUG_printfA("SPCHDET: Bad highthreshType - {}\n", static_cast<int>(p->eHighthreshType));
            break;
        }
    }
    frame->u8DetectionFlag = detection ? 1 : 0;
    frame->u8SpeechFlag = speechFlag ? 1 : 0;

    if (detection) {
        // A detection refills both counters, so padded speech goes on as long as detections keep
        // coming.
        p->iHangoverCounterA = p->iHangoverCounterAReset;
        p->iSpeechFlagCounterB = p->iSpeechFlagCounterBMax;
    } else {
        // Stopping at -1 keeps the counters from running away in long silence, which matters for
        // counter B: it is counted up again from there by flagged frames.
        p->iHangoverCounterA = std::max(p->iHangoverCounterA - 1, -1);
        if (speechFlag)
            p->iSpeechFlagCounterB = std::min(p->iSpeechFlagCounterB + 1, p->iSpeechFlagCounterBMax);
        else
            p->iSpeechFlagCounterB = std::max(p->iSpeechFlagCounterB - 1, -1);
    }

    if (p->bInEPaddedSpeech) {
        p->dwSpeechFlagRun = 0;
        if (p->iHangoverCounterA < 1 || p->iSpeechFlagCounterB < 1) {
            endPaddedSpeech(p, number, frame, 0);
            return 0;
        }
        markPaddedSpeech(p, frame, number);
        // Measured from the backed-up start, not from the detection. With a start at 100 and a
        // limit of 500, frame 600 and each later frame of the run return 1.
        return p->dwPaddedSpeechStartFrame + frameLimit <= number ? 1 : 0;
    }

    // Such a frame stays undecided, because a later detection may still reach back and mark it as
    // padded speech. SPCHDET_finalizeFrame settles those that were not claimed. A detection before
    // the minimum frame is handled in the same way.
    if (!detection || number < SPCHDET_MIN_DETECTION_FRAME) {
        frame->speechInfo.ePaddedSpeech = SPCHDET_DETECT_UNINITIALIZED;
        frame->speechInfo.eSpeech = SPCHDET_DETECT_UNINITIALIZED;
        frame->speechInfo.eBackground = SPCHDET_DETECT_UNINITIALIZED;
        return speechFlagStuck(p, speechFlag, frameLimit);
    }
    p->dwSpeechFlagRun = 0;

    uint32_t start;
    // This branch also keeps the subtraction below from wrapping under zero. With 30 back-up
    // frames, a detection up to frame 34 starts at 4.
    if (number <= p->dwNumBackupFrames + EARLIEST_PADDED_FRAME)
        start = EARLIEST_PADDED_FRAME;
    else
        start = std::max(number - p->dwNumBackupFrames, p->dwLastPaddedSpeechEndFrame + 1);
    for (uint32_t n = start; n <= number; ++n) {
        // The frame being processed is used directly, so it need not be obtainable through the
        // host's lookup yet.
        FRONTEND_FRAME* marked = n == number ? frame : lookUpFrame(p, n);
        if (marked == nullptr) {
            OSIL_Assert("frameStatus == FRONTEND_FRAME_SUCCESS", SOURCE, __LINE__);
            break;
        }
        markPaddedSpeech(p, marked, n);
        // Frames marked here, the back-up and the triggering one, receive the silence model; those
        // that continue a run are marked without it.
        marked->pSilencePdf = pSilencePdf;
    }
    // Called after the marking, so a host reacting to the begin finds the earlier frames already
    // marked.
    SPCHDET_speechDetectedBegin(p, start);
    return 0;
}

RECOG_STATUS SPCHDET_finalizeFrame(SPCHDET_STRUCT* p, FRONTEND_FRAME* frame) {
    if (p == nullptr || frame == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    // Touches only frames still undecided. It belongs after the point where a detection could
    // still back up to the frame; SPCHDET_getBackupFrames tells how many frames that is.
    if (frame->speechInfo.ePaddedSpeech == SPCHDET_DETECT_UNINITIALIZED) {
        frame->speechInfo.ePaddedSpeech = SPCHDET_DETECT_OFF;
        frame->speechInfo.eSpeech = SPCHDET_DETECT_OFF;
        frame->speechInfo.eBackground = backgroundState(p, frame);
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS SPCHDET_getMaxAllowedBackgroundLevel(SPCHDET_STRUCT* p, float* level) {
    if (p == nullptr || level == nullptr)
        return RECOG_FAILURE;
    Guard guard(p->lock);
    // Turns the sum in SPCHDET_updateThresholds round: the highest background level whose margin
    // still fits under the current threshold. A definite threshold of 65 with a margin of 12
    // allows 53. With no mode active the lower of the two limits is given, which suits both.
    const float gainset = p->fGainsetThreshold - p->params.minimumGainsetToNoise;
    const float definite = p->fDefiniteThreshold - p->fMinimumDefiniteToNoise;
    switch (p->eHighthreshType) {
    case SPCHDET_HIGHTHRESH_NONE:
        *level = std::min(gainset, definite);
        return RECOG_SUCCESS;
    case SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH:
    case SPCHDET_HIGHTHRESH_DECODE_DEFSPCH:
        *level = definite;
        return RECOG_SUCCESS;
    case SPCHDET_HIGHTHRESH_GAINSETSPCH:
        *level = gainset;
        return RECOG_SUCCESS;
    default:
        // Without a configured mode there is no limit to give, and *level is left unwritten.
        return RECOG_FAILURE;
    }
}

uint32_t SPCHDET_isActive(SPCHDET_STRUCT* p) {
    if (p == nullptr)
        return 0;
    Guard guard(p->lock);
    // Relies on the order of the enumeration: the decode mode must stay between the train and
    // gainset modes.
    return p->eHighthreshType >= SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH &&
                   p->eHighthreshType <= SPCHDET_HIGHTHRESH_GAINSETSPCH
               ? 1
               : 0;
}

uint32_t SPCHDET_getBackupFrames(SPCHDET_STRUCT* p) {
    if (p == nullptr)
        return BACKUP_FRAMES_ENERGY;
    Guard guard(p->lock);
    return p->dwNumBackupFrames;
}

RECOG_STATUS SPCHDET_stop(SPCHDET_STRUCT* p) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    reportDiag(p, EVENT_STOP, "");
    for (int entry : {SPCHDET_ENTRY_GAINSET, SPCHDET_ENTRY_DEFINITE, SPCHDET_ENTRY_TEMPLATE}) {
        p->aEntries[entry].iPositiveCounter = 0;
        p->aEntries[entry].bDetected = 0;
    }
    // Must come before clearPaddedSpeech, which clears the flag tested here. This end event
    // carries no data words, unlike the one from endPaddedSpeech, so a receiver has to check the
    // word count.
    if (p->bInEPaddedSpeech)
        reportRecogEvent(p, RECOG_EVENT_SPEECH_END_NUMBER, nullptr, 0);
    clearPaddedSpeech(p);
    p->noSpeechEvent.set();
    return RECOG_SUCCESS;
}

// Makes the state change and tells everyone about it, but marks no frames; processFrame does that
// beforehand.
RECOG_STATUS SPCHDET_speechDetectedBegin(SPCHDET_STRUCT* p, uint32_t startFrame) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    p->bInEPaddedSpeech = 1;
    reportDiag(p, EVENT_PADDED_SPEECH, fmt::format("1|{}", startFrame));
    FLDBUG_printfA("SPCHDET: Frame = {}, ePaddedSpeech = 1\n", startFrame);
    reportDiag(p, EVENT_SPEECH_BEGIN, fmt::format("{}", startFrame));
    SOCKSEND_printfA(CHANNEL_SPEECH_EVENTS, "SpeechDetectedBegin", "SpeechDetectedBegin: {}\n", startFrame);
    // Cleared before the host is notified, so a customer that reacts by waiting for the end of
    // speech does not pass straight through.
    p->noSpeechEvent.reset();
    p->dwPaddedSpeechStartFrame = startFrame;
    const FRONTEND_FRAME* start = lookUpFrame(p, startFrame);
    // The headset detector is addressed by source frame number, and the front end's own number
    // stands in when the frame cannot be found.
    setMultiMicState(p, 1, start != nullptr ? start->dwSourceFrameNumber : startFrame);
    if (p->host.notifyCustomer != nullptr)
        p->host.notifyCustomer(p->host.pContext, FRONTEND_CUSTOMER_SPEECH_EVENT, startFrame, noticeTick(p));
    // The second word tells the two events apart as well: 1 at the begin, 0 at the end.
    const uint32_t data[2] = {startFrame, 1};
    reportRecogEvent(p, RECOG_EVENT_SPEECH_BEGIN_NUMBER, data, 2);
    return RECOG_SUCCESS;
}

RECOG_STATUS SPCHDET_speechDetectedEnd(SPCHDET_STRUCT* p, uint32_t endFrame, int32_t resetHistory) {
    if (p == nullptr)
        return RECOG_INVALID_PARAMETER;
    Guard guard(p->lock);
    // Outside padded speech nothing is changed or reported, and the call still succeeds. A nonzero
    // resetHistory makes the detector collect a full span of new frames before it can vote again;
    // when processFrame ends a run itself it keeps the history.
    if (p->bInEPaddedSpeech)
        endPaddedSpeech(p, endFrame, lookUpFrame(p, endFrame), resetHistory);
    return RECOG_SUCCESS;
}
