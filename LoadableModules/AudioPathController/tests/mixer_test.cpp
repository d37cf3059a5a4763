// The supervisor's mixer: sample-exact mixing with saturation, the microphone as clock, queue
// limits, output on/off, and the pipe.
#include "LoadableModules/AudioPathController/AudioMixer.h"
#include "LoadableModules/AudioPathController/tests/ApcTestSupport.h"

#include <gtest/gtest.h>

using namespace apctest;

namespace {

// Feeds the mixer through its microphone and prompt proxies and looks at what reaches a recording
// output stream. The fixture's tests queue buffers and then call mixOnce() themselves, so each
// step is repeatable; the last test lets the mixer's own thread do the work. Buffers are as short
// as four samples so that expected results can be written out sample by sample.
constexpr int32_t BUFFER_BYTES = 8; // four samples per output buffer

class MixerTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = treeLogger();
    std::shared_ptr<RecordingOutputStream> output =
        std::make_shared<RecordingOutputStream>(16000, BUFFER_BYTES, 4);
    // Built with false as third argument, and the tests call mixOnce() by hand; MixerThread leaves
    // the argument out and gets a running thread. Declared after output and logger, because its
    // initialiser uses both.
    AudioMixer mixer{output, logger, false};
};

TEST_F(MixerTest, MixesPromptIntoMicrophoneSampleBySampleWithSaturation) {
    const std::vector<int16_t> mic = {30000, -30000, 100, -32768};
    const std::vector<int16_t> tts = {10000, -10000, -300, -1};
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes(mic)));
    mixer.getTtsOutProxy()->receiveAudio(makeToken(samplesToBytes(tts)));
    ASSERT_TRUE(mixer.mixOnce());
    const auto received = output->received();
    ASSERT_EQ(1u, received.size());
    // 30000 + 10000 = 40000 is clamped to 32767 and -40000 to -32768; 100 - 300 = -200 passes as
    // it is; -32768 - 1 stays at -32768 instead of wrapping to a positive value.
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, -200, -32768}), bytesToSamples(received[0]));
}

TEST_F(MixerTest, ShortPromptMixesOnlyItsSamplesAndSilentPromptLeavesMicUnchanged) {
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    // A prompt of one sample: 1 + 10 = 11, and the other three microphone samples pass unchanged.
    // The second microphone buffer finds no prompt left.
    mixer.getTtsOutProxy()->receiveAudio(makeToken(samplesToBytes({10})));
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({5, 6, 7, 8})));
    ASSERT_TRUE(mixer.mixOnce());
    ASSERT_TRUE(mixer.mixOnce());
    const auto received = output->received();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ((std::vector<int16_t>{11, 2, 3, 4}), bytesToSamples(received[0]));
    EXPECT_EQ((std::vector<int16_t>{5, 6, 7, 8}), bytesToSamples(received[1]));
}

TEST_F(MixerTest, WithoutMicrophoneNothingIsWrittenAndPromptsQueueUpToTheLimit) {
    for (int i = 0; i < 3; ++i)
        mixer.getTtsOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 1, 1, 1})));
    // False means nothing was mixed, for want of a microphone buffer, but the call still takes the
    // three prompts off the queue.
    EXPECT_FALSE(mixer.mixOnce());
    EXPECT_TRUE(output->received().empty());
    // Drained into the prompt bytes; queue is free again and takes four (the output's buffer count).
    for (int i = 0; i < 4 + 20; ++i)
        mixer.getTtsOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 1, 1, 1})));
    // 24 buffers sent, 4 queued, 20 dropped. The log lines checked below are those for the 10th
    // and the 20th drop.
    EXPECT_EQ(20u, mixer.ttsProxy().getDropped());
    EXPECT_TRUE(logger->has(
        LOG_LEVEL_INFO, L"receiveAudio() in mixer discarded buffer to queue limit of 4 total dropped: 10"));
    EXPECT_TRUE(logger->has(
        LOG_LEVEL_INFO, L"receiveAudio() in mixer discarded buffer to queue limit of 4 total dropped: 20"));
}

TEST_F(MixerTest, SixthMicrophoneBufferIsDropped) {
    for (int i = 0; i < 6; ++i)
        mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    // The microphone queue holds five buffers here; the sixth is counted as dropped and the
    // earlier ones stay.
    EXPECT_EQ(5, mixer.getMicOutProxy()->getNumPendingBuffers());
    EXPECT_EQ(1u, mixer.micProxy().getDropped());
}

TEST_F(MixerTest, AiChangeStopsMixingAndHeadsetConnectResumes) {
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    // Compared with a count taken just before, so resets made while the mixer was set up do not
    // matter.
    const int resetsBefore = output->resets();
    mixer.onAiChange(AI_TYPE_WIRED_ANALOG);
    EXPECT_GT(output->resets(), resetsBefore);
    EXPECT_EQ(0, mixer.getMicOutProxy()->getNumPendingBuffers());
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    // The change emptied the queue, and a buffer that arrives afterwards is not mixed either until
    // a headset connects.
    EXPECT_FALSE(mixer.mixOnce());

    HeadsetInfo info;
    mixer.onHeadsetConnect(info);
    mixer.getMicOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    EXPECT_TRUE(mixer.mixOnce());
}

TEST_F(MixerTest, HeldResetsLeaveThePromptQueueButSetOutputActiveStillResets) {
    mixer.setIgnoreResets(true);
    mixer.getTtsOutProxy()->receiveAudio(makeToken(samplesToBytes({1, 2, 3, 4})));
    const int resetsBefore = output->resets();
    mixer.getTtsOutProxy()->reset();
    // While resets are held, reset() on the prompt proxy neither empties its queue nor reaches the
    // output.
    EXPECT_EQ(1, mixer.getTtsOutProxy()->getNumPendingBuffers());
    EXPECT_EQ(resetsBefore, output->resets());

    mixer.setOutputActive(true);
    // setOutputActive() clears the queue and resets the output in spite of the hold, and leaves
    // the hold itself in force.
    EXPECT_EQ(0, mixer.getTtsOutProxy()->getNumPendingBuffers());
    EXPECT_GT(output->resets(), resetsBefore);
    EXPECT_TRUE(mixer.ttsProxy().isHeld());
}

TEST(MixerThread, PipeCarriesMicrophoneThroughTheRunningMixer) {
    auto output = std::make_shared<RecordingOutputStream>(16000, BUFFER_BYTES, 4);
    auto input = std::make_shared<ManualInputStream>(16000);
    auto logger = treeLogger();
    auto mixer = std::make_shared<AudioMixer>(output, logger);
    // The thread drops what the microphone queued before it started.
    ASSERT_TRUE(logger->waitForText(L"AudioMixer's run() started"));
    {
        // The pipe is a receiver of the input for as long as it lives; the end of the block takes
        // it off again.
        AudioPipe pipe(input, mixer->getMicOutProxy(), nullptr);
        EXPECT_EQ(1u, input->receiverCount());
        input->deliver(samplesToBytes({9, 8, 7, 6}));
        // Waits inside the block, so the buffer has reached the output before the pipe goes.
        ASSERT_TRUE(output->waitForBuffers(1));
    }
    EXPECT_EQ(0u, input->receiverCount());
    EXPECT_EQ((std::vector<int16_t>{9, 8, 7, 6}), bytesToSamples(output->received()[0]));
    EXPECT_TRUE(mixer->isRunning());
    mixer.reset(); // joins the thread
}

} // namespace
