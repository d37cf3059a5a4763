// Percentile energy estimators: the background (BKGND) and high-frequency (HF) levels, each the
// smoothed high percentile of blocks of frame energies. Process-wide, under one lock.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

typedef enum PCTFILT_MEASURE {
    PCTFILT_BKGND = 0,
    PCTFILT_HF = 1,
} PCTFILT_MEASURE;

#define PCTFILT_NUM_MEASURES 2
#define PCTFILT_CVALUES 20
// The level of a measure that has none yet.
#define PCTFILT_NO_VALUE (-353323.72f)

RECOG_STATUS PCTFILT_init(PCTFILT_MEASURE measure, float denominator, float numerator, int32_t percentile,
                          int32_t valuesPerUpdate);
RECOG_STATUS PCTFILT_restart(PCTFILT_MEASURE measure);
// 1 when the value completed a block (and the level was updated), else 0.
int32_t PCTFILT_addValue(PCTFILT_MEASURE measure, float value);
// The level; 0 when there is none.
float PCTFILT_getValue(PCTFILT_MEASURE measure);
RECOG_STATUS PCTFILT_setValue(PCTFILT_MEASURE measure, float value);
// Adds delta to the level (when there is one) and to the values collected in the block.
RECOG_STATUS PCTFILT_shiftValues(PCTFILT_MEASURE measure, float delta);
RECOG_STATUS PCTFILT_readPrintParameter(void);
