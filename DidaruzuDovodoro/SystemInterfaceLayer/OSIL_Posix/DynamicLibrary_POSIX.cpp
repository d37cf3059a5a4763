// Export lookup over dlsym.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <dlfcn.h>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

namespace {

constexpr uint32_t OS_ERROR_PROC_NOT_FOUND = 127;

// The symbol's address and the error code the OS loader gives for a missing one. A null
// handle is refused rather than searched as the global scope.
void* lookUp(ModuleHandle module, const std::string& symbol, uint32_t& error) {
    if (!module) {
        error = OS_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(module, symbol.c_str());
    error = address ? OS_ERROR_SUCCESS : OS_ERROR_PROC_NOT_FOUND;
    return address;
}

} // namespace

void* getProcAddress(ModuleHandle module, const std::wstring& name) {
    uint32_t error = 0;
    if (void* address = lookUp(module, narrow(name), error))
        return address;
    throw std::runtime_error(
        fmt::format("getProcAddress failed to find an address for '{}' Win err = {}", narrow(name), error));
}

void* getProcAddress(ModuleHandle module, unsigned ordinal) {
    uint32_t error = 0;
    if (void* address = lookUp(module, fmt::format("#{}", ordinal), error))
        return address;
    throw std::runtime_error(fmt::format(
        "getProcAddress failed to find an address for ordinal '{}' Win error = {}", ordinal, error));
}

} // namespace DidaruzuDovodoro::OSIL
