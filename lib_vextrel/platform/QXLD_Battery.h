// Bridge functions for the terminal's battery and charger, the wireless headset's battery
// thresholds and the spoken and displayed battery-status prompt.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

QXLD_API float QXLD_ReadBatteryLevel();
QXLD_API float QXLD_ReadBatteryVoltage();
// 0 to 3, or 255 when unknown.
QXLD_API int QXLD_ReadBatteryState();
// Size query as the Windows functions do it: *size is set to the text's length + 1; true (last
// error 0) when buffer holds that many bytes, else false with last error 122 (buffer too small)
// or 31 (nothing to read).
QXLD_API bool QXLD_GetBatteryPartNumber(char* buffer, unsigned int* size);
QXLD_API bool QXLD_GetBatterySerialNumber(char* buffer, unsigned int* size);
// 65535 without the smart battery.
QXLD_API unsigned short QXLD_GetBatteryRunTime();
QXLD_API bool QXLD_IsConfigBad();
// Stores the headset battery thresholds (days) and applies them when they changed.
QXLD_API void QXLD_setDravoBatteryDays(int warningDays, int criticalDays);
// Hands the thresholds to the headset power service once both stored thresholds are known.
QXLD_API void QXLD_applyDravoBatteryDays(int warningDays, int criticalDays);
QXLD_API void QXLD_reapplyDravoBatteryDays();
QXLD_API void QXLD_speakBatteryStatus();
// The wireless headset's generation as the headset power service reports it (0 not known yet,
// 1 to 3); false when that service is not registered.
QXLD_API bool QXLD_GetHeadsetGeneration(int* generation);

// Names other callers use.
QXLD_API void QXLD_SetDravoBatteryAges(int warningDays, int criticalDays);
QXLD_API void QXLD_requestRestartFlag();
