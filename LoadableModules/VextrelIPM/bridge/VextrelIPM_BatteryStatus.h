// The spoken and displayed battery-status prompt (QXLD_speakBatteryStatus).
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Battery.h"

#include <string>

namespace VextrelApplication::Bridge {

// The prompt for a time to empty in minutes (text as the environment holds it): language string
// 228 + category(minutes) + 4 * category(hours) with "%h" and "%m" filled; empty for 0. A
// negative value or a string without a needed placeholder throws std::runtime_error.
std::wstring batteryTimeToEmptyPrompt(const std::wstring& timeToEmpty);

} // namespace VextrelApplication::Bridge
