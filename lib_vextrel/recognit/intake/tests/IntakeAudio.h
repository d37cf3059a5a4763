// Test audio for the intake tests: sox and espeak-ng made at test time, read back as samples,
// framed by the pre-processor, and the frame energies of those frames.
#pragma once

#include "lib_vextrel/recognit/intake/PreProcessor.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace intaketest {

// Runs a tool to its end (bounded); true on exit code 0. Its output goes to *output.
bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// The samples of an audio file at rate Hz, 16-bit mono (converted by sox); empty on failure.
std::vector<int16_t> readSamples(const std::string& path, uint32_t rate);

// Collects every windowed frame the pre-processor hands out.
class CollectingHandler : public RECOG::WindowedSamplesHandler {
public:
    RECOG::WindowedFrame* getOutputFrame() override { return &m_frame; }
    void processFrame(RECOG::WindowedFrame& frame) override { frames.push_back(frame); }
    std::vector<RECOG::WindowedFrame> frames;

private:
    RECOG::WindowedFrame m_frame{};
};

// Runs samples at rate through a live-style pre-processor in blocks of blockSize samples.
std::vector<RECOG::WindowedFrame> frameAudio(const std::vector<int16_t>& samples, uint32_t rate,
                                             uint32_t blockSize = 512);

struct FrameEnergy {
    float energy;          // dB of the summed power spectrum
    float noiseSubtracted; // the same after noise subtraction (no estimate yet: equal)
    float highFrequency;   // dB of the highest mel channel
};

// The front end's energies of a windowed frame (spectrum path, no gain, no noise estimate).
FrameEnergy frameEnergy(const RECOG::WindowedFrame& frame);

} // namespace intaketest
