// Printing through the print service, the serial printer's power and the network printer status
// callback.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

// Queues data (a zero-terminated byte string, copied) on the default printer; callback hears this
// request's outcome once: 1 failed, 0 printed. A dropped request never calls it. True when the
// request was handed to the printer service (only then does the callback come).
QXLD_API bool QXLD_PrintData(const char* data, QXLD_PrintCompleteCallback callback);
QXLD_API void QXLD_EnableSerialPrinterPower();
QXLD_API void QXLD_DisableSerialPrinterPower();
QXLD_API void QXLD_SetupNetworkPairingNotification(QXLD_NetworkPrinterCallback callback);
