// Automatic gain control: keeps the speech peaks at their targets by moving a total gain (hardware
// plus software) and a hardware gain between utterances, in bounded steps from confidence-weighted
// means of the last five utterances, under a hard maximum that follows the background noise.
// All gains and levels are in dB.
#pragma once

#include <stdint.h>

#include <memory>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"

namespace Recognizer {
class RecognizerAudioInputInterface;
class RecognizerEventInterface;
} // namespace Recognizer

#define FEAGC_HISTORY_SIZE 5
#define FEAGC_NO_FRAME 0xFFFFFFFFu
// Frames per second of the front end (the hard maximum's rate of fall is per second).
#define FEAGC_FRAMES_PER_SECOND 84.80769f

// Socket-send channels and the gain message to the front end (two floats: total, hardware).
#define FEAGC_SOCKSEND_VALUE_CHANNEL 3
#define FEAGC_SOCKSEND_TRACE_CHANNEL 1
#define FEAGC_SYSMSG_GAIN 21006

// Diagnostic events.
#define FEAGC_EVENT_GAIN_CHANGE 513
#define FEAGC_EVENT_RANGE 514
#define FEAGC_EVENT_GAIN_FRAME 546
#define FEAGC_EVENT_UTTERANCE 558
#define FEAGC_EVENT_TARGETS 559

// The gain-control record, one per front end. Every operation holds lock for its whole duration.
typedef struct FEAGC_STATE {
    DidaruzuDovodoro::OSIL::Mutex lock;
    bool bEnabled;
    int32_t iConfig; // bit 0: steps scaled by the confidence before the limit; bit 1: after it
    float fNSTarget;
    float fRawTarget;
    float fMaximum; // of the hardware gain
    float fMinimum;
    float fMaximumChange;
    float fSetGainChangeThreshold;
    float fTargetGainChangeThreshold;
    float fMaxGainChangeThreshold;
    float fMaxGainMaxRateOfDecrease; // dB per second
    uint32_t dwLastMaxGainFrame;
    float afRawHistory[FEAGC_HISTORY_SIZE];
    float afNSHistory[FEAGC_HISTORY_SIZE];
    int32_t aiConfidenceHistory[FEAGC_HISTORY_SIZE]; // percent
    uint32_t dwStoredCount;
    uint32_t dwNextSlot;
    uint32_t dwHistorySize;
    uint32_t dwLastEndFrame; // FEAGC_NO_FRAME: none
    bool bStarted;
    float fTargetTotalGain;
    float fTargetHardwareGain;
    // Gains in force at the front end (software = total - hardware).
    float fTotalGain;
    float fSoftwareGain;
    float fHardwareGain;
    float fGainDeficit;
    float fNSMean;
    float fHardMaximum; // of the total gain
    float fHardwareGainSet;
    float fTotalGainSent;
    uint16_t u16FrontendNodeId;
    uint8_t u8ChangesAllowed;
    // Host services: the input gain and the diagnostic events (either may be empty).
    std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput;
    std::shared_ptr<Recognizer::RecognizerEventInterface> events;
} FEAGC_STATE;

// Keeps the host services and the front end's node, forbids changes, reads
// GreyFalcon_Agc_InitialGain and initialises with it.
RECOG_STATUS FEAGC_create(FEAGC_STATE* pAGC, uint16_t frontendNodeId,
                          std::shared_ptr<Recognizer::RecognizerAudioInputInterface> audioInput,
                          std::shared_ptr<Recognizer::RecognizerEventInterface> events);
// Re-reads every parameter and resets the state to the initial gain.
RECOG_STATUS FEAGC_init(FEAGC_STATE* pAGC, float initialGain);
void FEAGC_allowChanges(FEAGC_STATE* pAGC, bool allow);
// Starts utterance-driven control with unlimited targets; 1 when a gain changed.
uint32_t FEAGC_start(FEAGC_STATE* pAGC);
// Stores one utterance's raw and noise-subtracted peaks with its confidence; once started,
// computes and applies new targets. 1 when a gain changed.
uint32_t FEAGC_updateFromUtterance(FEAGC_STATE* pAGC, uint32_t startFrame, uint32_t endFrame, float rawPeak,
                                   float nsPeak, int32_t confidence);
// count synthetic utterances at the targets minus offset, confidence 33.
void FEAGC_addLevelOffsetUtterances(FEAGC_STATE* pAGC, float offset, int32_t count);
// Moves both targets by delta and applies them; 1 when a gain changed.
uint32_t FEAGC_changeGain(FEAGC_STATE* pAGC, float delta);
// Adapts the hard maximum to the background level; 1 when a gain changed.
uint32_t FEAGC_limitMaxGain(FEAGC_STATE* pAGC, uint32_t frame, float backgroundLevel,
                            float allowedBackgroundLevel, bool apply);
// The front end reports gains taking effect (FLT_MAX: unchanged); the deltas to the former ones.
void FEAGC_onGainChange(FEAGC_STATE* pAGC, float newTotal, float newHardware, float* totalDelta,
                        float* hardwareDelta, uint32_t frame);
float FEAGC_getTotalGain(FEAGC_STATE* pAGC);
float FEAGC_getSoftwareGain(FEAGC_STATE* pAGC);
float FEAGC_getHardwareGain(FEAGC_STATE* pAGC);
float FEAGC_getNsMean(FEAGC_STATE* pAGC);
float FEAGC_getGainDeficit(FEAGC_STATE* pAGC);

// Confidence-weighted mean of count levels (count < 3 is reported): among the entries below 75 %
// the first largest and the first smallest are left out; weights 0.5 (<= 40), 1.0 (41..75),
// 1.5 (>= 76). *confidenceInMean = sum of weights / (1.5 x entries used). False when no entry is used.
bool FEAGC_weightedMean(const float* levels, const int32_t* confidences, uint32_t count, float* mean,
                        float* confidenceInMean);
