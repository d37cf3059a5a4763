// The fixed-step sample amplifier.
#include "lib_vextrel/VUTILS/Samples.h"

extern "C" void SYSAUDIO_boostSamples(int16_t* samples, uint32_t count, int32_t decibels) {
    int32_t factor = 0;
    int shift = 0;
    switch (decibels) {
    case 3:
        factor = 23143;
        shift = 14;
        break;
    case 6:
        factor = 32690;
        shift = 14;
        break;
    case 9:
        factor = 23088;
        shift = 13;
        break;
    default:
        return;
    }
    if (samples == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value = (static_cast<int32_t>(samples[i]) * factor) >> shift; // arithmetic shift
        if (value > 32767)
            value = 32767;
        else if (value < -32767)
            value = -32767;
        samples[i] = static_cast<int16_t>(value);
    }
}
