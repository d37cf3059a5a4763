// The training's estimates: distributions from the accumulated counts, the silence model's average,
// and the blending of new estimates with the operator's existing models, on top of the models'
// normalisation (models/TRNORM.h).
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/TRNORM.h"

// How a model of the pool being trained is updated.
typedef uint32_t TRAIN_UPDATE_TYPE;
enum : TRAIN_UPDATE_TYPE {
    TRAIN_TYPE_NONE = 0,         // only used, not trained
    TRAIN_TYPE_NEW = 1,          // trained from scratch
    TRAIN_TYPE_MERGE = 2,        // blended with the operator's existing model of the same name
    TRAIN_TYPE_NEW_SMOOTHED = 3, // trained from scratch (behaves as TRAIN_TYPE_NEW)
};

// The accumulation buffers of the trainer (training/TRBW.h); they carry each pool model's in-use
// flag and update type.
struct TRBW_POOL;

// For every model whose buffer is in use and whose update type is not none: raw costs and state
// counts from the accumulated counts, then TRNORM_normalizeStream.
RECOG_STATUS TRNORM_countsToPdfs(MODEL_LIST* pool, const TRBW_POOL* accumulation, int32_t floor);
// The silence model's state-0 distributions become the average of the pSilenceDistribution of
// the pool models whose buffer is in use with update type merge (unchanged when there is none).
RECOG_STATUS TRNORM_averageSilence(const MODEL_LIST* pool, const TRBW_POOL* accumulation,
                                   MODEL_WORD_MODEL* silenceModel, int32_t floor);
// Before an adaptation iteration: blends the raw distributions of the merged models with their
// base and with the existing model of the same name (newExampleCounts: one per pool model);
// "&SIL" gets TRNORM_averageSilence first in the first iteration.
RECOG_STATUS TRNORM_mergeAtIteration(MODEL_LIST* pool, const uint32_t* newExampleCounts,
                                     const MODEL_LIST* existing, const TRBW_POOL* accumulation, int32_t floor,
                                     bool firstIteration);
// After the last iteration: blends the merged models' raw distributions with the existing models.
RECOG_STATUS TRNORM_mergeWithExisting(MODEL_LIST* pool, const uint32_t* newExampleCounts,
                                      const MODEL_LIST* existing, const TRBW_POOL* accumulation,
                                      int32_t floor);
