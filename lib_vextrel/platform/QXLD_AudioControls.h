// Bridge functions for the active audio interface's controls: input gain, sidetone, microphone
// monitor and output volume (with the mixed output following the output volume).
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>

QXLD_API bool QXLD_GetMinInputGain(float* out);
QXLD_API bool QXLD_GetMaxInputGain(float* out);
QXLD_API bool QXLD_GetInputGain(float* out);
// In: the requested gain in dB; out: the supported gain closest to it.
QXLD_API bool QXLD_CalcClosestGain(float* gain);
// In: the requested gain in dB; out: the gain applied.
QXLD_API bool QXLD_SetInputGain(float* gain);
QXLD_API int32_t QXLD_GetInputGainChangeLatencyInMsec();
// The environment value "InputGainAdjustment" in dB, 0.0 when absent or not a number.
QXLD_API float QXLD_GetInputGainAdjustment();

QXLD_API bool QXLD_EnableSidetone();
QXLD_API bool QXLD_DisableSidetone();
QXLD_API bool QXLD_IsSidetoneEnabled();
QXLD_API bool QXLD_GetMinSidetoneGain(float* out);
QXLD_API bool QXLD_GetMaxSidetoneGain(float* out);
QXLD_API bool QXLD_GetSidetoneGain(float* out);
// In: the requested level; out: the level applied. False for a null pointer.
QXLD_API bool QXLD_SetSidetoneGain(float* gain);

QXLD_API bool QXLD_EnableMicMonitor();
QXLD_API bool QXLD_DisableMicMonitor();
QXLD_API bool QXLD_IsMicMonitorEnabled();

QXLD_API unsigned int QXLD_GetMinUsableVolume();
QXLD_API unsigned int QXLD_GetMaxUsableVolume();
QXLD_API unsigned int QXLD_GetOutputVolume();
// Returns volume unchanged in every case.
QXLD_API unsigned int QXLD_SetOutputVolume(unsigned int volume);

// The terminal library's spelling.
QXLD_API bool QXLD_getMinInputGain(float* out);
