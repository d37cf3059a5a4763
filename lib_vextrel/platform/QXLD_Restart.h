// Platform restart through the restart utility PsReviver beside the host program.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Starts PsReviver with the host's path, command line and process id, and returns at once; the
// flag changes nothing. Failures are logged; the terminal keeps running. True when it started.
QXLD_API bool QXLD_RestartPlatform(int flag);
QXLD_API void QXLD_RestartTerminal();
