// Raw audio rings: frame geometry on the 11025-Hz grid, the 16/22-kHz variant, reads outside the
// stored frames, and appends racing reads.
#include "lib_vextrel/recognit/intake/RawAudioRing.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using RECOG::createRawAudioRingBuffer;
using RECOG::FrontendRawAudioRingBuffer;
using RECOG::RawAudioSamples;

// Appends samples whose value is their sample number modulo 32768.
void appendNumbered(FrontendRawAudioRingBuffer& ring, uint32_t count, uint32_t block = 1000) {
    std::vector<int16_t> samples;
    while (count > 0) {
        const uint32_t n = std::min(count, block);
        samples.resize(n);
        // The newest sample number is one past the last stored sample, so it is the number the
        // next sample gets. Reading it before each append keeps the numbering right only while a
        // single thread appends.
        const uint32_t first = ring.getNewestSampleNumber();
        for (uint32_t i = 0; i < n; ++i)
            samples[i] = static_cast<int16_t>((first + i) & 0x7FFF);
        ring.addSamples(samples.data(), n);
        count -= n;
    }
}

TEST(RawAudioRing, FrameNumbersOnTheGridBeforeAndAfterTheRingWraps) {
    auto ring = createRawAudioRingBuffer(10, 11025, 130, 256);
    ASSERT_NE(nullptr, ring);
    EXPECT_EQ(110250u, ring->size());
    EXPECT_EQ(11025u, ring->getSampleRate());

    appendNumbered(*ring, 255);
    // Frame 0 needs samples 0 to 256, so it is not complete yet; 0 is also the answer while no
    // frame is.
    EXPECT_EQ(0u, ring->getNewestFrameNumber());
    EXPECT_EQ(0u, ring->getOldestFrameNumber());

    appendNumbered(*ring, 110250 - 255);
    EXPECT_EQ(0u, ring->getOldestFrameNumber());
    // The ring was exactly full, so this sample overwrites sample 0. Frame 0 loses its start and
    // frame 1, from sample 130, becomes the oldest.
    appendNumbered(*ring, 1);
    EXPECT_EQ(1u, ring->getOldestFrameNumber());
    // Samples 1 to 129 go, which belong to frame 0 alone; frame 1 is still whole until the next
    // append takes sample 130.
    appendNumbered(*ring, 129);
    EXPECT_EQ(1u, ring->getOldestFrameNumber());
    appendNumbered(*ring, 1);
    EXPECT_EQ(2u, ring->getOldestFrameNumber());

    ring->reset();
    EXPECT_EQ(0u, ring->getNewestSampleNumber());
    EXPECT_EQ(0u, ring->getNewestFrameNumber());
    EXPECT_EQ(0u, ring->getOldestFrameNumber());
}

TEST(RawAudioRing, FrameRangesCopyTheirSamplesInclusiveAtBothEnds) {
    auto ring = createRawAudioRingBuffer(10, 11025, 130, 256);
    ASSERT_NE(nullptr, ring);
    appendNumbered(*ring, 5000);

    struct Case {
        uint32_t a, b;
    };
    for (const Case c : {Case{5, 5}, Case{0, 0}, Case{3, 9}, Case{0, 30}}) {
        std::vector<int16_t> samples;
        // The remainders start at 99 so that the zeros expected below prove that the read wrote
        // them.
        RawAudioSamples out{&samples, 99, 99};
        ASSERT_TRUE(ring->getSamples(c.a, c.b, out)) << c.a << ".." << c.b;
        // The end sample 130 b + 256 is included, hence 257 and not 256: frames 3 to 9 cover
        // samples 390 to 1426, which is 6 * 130 + 257 = 1037.
        ASSERT_EQ(130 * (c.b - c.a) + 257, samples.size()) << c.a << ".." << c.b;
        EXPECT_EQ(0u, out.leadingRemainder);
        EXPECT_EQ(0u, out.trailingRemainder);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(static_cast<int16_t>(130 * c.a + i), samples[i]) << c.a << ".." << c.b << " at " << i;
    }
}

TEST(RawAudioRing, ReadsOutsideTheStoredFramesFailAndLeaveTheVectorAlone) {
    auto ring = createRawAudioRingBuffer(1, 11025, 130, 256);
    ASSERT_NE(nullptr, ring);
    appendNumbered(*ring, 11025 + 130 * 10);
    // 12325 samples went into a ring of 11025, so samples 0 to 1299 are gone and the oldest one
    // left, 1300, is the start of frame 10.
    const uint32_t oldest = ring->getOldestFrameNumber();
    const uint32_t newest = ring->getNewestFrameNumber();
    EXPECT_EQ(10u, oldest);

    std::vector<int16_t> samples{7, 7, 7};
    RawAudioSamples out{&samples, 0, 0};
    // Each of the two ranges has one end inside the ring, so a read has to check both ends before
    // it touches the vector.
    EXPECT_FALSE(ring->getSamples(oldest - 1, oldest + 1, out));
    EXPECT_FALSE(ring->getSamples(newest, newest + 1, out));
    EXPECT_EQ((std::vector<int16_t>{7, 7, 7}), samples);

    ASSERT_TRUE(ring->getSamples(oldest, newest, out));
    EXPECT_EQ(static_cast<int16_t>(130 * oldest), samples.front());
}

// The newest frame is one whose last stored sample has arrived, so reading it never reaches
// past the newest sample, at any fill level and rate.
TEST(RawAudioRing, TheNewestFrameIsWhollyStoredAtEveryFillLevel) {
    for (const uint32_t rate : {11025u, 16000u, 22050u}) {
        auto ring = createRawAudioRingBuffer(2, rate, 130, 256);
        ASSERT_NE(nullptr, ring);
        recogtest::AssertionCatcher asserts;
        // 300 steps of 37 give 11100 samples, less than any of these rings holds, so nothing is
        // overwritten. As 37 shares no factor with the frame step of 130, the fill level meets
        // every position within a step on the 11025-Hz grid.
        for (uint32_t step = 0; step < 300; ++step) {
            appendNumbered(*ring, 37);
            const uint32_t newest = ring->getNewestFrameNumber();
            uint32_t remainder = 0;
            // Until frame 0 is complete the newest frame number is no proof of a stored frame, so
            // these fill levels are passed over.
            if (ring->getNewestSampleNumber() <= ring->getFrameEndSample(0, remainder))
                continue;
            // The comparison is strict because the newest sample number is one past the last
            // sample stored.
            ASSERT_LT(ring->getFrameEndSample(newest, remainder), ring->getNewestSampleNumber())
                << rate << " Hz after " << ring->getNewestSampleNumber();
            std::vector<int16_t> samples;
            RawAudioSamples out{&samples, 0, 0};
            ASSERT_TRUE(ring->getSamples(newest, newest, out));
            uint32_t unused = 0;
            ASSERT_EQ(static_cast<int16_t>(ring->getFrameEndSample(newest, unused) & 0x7FFF), samples.back());
        }
        EXPECT_EQ(0u, asserts.count()) << rate;
    }
}

TEST(RawAudioRing, ResampledRingsAnswerOnTheElevenKilohertzGrid) {
    struct Case {
        uint32_t rate;
        uint32_t frame;
        uint32_t start, leading;
        uint32_t end, trailing;
    };
    // Grid start 130 f = 11 q + r gives stored q k and leading r; grid end 130 f + 256 = 11 q + r
    // gives (q + 3) k and trailing 11 - r, or (q + 2) k and 0 when r = 0.
    const Case cases[] = {
        {16000, 0, 0, 0, 26 * 16, 8},          // end 256 = 23*11 + 3
        {16000, 1, 11 * 16, 9, 38 * 16, 10},   // 130 = 11*11 + 9; end 386 = 35*11 + 1
        {16000, 7, 82 * 16, 8, 108 * 16, 0},   // 910 = 82*11 + 8; end 1166 = 106*11
        {22050, 2, 23 * 22, 7, 49 * 22, 1},    // 260 = 23*11 + 7; end 516 = 46*11 + 10
        {22050, 11, 130 * 22, 0, 156 * 22, 8}, // 1430 = 130*11; end 1686 = 153*11 + 3
    };
    for (const Case& c : cases) {
        auto ring = createRawAudioRingBuffer(10, c.rate, 130, 256);
        ASSERT_NE(nullptr, ring);
        EXPECT_EQ(10 * c.rate, ring->size());
        // 99 is no valid remainder, and the leading and trailing values differ in every row, so a
        // call that leaves the variable untouched fails.
        uint32_t remainder = 99;
        EXPECT_EQ(c.start, ring->getFrameStartSample(c.frame, remainder)) << c.rate << " frame " << c.frame;
        EXPECT_EQ(c.leading, remainder) << c.rate << " frame " << c.frame;
        // The extra blocks feed the resampler's context of 15 samples on either side. Frame 1 at
        // 16000 Hz reads 27 * 16 + 1 = 433 samples, which give (433 - 30) / 16 = 25 whole blocks
        // or 275 outputs; less 9 and 10 that is the frame's 256. One block fewer would give 264 -
        // 9 = 255, one short.
        EXPECT_EQ(c.end, ring->getFrameEndSample(c.frame, remainder)) << c.rate << " frame " << c.frame;
        EXPECT_EQ(c.trailing, remainder) << c.rate << " frame " << c.frame;
    }
}

TEST(RawAudioRing, OtherRatesAreRefused) {
    // The catcher has to exist before the call, since the refusal raises an assertion as well as
    // returning null.
    recogtest::AssertionCatcher asserts;
    EXPECT_EQ(nullptr, createRawAudioRingBuffer(10, 8000, 130, 256));
    EXPECT_EQ(1u, asserts.count());
}

// One thread appends numbered blocks over a small ring while another reads the oldest frames,
// which the appends overwrite; every read must hold exactly the samples of its frame numbers.
TEST(RawAudioRing, AReadRacingAppendsIsNeverTorn) {
    auto ring = createRawAudioRingBuffer(1, 11025, 130, 256);
    ASSERT_NE(nullptr, ring);
    // The ring starts full, so the writer's very first block already overwrites the frames being
    // read.
    appendNumbered(*ring, 11025);

    constexpr uint32_t BLOCKS = 12000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // 509 shares no factor with the ring's 11025 samples, so the place where a block crosses
        // the ring's end keeps shifting.
        appendNumbered(*ring, BLOCKS * 509, 509);
        done.store(true);
    });

    uint32_t reads = 0;
    uint32_t torn = 0;
    std::vector<int16_t> samples;
    // The second condition keeps the loop going if the writer ends before any read succeeded; the
    // ring is then still and the next read can succeed.
    while (!done.load() || reads == 0) {
        const uint32_t oldest = ring->getOldestFrameNumber();
        RawAudioSamples out{&samples, 0, 0};
        // The writer may overwrite the oldest frame between the two calls. The read then reports
        // failure, which is a correct answer and not a torn read, so it is retried with a new
        // number.
        if (!ring->getSamples(oldest, oldest + 20, out))
            continue;
        ++reads;
        // An overwritten slot holds a sample number 11025 higher, or a multiple of that, which
        // still differs after the masking to 15 bits, so mixed old and new data shows up here.
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != static_cast<int16_t>((130 * oldest + i) & 0x7FFF)) {
                ++torn;
                break;
            }
    }
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(0u, torn) << "of " << reads << " reads";
}

} // namespace
