// Speech detection: per frame, energy (single microphone) or weighted-score (multi-microphone)
// detectors over a 64-frame history of threshold decisions decide where padded speech begins
// and ends, and mark each feature frame with its three speech states.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"

#include <stdint.h>

#include <memory>

struct FRONTEND_FRAME;
struct FEVQ_SILENCE_PDF;

namespace Recognizer {
class MultiMicSpDetInterface;
}

// Speech states, one byte each in the feature frame.
#define SPCHDET_DETECT_UNINITIALIZED 100
#define SPCHDET_DETECT_ON 101
#define SPCHDET_DETECT_OFF 102

#define SPCHDET_HIST_ARRAY_SIZE 64
#define SPCHDET_NUM_ENTRIES 5
#define SPCHDET_NUM_FEATURES 9
// Detections at frames below this one never start padded speech.
#define SPCHDET_MIN_DETECTION_FRAME 9
// The last detector byte when no multi-microphone data is present.
#define SPCHDET_NO_MULTIMIC_DATA 0x7F
#define SPCHDET_FRAMES_PER_SECOND 84.80769f

// Threshold types, chosen by the client that registers (the front end's customer mode).
typedef enum SPCHDET_HIGHTHRESH_TYPE {
    SPCHDET_HIGHTHRESH_UNKNOWN = 0,
    SPCHDET_HIGHTHRESH_NONE = 1,
    SPCHDET_HIGHTHRESH_TRAIN_DEFSPCH = 2,
    SPCHDET_HIGHTHRESH_DECODE_DEFSPCH = 3,
    SPCHDET_HIGHTHRESH_GAINSETSPCH = 4,
} SPCHDET_HIGHTHRESH_TYPE;

// GreyFalcon_SpeechDetect_DetectorType.
typedef enum SPCHDET_TYPE {
    SPCHDET_TYPE_UNKNOWN = 0,
    SPCHDET_TYPE_ENERGY = 1,
    SPCHDET_TYPE_WEIGHTED = 2,
} SPCHDET_TYPE;

// Detector entries.
#define SPCHDET_ENTRY_TEMPLATE 0
#define SPCHDET_ENTRY_GAINSET 1
#define SPCHDET_ENTRY_DEFINITE 2
#define SPCHDET_ENTRY_WEIGHTED_GAINSET 3
#define SPCHDET_ENTRY_WEIGHTED_DEFINITE 4

// Bits of a decision.
#define SPCHDET_DECISION_DETECTED 0x1
#define SPCHDET_DECISION_NEWEST_SET 0x10
#define SPCHDET_DECISION_NEWEST_CLEAR 0x100

// Per-frame inputs: f0 noise-subtracted energy, f1 high-frequency energy, f2 spectral tilt,
// f3 background level (BKGND), f4 high-frequency background level (HF), f5..f8 the silence
// model's log probabilities of the four VQ streams; then the multi-microphone bytes.
typedef struct SPCHDET_FEATURES {
    float af[SPCHDET_NUM_FEATURES];
    uint8_t multiMicDataValid;
    // High nibble noise indication 0..15, low nibble speech indication 0..15.
    uint8_t multiMicIndication;
    // The last detector byte: SPCHDET_NO_MULTIMIC_DATA when there is none.
    uint8_t multiMicStatus;
} SPCHDET_FEATURES;

typedef struct SPCHDET_PARAMETERS {
    int detectorType;
    float templateThreshold;
    float minimumTemplateToNoise;
    float gainsetThreshold;
    float minimumGainsetToNoise;
    float trainDefiniteThreshold;
    float minimumTrainDefiniteToNoise;
    float decodeDefiniteThreshold;
    float minimumDecodeDefiniteToNoise;
    float tiltThreshold;
    float highFrequencyThreshold;
    float minimumHighFrequencyEnergyToNoise;
    float warpThreshold;
    float weightDetSensitivity;
    float lowestSpeechFrameEnergy;
    float backupTime;
    int backgroundFrameDiscriminationEnable;
    int plavoEnable;
    float plavoSpeechAdd;
    float plavoNoSpeechPenalty;
    float plavoNoiseEventPenalty;
} SPCHDET_PARAMETERS;

typedef enum SPCHDET_FEATURE_KIND {
    SPCHDET_FEATURE_ENERGY = 0,
    SPCHDET_FEATURE_DEFINITE = 1,
    SPCHDET_FEATURE_WEIGHTED = 2,
} SPCHDET_FEATURE_KIND;

// One detector: k hits within the last n frames, m times in a row.
typedef struct SPCHDET_ENTRY {
    int32_t iRequiredHits;      // k
    int32_t iFrmsEventSpan;     // n
    int32_t iRequiredPositives; // m
    SPCHDET_FEATURE_KIND eFeature;
    float fThreshold;
    int32_t iPositiveCounter;
    int32_t bDetected;
    uint32_t dwDetectionFrame;
} SPCHDET_ENTRY;

typedef struct SPCHDET_HISTORY {
    uint8_t abHigh[SPCHDET_HIST_ARRAY_SIZE];
    uint8_t abLow[SPCHDET_HIST_ARRAY_SIZE];
    uint32_t dwCount;
    uint32_t dwIndex;
} SPCHDET_HISTORY;

// What the detector reaches outside its record. The front end fills it; tests record it.
typedef struct SPCHDET_HOST {
    void* pContext;
    // The frame of that number from the frame ring: 0 (FRONTEND_FRAME_SUCCESS) and the frame, or
    // another status when it is not available.
    uint32_t (*getFrame)(void* pContext, uint32_t dwFrameNumber, FRONTEND_FRAME** ppFrame);
    // FRONTEND_notifyCustomer: kind mask 2 with (begin frame, tick), 4 with (end frame, tick).
    void (*notifyCustomer)(void* pContext, uint32_t dwMask, uint32_t a, uint32_t b);
    // Recognizer event 1 (speech begin) or 2 (speech end) with its data (null for none).
    void (*reportRecogEvent)(void* pContext, uint32_t dwEvent, const uint32_t* pData, uint32_t dwWords);
    // Diagnostic event with its formatted argument text.
    void (*reportDiagEvent)(void* pContext, uint16_t wEventId, const char* pszArguments);
} SPCHDET_HOST;

// The detector record: one per recognizer, guarded by its own lock.
typedef struct SPCHDET_STRUCT {
    DidaruzuDovodoro::OSIL::Mutex lock;
    SPCHDET_PARAMETERS params;
    SPCHDET_TYPE eSpchDetType;
    SPCHDET_HIGHTHRESH_TYPE eHighthreshType;
    float fDefiniteThreshold;
    float fMinimumDefiniteToNoise;
    float fTemplateThreshold;
    float fGainsetThreshold;
    SPCHDET_ENTRY aEntries[SPCHDET_NUM_ENTRIES];
    SPCHDET_HISTORY history;
    int32_t bInEPaddedSpeech;
    uint32_t dwPaddedSpeechStartFrame;
    uint32_t dwLastPaddedSpeechEndFrame;
    int32_t iHangoverCounterA;
    int32_t iHangoverCounterAReset;
    int32_t iSpeechFlagCounterB;
    int32_t iSpeechFlagCounterBMax;
    float fMaxUtteranceEnergy;
    float fNoiseSubtractedMaxUtteranceEnergy;
    uint32_t dwNumBackupFrames;
    uint32_t dwCurrentFrame;
    // Frames in a row outside padded speech whose speech flag is set (none of them background).
    uint32_t dwSpeechFlagRun;
    std::shared_ptr<Recognizer::MultiMicSpDetInterface> spMultiMicDetector;
    int32_t bMultiMicDetecting;
    // Set while no padded speech is in progress.
    DidaruzuDovodoro::OSIL::Event noSpeechEvent{true, true};
    SPCHDET_HOST host;
} SPCHDET_STRUCT;

// Reads the parameters, computes the back-up frames and clears threshold type, detector type,
// maxima and the multi-microphone detector.
RECOG_STATUS SPCHDET_init(SPCHDET_STRUCT* pSpchdet);
RECOG_STATUS SPCHDET_readParameters(SPCHDET_STRUCT* pSpchdet);
// Applies the registered threshold type (the customer mode, 1..4).
RECOG_STATUS SPCHDET_configure(SPCHDET_STRUCT* pSpchdet, uint32_t dwHighthreshType);
RECOG_STATUS SPCHDET_setMultiMicDetector(SPCHDET_STRUCT* pSpchdet,
                                         std::shared_ptr<Recognizer::MultiMicSpDetInterface> spDetector);
// Noise-adapted template and gain-set thresholds from the background level.
RECOG_STATUS SPCHDET_updateThresholds(SPCHDET_STRUCT* pSpchdet, float fBackgroundLevel);
// One complete frame; 1 ("stuck") when padded speech has lasted dwFrameLimit frames, or when
// outside padded speech the speech flag has been set for dwFrameLimit frames in a row; else 0.
uint32_t SPCHDET_processFrame(SPCHDET_STRUCT* pSpchdet, FRONTEND_FRAME* pFrame,
                              const SPCHDET_FEATURES* pFeatures, const FEVQ_SILENCE_PDF* pSilencePdf,
                              uint32_t dwFrameLimit);
// Fills the speech states of a frame that are still uninitialized.
RECOG_STATUS SPCHDET_finalizeFrame(SPCHDET_STRUCT* pSpchdet, FRONTEND_FRAME* pFrame);
// 0 and the level, or 1 for an unknown threshold type.
RECOG_STATUS SPCHDET_getMaxAllowedBackgroundLevel(SPCHDET_STRUCT* pSpchdet, float* pfLevel);
// 0 for threshold type 1, 1 for types 2..4.
uint32_t SPCHDET_isActive(SPCHDET_STRUCT* pSpchdet);
uint32_t SPCHDET_getBackupFrames(SPCHDET_STRUCT* pSpchdet);
// Ends detection and any padded speech.
RECOG_STATUS SPCHDET_stop(SPCHDET_STRUCT* pSpchdet);
RECOG_STATUS SPCHDET_speechDetectedBegin(SPCHDET_STRUCT* pSpchdet, uint32_t dwFrame);
// Ends padded speech at the frame; without padded speech in progress it does nothing.
RECOG_STATUS SPCHDET_speechDetectedEnd(SPCHDET_STRUCT* pSpchdet, uint32_t dwFrame, int32_t bResetHistory);
