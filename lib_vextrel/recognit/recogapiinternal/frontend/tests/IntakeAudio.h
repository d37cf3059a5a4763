// Test audio for the intake tests: sox and espeak-ng made at test time, read back as samples,
// framed by the pre-processor, and the frame energies of those frames.
#pragma once

#include "lib_vextrel/recognit/recogapiinternal/frontend/PreProcessor.h"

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
    float energy;        // dB of the summed power of bins 0..127
    float highFrequency; // dB of the top mel filter's weighted power (no floor)
};

// Energies of windowed frames: 10 log10 of the summed power spectrum of the frame in real units
// (the normalisation undone), floored at 0, in double precision; no noise subtraction, gain 0.
FrameEnergy frameEnergy(const RECOG::WindowedFrame& frame);

} // namespace intaketest
