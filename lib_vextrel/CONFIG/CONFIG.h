// Configuration access of the terminal library: free functions over the process-wide ConfigMgr,
// compound and floating-point parameters, the host and service tables of source 3, the operator
// identity and the parameter lock.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// Further status codes of the family (the manager's own are in ConfigMgr.h).
constexpr int32_t CONFIG_RESULT_ARRAY_TOO_SMALL = -203;

// Longest compound name in bytes; its buffer holds one more for the terminator.
constexpr uint32_t CONFIG_MAX_COMPOUND_NAME = 256;

// Names of the two tables kept in source 3.
#define CONFIG_HOST_INFORMATION_PARAM "HostInformation"
#define CONFIG_SERVICES_LIST_PARAM "ServicesList"

extern "C" {

// One configuration source's answer of CONFIG_findStringParamSource.
typedef struct CONFIG_SOURCE_ENTRY {
    wchar_t text[514];
    int32_t found;
} CONFIG_SOURCE_ENTRY;
enum { CONFIG_SOURCE_ENTRIES = 9 };

// --- Reads (names in UTF-8 unless the name ends in W) -------------------------------------------

// The integer from the highest source that holds it; the default with PARAM_NOT_FOUND.
int32_t CONFIG_getIntParam(const char* name, int* value, int defaultValue);
// The same for the compound name first_second (blanks become '_'); -200 for an empty name.
int32_t CONFIG_getCompoundIntParam(const char* first, const char* second, int* value, int defaultValue);
// A float stored as text ("%f"); -100 and the default when it does not parse or an argument is
// null. Serialised under "PARAM_MUTEX".
int32_t CONFIG_getFloatParam(const char* name, float* value, float defaultValue);
int32_t CONFIG_getCompoundFloatParam(const char* first, const char* second, float* value, float defaultValue);
// The text as UTF-8 into buffer (length bytes), cut and always terminated.
int32_t CONFIG_getStringParamA(const char* name, char* buffer, const char* defaultText, uint32_t length);
// The wide form; length in characters.
int32_t CONFIG_getStringParamW(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText,
                               uint32_t length);
// Every source's value of the name, sources 8 down to 0 until one holds it. *count must be at
// least 9 (else -203 and *count 9); on success *count is the winning source plus one and its
// entry is flagged; -200 and *count 0 when no source holds it.
int32_t CONFIG_findStringParamSource(const wchar_t* name, CONFIG_SOURCE_ENTRY* entries, int* count);
// The name the voice-client engine calls CONFIG_findStringParamSource by.
int32_t CONFIG_getParamPerSource(const wchar_t* name, CONFIG_SOURCE_ENTRY* entries, int* count);
// The platform's software version as UTF-8, cut and terminated; 0, or -100 for a null buffer.
int32_t CONFIG_getSoftwareVersion(char* buffer, uint32_t length);

// Builds first + "_" + second with blanks replaced by '_' into buffer (at least 257 bytes);
// -204 when the buffer is smaller or the name longer than 256 bytes.
int32_t CONFIG_buildCompoundName(const char* first, const char* second, char* buffer, uint32_t bufferSize);

// --- Writes (the manager's status) --------------------------------------------------------------

int32_t CONFIG_setIntParam(int32_t source, const char* name, int value);
int32_t CONFIG_setIntParamW(int32_t source, const wchar_t* name, int value);
int32_t CONFIG_setParamValueA(int32_t source, const char* name, const char* value);
int32_t CONFIG_setParamValueW(int32_t source, const wchar_t* name, const wchar_t* value);
// One "name=value" text (quotes group); -201 when it is not exactly one name and one value.
int32_t CONFIG_setParamValues(int32_t source, const char* text);
int32_t CONFIG_setParamValuesW(int32_t source, const wchar_t* text);
int32_t CONFIG_deleteParam(const char* name);
int32_t CONFIG_deleteParamFromSource(int32_t source, const char* name);
// The name the voice-client engine calls CONFIG_deleteParamFromSource by.
int32_t CONFIG_deleteParamInSource(int32_t source, const char* name);
int32_t CONFIG_deleteClass(int32_t configClass);
// Imports a file of the flash root into the source (CONFIG_importTaskConfigFile: source 4).
int32_t CONFIG_importConfigFile(const char* fileName, int32_t source);
int32_t CONFIG_importTaskConfigFile(const char* fileName);
// Writes the configuration file; always 0. The flush form answers -100 when the write fails.
int32_t CONFIG_saveConfiguration(void);
int32_t CONFIG_flushConfiguration(void);
// Reads the configuration file back in; 0.
int32_t CONFIG_reloadConfiguration(void);

// --- Host and service tables (source 3; every change is written out) ---------------------------

// Replaces the entry of the host (compared without case) or appends one. -100 without change when
// the table holds a malformed entry or host or address holds '|' or ':'.
int32_t CONFIG_setHostAddress(const wchar_t* host, const wchar_t* address);
// The address of the host (compared without case) into address (length bytes, UTF-8; length
// characters for the wide form), cut and terminated; -100 when none matches or an entry is
// malformed.
int32_t CONFIG_getHostAddress(const char* host, char* address, uint32_t length);
int32_t CONFIG_getHostAddressW(const wchar_t* host, wchar_t* address, uint32_t length);
// Deletes "HostInformation".
int32_t CONFIG_clearHostInformation(void);
// Adds the service entry (key service + port + protocol) and lists it in "ServicesList"; -100
// without change when service or protocol holds ','.
int32_t CONFIG_setServiceEntry(const char* service, int port, const char* protocol);
int32_t CONFIG_setServiceEntryW(const wchar_t* service, int port, const wchar_t* protocol);
// The port of the first listed entry matching service and protocol (without case); -100 when none.
int32_t CONFIG_getServicePort(int* port, const char* service, const char* protocol);
int32_t CONFIG_getServicePortW(int* port, const wchar_t* service, const wchar_t* protocol);
// Deletes "ServicesList" and every entry it lists; 0.
int32_t CONFIG_clearServices(void);
// The task runner's forms: "HostInformation" deleted; the entries "ServicesList" lists deleted.
int32_t deleteHostInformationParam(void);
int32_t deleteServicesListParams(void);

// --- Operator identity ----------------------------------------------------------------------------

// *out must be null; receives a copy of "OperName" from the run-time heap (SYSMEM_malloc; the
// caller frees it), null when the allocation fails.
void OPER_getOperName(char** out);
// The last component of "OperPath" (one trailing separator removed), allocated as above.
void OPER_getOperFolder(char** out);
// That folder name in a buffer of three times its length plus one.
void OPER_getOperFolderPadded(char** out);
// "OutputVolume" (default 6) as one byte.
uint8_t OPER_getOutputVolume(void);

// --- Display names and the parameter lock -------------------------------------------------------

// 0 "DCM", 1 "Harborstaple", 2 "manual", 3 and 4 "taskVCF", 5 and 6 "operatorVCF", 7 "cciConfig",
// 8 "TEMP_STORAGE", any other "Unknown".
const wchar_t* CONFIG_getSourceName(int32_t source);
// 0 "Harborstaple", 1 and 4 "manual", 2 "cciConfig", 3 "GUI", any other "Unknown".
const wchar_t* CONFIG_getConfigOriginName(int32_t origin);
// Waits without limit for "PARAM_MUTEX" (created on first use); the unlock releases it.
void CONFIG_lockParams(void);
void CONFIG_unlockParams(void);

} // extern "C"
