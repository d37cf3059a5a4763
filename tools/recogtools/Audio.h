// Audio of the recognizer tools: bad-input errors, 16-bit mono samples with their rate, and the
// WAV reader with the rates the front end's pre-processor takes.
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
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples; // the first channel
};

// A RIFF WAVE file of 16-bit PCM (the first channel is used) at a rate the front end resamples
// from; throws InputError naming the file.
Audio readWav(const std::string& path);
// Rates accepted: 11025 itself and those the pre-processor's resampler brings down to it (it does
// not raise lower rates).
bool isSupportedRate(uint32_t rate);

} // namespace recogtools
