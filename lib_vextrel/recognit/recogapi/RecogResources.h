// The engine side of the resource monitor: the adaptation reserves handed to the host at
// creation.
#pragma once

#include "lib_vextrel/recognit/recogapi/RECOG.h"

// Reads the three adaptation reserves and passes them to the host's adaptation controller.
void RECOG_handOverAdaptationReserves(RECOG_HANDLE hRecog);
