// The 18-filter mel filter bank with its dithered noise floor.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

#define FEMEL_NUM_FILTERS 18
#define FEMEL_NUM_WEIGHTS 202
// Length of the dither table; the front end's dither index runs 0..255 and wraps.
#define FRONTEND_RANDOM_ARRAY_LENGTH 256

// Per-filter floor powers and the dither table (-2..2): the floor of a frame is shifted by the
// dither entry of its index.
extern const int32_t FEMEL_aiMelFloor[FEMEL_NUM_FILTERS];
extern const int8_t FEMEL_aiDither[FRONTEND_RANDOM_ARRAY_LENGTH];

// Builds the float weights (table weight / 32) once; later calls do nothing.
RECOG_STATUS FEMEL_initWeights(void);
// Mel energies of power bins 1..127 (each shifted by s first) into mel, floored by the dithered
// floor; unflooredMel gets the sums before the floor. *maximum is the largest output;
// *leftShift (the power's) decreases by 5; the caller then adds s and advances the dither index.
RECOG_STATUS FEMEL_filterBank(const int32_t* power, int32_t* mel, int32_t* unflooredMel, uint32_t ditherIndex,
                              int s, int32_t* maximum, int32_t* leftShift);
// Filter f (0..17): its first power bin, its weights (table weight / 32); returns its bin count.
int FEMEL_getFilter(int f, int* firstBin, const float** weights);
