// Stand-in for the terminal library, the voice-client engine's configuration access and the
// recognizer helpers that the module and the bridge call before those are ported. Each definition
// does the least its callers rely on and records the call (standin::calls(), StandinLog.h). A
// family moves to lib_vextrel/ with its real definitions, which replace the ones here.
#pragma once

#include "LoadableModules/VextrelIPM/ConfigParamSvcV1.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/COMM/COMM.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

// --- Engine: terminal start and stop ------------------------------------------------------------

// Brings the terminal library up (STARTUP_restoreFromTermOff, STARTUP_initializeVextrel, the
// "V_DIALOG" stand-in, STARTUP_runVextrel) and runs it on the calling thread until VXTL_Shutdown;
// 0 once stopped (a failed start-up, logged, also waits for VXTL_Shutdown), 1 when the run ended
// with a failure. A VXTL_Shutdown that comes first makes the next start return at once.
int YARV_startTerminal(void);
// Has event control shut the running terminal down and waits (bounded) until YARV_startTerminal
// has returned; before a start, the next start returns at once.
void VXTL_Shutdown(void);

// --- Engine: configuration access ---------------------------------------------------------------

// The parameter's text from the highest-numbered source that holds it; capacity in characters.
// False, buffer emptied, when it is missing or does not fit.
bool YARV_getConfigString(const wchar_t* name, wchar_t* buffer, size_t capacity);

// One entry per configuration source.
typedef struct YARV_CONFIG_LIST_ENTRY {
    wchar_t text[514];
    int32_t found;
} YARV_CONFIG_LIST_ENTRY;
enum { YARV_CONFIG_LIST_ENTRIES = 9 };
// The parameter from the highest-numbered source that holds it, in that source's entry (flag 1),
// every other entry emptied; *count becomes that source's number plus 1. Fewer than nine entries
// offered: *count becomes 9, false, entries untouched. False when no source holds it.
bool YARV_getConfigStringList(const wchar_t* name, YARV_CONFIG_LIST_ENTRY* entries, uint32_t* count);
// One parameter into one source (CONFIG_setParamValueW); true on status 0, 100, 101 or 102, false
// also for a source outside 0 to 8.
bool YARV_setConfigParam(int32_t source, const wchar_t* name, const wchar_t* value);
// Deletes the parameter from every configuration source; true on success.
bool YARV_deleteConfigParam(const wchar_t* name);
// Deletes the parameter from the source of the origin code; true on success.
bool YARV_deleteConfigParamInOrigin(const wchar_t* name, int32_t origin);
// Configuration source of an origin code: 0->1, 1->2, 2->7, 3->2, any other->9 (no such source).
int32_t YARV_mapConfigOrigin(int32_t origin);
// Display name of a configuration source: 0 "DCM", 1 "Harborstaple", 2 "manual", 3 and 4
// "taskVCF", 5 and 6 "operatorVCF", 7 "cciConfig", 8 "TEMP_STORAGE", any other "Unknown".
const wchar_t* YARV_getConfigOriginName(int32_t source);
// Display name of an origin code (CONFIG_getConfigOriginName).
const wchar_t* YARV_getConfigTypeName(int32_t origin);

// --- Recognizer helpers -------------------------------------------------------------------------

// "." and the extension of the recognizer's model files into a 64-character buffer.
void getRecogModelFileExtension(char* buffer);
// True when 0 <= slot < 3 and the slot is not one of the built-in garbage models.
bool isDeveloperGarbageSlot(int slot);

} // extern "C"

// The voice client's parameter writer: each name and value into the source as it stands; true when
// every write succeeded (status 0, 100, 101 or 102).
bool YARV_setConfigParamList(int32_t source, const ConfigParamValues& values);

namespace VextrelApplication::standin {
// A new module's terminal starts without the stop request a shutdown of an earlier module object
// that never ran left behind.
void forgetTerminalStop();
} // namespace VextrelApplication::standin
