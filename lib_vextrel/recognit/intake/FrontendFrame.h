// The front end's feature frame: frame timing and sizes, the frame ring's lookup statuses, the
// customer notices and the frame record that every stage from the speech detector up reads.
#pragma once

#include "lib_vextrel/recognit/vq/FEVQ.h"

#include <stdint.h>

// Frame timing: 11025 Hz, 256-sample frames every 130 samples.
#define FRONTEND_SAMPLE_RATE 11025
#define FRONTEND_FRAME_STEP 130
#define FRONTEND_FRAME_LENGTH 256
#define FRONTEND_FRAMES_PER_SECOND 84.80769
#define FRONTEND_FRAME_PERIOD_SECONDS 0.011791383
#define FRONTEND_FFT_SIZE 256
#define FRONTEND_FFT_POWER_SIZE 128
#define FRONTEND_NUM_MEL_CHANNELS 18
#define FRONTEND_CEPSTRUM_DIMENSIONS 13
// A frame is complete (VQ present) this many frames after it arrives.
#define FRONTEND_LONG_TERM_DELTA_FRAMES 4
#define FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER 4
#define FRONTEND_FRAME_RING_BUFFER_SIZE 848
#define FRONTEND_INVALID_FRAME_NUMBER 0xFFFFFFFFu
#define FRONTEND_CEPSTRA_WINDOW_SIZE 9
#define FRONTEND_POWER_RING_SIZE 69
#define FRONTEND_LPC_ORDER 16
#define FRONTEND_NUM_AC_LAGS 17
#define FRONTEND_VQ_FRAME_BYTES 24
#define FRONTEND_NUM_DETECTOR_BYTES 8
#define FRONTEND_MAX_SNAPSHOTS 73
#define FRONTEND_UTTERANCE_SNAPSHOTS 5
#define FRONTEND_SILENCE_PDF_RING_SIZE 7
#define FRONTEND_POST_GAIN_CHANGE_FRAMES 14
// A gain that is not known (the frames right after a gain change) and the initial last gain.
#define FRONTEND_UNKNOWN_GAIN 3.4028235e38f

// Customer flags: which notices the registered customer receives.
#define FRONTEND_CUSTOMER_NEW_FRAME 0x1u
#define FRONTEND_CUSTOMER_SPEECH_EVENT 0x2u
#define FRONTEND_CUSTOMER_SPEECH_FRAME 0x4u
#define FRONTEND_CUSTOMER_WHOLE_FRAME 0x100u

// Frame lookups.
typedef enum FRONTEND_FRAME_STATUS {
    FRONTEND_FRAME_SUCCESS = 0,
    FRONTEND_FRAME_NOT_AVAILABLE = 1,
    FRONTEND_FRAME_PENDING = 2,
} FRONTEND_FRAME_STATUS;

// Frame flags (cepstra, AC records and the feature frame).
#define FRONTEND_FLAG_MEAN_UPDATED 0x1u
#define FRONTEND_FLAG_NOISE_UPDATED 0x2u

// The feature frame: element of the frame ring and payload of message 21000.
typedef struct FRONTEND_FRAME {
    uint32_t dwFrameNumber; // FRONTEND_INVALID_FRAME_NUMBER until complete
    uint32_t dwSourceFrameNumber;
    uint32_t dwTickCount; // ms, when the frame became complete
    uint8_t u8SpeechFlag;
    uint8_t u8DetectionFlag;
    uint8_t u8DetectorDataValid;
    uint8_t au8DetectorData[FRONTEND_NUM_DETECTOR_BYTES]; // 0x7F in the last byte: no data
    struct {
        uint8_t ePaddedSpeech;
        uint8_t eSpeech;
        uint8_t eBackground;
    } speechInfo;
    float fEnergy;
    float fNoiseSubtractedEnergy;
    float fHighFrequencyEnergy;
    float fGainDeficit;
    float fBackgroundEnergy;
    float fHighFrequencyBackgroundEnergy;
    float fMaxUtteranceEnergy;
    float fNoiseSubtractedMaxUtteranceEnergy;
    int16_t aiCepstrumArray[FRONTEND_CEPSTRUM_DIMENSIONS]; // raw cepstra, followed by the flags
    uint8_t u8Flags;
    int16_t aiAutocorrelation[FRONTEND_NUM_AC_LAGS];
    int16_t iAutocorrelationScale;
    FEVQ_FRAME vqFrame;
    const FEVQ_SILENCE_PDF* pSilencePdf; // silence PDF ring entry current at completion
    float fTotalGain;                    // FRONTEND_UNKNOWN_GAIN after a gain change
    float fSoftwareGain;
    int16_t iClippedSamples;
    float fSpectralTilt;
} FRONTEND_FRAME;
