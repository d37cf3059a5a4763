// Shared data modules: named, zero-filled blocks that the library's threads use in common, each
// with a recursive lock that goes with its name. Process-local; the first open of a name creates
// the block and every later open of the same name gets the same one.
#pragma once

#include <stdint.h>
#include <wchar.h>

// The module library exports these names.
#define SHAREDAT_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t V_STATUS;
#ifndef V_SUCCESS
#define V_SUCCESS 0
#endif
#ifndef V_FAILURE
#define V_FAILURE (-100)
#endif

// Longest module name in wide characters, without the terminating zero.
#define SHAREDAT_MAX_NAME_LEN 80

// One registered module: its name, its lock and its block. Opaque to callers.
typedef struct SDSTRUCT SDSTRUCT;

// Opens (or creates) the module; 0 with the handle and the block's address, -100 with both null.
// A reopen asking for more bytes than the block was created with fails with -100.
SHAREDAT_EXPORT V_STATUS PLOX_VsOpenSharedData(const wchar_t* name, uint32_t size, SDSTRUCT** handle,
                                               void** dataStart);
// Gives up every hold the calling thread has on the module's lock; the module stays registered.
SHAREDAT_EXPORT V_STATUS PLOX_VsCloseSharedData(SDSTRUCT* handle);
// Recursive for the owning thread; waits without limit.
SHAREDAT_EXPORT V_STATUS PLOX_VsLockSharedData(SDSTRUCT* handle);
// -100 when the calling thread does not hold the lock.
SHAREDAT_EXPORT V_STATUS PLOX_VsUnLockSharedData(SDSTRUCT* handle);
// Copies under the lock; the caller keeps offset + length within the module's size.
SHAREDAT_EXPORT V_STATUS PLOX_VsReadSharedData(SDSTRUCT* handle, uint32_t offset, void* destination,
                                               uint32_t length);
SHAREDAT_EXPORT V_STATUS PLOX_VsWriteSharedData(SDSTRUCT* handle, uint32_t offset, const void* source,
                                                uint32_t length);
// Removes the module (block, lock, record); an unknown name does nothing. The narrow name is UTF-8.
SHAREDAT_EXPORT void PLOX_VDeleteSharedData(const char* name);
SHAREDAT_EXPORT void PLOX_wVDeleteSharedData(const wchar_t* name);

#ifdef __cplusplus
} // extern "C"
#endif
