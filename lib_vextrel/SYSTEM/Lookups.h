// The typed service lookup and the name of the module that holds a code address.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#include <memory>
#include <string>

// Last-error codes of SYSTEM_getModuleNameForAddress besides SYSTEM_ERROR_INVALID_PARAMETER.
#define SYSTEM_ERROR_INSUFFICIENT_BUFFER 122u
#define SYSTEM_ERROR_MOD_NOT_FOUND 126u

// Addresses from 1 to this one count as the program's own.
#define SYSTEM_PROGRAM_ADDRESS_LIMIT 0x1FFFFFFu

extern "C" {

// The file name (no folder) of the module that holds address into name; *size in: the buffer's
// capacity in characters, out: the name's length plus one. Sets the last error in every case: 0,
// 87 (null size), 122 (null or small buffer; *size then says what is needed) or 126 (no module
// holds the address; *size unchanged).
bool SYSTEM_getModuleNameForAddress(uintptr_t address, wchar_t* name, uint32_t* size);

} // extern "C"

// The service registered under name as T; empty when the directory has gone, nothing is
// registered, the service has expired or it is no T. The directory is held for the lookup.
template <class T>
std::shared_ptr<T> getService(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                              const std::wstring& name) {
    return DidaruzuDovodoro::lookupService<T>(directory.lock(), name);
}
