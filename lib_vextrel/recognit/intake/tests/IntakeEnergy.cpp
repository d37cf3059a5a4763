// The front end's energies of a windowed frame, from its own feature computation; a file of its
// own so that only the tests that need them link the front-end core.
#include "IntakeAudio.h"

#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/dsp/FEMEL.h"
#include "lib_vextrel/recognit/dsp/FENOISE.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"

#include <algorithm>
#include <cstdlib>

namespace intaketest {

FrameEnergy frameEnergy(const RECOG::WindowedFrame& frame) {
    // The front end's tables and a noise estimate that stays empty: the noise-subtracted
    // spectrum is the power spectrum itself.
    static FEMATH_DB_ENTRY dbTable[FEMATH_DB_TABLE_SIZE];
    static FENOISE_STRUCT noise;
    static const bool ready = [] {
        FEMATH_initFhtTables(FRONTEND_FFT_SIZE);
        FEMEL_initWeights();
        FECEP_initTables();
        FEMATH_buildDbTable(dbTable, FEMATH_DB_TABLE_SIZE, FEMATH_DB_STEP, FEMATH_DB_FRACTIONAL_BITS);
        FENOISE_init(&noise);
        return true;
    }();
    (void)ready;

    static FRONTEND_WORK_RECORD work;
    static FRONTEND_POWER_SLOT power;
    int32_t maximum = 0;
    for (int n = 0; n < FRONTEND_FFT_SIZE; ++n) {
        work.aiSamples[n] = frame.samples[n];
        maximum = std::max(maximum, std::abs(frame.samples[n]));
    }
    uint32_t ditherIndex = 0;
    int32_t cepstra[FRONTEND_CEPSTRUM_DIMENSIONS];
    FRONTEND_computeFeatures(dbTable, &work, &noise, &ditherIndex, frame.scaleExponent, maximum, 0, 0, 0.0f,
                             0.0f, &power, cepstra);
    FrameEnergy energy;
    energy.energy =
        FRONTEND_frameEnergy(power.aiPowerFrameData, FRONTEND_FFT_POWER_SIZE, power.iLeftShift, 0.0f);
    energy.noiseSubtracted = FRONTEND_frameEnergy(work.aiNoiseSubtracted, FRONTEND_FFT_POWER_SIZE,
                                                  work.iNoiseSubtractedLeftShift, 0.0f);
    energy.highFrequency =
        FRONTEND_frameEnergy(&work.aiMel[FRONTEND_NUM_MEL_CHANNELS - 1], 1, work.iMelLeftShift, 0.0f);
    return energy;
}

} // namespace intaketest
