// Headset output stream against a real DRVCOMM session over a socketpair: the blocks on the wire,
// sequence numbers, the 36-packet pacing, prompt markers, reset, pending output and the
// behaviour without a session.
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMOutputStream.h"
#include "LoadableModules/OmbraAudio/streams/ImaAdpcm.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SocketChannel.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One packet as read from the socket. bytes holds the complete packet with its 4-byte header, of
// which byte 3 is repeated in packetClass; code() answers 0 for packets too short to have a byte
// 5.
struct WirePacket {
    uint8_t packetClass;
    std::vector<uint8_t> bytes;
    uint8_t code() const { return bytes.size() > 5 ? bytes[5] : 0; }
};

// The headset end of the socketpair: splits what the session writes into packets.
class Peer {
public:
    // The thread starts in the constructor and uses the other members at once, so m_thread is
    // declared last and is initialised after them.
    explicit Peer(int fd) : m_fd(fd), m_thread("streams test peer", [this] { readLoop(); }) {}
    ~Peer() {
        // The read loop looks at the flag at least every 20 ms while idle. The join has to come
        // before the close, or the loop could still be polling a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

    // Waits until the predicate holds over the packets so far.
    bool waitFor(const std::function<bool(const std::vector<WirePacket>&)>& predicate,
                 std::chrono::milliseconds bound = 5s) {
        // The predicate runs with m_mutex held, so it must work on the vector it is given; calling
        // ofClass() or all() from it would lock the same mutex twice.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return predicate(m_packets); });
    }
    // Returns copies, so the caller can examine them while the thread goes on appending.
    std::vector<WirePacket> ofClass(uint8_t packetClass) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<WirePacket> out;
        for (const auto& p : m_packets)
            if (p.packetClass == packetClass)
                out.push_back(p);
        return out;
    }
    std::vector<WirePacket> all() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }

private:
    // A read may end in the middle of a packet or bring several, so bytes are collected in pending
    // and complete packets are cut from its front.
    void readLoop() {
        std::vector<uint8_t> pending;
        uint8_t buffer[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or an interrupted poll just leads to another look at the stop flag.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // End of stream or an error ends the thread; packets received so far stay available.
            if (got <= 0)
                return;
            pending.insert(pending.end(), buffer, buffer + got);
            while (pending.size() >= 4) {
                // The first two bytes give the length of the whole packet, header included,
                // little-endian: a 516-byte block arrives as a packet of 520 bytes, beginning 08
                // 02.
                const size_t length = pending[0] | (pending[1] << 8);
                // Waits for more bytes when the packet is incomplete. The lower bound matters too:
                // a length of 0 would erase nothing and keep the inner loop running forever.
                if (length < 4 || pending.size() < length)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_packets.push_back(
                    {pending[3], std::vector<uint8_t>(pending.begin(), pending.begin() + length)});
                pending.erase(pending.begin(), pending.begin() + length);
                m_changed.notify_all();
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<WirePacket> m_packets;
    testsupport::TestThread m_thread;
};

using QuietReceiver = drvcommtest::QuietNotificationReceiver;

// Keeps what the writer reports as sent: sequence number, rate and data of each ADPCM packet.
struct SentAudio : DRVCOMM::DataSender {
    struct Sent {
        int32_t sequence;
        int32_t sampleRate;
        int32_t format;
        std::vector<uint8_t> data;
    };
    void send(std::shared_ptr<AudioPacketToken> token) override {
        const auto packet = downcastToAdpcmPacket(token);
        std::lock_guard<std::mutex> lock(mutex);
        // The data is copied because the packet goes back to the stream's pool after this call and
        // may be filled again.
        sent.push_back({packet->sequenceNumber, packet->sampleRate, packet->format, packet->data.buffer});
        changed.notify_all();
    }
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for exactly this number, so a surplus packet that has already been counted makes
        // the wait time out and the test fail.
        return changed.wait_for(lock, 5s, [&] { return sent.size() == count; });
    }
    std::vector<Sent> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
};

using NoSender = drvcommtest::QuietDataSender;

std::vector<uint8_t> pcmBytes(size_t samples, double hz) {
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto s = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * hz * double(i) / 11025)));
        DRVCOMM_Library::putU16(bytes.data() + 2 * i, static_cast<uint16_t>(s));
    }
    return bytes;
}

class OutputStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        int peerFd = -1;
        channel = testsupport::SocketChannel::makePair(&peerFd);
        ASSERT_TRUE(channel);
        // From here on the Peer owns the descriptor and closes it in its destructor.
        peer = std::make_unique<Peer>(peerFd);
        session = makeSession();
        stream.setDrvcomm(session);
    }
    // The stream lets go of the session first, then the session is released. The peer goes last,
    // so the other end of the socket stays open and is still being read while the session ends.
    void TearDown() override {
        stream.setDrvcomm(nullptr);
        session.reset();
        peer.reset();
    }

    // Uses whatever channel is current, so a test can replace channel and make a second session.
    // Both report to the same sent object, whose count therefore runs on across sessions.
    std::shared_ptr<DRVCOMM> makeSession() {
        // No keep-alive pings and no timer tick within a test.
        return std::make_shared<DRVCOMM>(
            channel, std::make_shared<QuietReceiver>(),
            std::make_shared<DidaruzuDovodoro::Audio::InputAudioReceiverShim>([](auto) {}), sent,
            std::make_shared<NoSender>(), 0, 600000, 600000, 600000, 9000, 12, sessionLogger);
    }

    // Writes one PCM packet of the given bytes through getFreePacket.
    void writePcm(const std::vector<uint8_t>& bytes) {
        // Replacing the buffer changes its size but leaves sampleCount as it was. The block size
        // follows the buffer: 10 bytes become an 8-byte block.
        auto token = stream.getFreePacket();
        auto packet = downcastToRawPacket(token);
        packet->data.buffer = bytes;
        stream.write(std::move(token));
    }

    std::shared_ptr<testsupport::CapturingLogger> sessionLogger =
        std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<SentAudio> sent = std::make_shared<SentAudio>();
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::unique_ptr<Peer> peer;
    std::shared_ptr<DRVCOMM> session;
    DRVCOMMOutputStream stream{std::make_shared<testsupport::CapturingLogger>()};
};

// Audio packets and prompt-status markers, in wire order: "A" or "P1"/"P0".
std::vector<std::string> audioAndMarkers(const std::vector<WirePacket>& packets) {
    // A marker is a class 0 packet with code 0x2F whose 16-bit value follows the code: 1 for the
    // start of a prompt, 0 for its end. Other packets are left out, so the result shows just the
    // order of audio and markers.
    std::vector<std::string> out;
    for (const auto& p : packets) {
        if (p.packetClass == DRVCOMM_Library::PACKET_CLASS_ENCODED_AUDIO)
            out.push_back("A");
        else if (p.packetClass == 0 && p.code() == 0x2F)
            out.push_back("P" + std::to_string(p.bytes[6] | (p.bytes[7] << 8)));
    }
    return out;
}

size_t countAdpcm(const std::vector<WirePacket>& packets) {
    size_t n = 0;
    for (const auto& p : packets)
        n += p.packetClass == DRVCOMM_Library::PACKET_CLASS_ENCODED_AUDIO;
    return n;
}

} // namespace

TEST(OutputStreamWithoutSession, DropsAudioAndAnswersDefaults) {
    DRVCOMMOutputStream stream(std::make_shared<testsupport::CapturingLogger>());
    EXPECT_EQ(stream.getFormat(), 0);
    EXPECT_EQ(stream.getSampleRate(), 11025);
    EXPECT_EQ(stream.getMaxPacketSize(), 2048);
    EXPECT_EQ(stream.getNumPackets(), 36);
    EXPECT_EQ(stream.getNumPendingPackets(), 0);
    EXPECT_FALSE(stream.providesBuffers());
    // Even the rate the stream already reports is answered with false.
    for (const int32_t rate : {11025, 22050, 8000, 0})
        EXPECT_FALSE(stream.setSampleRate(rate)) << rate;

    auto token = stream.getFreePacket();
    const auto packet = downcastToRawPacket(token);
    EXPECT_EQ(packet->data.buffer.size(), 2048u);
    EXPECT_EQ(packet->data.sampleCount, 1024);
    // Without a session the PCM is dropped before a sequence number or an ADPCM packet is used, as
    // the next two checks show.
    stream.write(std::move(token));
    EXPECT_EQ(stream.getSequence(), 0u);
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 36u);
    // These calls have nothing to act on and must simply return.
    stream.reset();
    stream.notifyPromptStart();
    stream.notifyPromptEnd();
    EXPECT_EQ(stream.getNumPendingPackets(), 0);
}

TEST_F(OutputStreamTest, WritesEncodeToNumberedBlocksOnTheWire) {
    // The stream encodes with the module's shared encoder, whose state depends on what ran
    // earlier. Taking the state before the first write makes the expected blocks predictable.
    const OmbraAudio::ImaAdpcmState before = OmbraAudio::ImaAdpcmEncoder::moduleEncoder().state();
    const std::vector<std::vector<uint8_t>> inputs = {
        pcmBytes(1024, 440), pcmBytes(5, 700), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, {}};
    for (const auto& pcm : inputs)
        writePcm(pcm);

    ASSERT_TRUE(peer->waitFor([&](const auto& p) { return countAdpcm(p) == inputs.size(); }));
    const auto wire = peer->ofClass(DRVCOMM_Library::PACKET_CLASS_ENCODED_AUDIO);
    OmbraAudio::ImaAdpcmState state = before;
    // Header plus words: 1024 samples give 516, 5 samples give 8, 7 bytes are 3 samples and give
    // 6, and empty PCM still gives a header-only block of 4.
    const std::vector<size_t> blockBytes = {516, 8, 6, 4};
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> expected;
        // Replays the same inputs through a separate state, so each expected block starts where
        // the one before it ended.
        OmbraAudio::encodeImaAdpcmBlock(inputs[i], state, expected);
        ASSERT_EQ(expected.size(), blockBytes[i]);
        // The packet adds its own 4-byte header in front of the block.
        ASSERT_EQ(wire[i].bytes.size(), expected.size() + 4);
        EXPECT_EQ(std::vector<uint8_t>(wire[i].bytes.begin() + 4, wire[i].bytes.end()), expected);
    }

    ASSERT_TRUE(sent->waitForCount(inputs.size()));
    const auto reported = sent->all();
    for (size_t i = 0; i < reported.size(); ++i) {
        // Numbering begins at 1, and the empty input uses a number like the others.
        EXPECT_EQ(reported[i].sequence, static_cast<int32_t>(i + 1));
        EXPECT_EQ(reported[i].sampleRate, 11025);
        EXPECT_EQ(reported[i].format, PACKET_FORMAT_ADPCM);
    }
    // Every ADPCM packet comes back to the pool once sent: the writer reports a send before it
    // drops the packet, so the last one may still be on its way back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream.getNumFreeAdpcmPackets() != 36u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 36u);
}

TEST_F(OutputStreamTest, ATokenWithoutPcmIsRefusedWithoutUsingANumber) {
    EXPECT_THROW(stream.write(nullptr), std::runtime_error);
    // A valid token of the wrong packet type, with an empty return function so that it belongs to
    // no pool.
    auto adpcmToken = std::make_shared<AudioPacketToken>(std::make_shared<AdpcmAudioPacket>(),
                                                         std::weak_ptr<AudioPacketReturnFunction>());
    try {
        stream.write(adpcmToken);
        FAIL() << "an ADPCM packet was accepted as PCM";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to downcast Audio Input Packet From Token");
    }
    // The type check comes before the number is taken; otherwise a refused token would leave a gap
    // in the sequence.
    EXPECT_EQ(stream.getSequence(), 0u);
    writePcm(pcmBytes(8, 300));
    ASSERT_TRUE(sent->waitForCount(1));
    EXPECT_EQ(sent->all()[0].sequence, 1);
}

TEST_F(OutputStreamTest, ThirtySixBlocksInFlightPaceTheProducer) {
    // With output suspended the writer sends nothing, so each queued block keeps its ADPCM packet
    // out of the pool.
    session->suspendOutput();
    const auto pcm = pcmBytes(1024, 250);
    // Exactly the size of the pool, so none of these writes has to wait.
    for (int i = 0; i < 36; ++i)
        writePcm(pcm);
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 0u);
    EXPECT_EQ(stream.getNumPendingPackets(), 36);

    std::mutex mutex;
    std::condition_variable done;
    bool written = false;
    // The next write runs on its own thread because it blocks until an ADPCM packet is free.
    testsupport::TestThread producer("streams test producer", [&] {
        writePcm(pcm);
        std::lock_guard<std::mutex> lock(mutex);
        written = true;
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Expiry of the 300 ms is the expected outcome here; a producer that finished early would
        // mean that the pool did not hold it back.
        EXPECT_FALSE(done.wait_for(lock, 300ms, [&] { return written; }))
            << "a 37th write must wait for the writer";
    }
    // The writer now sends blocks and returns their packets, and the first one returned releases
    // the producer.
    session->resumeOutput();
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, 5s, [&] { return written; }));
    }
    // The thread uses local variables of this test by reference, so it has to end before they do.
    producer.join();
    ASSERT_TRUE(peer->waitFor([](const auto& p) { return countAdpcm(p) == 37; }));
    EXPECT_EQ(stream.getSequence(), 37u);
}

TEST_F(OutputStreamTest, PendingOutputIsQueuedElementsPlusTheHeadsetBufferLevel) {
    session->suspendOutput();
    writePcm(pcmBytes(1024, 400));
    writePcm(pcmBytes(1024, 400));
    // No level has been reported yet, so the result is just the two queued blocks.
    EXPECT_EQ(stream.getNumPendingPackets(), 2);
    // The headset's buffer level is added to the number of queued elements as it stands: 3000 + 2
    // = 3002.
    session->onBufferStatus(DRVCOMM::STOP_SENDING_OUTPUT, 3000);
    EXPECT_EQ(stream.getNumPendingPackets(), 3002);

    // Each block the writer sends raises the level by its packet length.
    session->onBufferStatus(DRVCOMM::START_SENDING_OUTPUT, 0);
    session->resumeOutput();
    ASSERT_TRUE(peer->waitFor([](const auto& p) { return countAdpcm(p) == 2; }));
    ASSERT_TRUE(sent->waitForCount(2));
    // Nothing is queued any more, so what remains is the level: two packets of 516 + 4 bytes, 1040
    // in total.
    EXPECT_EQ(stream.getNumPendingPackets(), 2 * 520);
}

TEST_F(OutputStreamTest, PromptMarkersNeedAHeadsetAbove2_0AndKeepTheirPlace) {
    session->suspendOutput();
    // 0x0200 is version 2.0 and is not enough; the next version used, 0x0201, is. Below the limit
    // the markers are dropped without being queued.
    session->onHeadsetVersion(0x0200);
    stream.notifyPromptStart();
    stream.notifyPromptEnd();
    EXPECT_EQ(session->getQueuedAudioCount(), 0u);

    session->onHeadsetVersion(0x0201);
    writePcm(pcmBytes(16, 500));
    stream.notifyPromptStart();
    writePcm(pcmBytes(16, 500));
    stream.notifyPromptEnd();
    // Two blocks and two markers: they share one queue, which is what keeps a marker between the
    // blocks it was written between.
    EXPECT_EQ(session->getQueuedAudioCount(), 4u);
    session->resumeOutput();
    ASSERT_TRUE(peer->waitFor([](const auto& p) { return audioAndMarkers(p).size() == 4; }));
    EXPECT_EQ(audioAndMarkers(peer->all()), (std::vector<std::string>{"A", "P1", "A", "P0"}));
}

TEST_F(OutputStreamTest, ResetPurgesTheQueueAndTheHeadset) {
    session->suspendOutput();
    for (int i = 0; i < 3; ++i)
        writePcm(pcmBytes(1024, 600));
    // Three of the 36 ADPCM packets are held by the suspended queue.
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 33u);
    stream.reset();
    EXPECT_EQ(session->getQueuedAudioCount(), 0u);
    // Purging must hand the packets back as well; if they were lost, later writes would wait for
    // the pool without end.
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 36u);
    // Emptying the queue does not reach audio the headset already holds, so a command with code
    // 0x0F has to go out too, even while output is suspended.
    ASSERT_TRUE(peer->waitFor([](const auto& p) {
        return std::any_of(p.begin(), p.end(),
                           [](const WirePacket& w) { return w.packetClass == 0 && w.code() == 0x0F; });
    })) << "no PURGE command reached the headset";

    // A shut-down session refuses: reset is logged, writes use up their numbers and send nothing.
    session->ShutDown();
    stream.reset();
    EXPECT_TRUE(sessionLogger->contains(L"Cannot purge pending output; connection is in error state."));
    writePcm(pcmBytes(1024, 600));
    // Three writes before the shutdown and one after it. A session that refuses still costs a
    // number, unlike a stream that has no session.
    EXPECT_EQ(stream.getSequence(), 4u);
    EXPECT_EQ(stream.getNumFreeAdpcmPackets(), 36u);
    // The first three blocks were purged and the fourth was refused, so no audio reached the wire.
    EXPECT_EQ(countAdpcm(peer->ofClass(DRVCOMM_Library::PACKET_CLASS_ENCODED_AUDIO)), 0u);
}

TEST_F(OutputStreamTest, NumbersRunOnAcrossSessions) {
    writePcm(pcmBytes(4, 100));
    ASSERT_TRUE(sent->waitForCount(1));

    session.reset(); // the stream's weak reference expires: it behaves as without a session
    EXPECT_EQ(stream.getSampleRate(), 11025);
    writePcm(pcmBytes(4, 100));
    // Still 1: the write without a session did not use a number.
    EXPECT_EQ(stream.getSequence(), 1u);

    int peerFd = -1;
    // The new pair replaces the old channel; assigning the new Peer below stops the old one and
    // closes its descriptor.
    channel = testsupport::SocketChannel::makePair(&peerFd);
    peer = std::make_unique<Peer>(peerFd);
    session = makeSession();
    stream.setDrvcomm(session);
    writePcm(pcmBytes(4, 100));
    ASSERT_TRUE(sent->waitForCount(2));
    // The counter belongs to the stream and not to the session, so the new session's first packet
    // continues with 2.
    EXPECT_EQ(sent->all()[1].sequence, 2);
}

TEST_F(OutputStreamTest, DestroyingTheStreamPurgesItsPendingOutput) {
    session->suspendOutput();
    {
        // A second stream on the fixture's session. Its scope ends before the session does, so the
        // effect of its destructor can be observed.
        DRVCOMMOutputStream local(std::make_shared<testsupport::CapturingLogger>());
        local.setDrvcomm(session);
        for (int i = 0; i < 2; ++i) {
            auto token = local.getFreePacket();
            // The packet is written as it came from getFreePacket; its content does not matter
            // here, only that it is queued.
            local.write(std::move(token));
        }
        EXPECT_EQ(session->getQueuedAudioCount(), 2u);
    }
    // The destructor has to empty the session's queue itself, since the session lives on and would
    // otherwise still send these blocks.
    EXPECT_EQ(session->getQueuedAudioCount(), 0u);
    ASSERT_TRUE(peer->waitFor([](const auto& p) {
        return std::any_of(p.begin(), p.end(),
                           [](const WirePacket& w) { return w.packetClass == 0 && w.code() == 0x0F; });
    }));
}
