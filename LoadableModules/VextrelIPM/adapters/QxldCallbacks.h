// The C callbacks through which the listener adapters hand platform events to the terminal
// library, and the codes and records they carry: declared with the bridge functions that install
// them.
#pragma once

#include "lib_vextrel/platform/QXLD_AudioInput.h"
#include "lib_vextrel/platform/QXLD_AudioInterface.h"
#include "lib_vextrel/platform/QXLD_Callbacks.h"
#include "lib_vextrel/platform/QXLD_Headset.h"
#include "lib_vextrel/platform/QXLD_Printers.h"
#include "lib_vextrel/platform/QXLD_Tts.h"
