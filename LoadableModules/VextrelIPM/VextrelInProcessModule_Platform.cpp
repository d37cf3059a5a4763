// The module's static members the bridge reaches below the terminal's families: the
// configuration helpers over the engine's configuration functions and the device registry key.
// The bridge never touches the module object's members here, so it needs none of its type
// information.
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>

namespace VextrelApplication {

bool VextrelInProcessModule::getModuleConfigString(const std::wstring& name, std::wstring& value) {
    wchar_t buffer[256] = {};
    if (!YARV_getConfigString(name.c_str(), buffer, 256))
        return false;
    buffer[255] = L'\0';
    value = buffer;
    return true;
}

bool VextrelInProcessModule::getModuleConfigInt(const std::wstring& name, int& value,
                                                const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    std::wstring text;
    if (!getModuleConfigString(name, text))
        return false;
    int parsed = 0;
    if (std::swscanf(text.c_str(), L"%i", &parsed) == 1) {
        value = parsed;
        return true;
    }
    BRONTHEIM_LOG(logger, warn, L"Couldn't convert config value to int. Param: " + name + L" Value: " + text);
    return false;
}

bool VextrelInProcessModule::setModuleConfigValue(int origin, const std::wstring& name,
                                                  const std::wstring& value) {
    return YARV_setConfigParam(YARV_mapConfigOrigin(origin), name.c_str(), value.c_str());
}

bool VextrelInProcessModule::getConfigParamWithOrigin(const std::wstring& name, OriginValues& values) {
    YARV_CONFIG_LIST_ENTRY entries[YARV_CONFIG_LIST_ENTRIES];
    uint32_t count = YARV_CONFIG_LIST_ENTRIES;
    if (!YARV_getConfigStringList(name.c_str(), entries, &count))
        return false;
    for (uint32_t source = std::min<uint32_t>(count, YARV_CONFIG_LIST_ENTRIES); source-- > 0;) {
        const YARV_CONFIG_LIST_ENTRY& entry = entries[source];
        if (entry.found) {
            values.clear();
            values[source] = std::wstring(entry.text, wcsnlen(entry.text, std::size(entry.text)));
            return true;
        }
    }
    return false;
}

const wchar_t* VextrelInProcessModule::getConfigOriginName(unsigned source) {
    return source < YARV_CONFIG_LIST_ENTRIES ? YARV_getConfigOriginName(static_cast<int32_t>(source))
                                             : YARV_getConfigOriginName(-1);
}

const wchar_t* VextrelInProcessModule::getConfigTypeName(int origin) {
    return YARV_getConfigTypeName(origin);
}

bool VextrelInProcessModule::deleteModuleConfigValue(const std::wstring& name) {
    return YARV_deleteConfigParam(name.c_str());
}

bool VextrelInProcessModule::useFileModeMgmtService() {
    std::wstring fileMode = L"1";
    getModuleConfigString(L"VoiceClientMgmtServiceFileMode", fileMode);
    std::wstring developmentMode = L"0";
    getModuleConfigString(L"DevelopmentMode", developmentMode);
    return fileMode == L"1" || developmentMode == L"1";
}

bool VextrelInProcessModule::readDeviceConfigRegistryValue(const std::wstring& name, std::wstring& value) {
    return DidaruzuDovodoro::OSIL::readRegistryString(DEVICE_CONFIG_KEY, name, value) == 0;
}

bool VextrelInProcessModule::writeDeviceConfigRegistryValue(const std::wstring& name,
                                                            const std::wstring& value) {
    return DidaruzuDovodoro::OSIL::writeRegistryString(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                                       DEVICE_CONFIG_KEY, name.c_str(), value) == 0;
}

bool VextrelInProcessModule::deleteDeviceConfigRegistryValue(const std::wstring& name) {
    return DidaruzuDovodoro::OSIL::deleteRegistryValue(DEVICE_CONFIG_KEY, name) == 0;
}

} // namespace VextrelApplication
