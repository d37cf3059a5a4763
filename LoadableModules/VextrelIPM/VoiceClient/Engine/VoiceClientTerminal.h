// The engine's side of the terminal library: its run and shutdown phases and the configuration
// functions through which the module frame and the ConfigParam service read, write and delete
// parameters and name configuration sources.
#pragma once

#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

// --- Run and shutdown ---------------------------------------------------------------------------

// Initialises the terminal library, starts the dialogue's listener thread and runs the terminal on
// the calling thread until it is shut down: 0 when the run ended cleanly; 1 when the library could
// not be initialised, the listener thread was not ready (or could not join PMS) within 5000 ms,
// or the run failed. A VXTL_Shutdown that comes first makes the start return 0 at once.
int YARV_startTerminal(void);
// Has event control shut the terminal down (at most 300 s), releases the NFC pairing manager,
// deregisters the state machine, drops the engine's environment values and ends the diagnostics
// link. A start still initialising is waited for (bounded) first.
void VXTL_Shutdown(void);

// --- Configuration access -----------------------------------------------------------------------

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
// for a source outside 0 to 8.
bool YARV_setConfigParam(int32_t source, const wchar_t* name, const wchar_t* value);
// Parameter names with their values in the text form of CONFIG_setParamValuesW; true on status 0,
// 100, 101 or 102, false for a source outside 0 to 8.
bool YARV_setConfigParamValues(int32_t source, const wchar_t* text);
// Deletes the parameter from every configuration source; true on success.
bool YARV_deleteConfigParam(const wchar_t* name);
// Deletes the parameter from the source of the origin code; true on success, false for an origin
// code without a source.
bool YARV_deleteConfigParamInOrigin(const wchar_t* name, int32_t origin);
// Configuration source of an origin code: 0->1, 1->2, 2->7, 3->2, 4->2, any other->9 (no such
// source; the functions taking an origin answer false for it).
int32_t YARV_mapConfigOrigin(int32_t origin);
// Display name of a configuration source: 0 "DCM", 1 "Harborstaple", 2 "manual", 3 and 4
// "taskVCF", 5 and 6 "operatorVCF", 7 "cciConfig", 8 "TEMP_STORAGE", any other "Unknown".
const wchar_t* YARV_getConfigOriginName(int32_t source);
// Display name of an origin code: 0 "Harborstaple", 1 and 4 "manual", 2 "cciConfig", 3 "GUI", any
// other "Unknown".
const wchar_t* YARV_getConfigTypeName(int32_t origin);

} // extern "C"

// The ConfigParam service's set function: each name and value into the source as it stands; true
// when every write succeeded (status 0, 100, 101 or 102).
bool YARV_setConfigParamList(int32_t source, const ConfigParamValues& values);

namespace VoiceClientTerminal {
// Forgets a shutdown that came before any start (the next start would return at once): a new
// module object's terminal starts without the request an earlier one that never ran left behind.
void forgetStopRequest();
} // namespace VoiceClientTerminal
