// Bluetooth address and GUID texts.
#include "DidaruzuDovodoro/Audio/BtAddressText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdio>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

const wchar_t* const SERIAL_PORT_GUID_TEXT = L"00001101-0000-1000-8000-00805F9B34FB";
const wchar_t* const HEADSET_GUID_TEXT = L"8560CA18-623F-4A77-9F5E-3C526668051A";

namespace {

constexpr uint64_t ADDRESS_MASK = 0xFFFFFFFFFFFFull;

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool isWhiteSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

std::wstring addressText(uint64_t address, bool colons) {
    wchar_t text[18];
    const auto byteAt = [address](int i) { return static_cast<unsigned>((address >> (40 - 8 * i)) & 0xFF); };
    if (colons)
        std::swprintf(text, 18, L"%02X:%02X:%02X:%02X:%02X:%02X", byteAt(0), byteAt(1), byteAt(2), byteAt(3),
                      byteAt(4), byteAt(5));
    else
        std::swprintf(text, 18, L"%02X%02X%02X%02X%02X%02X", byteAt(0), byteAt(1), byteAt(2), byteAt(3),
                      byteAt(4), byteAt(5));
    return text;
}

} // namespace

std::wstring btAddressToText(uint64_t address) {
    return addressText(address, false);
}

std::wstring btAddressToColonText(uint64_t address) {
    return addressText(address, true);
}

uint64_t btAddressFromText(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const size_t first = i;
    uint64_t value = 0;
    bool tooLarge = false;
    for (; i < text.size() && DidaruzuDovodoro::OSIL::hexDigitValue(text[i]) >= 0; ++i) {
        value = (value << 4) | static_cast<uint64_t>(DidaruzuDovodoro::OSIL::hexDigitValue(text[i]));
        tooLarge = tooLarge || value > ADDRESS_MASK;
    }
    const bool endsWell = i == text.size() || isBlank(text[i]);
    if (i - first < 12 || !endsWell || tooLarge)
        throw std::runtime_error("Couldn't GetBA in getBtAddr");
    return value;
}

bool parseBtGuid(const std::wstring& text, BtUuid& out) {
    // Hex digit pairs of the 16 bytes, with a '-' before bytes 4, 6, 8 and 10.
    BtUuid uuid{};
    size_t pos = 0;
    bool ok = true;
    for (size_t byte = 0; byte < uuid.size() && ok; ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) {
            ok = pos < text.size() && text[pos] == L'-';
            ++pos;
        }
        if (!ok || pos + 2 > text.size())
            ok = false;
        else {
            const int high = DidaruzuDovodoro::OSIL::hexDigitValue(text[pos]);
            const int low = DidaruzuDovodoro::OSIL::hexDigitValue(text[pos + 1]);
            ok = high >= 0 && low >= 0;
            uuid[byte] = static_cast<uint8_t>(high * 16 + low);
            pos += 2;
        }
    }
    for (; ok && pos < text.size(); ++pos)
        ok = isWhiteSpace(text[pos]);
    out = ok ? uuid : BtUuid{};
    return ok;
}

std::wstring formatBtGuid(const BtUuid& u) {
    wchar_t text[37];
    std::swprintf(text, 37, L"%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
                  u[15]);
    return text;
}

} // namespace DidaruzuDovodoro::Audio
