// Bridge functions for the terminal's battery and charger, the wireless headset's battery
// thresholds and the spoken and displayed battery-status prompt.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include <string>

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

// Names other callers use.
QXLD_API void QXLD_SetDravoBatteryAges(int warningDays, int criticalDays);
QXLD_API void QXLD_requestRestartFlag();

namespace VextrelApplication::Bridge {

// The prompt for a time to empty in minutes (text as the environment holds it): language string
// 228 + category(minutes) + 4 * category(hours) with "%h" and "%m" filled; empty for 0. A
// negative value or a string without a needed placeholder throws std::runtime_error.
std::wstring batteryTimeToEmptyPrompt(const std::wstring& timeToEmpty);

} // namespace VextrelApplication::Bridge
