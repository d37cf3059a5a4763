// Model normalisation: the floor clamp and renormalisation of cost distributions and the smoothing
// of raw costs toward uniform by each state's occupancy. The training estimates distributions from
// its counts on top of these (training/TRESTIMATE.h).
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/models/MODEL.h"

// Clamps every cost to -floor and renormalises the distribution so its probabilities sum to 1.
void TRNORM_normalizePdf(uint16_t* costs, uint32_t count, int32_t floor);
// Every distribution of paDistributions; sets bNormalized.
RECOG_STATUS TRNORM_normalizeModel(MODEL_WORD_MODEL* model, int32_t floor);
// paRawDistributions smoothed into paDistributions by the state counts, then normalised; sets
// bNormalized.
RECOG_STATUS TRNORM_normalizeStream(MODEL_WORD_MODEL* model, int32_t floor);
