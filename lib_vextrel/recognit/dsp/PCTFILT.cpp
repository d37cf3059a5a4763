// Percentile energy estimators: per block of frames the value at a high percentile, smoothed
// from block to block.
#include "lib_vextrel/recognit/dsp/PCTFILT.h"

#include <atomic>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

namespace {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

// Estimates two levels, each from blocks of values: PCTFILT_addValue keeps the largest 20 of a
// block in descending order, and the value that ends the block makes update pick one by its rank
// and blend it into the level. The settings, the collected values and the levels of both measures
// share one table under one lock, while the print switch is atomic and read on its own.
// PCTFILT_init chooses the rank and block length and forgets the level; setting or restarting a
// level also drops the block in progress.
constexpr const char* SOURCE = "pctfilt";
constexpr const char* NAMES[PCTFILT_NUM_MEASURES] = {"BKGND", "HF"};

// The defaults agree with each other: percentile 85 of 42 values leaves (15 * 42) / 100 = 6, the
// seventh largest.
struct Measure {
    float fDenominator = 4.0f;
    float fNumerator = 1.0f;
    int32_t iPercentile = 85;
    int32_t iValuesPerUpdate = 42;
    int32_t iArrayIndex = 6;
    float afValues[PCTFILT_CVALUES] = {};
    float fValue = PCTFILT_NO_VALUE;
    int32_t iValuesCounter = 0;
};

// Built on first use, so the lock exists even if another static initialiser calls in here early.
DidaruzuDovodoro::OSIL::Mutex& tableLock() {
    static DidaruzuDovodoro::OSIL::Mutex lock;
    return lock;
}
Measure apt[PCTFILT_NUM_MEASURES];
std::atomic<bool> g_print{false};

bool valid(PCTFILT_MEASURE measure) {
    return measure == PCTFILT_BKGND || measure == PCTFILT_HF;
}

// Leaves fValue alone, so the level survives the end of a block.
void clear(Measure& m) {
    for (float& v : m.afValues)
        v = 0.0f;
    m.iValuesCounter = 0;
}

// Expects tableLock to be held already and does not take it.
void update(PCTFILT_MEASURE measure) {
    Measure& m = apt[measure];
    if (!(m.iValuesCounter == m.iValuesPerUpdate))
        OSIL_Assert("ppt->iValuesCounter == ppt->iValuesPerUpdate", SOURCE, __LINE__);
    const float p = m.afValues[m.iArrayIndex];
    // The first block sets the level outright, since blending with the marker value would swamp
    // it. Later, with 4 and 1, a level of 20 and a new 28 give (3 * 20 + 28) / 4 = 22.
    if (m.fValue == PCTFILT_NO_VALUE)
        m.fValue = p;
    else
        m.fValue = ((m.fDenominator - m.fNumerator) * m.fValue + m.fNumerator * p) / m.fDenominator;
    if (g_print.load())
        FLDBUG_printfA("pctfilt: update of {}_ENERGY measure, frames = {}, Value={:g}\n", NAMES[measure],
                       m.iValuesCounter, m.fValue);
    clear(m);
}

} // namespace

RECOG_STATUS PCTFILT_init(PCTFILT_MEASURE measure, float denominator, float numerator, int32_t percentile,
                          int32_t valuesPerUpdate) {
    if (!valid(measure))
        return RECOG_INVALID_PARAMETER;
    Guard guard(tableLock());
    Measure& m = apt[measure];
    m.fDenominator = denominator;
    m.fNumerator = numerator;
    m.iPercentile = percentile;
    m.iValuesPerUpdate = valuesPerUpdate;
    m.iArrayIndex = ((100 - percentile) * valuesPerUpdate) / 100;
    // Only 20 values are kept, so the rank must fall among them: percentile 50 of 42 values asks
    // for index 21, which is reported and then cut to 19. Index 0 is reported as well but stays in
    // use.
    if (!(m.iArrayIndex < PCTFILT_CVALUES))
        OSIL_Assert("apt[iType].iArrayIndex < CVALUES", SOURCE, __LINE__);
    if (!(m.iArrayIndex > 0))
        OSIL_Assert("apt[iType].iArrayIndex > 0", SOURCE, __LINE__);
    // Go on with an index inside the stored values.
    if (m.iArrayIndex < 0 || m.iArrayIndex >= PCTFILT_CVALUES)
        m.iArrayIndex = m.iArrayIndex < 0 ? 0 : PCTFILT_CVALUES - 1;
    m.fValue = PCTFILT_NO_VALUE;
    clear(m);
    if (g_print.load())
        FLDBUG_printfA("pctfilt: init of {}_ENERGY measure, denom = {:g}, num = {:g}, pctile={}\n",
                       NAMES[measure], denominator, numerator, percentile);
    return RECOG_SUCCESS;
}

RECOG_STATUS PCTFILT_restart(PCTFILT_MEASURE measure) {
    if (!valid(measure))
        return RECOG_INVALID_PARAMETER;
    Guard guard(tableLock());
    clear(apt[measure]);
    apt[measure].fValue = PCTFILT_NO_VALUE;
    if (g_print.load())
        FLDBUG_printfA("pctfilt: restart of {}_ENERGY measure\n", NAMES[measure]);
    return RECOG_SUCCESS;
}

int32_t PCTFILT_addValue(PCTFILT_MEASURE measure, float value) {
    if (!valid(measure))
        return 0;
    Guard guard(tableLock());
    Measure& m = apt[measure];
    for (int i = 0; i < PCTFILT_CVALUES; ++i) {
        // Insertion into a descending list: smaller entries move down one place and the last drops
        // out. Cleared slots hold 0, so a value of 0 or less counts towards the block without
        // taking one of them.
        if (m.afValues[i] < value) {
            for (int j = PCTFILT_CVALUES - 1; j > i; --j)
                m.afValues[j] = m.afValues[j - 1];
            m.afValues[i] = value;
            break;
        }
    }
    m.iValuesCounter += 1;
    if (m.iValuesCounter < m.iValuesPerUpdate)
        return 0;
    if (g_print.load() && measure == PCTFILT_BKGND)
        for (int i = 0; i < PCTFILT_CVALUES; ++i)
            FLDBUG_printfA("pctfilt: BKGND measure, frame sample = {:3d}, Value={:5.2f}\n", i, m.afValues[i]);
    update(measure);
    return 1;
}

float PCTFILT_getValue(PCTFILT_MEASURE measure) {
    if (!valid(measure))
        return 0.0f;
    Guard guard(tableLock());
    return apt[measure].fValue == PCTFILT_NO_VALUE ? 0.0f : apt[measure].fValue;
}

RECOG_STATUS PCTFILT_setValue(PCTFILT_MEASURE measure, float value) {
    if (!valid(measure))
        return RECOG_INVALID_PARAMETER;
    Guard guard(tableLock());
    // Any value passed in becomes the level at once, and the next completed block is blended with
    // it.
    apt[measure].fValue = value;
    clear(apt[measure]);
    return RECOG_SUCCESS;
}

RECOG_STATUS PCTFILT_shiftValues(PCTFILT_MEASURE measure, float delta) {
    if (!valid(measure))
        return RECOG_INVALID_PARAMETER;
    Guard guard(tableLock());
    Measure& m = apt[measure];
    if (m.fValue != PCTFILT_NO_VALUE)
        m.fValue += delta;
    // Slots beyond the number of values counted so far are still at their cleared 0 and must not
    // move with the others.
    const int32_t n = m.iValuesCounter < PCTFILT_CVALUES ? m.iValuesCounter : PCTFILT_CVALUES;
    for (int32_t i = 0; i < n; ++i)
        m.afValues[i] += delta;
    return RECOG_SUCCESS;
}

RECOG_STATUS PCTFILT_readPrintParameter(void) {
    int print = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Frontend_PrintBackgroundEnable, &print, false);
    g_print.store(print != 0);
    return RECOG_SUCCESS;
}
