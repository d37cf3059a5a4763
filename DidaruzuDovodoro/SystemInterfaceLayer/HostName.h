// The machine's host name, and the device id a PC terminal gives with it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

// gethostname's answer; empty when it cannot be read.
inline std::wstring getHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return widen(name);
}

// The "Device.Id" of a PC terminal, as its sound-card module sets it and the management server
// receives it as the serial number: the host name, at most 31 characters, or "0000000000".
inline std::wstring pcDeviceId() {
    const std::wstring name = getHostName();
    return name.empty() ? L"0000000000" : name.substr(0, 31);
}

} // namespace DidaruzuDovodoro::OSIL
