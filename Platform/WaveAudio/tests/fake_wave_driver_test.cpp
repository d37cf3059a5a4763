// The test-driven driver: completion order, capture pushes, failure injection, mixer choice.
#include "Platform/WaveAudio/FakeWaveDriver.h"
#include "Platform/WaveAudio/tests/WaveTestSupport.h"

#include <gtest/gtest.h>

using namespace wavetest;

TEST(FakeWaveDriver, RecordsWritesAndCompletesThemInOrder) {
    FakeWaveDriver fake;
    Recorder recorder;
    WaveOut* out = nullptr;
    ASSERT_EQ(WAVE_OK, fake.openOut(out, makePcm16Mono(11025), &Recorder::callback, recorder.instance()));
    // No wait is needed: the open notification has been delivered by the time openOut returns.
    EXPECT_EQ(1u, recorder.count(WOM_OPEN));
    Buffers buffers(3, 4);
    for (auto& h : buffers.headers) {
        buffers.storage[h.user] = pattern(4, static_cast<int>(h.user));
        // Refreshed because the assignment above may have replaced the memory that data pointed
        // to.
        h.data = buffers.storage[h.user].data();
        ASSERT_EQ(WAVE_OK, out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, out->write(h));
    }
    EXPECT_TRUE(fake.waitPendingOut(3, std::chrono::milliseconds(100)));
    ASSERT_EQ(3u, fake.writes().size());
    // The driver's record holds the bytes of each write, in write order, so index 2 matches the
    // third buffer.
    EXPECT_EQ(buffers.storage[2], fake.writes()[2]);
    // Completes one buffer, the oldest, and returns how many were completed. Headers 1 and 2 stay
    // queued, which is why close() is refused next and the device remains usable.
    EXPECT_EQ(1u, fake.completeOut(1));
    EXPECT_EQ(0u, recorder.of(WOM_DONE)[0].header->user);
    EXPECT_EQ(WAVE_STILL_PLAYING, out->close());
    ASSERT_EQ(WAVE_OK, out->reset());
    // One completion by hand plus two from reset() make three, with header 2 last.
    const auto done = recorder.of(WOM_DONE);
    ASSERT_EQ(3u, done.size());
    EXPECT_EQ(2u, done[2].header->user);
    // Asking for five with an empty queue completes none and is no error.
    EXPECT_EQ(0u, fake.completeOut(5));

    // The injected result is used up by one call: the first setVolume fails, the second goes
    // through. The value is then read back unchanged, 0x1000 left and 0x3000 right.
    fake.failNext(FakeWaveDriver::Op::OutSetVolume, WAVE_NOT_SUPPORTED);
    EXPECT_EQ(WAVE_NOT_SUPPORTED, out->setVolume(0x1000));
    EXPECT_EQ(WAVE_OK, out->setVolume(0x30001000));
    EXPECT_EQ(0x30001000u, fake.outVolume());
    ASSERT_EQ(WAVE_OK, out->close());
    EXPECT_FALSE(fake.outOpen());
    EXPECT_EQ(1u, recorder.count(WOM_CLOSE));
}

TEST(FakeWaveDriver, InjectedFailureHitsTheChosenCallOnly) {
    FakeWaveDriver fake;
    // The last argument is the number of calls to let through first: headers 0 and 1 succeed,
    // header 2 gets 11, header 3 succeeds. It is set before the open, so the injection belongs to
    // the driver and not to a device.
    fake.failNext(FakeWaveDriver::Op::OutPrepare, 11, 2);
    WaveOut* out = nullptr;
    ASSERT_EQ(WAVE_OK, fake.openOut(out, makePcm16Mono(11025), nullptr, 0));
    Buffers buffers(4, 8);
    EXPECT_EQ(WAVE_OK, out->prepareHeader(buffers.headers[0]));
    EXPECT_EQ(WAVE_OK, out->prepareHeader(buffers.headers[1]));
    EXPECT_EQ(11u, out->prepareHeader(buffers.headers[2]));
    // An injected failure leaves the header unprepared, yet the count of 4 below includes that
    // call.
    EXPECT_EQ(0u, buffers.headers[2].flags);
    EXPECT_EQ(WAVE_OK, out->prepareHeader(buffers.headers[3]));
    EXPECT_EQ(4u, fake.callCount(FakeWaveDriver::Op::OutPrepare));
    // No reset is needed, since the headers were prepared but not queued.
    ASSERT_EQ(WAVE_OK, out->close());

    fake.failNext(FakeWaveDriver::Op::OpenIn, WAVE_BAD_DEVICE_ID);
    WaveIn* in = nullptr;
    EXPECT_EQ(WAVE_BAD_DEVICE_ID, fake.openIn(in, makePcm16Mono(11025), nullptr, 0));
    EXPECT_FALSE(fake.inOpen());
}

TEST(FakeWaveDriver, PushedCaptureFillsQueuedBuffersOnlyWhileRecording) {
    FakeWaveDriver fake;
    Recorder recorder;
    WaveIn* in = nullptr;
    ASSERT_EQ(WAVE_OK, fake.openIn(in, makePcm16Mono(16000), &Recorder::callback, recorder.instance()));
    Buffers buffers(3, 100);
    for (auto& h : buffers.headers) {
        ASSERT_EQ(WAVE_OK, in->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, in->addBuffer(h));
    }
    const auto data = pattern(250);
    // Before start() nothing is accepted, and the buffers stay empty for the push that follows.
    EXPECT_EQ(0u, fake.pushIn(data.data(), data.size()));
    ASSERT_EQ(WAVE_OK, in->start());
    EXPECT_TRUE(fake.inRecording());
    // 250 bytes over buffers of 100 fill two, which return at once, and leave 50 in the third.
    EXPECT_EQ(250u, fake.pushIn(data.data(), data.size()));
    ASSERT_EQ(2u, recorder.count(WIM_DATA));
    ASSERT_EQ(WAVE_OK, in->stop()); // returns the half-filled third buffer
    const auto notes = recorder.of(WIM_DATA);
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ(50u, notes[2].bytes);
    // The third buffer starts at offset 200, after the two full ones.
    EXPECT_EQ(std::vector<char>(data.begin() + 200, data.end()), notes[2].data);
    // stop() returned the last queued buffer, so close() succeeds without reset().
    ASSERT_EQ(WAVE_OK, in->close());

    // Without a topology the driver reports no mixer, like a machine that has none.
    fake.setMixerTopology(std::nullopt);
    EXPECT_EQ(0u, fake.mixerCount());
}
