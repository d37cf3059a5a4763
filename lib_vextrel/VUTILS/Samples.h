// The fixed-step sample amplifier of the audio paths.
#pragma once

#include <stdint.h>

extern "C" {

// Multiplies each sample in place by the gain of 3, 6 or 9 dB (fixed point), limited to
// -32767..32767; any other value leaves the samples unchanged.
void SYSAUDIO_boostSamples(int16_t* samples, uint32_t count, int32_t decibels);

} // extern "C"
