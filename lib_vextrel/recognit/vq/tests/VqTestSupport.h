// Test support of the quantiser and gain-control tests: codebook files built in memory, a file
// interface over a temporary folder and an audio input with a gain grid.
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "testing/support/Files.h"

#include <math.h>
#include <stdio.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vqtest {

// A codebook file: header, then per stream the dimension and N x dimension floats.
inline std::vector<uint8_t>
codebookBytes(uint32_t timestamp, uint32_t n,
              const std::function<float(uint32_t stream, uint32_t k, uint32_t i)>& value,
              const std::vector<uint32_t>& dimensions = {13, 26, 13, 4}, uint32_t magic = 0xA112A112u,
              uint32_t streams = 4) {
    std::vector<uint8_t> out;
    const auto put = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out.push_back((uint8_t)(v >> (8 * b)));
    };
    put(magic);
    put(timestamp);
    put(streams);
    put(n);
    for (uint32_t s = 0; s < dimensions.size(); ++s) {
        put(dimensions[s]);
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t i = 0; i < dimensions[s]; ++i) {
                const float f = value(s, k, i);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put(bits);
            }
        }
    }
    return out;
}

// Files of both locations in one temporary folder; records the names opened.
class FolderFileIO : public Recognizer::RecognizerFileIOInterface {
public:
    testsupport::TempDir dir{"vq-files"};
    std::vector<std::string> opened;

    bool read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) override {
        got = (uint32_t)fread(buffer, 1, bytes, file);
        return got == bytes;
    }
    bool write(FILE* file, const void* buffer, uint32_t bytes, uint32_t& written) override {
        written = (uint32_t)fwrite(buffer, 1, bytes, file);
        return written == bytes;
    }
    bool close(FILE* file) override { return fclose(file) == 0; }
    bool exists(const char* name, bool) override { return testsupport::fileExists(dir / name); }
    bool deleteMatching(const char*, bool) override { return false; }
    void encodeName(char*, const char*, uint32_t& size) override { size = 0; }
    void decodeName(char*, const char*, uint32_t& size) override { size = 0; }
    bool rename(const char*, const char*, bool) override { return false; }
    bool remove(const char*, bool) override { return false; }
    FILE* open(const char* name, const char* mode, bool) override {
        opened.push_back(name);
        return fopen((dir / name).c_str(), mode);
    }
    uint32_t getSize(const char*, bool) override { return 0; }
};

// An audio input whose hardware gains are whole multiples of step dB; records every gain set.
class GainGridAudioInput : public Recognizer::RecognizerAudioInputInterface {
public:
    float step = 0.5f;
    bool failSet = false;
    std::vector<float> gainsSet;
    // Called with each gain that was set (the test's front end sees it take effect).
    std::function<void(float)> onSet;

    float getClosestHardwareGain(float gain) override { return roundf(gain / step) * step; }
    bool setInputGain(float gain, uint32_t channel) override {
        if (channel != 0 || failSet)
            return false;
        gainsSet.push_back(gain);
        if (onSet)
            onSet(gain);
        return true;
    }
    uint32_t getSampleRate() override { return 11025; }
    uint32_t getChannelCount(uint32_t) override { return 1; }
    uint32_t getBitsPerSampleFormat() override { return 16; }
    void reservedOperation1(uint32_t) override {}
    uint32_t getFrameStepSize() override { return 130; }
    void reservedOperation2(uint32_t) override {}
    bool isGainAtMinimum() override { return false; }
    bool registerAudioCallback(void*, Recognizer::RecognizerAudioCallback) override { return false; }
    bool unregisterAudioCallback() override { return false; }
    bool startInput() override { return false; }
    bool stopInput() override { return false; }
    bool resetInput() override { return false; }
    int32_t returnInputBuffer(void*) override { return 2; }
    int32_t returnInputBufferAlt(void*) override { return 2; }
    uint32_t getBitsPerSample() override { return 16; }
    uint32_t getBytesPerSample() override { return 2; }
    int32_t getSpeechOutDelay() override { return 0; }
    bool playAudio(uint32_t, int16_t*, uint32_t) override { return false; }
    bool waitForOutputIdle(uint32_t, uint32_t& pending) override {
        pending = 0;
        return true;
    }
};

} // namespace vqtest
