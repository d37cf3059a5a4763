// Printing through the print service, the serial printer's power and the network printer status
// callback.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

extern "C" {
// Channel kind (always "Printer") and "pending", "assigned" or "error".
typedef void (*QXLD_NetworkPrinterCallback)(const char* channelKind, const char* status);

// Called once per print request with 1 when the job failed, 0 when it was printed.
typedef void (*QXLD_PrintCompleteCallback)(int32_t failed);
}

// Queues data (a zero-terminated byte string, copied) on the default printer; callback hears this
// request's outcome once: 1 failed, 0 printed. A dropped request never calls it. True when the
// request was handed to the printer service (only then does the callback come).
QXLD_API bool QXLD_PrintData(const char* data, QXLD_PrintCompleteCallback callback);
QXLD_API void QXLD_EnableSerialPrinterPower();
QXLD_API void QXLD_DisableSerialPrinterPower();
QXLD_API void QXLD_SetupNetworkPairingNotification(QXLD_NetworkPrinterCallback callback);
