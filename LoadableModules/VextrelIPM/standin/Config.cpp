// Stand-in of the voice-client engine's configuration access, over the terminal library's CONFIG_
// functions.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>
#include <string>

using VextrelApplication::standin::logLine;
using VextrelApplication::standin::record;

namespace {

bool isWriteSuccess(int32_t status) {
    return status == 0 || status == 100 || status == 101 || status == 102;
}

std::wstring text(const wchar_t* value) {
    return value ? std::wstring(value) : std::wstring(L"(null)");
}

} // namespace

extern "C" {

bool YARV_getConfigString(const wchar_t* name, wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0)
        return false;
    if (CONFIG_getStringParamW(name, buffer, L"", static_cast<uint32_t>(capacity)) != 0) {
        buffer[0] = L'\0';
        return false;
    }
    return true;
}

bool YARV_getConfigStringList(const wchar_t* name, YARV_CONFIG_LIST_ENTRY* entries, uint32_t* count) {
    if (!name || !entries || !count)
        return false;
    static_assert(sizeof(YARV_CONFIG_LIST_ENTRY) == sizeof(CONFIG_SOURCE_ENTRY));
    int sourceCount = static_cast<int>(std::min<uint32_t>(*count, YARV_CONFIG_LIST_ENTRIES));
    const int32_t status =
        CONFIG_getParamPerSource(name, reinterpret_cast<CONFIG_SOURCE_ENTRY*>(entries), &sourceCount);
    if (status == CONFIG_RESULT_ARRAY_TOO_SMALL || status == CONFIG_SUCCESS)
        *count = static_cast<uint32_t>(sourceCount);
    return status == CONFIG_SUCCESS;
}

bool YARV_setConfigParam(int32_t source, const wchar_t* name, const wchar_t* value) {
    record("YARV_setConfigParam",
           std::to_wstring(source) + L" " + text(name) + L"=" +
               DidaruzuDovodoro::ConfigLineFormat::loggableValue(text(name), text(value)));
    if (!name || !value)
        return false;
    return isWriteSuccess(CONFIG_setParamValueW(source, name, value));
}

bool YARV_deleteConfigParam(const wchar_t* name) {
    record("YARV_deleteConfigParam", text(name));
    return name && CONFIG_deleteParam(DidaruzuDovodoro::OSIL::narrow(name).c_str()) == CONFIG_SUCCESS;
}

bool YARV_deleteConfigParamInOrigin(const wchar_t* name, int32_t origin) {
    record("YARV_deleteConfigParamInOrigin", text(name) + L" " + std::to_wstring(origin));
    return name && CONFIG_deleteParamInSource(YARV_mapConfigOrigin(origin),
                                              DidaruzuDovodoro::OSIL::narrow(name).c_str()) == CONFIG_SUCCESS;
}

int32_t YARV_mapConfigOrigin(int32_t origin) {
    switch (origin) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 7;
    case 3:
        return 2;
    default:
        return 9;
    }
}

const wchar_t* YARV_getConfigOriginName(int32_t source) {
    return CONFIG_getSourceName(source);
}

const wchar_t* YARV_getConfigTypeName(int32_t origin) {
    return CONFIG_getConfigOriginName(origin);
}

} // extern "C"

bool YARV_setConfigParamList(int32_t source, const ConfigParamValues& values) {
    std::wstring detail = std::to_wstring(source);
    for (const auto& value : values)
        detail += L" " + value.name + L"=" +
                  DidaruzuDovodoro::ConfigLineFormat::loggableValue(value.name, value.value);
    record("YARV_setConfigParamList", detail);
    bool ok = true;
    for (const auto& value : values)
        ok = isWriteSuccess(CONFIG_setParamValueW(source, value.name.c_str(), value.value.c_str())) && ok;
    return ok;
}
