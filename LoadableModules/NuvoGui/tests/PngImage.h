// Screenshots read back in the display's screen tests: an 8-bit RGB or RGBA PNG as the GTK
// backend writes it, and its colours compared with a tolerance.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace nuvoguitest {

struct Colour {
    int r = -1, g = -1, b = -1;
    bool near(Colour other) const {
        return std::abs(r - other.r) < 16 && std::abs(g - other.g) < 16 && std::abs(b - other.b) < 16;
    }
};

inline std::ostream& operator<<(std::ostream& out, Colour c) {
    return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// An 8-bit RGB or RGBA PNG without interlacing, as the screenshots are written.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    Colour at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {};
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
        return {p[0], p[1], p[2]};
    }
};

inline std::uint32_t bigEndianAt(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

inline std::optional<Image> readPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0)
        return std::nullopt;
    Image image;
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndianAt(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size())
            return std::nullopt;
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            image.width = static_cast<int>(bigEndianAt(bytes, data));
            image.height = static_cast<int>(bigEndianAt(bytes, data + 4));
            const int depth = bytes[data + 8], colourType = bytes[data + 9], interlace = bytes[data + 12];
            if (depth != 8 || interlace != 0 || (colourType != 2 && colourType != 6))
                return std::nullopt;
            image.channels = colourType == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            compressed.append(bytes, data, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    std::vector<std::uint8_t> raw((stride + 1) * image.height);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    // Undo the row filters (none, sub, up, average, Paeth).
    image.pixels.resize(stride * image.height);
    const int bpp = image.channels;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* source = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &image.pixels[y * stride];
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= static_cast<std::size_t>(bpp) ? above[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                return std::nullopt;
            }
            row[i] = static_cast<std::uint8_t>(source[i] + predicted);
        }
    }
    return image;
}

} // namespace nuvoguitest
