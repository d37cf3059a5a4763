// The engine's configuration functions over the terminal library's CONFIG_ family, with the map
// from the module's origin codes to configuration sources.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>

namespace {

constexpr int32_t CONFIG_SOURCES = 9;

bool isWriteSuccess(int32_t status) {
    return status == 0 || status == 100 || status == 101 || status == 102;
}

// The configuration manager raises an error for any other source.
bool isSource(int32_t source) {
    return source >= 0 && source < CONFIG_SOURCES;
}

} // namespace

extern "C" {

bool YARV_getConfigString(const wchar_t* name, wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0)
        return false;
    if (!name || CONFIG_getStringParamW(name, buffer, L"", static_cast<uint32_t>(capacity)) != 0) {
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
    if (status == CONFIG_RESULT_ARRAY_TOO_SMALL || status == 0)
        *count = static_cast<uint32_t>(sourceCount);
    return status == 0;
}

bool YARV_setConfigParam(int32_t source, const wchar_t* name, const wchar_t* value) {
    return name && value && isSource(source) && isWriteSuccess(CONFIG_setParamValueW(source, name, value));
}

bool YARV_setConfigParamValues(int32_t source, const wchar_t* text) {
    return text && isSource(source) && isWriteSuccess(CONFIG_setParamValuesW(source, text));
}

bool YARV_deleteConfigParam(const wchar_t* name) {
    return name && CONFIG_deleteParam(DidaruzuDovodoro::OSIL::narrow(name).c_str()) == 0;
}

bool YARV_deleteConfigParamInOrigin(const wchar_t* name, int32_t origin) {
    const int32_t source = YARV_mapConfigOrigin(origin);
    return name && isSource(source) &&
           CONFIG_deleteParamInSource(source, DidaruzuDovodoro::OSIL::narrow(name).c_str()) == 0;
}

int32_t YARV_mapConfigOrigin(int32_t origin) {
    switch (origin) {
    case 0:
        return 1;
    case 1:
    case 3:
    case 4:
        return 2;
    case 2:
        return 7;
    default:
        return CONFIG_SOURCES;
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
    if (!isSource(source))
        return false;
    bool ok = true;
    for (const auto& value : values)
        ok = isWriteSuccess(CONFIG_setParamValueW(source, value.name.c_str(), value.value.c_str())) && ok;
    return ok;
}
