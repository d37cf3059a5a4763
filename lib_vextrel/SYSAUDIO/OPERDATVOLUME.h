// The speech output volume as the operator's setting: applied to the terminal's audio output, so it
// sits with the system audio rather than with the operator data.
#pragma once

#include <stdint.h>

extern "C" {

// Mode 0 sets *volume, 1 raises by it, 2 lowers by it, others keep; clamped to 1..10, applied to
// the speech output and stored; *volume gets the new volume.
void OPERDAT_adjustOutputVolume(int32_t mode, int32_t* volume);

} // extern "C"
