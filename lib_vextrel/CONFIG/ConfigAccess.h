// Inner helpers of the configuration family: the manager call that never throws, the text
// conversions at its boundary and the parameter lock.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"

#include <stdint.h>

#include <string>

namespace Vextrel::Config {

// Runs body with the process's manager, released again when it returns; an exception (an invalid
// source, a manager that cannot start) is logged and answered CONFIG_FAILURE.
template <class Body> int32_t withManager(const char* function, Body&& body) noexcept;

// Logs the exception that ended a manager call.
void reportManagerException(const char* function, const char* what) noexcept;

template <class Body> int32_t withManager(const char* function, Body&& body) noexcept {
    try {
        const std::shared_ptr<ConfigMgr> manager = getConfigMgr();
        return body(*manager);
    } catch (const std::exception& error) {
        reportManagerException(function, error.what());
    } catch (...) {
        reportManagerException(function, "unknown exception");
    }
    return CONFIG_FAILURE;
}

// UTF-8 name or text from a caller, null as the empty text.
std::wstring wide(const char* text);

// One parameter of one source as text ("" and PARAM_NOT_FOUND when the source lacks it).
int32_t readFromSource(ConfigMgr& manager, int source, const wchar_t* name, std::wstring& value);

} // namespace Vextrel::Config
