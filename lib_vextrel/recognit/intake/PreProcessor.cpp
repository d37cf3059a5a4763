/*
 * Turns raw microphone or stored audio into windowed, block-normalised frames and hands them one
 * at a time to a handler. Audio is first brought to the output rate by a polyphase resampler, one
 * instance per channel, and then appended to per-channel buffers from which overlapping frames are
 * cut. Both the resampler and the buffers carry unused samples over to the next call, so blocks
 * must arrive in order, and reset is needed before an unrelated stream. The offline path runs a
 * whole recording through the same steps and turns the frames into autocorrelation records.
 */
#include "lib_vextrel/recognit/intake/PreProcessor.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace RECOG {

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

constexpr char SOURCE[] = "PreProcessor.cpp";
constexpr double PI = 3.14159265358979323846;

// Number of bits needed to write v: 0 gives 0, 1000 gives 10, 32767 gives 15.
int bitLength(uint32_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Resampler

Resampler::Resampler(uint32_t inputHz, uint32_t outputHz) {
    if (inputHz == outputHz)
        throw std::invalid_argument("source and destination frequencies cannot be the same");
    // Whole kilohertz only: 11025 Hz counts as 11, so 16000 to 11025 Hz runs as 16 samples in, 11
    // out. Both rates must be at least 1000 Hz, as the results serve as divisors.
    m_inputKHz = inputHz / 1000;
    m_outputKHz = outputHz / 1000;
    m_inputBlock = static_cast<uint8_t>(m_inputKHz);
    m_outputBlock = static_cast<uint8_t>(m_outputKHz);
    m_workLength = m_inputKHz + (TAPS - 1);
    m_ratio = static_cast<double>(m_outputKHz) / m_inputKHz;

    const double inK = m_inputKHz;
    const double outK = m_outputKHz;
    const double fMin = std::min(inK, outK);
    m_phaseCentres.resize(m_outputKHz);
    std::vector<std::vector<int32_t>> raw(m_outputKHz, std::vector<int32_t>(TAPS));
    int64_t largestSum = 0;
    for (uint32_t p = 0; p < m_outputKHz; ++p) {
        const double position = p * inK / outK;
        // Nearest input sample to the output instant. For 16 to 11, phase 1 lies at 1.45 and takes
        // centre 1, phase 2 at 2.91 takes 3, and phase 10 at 14.55 takes 15.
        m_phaseCentres[p] = static_cast<uint8_t>(position + 0.5);
        int64_t sum = 0;
        for (int t = 0; t < TAPS; ++t) {
            // Distance in milliseconds between the output instant and the input sample under tap
            // t. With fMin in kHz the sinc cuts off at half the lower of the two rates, which
            // holds back aliasing when downsampling.
            const double x = p / outK - (static_cast<double>(m_phaseCentres[p]) - HALF_WIDTH + t) / inK;
            const double arg = PI * fMin * x;
            // The sinc has its limit 1 at zero, where the quotient would be 0/0.
            const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
            // The Hamming window is shifted by the same fraction of a sample as the sinc, so both
            // peak at the same point between taps.
            const double window =
                0.54 - 0.46 * std::cos((t - (position - m_phaseCentres[p])) * 2.0 * PI / 30.0);
            raw[p][t] = static_cast<int32_t>(window * (fMin / inK) * sinc * 32767.0);
            sum += raw[p][t];
        }
        largestSum = std::max(largestSum, sum);
    }
    // One common scale for all phases keeps their relative gains. The phase with the largest sum
    // ends at 29490, about 0.9 once filterBlock has shifted by 15, which leaves some headroom.
    const double scale = largestSum != 0 ? 29490.0 / static_cast<double>(largestSum) : 0.0;
    m_phaseFilters.assign(m_outputKHz, std::vector<int16_t>(TAPS));
    for (uint32_t p = 0; p < m_outputKHz; ++p)
        for (int t = 0; t < TAPS; ++t)
            m_phaseFilters[p][t] = static_cast<int16_t>(static_cast<int32_t>(raw[p][t] * scale));
}

// Produces one output block. firstCentre must have HALF_WIDTH samples before it and reach
// HALF_WIDTH past the last phase's centre; resample checks that before each call.
void Resampler::filterBlock(const int16_t* firstCentre, int16_t* out) const {
    for (uint32_t p = 0; p < m_outputKHz; ++p) {
        const std::vector<int16_t>& h = m_phaseFilters[p];
        int32_t sum;
        // When upsampling, phase 0 falls exactly on an input sample and the sinc is zero at all
        // other taps, so the centre tap alone gives the result.
        if (p == 0 && m_inputKHz < m_outputKHz) {
            sum = static_cast<int32_t>(h[HALF_WIDTH]) * firstCentre[0];
        } else {
            const int16_t* x = firstCentre + m_phaseCentres[p] - HALF_WIDTH;
            // Summed in 64 bits so the additions cannot overflow; only the low 32 bits are kept
            // afterwards.
            int64_t acc = 0;
            for (int t = 0; t < TAPS; ++t)
                acc += static_cast<int32_t>(h[t]) * x[t];
            sum = static_cast<int32_t>(static_cast<uint32_t>(acc)); // the 32-bit sum
        }
        out[p] = static_cast<int16_t>(sum >> 15);
    }
}

// Converts as many whole blocks as the stored history plus the new samples allow, and keeps the
// rest for the next call. A null samples pointer means the end of the stream: what still fills a
// block is converted and the remainder is dropped.
void Resampler::resample(const int16_t* samples, uint32_t count, std::vector<int16_t>& out) {
    out.clear();
    const bool flush = samples == nullptr && !m_history.empty();
    if (samples == nullptr)
        count = 0;
    if (m_history.empty() && count == 0)
        return;

    uint32_t clipped = 0;
    // Samples at either end of the 16-bit range are counted as clipped, for the log only; they are
    // filtered like the others.
    for (uint32_t i = 0; i < count; ++i)
        if (samples[i] == 32767 || samples[i] == -32768)
            ++clipped;
    if (clipped != 0)
        FLDBUG_printfA("RESAMPLER: {} clipped in {} samples\n", static_cast<int>(clipped),
                       static_cast<int>(count));

    m_stream.assign(m_history.begin(), m_history.end());
    m_stream.insert(m_stream.end(), samples, samples + count);
    // Too short for even one block: everything is kept as history, or dropped when flushing, and
    // out stays empty.
    if (m_stream.size() < m_workLength) {
        m_history.swap(m_stream);
        if (flush)
            m_history.clear();
        return;
    }

    // The first centre has 15 samples of left context; a block needs its widest phase's span.
    const size_t reach = m_phaseCentres.back() + HALF_WIDTH;
    size_t centre = HALF_WIDTH;
    out.reserve((m_stream.size() / m_inputKHz + 1) * m_outputKHz);
    while (centre + reach < m_stream.size()) {
        const size_t at = out.size();
        out.resize(at + m_outputKHz);
        filterBlock(m_stream.data() + centre, out.data() + at);
        centre += m_inputKHz;
    }
    // Keeps the left context of the next block as well. With 46 samples at 16 to 11 the next
    // centre is 31, so the last 30 samples stay and the blocks join without a gap.
    m_history.assign(m_stream.begin() + static_cast<ptrdiff_t>(centre - HALF_WIDTH), m_stream.end());
    if (flush)
        m_history.clear();
}

// ---------------------------------------------------------------------------------------------
// AudioPreProcessor

AudioPreProcessor::AudioPreProcessor(uint32_t inputRate, uint32_t outputRate, uint32_t frameSize,
                                     uint32_t framesPerSecond)
    : m_inputRate(inputRate), m_outputRate(outputRate), m_frameSize(frameSize),
      m_framesPerSecond(framesPerSecond),
      m_frameStep(static_cast<uint32_t>(static_cast<double>(outputRate) / framesPerSecond + 0.5)) {
    // Equal rates leave the resamplers null, which the resample method takes as nothing to do; the
    // Resampler constructor would throw.
    if (inputRate != outputRate)
        for (auto& resampler : m_spResamplers)
            resampler = std::make_unique<Resampler>(inputRate, outputRate);
    m_currentFrameSamples.assign(frameSize, 0);
    m_hammingWindow.resize(frameSize);
    // Window weights with 14 fractional bits: 16384 is 1.0, and the first and last weights are
    // 1310, from 0.08.
    for (uint32_t i = 0; i < frameSize; ++i)
        m_hammingWindow[i] =
            static_cast<int32_t>((0.54 - 0.46 * std::cos(2.0 * PI * i / (frameSize - 1))) * 16384.0);
}

AudioPreProcessor::~AudioPreProcessor() {
    if (!m_workingSampleBuffer[0].empty())
        FLDBUG_printfA("AudioPreProcessor::~AudioPreProcessor discarding {} audio samples\n",
                       static_cast<unsigned>(m_workingSampleBuffer[0].size()));
}

// Resamples each channel in place and returns the new sample count per channel. Channels lie one
// after another, samplesPerChannel apart, and that spacing does not shrink with the count, so
// process needs the old length as its allocated length.
uint32_t AudioPreProcessor::resample(int16_t* samples, uint32_t samplesPerChannel, uint32_t channelCount,
                                     uint32_t leadingSamplesToSkip, uint32_t* outputKHz) {
    // With no resampler the audio stays as it is and *outputKHz is not written, so the caller has
    // to take the input rate instead.
    if (!m_spResamplers[0] || samplesPerChannel == 0)
        return samplesPerChannel;
    if (channelCount > MAX_CHANNEL_COUNT) {
        OSIL_Assert("u32ChannelCount <= MAX_CHANNEL_COUNT", SOURCE, __LINE__);
        channelCount = MAX_CHANNEL_COUNT;
    }
    *outputKHz = m_spResamplers[0]->getOutputFreqKHz();
    uint32_t result = 0;
    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        if (!m_spResamplers[ch]) {
            OSIL_Assert("m_spResamplers[uiChannelIdx]", SOURCE, __LINE__);
            continue;
        }
        if (*outputKHz != m_spResamplers[ch]->getOutputFreqKHz())
            OSIL_Assert("*uiDownsampledFreqKHz == m_spResamplers[uiChannelIdx]->getOutputFreqKHz()", SOURCE,
                        __LINE__);
        int16_t* channel = samples + static_cast<size_t>(ch) * samplesPerChannel;
        std::vector<int16_t>& resampled = m_resampledSamples[ch];
        m_spResamplers[ch]->resample(channel, samplesPerChannel, resampled);
        const uint32_t resampledCount = static_cast<uint32_t>(resampled.size());
        // The resampler is still gathering its first block; the samples are in its history and
        // come out with a later call.
        if (resampledCount == 0) {
            result = 0;
            continue;
        }
        // The result is copied back over the input, so it must not be longer than the input was.
        if (resampledCount > samplesPerChannel) {
            OSIL_Assert("m_resampledSamples[uiChannelIdx].size() <= u32SamplesPerChannel", SOURCE, __LINE__);
            continue;
        }
        uint32_t skip = leadingSamplesToSkip;
        if (skip >= resampledCount) {
            OSIL_Assert("u32LeadingResampledSamplesToSkip < u32ResampledSampleCount", SOURCE, __LINE__);
            skip = resampledCount;
        }
        // Leading samples are dropped after resampling, so the skip counts samples at the output
        // rate.
        std::copy(resampled.begin() + skip, resampled.end(), channel);
        result = resampledCount - skip;
    }
    return result;
}

// Adds the new samples to each channel's buffer and cuts as many full frames as channel 0 holds.
// With frames of 256 and a step of 130, 400 buffered samples give frames at 0 and 130, and the 140
// samples from 260 on wait for the next call. Only channel 0 becomes frame data; the others serve
// the speech detector.
void AudioPreProcessor::process(WindowedSamplesHandler& handler, const int16_t* samples,
                                uint32_t allocatedSamplesPerChannel, uint32_t actualSamplesPerChannel,
                                uint32_t channelCount, float inputGain, float backgroundEnergy,
                                uint32_t sampleRate) {
    if (!(actualSamplesPerChannel <= allocatedSamplesPerChannel)) {
        OSIL_Assert("u32ActualSamplesPerChannel <= u32AllocatedSamplesPerChannel", SOURCE, __LINE__);
        actualSamplesPerChannel = allocatedSamplesPerChannel;
    }
    if (channelCount > MAX_CHANNEL_COUNT) {
        OSIL_Assert("u32ChannelCount <= MAX_CHANNEL_COUNT", SOURCE, __LINE__);
        channelCount = MAX_CHANNEL_COUNT;
    }
    if (channelCount == 0)
        return;
    if (m_readPositions.size() < channelCount)
        m_readPositions.resize(channelCount);

    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        const int16_t* channel = samples + static_cast<size_t>(ch) * allocatedSamplesPerChannel;
        m_workingSampleBuffer[ch].insert(m_workingSampleBuffer[ch].end(), channel,
                                         channel + actualSamplesPerChannel);
        // Taken after the insert, because growing the vector may move its storage and leave older
        // pointers dangling.
        m_readPositions[ch] = m_workingSampleBuffer[ch].data();
    }

    const std::vector<int16_t>& channel0 = m_workingSampleBuffer[0];
    const int16_t* const end0 = channel0.data() + channel0.size();
    // Only channel 0 is measured, so all channels must hold equally many samples. They do as long
    // as the channel count stays the same between calls.
    while (static_cast<size_t>(end0 - m_readPositions[0]) >= m_frameSize) {
        m_pOutputFrame = handler.getOutputFrame();
        if (m_pOutputFrame == nullptr) {
            OSIL_Assert("m_pOutputFrame != 0", SOURCE, __LINE__);
            return;
        }
        WindowedFrame& frame = *m_pOutputFrame;
        // Field by field, the samples past the window's count zeroed below: a memset of the whole
        // frame becomes a string store, slow to start on some processors.
        frame.frameNumber = m_frameCounter++;
        frame.scaleExponent = 0;
        std::fill(std::begin(frame.speechDetectData), std::end(frame.speechDetectData), uint8_t{0});

        // Pre-emphasis.
        frame.clippedSamples = FEMATH_preEmphasise(m_readPositions[0], m_previousSample, m_frameSize,
                                                   m_currentFrameSamples.data());
        frame.inputGain = inputGain;
        frame.m_speechDetectDataValid = false;
        // 127 in the last byte means no detector data. It has to follow the zero fill, and a
        // detector may write over it below.
        frame.speechDetectData[7] = 127;

        // Block normalisation and window.
        if (m_currentFrameSamples.size() != m_hammingWindow.size())
            OSIL_Assert("m_currentFrameSamples.size() == m_hammingWindow.size()", SOURCE, __LINE__);
        // Bounded by the fixed size of frame.samples too; the samples after count are zeroed
        // further down.
        const uint32_t count =
            static_cast<uint32_t>(std::min({m_currentFrameSamples.size(), m_hammingWindow.size(),
                                            static_cast<size_t>(PREPROCESSOR_FRAME_SIZE)}));
        // s is the shift that brings the largest magnitude into 16384..32767, making full use of
        // 16 bits. A peak of 1000 needs 10 bits, so s is 5 and the peak becomes 32000; a peak of
        // 40000 is halved once and s is -1.
        uint32_t maximum = FEMATH_largestMagnitude(m_currentFrameSamples.data(), count);
        int s;
        if (maximum > 32767) {
            s = 0;
            while (maximum > 32767) {
                maximum >>= 1;
                --s;
            }
        } else if (maximum >= 1) {
            s = 15 - bitLength(maximum);
        } else {
            // A silent frame has no leading bit to align, so it takes the largest shift.
            s = 15;
        }
        FEMATH_shiftAndWindow(m_currentFrameSamples.data(), m_hammingWindow.data(), s, count, frame.samples);
        std::fill(frame.samples + count, frame.samples + PREPROCESSOR_FRAME_SIZE, 0);
        // The shift is recorded with the frame so that later stages can relate the scaled samples
        // to the original level.
        frame.scaleExponent = static_cast<int16_t>(frame.scaleExponent + s);

        // The detector compares microphones, so it is asked only when there are at least two
        // channels.
        if (m_speechDetector && channelCount >= 2) {
            // The detector gets its own list of read positions. They point into the working
            // buffers, which are trimmed at the end of this call.
            std::vector<const int16_t*> positions(m_readPositions.begin(),
                                                  m_readPositions.begin() + channelCount);
            const bool answer = m_speechDetector->processFrame(std::move(positions), m_frameSize, m_frameStep,
                                                               frame.frameNumber, backgroundEnergy, inputGain,
                                                               frame.speechDetectData, sampleRate);
            // Both detectors answer true and write no data; the flag tells the pipeline the bytes
            // came from a detector.
            frame.m_speechDetectDataValid = answer;
            if (!frame.m_speechDetectDataValid)
                OSIL_Assert("m_pOutputFrame->m_speechDetectDataValid", SOURCE, __LINE__);
        }

        // The handler supplied this frame and gets it back filled, before the next one is
        // requested.
        handler.processFrame(frame);
        m_pOutputFrame = nullptr;

        for (uint32_t ch = 0; ch < channelCount; ++ch)
            m_readPositions[ch] += m_frameStep;
        // The last sample stepped over: with a step of 130 it is index 129 of the frame just done,
        // the neighbour of the next frame's first sample.
        m_previousSample = m_readPositions[0][-1];
    }

    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        std::vector<int16_t>& buffer = m_workingSampleBuffer[ch];
        const size_t consumed = static_cast<size_t>(m_readPositions[ch] - buffer.data());
        // A step longer than the frame can carry the position past the end, and erase must not be
        // given such a range.
        if (consumed >= buffer.size())
            buffer.clear();
        else
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(consumed));
        m_readPositions[ch] = buffer.data();
    }
}

// Ownership is shared with the caller. A null detector switches detection off, and frames then
// keep the no-data mark.
void AudioPreProcessor::setSpeechDetector(std::shared_ptr<Recognizer::MultiMicSpDetInterface> detector) {
    m_speechDetector = std::move(detector);
}

// Drops the audio waiting for a full frame, while frame numbering and the resamplers' history go
// on.
void AudioPreProcessor::clearTailBuffer() {
    const size_t samplesToDiscard = m_workingSampleBuffer[0].size();
    if (samplesToDiscard != 0) {
        FLDBUG_printfA("AudioPreProcessor::clearTailBuffer discarding {} audio samples\n",
                       static_cast<unsigned>(samplesToDiscard));
        for (uint32_t ii = 1; ii < MAX_CHANNEL_COUNT; ++ii)
            if (!m_workingSampleBuffer[ii].empty() && samplesToDiscard != m_workingSampleBuffer[ii].size())
                OSIL_Assert("samplesToDiscard == m_workingSampleBuffer[ii].size()", SOURCE, __LINE__);
    }
    for (auto& buffer : m_workingSampleBuffer)
        buffer.clear();
    // The read positions still point at the old contents and are set to the emptied buffers.
    for (uint32_t ch = 0; ch < m_readPositions.size(); ++ch)
        m_readPositions[ch] = m_workingSampleBuffer[ch].data();
    // The next frame then starts as at the beginning of a stream, not against a sample that was
    // thrown away.
    m_previousSample = 0;
}

// Prepares for an unrelated stream: besides the buffered tail, the frame numbering restarts at 0
// and each resampler is reset.
void AudioPreProcessor::reset() {
    clearTailBuffer();
    m_frameCounter = 0;
    for (auto& resampler : m_spResamplers)
        if (resampler)
            resampler->reset();
}

// ---------------------------------------------------------------------------------------------
// Offline processing

OfflineAudioProcessing::OfflineAudioProcessing(uint32_t inputRate, uint32_t samplesToSkip)
    : AudioPreProcessor(inputRate, PREPROCESSOR_OUTPUT_RATE, PREPROCESSOR_FRAME_SIZE,
                        PREPROCESSOR_FRAMES_PER_SECOND),
      m_samplesToSkip(samplesToSkip) {}

void OfflineAudioProcessing::step(WindowedSamplesHandler& handler, const int16_t* samples, uint32_t count) {
    if (!(m_samplesToSkip < count))
        OSIL_Assert("m_samplesToSkip < sampleCount", SOURCE, __LINE__);
    // The block lies wholly within the part to skip: with 300 to skip, a block of 200 is dropped
    // and 100 remain.
    if (m_samplesToSkip >= count) {
        m_samplesToSkip -= count;
        return;
    }
    // The resampler works in place; the stored audio stays untouched.
    m_copy.assign(samples, samples + count);
    uint32_t outputKHz = 0;
    const uint32_t n = resample(m_copy.data(), count, 1, m_samplesToSkip, &outputKHz);
    // The resampler works in whole kilohertz, so its rate is reported the same way: 11 becomes
    // 11000.
    const uint32_t rate = m_spResamplers[0] ? outputKHz * 1000 : getInputRate();
    process(handler, m_copy.data(), n, n, 1, 0.0f, 0.0f, rate);
    // Later blocks lose no leading samples.
    m_samplesToSkip = 0;
}

// Runs a whole recording through a processor and handler that live only for this call. Samples at
// the end that do not fill a frame produce no record.
void OfflineAudioProcessing::processOffline(uint32_t inputRate, const int16_t* samples, uint32_t count,
                                            uint32_t samplesToSkip, std::vector<AcRecord>& out) {
    OfflineAudioProcessing processing(inputRate, samplesToSkip);
    OfflineWindowedSamplesHandler handler(samplesToSkip, out);
    processing.step(handler, samples, count);
}

// Reduces each windowed frame to its autocorrelation lags. The first frame is passed over, so n
// frames give n - 1 records.
void OfflineWindowedSamplesHandler::processFrame(WindowedFrame& frame) {
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        return;
    }
    int32_t coefficients[AC_LAG_COUNT];
    int32_t exponent = frame.scaleExponent;
    FEMATH_autocorrelate(frame.samples, &exponent, coefficients, AC_LAG_COUNT - 1, PREPROCESSOR_FRAME_SIZE);
    // The autocorrelation updates the exponent, and the new value goes into both the frame and the
    // record, since the lags mean nothing without it.
    frame.scaleExponent = static_cast<int16_t>(exponent);
    AcRecord record{};
    for (uint32_t ii = 0; ii < AC_LAG_COUNT; ++ii) {
        // Lags are stored in 16 bits, so each must fit that range before the narrowing cast.
        if (!(coefficients[ii] >= INT16_MIN && coefficients[ii] <= INT16_MAX))
            OSIL_Assert("coefficients[ii] >= _I16_MIN && coefficients[ii] <= _I16_MAX", SOURCE, __LINE__);
        record.lags[ii] = static_cast<int16_t>(coefficients[ii]);
    }
    record.scaleExponent = static_cast<int16_t>(exponent);
    record.flags = 0;
    m_out.push_back(record);
}

} // namespace RECOG
