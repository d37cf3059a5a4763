// Packet records, token return path, downcasts and the packet pool.
#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string whatOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(AudioPacket, NewPacketDefaults) {
    RawAudioPacket packet;
    EXPECT_EQ(packet.format, PACKET_FORMAT_NONE);
    EXPECT_EQ(packet.sequenceNumber, 0);
    EXPECT_EQ(packet.sampleRate, 0);
    EXPECT_TRUE(packet.data.buffer.empty());
    EXPECT_EQ(packet.data.bitsPerSample, 16);
}

TEST(AudioPacket, RefreshSamplesFollowsBuffer) {
    SYSAUDIO_AUDIO_RAW_DATA raw;
    EXPECT_EQ(whatOf([&] { raw.refreshSamples(); }), "Trying to dereference [0] on an empty audio buffer");
    EXPECT_EQ(raw.samples, nullptr);
    raw.buffer.resize(5);
    raw.pointSamplesAtBuffer();
    EXPECT_EQ(raw.sampleCount, 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(raw.samples), raw.buffer.data());
}

TEST(AudioPacketToken, ReturnsPacketToLiveOwnerOnly) {
    auto packet = std::make_shared<RawAudioPacket>();
    std::shared_ptr<AudioPacket> returned;
    auto giveBack =
        std::make_shared<AudioPacketReturnFunction>([&](std::shared_ptr<AudioPacket> p) { returned = p; });
    {
        auto token = std::make_shared<AudioPacketToken>(packet, giveBack);
        auto second = token; // the last reference decides
        token.reset();
        EXPECT_EQ(returned, nullptr);
    }
    EXPECT_EQ(returned, packet);

    returned.reset();
    std::weak_ptr<AudioPacket> watch = packet;
    auto token = std::make_shared<AudioPacketToken>(std::move(packet), giveBack);
    giveBack.reset(); // owner gone
    token.reset();
    EXPECT_EQ(returned, nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(AudioPacketToken, ThrowingReturnFunctionIsSwallowed) {
    auto giveBack = std::make_shared<AudioPacketReturnFunction>(
        [](std::shared_ptr<AudioPacket>) { throw std::runtime_error("boom"); });
    auto token = std::make_shared<AudioPacketToken>(std::make_shared<RawAudioPacket>(), giveBack);
    EXPECT_NO_THROW(token.reset());
}

TEST(AudioPacketToken, Downcasts) {
    EXPECT_EQ(whatOf([] { downcastToRawPacket(nullptr); }),
              "Invalid audio token to downcast into audio packet");
    auto feature = std::make_shared<AudioPacketToken>(std::make_shared<FeatureAudioPacket>(),
                                                      std::weak_ptr<AudioPacketReturnFunction>());
    EXPECT_EQ(whatOf([&] { downcastToRawPacket(feature); }),
              "Failed to downcast Audio Input Packet From Token");
    EXPECT_EQ(downcastToFeaturePacket(feature), feature->packet);
}

TEST(AudioPacketFactory, BlocksWhenEmptyAndHandsOutReturnedPacket) {
    auto pool = std::make_shared<RawAudioPacketFactory>(3, nullptr);
    auto a = pool->getPacketToken();
    auto b = pool->getPacketToken();
    auto c = pool->getPacketToken();
    std::set<AudioPacket*> distinct{a->packet.get(), b->packet.get(), c->packet.get()};
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(pool->getPacketToken(0), nullptr);

    AudioPacket* const released = b->packet.get();
    auto waiter = std::async(std::launch::async, [&] { return pool->getPacketToken(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    b.reset();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get()->packet.get(), released);
    EXPECT_EQ(pool->getPacketsInUseHighWater(), 3u);
}

TEST(AudioPacketFactory, RoundRobinAndHighWater) {
    auto pool = std::make_shared<RawAudioPacketFactory>(5, nullptr);
    AudioPacket* first = nullptr;
    {
        auto t1 = pool->getPacketToken();
        auto t2 = pool->getPacketToken();
        auto t3 = pool->getPacketToken();
        first = t1->packet.get();
        t1.reset(); // returned first of the three
    }
    EXPECT_EQ(pool->getPacketsInUseHighWater(), 3u);
    EXPECT_EQ(pool->getNumFreePackets(), 5u);
    // The returned packets queue behind the two that were never out.
    auto x = pool->getPacketToken();
    auto y = pool->getPacketToken();
    EXPECT_NE(x->packet.get(), first);
    EXPECT_NE(y->packet.get(), first);
    EXPECT_EQ(pool->getPacketToken()->packet.get(), first);
}

TEST(AudioPacketFactory, TokenOutlivingPoolFreesPacket) {
    auto pool = std::make_shared<RawAudioPacketFactory>(2, nullptr);
    auto token = pool->getPacketToken();
    std::weak_ptr<AudioPacket> watch = token->packet;
    pool.reset();
    EXPECT_FALSE(watch.expired());
    token.reset();
    EXPECT_TRUE(watch.expired());
}

// Once each packet has been out, new tokens are made in the storage of the dropped ones.
TEST(AudioPacketFactory, TokensAreMadeInTheStorageOfDroppedTokens) {
    auto pool = std::make_shared<RawAudioPacketFactory>(4, nullptr);
    std::set<AudioPacketToken*> first;
    {
        std::vector<std::shared_ptr<AudioPacketToken>> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(pool->getPacketToken());
        for (const auto& token : out)
            first.insert(token.get());
    }
    // Tokens made elsewhere meanwhile take what the global allocator has just been given back.
    std::vector<std::shared_ptr<AudioPacketToken>> elsewhere;
    for (int i = 0; i < 8; ++i)
        elsewhere.push_back(std::make_shared<AudioPacketToken>());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<AudioPacketToken>> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(pool->getPacketToken());
        for (const auto& token : out)
            EXPECT_EQ(first.count(token.get()), 1u) << "round " << round;
    }
    EXPECT_EQ(pool->getNumFreePackets(), 4u);
}

TEST(InputAudioReceiverShim, ForwardsAndRefusesEmptyFunction) {
    AudioPacketTokenPtr seen;
    DidaruzuDovodoro::Audio::InputAudioReceiverShim shim([&](AudioPacketTokenPtr t) { seen = t; });
    auto token = std::make_shared<AudioPacketToken>();
    shim.receiveAudio(token);
    EXPECT_EQ(seen, token);
    DidaruzuDovodoro::Audio::InputAudioReceiverShim empty{{}};
    EXPECT_THROW(empty.receiveAudio(token), std::bad_function_call);
}

} // namespace
