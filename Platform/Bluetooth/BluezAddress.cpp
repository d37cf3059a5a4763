// Address, UUID, object path and errno conversions for the BlueZ backend.
#include "Platform/Bluetooth/BluezAddress.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Bluetooth {

bdaddr_t toBdaddr(BtAddr address) {
    bdaddr_t out{};
    for (int i = 0; i < 6; ++i)
        out.b[i] = static_cast<uint8_t>(address >> (8 * i));
    return out;
}

BtAddr fromBdaddr(const bdaddr_t& address) {
    BtAddr out = 0;
    for (int i = 5; i >= 0; --i)
        out = (out << 8) | address.b[i];
    return out;
}

std::optional<BtAddr> addressFromDevicePath(const std::string& path) {
    const std::string marker = "/dev_";
    const size_t at = path.rfind(marker);
    if (at == std::string::npos)
        return std::nullopt;
    // "XX_XX_XX_XX_XX_XX"
    const std::string tail = path.substr(at + marker.size());
    if (tail.size() != 17)
        return std::nullopt;
    std::string digits;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (i % 3 != 2)
            digits += tail[i];
        else if (tail[i] != '_')
            return std::nullopt;
    }
    try {
        return Audio::btAddressFromText(OSIL::widen(digits));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// BlueZ names service classes in lower case.
std::string uuidToDbusText(const Uuid128& uuid) {
    std::string text = OSIL::narrow(Audio::formatBtGuid(uuid));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int mapBluezErrno(int code) {
    switch (code) {
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return ENETUNREACH;
    case EINPROGRESS:
        return EAGAIN;
    default:
        return code;
    }
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
