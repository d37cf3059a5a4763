// Bluetooth device address of a headset, kept as 12 upper-case hexadecimal digits.
#pragma once

#include <ostream>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Accepts the address with ':' or ' ' separators in any letter case. Failures throw
// std::invalid_argument "Got invalid BT address argument: <char>" (a character that is neither a
// hexadecimal digit nor a separator) or "Detected invalid BT Address: <text>" (not 12 digits).
class BtAddress {
public:
    BtAddress() = default;
    explicit BtAddress(const std::string& text);
    explicit BtAddress(const std::wstring& text);

    void assign(const BtAddress& other) { m_digits = other.m_digits; }
    // On failure the address is left empty.
    void assign(const std::wstring& text);
    BtAddress& operator=(const std::wstring& text) {
        assign(text);
        return *this;
    }

    // "00:1A:7D:DA:71:13", or empty for an empty address.
    std::wstring toText() const;
    // The plain text: "001A7DDA7113", or empty.
    const std::wstring& digits() const { return m_digits; }
    const std::wstring& raw() const { return m_digits; }
    bool empty() const { return m_digits.empty(); }
    bool isValid() const { return !m_digits.empty(); }
    // Set: true when not empty.
    explicit operator bool() const { return !m_digits.empty(); }
    void clear() { m_digits.clear(); }

    bool operator==(const BtAddress& other) const { return m_digits == other.m_digits; }
    bool operator!=(const BtAddress& other) const { return m_digits != other.m_digits; }
    bool operator<(const BtAddress& other) const { return m_digits < other.m_digits; }
    // Text that is not an address compares unequal; nothing is thrown.
    bool operator==(const std::wstring& text) const;
    bool operator!=(const std::wstring& text) const { return !(*this == text); }

    // True only for exactly 12 upper-case digits without separators; not an address: throws.
    static bool isNormalizedText(const std::wstring& text);

private:
    static std::wstring normalize(const std::wstring& text, const std::string& original);

    std::wstring m_digits;
};

std::ostream& operator<<(std::ostream& out, const BtAddress& address);
std::wostream& operator<<(std::wostream& out, const BtAddress& address);

} // namespace DidaruzuDovodoro::Audio
