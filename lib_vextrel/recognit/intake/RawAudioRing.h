// The last seconds of raw input audio, kept as delivered and read back by front-end frame number.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h" // Recognizer::SAMPLE_RATE_*

#include <stdint.h>

#include <memory>
#include <vector>

namespace RECOG {

// What getSamples hands back: the samples go into *pSamples; the remainders count 11-kHz grid
// samples to drop at the front and at the end once the samples have been resampled to 11 kHz
// (both 0 for an 11025-Hz ring).
struct RawAudioSamples {
    std::vector<int16_t>* pSamples = nullptr;
    uint32_t leadingRemainder = 0;
    uint32_t trailingRemainder = 0;
};

// A ring of duration x sample rate samples addressed by a running sample number. Frame f of the
// 11025-Hz grid spans grid samples step*f .. step*f + size (both ends included).
//
// Appends (front-end thread) and reads (customer threads) are serialised by the ring's own lock,
// so a read never sees a half-written block.
class FrontendRawAudioRingBuffer {
public:
    FrontendRawAudioRingBuffer(uint32_t seconds, uint32_t sampleRate, uint32_t frameStepSize,
                               uint32_t frameSize);
    virtual ~FrontendRawAudioRingBuffer();
    FrontendRawAudioRingBuffer(const FrontendRawAudioRingBuffer&) = delete;
    FrontendRawAudioRingBuffer& operator=(const FrontendRawAudioRingBuffer&) = delete;

    // Oldest frame whose first sample is still stored.
    uint32_t getOldestFrameNumber() const;
    // Newest frame whose last sample has arrived (0 before a whole frame).
    uint32_t getNewestFrameNumber() const;
    // Stored sample number of a frame's first / last sample and the grid samples to drop.
    virtual uint32_t getFrameStartSample(uint32_t frame, uint32_t& remainder) const;
    virtual uint32_t getFrameEndSample(uint32_t frame, uint32_t& remainder) const;

    // Copies count samples in at the write position (wrapping) and counts them.
    void addSamples(const int16_t* samples, uint32_t count);
    // The stored samples of frames startFrame..endFrame; false, with the vector untouched, for
    // frames outside [oldest, newest].
    bool getSamples(uint32_t startFrame, uint32_t endFrame, RawAudioSamples& out) const;

    uint32_t getSampleRate() const { return m_sampleRate; }
    uint32_t size() const { return static_cast<uint32_t>(m_audioData.size()); }
    // Frame numbering starts again; the stored samples can no longer be addressed.
    void reset();

    uint32_t getNewestSampleNumber() const;

protected:
    // The two frame-number questions over a sample count and the capacity (both in stored samples).
    virtual uint32_t oldestFrameFor(uint32_t newestSampleNum) const;
    virtual uint32_t newestFrameFor(uint32_t newestSampleNum) const;
    // newestFrameFor, stepped back to a frame whose last stored sample has arrived.
    uint32_t newestWholeFrame(uint32_t newestSampleNum) const;

    uint32_t m_newestSampleNum = 0;
    uint32_t m_duration;
    uint32_t m_sampleRate;
    uint32_t m_frameStepSize;
    uint32_t m_frameSize;
    std::vector<int16_t> m_audioData;
    size_t m_writePosition = 0;
    mutable DidaruzuDovodoro::OSIL::Mutex m_lock;
};

// 11025 (base class), 16000 or 22050 Hz (stored at that rate, answered on the 11025-Hz grid with
// 11 grid samples for every 16 or 22 stored ones); null when memory is exhausted. Another rate is
// asserted and gives null.
std::unique_ptr<FrontendRawAudioRingBuffer>
createRawAudioRingBuffer(uint32_t seconds, uint32_t sampleRate, uint32_t frameStepSize, uint32_t frameSize);

} // namespace RECOG
