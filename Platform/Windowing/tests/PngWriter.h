// A tiny writer of valid PNG files (uncompressed, one solid colour) for tests of the layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace windowingtest {

// Builds a whole PNG in memory and writes it to disk in one statement. Raw scanlines are wrapped
// in stored deflate blocks with an Adler-32 trailer, then placed in chunks of length, type, data
// and CRC. crc32 returns the running register without the closing inversion, so pngChunk applies ~
// itself.
inline std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0xFFFFFFFFu) {
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

inline std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(~crc32(type + data));
}

// An RGB picture of width x height in one colour; the pixel data is a stored zlib stream.
inline void writePng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                     std::uint8_t r = 190, std::uint8_t g = 193, std::uint8_t b = 189) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Filter byte 0 (none) opens each scanline, so raw holds height * (1 + 3 * width) bytes:
        // 14 for 2 x 2.
        raw += '\0';
        for (std::uint32_t x = 0; x < width; ++x)
            raw += std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    std::string zlib = "\x78\x01";
    // A stored block's length field has 16 bits, hence the 65535 step: 70000 bytes give blocks of
    // 65535 and 4465. The pos == 0 test still emits one final block when raw is empty.
    for (std::size_t pos = 0; pos < raw.size() || pos == 0; pos += 65535) {
        std::string block = raw.substr(pos, 65535);
        bool last = pos + 65535 >= raw.size();
        auto length = static_cast<std::uint16_t>(block.size());
        zlib += static_cast<char>(last ? 1 : 0);
        // Length and its complement go low byte first, unlike the big-endian PNG fields.
        zlib += std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
                            static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
        zlib += block;
    }
    // Adler-32 covers the uncompressed bytes, without block headers.
    std::uint32_t a = 1, s = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        s = (s + a) % 65521;
    }
    zlib += bigEndian((s << 16) | a);
    std::string header = bigEndian(width) + bigEndian(height) + std::string{8, 2, 0, 0, 0};
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << pngChunk("IHDR", header) << pngChunk("IDAT", zlib)
        << pngChunk("IEND", "");
}

} // namespace windowingtest
