// Network pairing: the Printer comm client bound to a printer reached over TCP, stored from the
// management server's pairing and reported back with the printer's status.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_NetPairing.h"

namespace VextrelApplication::Bridge {
bool isNetworkPairingInfoEmpty(const NetworkPairingInfo* info);
}
