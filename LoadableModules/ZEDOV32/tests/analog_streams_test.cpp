// The wave-out and wave-in streams over the fake device and the file backend.
#include "LoadableModules/ZEDOV32/AnalogInputAudioStream.h"
#include "LoadableModules/ZEDOV32/AnalogOutputAudioStream.h"
#include "LoadableModules/ZEDOV32/tests/TestDataRoot.h"

#include "Platform/WaveAudio/FakeWaveDriver.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <vector>

using namespace DidaruzuDovodoro::Audio;
using DidaruzuDovodoro::Platform::WaveAudio::FakeWaveDriver;
using DidaruzuDovodoro::Platform::WaveAudio::WaveDriver;
using testsupport::CapturingLogger;

namespace {

const auto& g_root = zedov32_test::dataRoot();
constexpr auto BOUND = std::chrono::seconds(5);

std::vector<char> sine(size_t samples, int rate, double hz) {
    std::vector<char> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        bytes[2 * i] = static_cast<char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    return bytes;
}

// Fills a buffer of the stream with the bytes and plays it.
void play(AnalogOutputAudioStream& stream, const char* bytes, size_t length, int rate) {
    auto token = stream.getBuffer();
    auto packet = downcastToRawPacket(token);
    packet->data.buffer.assign(bytes, bytes + length);
    packet->data.refreshSamples();
    packet->sampleRate = rate;
    packet->data.sampleRate = rate;
    stream.receiveAudio(token);
}

// ---- output ---------------------------------------------------------------------------------

TEST(AnalogOutputAudioStream, GetBufferWaitsForTheDevice) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogOutputAudioStream stream(11025, 3, 2048, nullptr, fake);
    const auto tone = sine(1024, 11025, 440);
    for (int i = 0; i < 3; ++i)
        play(stream, tone.data(), tone.size(), 11025);
    EXPECT_EQ(stream.getNumPendingBuffers(), 3);

    auto waiter = std::async(std::launch::async, [&] { return stream.getBuffer(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(fake->completeOut(1), 1u);
    ASSERT_EQ(waiter.wait_for(BOUND), std::future_status::ready);
    auto token = waiter.get();
    EXPECT_EQ(static_cast<int>(downcastToRawPacket(token)->data.buffer.size()), 2048);
    EXPECT_EQ(stream.getNumPendingBuffers(), 2);
    EXPECT_EQ(fake->writes().size(), 3u);
    EXPECT_EQ(fake->writes()[0], tone);
}

TEST(AnalogOutputAudioStream, DiscardedPacketsGiveTheirBufferBack) {
    auto fake = std::make_shared<FakeWaveDriver>();
    auto logger = std::make_shared<CapturingLogger>();
    AnalogOutputAudioStream stream(11025, 2, 2048, logger, fake);
    const auto tone = sine(1024, 11025, 440);

    struct Case {
        const char* name;
        int format;
        int rate;
        bool disabled;
        bool dropOnly;
        const wchar_t* error;
    };
    const Case cases[] = {
        {"dropped unplayed", PACKET_FORMAT_RAW, 11025, false, true, nullptr},
        {"disabled", PACKET_FORMAT_RAW, 11025, true, false, nullptr},
        {"other rate", PACKET_FORMAT_RAW, 16000, false, false,
         L"Got invalid sampling frequency: 16000. Discarding"},
        {"format never set", PACKET_FORMAT_NONE, 11025, false, false,
         L"Got audio format other than raw: 3. Discarding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disabled)
            stream.disable();
        {
            auto token = stream.getBuffer();
            auto packet = downcastToRawPacket(token);
            packet->format = c.format;
            packet->sampleRate = c.rate;
            if (!c.dropOnly)
                stream.receiveAudio(token);
        }
        stream.enable();
        EXPECT_EQ(stream.getNumFreeBuffers(), 2);
        EXPECT_EQ(stream.getNumPendingBuffers(), 0);
        if (c.error != nullptr) {
            EXPECT_TRUE(logger->waitForText(c.error, std::chrono::milliseconds(0)));
        }
    }
    EXPECT_TRUE(fake->writes().empty());

    // A packet of another owner is not played.
    auto foreign = std::make_shared<AudioPacketToken>(std::make_shared<RawAudioPacket>(),
                                                      std::weak_ptr<AudioPacketReturnFunction>());
    downcastToRawPacket(foreign)->format = PACKET_FORMAT_RAW;
    downcastToRawPacket(foreign)->sampleRate = 11025;
    stream.receiveAudio(foreign);
    EXPECT_TRUE(fake->writes().empty());
    EXPECT_TRUE(
        logger->waitForText(L"Got packet that wasn't ours... skipping", std::chrono::milliseconds(0)));
}

TEST(AnalogOutputAudioStream, MutedPlaysSilenceAndCountsPending) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogOutputAudioStream stream(11025, 4, 2048, nullptr, fake);
    stream.mute();
    const auto tone = sine(1024, 11025, 440);
    play(stream, tone.data(), tone.size(), 11025);
    EXPECT_EQ(stream.getNumPendingBuffers(), 1);
    ASSERT_EQ(fake->writes().size(), 1u);
    EXPECT_EQ(fake->writes()[0], std::vector<char>(tone.size(), 0));
    stream.unmute();
    play(stream, tone.data(), tone.size(), 11025);
    EXPECT_EQ(fake->writes()[1], tone);
}

TEST(AnalogOutputAudioStream, RateChangeReopensOnlyForANewRate) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogOutputAudioStream stream(11025, 4, 2048, nullptr, fake);
    auto oldToken = stream.getBuffer();
    EXPECT_TRUE(stream.setSampleRate(11025));
    EXPECT_EQ(fake->outOpenCount(), 1u);
    EXPECT_TRUE(stream.setSampleRate(22050));
    EXPECT_EQ(fake->outOpenCount(), 2u);
    EXPECT_EQ(fake->outFormat().sampleRate, 22050u);
    EXPECT_EQ(stream.getSampleRate(), 22050);
    oldToken.reset(); // a buffer of the old device is ignored
    EXPECT_EQ(stream.getNumFreeBuffers(), 4);
    EXPECT_EQ(downcastToRawPacket(stream.getBuffer())->sampleRate, 22050);
}

TEST(AnalogOutputAudioStream, FileBackendPlaysTheExactBytes) {
    const std::string out = g_root.path() + "/played.raw";
    std::remove(out.c_str()); // raw output is appended to
    auto driver = WaveDriver::create("file:out=" + out + ",pace=fast");
    const auto pcm = sine(2 * 11025, 11025, 523.25);
    {
        AnalogOutputAudioStream stream(11025, 18, 2048, nullptr, driver);
        for (size_t offset = 0; offset < pcm.size(); offset += 2048) {
            const size_t length = std::min<size_t>(2048, pcm.size() - offset);
            play(stream, pcm.data() + offset, length, 11025);
        }
        ASSERT_TRUE(stream.waitUntilIdle(5000)); // closing would drop what is still queued
    }
    std::ifstream file(out, std::ios::binary);
    const std::vector<char> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(written.size(), pcm.size());
    EXPECT_EQ(written, pcm);
}

// ---- input ----------------------------------------------------------------------------------

// Collects the packets it receives; keeps their tokens while asked to.
class CollectingReceiver : public InputAudioReceiver {
public:
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        auto packet = downcastToRawPacket(token);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sequence.push_back(packet->sequenceNumber);
        m_sizes.push_back(packet->data.buffer.size());
        m_bytes.insert(m_bytes.end(), packet->data.buffer.begin(), packet->data.buffer.end());
        m_packets.push_back(packet.get());
        EXPECT_TRUE(packet->data.fromSoundCard);
        EXPECT_EQ(packet->data.sampleRate, 11025);
        EXPECT_EQ(packet->data.sampleCount * 2, static_cast<int>(packet->data.buffer.size()));
        if (m_keep)
            m_kept.push_back(token);
        m_changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_sequence.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sequence.size();
    }
    void keepTokens(bool keep) { m_keep = keep; }
    void dropTokens() {
        std::vector<std::shared_ptr<AudioPacketToken>> kept;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            kept.swap(m_kept);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_sequence;
    std::vector<size_t> m_sizes;
    std::vector<char> m_bytes;
    std::vector<AudioPacket*> m_packets;
    bool m_keep = false;
    std::vector<std::shared_ptr<AudioPacketToken>> m_kept;
};

TEST(AnalogInputAudioStream, DiscardsHalfASecondThenDeliversInOrder) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogInputAudioStream stream(11025, 10, 2048, nullptr, fake);
    auto receiver = std::make_shared<CollectingReceiver>();
    stream.start(receiver);
    ASSERT_TRUE(fake->waitRecording(true, BOUND));
    EXPECT_THROW(stream.start(receiver), std::invalid_argument);

    // 5512 samples are discarded: 6 buffers of 1024 samples (whole buffers go).
    const auto pcm = sine(1024 * 10, 11025, 300);
    size_t offset = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(fake->waitQueuedIn(1, BOUND));
        offset += fake->pushIn(pcm.data() + offset, 2048);
    }
    ASSERT_TRUE(receiver->waitFor(4));
    EXPECT_EQ(receiver->m_sequence, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(receiver->m_sizes, std::vector<size_t>(4, 2048));
    EXPECT_EQ(receiver->m_bytes, std::vector<char>(pcm.begin() + 6 * 2048, pcm.end()));

    stream.stop(receiver);
    EXPECT_TRUE(fake->waitRecording(false, BOUND));
}

TEST(AnalogInputAudioStream, SharedBufferGoesBackOnceAfterTheLastToken) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogInputAudioStream stream(11025, 10, 2048, nullptr, fake);
    auto first = std::make_shared<CollectingReceiver>();
    auto second = std::make_shared<CollectingReceiver>();
    first->keepTokens(true);
    second->keepTokens(true);
    stream.start(first);
    stream.start(second);
    ASSERT_TRUE(fake->waitRecording(true, BOUND));

    const auto pcm = sine(1024 * 16, 11025, 300);
    // Six buffers are discarded and requeued; then every buffer is held by both receivers.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(fake->waitQueuedIn(1, BOUND)) << i;
        fake->pushIn(pcm.data() + i * 2048, 2048);
        if (i < 6) {
            ASSERT_TRUE(fake->waitQueuedIn(10, BOUND)) << i;
        }
    }
    ASSERT_TRUE(first->waitFor(10));
    ASSERT_TRUE(second->waitFor(10));
    EXPECT_EQ(first->m_packets, second->m_packets); // one packet, a token each
    EXPECT_EQ(fake->queuedIn(), 0u);                // capture runs dry while tokens are held
    EXPECT_EQ(stream.getNumTokensOut(), 20u);

    first->dropTokens();
    EXPECT_EQ(fake->queuedIn(), 0u); // still held by the second receiver
    second->dropTokens();
    ASSERT_TRUE(fake->waitQueuedIn(10, BOUND));
    EXPECT_EQ(fake->queuedIn(), 10u); // each buffer requeued exactly once
    EXPECT_EQ(stream.getNumTokensOut(), 0u);
}

TEST(AnalogInputAudioStream, GateAndRestartDiscardAgain) {
    auto fake = std::make_shared<FakeWaveDriver>();
    AnalogInputAudioStream stream(11025, 10, 2048, nullptr, fake);
    auto receiver = std::make_shared<CollectingReceiver>();
    stream.disallowCapture();
    stream.start(receiver);
    EXPECT_FALSE(fake->inRecording());
    stream.allowCapture();
    ASSERT_TRUE(fake->waitRecording(true, BOUND));
    stream.stop(std::make_shared<CollectingReceiver>()); // unknown: nothing changes
    EXPECT_TRUE(fake->inRecording());
    stream.stop(receiver);
    EXPECT_TRUE(fake->waitRecording(false, BOUND));
}

TEST(AnalogInputAudioStream, FileBackendDeliversASoxTone) {
    const std::string wav = g_root.path() + "/tone.wav";
    const testsupport::RunResult sox =
        testsupport::run({ZEDOV32_SOX, "-q", "-n", "-r", "11025", "-c", "1", "-b", "16", "-e",
                          "signed-integer", wav, "synth", "1.5", "sine", "440", "vol", "0.5"});
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    std::ifstream file(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    const std::vector<char> pcm(bytes.begin() + 44, bytes.end()); // sox writes the plain 44-byte header

    auto driver = WaveDriver::create("file:in=" + wav + ",pace=fast,at_end=stop");
    AnalogInputAudioStream stream(11025, 10, 2048, nullptr, driver);
    auto receiver = std::make_shared<CollectingReceiver>();
    stream.start(receiver);
    const size_t expected = (pcm.size() - 6 * 2048 + 2047) / 2048;
    ASSERT_TRUE(receiver->waitFor(expected));
    stream.stop(receiver);
    ASSERT_GE(receiver->m_bytes.size(), pcm.size() - 6 * 2048);
    EXPECT_TRUE(std::equal(pcm.begin() + 6 * 2048, pcm.end(), receiver->m_bytes.begin()));
    for (size_t i = 0; i + 1 < receiver->m_sizes.size(); ++i) {
        EXPECT_EQ(receiver->m_sizes[i], 2048u);
    }
    for (size_t i = 0; i < receiver->m_sequence.size(); ++i) {
        EXPECT_EQ(receiver->m_sequence[i], static_cast<int>(i + 1));
    }
}

} // namespace
