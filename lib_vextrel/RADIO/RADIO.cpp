// The radio API over the device environment's radio facts, and the status report.
#include "lib_vextrel/RADIO/RADIO.h"

#include "lib_vextrel/RADIO/RadioInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr const char* NO_ADDRESS = "0.0.0.0";
constexpr const char* UNAVAILABLE = "Unavailable";
constexpr int32_t REPORT_BUFFER = 256;

// The statistics operations of this platform's radio driver: none.
constexpr RADIO_DRIVER_STATS_INTERFACE DRIVER_STATS{};

std::string& lastReportedIp() {
    static std::string ip;
    return ip;
}

std::string& procSnmpPath() {
    static std::string path = "/proc/net/snmp";
    return path;
}

std::string utf8(const wchar_t* text) {
    return text ? narrow(text) : std::string();
}

// Copies the text with its terminator when it fits.
bool copyOut(const std::string& text, char* buffer, int32_t bufferSize) {
    if (!buffer || bufferSize <= 0 || text.size() + 1 > static_cast<size_t>(bufferSize))
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The system's established TCP connections ("CurrEstab" of the Tcp lines); false when unreadable.
bool establishedConnections(long& count) {
    std::ifstream snmp(procSnmpPath());
    std::string header;
    std::string values;
    while (std::getline(snmp, header)) {
        if (header.rfind("Tcp:", 0) != 0)
            continue;
        if (!std::getline(snmp, values) || values.rfind("Tcp:", 0) != 0)
            return false;
        std::istringstream names(header);
        std::istringstream numbers(values);
        std::string name;
        std::string number;
        while (names >> name && numbers >> number) {
            if (name == "CurrEstab") {
                try {
                    count = std::stol(number);
                } catch (const std::exception&) {
                    return false;
                }
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace

namespace Radio {

void resetLastReportedIp() {
    lastReportedIp().clear();
}

void setTcpStatisticsSource(const std::string& path) {
    procSnmpPath() = path.empty() ? "/proc/net/snmp" : path;
}

} // namespace Radio

extern "C" {

int32_t RADIO_getAdapterName(char* buffer, int32_t bufferSize) {
    const std::string name = utf8(QXLD_GetRadioType());
    if (name.empty())
        return 0;
    if (!buffer || bufferSize <= 0 || name.size() + 1 > static_cast<size_t>(bufferSize)) {
        FLDBUG_printfA("RADIO: iBufferSize of {} cannot hold adapter size of {}\r\n", bufferSize,
                       name.size());
        return 0;
    }
    return copyOut(name, buffer, bufferSize) ? 1 : 0;
}

int32_t RADIO_getIpAddress(char* buffer, int32_t bufferSize) {
    const std::string address = utf8(QXLD_GetIPAddress(0));
    if (address.empty() || address == NO_ADDRESS)
        return 0;
    return copyOut(address, buffer, bufferSize) ? 1 : 0;
}

int32_t RADIO_getMacAddress(char* buffer, int32_t bufferSize) {
    const std::string address = utf8(QXLD_GetMacAddress());
    if (address.empty())
        return 0;
    if (!copyOut(address, buffer, bufferSize)) {
        FLDBUG_printfA("RADIO: iBufferSize of {} cannot hold macAddress size of {}\r\n", bufferSize,
                       address.size());
        return 0;
    }
    return 1;
}

int32_t RADIO_getMediaConnectStatus(int32_t* connected) {
    if (connected)
        *connected = QXLD_GetMediaConnectStatus() ? 1 : 0;
    return 1;
}

int32_t RADIO_isUnassociated(int32_t* unassociated) {
    const std::string bssId = utf8(QXLD_GetBssId());
    if (unassociated)
        *unassociated = bssId.empty() || bssId == NO_ADDRESS ? 1 : 0;
    return 1;
}

const RADIO_DRIVER_STATS_INTERFACE* RADIO_getDriverStatsInterface(void) {
    if (DRIVER_STATS.open && DRIVER_STATS.open() == 1)
        return &DRIVER_STATS;
    return nullptr;
}

int32_t RADIO_openDevice(wchar_t* deviceName, int32_t* alreadyOpen) {
    char name[RADIO_DEVICE_NAME_CHARS] = {};
    const bool haveName = RADIO_getAdapterName(name, sizeof name) == 1;
    if (haveName && deviceName) {
        const std::wstring wide = widen(name);
        if (wide.size() + 1 > RADIO_DEVICE_NAME_CHARS) {
            FLDBUG_printfA("RADIO: Failed to convert devicename {}\r\n", name);
            return 0;
        }
        std::wmemcpy(deviceName, wide.c_str(), wide.size() + 1);
    }
    // The radio's control device ("UIO1:") does not exist on this platform, so it never opens.
    if (alreadyOpen)
        *alreadyOpen = 0;
    return 0;
}

void RADIO_reportStatus(void) {
    const uint32_t tick = DidaruzuDovodoro::OSIL::getTickCount();
    char mac[REPORT_BUFFER] = {};
    if (RADIO_getMacAddress(mac, REPORT_BUFFER) != 1)
        std::strcpy(mac, UNAVAILABLE);
    FLDBUG_printfA("Hardware (MAC) Address: {}\n", mac);
    SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: Hardware (MAC) Address: {}\r\n", tick,
                    widen(mac));

    char ip[REPORT_BUFFER] = {};
    if (RADIO_getIpAddress(ip, REPORT_BUFFER) != 1)
        std::strcpy(ip, UNAVAILABLE);
    FLDBUG_printfA("IP Address: {}\n", ip);
    SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: IP Address: {}\n", tick, widen(ip));
    std::string& last = lastReportedIp();
    if (last != ip && std::strcmp(ip, NO_ADDRESS) != 0 && std::strcmp(ip, UNAVAILABLE) != 0) {
        if (!last.empty())
            FLDBUG_printfA("IP address has changed since the last radio status message, sending new address "
                           "and eap network status to harbor staple\n");
        last.assign(ip, std::min<size_t>(std::strlen(ip), RADIO_LAST_IP_SIZE - 1));
    }

    int32_t connected = 0;
    RADIO_getMediaConnectStatus(&connected);
    const char* media = connected ? "Connected" : "Disconnected";
    FLDBUG_printfA("Media Connect Status: {}\n", media);
    SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: Media Connect Status: {}\r\n", tick,
                    widen(media));

    long established = 0;
    if (establishedConnections(established))
        FLDBUG_printfA("Currently Established Connections: {}\n", established);
    else
        FLDBUG_printfA("TCP Statistics are Unavailable\n");
}

void RADIO_reportStatistics(void) {
    FLDBUG_printfA("Complete Statistics not available on this platform.  Providing Quick Status Information");
    RADIO_reportStatus();
}

void RADIO_BindAdapter(void) {
    FLDBUG_printfA("RADIO_BindAdapter():  Not Supported on this platform");
}

void RADIO_Disassociate(void) {
    FLDBUG_printfA("RADIO_Disassociate():  Not Supported on this platform");
}

void RADIO_RebindAdapter(void) {
    FLDBUG_printfA("RADIO_RebindAdapter():  Not Supported on this platform");
}

void RADIO_ReportIPStatus(void) {
    FLDBUG_printfA("RADIO_ReportIPStatus():  Not Supported on this platform");
}

void RADIO_ResetSSID(void) {
    FLDBUG_printfA("RADIO_ResetSSID():  Not Supported on this platform");
}

void RADIO_SetInfrastructureMode(void) {
    FLDBUG_printfA("RADIO_SetInfrastructureMode():  Not Supported on this platform");
}

void RADIO_UnbindAdapter(void) {
    FLDBUG_printfA("RADIO_UnbindAdapter():  Not Supported on this platform");
}

} // extern "C"
