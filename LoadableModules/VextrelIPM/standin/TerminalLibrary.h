// Stand-in for the terminal library, the voice-client engine's configuration access and the
// recognizer helpers that the module and the bridge call before those are ported. Each definition
// does the least its callers rely on and records the call (standin::calls(), StandinLog.h). A
// family moves to lib_vextrel/ with its real definitions, which replace the ones here.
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

namespace VextrelApplication::standin {
// A new module's terminal starts without the stop request a shutdown of an earlier module object
// that never ran left behind.
void forgetTerminalStop();
} // namespace VextrelApplication::standin
