// Bridge functions for maintenance mode, the backlight's idle timer and the status indicator.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Maintenance.h"

#include <cstdint>
#include <functional>

namespace VextrelApplication::Bridge {

// The clock and the sleep of the busy wait; tests replace them (empty functions restore the
// system's tick count and sleep).
void setBusyWaitClock(std::function<uint32_t()> tickCount, std::function<void(uint32_t)> sleep);

} // namespace VextrelApplication::Bridge
