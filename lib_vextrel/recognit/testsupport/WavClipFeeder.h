// The tests' audio input: the WAV audio input of the tools (clips queued over a noise bed,
// delivered faster than real time or paced) under the tests' names, and test signals.
#pragma once

#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "tools/recogtools/Audio.h"
#include "tools/recogtools/WavAudioInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace recogtest {

// 16-bit mono samples and their rate (11025 Hz unless set).
using Clip = recogtools::Audio;
using WavClipFeeder = recogtools::WavAudioInput;

// Reads a RIFF WAVE file of 16-bit PCM, one channel; throws std::runtime_error otherwise.
inline Clip readWavClip(const std::string& path) {
    return recogtools::readWavFile(path);
}
// Parses the same from bytes (a reader over a span, so it checks every length).
inline Clip parseWavClip(const uint8_t* bytes, size_t size) {
    return recogtools::parseWav(bytes, size);
}
// Writes a clip as a RIFF WAVE file (16-bit PCM mono).
inline void writeWavClip(const std::string& path, const Clip& clip) {
    recogtools::writeWavFile(path, clip);
}

// A sine of that frequency and peak at 11025 Hz, starting at sample `phase`; peaks beyond full
// scale are clipped and values truncated toward zero.
std::vector<int16_t> toneSamples(double hz, double amplitude, uint32_t samples, uint32_t phase = 0);
// Silence, a tone, silence: the shape of one utterance for the speech detector.
Clip toneBurstClip(double hz, double amplitude, uint32_t leadSamples, uint32_t toneSamples,
                   uint32_t tailSamples);

} // namespace recogtest
