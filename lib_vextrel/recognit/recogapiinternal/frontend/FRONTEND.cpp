// The front-end system's shared helpers: frame numbering, frame ranges and frame energies.
#include "lib_vextrel/recognit/recogapiinternal/frontend/FRONTEND.h"

#include <math.h>

uint32_t FRONTEND_frameIndex(uint32_t frameNumber) {
    return frameNumber % FRONTEND_FRAME_RING_BUFFER_SIZE;
}

FRONTEND_FrameRange FRONTEND_computeFrameRange(uint32_t a, uint32_t b, uint32_t backupFrames) {
    FRONTEND_FrameRange range{};
    range.dwVQStart = a;
    range.dwVQEnd = b;
    const uint32_t cepstraStart = a < FRONTEND_LONG_TERM_DELTA_FRAMES ? 0 : a - FRONTEND_LONG_TERM_DELTA_FRAMES;
    range.dwCepstraStart = cepstraStart < FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER
                               ? FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER
                               : cepstraStart;
    range.dwCepstraEnd = b > 0xFFFFFFFFu - FRONTEND_LONG_TERM_DELTA_FRAMES ? 0xFFFFFFFFu
                                                                            : b + FRONTEND_LONG_TERM_DELTA_FRAMES;
    const uint64_t context = (uint64_t)backupFrames + FRONTEND_LONG_TERM_DELTA_FRAMES;
    const uint32_t acStart = cepstraStart >= context ? (uint32_t)(cepstraStart - context) : 0;
    range.dwACStart = acStart < FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER ? FRONTEND_MIN_VQ_COMPLETE_FRAME_NUMBER : acStart;
    range.dwACEnd = range.dwCepstraEnd;
    return range;
}

static double frontendDb(double sum, int32_t leftShift) {
    if (sum <= 0.0)
        return -3.4028235e38;
    return 10.0 * log10(ldexp(sum, -leftShift));
}

float FRONTEND_frameEnergy(const int32_t* bins, int count, int32_t leftShift, float offset) {
    int64_t sum = 0;
    for (int k = 0; k < count; ++k)
        sum += bins[k];
    const double db = frontendDb((double)sum, leftShift);
    if (db <= -3.4028235e38)
        return 0.0f;
    const double energy = db + offset;
    return energy > 0.0 ? (float)energy : 0.0f;
}

float FRONTEND_spectralTilt(const int32_t* bins, int32_t leftShift, float noiseSubtractedEnergy) {
    int64_t total = 0;
    int64_t difference = 0;
    for (int k = 0; k < FRONTEND_FFT_POWER_SIZE; ++k) {
        total += bins[k];
        difference += k < FRONTEND_FFT_POWER_SIZE / 2 ? bins[k] : -(int64_t)bins[k];
    }
    if (total == 0)
        return 0.0f;
    if (difference > 0) {
        // A silent frame has no energy to relate the tilt to.
        if (noiseSubtractedEnergy == 0.0f)
            return 0.0f;
        return (float)(frontendDb((double)difference, leftShift) / noiseSubtractedEnergy);
    }
    return (float)((double)difference / (double)total);
}
