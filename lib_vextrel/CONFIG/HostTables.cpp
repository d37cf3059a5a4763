// The host-name table "HostInformation" and the service table "ServicesList" in configuration
// source 3. Host names, services and protocols compare without case. Values that hold a table
// separator are refused, so a caller's text cannot add or split entries.
#include "lib_vextrel/CONFIG/CONFIG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/ConfigAccess.h"
#include "lib_vextrel/CONFIG/ConfigText.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/BoundedCopy.h"

#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::equalsNoCase;
using DidaruzuDovodoro::OSIL::narrow;
using Vextrel::Config::joinFields;
using Vextrel::Config::readFromSource;
using Vextrel::Config::splitEntries;
using Vextrel::Config::splitFields;
using Vextrel::Config::wide;
using Vextrel::Config::withManager;

namespace {

constexpr int TABLE_SOURCE = CONFIG_SOURCE_TASK_FILE;
const wchar_t* const HOST_TABLE = L"" CONFIG_HOST_INFORMATION_PARAM;
const wchar_t* const SERVICE_LIST = L"" CONFIG_SERVICES_LIST_PARAM;

constexpr wchar_t HOST_ENTRY_SEPARATOR = L'|';
constexpr wchar_t HOST_FIELD_SEPARATOR = L':';
constexpr wchar_t SERVICE_SEPARATOR = L',';

bool isWriteSuccess(int32_t status) {
    return status == CONFIG_SUCCESS || status == PARAM_UPDATED || status == PARAM_ADDED;
}

// The host table's entries, each split into host and address; false when one is malformed.
bool readHostTable(ConfigMgr& manager, std::vector<std::vector<std::wstring>>& entries, int32_t& status) {
    std::wstring table;
    status = readFromSource(manager, TABLE_SOURCE, HOST_TABLE, table);
    if (status != CONFIG_SUCCESS && status != PARAM_NOT_FOUND)
        return false;
    entries.clear();
    for (const auto& entry : splitEntries(table, HOST_ENTRY_SEPARATOR)) {
        auto fields = splitFields(entry, HOST_FIELD_SEPARATOR);
        if (fields.size() != 2) {
            FLDBUG_printfA("CONFIG: Malformed entry in {}\n", CONFIG_HOST_INFORMATION_PARAM);
            return false;
        }
        entries.push_back(std::move(fields));
    }
    return true;
}

int32_t lookUpHost(const wchar_t* host, std::wstring& address) {
    return withManager("CONFIG_getHostAddress", [&](ConfigMgr& manager) {
        std::vector<std::vector<std::wstring>> entries;
        int32_t status = CONFIG_SUCCESS;
        if (!readHostTable(manager, entries, status))
            return CONFIG_FAILURE;
        for (const auto& entry : entries) {
            if (equalsNoCase(entry[0], host)) {
                address = entry[1];
                return CONFIG_SUCCESS;
            }
        }
        return CONFIG_FAILURE;
    });
}

// The keys "ServicesList" names, in order.
std::vector<std::wstring> serviceKeys(ConfigMgr& manager, int32_t& status) {
    std::wstring list;
    status = readFromSource(manager, TABLE_SOURCE, SERVICE_LIST, list);
    std::vector<std::wstring> keys;
    for (auto& key : splitEntries(list, SERVICE_SEPARATOR)) {
        const size_t first = key.find_first_not_of(L' ');
        if (first == std::wstring::npos)
            continue;
        keys.push_back(key.substr(first, key.find_last_not_of(L' ') - first + 1));
    }
    return keys;
}

int32_t deleteListedServices(ConfigMgr& manager, bool withList) {
    int32_t status = CONFIG_SUCCESS;
    const auto keys = serviceKeys(manager, status);
    if (status != CONFIG_SUCCESS)
        return status;
    if (withList)
        manager.deleteParam(TABLE_SOURCE, SERVICE_LIST);
    int32_t result = CONFIG_SUCCESS;
    for (const auto& key : keys) {
        const int32_t deleted = manager.deleteParam(TABLE_SOURCE, key.c_str());
        if (deleted != CONFIG_SUCCESS && deleted != PARAM_NOT_FOUND)
            result = deleted;
    }
    return result;
}

} // namespace

extern "C" {

int32_t CONFIG_setHostAddress(const wchar_t* host, const wchar_t* address) {
    if (!host || !address)
        return CONFIG_FAILURE;
    const std::wstring_view separators = L"|:";
    if (std::wstring_view(host).find_first_of(separators) != std::wstring_view::npos ||
        std::wstring_view(address).find_first_of(separators) != std::wstring_view::npos) {
        FLDBUG_printfA("CONFIG: Refused host entry holding '|' or ':'\n");
        return CONFIG_FAILURE;
    }
    return withManager("CONFIG_setHostAddress", [&](ConfigMgr& manager) {
        std::vector<std::vector<std::wstring>> entries;
        int32_t status = CONFIG_SUCCESS;
        if (!readHostTable(manager, entries, status))
            return CONFIG_FAILURE;
        std::vector<std::wstring> joined;
        bool replaced = false;
        for (const auto& entry : entries) {
            if (!replaced && equalsNoCase(entry[0], host)) {
                joined.push_back(std::wstring(host) + HOST_FIELD_SEPARATOR + address);
                replaced = true;
            } else {
                joined.push_back(entry[0] + HOST_FIELD_SEPARATOR + entry[1]);
            }
        }
        if (!replaced)
            joined.push_back(std::wstring(host) + HOST_FIELD_SEPARATOR + address);
        // Stored over the old text, which stays when the new one is refused (too long).
        status =
            manager.setParamValue(TABLE_SOURCE, HOST_TABLE, joinFields(joined, HOST_ENTRY_SEPARATOR).c_str());
        if (!isWriteSuccess(status))
            return status;
        manager.writeConfigFile();
        return CONFIG_SUCCESS;
    });
}

int32_t CONFIG_getHostAddressW(const wchar_t* host, wchar_t* address, uint32_t length) {
    if (!host || !address)
        return CONFIG_FAILURE;
    std::wstring found;
    const int32_t status = lookUpHost(host, found);
    if (status == CONFIG_SUCCESS)
        VextrelApplication::Bridge::copyBounded(address, length, found);
    return status;
}

int32_t CONFIG_getHostAddress(const char* host, char* address, uint32_t length) {
    if (!host || !address)
        return CONFIG_FAILURE;
    std::wstring found;
    const int32_t status = lookUpHost(wide(host).c_str(), found);
    if (status == CONFIG_SUCCESS)
        VextrelApplication::Bridge::copyBoundedUtf8(address, length, narrow(found));
    return status;
}

int32_t CONFIG_clearHostInformation(void) {
    return withManager("CONFIG_clearHostInformation", [](ConfigMgr& manager) {
        const int32_t status = manager.deleteParam(TABLE_SOURCE, HOST_TABLE);
        manager.writeConfigFile();
        return status;
    });
}

int32_t CONFIG_setServiceEntryW(const wchar_t* service, int port, const wchar_t* protocol) {
    if (!service || !protocol)
        return CONFIG_FAILURE;
    if (std::wstring_view(service).find(SERVICE_SEPARATOR) != std::wstring_view::npos ||
        std::wstring_view(protocol).find(SERVICE_SEPARATOR) != std::wstring_view::npos) {
        FLDBUG_printfA("CONFIG: Refused service entry holding ','\n");
        return CONFIG_FAILURE;
    }
    const std::wstring portText = std::to_wstring(port);
    const std::wstring key = service + portText + protocol;
    return withManager("CONFIG_setServiceEntry", [&](ConfigMgr& manager) {
        int32_t status = CONFIG_SUCCESS;
        auto keys = serviceKeys(manager, status);
        if (status != CONFIG_SUCCESS && status != PARAM_NOT_FOUND)
            return status;
        bool listed = false;
        for (const auto& existing : keys)
            listed = listed || equalsNoCase(existing, key);
        if (!listed) {
            keys.push_back(key);
            status = manager.setParamValue(TABLE_SOURCE, SERVICE_LIST,
                                           joinFields(keys, SERVICE_SEPARATOR).c_str());
            if (!isWriteSuccess(status))
                return status;
        }
        const std::wstring value =
            std::wstring(service) + SERVICE_SEPARATOR + portText + SERVICE_SEPARATOR + protocol;
        status = manager.setParamValue(TABLE_SOURCE, key.c_str(), value.c_str());
        if (!isWriteSuccess(status))
            return status;
        manager.writeConfigFile();
        return CONFIG_SUCCESS;
    });
}

int32_t CONFIG_setServiceEntry(const char* service, int port, const char* protocol) {
    if (!service || !protocol)
        return CONFIG_FAILURE;
    return CONFIG_setServiceEntryW(wide(service).c_str(), port, wide(protocol).c_str());
}

int32_t CONFIG_getServicePortW(int* port, const wchar_t* service, const wchar_t* protocol) {
    if (!port || !service || !protocol)
        return CONFIG_FAILURE;
    return withManager("CONFIG_getServicePort", [&](ConfigMgr& manager) {
        int32_t status = CONFIG_SUCCESS;
        for (const auto& key : serviceKeys(manager, status)) {
            std::wstring value;
            if (readFromSource(manager, TABLE_SOURCE, key.c_str(), value) != CONFIG_SUCCESS)
                continue;
            const auto fields = splitFields(value, SERVICE_SEPARATOR);
            if (fields.size() == 3 && equalsNoCase(fields[0], service) && equalsNoCase(fields[2], protocol)) {
                *port = DidaruzuDovodoro::OSIL::parseLeadingInteger(fields[1]);
                return CONFIG_SUCCESS;
            }
        }
        return CONFIG_FAILURE;
    });
}

int32_t CONFIG_getServicePort(int* port, const char* service, const char* protocol) {
    if (!service || !protocol)
        return CONFIG_FAILURE;
    return CONFIG_getServicePortW(port, wide(service).c_str(), wide(protocol).c_str());
}

int32_t CONFIG_clearServices(void) {
    withManager("CONFIG_clearServices", [](ConfigMgr& manager) {
        const int32_t status = deleteListedServices(manager, true);
        manager.writeConfigFile();
        return status;
    });
    return CONFIG_SUCCESS;
}

int32_t deleteHostInformationParam(void) {
    return withManager("deleteHostInformationParam",
                       [](ConfigMgr& manager) { return manager.deleteParam(TABLE_SOURCE, HOST_TABLE); });
}

int32_t deleteServicesListParams(void) {
    return withManager("deleteServicesListParams",
                       [](ConfigMgr& manager) { return deleteListedServices(manager, false); });
}

} // extern "C"
