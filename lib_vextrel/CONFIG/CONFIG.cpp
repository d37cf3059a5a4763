// Configuration access over the process-wide configuration manager: reads and writes by name,
// compound and floating-point parameters, display names, the parameter lock and the operator
// identity. The host and service tables are in HostTables.cpp.
#include "lib_vextrel/CONFIG/CONFIG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/ConfigAccess.h"
#include "lib_vextrel/CONFIG/ConfigText.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/BoundedCopy.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <algorithm>
#include <cstring>
#include <mutex>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using Vextrel::Config::wide;
using Vextrel::Config::withManager;
using VextrelApplication::Bridge::copyBounded;
using VextrelApplication::Bridge::copyBoundedUtf8;

namespace Vextrel::Config {

void reportManagerException(const char* function, const char* what) noexcept {
    try {
        FLDBUG_printfA("CONFIG: {} failed: {}\n", function, what);
    } catch (...) {
    }
}

std::wstring wide(const char* text) {
    return text ? widen(text) : std::wstring();
}

int32_t readFromSource(ConfigMgr& manager, int source, const wchar_t* name, std::wstring& value) {
    wchar_t buffer[CONFIG_MAX_VALUE_LENGTH + 2] = {};
    const int32_t status = manager.getStringParamFromSource(name, source, buffer, L"", sizeof buffer);
    value = status == CONFIG_SUCCESS ? buffer : L"";
    return status;
}

} // namespace Vextrel::Config

namespace {

// Longest wide work buffer of the narrow string read, in characters.
constexpr uint32_t STRING_WORK_CHARS = 520;
// Buffer of the float read and the operator strings, in bytes.
constexpr uint32_t PARAM_TEXT_BYTES = 514;

const wchar_t* const PARAM_MUTEX_NAME = L"PARAM_MUTEX";

std::mutex g_paramMutexGuard;
std::shared_ptr<Vextrel::System::NamedMutex> g_paramMutex;

std::shared_ptr<Vextrel::System::NamedMutex> paramMutex(bool create) {
    std::lock_guard<std::mutex> lock(g_paramMutexGuard);
    if (!g_paramMutex && create) {
        try {
            g_paramMutex = Vextrel::System::namedMutex(PARAM_MUTEX_NAME);
        } catch (const std::exception& error) {
            FLDBUG_printfA("CONFIG: Unable to create {}: {}\n", "PARAM_MUTEX", error.what());
        }
    }
    return g_paramMutex;
}

// Reads the compound name's parameter; a failed build is answered as it is, an empty name with
// PARAM_NOT_FOUND, both with the default in place.
template <class T>
int32_t readCompound(const char* first, const char* second, T* value, T defaultValue,
                     int32_t (*read)(const char*, T*, T)) {
    char name[CONFIG_MAX_COMPOUND_NAME + 1];
    int32_t status = CONFIG_buildCompoundName(first, second, name, sizeof name);
    if (status == CONFIG_SUCCESS && name[0] == '\0')
        status = PARAM_NOT_FOUND;
    if (status != CONFIG_SUCCESS) {
        if (value)
            *value = defaultValue;
        return status;
    }
    return read(name, value, defaultValue);
}

// A copy of text on the run-time heap; null when the allocation fails.
char* heapCopy(const char* text, size_t capacity) {
    char* copy = static_cast<char*>(SYSMEM_malloc(capacity));
    if (copy)
        copyBoundedUtf8(copy, capacity, std::string_view(text));
    return copy;
}

// Reads an operator string; a status other than found or not found is asserted.
void readOperatorString(const char* name, char (&text)[PARAM_TEXT_BYTES]) {
    const int32_t cfgStat = CONFIG_getStringParamA(name, text, "", sizeof text);
    FLDBUG_ASSERT(cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND);
}

} // namespace

extern "C" {

// --- Reads ----------------------------------------------------------------------------------------

int32_t CONFIG_getIntParam(const char* name, int* value, int defaultValue) {
    if (!name || !value)
        return CONFIG_FAILURE;
    *value = defaultValue;
    const std::wstring wideName = wide(name);
    const int32_t status = withManager("CONFIG_getIntParam", [&](ConfigMgr& manager) {
        return manager.getIntParam(wideName.c_str(), value, defaultValue);
    });
    if (status != CONFIG_SUCCESS)
        *value = defaultValue;
    return status;
}

int32_t CONFIG_getCompoundIntParam(const char* first, const char* second, int* value, int defaultValue) {
    return readCompound(first, second, value, defaultValue, &CONFIG_getIntParam);
}

int32_t CONFIG_getFloatParam(const char* name, float* value, float defaultValue) {
    if (!name || !value)
        return CONFIG_FAILURE;
    CONFIG_lockParams();
    *value = defaultValue;
    char text[PARAM_TEXT_BYTES];
    int32_t status = CONFIG_getStringParamA(name, text, "", sizeof text);
    if (status != PARAM_NOT_FOUND) {
        float parsed = 0;
        if (Vextrel::Config::parseFloat(text, parsed)) {
            *value = parsed;
        } else {
            *value = defaultValue;
            status = CONFIG_FAILURE;
        }
    }
    CONFIG_unlockParams();
    return status;
}

int32_t CONFIG_getCompoundFloatParam(const char* first, const char* second, float* value,
                                     float defaultValue) {
    return readCompound(first, second, value, defaultValue, &CONFIG_getFloatParam);
}

int32_t CONFIG_getStringParamA(const char* name, char* buffer, const char* defaultText, uint32_t length) {
    if (!name || !buffer || length == 0)
        return CONFIG_FAILURE;
    const std::wstring wideName = wide(name);
    const std::wstring wideDefault = wide(defaultText);
    const uint32_t chars = std::min(length, STRING_WORK_CHARS);
    wchar_t work[STRING_WORK_CHARS];
    work[0] = L'\0';
    const int32_t status = withManager("CONFIG_getStringParamA", [&](ConfigMgr& manager) {
        return manager.getStringParam(wideName.c_str(), work, wideDefault.c_str(),
                                      static_cast<uint32_t>(chars * sizeof(wchar_t)));
    });
    if (status == CONFIG_FAILURE && work[0] == L'\0')
        copyBounded(work, chars, wideDefault);
    const std::string utf8 = narrow(work);
    copyBoundedUtf8(buffer, length, utf8);
    FLDBUG_ASSERT(utf8.size() < length);
    return status;
}

int32_t CONFIG_getStringParamW(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText,
                               uint32_t length) {
    if (!name || !buffer || length == 0)
        return CONFIG_FAILURE;
    const wchar_t* fallback = defaultText ? defaultText : L"";
    const int32_t status = withManager("CONFIG_getStringParamW", [&](ConfigMgr& manager) {
        return manager.getStringParam(name, buffer, fallback,
                                      static_cast<uint32_t>(length * sizeof(wchar_t)));
    });
    if (status == CONFIG_FAILURE)
        copyBounded(buffer, length, fallback);
    return status;
}

int32_t CONFIG_findStringParamSource(const wchar_t* name, CONFIG_SOURCE_ENTRY* entries, int* count) {
    if (!name || !entries || !count)
        return CONFIG_FAILURE;
    if (*count < CONFIG_SOURCE_ENTRIES) {
        *count = CONFIG_SOURCE_ENTRIES;
        return CONFIG_RESULT_ARRAY_TOO_SMALL;
    }
    for (int source = 0; source < CONFIG_SOURCE_ENTRIES; ++source) {
        entries[source].text[0] = L'\0';
        entries[source].found = 0;
    }
    *count = CONFIG_SOURCE_ENTRIES;
    return withManager("CONFIG_findStringParamSource", [&](ConfigMgr& manager) {
        for (int source = CONFIG_SOURCE_ENTRIES - 1; source >= 0; --source) {
            CONFIG_SOURCE_ENTRY& entry = entries[source];
            const int32_t status =
                manager.getStringParamFromSource(name, source, entry.text, L"", sizeof entry.text);
            if (status == CONFIG_SUCCESS) {
                entry.found = 1;
                return CONFIG_SUCCESS;
            }
            entry.text[0] = L'\0';
            if (status != PARAM_NOT_FOUND)
                return status;
            --*count;
        }
        return PARAM_NOT_FOUND;
    });
}

int32_t CONFIG_getParamPerSource(const wchar_t* name, CONFIG_SOURCE_ENTRY* entries, int* count) {
    return CONFIG_findStringParamSource(name, entries, count);
}

int32_t CONFIG_getSoftwareVersion(char* buffer, uint32_t length) {
    if (!FLDBUG_ASSERT(buffer != NULL))
        return CONFIG_FAILURE;
    const wchar_t* version = QXLD_GetSoftwareVersion();
    copyBoundedUtf8(buffer, length, std::wstring(version ? version : L""));
    return CONFIG_SUCCESS;
}

int32_t CONFIG_buildCompoundName(const char* first, const char* second, char* buffer, uint32_t bufferSize) {
    if (!first || !second || !buffer)
        return CONFIG_FAILURE;
    if (bufferSize < CONFIG_MAX_COMPOUND_NAME + 1)
        return CONFIG_NAME_TOO_LONG;
    if (std::strlen(first) + std::strlen(second) + 1 > CONFIG_MAX_COMPOUND_NAME)
        return CONFIG_NAME_TOO_LONG;
    std::wstring name = widen(std::string(first) + "_" + second);
    for (wchar_t& c : name) {
        if (c == L' ')
            c = L'_';
    }
    std::memset(buffer, 0, bufferSize);
    copyBoundedUtf8(buffer, bufferSize, name);
    return CONFIG_SUCCESS;
}

// --- Writes ---------------------------------------------------------------------------------------

int32_t CONFIG_setIntParam(int32_t source, const char* name, int value) {
    if (!name)
        return CONFIG_FAILURE;
    return CONFIG_setIntParamW(source, wide(name).c_str(), value);
}

int32_t CONFIG_setIntParamW(int32_t source, const wchar_t* name, int value) {
    if (!name)
        return CONFIG_FAILURE;
    return withManager("CONFIG_setIntParam",
                       [&](ConfigMgr& manager) { return manager.setIntParam(source, name, value); });
}

int32_t CONFIG_setParamValueA(int32_t source, const char* name, const char* value) {
    if (!name || !value)
        return CONFIG_FAILURE;
    return CONFIG_setParamValueW(source, wide(name).c_str(), wide(value).c_str());
}

int32_t CONFIG_setParamValueW(int32_t source, const wchar_t* name, const wchar_t* value) {
    if (!name || !value)
        return CONFIG_FAILURE;
    return withManager("CONFIG_setParamValue",
                       [&](ConfigMgr& manager) { return manager.setParamValue(source, name, value); });
}

int32_t CONFIG_setParamValues(int32_t source, const char* text) {
    if (!text)
        return CONFIG_FAILURE;
    return CONFIG_setParamValuesW(source, wide(text).c_str());
}

int32_t CONFIG_setParamValuesW(int32_t source, const wchar_t* text) {
    if (!text)
        return CONFIG_FAILURE;
    return withManager("CONFIG_setParamValues",
                       [&](ConfigMgr& manager) { return manager.setParamValue(source, text); });
}

int32_t CONFIG_deleteParam(const char* name) {
    if (!name)
        return CONFIG_FAILURE;
    const std::wstring wideName = wide(name);
    return withManager("CONFIG_deleteParam", [&](ConfigMgr& manager) {
        return manager.deleteParamFromAllSources(wideName.c_str());
    });
}

int32_t CONFIG_deleteParamFromSource(int32_t source, const char* name) {
    if (!name)
        return CONFIG_FAILURE;
    const std::wstring wideName = wide(name);
    return withManager("CONFIG_deleteParamFromSource",
                       [&](ConfigMgr& manager) { return manager.deleteParam(source, wideName.c_str()); });
}

int32_t CONFIG_deleteParamInSource(int32_t source, const char* name) {
    return CONFIG_deleteParamFromSource(source, name);
}

int32_t CONFIG_deleteClass(int32_t configClass) {
    if (configClass < 0)
        return CONFIG_FAILURE;
    return withManager("CONFIG_deleteClass", [&](ConfigMgr& manager) {
        return manager.deleteConfigClass(static_cast<unsigned>(configClass));
    });
}

int32_t CONFIG_importConfigFile(const char* fileName, int32_t source) {
    if (!fileName)
        return CONFIG_FAILURE;
    wchar_t path[FILESYS_MAX_PATH];
    if (!FILESYS_buildPath(path, wide(fileName).c_str(), FILESYS_LOCATION_FLASH))
        return CONFIG_FAILURE;
    return withManager("CONFIG_importConfigFile",
                       [&](ConfigMgr& manager) { return manager.importFile(source, path); });
}

int32_t CONFIG_importTaskConfigFile(const char* fileName) {
    return CONFIG_importConfigFile(fileName, CONFIG_SOURCE_TASK_CFG);
}

int32_t CONFIG_saveConfiguration(void) {
    CONFIG_flushConfiguration();
    return CONFIG_SUCCESS;
}

int32_t CONFIG_flushConfiguration(void) {
    const int32_t status =
        withManager("CONFIG_saveConfiguration", [](ConfigMgr& manager) { return manager.writeConfigFile(); });
    return status == CONFIG_SUCCESS ? CONFIG_SUCCESS : CONFIG_FAILURE;
}

int32_t CONFIG_reloadConfiguration(void) {
    withManager("CONFIG_reloadConfiguration", [](ConfigMgr& manager) { return manager.readConfigFile(); });
    return CONFIG_SUCCESS;
}

// --- Operator identity ----------------------------------------------------------------------------

void OPER_getOperName(char** ppsz) {
    if (!FLDBUG_ASSERT(ppsz != NULL))
        return;
    FLDBUG_ASSERT(*ppsz == (char*)0);
    char name[PARAM_TEXT_BYTES];
    readOperatorString("OperName", name);
    *ppsz = heapCopy(name, std::strlen(name) + 1);
}

void OPER_getOperFolder(char** ppsz) {
    if (!FLDBUG_ASSERT(ppsz != NULL))
        return;
    FLDBUG_ASSERT(*ppsz == (char*)0);
    char path[PARAM_TEXT_BYTES];
    readOperatorString("OperPath", path);
    std::string_view text(path);
    if (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.remove_suffix(1);
    const size_t separator = text.find_last_of("\\/");
    if (separator != std::string_view::npos)
        text.remove_prefix(separator + 1);
    const std::string folder(text);
    *ppsz = heapCopy(folder.c_str(), folder.size() + 1);
}

void OPER_getOperFolderPadded(char** ppsz) {
    if (!FLDBUG_ASSERT(ppsz != NULL))
        return;
    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    if (!folder) {
        *ppsz = nullptr;
        return;
    }
    *ppsz = heapCopy(folder, std::strlen(folder) * 3 + 1);
    SYSMEM_free(folder);
}

uint8_t OPER_getOutputVolume(void) {
    int volume = 6;
    CONFIG_getIntParam("OutputVolume", &volume, 6);
    return static_cast<uint8_t>(volume);
}

// --- Display names and the parameter lock -------------------------------------------------------

const wchar_t* CONFIG_getSourceName(int32_t source) {
    switch (source) {
    case CONFIG_SOURCE_DCM_CFG:
        return L"DCM";
    case CONFIG_SOURCE_UNIT_TMGR:
        return L"Harborstaple";
    case CONFIG_SOURCE_UNIT_CFG:
        return L"manual";
    case CONFIG_SOURCE_TASK_FILE:
    case CONFIG_SOURCE_TASK_CFG:
        return L"taskVCF";
    case CONFIG_SOURCE_OPER_FILE:
    case CONFIG_SOURCE_OPER_CFG:
        return L"operatorVCF";
    case CONFIG_SOURCE_DIAG_FILE:
        return L"cciConfig";
    case CONFIG_SOURCE_CONFIG_TEMP:
        return L"TEMP_STORAGE";
    default:
        return L"Unknown";
    }
}

const wchar_t* CONFIG_getConfigOriginName(int32_t origin) {
    switch (origin) {
    case 0:
        return CONFIG_getSourceName(CONFIG_SOURCE_UNIT_TMGR);
    case 1:
    case 4:
        return CONFIG_getSourceName(CONFIG_SOURCE_UNIT_CFG);
    case 2:
        return CONFIG_getSourceName(CONFIG_SOURCE_DIAG_FILE);
    case 3:
        return L"GUI";
    default:
        return L"Unknown";
    }
}

void CONFIG_lockParams(void) {
    if (const auto mutex = paramMutex(true))
        mutex->lock();
}

void CONFIG_unlockParams(void) {
    if (const auto mutex = paramMutex(false))
        mutex->release();
}

} // extern "C"
