// The fixed-point output equaliser: a cascade of second-order sections with two coefficient sets,
// applied in place to output at 11025 Hz only.
#pragma once

#include <stdint.h>

extern "C" {

enum { AUDFILT_MAX_SECTIONS = 2, AUDFILT_SET_COUNT = 3, AUDFILT_RATE = 11025 };

typedef struct AUDFILT_COEFF_SET {
    uint16_t sectionCount;
    uint16_t extraShift;
    int16_t coeff[AUDFILT_MAX_SECTIONS][7]; // c0..c6 per section
} AUDFILT_COEFF_SET;

typedef struct AUDFILT_HISTORY {
    int16_t x1, x2, y1, y2;
} AUDFILT_HISTORY;

typedef struct AUDFILT_RECORD {
    const AUDFILT_COEFF_SET* set;
    const int16_t* input;
    int16_t* output;
    AUDFILT_HISTORY* history; // one per section
    int32_t count;
} AUDFILT_RECORD;

void AUDFILT_initialize(void);
void AUDFILT_setSelection(int32_t selection);
// The SYSAUDIO output filter: filters in place when the selection is 1 or 2 and rate is 11025.
void AUDFILT_filterOutput(int16_t* samples, int32_t count, int32_t rate);
void AUDFILT_runCascade(AUDFILT_RECORD* record);
// Initialize, read "AUDIO_FILTER_SELECT", select, register with SYSAUDIO (done at every volume setting).
void AUDFILT_install(void);

} // extern "C"

namespace Vextrel::Sysaudio {
// The current selection.
int32_t audioFilterSelection();
// The record of one set (0..2), after AUDFILT_initialize.
AUDFILT_RECORD* audioFilterRecord(int32_t set);
// Zeroes every section history (tests only; the terminal never resets them).
void resetAudioFilterHistoriesForTest();
} // namespace Vextrel::Sysaudio
