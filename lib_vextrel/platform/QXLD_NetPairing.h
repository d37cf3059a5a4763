// Network pairing: the Printer comm client bound to a printer reached over TCP, stored from the
// management server's pairing and reported back with the printer's status.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Every field a zero-terminated UTF-8 text; texts that do not fit are cut at a character boundary.
struct NetworkPairingInfo {
    char pairingSource[21]; // only "Harborstaple" is accepted when storing
    char deviceName[249];
    char host[52];
    char port[21];
    char status[21]; // "pending", "assigned", "error" or empty
};

// Stores (or, for an empty record, clears) the pairing and re-allocates the comm ports; true when
// the pairing was stored or cleared.
QXLD_API bool QXLD_SetNetworkPairing(const char* client, const NetworkPairingInfo* info);
QXLD_API bool QXLD_CreateNetworkPairing(const char* client, const NetworkPairingInfo* info);
QXLD_API bool QXLD_RequestNetworkPairing(const char* client, NetworkPairingInfo* info);
