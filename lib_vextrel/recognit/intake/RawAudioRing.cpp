/*
 * Keeps the newest raw samples in a circular buffer and hands back the stretch that covers a run
 * of front-end frames. Positions are running sample numbers; the slot of a sample is found by
 * counting back from the write position, so the newest-sample count and the write position must
 * move together when samples are added. The derived class overrides the frame arithmetic, so the
 * same copying code serves audio stored at 16000 or 22050 Hz. Public entry points that read or
 * change the count take the lock and then use helpers that do not.
 */
#include "lib_vextrel/recognit/intake/RawAudioRing.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <algorithm>
#include <new>

namespace RECOG {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

constexpr char SOURCE[] = "RawAudioRing.cpp";
constexpr uint32_t GRID_KHZ = 11;

uint32_t ceilDiv(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

// Stores 16000- or 22050-Hz samples, answers on the 11025-Hz grid: 11 grid samples for every
// 16 (or 22) stored samples.
class ResampledRawAudioRingBuffer : public FrontendRawAudioRingBuffer {
public:
    ResampledRawAudioRingBuffer(uint32_t seconds, uint32_t sampleRate, uint32_t frameStepSize,
                                uint32_t frameSize)
        : FrontendRawAudioRingBuffer(seconds, sampleRate, frameStepSize, frameSize),
          m_storedKHz(sampleRate / 1000), m_gridKHz(GRID_KHZ) {}

    // Rounds the frame's first grid sample down to a whole 11-sample block and returns where that
    // block starts in stored samples. With step 129 at 16000 Hz, frame 1 starts at grid sample 129
    // = 11 * 11 + 8, so the answer is 11 * 16 = 176 and 8 grid samples must be dropped in front.
    uint32_t getFrameStartSample(uint32_t frame, uint32_t& remainder) const override {
        const uint32_t g = m_frameStepSize * frame;
        remainder = g % m_gridKHz;
        return g / m_gridKHz * m_storedKHz;
    }

    // Rounds the frame's last grid sample up to a whole block and goes two further blocks on. With
    // step 129 and size 256 at 16000 Hz, frame 0 ends at 256 = 23 * 11 + 3, giving stored sample
    // 26 * 16 = 416 and remainder 8; frame 1 ends at 385 = 35 * 11, giving 37 * 16 = 592 and
    // remainder 0.
    uint32_t getFrameEndSample(uint32_t frame, uint32_t& remainder) const override {
        const uint32_t g = m_frameStepSize * frame + m_frameSize;
        const uint32_t q = g / m_gridKHz;
        const uint32_t r = g % m_gridKHz;
        if (r != 0) {
            remainder = m_gridKHz - r;
            return (q + 3) * m_storedKHz;
        }
        remainder = 0;
        return (q + 2) * m_storedKHz;
    }

protected:
    // The division comes first on purpose: an unfinished block counts for nothing, so 100 samples
    // stored at 16000 Hz give 6 * 11 = 66 grid samples.
    uint32_t toGrid(uint32_t stored) const { return stored / m_storedKHz * m_gridKHz; }

    uint32_t oldestFrameFor(uint32_t newestSampleNum) const override {
        const uint32_t n = toGrid(newestSampleNum);
        const uint32_t capacity = toGrid(size());
        return n <= capacity ? 0 : ceilDiv(n - capacity, m_frameStepSize);
    }

    uint32_t newestFrameFor(uint32_t newestSampleNum) const override {
        const uint32_t n = toGrid(newestSampleNum);
        return n < m_frameSize ? 0 : ceilDiv(n - m_frameSize, m_frameStepSize);
    }

private:
    uint32_t m_storedKHz;
    uint32_t m_gridKHz;
};

} // namespace

FrontendRawAudioRingBuffer::FrontendRawAudioRingBuffer(uint32_t seconds, uint32_t sampleRate,
                                                       uint32_t frameStepSize, uint32_t frameSize)
    : m_duration(seconds), m_sampleRate(sampleRate), m_frameStepSize(frameStepSize), m_frameSize(frameSize),
      m_audioData(static_cast<size_t>(seconds) * sampleRate, 0) {
    if (m_audioData.size() == 0)
        OSIL_Assert("m_audioData.size() != 0", SOURCE, __LINE__);
    // Overlapping frames make any run of consecutive frames one gapless stretch, which getSamples
    // copies as a whole.
    if (!(m_frameSize > m_frameStepSize))
        OSIL_Assert("m_frameSize > m_frameStepSize", SOURCE, __LINE__);
}

FrontendRawAudioRingBuffer::~FrontendRawAudioRingBuffer() = default;

// The ceiling skips a frame whose start has already been overwritten. With 110250 slots, step 129
// and 110500 samples counted, the first 250 are gone, so frame 2, starting at 258, is the oldest.
uint32_t FrontendRawAudioRingBuffer::oldestFrameFor(uint32_t newestSampleNum) const {
    return newestSampleNum <= size() ? 0 : ceilDiv(newestSampleNum - size(), m_frameStepSize);
}

uint32_t FrontendRawAudioRingBuffer::newestFrameFor(uint32_t newestSampleNum) const {
    return newestSampleNum < m_frameSize ? 0 : ceilDiv(newestSampleNum - m_frameSize, m_frameStepSize);
}

uint32_t FrontendRawAudioRingBuffer::getOldestFrameNumber() const {
    Guard guard(m_lock);
    return oldestFrameFor(m_newestSampleNum);
}

uint32_t FrontendRawAudioRingBuffer::getNewestFrameNumber() const {
    Guard guard(m_lock);
    return newestWholeFrame(m_newestSampleNum);
}

uint32_t FrontendRawAudioRingBuffer::newestWholeFrame(uint32_t newestSampleNum) const {
    // The frame counted by the ceiling may still lack its last samples; step back to the newest
    // frame that has wholly arrived.
    uint32_t frame = newestFrameFor(newestSampleNum);
    uint32_t remainder = 0;
    // With step 129, size 256 and 1000 samples, the ceiling gives frame 6, which ends at 1030;
    // frame 5 ends at 901 and is the answer. The end number must be below the count because
    // numbering starts at 0. Frame 0 is returned without this test.
    while (frame > 0 && getFrameEndSample(frame, remainder) >= newestSampleNum)
        --frame;
    return frame;
}

uint32_t FrontendRawAudioRingBuffer::getNewestSampleNumber() const {
    Guard guard(m_lock);
    return m_newestSampleNum;
}

uint32_t FrontendRawAudioRingBuffer::getFrameStartSample(uint32_t frame, uint32_t& remainder) const {
    remainder = 0;
    return m_frameStepSize * frame;
}

uint32_t FrontendRawAudioRingBuffer::getFrameEndSample(uint32_t frame, uint32_t& remainder) const {
    remainder = 0;
    return m_frameStepSize * frame + m_frameSize;
}

void FrontendRawAudioRingBuffer::addSamples(const int16_t* samples, uint32_t count) {
    Guard guard(m_lock);
    const size_t capacity = m_audioData.size();
    if (capacity == 0 || samples == nullptr)
        return;
    // A block longer than the ring wraps over itself: only its last capacity samples remain.
    size_t skip = count > capacity ? count - capacity : 0;
    m_writePosition = (m_writePosition + skip) % capacity;
    // At most two runs are needed: with 10 slots, write position 8 and 5 samples, 2 go to the end
    // and 3 to the front, leaving the position at 3.
    for (size_t i = skip; i < count;) {
        const size_t run = std::min<size_t>(count - i, capacity - m_writePosition);
        std::copy(samples + i, samples + i + run,
                  m_audioData.begin() + static_cast<ptrdiff_t>(m_writePosition));
        i += run;
        m_writePosition = (m_writePosition + run) % capacity;
    }
    // Skipped samples are counted too, so sample numbers keep matching the delivered stream.
    m_newestSampleNum += count;
}

bool FrontendRawAudioRingBuffer::getSamples(uint32_t startFrame, uint32_t endFrame,
                                            RawAudioSamples& out) const {
    Guard guard(m_lock);
    const uint32_t n = m_newestSampleNum;
    // Uses the unlocked helpers with one snapshot of the count, so the range test and the copy
    // agree on what is stored.
    if (startFrame < oldestFrameFor(n) || endFrame > newestWholeFrame(n) || startFrame > endFrame ||
        out.pSamples == nullptr)
        return false;

    const uint32_t startingSample = getFrameStartSample(startFrame, out.leadingRemainder);
    const uint32_t endingSample = getFrameEndSample(endFrame, out.trailingRemainder);
    const uint32_t count = endingSample - startingSample + 1;
    if (!(endingSample < n))
        OSIL_Assert("endingSample < m_newestSampleNum", SOURCE, __LINE__);
    // The oldest stored sample is n - size itself, so equality is still inside the ring.
    if (!((startingSample >= n - size()) || (n < size())))
        OSIL_Assert("(startingSample > m_newestSampleNum - size()) || (m_newestSampleNum < size())", SOURCE,
                    __LINE__);

    const size_t capacity = m_audioData.size();
    // A start exactly one capacity behind gives 0 and so the write position, which is where the
    // oldest sample lies. With 10 slots, 13 samples counted and write position 3, sample 3 is 10
    // behind and is read from slot 3.
    const size_t behind = (n - startingSample) % capacity;
    size_t cursor = (m_writePosition + capacity - behind) % capacity;
    std::vector<int16_t>& samples = *out.pSamples;
    samples.clear();
    samples.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        samples.push_back(m_audioData[cursor]);
        if (++cursor == capacity)
            cursor = 0;
    }
    return true;
}

void FrontendRawAudioRingBuffer::reset() {
    Guard guard(m_lock);
    // The write position may stay where it is, since reads count back from it and not from slot 0.
    m_newestSampleNum = 0;
}

std::unique_ptr<FrontendRawAudioRingBuffer>
createRawAudioRingBuffer(uint32_t seconds, uint32_t sampleRate, uint32_t frameStepSize, uint32_t frameSize) {
    try {
        if (sampleRate == Recognizer::SAMPLE_RATE_11025)
            return std::make_unique<FrontendRawAudioRingBuffer>(seconds, sampleRate, frameStepSize,
                                                                frameSize);
        if (sampleRate == Recognizer::SAMPLE_RATE_16000 || sampleRate == Recognizer::SAMPLE_RATE_22050)
            return std::make_unique<ResampledRawAudioRingBuffer>(seconds, sampleRate, frameStepSize,
                                                                 frameSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    OSIL_Assert(
        "( sampleRate == Recognizer::SAMPLE_RATE_11025 ) || ( sampleRate == Recognizer::SAMPLE_RATE_16000 ) "
        "|| ( sampleRate == Recognizer::SAMPLE_RATE_22050 )",
        SOURCE, __LINE__);
    return nullptr;
}

} // namespace RECOG
