#include "tools/recogtools/Audio.h"

#include <string.h>

#include <fstream>
#include <iterator>

namespace recogtools {

namespace {

uint16_t readU16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

} // namespace

bool isSupportedRate(uint32_t rate) {
    switch (rate) {
    case 11025:
    case 16000:
    case 22050:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

Audio readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(path + ": cannot be opened");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = bytes.size();
    const uint8_t* b = bytes.data();
    if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0)
        throw InputError(path + ": not a RIFF WAVE file");
    Audio audio;
    uint16_t channels = 0;
    size_t offset = 12;
    while (size - offset >= 8) {
        const uint8_t* chunk = b + offset;
        const uint32_t length = readU32(chunk + 4);
        if (length > size - offset - 8)
            throw InputError(path + ": a chunk runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                throw InputError(path + ": short format chunk");
            const uint16_t format = readU16(body);
            channels = readU16(body + 2);
            const uint16_t bits = readU16(body + 14);
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels == 0)
                throw InputError(path + ": not 16-bit PCM");
            audio.sampleRate = readU32(body + 4);
            if (!isSupportedRate(audio.sampleRate))
                throw InputError(path + ": sample rate " + std::to_string(audio.sampleRate) +
                                 " Hz is not one of 11025, 16000, 22050, 32000, 44100, 48000");
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (channels == 0)
                throw InputError(path + ": audio data before its format");
            const size_t frames = length / (2u * channels);
            audio.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i)
                audio.samples[i] = (int16_t)readU16(body + 2 * i * channels);
            return audio;
        }
        offset += 8 + (size_t)length + (length & 1);
    }
    throw InputError(path + ": no audio data");
}

} // namespace recogtools
