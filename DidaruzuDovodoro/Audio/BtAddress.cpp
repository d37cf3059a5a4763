// Bluetooth address normalization and text form.
#include "DidaruzuDovodoro/Audio/BtAddress.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cwctype>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

std::wstring BtAddress::normalize(const std::wstring& text, const std::string& original) {
    std::wstring digits;
    digits.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L':' || c == L' ')
            continue;
        if (DidaruzuDovodoro::OSIL::hexDigitValue(c) < 0)
            throw std::invalid_argument("Got invalid BT address argument: " +
                                        OSIL::narrow(std::wstring(1, c)));
        digits.push_back(static_cast<wchar_t>(std::towupper(c)));
    }
    if (digits.size() != 12)
        throw std::invalid_argument("Detected invalid BT Address: " + original);
    return digits;
}

BtAddress::BtAddress(const std::string& text) : m_digits(normalize(OSIL::widen(text), text)) {}

BtAddress::BtAddress(const std::wstring& text) : m_digits(normalize(text, OSIL::narrow(text))) {}

void BtAddress::assign(const std::wstring& text) {
    m_digits.clear();
    m_digits = normalize(text, OSIL::narrow(text));
}

std::wstring BtAddress::toText() const {
    if (m_digits.empty())
        return {};
    if (m_digits.size() != 12)
        throw std::invalid_argument("Detected invalid BT Address: " + OSIL::narrow(m_digits));
    std::wstring text;
    for (size_t i = 0; i < 12; i += 2) {
        if (i != 0)
            text.push_back(L':');
        text.append(m_digits, i, 2);
    }
    return text;
}

bool BtAddress::operator==(const std::wstring& text) const {
    try {
        return BtAddress(text).m_digits == m_digits;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

bool BtAddress::isNormalizedText(const std::wstring& text) {
    return BtAddress(text).m_digits == text;
}

std::ostream& operator<<(std::ostream& out, const BtAddress& address) {
    return out << OSIL::narrow(address.toText());
}

std::wostream& operator<<(std::wostream& out, const BtAddress& address) {
    return out << address.toText();
}

} // namespace DidaruzuDovodoro::Audio
