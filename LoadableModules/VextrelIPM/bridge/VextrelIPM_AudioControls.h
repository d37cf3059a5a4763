// Bridge functions for the active audio interface's controls: input gain, sidetone, microphone
// monitor and output volume (with the mixed output following the output volume).
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_AudioControls.h"

#include <cstdint>

namespace VextrelApplication::Bridge {

// The mixed output's volume for an output volume at current in [outMin, outMax]: the same
// relative place in [mixMin, mixMax], the fraction dropped. An empty or inverted output range, or
// a current volume outside it, is clamped.
uint32_t mixedVolumeFor(uint32_t outMin, uint32_t outMax, uint32_t current, uint32_t mixMin, uint32_t mixMax);

} // namespace VextrelApplication::Bridge
