// Audio input: the streams chosen for each interface type, start and stop, and packets of a real
// pool delivered through the module's receiver to a C callback and handed back to the pool.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"

#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"

#include <mutex>

using namespace bridgetest;

namespace {

struct Delivered {
    void* data;
    uint32_t length;
    uint32_t format;
};
std::mutex g_deliveredMutex;
std::vector<Delivered> g_delivered;

void recordInput(void* data, uint32_t length, uint32_t format, uint32_t) {
    std::lock_guard<std::mutex> lock(g_deliveredMutex);
    g_delivered.push_back({data, length, format});
}

class AudioInputTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_deliveredMutex);
            g_delivered.clear();
        }
        record->inputService = input;
        record->audioPathControlService = apc;
        record->speechPerformanceTrackingService = tracking;
        record->audioInputReceiver = receiver;
    }
    FakeInputStream& stream(int32_t format) { return *input->streams.at(format); }

    std::shared_ptr<FakeInputService> input = std::make_shared<FakeInputService>();
    std::shared_ptr<FakeAudioPathControl> apc = std::make_shared<FakeAudioPathControl>();
    std::shared_ptr<FakeTracking> tracking = std::make_shared<FakeTracking>();
    std::shared_ptr<VextrelApplication::AudioInputReceiverQXLD> receiver =
        std::make_shared<VextrelApplication::AudioInputReceiverQXLD>(logger);
};

TEST_F(AudioInputTest, WiredInterfaceStartsOneRawStream) {
    apc->aiId = 100;
    EXPECT_TRUE(QXLD_AudioInputStart());
    EXPECT_EQ(std::vector<std::string>{"getInputStream 0"}, input->log.get());
    EXPECT_EQ((std::vector<std::string>{"prepare", "start"}), stream(0).log.get());
    EXPECT_EQ(std::vector<std::string>{"loopbackDelay 100"}, tracking->log.get());
    EXPECT_FALSE(record->auxInputAudioStream.lock());
    EXPECT_EQ(0u, receiver->getInputMode());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Starting input without aux input stream."));
    EXPECT_TRUE(record->audioInputActive);
}

TEST_F(AudioInputTest, TwoStreamInterfacesStartBothStreams) {
    for (const int32_t type :
         {DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET, DidaruzuDovodoro::Audio::AI_TYPE_AUDIO_CARD}) {
        SetUp();
        logger->clear();
        input->streams.clear();
        input->log.calls.clear();
        apc->aiType = type;
        EXPECT_TRUE(QXLD_AudioInputStart()) << type;
        EXPECT_EQ((std::vector<std::string>{"getInputStream 2", "getInputStream 3"}), input->log.get());
        EXPECT_EQ(1u, stream(2).receiverCount());
        EXPECT_EQ(1u, stream(3).receiverCount());
        EXPECT_EQ(1u, receiver->getInputMode());
        EXPECT_EQ(0u, logger->size()) << logger->dump();
        EXPECT_TRUE(QXLD_AudioInputStop());
        EXPECT_EQ(0u, stream(2).receiverCount());
        EXPECT_EQ(0u, stream(3).receiverCount());
        TearDown();
    }
}

TEST_F(AudioInputTest, ASecondStartKeepsTheStreamsThatDeliver) {
    EXPECT_TRUE(QXLD_AudioInputStart());
    const auto first = input->streams.at(0);
    input->streams.clear(); // the interface would now hand out other streams
    EXPECT_TRUE(QXLD_AudioInputStart());
    EXPECT_EQ(first.get(), record->inputAudioStream.lock().get());
    EXPECT_EQ(1u, first->receiverCount());
    EXPECT_TRUE(QXLD_AudioInputStop());
    EXPECT_EQ(0u, first->receiverCount());
}

TEST_F(AudioInputTest, StopReportsWhatItCouldNotStop) {
    EXPECT_FALSE(QXLD_AudioInputStop());
    EXPECT_EQ(0u, logger->size()) << logger->dump();

    EXPECT_TRUE(QXLD_AudioInputStart());
    record->audioInputReceiver.reset();
    EXPECT_FALSE(QXLD_AudioInputStop());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Attempt to stop audio input without a QXLD receiver"));
    EXPECT_FALSE(record->audioInputActive);
}

TEST_F(AudioInputTest, MissingPartsLeaveInputStopped) {
    record->inputService.reset();
    EXPECT_TRUE(QXLD_AudioInputConfigure());
    EXPECT_FALSE(record->inputAudioStream.lock());
    EXPECT_FALSE(QXLD_AudioInputStart());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Attempt to start audio input without stream and/or QXLD receiver"));

    record->inputService = input;
    record->audioPathControlService.reset();
    EXPECT_FALSE(QXLD_AudioInputConfigure());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"No audio path control service to configure input audio"));

    record->audioPathControlService = apc;
    record->speechPerformanceTrackingService.reset();
    input->noStreams = true;
    EXPECT_FALSE(QXLD_AudioInputConfigure());
    EXPECT_TRUE(logger->has(
        DidaruzuDovodoro::LOG_LEVEL_WARN,
        L"Unable to set audio loopback delay.  Speech Performance Tracking Service not available."));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"No valid input stream to configure input audio."));
}

TEST_F(AudioInputTest, ExceptionsAreLoggedAndLeaveInputStopped) {
    for (const Mode mode : {Mode::ThrowsStd, Mode::ThrowsOther}) {
        logger->clear();
        input->mode = mode;
        EXPECT_FALSE(QXLD_AudioInputStart());
        expectFailureLines(mode, L"QXLD_AudioInputStart");
        EXPECT_FALSE(record->audioInputActive);
    }
    releaseRecord();
    EXPECT_FALSE(QXLD_AudioInputStart());
    EXPECT_FALSE(QXLD_AudioInputStop());
    EXPECT_FALSE(QXLD_AudioInputConfigure());
}

TEST_F(AudioInputTest, DeliveredBuffersGoBackToTheirPool) {
    QXLD_SetupAudioInputNotification(recordInput);
    ASSERT_TRUE(QXLD_AudioInputStart());
    FakeInputStream& raw = stream(0);
    raw.deliver(320);
    raw.deliver(320);
    std::vector<Delivered> delivered;
    {
        std::lock_guard<std::mutex> lock(g_deliveredMutex);
        delivered = g_delivered;
    }
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(sizeof(SYSAUDIO_AUDIO_RAW_DATA), delivered[0].length);
    EXPECT_EQ(0u, delivered[0].format);
    EXPECT_EQ(160, static_cast<SYSAUDIO_AUDIO_RAW_DATA*>(delivered[0].data)->sampleCount);
    EXPECT_EQ(2u, raw.pool->getNumFreePackets());

    int unrelated = 0;
    QXLD_ReturnInputBuffer(&unrelated, 0);
    EXPECT_EQ(2u, raw.pool->getNumFreePackets());
    QXLD_ReturnInputBuffer(delivered[0].data, 0);
    EXPECT_EQ(3u, raw.pool->getNumFreePackets());
    QXLD_ReturnInputBuffer(delivered[1].data, 0);
    EXPECT_EQ(4u, raw.pool->getNumFreePackets());
    EXPECT_EQ(0u, receiver->heldCount());
}

TEST_F(AudioInputTest, WithoutTheReceiverNothingIsInstalledOrReturned) {
    record->audioInputReceiver.reset();
    QXLD_SetupAudioInputNotification(recordInput);
    QXLD_ReturnInputBuffer(nullptr, 0);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Attempt to register audio input receiver without a QXLD receiver"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Attempt to return an input buffer without a QXLD receiver"));
}

} // namespace
