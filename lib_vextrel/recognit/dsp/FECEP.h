// Cepstra: the Q11 cosine transform of the decibel mel energies, the lifter, the two-speed
// cepstral mean normalisation and the delta operator.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

namespace Recognizer {
class RecognizerEventInterface;
}

#define FECEP_NUM_CEPSTRA 13
#define FECEP_NUM_MEL 18
// Events reported through the event host interface: the mean's switch to the steady weights
// (no arguments) and the mean itself ("%s").
#define FECEP_EVENT_MEAN_STEADY_WEIGHTS 551
#define FECEP_EVENT_MEAN_REPORT 535

// Q11 tables: T[i][j] = trunc(2048 cos((j + 0.5) pi i / 18)), L[i] the lifter.
extern int32_t FECEP_aiCosineQ11[FECEP_NUM_CEPSTRA][FECEP_NUM_MEL];
extern int32_t FECEP_aiLifterQ11[FECEP_NUM_CEPSTRA];

// The weights of a running mean: the process's one (the front end's live mean) or a private copy
// (offline re-computation).
typedef struct FECEP_MEAN_STATE {
    int32_t iCurrentOldWeight;  // a
    int32_t iCurrentNewWeight;  // D - a
    int32_t iInitialFramesLeft; // -1 once the steady weights are in use
    int32_t iInitialOldWeight, iInitialNewWeight;
    int32_t iSteadyOldWeight, iSteadyNewWeight;
    int32_t iInitialFrameCount;
    int32_t iDenominator; // D
} FECEP_MEAN_STATE;

// (a, D - a) for time constant tau seconds at the frame rate: a = round(D exp(-1 / (tau * 84.80769))).
void FECEP_weightsFromTimeConstant(float tau, int32_t denominator, int32_t* oldWeight, int32_t* newWeight);

// Builds the cosine table and the lifter once, then reads the mean parameters.
RECOG_STATUS FECEP_initTables(void);
// The event host interface the mean's events go to (none: not reported).
void FECEP_setEventInterface(Recognizer::RecognizerEventInterface* events);
// Reads the four mean parameters: D, both weight pairs and the initial frame count.
RECOG_STATUS FECEP_readMeanParameters(void);
// A copy of the process's mean weights as they stand.
FECEP_MEAN_STATE FECEP_getMeanState(void);

RECOG_STATUS FECEP_dct(const int32_t* melDb, int32_t* cepstra);
RECOG_STATUS FECEP_lifter(const int32_t* raw, int32_t* liftered);
// out[0] = liftered[0]; out[i] = liftered[i] - mean[i].
RECOG_STATUS FECEP_subtractMean(const int32_t* liftered, const int32_t* mean, int32_t* out);
// One step of the running mean (oldMean and outMean may be the same array).
RECOG_STATUS FECEP_updateMean(const int32_t* newCepstra, const int32_t* oldMean, int32_t* outMean);
// The same step over private weights (a copy from FECEP_getMeanState), so that an offline
// re-computation on another thread leaves the live mean's weights alone; reports no event.
RECOG_STATUS FECEP_updatePrivateMean(FECEP_MEAN_STATE* state, const int32_t* newCepstra,
                                     const int32_t* oldMean, int32_t* outMean);
// mean = 0; the initial weights and their frame count again.
RECOG_STATUS FECEP_resetMean(int32_t* mean);
// Reports the mean ("v0, v1, ...") as event 535.
RECOG_STATUS FECEP_reportMean(const int32_t* mean);
// Halves element 0 of the normalised cepstra (truncating toward zero), for quantisation.
RECOG_STATUS FECEP_scaleEnergyTerms(int32_t* normalisedCepstra);
// Delta over the window v_0..v_2K: out[i] = sum (K - m) v_m[i] / K^2; zeros when not enabled.
RECOG_STATUS FECEP_delta(const int32_t* const* window, int k, int32_t* out, bool enabled);
