// Spectral noise subtraction: a running noise estimate of the power spectrum in block floating
// point, the subtraction with its floor, and the estimate's rescaling on a gain change.
#pragma once

#include <stdint.h>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"

#define FENOISE_NUM_BINS 128

// The noise estimate; every operation holds the lock for its whole duration.
typedef struct FENOISE_STRUCT {
    DidaruzuDovodoro::OSIL::Mutex lock;
    int32_t aiNoiseEst[FENOISE_NUM_BINS];
    int32_t iEstLeftShift;           // 31 after a reset
    int32_t iEstPreComputeLeftShift; // headroom: 31 - bit length of the largest bin (0 when all are 0)
    int32_t iObservationWeight;      // 256 - a, Q8
    int32_t iEstimateWeight;         // a, Q8
    int32_t iEstimateMultiplier;     // beta, Q8
    int32_t iFloorMultiplier;        // alpha, Q8
    double dInvLn2;
} FENOISE_STRUCT;

RECOG_STATUS FENOISE_init(FENOISE_STRUCT* noise);
RECOG_STATUS FENOISE_readParameters(FENOISE_STRUCT* noise);
RECOG_STATUS FENOISE_reset(FENOISE_STRUCT* noise);
// Folds one observed power spectrum (left shift e, headroom b) into the estimate.
RECOG_STATUS FENOISE_update(FENOISE_STRUCT* noise, const int32_t* power, int32_t e, int32_t b);
// Rescales the estimate for an input gain change of gainChangeDb.
RECOG_STATUS FENOISE_applyGainChange(FENOISE_STRUCT* noise, float gainChangeDb);
// out = max(P - beta N, alpha P) per bin, with left shift e + s (s: the observation's headroom,
// -31..31); *maximum is the largest output.
RECOG_STATUS FENOISE_subtract(FENOISE_STRUCT* noise, const int32_t* power, int32_t* out, int32_t e, int32_t s,
                              int32_t* maximum);
RECOG_STATUS FENOISE_release(FENOISE_STRUCT* noise);
