// Base64 coding for the console tool.
#include "Farwarden/Base64.h"

namespace {
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 64;
    return -1;
}
} // namespace

std::string base64Encode(std::string_view data) {
    std::string out;
    out.reserve(data.size() * 4 / 3 + data.size() / 54 + 8);
    size_t lineLength = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (++lineLength == 72) {
            out.push_back('\n');
            lineLength = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
        put(ALPHABET[(v >> 18) & 63]);
        put(ALPHABET[(v >> 12) & 63]);
        put(ALPHABET[(v >> 6) & 63]);
        put(ALPHABET[v & 63]);
    }
    size_t rest = data.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        put(ALPHABET[(v >> 18) & 63]);
        put(ALPHABET[(v >> 12) & 63]);
        put(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
        put('=');
    }
    if (lineLength > 0)
        out.push_back('\n');
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string values;
    for (char c : text) {
        int v = valueOf(static_cast<unsigned char>(c));
        if (v >= 0)
            values.push_back(static_cast<char>(v));
    }
    if (values.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(values.size() / 4 * 3);
    for (size_t i = 0; i < values.size(); i += 4) {
        uint32_t v = 0;
        for (int j = 0; j < 4; ++j)
            v = (v << 6) | (static_cast<uint32_t>(values[i + j]) & 63); // "=" counts as zero
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
        out.push_back(static_cast<char>(v & 0xFF));
    }
    if (!values.empty()) {
        size_t last = values.size() - 4;
        if (values[last + 2] == 64)
            out.resize(out.size() - 2);
        else if (values[last + 3] == 64)
            out.resize(out.size() - 1);
    }
    return out;
}
