// Audio intake: resampling to the 11-kHz front-end rate, pre-emphasis, block normalisation and the
// Hamming window, frame by frame; and the offline run that turns stored audio into
// autocorrelation records.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

namespace Recognizer {
class MultiMicSpDetInterface;
}

namespace RECOG {

inline constexpr uint32_t PREPROCESSOR_FRAME_SIZE = 256;
inline constexpr uint32_t PREPROCESSOR_FRAMES_PER_SECOND = 85;
inline constexpr uint32_t PREPROCESSOR_OUTPUT_RATE = 11025;
inline constexpr uint32_t AC_LAG_COUNT = 17;

// One analysis frame, filled by the pre-processor in storage its handler provides.
struct WindowedFrame {
    uint32_t frameNumber;
    uint32_t clippedSamples;
    // The samples were multiplied by 2^scaleExponent before windowing.
    int16_t scaleExponent;
    int32_t samples[PREPROCESSOR_FRAME_SIZE];
    float inputGain;
    bool m_speechDetectDataValid;
    // Multi-microphone detector bytes; 0x7F in the last one means no detector data.
    uint8_t speechDetectData[8];
};

// The autocorrelation record of one frame (lags 0..16, their scale, the frame's flags byte):
// 37 bytes, packed, little-endian.
#pragma pack(push, 1)
struct AcRecord {
    int16_t lags[AC_LAG_COUNT];
    int16_t scaleExponent;
    uint8_t flags;
};
#pragma pack(pop)
static_assert(sizeof(AcRecord) == 37, "AC record layout");

class WindowedSamplesHandler {
public:
    virtual ~WindowedSamplesHandler() = default;
    // Storage for the next frame (never null).
    virtual WindowedFrame* getOutputFrame() = 0;
    // Consumes the filled frame.
    virtual void processFrame(WindowedFrame& frame) = 0;
};

// Streaming 31-tap polyphase conversion between integer-kHz rates (16 or 22 -> 11 kHz, or up).
class Resampler {
public:
    // Throws std::invalid_argument when the rates are equal.
    Resampler(uint32_t inputHz, uint32_t outputHz);

    // Converts count samples (with what the previous calls left); out is cleared first. With a
    // history and samples null, flushes the history.
    void resample(const int16_t* samples, uint32_t count, std::vector<int16_t>& out);
    void reset() { m_history.clear(); }
    uint32_t getOutputFreqKHz() const { return m_outputKHz; }

    static constexpr uint8_t TAPS = 31;
    static constexpr uint8_t HALF_WIDTH = 15;
    // The filter of one output phase (tests compare them to the design formula).
    const std::vector<int16_t>& phaseFilter(uint32_t phase) const { return m_phaseFilters[phase]; }
    uint8_t phaseCentre(uint32_t phase) const { return m_phaseCentres[phase]; }

private:
    void filterBlock(const int16_t* firstCentre, int16_t* out) const;

    uint32_t m_inputKHz;
    uint32_t m_outputKHz;
    uint8_t m_taps = TAPS;
    uint8_t m_halfWidth = HALF_WIDTH;
    uint8_t m_inputBlock;
    uint8_t m_outputBlock;
    uint32_t m_workLength;
    double m_ratio;
    std::vector<uint8_t> m_phaseCentres;
    std::vector<std::vector<int16_t>> m_phaseFilters;
    std::vector<int16_t> m_history;
    std::vector<int16_t> m_stream;
};

class AudioPreProcessor {
public:
    static constexpr uint32_t MAX_CHANNEL_COUNT = 3;

    AudioPreProcessor(uint32_t inputRate, uint32_t outputRate, uint32_t frameSize, uint32_t framesPerSecond);
    virtual ~AudioPreProcessor();
    AudioPreProcessor(const AudioPreProcessor&) = delete;
    AudioPreProcessor& operator=(const AudioPreProcessor&) = delete;

    // Resamples each of channelCount channels (laid one after another, samplesPerChannel each) in
    // place, dropping leadingSamplesToSkip outputs; returns the samples per channel now there.
    uint32_t resample(int16_t* samples, uint32_t samplesPerChannel, uint32_t channelCount,
                      uint32_t leadingSamplesToSkip, uint32_t* outputKHz);
    // The frame loop: every whole frame of channel 0 goes to handler.
    void process(WindowedSamplesHandler& handler, const int16_t* samples, uint32_t allocatedSamplesPerChannel,
                 uint32_t actualSamplesPerChannel, uint32_t channelCount, float inputGain,
                 float backgroundEnergy, uint32_t sampleRate);
    void setSpeechDetector(std::shared_ptr<Recognizer::MultiMicSpDetInterface> detector);
    void clearTailBuffer();
    void reset();

    uint32_t getInputRate() const { return m_inputRate; }
    uint32_t getFrameStep() const { return m_frameStep; }
    uint32_t getFrameCounter() const { return m_frameCounter; }
    const std::vector<int32_t>& getHammingWindow() const { return m_hammingWindow; }

protected:
    std::vector<const int16_t*> m_readPositions;
    std::unique_ptr<Resampler> m_spResamplers[MAX_CHANNEL_COUNT];
    uint32_t m_inputRate;
    uint32_t m_outputRate;
    uint32_t m_frameSize;
    uint32_t m_framesPerSecond;
    uint32_t m_frameStep;
    int16_t m_previousSample = 0;
    uint32_t m_frameCounter = 0;
    std::vector<int16_t> m_resampledSamples[MAX_CHANNEL_COUNT];
    std::vector<int16_t> m_workingSampleBuffer[MAX_CHANNEL_COUNT];
    std::vector<int32_t> m_currentFrameSamples;
    std::vector<int32_t> m_hammingWindow;
    WindowedFrame* m_pOutputFrame = nullptr;
    std::shared_ptr<Recognizer::MultiMicSpDetInterface> m_speechDetector;
};

// Stored raw audio to autocorrelation records: one record for every frame after the first.
class OfflineAudioProcessing : public AudioPreProcessor {
public:
    static void processOffline(uint32_t inputRate, const int16_t* samples, uint32_t count,
                               uint32_t samplesToSkip, std::vector<AcRecord>& out);

    OfflineAudioProcessing(uint32_t inputRate, uint32_t samplesToSkip);
    void step(WindowedSamplesHandler& handler, const int16_t* samples, uint32_t count);

private:
    uint32_t m_samplesToSkip;
    std::vector<int16_t> m_copy;
};

// Turns every frame after the first of a run into an AcRecord.
class OfflineWindowedSamplesHandler : public WindowedSamplesHandler {
public:
    OfflineWindowedSamplesHandler(uint32_t samplesToSkip, std::vector<AcRecord>& out)
        : m_samplesToSkip(samplesToSkip), m_out(out) {}
    WindowedFrame* getOutputFrame() override { return &m_frame; }
    void processFrame(WindowedFrame& frame) override;

private:
    uint32_t m_samplesToSkip;
    std::vector<AcRecord>& m_out;
    bool m_firstFrameSeen = false;
    WindowedFrame m_frame{};
};

} // namespace RECOG
