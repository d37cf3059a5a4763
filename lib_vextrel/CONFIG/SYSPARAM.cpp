// System parameters: typed reads of the compiled-in tables through the configuration, writes into
// the diagnostics source, and device-specific texts from the registry.
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/ConfigText.h"
#include "lib_vextrel/CONFIG/SysParamTables.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/BoundedCopy.h"

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

using namespace Vextrel::SysParam;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using VextrelApplication::Bridge::copyBoundedUtf8;

namespace {

const wchar_t* const DEVICE_SPECIFIC_KEY = L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific";
// Longest device-specific value in UTF-16 units.
constexpr uint32_t DEVICE_SPECIFIC_CHARS = 1028;

uint32_t statusOf(int32_t configStatus) {
    switch (configStatus) {
    case CONFIG_SUCCESS:
        return SYSPARAM_SUCCESS;
    case CONFIG_VALUE_TOO_LONG:
        return SYSPARAM_TOO_LONG;
    case PARAM_NOT_FOUND:
        return SYSPARAM_NOT_FOUND;
    case PARAM_REPLACED:
    case PARAM_UPDATED:
        return SYSPARAM_UPDATED;
    case PARAM_ADDED:
        return SYSPARAM_ADDED;
    default:
        return SYSPARAM_FAILURE;
    }
}

bool fromConfiguration(uint32_t status) {
    return status == SYSPARAM_SUCCESS || status == SYSPARAM_OUT_OF_RANGE;
}

// A read the configuration could not answer (too long, unreadable) keeps the default; say so.
template <class T>
void logUnusable(uint32_t status, int32_t configStatus, const char* name, const T& fallback) {
    if (status == SYSPARAM_TOO_LONG || status == SYSPARAM_FAILURE)
        FLDBUG_printfA("SYSPARAM: Unable to read {} (status {}), using the default {}\n", name, configStatus,
                       fallback);
}

bool validIndex(uint32_t index, uint32_t count) {
    return FLDBUG_ASSERT(index < count);
}

uint32_t setByIndex(const char* name, const std::string& value) {
    return SYSPARAM_setByName(name, value.c_str());
}

std::atomic<const SYSPARAM_VALUE_REPORTER*> g_reporter{nullptr};

template <class Field, class Value>
void reportValue(Field field, uint16_t id, const char* name, Value value) {
    const SYSPARAM_VALUE_REPORTER* reporter = g_reporter.load(std::memory_order_acquire);
    if (reporter && reporter->*field)
        (reporter->*field)(id, name, value);
}

} // namespace

extern "C" {

void SYSPARAM_setValueReporter(const SYSPARAM_VALUE_REPORTER* reporter) {
    g_reporter.store(reporter, std::memory_order_release);
}

uint32_t SYSPARAM_getBool(uint32_t index, int* value, bool report) {
    if (!value || !validIndex(index, SysParamBool::COUNT))
        return SYSPARAM_FAILURE;
    const SYSPARAM_BOOL_ENTRY& entry = g_boolParams[index];
    *value = entry.defaultValue;
    const int32_t configStatus = CONFIG_getIntParam(entry.name, value, entry.defaultValue);
    uint32_t status = statusOf(configStatus);
    if (configStatus == CONFIG_SUCCESS && *value != 0 && *value != 1) {
        FLDBUG_printfA("SYSPARAM: Warning, value found {} = {} is not 0 or 1.  Setting to 1\n", entry.name,
                       *value);
        FLDBUG_ASSERT(*value == 0 || *value == 1);
        *value = 1;
        status = SYSPARAM_OUT_OF_RANGE;
    } else if (configStatus != CONFIG_SUCCESS) {
        *value = entry.defaultValue;
        logUnusable(status, configStatus, entry.name, entry.defaultValue);
    }
    if (report && fromConfiguration(status)) {
        FLDBUG_printfA("SYSPARAM: Read non-default bool value {} = {}\n", entry.name, *value);
        reportValue(&SYSPARAM_VALUE_REPORTER::number, SYSPARAM_EVENT_BOOL, entry.name, *value);
    }
    return status;
}

uint32_t SYSPARAM_getInt(uint32_t index, int* value, bool report) {
    if (!value || !validIndex(index, SysParamInt::COUNT))
        return SYSPARAM_FAILURE;
    const SYSPARAM_INT_ENTRY& entry = g_intParams[index];
    *value = entry.defaultValue;
    const int32_t configStatus = CONFIG_getIntParam(entry.name, value, entry.defaultValue);
    uint32_t status = statusOf(configStatus);
    if (configStatus == CONFIG_SUCCESS) {
        if (*value > entry.maximum) {
            FLDBUG_printfA(
                "SYSPARAM: Warning, value found {} = {} is larger than code defined max of {}.  Using "
                "the given value.\n",
                entry.name, *value, entry.maximum);
            FLDBUG_ASSERT(*value <= entry.maximum);
            status = SYSPARAM_OUT_OF_RANGE;
        } else if (*value < entry.minimum) {
            FLDBUG_printfA(
                "SYSPARAM: Warning, value found {} = {} is smaller than code defined min of {}.  Using "
                "the given value.\n",
                entry.name, *value, entry.minimum);
            FLDBUG_ASSERT(*value >= entry.minimum);
            status = SYSPARAM_OUT_OF_RANGE;
        }
    } else {
        *value = entry.defaultValue;
        logUnusable(status, configStatus, entry.name, entry.defaultValue);
    }
    if (report && fromConfiguration(status)) {
        FLDBUG_printfA("SYSPARAM: Read non-default int value {} = {}\n", entry.name, *value);
        reportValue(&SYSPARAM_VALUE_REPORTER::number, SYSPARAM_EVENT_INT, entry.name, *value);
    }
    return status;
}

uint32_t CONFIG_getIntParamTyped(uint32_t index, int* value, bool report) {
    return SYSPARAM_getInt(index, value, report);
}

uint32_t SYSPARAM_getQualifiedFloat(uint32_t index, const char* qualifier, float* value, bool report) {
    if (!value || !validIndex(index, SysParamFloat::COUNT))
        return SYSPARAM_FAILURE;
    const SYSPARAM_FLOAT_ENTRY& entry = g_floatParams[index];
    *value = entry.defaultValue;
    const int32_t configStatus =
        qualifier ? CONFIG_getCompoundFloatParam(entry.name, qualifier, value, entry.defaultValue)
                  : CONFIG_getFloatParam(entry.name, value, entry.defaultValue);
    uint32_t status = statusOf(configStatus);
    const double found = *value;
    if (configStatus == CONFIG_SUCCESS) {
        if (*value > entry.maximum) {
            FLDBUG_printfA(
                "SYSPARAM: Warning, value found {} = {:g} is larger than code defined max of {:g}.  "
                "Using the given value.\n",
                entry.name, found, static_cast<double>(entry.maximum));
            FLDBUG_ASSERT(*value <= entry.maximum);
            status = SYSPARAM_OUT_OF_RANGE;
        } else if (*value < entry.minimum) {
            FLDBUG_printfA(
                "SYSPARAM: Warning, value found {} = {:g} is smaller than code defined min of {:g}.  "
                "Using the given value.\n",
                entry.name, found, static_cast<double>(entry.minimum));
            FLDBUG_ASSERT(*value >= entry.minimum);
            status = SYSPARAM_OUT_OF_RANGE;
        }
    } else {
        *value = entry.defaultValue;
        logUnusable(status, configStatus, entry.name, entry.defaultValue);
    }
    if (report && fromConfiguration(status)) {
        FLDBUG_printfA("SYSPARAM: Read non-default float value {} = {:g}\n", entry.name,
                       static_cast<double>(*value));
        reportValue(&SYSPARAM_VALUE_REPORTER::real, SYSPARAM_EVENT_FLOAT, entry.name,
                    static_cast<double>(*value));
    }
    return status;
}

uint32_t SYSPARAM_getFloat(uint32_t index, float* value, bool report) {
    return SYSPARAM_getQualifiedFloat(index, nullptr, value, report);
}

uint32_t SYSPARAM_getString(uint32_t index, char* buffer, uint32_t length, bool report) {
    if (!buffer || length == 0 || !validIndex(index, SysParamString::COUNT))
        return SYSPARAM_FAILURE;
    const SYSPARAM_STRING_ENTRY& entry = g_stringParams[index];
    const int32_t configStatus = CONFIG_getStringParamA(entry.name, buffer, entry.defaultValue, length);
    const uint32_t status = statusOf(configStatus);
    if (configStatus != CONFIG_SUCCESS) {
        copyBoundedUtf8(buffer, length, std::string_view(entry.defaultValue));
        logUnusable(status, configStatus, entry.name, std::string_view(buffer));
    }
    if (report && fromConfiguration(status)) {
        // The configuration file's text.
        FLDBUG_printfA("SYSPARAM: Read non-default string value {} = {}\n", entry.name,
                       DidaruzuDovodoro::loggablePeerTextUtf8(buffer));
        reportValue(&SYSPARAM_VALUE_REPORTER::text, SYSPARAM_EVENT_STRING, entry.name,
                    static_cast<const char*>(buffer));
    }
    return status;
}

uint32_t SYSPARAM_setBool(uint32_t index, int value) {
    if (!validIndex(index, SysParamBool::COUNT))
        return SYSPARAM_FAILURE;
    return setByIndex(g_boolParams[index].name, fmt::format("{}", value));
}

uint32_t SYSPARAM_setInt(uint32_t index, int value) {
    if (!validIndex(index, SysParamInt::COUNT))
        return SYSPARAM_FAILURE;
    return setByIndex(g_intParams[index].name, fmt::format("{}", value));
}

uint32_t SYSPARAM_setFloat(uint32_t index, float value) {
    if (!validIndex(index, SysParamFloat::COUNT))
        return SYSPARAM_FAILURE;
    return setByIndex(g_floatParams[index].name, fmt::format("{:f}", static_cast<double>(value)));
}

uint32_t SYSPARAM_setString(uint32_t index, const char* value) {
    if (!value || !validIndex(index, SysParamString::COUNT))
        return SYSPARAM_FAILURE;
    return setByIndex(g_stringParams[index].name, value);
}

uint32_t SYSPARAM_setByName(const char* name, const char* value) {
    if (!name || !value)
        return SYSPARAM_FAILURE;
    const std::string text = std::string(name) + "=" + value;
    return statusOf(CONFIG_setParamValues(CONFIG_SOURCE_DIAG_FILE, text.c_str()));
}

uint32_t SYSPARAM_saveConfiguration(void) {
    CONFIG_saveConfiguration();
    return SYSPARAM_SUCCESS;
}

uint32_t CONFIG_getSoftwareVersionStatus(char* buffer, uint32_t length) {
    if (!buffer)
        return SYSPARAM_FAILURE;
    CONFIG_getSoftwareVersion(buffer, length);
    return SYSPARAM_SUCCESS;
}

uint32_t SYSPARAM_getDeviceSpecificString(const char* strKey, char* utf8Value, uint32_t dwSize) {
    using namespace DidaruzuDovodoro::OSIL;
    const bool keyGiven = FLDBUG_ASSERT(strKey != NULL);
    const bool bufferGiven = FLDBUG_ASSERT(utf8Value != NULL);
    if (!keyGiven || !bufferGiven)
        return SYSPARAM_FAILURE;
    RegKey key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, DEVICE_SPECIFIC_KEY, key, KEY_READ) != OS_ERROR_SUCCESS)
        return SYSPARAM_NOT_FOUND;
    char16_t data[DEVICE_SPECIFIC_CHARS];
    uint32_t dataSize = sizeof data;
    uint32_t type = REG_NONE;
    const uint32_t error = regQueryValue(key, widen(strKey), &type, data, &dataSize);
    regCloseKey(key);
    if (error == OS_ERROR_MORE_DATA)
        return SYSPARAM_TOO_LONG;
    if (error != OS_ERROR_SUCCESS)
        return SYSPARAM_NOT_FOUND;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        FLDBUG_printfA("SYSPARAM: Device-specific value {} is not a string (type {})\n", strKey, type);
        return SYSPARAM_NOT_FOUND;
    }
    std::wstring text = fromUtf16LEBytes(std::string_view(reinterpret_cast<const char*>(data), dataSize));
    text.resize(std::wcslen(text.c_str()));
    const std::string utf8 = narrow(text);
    const size_t numBytes = utf8.size();
    copyBoundedUtf8(utf8Value, dwSize, utf8);
    FLDBUG_ASSERT(numBytes < dwSize);
    return SYSPARAM_SUCCESS;
}

uint32_t SYSPARAM_getDeviceSpecificValue(const char* key, char* buffer, uint32_t length) {
    return SYSPARAM_getDeviceSpecificString(key, buffer, length);
}

} // extern "C"

namespace {

// The parameter's text for a list: the table default when unset, unreadable or empty.
uint32_t listText(uint32_t index, char (&text)[SYSPARAM_LIST_BUFFER_SIZE], bool report) {
    const uint32_t status = SYSPARAM_getString(index, text, sizeof text, report);
    if ((status != SYSPARAM_SUCCESS || text[0] == '\0') && index < SysParamString::COUNT)
        copyBoundedUtf8(text, sizeof text, std::string_view(g_stringParams[index].defaultValue));
    return status;
}

template <class T, class Convert>
uint32_t readList(uint32_t index, std::vector<T>* out, bool report, Convert convert) {
    if (!out)
        return SYSPARAM_FAILURE;
    char text[SYSPARAM_LIST_BUFFER_SIZE];
    text[0] = '\0';
    const uint32_t status = listText(index, text, report);
    out->clear();
    for (const auto& element : Vextrel::Config::splitFields(widen(text), L','))
        out->push_back(convert(narrow(element)));
    return status;
}

} // namespace

uint32_t SYSPARAM_getStringList(uint32_t index, std::vector<std::string>* out, bool report) {
    return readList(index, out, report, [](std::string element) { return element; });
}

uint32_t SYSPARAM_getIntList(uint32_t index, std::vector<int>* out, bool report) {
    return readList(index, out, report,
                    [](const std::string& element) { return Vextrel::Config::leadingInt(element); });
}

uint32_t SYSPARAM_getFloatList(uint32_t index, std::vector<float>* out, bool report) {
    return readList(index, out, report,
                    [](const std::string& element) { return Vextrel::Config::leadingFloat(element); });
}
