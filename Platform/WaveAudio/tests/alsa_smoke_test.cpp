// The ALSA backend against ALSA's own null and file PCM plugins, through a private configuration.
#include "Platform/WaveAudio/tests/WaveTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace wavetest;

namespace {

// Gives each test a private ALSA configuration in a temporary folder. Playback through waveout
// lands in played.raw and capture through wavein is read from capture.raw, with the null plugin
// standing in for the hardware under both.
class AlsaSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        config = dir / "asound.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the environment variable points ALSA to it.
        std::ofstream(config) << "pcm.wavenull { type null }\n"
                                 "pcm.waveout { type file slave.pcm \"wavenull\" file \""
                              << (dir / "played.raw") << "\" format \"raw\" }\n"
                              << "pcm.wavein { type file slave.pcm \"wavenull\" file \"/dev/null\" infile \""
                              << (dir / "capture.raw") << "\" format \"raw\" }\n";
        // Set before ALSA first reads its configuration in this program; no sound card is used.
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    TempDir dir;
    std::string config;
};

} // namespace

TEST_F(AlsaSmoke, PlaysIntoAndCapturesFromPluginDevicesWithoutHardware) {
    auto driver = WaveDriver::create("alsa:out=waveout;in=wavein");
    Recorder recorder;
    WaveOut* out = nullptr;
    const WaveResult opened =
        driver->openOut(out, makePcm16Mono(11025), &Recorder::callback, recorder.instance());
    // A skip leaves the test here, so an ALSA installation without these plugins is not counted as
    // a failure and the null handle is not used below.
    if (opened != WAVE_OK)
        GTEST_SKIP() << "ALSA plugin PCMs not usable here: " << resultName(opened);
    Buffers buffers(4, 2048);
    std::vector<char> played;
    for (auto& h : buffers.headers) {
        // The assignment may replace the buffer's memory, hence the new data pointer before
        // prepare. user still holds the index set by Buffers, and played gathers the expected 4 *
        // 2048 = 8192 bytes.
        buffers.storage[h.user] = pattern(2048, static_cast<int>(h.user));
        h.data = buffers.storage[h.user].data();
        played.insert(played.end(), buffers.storage[h.user].begin(), buffers.storage[h.user].end());
        ASSERT_EQ(WAVE_OK, out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, out->write(h));
    }
    // close() answers WAVE_STILL_PLAYING while headers are queued, so all four have to come back
    // first.
    ASSERT_TRUE(recorder.waitCount(WOM_DONE, 4));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(i, recorder.of(WOM_DONE)[i].header->user);
    ASSERT_EQ(WAVE_OK, out->close());
    // The file plugin saw what was written (it may still hold less than a period back).
    const auto file = readFile(dir / "played.raw");
    // The comparison below covers just the bytes present in the file, so a missing tail passes; an
    // empty file would pass as well and is ruled out here.
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), played.begin()));

    // Written before openIn because wavein takes its input from this path. 8192 bytes are ample
    // for the two buffers of 1024.
    writeFile(dir / "capture.raw", pattern(8192, 5));
    WaveIn* in = nullptr;
    ASSERT_EQ(WAVE_OK, driver->openIn(in, makePcm16Mono(11025), &Recorder::callback, recorder.instance()));
    Buffers capture(2, 1024);
    for (auto& h : capture.headers) {
        ASSERT_EQ(WAVE_OK, in->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, in->addBuffer(h));
    }
    ASSERT_EQ(WAVE_OK, in->start());
    ASSERT_TRUE(recorder.waitCount(WIM_DATA, 2));
    for (const auto& note : recorder.of(WIM_DATA))
        EXPECT_EQ(1024u, note.bytes);
    // Stops recording and hands back whatever is queued, which close() requires. The device stays
    // open because openMixer below takes it as its input.
    ASSERT_EQ(WAVE_OK, in->reset());
    // No control device in this configuration: the mixer is reported absent.
    EXPECT_EQ(0u, driver->mixerCount());
    Mixer* mixer = nullptr;
    EXPECT_EQ(WAVE_BAD_DEVICE_ID, driver->openMixer(mixer, in));
    ASSERT_EQ(WAVE_OK, in->close());
}

TEST_F(AlsaSmoke, UnknownPcmFailsToOpen) {
    auto driver = WaveDriver::create("alsa:nosuchpcm");
    WaveOut* out = nullptr;
    // Any failure code is accepted, since the test is about the handle staying null. No callback
    // is needed, as null is allowed.
    EXPECT_NE(WAVE_OK, driver->openOut(out, makePcm16Mono(11025), nullptr, 0));
    EXPECT_EQ(nullptr, out);
}
