// Bluetooth pairings of the printer, bar-code scanner, headset and display: set by the
// management server, stored as the comm clients' parameters, reported back.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Every field a zero-terminated UTF-8 text; texts that do not fit are cut at a character boundary.
struct BluetoothPairingInfo {
    char pairingSource[21];
    char mode[21]; // "Initiate" or "Listen", any case
    char address[21];
    char deviceName[249];
    char securityKey[21];
    char status[21];
    char connectTime[21];
};

// deviceType "headset", "display", or a comm client ("printer", "barcode"). True when the pairing
// was taken over; for a comm client, the outcome of storing or clearing it.
QXLD_API bool QXLD_SetBluetoothPairing(const char* deviceType, const BluetoothPairingInfo* info);
// Stores the pairing as the client's parameters; true when written (single failed writes are
// only logged).
QXLD_API bool QXLD_CreateBluetoothPairing(const char* client, const BluetoothPairingInfo* info);
// Fills info from the stored parameters and the live channel status; true when something was found.
QXLD_API bool QXLD_RequestBluetoothPairing(const char* client, BluetoothPairingInfo* info);
