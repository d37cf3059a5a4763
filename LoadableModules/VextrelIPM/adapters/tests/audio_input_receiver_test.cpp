// The audio input receiver: packets reach the C callback in place and go back to their producer
// exactly when the terminal library returns their buffer, or when the receiver goes.
#include "CallbackRecorder.h"

#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using namespace VextrelApplication;

namespace {

// A producer's packet pool: counts the packets that came back.
class Producer {
public:
    Producer()
        : m_return(std::make_shared<AudioPacketReturnFunction>([this](std::shared_ptr<AudioPacket> packet) {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_returned.push_back(packet->sequenceNumber);
          })) {}

    template <class Packet> std::shared_ptr<AudioPacketToken> token(int32_t format, int32_t sequence) {
        auto packet = std::make_shared<Packet>();
        packet->format = format;
        packet->sequenceNumber = sequence;
        packet->sampleRate = 11025 + sequence;
        return std::make_shared<AudioPacketToken>(packet, m_return);
    }
    std::shared_ptr<AudioPacketToken> raw(int32_t sequence) {
        return token<RawAudioPacket>(PACKET_FORMAT_RAW, sequence);
    }
    std::shared_ptr<AudioPacketToken> feature(int32_t sequence) {
        return token<FeatureAudioPacket>(PACKET_FORMAT_FEATURE, sequence);
    }
    std::vector<int32_t> returned() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_returned;
    }

private:
    std::mutex m_mutex;
    std::vector<int32_t> m_returned;
    std::shared_ptr<AudioPacketReturnFunction> m_return;
};

struct Delivery {
    void* data;
    uint32_t length;
    uint32_t format;
    uint32_t packetWord;
};
std::mutex g_deliveriesMutex;
std::vector<Delivery> g_deliveries;

void inputCallback(void* data, uint32_t length, uint32_t format, uint32_t packetWord) {
    std::lock_guard<std::mutex> lock(g_deliveriesMutex);
    g_deliveries.push_back({data, length, format, packetWord});
}
std::vector<Delivery> takeDeliveries() {
    std::lock_guard<std::mutex> lock(g_deliveriesMutex);
    std::vector<Delivery> result;
    result.swap(g_deliveries);
    return result;
}

class AudioInputReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { takeDeliveries(); }
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    Producer producer;
};

TEST_F(AudioInputReceiverTest, PacketsReachTheCallbackInPlaceAndReturnByAddress) {
    auto receiver = std::make_shared<AudioInputReceiverQXLD>(logger);
    EXPECT_EQ(receiver->getInputMode(), 3u);
    receiver->setCallback(inputCallback);

    auto raw1 = producer.raw(1);
    auto feature2 = producer.feature(2);
    auto raw3 = producer.raw(3);
    void* raw1Record = &downcastToRawPacket(raw1)->data;
    void* feature2Record = &downcastToFeaturePacket(feature2)->data;
    void* raw3Record = &downcastToRawPacket(raw3)->data;
    receiver->receiveAudio(std::move(raw1));
    receiver->receiveAudio(std::move(feature2));
    receiver->receiveAudio(std::move(raw3));

    const auto deliveries = takeDeliveries();
    ASSERT_EQ(deliveries.size(), 3u);
    const struct {
        void* data;
        uint32_t length;
        uint32_t format;
        uint32_t word;
    } expected[] = {
        {raw1Record, sizeof(SYSAUDIO_AUDIO_RAW_DATA), 0, 11026},
        {feature2Record, sizeof(SYSAUDIO_AUDIO_FEATURE_DATA), 1, 11027},
        {raw3Record, sizeof(SYSAUDIO_AUDIO_RAW_DATA), 0, 11028},
    };
    for (size_t i = 0; i < deliveries.size(); ++i) {
        EXPECT_EQ(deliveries[i].data, expected[i].data) << i;
        EXPECT_EQ(deliveries[i].length, expected[i].length) << i;
        EXPECT_EQ(deliveries[i].format, expected[i].format) << i;
        EXPECT_EQ(deliveries[i].packetWord, expected[i].word) << i;
    }
    EXPECT_EQ(sizeof(SYSAUDIO_AUDIO_FEATURE_DATA), 100u);
    // Held, not returned, when receiveAudio returns.
    EXPECT_TRUE(producer.returned().empty());
    EXPECT_EQ(receiver->heldCount(), 3u);

    // Out of order, with the wrong format argument, twice, and an address never delivered.
    receiver->returnInputBuffer(feature2Record, 0);
    EXPECT_EQ(producer.returned(), (std::vector<int32_t>{2}));
    receiver->returnInputBuffer(feature2Record, 1);
    int unknown = 0;
    receiver->returnInputBuffer(&unknown, 0);
    EXPECT_EQ(producer.returned(), (std::vector<int32_t>{2}));
    receiver->returnInputBuffer(raw3Record, 1);
    EXPECT_EQ(producer.returned(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(receiver->heldCount(), 1u);

    // The rest comes back with the receiver.
    receiver.reset();
    EXPECT_EQ(producer.returned(), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(AudioInputReceiverTest, InputModeDoesNotChangeDelivery) {
    AudioInputReceiverQXLD receiver(logger);
    receiver.setCallback(inputCallback);
    for (const uint32_t mode : {1u, 0u}) {
        receiver.setInputMode(mode, 7);
        EXPECT_EQ(receiver.getInputMode(), mode);
        receiver.receiveAudio(producer.feature(static_cast<int32_t>(mode)));
        const auto deliveries = takeDeliveries();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].format, 1u);
        EXPECT_EQ(deliveries[0].length, 100u);
    }
    EXPECT_EQ(receiver.heldCount(), 2u);
}

TEST_F(AudioInputReceiverTest, RejectedPacketsAreNeitherDeliveredNorHeld) {
    AudioInputReceiverQXLD receiver(logger);
    receiver.setCallback(inputCallback);
    struct Case {
        const char* name;
        std::shared_ptr<AudioPacketToken> token;
        const char* error;
    };
    // A raw-format header on a feature packet: the view fails; held packets would drain the pool.
    auto mislabelled = producer.token<FeatureAudioPacket>(PACKET_FORMAT_RAW, 10);
    const std::vector<Case> cases = {
        {"unknown format", producer.token<AdpcmAudioPacket>(PACKET_FORMAT_ADPCM, 11),
         "AudioInputReceiverQXLD Received unknown audio packet format"},
        {"packet of another type", mislabelled, "Failed to downcast Audio Input Packet From Token"},
        {"token without packet", std::make_shared<AudioPacketToken>(),
         "Invalid audio token to downcast into audio packet"},
        {"no token", nullptr, "Invalid audio token to downcast into audio packet"},
    };
    mislabelled.reset();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            receiver.receiveAudio(testCase.token);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), testCase.error);
        }
    }
    EXPECT_TRUE(takeDeliveries().empty());
    EXPECT_EQ(receiver.heldCount(), 0u);
    EXPECT_EQ(logger->records(), (std::vector<testsupport::LogLine>{
                                     {DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                      L"AudioInputReceiverQXLD Received unknown audio packet format: 2"}}));
}

TEST_F(AudioInputReceiverTest, WithoutCallbackPacketsGoBackAtOnce) {
    AudioInputReceiverQXLD receiver(logger);
    receiver.receiveAudio(producer.raw(1));
    receiver.setCallback(inputCallback);
    receiver.receiveAudio(producer.raw(2));
    receiver.setCallback(nullptr);
    receiver.receiveAudio(producer.feature(3));
    EXPECT_EQ(producer.returned(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(takeDeliveries().size(), 1u);
    EXPECT_EQ(receiver.heldCount(), 1u);
}

} // namespace
