// The module that holds an address, through the dynamic linker's own record of what it mapped.
#include "lib_vextrel/SYSTEM/Lookups.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <dlfcn.h>

#include <cwchar>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

bool moduleFileName(uintptr_t address, std::wstring& name) {
    if (address >= 1 && address <= SYSTEM_PROGRAM_ADDRESS_LIMIT) {
        name = OSIL::getExeName();
        return true;
    }
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<const void*>(address), &info) == 0)
        return false;
    // The program itself is mapped without a file name of its own.
    if (!info.dli_fname || !*info.dli_fname) {
        name = OSIL::getExeName();
        return true;
    }
    name = OSIL::getFileName(OSIL::widen(info.dli_fname));
    return true;
}

} // namespace

extern "C" bool SYSTEM_getModuleNameForAddress(uintptr_t address, wchar_t* name, uint32_t* size) {
    if (!size) {
        OSIL::setLastError(SYSTEM_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::wstring found;
    if (!moduleFileName(address, found)) {
        OSIL::setLastError(SYSTEM_ERROR_MOD_NOT_FOUND);
        return false;
    }
    const uint32_t capacity = *size;
    const auto needed = static_cast<uint32_t>(found.size() + 1);
    *size = needed;
    if (!name || capacity < needed) {
        OSIL::setLastError(SYSTEM_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(name, found.c_str(), needed);
    OSIL::setLastError(0);
    return true;
}
