// Base64 encoding and decoding with the reverse table and the assertion reports for bad input.
#include "Main/Utilities/Base64Utils.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <array>
#include <stdexcept>

namespace Base64Utils {

namespace {

constexpr wchar_t ALPHABET[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr uint8_t PAD = 64;
constexpr uint8_t INVALID = 0xFF;

constexpr std::array<uint8_t, 128> makeReverseTable() {
    std::array<uint8_t, 128> table{};
    for (auto& entry : table)
        entry = INVALID;
    for (uint8_t i = 0; i < 65; ++i)
        table[static_cast<size_t>(ALPHABET[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 128> REVERSE = makeReverseTable();

// The reported condition texts, per position in a group.
struct Conditions {
    const char* ascii;
    const char* known;
    const char* range;
    uint8_t maximum;
};
constexpr Conditions CONDITIONS[4] = {
    {"0 <= in1 && in1 <= 0x7f", "in1 != 0xff", "0 <= in1 && in1 <= 63", 63},
    {"0 <= in2 && in2 <= 0x7f", "in2 != 0xff", "0 <= in2 && in2 <= 63", 63},
    {"0 <= in1 && in3 <= 0x7f", "in3 != 0xff", "0 <= in3 && in3 <= 64", 64},
    {"0 <= in2 && in4 <= 0x7f", "in4 != 0xff", "0 <= in4 && in4 <= 64", 64},
};

void report(const char* condition, int line) {
    DidaruzuDovodoro::OSIL::OSIL_Assert(condition, "Base64Utils", line);
}

// The 6-bit value of the character at position 0..3 of a group; a pad gives 64 (zero bits).
// A broken condition is reported and the character then counts as zero bits.
uint8_t valueAt(wchar_t c, int position) {
    const Conditions& conditions = CONDITIONS[position];
    if (c < 0 || c > 0x7F) {
        report(conditions.ascii, __LINE__);
        return 0;
    }
    const uint8_t value = REVERSE[static_cast<size_t>(c)];
    if (value == INVALID) {
        report(conditions.known, __LINE__);
        return 0;
    }
    if (value > conditions.maximum) {
        report(conditions.range, __LINE__);
        return 0;
    }
    return value;
}

size_t requiredSize(const std::wstring& source) {
    if (source.size() % 4 != 0)
        throw std::runtime_error("Invalid source, size is not a multiple of 4");
    return source.size() / 4 * 3;
}

} // namespace

const std::wstring& alphabet() {
    static const std::wstring text(ALPHABET);
    return text;
}

void encode(const uint8_t* data, uint32_t length, std::wstring& out) {
    if (data == nullptr)
        throw std::runtime_error("Invalid parameter");
    out.clear();
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    for (uint32_t i = 0; i < length; i += 3) {
        const uint32_t remaining = length - i;
        uint32_t bits = uint32_t(data[i]) << 16;
        if (remaining > 1)
            bits |= uint32_t(data[i + 1]) << 8;
        if (remaining > 2)
            bits |= data[i + 2];
        out += ALPHABET[(bits >> 18) & 0x3F];
        out += ALPHABET[(bits >> 12) & 0x3F];
        out += remaining > 1 ? ALPHABET[(bits >> 6) & 0x3F] : ALPHABET[PAD];
        out += remaining > 2 ? ALPHABET[bits & 0x3F] : ALPHABET[PAD];
    }
}

uint32_t decode(const std::wstring& source, uint8_t* destination, uint32_t destinationSize) {
    if (destination == nullptr)
        throw std::runtime_error("Invalid parameter");
    if (destinationSize < requiredSize(source))
        throw std::runtime_error("Invalid parameter");

    uint32_t count = 0;
    for (size_t i = 0; i < source.size(); i += 4) {
        uint8_t in[4];
        for (int k = 0; k < 4; ++k)
            in[k] = valueAt(source[i + k], k);
        auto bits = [](uint8_t v) { return v == PAD ? uint8_t(0) : v; };
        *destination++ = uint8_t(bits(in[0]) << 2 | bits(in[1]) >> 4);
        *destination++ = uint8_t(bits(in[1]) << 4 | bits(in[2]) >> 2);
        *destination++ = uint8_t(bits(in[2]) << 6 | bits(in[3]));
        count += 3;
        if (source[i + 3] == L'=') {
            --count;
            if (source[i + 2] == L'=')
                --count;
        }
    }
    return count;
}

uint32_t decodedSize(const std::wstring& source) {
    return static_cast<uint32_t>(requiredSize(source));
}

} // namespace Base64Utils
