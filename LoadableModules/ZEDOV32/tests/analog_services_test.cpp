// The PC input gain over mixer topologies, the output volume and the null services.
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "LoadableModules/ZEDOV32/tests/TestDataRoot.h"

#include "Platform/WaveAudio/FakeWaveDriver.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace DidaruzuDovodoro::Audio;
using testsupport::CapturingLogger;
using namespace DidaruzuDovodoro::Platform::WaveAudio;

namespace {

const auto& g_root = zedov32_test::dataRoot();

TEST(ZeDov32AnalogInput, GainConversion) {
    EXPECT_EQ(ZeDov32AnalogInput::dbToValue(38.6f), 65535);
    EXPECT_EQ(ZeDov32AnalogInput::dbToValue(26.6f), 48059);
    EXPECT_NEAR(ZeDov32AnalogInput::valueToDb(65535), 38.6f, 1e-3);
    EXPECT_NEAR(ZeDov32AnalogInput::valueToDb(0), -6.4f, 0.01);    // below the usable range
    EXPECT_EQ(ZeDov32AnalogInput::dbToValue(-2.1812496f), 0x1800); // the lowest gain
}

TEST(ZeDov32AnalogInput, GainThroughTheDefaultMixer) {
    auto fake = std::make_shared<FakeWaveDriver>();
    ZeDov32AnalogInput input(nullptr, 11025, fake);
    ASSERT_TRUE(input.isGainUsable());
    EXPECT_FLOAT_EQ(input.getMinInputGain(), -2.1812496f);
    EXPECT_FLOAT_EQ(input.getMaxInputGain(), 38.6f);
    EXPECT_NEAR(input.getInputGain(), 26.6f, 1e-3); // the model starts at 48059
    EXPECT_NEAR(input.calcClosestGain(100.0f), 38.6f, 1e-3);
    EXPECT_NEAR(input.calcClosestGain(-50.0f), -2.18f, 1e-2);

    auto& mixer = *fake->mixerModel();
    mixer.setValue(DEFAULT_LOUDNESS_CONTROL_ID, 1);
    EXPECT_NEAR(input.setInputGainInDb(100.0f), 38.6f, 1e-3);
    uint32_t volume = 0;
    uint32_t boost = 1;
    mixer.getValue(DEFAULT_VOLUME_CONTROL_ID, volume);
    mixer.getValue(DEFAULT_LOUDNESS_CONTROL_ID, boost);
    EXPECT_EQ(volume, 65535u);
    EXPECT_EQ(boost, 0u);
    EXPECT_NEAR(input.getInputGain(), 38.6f, 1e-3);

    input.disableGainService();
    EXPECT_EQ(input.setInputGainInDb(10.0f), 0.0f);
    EXPECT_EQ(input.getInputGain(), 0.0f);
    EXPECT_EQ(input.getMaxInputGain(), 0.0f);
}

TEST(ZeDov32AnalogInput, UnusableGainTopologies) {
    struct Case {
        const char* name;
        std::optional<MixerTopology> topology;
        bool failOpen;
        const wchar_t* warning;
    };
    MixerTopology analogOnly = defaultMixerTopology();
    for (auto& line : analogOnly.lines)
        if (line.isSource)
            line.info.componentType = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    const Case cases[] = {
        {"no mixer", std::nullopt, false, L"ZeDov32AnalogInput: No wave mixer available"},
        {"mixer open fails", defaultMixerTopology(), true,
         L"ZeDov32AnalogInput: Using Null input gain service"},
        {"analog source only", analogOnly, false,
         L"ZeDov32AnalogInput: No active input or line control found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeWaveDriver>();
        fake->setMixerTopology(c.topology);
        if (c.failOpen)
            fake->failNext(FakeWaveDriver::Op::OpenMixer, WAVE_ERROR);
        auto logger = std::make_shared<CapturingLogger>();
        ZeDov32AnalogInput input(logger, 11025, fake);
        EXPECT_FALSE(input.isGainUsable());
        EXPECT_TRUE(logger->waitForText(c.warning, std::chrono::milliseconds(0)));
        EXPECT_EQ(input.setInputGainInDb(20.0f), 0.0f);
        EXPECT_EQ(input.calcClosestGain(20.0f), 0.0f);
        EXPECT_EQ(input.getMinInputGain(), 0.0f);
    }
}

TEST(AnalogAudioInput, StreamFormatAndCaptureGate) {
    auto fake = std::make_shared<FakeWaveDriver>();
    auto logger = std::make_shared<CapturingLogger>();
    ZeDov32AnalogInput input(logger, 16000, fake);
    EXPECT_EQ(fake->inFormat().sampleRate, 16000u);
    EXPECT_THROW(input.getInputStream(1), std::invalid_argument);
    EXPECT_TRUE(logger->waitForText(L"Unsupported stream requested from AnalogAudioInput: 1",
                                    std::chrono::milliseconds(0)));
    EXPECT_FALSE(input.speechDetectControl(1));
    EXPECT_FALSE(input.getSupportFeatures().supportsMultiMicSpeechDetect);

    struct Receiver : InputAudioReceiver {
        void receiveAudio(std::shared_ptr<AudioPacketToken>) override {}
    };
    auto receiver = std::make_shared<Receiver>();
    input.getInputStream(0)->start(receiver);
    ASSERT_TRUE(fake->waitRecording(true, std::chrono::seconds(5)));
    input.deactivate();
    EXPECT_TRUE(fake->waitRecording(false, std::chrono::seconds(5)));
    input.suspendInput();
    input.activate(); // still suspended
    EXPECT_FALSE(fake->inRecording());
    input.startCapture();
    EXPECT_TRUE(fake->waitRecording(true, std::chrono::seconds(5)));
    input.getInputStream(0)->stop(receiver);
}

TEST(ZeDov32AnalogOutput, VolumeAndRate) {
    auto fake = std::make_shared<FakeWaveDriver>();
    ZeDov32AnalogOutput output(nullptr, fake);
    EXPECT_EQ(output.getMaxUsableVolume(), 0xFFFF);
    EXPECT_EQ(output.getMinUsableVolume(), 4096);
    EXPECT_EQ(output.getSpeechOutDelay(), 0);
    EXPECT_THROW(output.getOutputStream(1), std::invalid_argument);
    EXPECT_EQ(output.getOutputStream(0), output.getOutputStream(0));

    output.setOutputVolume(0x8000);
    EXPECT_EQ(fake->outVolume(), 0x80008000u);
    output.setOutputVolume(0x30001000); // both channels given
    EXPECT_EQ(output.getOutputVolume(), 0x2000);
    output.setOutputVolume(0x1234);

    EXPECT_TRUE(output.setSampleRate(22050)); // reopening keeps the volume
    EXPECT_EQ(fake->outOpenCount(), 2u);
    EXPECT_EQ(fake->outVolume(), 0x12341234u);

    output.setSilent(true);
    output.setOutputVolume(0x4000);
    EXPECT_EQ(fake->outVolume(), 0x12341234u);

    fake->failNext(FakeWaveDriver::Op::OutGetVolume, WAVE_ERROR);
    EXPECT_THROW(output.getOutputVolume(), std::runtime_error);
    output.setSilent(false);
    fake->failNext(FakeWaveDriver::Op::OutSetVolume, WAVE_ERROR);
    EXPECT_THROW(output.setOutputVolume(0x4000), std::runtime_error);
}

TEST(ZeDov32AnalogOutput, DeactivateDropsPendingAudio) {
    auto fake = std::make_shared<FakeWaveDriver>();
    ZeDov32AnalogOutput output(nullptr, fake);
    auto stream = output.getOutputStream(0);
    auto token = stream->getBuffer();
    stream->receiveAudio(token);
    EXPECT_EQ(stream->getNumPendingBuffers(), 1);
    output.deactivateOutput();
    EXPECT_EQ(stream->getNumPendingBuffers(), 0);
    stream->receiveAudio(stream->getBuffer()); // discarded while deactivated
    EXPECT_EQ(fake->writes().size(), 1u);
    output.activateOutput();
    stream->receiveAudio(stream->getBuffer());
    EXPECT_EQ(fake->writes().size(), 2u);
}

TEST(NullServices, AnswerNeutrally) {
    NullAudioInterfaceService status;
    HeadsetInfo info;
    info.aiType = 7;
    EXPECT_TRUE(status.isAvailable());
    EXPECT_FALSE(status.getHeadsetInfo(info));
    EXPECT_EQ(info.aiType, 7);
    EXPECT_FALSE(status.restartConnection());
    status.setFakeHeadsetId("wired-1");
    EXPECT_EQ(status.getFakeHeadsetId(), "wired-1");
    status.setFakeHeadsetId(nullptr);
    EXPECT_EQ(status.getFakeHeadsetId(), "");

    NullSidetoneService sidetone;
    sidetone.enableSidetone();
    EXPECT_FALSE(sidetone.isSidetoneEnabled());
    EXPECT_EQ(sidetone.setSidetoneGain(50.0f), 0.0f);
    EXPECT_EQ(sidetone.getMaxSidetoneGain(), 0.0f);
}

} // namespace
