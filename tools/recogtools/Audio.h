// Audio of the recognizer tools and the engine's tests: bad-input errors, 16-bit mono samples with
// their rate, the one RIFF WAVE reader and writer, and the conversion to the recognizer's 11025 Hz.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace recogtools {

// Bad input (unreadable or malformed audio, too little of it); the message says what and where.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Audio {
    uint32_t sampleRate = 11025;
    std::vector<int16_t> samples; // the first channel
};

// What the reader does with more than one channel.
enum class WavChannels {
    MonoOnly,    // refused
    FirstChannel // the first channel kept
};

// Parses a RIFF WAVE image of 16-bit PCM (format 1 or extensible) at any rate; every length is
// checked against the bytes. Throws InputError saying what is wrong (without a file name).
Audio parseWav(const uint8_t* bytes, size_t size, WavChannels channels = WavChannels::MonoOnly);
// The same from a file; the messages start with the path.
Audio readWavFile(const std::string& path, WavChannels channels = WavChannels::MonoOnly);
// Writes 16-bit PCM mono; throws InputError when the file cannot be written.
void writeWavFile(const std::string& path, const Audio& audio);

// A file for the offline tools: 16-bit PCM (the first channel is used) at a rate the front end
// resamples from; throws InputError naming the file.
Audio readWav(const std::string& path);
// Rates accepted: 11025 itself and those the pre-processor's resampler brings down to it (it does
// not raise lower rates).
bool isSupportedRate(uint32_t rate);
// The audio at 11025 Hz, through the front end's own resampler (as its pre-processor converts a
// live block of that rate); throws InputError for a rate isSupportedRate refuses.
Audio resampleTo11025(const Audio& audio);

} // namespace recogtools
