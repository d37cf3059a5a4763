// Stand-in of the terminal library's and the engine's configuration access over the configuration manager.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <exception>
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
    if (*count < YARV_CONFIG_LIST_ENTRIES) {
        *count = YARV_CONFIG_LIST_ENTRIES;
        return false;
    }
    for (uint32_t i = 0; i < YARV_CONFIG_LIST_ENTRIES; ++i) {
        entries[i].text[0] = L'\0';
        entries[i].found = 0;
    }
    const auto manager = getConfigMgr();
    for (int source = CONFIG_SOURCE_COUNT - 1; source >= 0; --source) {
        if (manager->getStringParamFromSource(name, source, entries[source].text, L"",
                                              sizeof entries[source].text) == CONFIG_SUCCESS) {
            entries[source].found = 1;
            *count = static_cast<uint32_t>(source) + 1;
            return true;
        }
        entries[source].text[0] = L'\0';
    }
    return false;
}

bool YARV_setConfigParam(int32_t source, const wchar_t* name, const wchar_t* value) {
    record("YARV_setConfigParam",
           std::to_wstring(source) + L" " + text(name) + L"=" +
               DidaruzuDovodoro::ConfigLineFormat::loggableValue(text(name), text(value)));
    if (!name || !value)
        return false;
    return isWriteSuccess(getConfigMgr()->setParamValue(source, name, value));
}

bool YARV_deleteConfigParam(const wchar_t* name) {
    record("YARV_deleteConfigParam", text(name));
    return name && getConfigMgr()->deleteParamFromAllSources(name) == CONFIG_SUCCESS;
}

bool YARV_deleteConfigParamInOrigin(const wchar_t* name, int32_t origin) {
    record("YARV_deleteConfigParamInOrigin", text(name) + L" " + std::to_wstring(origin));
    return name && getConfigMgr()->deleteParam(YARV_mapConfigOrigin(origin), name) == CONFIG_SUCCESS;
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
    switch (source) {
    case 0:
        return L"DCM";
    case 1:
        return L"Harborstaple";
    case 2:
        return L"manual";
    case 3:
    case 4:
        return L"taskVCF";
    case 5:
    case 6:
        return L"operatorVCF";
    case 7:
        return L"cciConfig";
    case 8:
        return L"TEMP_STORAGE";
    default:
        return L"Unknown";
    }
}

const wchar_t* YARV_getConfigTypeName(int32_t origin) {
    return CONFIG_getConfigOriginName(origin);
}

int32_t CONFIG_deleteClass(int32_t configClass) {
    record("CONFIG_deleteClass", std::to_wstring(configClass));
    try {
        return getConfigMgr()->deleteConfigClass(static_cast<unsigned>(configClass));
    } catch (const std::exception&) {
        return CONFIG_FAILURE;
    }
}

int32_t CONFIG_getStringParamW(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText,
                               uint32_t capacity) {
    if (!name || !buffer || capacity == 0)
        return PARAM_NOT_FOUND;
    try {
        return getConfigMgr()->getStringParam(name, buffer, defaultText ? defaultText : L"",
                                              static_cast<uint32_t>(capacity * sizeof(wchar_t)));
    } catch (const std::exception&) {
        buffer[0] = L'\0';
        return CONFIG_FAILURE;
    }
}

const wchar_t* CONFIG_getConfigOriginName(int32_t origin) {
    switch (origin) {
    case 0:
        return L"Harborstaple";
    case 1:
    case 4:
        return L"manual";
    case 2:
        return L"cciConfig";
    case 3:
        return L"GUI";
    default:
        return L"Unknown";
    }
}

int32_t deleteHostInformationParam(void) {
    record("deleteHostInformationParam");
    try {
        return getConfigMgr()->deleteParam(CONFIG_SOURCE_TASK_FILE, L"HostInformation");
    } catch (const std::exception&) {
        return CONFIG_FAILURE;
    }
}

int32_t deleteServicesListParams(void) {
    record("deleteServicesListParams");
    try {
        const auto manager = getConfigMgr();
        wchar_t list[CONFIG_MAX_VALUE_LENGTH + 1] = {};
        const int32_t status = manager->getStringParamFromSource(L"ServicesList", CONFIG_SOURCE_TASK_FILE,
                                                                 list, L"", sizeof list);
        if (status != CONFIG_SUCCESS)
            return status;
        // The list names parameters separated by commas or blanks.
        std::wstring name;
        int32_t result = CONFIG_SUCCESS;
        const auto flush = [&] {
            if (!name.empty() &&
                manager->deleteParam(CONFIG_SOURCE_TASK_FILE, name.c_str()) != CONFIG_SUCCESS)
                result = CONFIG_FAILURE;
            name.clear();
        };
        for (const wchar_t* c = list; *c; ++c) {
            if (*c == L',' || *c == L' ' || *c == L';')
                flush();
            else
                name.push_back(*c);
        }
        flush();
        return result;
    } catch (const std::exception&) {
        return CONFIG_FAILURE;
    }
}

} // extern "C"

bool YARV_setConfigParamList(int32_t source, const ConfigParamValues& values) {
    std::wstring detail = std::to_wstring(source);
    for (const auto& value : values)
        detail += L" " + value.name + L"=" +
                  DidaruzuDovodoro::ConfigLineFormat::loggableValue(value.name, value.value);
    record("YARV_setConfigParamList", detail);
    const auto manager = getConfigMgr();
    bool ok = true;
    for (const auto& value : values)
        ok = isWriteSuccess(manager->setParamValue(source, value.name, value.value)) && ok;
    return ok;
}
