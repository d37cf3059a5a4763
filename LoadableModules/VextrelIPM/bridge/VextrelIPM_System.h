// Bridge functions outside the audio path: the platform shutdown request, switching all barcode
// scanners and the check for a loaded task package.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_System.h"

namespace VextrelApplication::Bridge {

// Set by QXLD_RequestPlatformShutdown for the rest of the process.
bool isPlatformShutdownRequested();

} // namespace VextrelApplication::Bridge
