/*
 * Reads 16-bit PCM WAVE audio into mono samples, writes such samples back as WAVE, and converts
 * them to the recognizer's rate. A file's bytes are loaded whole and walked chunk by chunk: the
 * format chunk must come before the data chunk, and the walk ends at the first data chunk. Bad
 * input is reported by throwing InputError, with the path put in front once it is known. The
 * parser takes any sample rate but zero; the stricter rate checks come later, in readWav and
 * resampleTo11025.
 */
#include "tools/recogtools/Audio.h"

#include "lib_vextrel/recognit/intake/PreProcessor.h"

#include <string.h>

#include <fstream>
#include <iterator>

namespace recogtools {

namespace {

constexpr uint32_t RECOGNIZER_RATE = 11025;

// Builds the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters: 0x11 0x2B gives 0x2B11, which is 11025.
uint16_t readU16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// Text for error messages only; keep it in step with the cases of isSupportedRate.
std::string rateList() {
    return "11025, 16000, 22050, 32000, 44100, 48000";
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

Audio parseWav(const uint8_t* bytes, size_t size, WavChannels channelRule) {
    if (bytes == nullptr || size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        throw InputError("not a RIFF WAVE file");
    Audio audio;
    uint16_t channels = 0;
    size_t offset = 12;
    // offset never exceeds size here, so the unsigned subtraction cannot wrap; fewer than 8 bytes
    // left cannot hold a chunk header.
    while (size - offset >= 8) {
        const uint8_t* chunk = bytes + offset;
        const uint32_t length = readU32(chunk + 4);
        // Compared with what is left rather than by adding to offset, so a huge length cannot
        // overflow the check.
        if (length > size - offset - 8)
            throw InputError("a WAVE chunk runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                throw InputError("short WAVE format chunk");
            const uint16_t format = readU16(body);
            channels = readU16(body + 2);
            const uint16_t bits = readU16(body + 14);
            if (format != 1 && format != 0xFFFE)
                throw InputError("not 16-bit PCM (format " + std::to_string(format) +
                                 "; convert with e.g. sox IN -e signed-integer -b 16 OUT)");
            if (bits != 16)
                throw InputError("not 16-bit PCM (" + std::to_string(bits) +
                                 "-bit samples; convert with e.g. sox IN -b 16 OUT)");
            if (channels == 0)
                throw InputError("no channels in the WAVE format");
            if (channels != 1 && channelRule == WavChannels::MonoOnly)
                throw InputError(std::to_string(channels) +
                                 " channels (mono needed; convert with e.g. sox IN -c 1 OUT)");
            audio.sampleRate = readU32(body + 4);
            if (audio.sampleRate == 0)
                throw InputError("sample rate 0 in the WAVE format");
        } else if (memcmp(chunk, "data", 4) == 0) {
            // channels is still 0 until a format chunk has been accepted, which also keeps the
            // division below from dividing by zero.
            if (channels == 0)
                throw InputError("WAVE audio data before its format");
            // An incomplete last frame is dropped: 10 bytes of stereo give 10 / 4 = 2 frames. The
            // loop then steps over whole frames and keeps the first channel.
            const size_t frames = length / (2u * channels);
            audio.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i)
                audio.samples[i] = (int16_t)readU16(body + 2 * i * channels);
            return audio;
        }
        // Chunks are padded to an even length, so a 5-byte body moves offset by 8 + 5 + 1 = 14. If
        // the file ends without that pad byte, offset lands one past size and the loop must stop
        // before its subtraction wraps.
        offset += 8 + (size_t)length + (length & 1);
        if (offset > size)
            break;
    }
    throw InputError("no audio data in the WAVE file");
}

Audio readWavFile(const std::string& path, WavChannels channels) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(path + ": cannot be opened");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw InputError(path + ": cannot be read");
    try {
        return parseWav(bytes.data(), bytes.size(), channels);
    } catch (const InputError& e) {
        throw InputError(path + ": " + e.what());
    }
}

void writeWavFile(const std::string& path, const Audio& audio) {
    std::string out = "RIFF";
    const uint32_t dataBytes = uint32_t(audio.samples.size() * 2);
    // The RIFF size leaves out its own 8 bytes of the 44-byte header: 100 samples give 200 data
    // bytes, a RIFF size of 236 and a file of 244 bytes.
    putU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, audio.sampleRate);
    putU32(out, audio.sampleRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out += "data";
    putU32(out, dataBytes);
    for (int16_t s : audio.samples)
        putU16(out, uint16_t(s));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file)
        throw InputError("cannot write " + path);
}

Audio readWav(const std::string& path) {
    Audio audio = readWavFile(path, WavChannels::FirstChannel);
    if (!isSupportedRate(audio.sampleRate))
        throw InputError(path + ": sample rate " + std::to_string(audio.sampleRate) + " Hz is not one of " +
                         rateList());
    return audio;
}

Audio resampleTo11025(const Audio& audio) {
    if (audio.sampleRate == RECOGNIZER_RATE)
        return audio;
    // The telephone rate is raised by the same resampler.
    if (!isSupportedRate(audio.sampleRate) && audio.sampleRate != 8000)
        throw InputError("sample rate " + std::to_string(audio.sampleRate) + " Hz is not one of 8000, " +
                         rateList() + " (convert with e.g. sox IN -r 16000 OUT)");
    RECOG::Resampler resampler(audio.sampleRate, RECOGNIZER_RATE);
    Audio out;
    out.sampleRate = RECOGNIZER_RATE;
    resampler.resample(audio.samples.data(), uint32_t(audio.samples.size()), out.samples);
    std::vector<int16_t> tail;
    // A call without input fetches the end of the audio from the resampler; it goes into its own
    // vector and is appended after the main output.
    resampler.resample(nullptr, 0, tail);
    out.samples.insert(out.samples.end(), tail.begin(), tail.end());
    return out;
}

} // namespace recogtools
