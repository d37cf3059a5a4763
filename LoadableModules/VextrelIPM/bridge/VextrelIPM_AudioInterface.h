// Bridge functions for the active audio interface's identity, its headset, its own speech
// detection and its connection, and the callback through which audio events reach the terminal.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_AudioInterface.h"

#include <cstdint>
#include <string>

namespace VextrelApplication::Bridge {

// The headset id as the terminal sees it: from the first "(" through the last ")" (the start or
// the end when either is missing or out of order), without ':'.
std::string trimHeadsetId(const std::string& id);

} // namespace VextrelApplication::Bridge
