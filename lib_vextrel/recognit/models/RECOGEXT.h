// Model-file types and the file extensions and patterns derived from the host's template suffix
// and garbage-model extension.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

// Every output buffer holds this many bytes.
#define RECOGEXT_BUFFER_SIZE 64
// Model-file types, the last the current one.
#define RECOGEXT_ENTRY_COUNT 2

extern "C" {

int32_t RECOGEXT_getEntryCount(void);
// The type code of an entry (a negative index: the last); 0 for an index at or above the count.
uint32_t RECOGEXT_getTypeCode(int32_t index);
RECOG_STATUS RECOGEXT_query(int32_t index, char* bExtension, char* mExtension);
RECOG_STATUS RECOGEXT_queryLast(char* bExtension, char* mExtension);
RECOG_STATUS RECOGEXT_getEntryString(int32_t index, char* bPattern, char* mPattern);
RECOG_STATUS RECOGEXT_getLastPatterns(char* bPattern, char* mPattern);
RECOG_STATUS RECOGEXT_getAnyPattern(int32_t index, char* pattern);
// The module's names of the same: "*" + the "b" extension of an entry; "*" + the "b" extension of
// the last entry; "*." + the garbage-model extension.
RECOG_STATUS RECOGEXT_getListPattern(int32_t index, char* pattern);
RECOG_STATUS RECOGEXT_getLastSearchPattern(char* pattern, char* unused);
RECOG_STATUS RECOGEXT_getGarbageModelPattern(char* pattern);
RECOG_STATUS RECOGEXT_getGarbageExtension(char* extension);
RECOG_STATUS RECOGEXT_getGarbagePattern(char* pattern);
RECOG_STATUS RECOGEXT_getExtensionForType(uint32_t typeCode, char* extension);
RECOG_STATUS RECOGEXT_getModelExtensionFor(const char* bExtension, char* mExtension);
RECOG_STATUS RECOGEXT_getTypeForExtension(const char* extension, uint32_t* typeCode);
RECOG_STATUS RECOGEXT_storeTemplateExtensions(void);
bool RECOGEXT_templateExtensionsUnchanged(void);

} // extern "C"
