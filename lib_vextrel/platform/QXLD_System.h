// Bridge functions outside the audio path: the platform shutdown request, switching all barcode
// scanners and the check for a loaded task package.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Runs the shutdown step (the site survey stops its report), sets this process's named event
// "KolvShutdownPs<pid>" (on which the host starts its shutdown) and marks the shutdown as
// requested. Needs no record.
QXLD_API void QXLD_RequestPlatformShutdown();
// The step QXLD_RequestPlatformShutdown runs first; the site survey installs its report's stop when
// it is loaded. Without one there is nothing to stop.
typedef void (*QXLD_SHUTDOWN_STEP)(void);
QXLD_API void QXLD_setShutdownStep(QXLD_SHUTDOWN_STEP step);
QXLD_API void QXLD_DisableScanners();
QXLD_API void QXLD_EnableScanners();
// True when the current task package has a primary key.
QXLD_API bool QXLD_isTaskPackageLoaded();

// Names other callers use.
QXLD_API void QXLD_ShutdownPlatform();
QXLD_API void QXLD_EnableScannerPower();
QXLD_API void QXLD_DisableScannerPower();
