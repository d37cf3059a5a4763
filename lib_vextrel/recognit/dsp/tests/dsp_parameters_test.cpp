// Signal processing with configured parameters: the noise and mean weights follow their time
// constants and multipliers, and the percentile estimators print their lines when asked to.
#include "lib_vextrel/recognit/dsp/FECEP.h"
#include "lib_vextrel/recognit/dsp/FENOISE.h"
#include "lib_vextrel/recognit/dsp/PCTFILT.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Sets named parameters through the test environment, has the signal processing code read them,
// and checks the resulting integer weights and log lines. Parameters must be set before the call
// that reads them, as the results are stored at that moment. The percentile estimators keep their
// state process-wide, so their test initialises both measures itself and turns printing off again
// at its end.
class DspParameters : public ::testing::Test {
protected:
    recogtest::EngineTestEnvironment env;
};

TEST_F(DspParameters, NoiseAndMeanWeightsFollowTheirParameters) {
    env.setParameter("GreyFalcon_NoiseCompensate_TimeConstant", "1.0");
    env.setParameter("GreyFalcon_NoiseCompensate_FloorMultiplier", "0.2");
    env.setParameter("GreyFalcon_NoiseCompensate_EstimateMultiplier", "0.5");
    FENOISE_STRUCT noise;
    ASSERT_EQ(FENOISE_init(&noise), RECOG_SUCCESS);
    // The exact product is 252.9991, so 253 shows that the weight is rounded; truncation would
    // give 252. The observation gets what is left of 256.
    EXPECT_EQ(noise.iEstimateWeight, 253); // 256 exp(-1 / 84.80769)
    EXPECT_EQ(noise.iObservationWeight, 3);
    // 0.2 * 256 + 0.5 = 51.7 and 0.5 * 256 + 0.5 = 128.5, both truncated.
    EXPECT_EQ(noise.iFloorMultiplier, 51);
    EXPECT_EQ(noise.iEstimateMultiplier, 128);

    env.setParameter("GreyFalcon_Noise_CmnConstantDenominator", "1000");
    env.setParameter("GreyFalcon_Noise_CmnTimeConstant", "1.0");
    env.setParameter("GreyFalcon_Noise_InitialCmnTimeConstant", "0.1");
    env.setParameter("GreyFalcon_Noise_InitialCmnTimeConstantDuration", "1.0");
    ASSERT_EQ(FECEP_readMeanParameters(), RECOG_SUCCESS);
    const FECEP_MEAN_STATE state = FECEP_getMeanState();
    EXPECT_EQ(state.iDenominator, 1000);
    // 1000 * exp(-1 / 84.80769) is 988.28, and the new weight is the remainder to 1000.
    EXPECT_EQ(state.iSteadyOldWeight, 988);
    EXPECT_EQ(state.iSteadyNewWeight, 12);
    EXPECT_EQ(state.iInitialOldWeight, 889); // 1000 exp(-1 / 8.480769)
    // A duration of 1.0 spans 84.8 frames, which comes out as 85.
    EXPECT_EQ(state.iInitialFrameCount, 85);
}

TEST_F(DspParameters, PercentileEstimatorsPrintWhenAsked) {
    env.setParameter("GreyFalcon_Frontend_PrintBackgroundEnable", "1");
    // The switch has to be read before PCTFILT_init, or the init line expected below would not be
    // printed.
    ASSERT_EQ(PCTFILT_readPrintParameter(), RECOG_SUCCESS);
    ASSERT_EQ(PCTFILT_init(PCTFILT_HF, 4.0f, 1.0f, 85, 42), RECOG_SUCCESS);
    ASSERT_EQ(PCTFILT_init(PCTFILT_BKGND, 4.0f, 1.0f, 85, 42), RECOG_SUCCESS);
    // 42 values complete exactly one block. As they are all equal, each of the 20 kept slots
    // prints 30.25, and the first level is that value without smoothing.
    for (int i = 0; i < 42; ++i)
        PCTFILT_addValue(PCTFILT_BKGND, 30.25f);
    PCTFILT_restart(PCTFILT_HF);
    EXPECT_TRUE(env.log().contains(L"pctfilt: init of HF_ENERGY measure, denom = 4, num = 1, pctile=85"));
    EXPECT_TRUE(env.log().contains(L"pctfilt: BKGND measure, frame sample =   6, Value=30.25"));
    EXPECT_TRUE(env.log().contains(L"pctfilt: BKGND measure, frame sample =  19, Value=30.25"));
    EXPECT_TRUE(env.log().contains(L"pctfilt: update of BKGND_ENERGY measure, frames = 42, Value=30.25"));
    EXPECT_TRUE(env.log().contains(L"pctfilt: restart of HF_ENERGY measure"));

    env.setParameter("GreyFalcon_Frontend_PrintBackgroundEnable", "0");
    ASSERT_EQ(PCTFILT_readPrintParameter(), RECOG_SUCCESS);
    // Counted after the switch is off, so the restart that follows must add no line.
    const size_t lines = env.log().count(L"pctfilt:");
    PCTFILT_restart(PCTFILT_HF);
    EXPECT_EQ(env.log().count(L"pctfilt:"), lines);
}

} // namespace
