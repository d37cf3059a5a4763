// Stand-in for the recognizer helpers that the module and the bridge call before those are ported;
// the engine's terminal and configuration functions are declared in VoiceClientTerminal.h, included
// here for the callers of this header.
#pragma once

#include "LoadableModules/VextrelIPM/ConfigParamSvcV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientTerminal.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

// --- Recognizer helpers -------------------------------------------------------------------------

// "." and the extension of the recognizer's model files into a 64-character buffer.
void getRecogModelFileExtension(char* buffer);
// True when 0 <= slot < 3 and the slot is not one of the built-in garbage models.
bool isDeveloperGarbageSlot(int slot);

} // extern "C"
