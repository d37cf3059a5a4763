// Comm clients: clearing a client's stored connection settings.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// The client's stored connection settings deleted, and for "Headset" (exact) the headset pairing
// service's pairing cleared as well. False without a name or module.
QXLD_API bool QXLD_ClearPairing(const char* client);
// Deletes the client's connection settings, "Source" and "Port" (the name as given, not made
// canonical); true once the deletions were issued.
QXLD_API bool QXLD_ClearPairingConfigParams(const char* client);
