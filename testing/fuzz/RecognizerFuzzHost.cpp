// What the recognizer's readers call outside their modules, for the fuzz programs: system
// parameters at their table defaults, the instance pointer alone (none until a program records
// one; code page 65001), the run-time heap, no built-in codebook, no debug output. The engine
// archive cannot be built by the fuzzing compiler, so each program compiles the readers it needs.
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/SysParamTables.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"

#include <cstdio>
#include <cstdlib>

using namespace Vextrel::SysParam;

extern "C" {

uint32_t SYSPARAM_getBool(uint32_t index, int* value, bool) {
    if (!value || index >= SysParamBool::COUNT)
        return SYSPARAM_FAILURE;
    *value = g_boolParams[index].defaultValue;
    return SYSPARAM_NOT_FOUND;
}

uint32_t SYSPARAM_getInt(uint32_t index, int* value, bool) {
    if (!value || index >= SysParamInt::COUNT)
        return SYSPARAM_FAILURE;
    *value = g_intParams[index].defaultValue;
    return SYSPARAM_NOT_FOUND;
}

uint32_t SYSPARAM_getFloat(uint32_t index, float* value, bool) {
    if (!value || index >= SysParamFloat::COUNT)
        return SYSPARAM_FAILURE;
    *value = g_floatParams[index].defaultValue;
    return SYSPARAM_NOT_FOUND;
}

uint32_t SYSPARAM_getQualifiedFloat(uint32_t index, const char*, float* value, bool report) {
    return SYSPARAM_getFloat(index, value, report);
}

uint32_t SYSPARAM_getString(uint32_t index, char* buffer, uint32_t length, bool) {
    if (!buffer || length == 0 || index >= SysParamString::COUNT)
        return SYSPARAM_FAILURE;
    snprintf(buffer, length, "%s", g_stringParams[index].defaultValue);
    return SYSPARAM_NOT_FOUND;
}

uint32_t CONFIG_getSoftwareVersionStatus(char* buffer, uint32_t length) {
    if (!buffer)
        return SYSPARAM_FAILURE;
    snprintf(buffer, length, "%s", "fuzz");
    return SYSPARAM_SUCCESS;
}

void* SYSMEM_malloc(size_t size) {
    return malloc(size);
}
void* SYSMEM_calloc(size_t count, size_t size) {
    return calloc(count, size);
}
void* SYSMEM_realloc(void* pointer, size_t size) {
    return realloc(pointer, size);
}
void SYSMEM_free(void* pointer) {
    free(pointer);
}

} // extern "C"

uint16_t RECOG_getCodePage(void) {
    return RECOG_CODE_PAGE_UTF8;
}

namespace {
RECOG_HANDLE g_recognizer = RECOG_INVALID_HANDLE;
}

void RECOG_setRecognizer(RECOG_HANDLE hRecog) {
    g_recognizer = hRecog;
}

RECOG_HANDLE RECOG_getRecognizer(void) {
    return g_recognizer;
}

void FEVQ_getBuiltinCodebook(const uint8_t** bytes, size_t* size) {
    *bytes = nullptr;
    *size = 0;
}

void Vextrel::Fldbug::sendNarrow(const char*, size_t, size_t) {}
void Vextrel::Fldbug::sendSplitNarrow(const char*, size_t, size_t) {}
