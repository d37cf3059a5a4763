// The DRVCOMM writer inside a real session over a socketpair: the bytes it writes are split and
// decoded by this file's own parser; ticks come from a fake clock moved by hand.
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMWriter.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SocketChannel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using DRVCOMM_Library::CommandQueueElement;
using DRVCOMM_Library::DRVCOMMWriter;
using DRVCOMM_Library::GenericCommand;
using Bytes = std::vector<uint8_t>;

namespace drvcommtest {
namespace {

// ---- the test's own view of the wire -------------------------------------------------------

uint16_t le16(const Bytes& b, size_t at) {
    // at() checks the index, so a packet that is too short throws and fails the test instead of
    // reading past its end.
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t le32(const Bytes& b, size_t at) {
    // The low word comes first: D2 04 00 00 gives 0x000004D2 = 1234. The cast comes before the
    // shift because a 16-bit value is promoted to a signed int, which a shift by 16 could
    // overflow.
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}
uint32_t le24(const Bytes& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (static_cast<uint32_t>(b.at(at + 2)) << 16);
}

// One packet, read in two layouts. All packets start with length, source and class. Class-0
// commands add a sequence number and a code, so their payload starts at 6; audio starts at 4, and
// there sequence() and code() would return audio data.
struct Packet {
    Bytes bytes;
    uint16_t length() const { return le16(bytes, 0); }
    uint8_t srcId() const { return bytes.at(2); }
    uint8_t packetClass() const { return bytes.at(3); }
    uint8_t sequence() const { return bytes.at(4); }
    uint8_t code() const { return bytes.at(5); }
    Bytes payload(size_t from) const { return Bytes(bytes.begin() + static_cast<long>(from), bytes.end()); }
};

// The headset's end of the socketpair: reassembles packets by their length field.
class Peer {
public:
    explicit Peer(int fd) : m_fd(fd) {}
    ~Peer() { ::close(m_fd); }

    // Returns the next whole packet, or nothing when the time is up or the other end has closed;
    // the caller cannot tell these two apart. Bytes beyond the packet stay in m_pending for the
    // next call.
    std::optional<Packet> next(int timeoutMs = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Buffered bytes are looked at before the socket, because one recv() may have brought
            // several packets.
            if (m_pending.size() >= 2) {
                const size_t length = m_pending[0] | (m_pending[1] << 8);
                // A length below the four-byte header cannot be right. With length 0 nothing would
                // be erased and each call would return an empty packet, so the buffer is emptied
                // in one go.
                if (length < 4)
                    return Packet{std::exchange(m_pending, {})}; // a broken stream: hand it over whole
                // The length field counts the header too. An incomplete packet stays buffered and
                // the loop reads on.
                if (m_pending.size() >= length) {
                    Packet packet{Bytes(m_pending.begin(), m_pending.begin() + static_cast<long>(length))};
                    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(length));
                    return packet;
                }
            }
            // Worked out anew in each round, so a packet that trickles in cannot stretch the wait
            // beyond timeoutMs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd waiting{m_fd, POLLIN, 0};
            // A time-out or an interrupted poll goes back to the top, where the deadline decides
            // whether to go on.
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                continue;
            uint8_t buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // 0 means that the session has closed its end; bytes of an unfinished packet are not
            // handed out.
            if (got <= 0)
                return std::nullopt;
            m_pending.insert(m_pending.end(), buffer, buffer + got);
        }
    }

    // The next packet whose class-0 code is `code`, skipping others (none within the bound: empty).
    std::optional<Packet> nextWithCode(uint8_t code, int timeoutMs = 3000) {
        for (;;) {
            // The bound holds for each single wait, so every skipped packet starts it again.
            std::optional<Packet> packet = next(timeoutMs);
            if (!packet || (packet->packetClass() == 0 && packet->code() == code))
                return packet;
        }
    }

    void write(const Bytes& bytes) {
        // MSG_NOSIGNAL makes a send to a closed session fail with an error instead of ending the
        // test process with SIGPIPE.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_fd;
    Bytes m_pending;
};

// ---- a channel with faults on demand -------------------------------------------------------

class TestChannel : public testsupport::SocketChannel {
public:
    using SocketChannel::SocketChannel;

    // The session gets the first end. The second goes to the caller, whose Peer closes it. It is a
    // stream socket, so packet borders are not kept and the Peer has to find them by length.
    static std::shared_ptr<TestChannel> makePair(int* peer) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        *peer = fds[1];
        return std::make_shared<TestChannel>(fds[0]);
    }

    // Applies the faults in a fixed order: hook, gate, stall, size limit, link loss. The lock is
    // given up before the ordinary send at the end, so a real write does not block the test's
    // setters.
    int send(const unsigned char* data, int length) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The hook sees the full bytes before any fault shortens them and before any reach the
            // socket. It runs with m_mutex held, so it must not call the setters of this channel.
            if (m_onSend)
                m_onSend(data, length);
            ++m_calls;
            // Announces that a sender has reached the gate, which waitUntilHeld() waits for. When
            // nothing is held, the wait below returns at once.
            m_inGate = m_held;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held; });
            m_inGate = false;
            // Odd calls take nothing and return 0. The count starts with the channel, not with the
            // switch, so the first call after switching on may be of either kind.
            if (m_stallEveryOther && (m_calls % 2) == 1)
                return 0;
            if (m_maxPerSend > 0 && length > m_maxPerSend)
                length = m_maxPerSend;
            if (m_closeAfterBytes >= 0) {
                // closeAfter(3) with a six-byte packet sends three bytes, returns 3 and then marks
                // the link as down, which leaves a packet cut in the middle.
                const int n = std::min(length, m_closeAfterBytes);
                const int sent = n > 0 ? SocketChannel::send(data, n) : 0;
                // Back to -1, so the fault strikes once only.
                m_closeAfterBytes = -1;
                // The thread that is sending is the one that finds the channel closed from now on.
                m_downFor = DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId();
                return sent;
            }
        }
        return SocketChannel::send(data, length);
    }

    // Closed as the thread given to downFor sees it; open for every other thread (the session's
    // reader goes on undisturbed, so the error report is the writer's alone).
    bool isOpen() override {
        if (m_downFor.load() == DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId())
            return false;
        return SocketChannel::isOpen();
    }
    void downFor(uint32_t threadId) { m_downFor = threadId; }

    bool close() override {
        // A sender still waiting at the gate has to be let go first, or a thread that closes the
        // channel and then joins the writer would wait in vain. release() takes the lock itself,
        // so close() must not hold it.
        release();
        return SocketChannel::close();
    }

    // Sends block from the next call until release().
    void hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // True once a send is inside the gate, so the caller knows that the writer has taken its
    // element off the queue and is blocked. Gives up after five seconds.
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_inGate; });
    }
    void setMaxPerSend(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxPerSend = n;
    }
    void setStallEveryOther(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stallEveryOther = on;
    }
    // The next send delivers at most n bytes; then the channel is down for the sending thread.
    void closeAfter(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeAfterBytes = n;
    }
    // Called under the channel's lock with the bytes offered to each send.
    void onSend(std::function<void(const unsigned char*, int)> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onSend = std::move(hook);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    // A sender is waiting at the gate right now, as opposed to m_held, which only says that the
    // gate is shut.
    bool m_inGate = false;
    bool m_stallEveryOther = false;
    // 0 means no limit.
    int m_maxPerSend = 0;
    // -1 means off. 0 is a real setting: nothing is delivered and the link is down straight away.
    int m_closeAfterBytes = -1;
    uint64_t m_calls = 0;
    // Atomic because isOpen() reads it without taking m_mutex. The initial 0 stands for no thread.
    std::atomic<uint32_t> m_downFor{0};
    std::function<void(const unsigned char*, int)> m_onSend;
};

// ---- session collaborators ------------------------------------------------------------------

class RecordingReceiver : public drvcommtest::QuietNotificationReceiver {
public:
    // Called on whichever thread reports the error, hence the lock and the wake-up for the waiting
    // test.
    void onError(int32_t errorCode) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(errorCode);
        m_changed.notify_all();
    }

    // Returns the first error reported, or nothing after five seconds, so a missing report fails
    // the test instead of hanging it.
    std::optional<int32_t> waitForError() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return !m_errors.empty(); }))
            return std::nullopt;
        return m_errors.front();
    }
    size_t errorCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int32_t> m_errors;
};

class CountingSender : public DRVCOMM::DataSender {
public:
    void send(std::shared_ptr<AudioPacketToken> token) override {
        // An empty token is not counted, so the counter stands for packets that were really handed
        // over.
        if (token)
            ++sent;
    }
    // Raised on the writer's thread and read by the test.
    std::atomic<int> sent{0};
};

// Time that moves only through advance(). The counters are shared, so the functions handed to the
// session see each advance and stay valid however long the session keeps them.
struct FakeClock {
    std::shared_ptr<std::atomic<uint64_t>> now = std::make_shared<std::atomic<uint64_t>>(5'000'000);
    std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);

    DrvcommClock clock() const {
        DrvcommClock result;
        result.nowMs = [n = now] { return n->load(); };
        // Counts the pause and yields, but does not move the time. Retries therefore cost no real
        // waiting and cannot let a throttle deadline pass by accident.
        result.sleepMs = [s = sleeps](uint32_t) {
            ++*s;
            std::this_thread::yield();
        };
        return result;
    }
    void advance(uint64_t ms) { *now += ms; }
    // Cut to 32 bits, the width of the creation tick in a prompt command.
    uint32_t tick() const { return static_cast<uint32_t>(now->load()); }
};

// ---- elements -------------------------------------------------------------------------------

template <class Command, class... Args>
CommandQueueElement command(uint32_t row, uint8_t sequence, Args&&... args) {
    // An element names its kind first, then carries either a command or an audio token; the other
    // one is null. The fixed 1234 is the creation tick, which shows up on the wire in the prompt
    // status command.
    return CommandQueueElement{row, std::make_shared<Command>(sequence, 1234u, std::forward<Args>(args)...),
                               nullptr};
}

CommandQueueElement valueCommand(uint32_t row, uint8_t sequence, uint16_t value) {
    // The value is set after construction and before the element is queued, while no other thread
    // can see the command.
    auto item = std::make_shared<GenericCommand>(sequence, 1234u);
    item->value = value;
    return CommandQueueElement{row, item, nullptr};
}

CommandQueueElement adpcmElement(const Bytes& block) {
    auto packet = std::make_shared<AdpcmAudioPacket>();
    packet->data.buffer = block;
    // The empty weak pointer means that there is no pool to give the packet back to; it is simply
    // freed with its token.
    return CommandQueueElement{
        DRVCOMM_Library::AUDIO_ELEMENT_ADPCM, nullptr,
        std::make_shared<AudioPacketToken>(packet, std::weak_ptr<AudioPacketReturnFunction>())};
}

CommandQueueElement rawElement(const Bytes& samples) {
    auto packet = std::make_shared<RawAudioPacket>();
    packet->data.buffer = samples;
    return CommandQueueElement{
        DRVCOMM_Library::AUDIO_ELEMENT_RAW, nullptr,
        std::make_shared<AudioPacketToken>(packet, std::weak_ptr<AudioPacketReturnFunction>())};
}

CommandQueueElement marker(uint32_t kind) {
    // A marker has neither command nor token. The writer makes the command itself when the
    // marker's turn comes.
    return CommandQueueElement{kind, nullptr, nullptr};
}

// Waits up to 5 s for the condition (the writer reports a sent element after its bytes are out).
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so it is checked at least once even on a slow
    // machine.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes bytes(n);
    // The step of 7 has no factor in common with 256, so 256 bytes in a row all differ. A lost,
    // doubled or moved byte then shows up in the comparison. Seed 3 gives 3, 10, 17 and so on.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

constexpr uint8_t CODE_FEATURECTL = 0x02;
constexpr uint8_t CODE_SETOGAIN = 0x04;
constexpr uint8_t CODE_PING = 0x0D;
constexpr uint8_t CODE_PROMPT_STATUS = 0x2F;

// ---- fixture --------------------------------------------------------------------------------

class WriterTest : public ::testing::Test {
protected:
    // Builds a real session over a socketpair with the test as the headset, fetches its writer,
    // and takes the first command off the wire so that each test starts with nothing to read.
    void SetUp() override {
        int peerFd = -1;
        channel = TestChannel::makePair(&peerFd);
        ASSERT_TRUE(channel);
        peer = std::make_unique<Peer>(peerFd);
        // 2000 is the idle time in ms after which the writer sends a ping. The clock stands still
        // until a test moves it, so no ping turns up unasked.
        session = std::make_shared<DRVCOMM>(channel, receiver,
                                            std::make_shared<DidaruzuDovodoro::Audio::InputAudioReceiverShim>(
                                                [](std::shared_ptr<AudioPacketToken>) {}),
                                            encodedSender, rawSender, uint16_t{0x0004}, 2000, 10000, 10000,
                                            9000, 12, logger, clock.clock());
        writer = DRVCOMMWriter::of(*session);
        ASSERT_TRUE(writer);
        // The session's first command: every feature bit as wanted.
        const std::optional<Packet> first = peer->next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->code(), CODE_FEATURECTL);
    }

    // The gate is opened first, because a writer still held in send() could not finish and the
    // session's end waits for it. One test also calls this by hand between its cases, so it must
    // leave the fixture ready for another SetUp().
    void TearDown() override {
        channel->release();
        writer.reset();
        session.reset();
    }

    // Expects no packet within a short window (the throttle timer fires twice in it).
    void expectQuiet(int windowMs = 350) {
        // Silence can only be shown by waiting, so each call costs the whole window when the test
        // passes.
        const std::optional<Packet> packet = peer->next(windowMs);
        EXPECT_FALSE(packet) << "unexpected packet of code " << int(packet ? packet->code() : 0);
    }

    FakeClock clock;
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    std::shared_ptr<CountingSender> encodedSender = std::make_shared<CountingSender>();
    std::shared_ptr<CountingSender> rawSender = std::make_shared<CountingSender>();
    std::shared_ptr<TestChannel> channel;
    std::unique_ptr<Peer> peer;
    std::shared_ptr<DRVCOMM> session;
    std::shared_ptr<DRVCOMMWriter> writer;
};

// ---- framing --------------------------------------------------------------------------------

struct FramingCase {
    const char* name;
    CommandQueueElement element;
    uint8_t code;
    uint16_t length;
    uint8_t srcId;
    Bytes payload; // after the 6-byte header
};

TEST_F(WriterTest, FramesEveryQueuedCommandKindByTheTable) {
    using namespace DRVCOMM_Library;
    auto feature = command<FeatureControlCommand>(COMMAND_QUERY_PACKET_SETFEATURECONTROL, 3);
    auto* bits = static_cast<FeatureControlCommand*>(feature.item.get());
    // The mask 0x0607 picks bits 0, 1, 2, 9 and 10. Of these 0x0205 sets 0, 2 and 9, which gives
    // the values 1, 0, 1, 1, 0 in the log line checked at the end. On the wire the bits come
    // first, then the mask, low byte first.
    bits->featureBits = 0x0205;
    bits->featureMask = 0x0607;
    auto psKey = command<SetPsKey16Command>(COMMAND_QUERY_PACKET_SETPSKEY16, 4);
    // Key and value differ in every byte, so swapped words or swapped bytes would be noticed.
    static_cast<SetPsKey16Command*>(psKey.item.get())->key = 0x1234;
    static_cast<SetPsKey16Command*>(psKey.item.get())->value = 0xBEEF;
    auto gain = command<SetInputGainV2Command>(COMMAND_QUERY_PACKET_SETINPUTGAIN_V2, 5);
    static_cast<SetInputGainV2Command*>(gain.item.get())->firstWord = 1;
    static_cast<SetInputGainV2Command*>(gain.item.get())->primaryGain = 20;
    static_cast<SetInputGainV2Command*>(gain.item.get())->environmentGain = 21;

    // Mixed throttled and exempt rows; the window is moved on after each so that all go at once.
    std::vector<FramingCase> cases;
    cases.push_back({"GETCFG", command<Query>(COMMAND_QUERY_PACKET_GETCONFIGQUERY, 1), 0x00, 6, 99, {}});
    cases.push_back({"SETSTONELVL",
                     valueCommand(COMMAND_QUERY_PACKET_SETSIDETONELEVEL, 2, 0x0A0B),
                     0x01,
                     8,
                     99,
                     {0x0B, 0x0A}});
    cases.push_back({"FEATURECTL", feature, 0x02, 10, 99, {0x05, 0x02, 0x07, 0x06}});
    cases.push_back({"SET_PSKEY_16BIT", psKey, 0x11, 10, 99, {0x34, 0x12, 0xEF, 0xBE}});
    cases.push_back({"SETIGAIN_V2", gain, 0x21, 12, 99, {1, 0, 20, 0, 21, 0}});
    // 22050 is 0x5622, so 0x22 goes out first.
    cases.push_back({"SETOSRATE",
                     valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE, 6, 22050),
                     0x07,
                     8,
                     99,
                     {0x22, 0x56}});
    cases.push_back({"SPCH_DET_INDICATION",
                     command<SpeechDetectIndicationCommand>(COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION, 7,
                                                            uint16_t{9}, 0x01020304u),
                     0x26,
                     12,
                     99,
                     {9, 0, 4, 3, 2, 1}});
    cases.push_back({"SET_FIRST_USE",
                     command<SetFirstUseDateCommand>(COMMAND_QUERY_SET_FIRST_USE_DATE, 8, 0x65432100u),
                     0x2B,
                     10,
                     99,
                     {0x00, 0x21, 0x43, 0x65}});
    cases.push_back({"STATIC_INFO", command<Query>(COMMAND_QUERY_STATIC_HEADSET_INFO, 9), 0x29, 6, 99, {}});
    cases.push_back(
        {"SET_BATT_STATUS", valueCommand(COMMAND_QUERY_SET_BATTERY_STATUS, 10, 3), 0x2C, 8, 99, {3, 0}});
    // The only row here with source 0, and the only one that carries its creation tick: 1234 is
    // 0x04D2, sent as D2 04 00 00 after the two-byte value.
    cases.push_back({"PROMPT_STATUS_MSG",
                     valueCommand(COMMAND_QUERY_PROMPT_STATUS_MSG, 11, 1),
                     0x2F,
                     12,
                     0,
                     {1, 0, 0xD2, 0x04, 0, 0}}); // creation tick 1234

    // One command at a time, so each packet read belongs to the case just queued.
    for (FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t sequence = c.element.item->sequenceNumber;
        writer->enqueueCommand(c.element);
        const std::optional<Packet> packet = peer->next();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->length(), c.length);
        EXPECT_EQ(packet->bytes.size(), c.length);
        EXPECT_EQ(packet->srcId(), c.srcId);
        EXPECT_EQ(packet->packetClass(), 0);
        EXPECT_EQ(packet->sequence(), sequence);
        EXPECT_EQ(packet->code(), c.code);
        EXPECT_EQ(packet->payload(6), c.payload);
        // Moves past the deadline this command may have left in the throttle, so the cases never
        // pile up to the limit of four.
        clock.advance(151);
    }
    EXPECT_TRUE(logger->containsLine(L"DRVCOMMWriter Sending command: COMMAND_QUERY_PACKET_SETPSKEY16 #: 4"));
    // Only the bits of the mask are listed, each with its wanted value.
    EXPECT_TRUE(logger->containsLine(L"Sending feature control to headset. Bits -> IASD V1: 1 ISPP: 0 ISENC: "
                                     L"1 plavoEnable: 1 plavoXtcEnable: 0"));
}

// The fixed part is 17 bytes and each coefficient adds 3. An odd total gets one zero byte: 200
// give 617 and so 618, 2 give 23 and so 24, while 1 gives 20 and needs none.
TEST_F(WriterTest, FramesIsppParametersWithPaddingToAnEvenLength) {
    using namespace DRVCOMM_Library;
    struct Case {
        size_t coefficients;
        size_t length;
    };
    for (const Case c : {Case{200, 618}, Case{2, 24}, Case{1, 20}}) {
        SCOPED_TRACE(c.coefficients);
        // Steps of 4099 reach 815701 at index 199, so the third byte of a coefficient is used as
        // well.
        std::vector<uint32_t> window(c.coefficients);
        for (size_t i = 0; i < window.size(); ++i)
            window[i] = 0xAB000000u | static_cast<uint32_t>(i * 4099); // the top byte is not sent
        // Each round uses sequence number 77 again. That works because the round ends by taking 77
        // off the awaiting list.
        writer->enqueueCommand(command<SetISPPCommand>(COMMAND_QUERY_PACKET_SETISPPPARAMS, 77,
                                                       uint16_t{11025},
                                                       static_cast<uint16_t>(2 * c.coefficients), uint8_t{5},
                                                       uint8_t{6}, uint16_t{3}, 0x12345678u, window));
        const std::optional<Packet> packet = peer->next();
        ASSERT_TRUE(packet);
        ASSERT_EQ(packet->bytes.size(), c.length);
        EXPECT_EQ(packet->length(), c.length);
        EXPECT_EQ(packet->srcId(), 99);
        EXPECT_EQ(packet->code(), 0x0C);
        EXPECT_EQ(le16(packet->bytes, 6), 11025);
        // The second word is twice the number of coefficients, not the number itself.
        EXPECT_EQ(le16(packet->bytes, 8), 2 * c.coefficients);
        EXPECT_EQ(packet->bytes[10], 5);
        EXPECT_EQ(packet->bytes[11], 6);
        EXPECT_EQ(le16(packet->bytes, 12), 3);
        // 0x12345678 is sent in three bytes, which drops the top byte and leaves 0x345678.
        EXPECT_EQ(le24(packet->bytes, 14), 0x345678u);
        for (size_t i = 0; i < window.size(); ++i)
            ASSERT_EQ(le24(packet->bytes, 17 + 3 * i), window[i] & 0xFFFFFF) << i;
        // With one coefficient the length is even already and the last byte is data, so the zero
        // is checked only for odd sums.
        if ((17 + 3 * c.coefficients) % 2 == 1) {
            EXPECT_EQ(packet->bytes.back(), 0);
        }
        // Tracked: on the awaiting list until answered.
        EXPECT_TRUE(session->removeAwaitingCommand(77));
        clock.advance(151);
    }
}

TEST_F(WriterTest, FramesOutputAudioAndReportsEachElementSent) {
    Bytes block = pattern(40, 3);
    // Bytes 2 and 3 of the block hold the step index, low byte first. The writer complains about
    // the value in the log but must not change or drop the packet.
    block[2] = 95; // step index word 95: logged, sent unchanged
    block[3] = 0;
    const Bytes samples = pattern(64, 9);
    writer->enqueueAudio(adpcmElement(block));
    writer->enqueueAudio(rawElement(samples));

    const std::optional<Packet> adpcm = peer->next();
    ASSERT_TRUE(adpcm);
    // Audio has the short header: the length counts four bytes more than the block, and there is
    // no sequence number or code.
    EXPECT_EQ(adpcm->length(), block.size() + 4);
    EXPECT_EQ(adpcm->srcId(), 1); // sub-class
    EXPECT_EQ(adpcm->packetClass(), 3);
    EXPECT_EQ(adpcm->payload(4), block);
    const std::optional<Packet> raw = peer->next();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->length(), samples.size() + 4);
    EXPECT_EQ(raw->srcId(), 1);
    EXPECT_EQ(raw->packetClass(), 2);
    EXPECT_EQ(raw->payload(4), samples);

    // The raw packet was queued last, so once it is counted the encoded one has been counted too
    // and the next line needs no wait.
    EXPECT_TRUE(eventually([&] { return rawSender->sent.load() == 1; }));
    EXPECT_EQ(encodedSender->sent.load(), 1);
    // 40 + 64 data bytes and two headers of four make 112: the level counts what goes over the
    // wire.
    EXPECT_EQ(session->getHeadsetBufferLevel(), block.size() + samples.size() + 8);
    EXPECT_TRUE(logger->containsLine(
        L"XAUDIODEBUG DRVCOMMWriter::processSingleAudioElement detected invalid ADPCM data."));
}

// ---- scheduling -----------------------------------------------------------------------------

TEST_F(WriterTest, ThrottleSendsFourCommandsPerWindowAndExemptRowsAddNoDeadline) {
    using namespace DRVCOMM_Library;
    // Each throttled command leaves a deadline when it is sent, and at most four may be open. The
    // fifth, number 15, has to wait although nothing else is queued.
    for (uint8_t s = 11; s <= 15; ++s)
        writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, s, 7));
    for (uint8_t s = 11; s <= 14; ++s) {
        const std::optional<Packet> packet = peer->next();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->code(), CODE_SETOGAIN);
        EXPECT_EQ(packet->sequence(), s);
    }
    // An exempt row is held back as well while the throttle is full.
    auto feature = command<FeatureControlCommand>(COMMAND_QUERY_PACKET_SETFEATURECONTROL, 16);
    // An exempt row leaves no deadline of its own, but it does not overtake the commands queued
    // before it.
    writer->enqueueCommand(feature);
    expectQuiet();
    // Numbers 15 and 16 are still waiting, in that order.
    EXPECT_EQ(writer->commandQueueSize(), 2u);

    clock.advance(151); // the four deadlines pass; the timer's next call lets the rest out
    std::optional<Packet> packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence(), 15);
    packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence(), 16);
    EXPECT_EQ(packet->code(), CODE_FEATURECTL);

    // Deadlines now: #15 only. Three more fit the window (FEATURECTL counted none), a fourth not.
    for (uint8_t s = 17; s <= 20; ++s)
        writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, s, 7));
    // With the deadline of number 15, numbers 17 to 19 make four, so number 20 stays behind.
    for (uint8_t s = 17; s <= 19; ++s) {
        packet = peer->next();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->sequence(), s);
    }
    expectQuiet();
    // Lets all four deadlines pass at once, since the clock has not moved since number 15 went
    // out.
    clock.advance(151);
    packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence(), 20);
}

TEST_F(WriterTest, CommandsGoBeforeAudioAndMarkersKeepTheirPlaceInTheAudio) {
    using namespace DRVCOMM_Library;
    // The writer is held inside the send of the first command while the rest is queued.
    channel->hold();
    writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, 30, 1));
    // Number 30 has now left the queue and blocks the writer. What is queued next is therefore
    // seen as a whole when the writer looks again.
    ASSERT_TRUE(channel->waitUntilHeld());
    const Bytes first = pattern(20, 1), second = pattern(24, 2);
    writer->enqueueAudio(adpcmElement(first));
    writer->enqueueAudio(marker(AUDIO_ELEMENT_PROMPT_START));
    writer->enqueueAudio(adpcmElement(second));
    writer->enqueueAudio(marker(AUDIO_ELEMENT_PROMPT_END));
    writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, 31, 2));
    // Draws a number after the markers were queued. If markers got theirs when queued, they would
    // be below this one; they are numbered when sent, so they must be the next two.
    const uint8_t before = session->nextSequenceNumber();
    channel->release();

    std::vector<Packet> packets;
    for (int i = 0; i < 6; ++i) {
        std::optional<Packet> packet = peer->next();
        ASSERT_TRUE(packet) << i;
        packets.push_back(*packet);
    }
    EXPECT_EQ(packets[0].sequence(), 30);
    EXPECT_EQ(packets[1].sequence(), 31); // the later command overtakes the queued audio
    // From here the audio queue goes out in its own order: block, start marker, block, end marker.
    EXPECT_EQ(packets[2].packetClass(), 3);
    EXPECT_EQ(packets[2].payload(4), first);
    EXPECT_EQ(packets[4].packetClass(), 3);
    EXPECT_EQ(packets[4].payload(4), second);
    struct Expected {
        // A reference into the vector, valid because nothing is added to it any more.
        const Packet& packet;
        uint16_t value;
        uint8_t sequence;
    };
    for (const Expected& e : {Expected{packets[3], 1, static_cast<uint8_t>(before + 1)},
                              Expected{packets[5], 0, static_cast<uint8_t>(before + 2)}}) {
        EXPECT_EQ(e.packet.code(), CODE_PROMPT_STATUS);
        EXPECT_EQ(e.packet.length(), 12);
        EXPECT_EQ(e.packet.srcId(), 0);
        EXPECT_EQ(e.packet.sequence(), e.sequence);
        EXPECT_EQ(le16(e.packet.bytes, 6), e.value);
        // The prompt command is created when its marker is sent and carries the clock's time at
        // that moment. The clock stands still, so both carry the same tick.
        EXPECT_EQ(le32(e.packet.bytes, 8), clock.tick());
    }
}

TEST_F(WriterTest, SuspendedOutputHoldsAudioButNotCommands) {
    using namespace DRVCOMM_Library;
    // The hold applies to the audio queue only. Command 40 is queued last and must still come out
    // first.
    writer->suspendOutput();
    const Bytes first = pattern(30, 4), second = pattern(30, 5);
    writer->enqueueAudio(adpcmElement(first));
    writer->enqueueAudio(adpcmElement(second));
    writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, 40, 3));
    std::optional<Packet> packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence(), 40);
    expectQuiet(1200); // past the one-second wake-up of a suspended writer
    EXPECT_EQ(writer->audioQueueSize(), 2u);

    writer->resumeOutput();
    // Nothing was lost or reordered while the output was held.
    for (const Bytes& expected : {first, second}) {
        packet = peer->next();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->payload(4), expected);
    }
    EXPECT_EQ(writer->audioQueueSize(), 0u);
}

// CPU time the writer thread has used so far.
std::chrono::milliseconds threadCpuTime(DRVCOMMWriter& writer) {
    // Asks for the CPU clock of the writer's thread alone, so the test's own waiting does not
    // count. A failure gives -1, which the caller checks for.
    clockid_t id;
    timespec used{};
    if (pthread_getcpuclockid(writer.getNativeHandle(), &id) != 0 || clock_gettime(id, &used) != 0)
        return std::chrono::milliseconds(-1);
    return std::chrono::seconds(used.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(used.tv_nsec));
}

TEST_F(WriterTest, HeldAudioBehindAFullThrottleLeavesTheWriterIdle) {
    using namespace DRVCOMM_Library;
    // Both queues have work, but none of it can be done: the audio is held and the throttle is
    // full. A writer that waits only for a queue to be filled would wake at once, again and again.
    writer->suspendOutput();
    writer->enqueueAudio(adpcmElement(pattern(30, 4)));
    for (uint8_t s = 90; s <= 94; ++s)
        writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, s, 7));
    // Takes the four commands that fit the throttle off the wire; the fifth remains queued.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(peer->next());
    const auto before = threadCpuTime(*writer);
    ASSERT_GE(before.count(), 0);
    expectQuiet(400); // the clock stands still: the fifth command and the audio stay queued
    // A spinning thread would use close to the full 400 ms. 60 ms leaves room for the regular
    // wake-ups.
    EXPECT_LT((threadCpuTime(*writer) - before).count(), 60) << "the writer spins while it can do nothing";
    EXPECT_EQ(writer->commandQueueSize(), 1u);
    EXPECT_EQ(writer->audioQueueSize(), 1u);
}

TEST_F(WriterTest, ClearedAudioIsNeverSent) {
    // Held first, so that the element is certainly still in the queue when it is cleared.
    writer->suspendOutput();
    writer->enqueueAudio(adpcmElement(pattern(30, 4)));
    writer->clearAudioQueue();
    writer->resumeOutput();
    EXPECT_EQ(writer->audioQueueSize(), 0u);
    const Bytes kept = pattern(20, 6);
    // A second block proves that the writer still works. It must be the first packet to arrive,
    // which shows that the cleared one was not just delayed.
    writer->enqueueAudio(adpcmElement(kept));
    const std::optional<Packet> packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload(4), kept);
    EXPECT_TRUE(eventually([&] { return encodedSender->sent.load() == 1; }));
    expectQuiet(100);
    EXPECT_EQ(encodedSender->sent.load(), 1); // the cleared element never reached the sender
}

TEST_F(WriterTest, OnePingAfterTheIdleTimeAndNoneWhileOutstandingOrSuspended) {
    // One millisecond short of the idle time of 2000.
    clock.advance(1999);
    // The writer cannot notice a fake clock moving, so it is woken to look at the time.
    writer->wake();
    expectQuiet();

    // Exactly 2000 is enough; the limit itself counts as idle.
    clock.advance(1);
    writer->wake();
    std::optional<Packet> ping = peer->next();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->code(), CODE_PING);
    EXPECT_EQ(ping->length(), 6);
    EXPECT_EQ(ping->srcId(), 99);

    // Unanswered: no second ping however long the silence.
    clock.advance(10000);
    writer->wake();
    expectQuiet();

    // The answer clears the flag (reader) and counts as received data; then silence again.
    const uint8_t sequence = ping->sequence();
    // The answer has class 1 and repeats the sequence number and code of the ping, followed by
    // eight bytes of payload. Its length field says 14.
    peer->write({14, 0, 99, 1, sequence, CODE_PING, 0, 0, 0, 0, 0, 0, 0, 0});
    std::optional<Packet> next;
    // The reader handles the answer in its own time and may note the moment of arrival after the
    // first advance. The clock is therefore moved on until the next ping appears, at most 50
    // times.
    for (int attempt = 0; attempt < 50 && !next; ++attempt) {
        clock.advance(2000);
        writer->wake();
        next = peer->next(100);
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(next->code(), CODE_PING);
    // A new number shows that this is another ping and not the first one sent again.
    EXPECT_NE(next->sequence(), sequence);
}

TEST_F(WriterTest, NoPingWhileOutputIsSuspended) {
    writer->suspendOutput();
    // Well past the idle time, so only the suspension can hold the ping back.
    clock.advance(5000);
    writer->wake();
    expectQuiet();
    writer->resumeOutput();
    // The idle time is long over, so the ping follows without moving the clock again.
    writer->wake();
    const std::optional<Packet> ping = peer->next();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->code(), CODE_PING);
}

TEST_F(WriterTest, TrackedCommandsAreAwaitingBeforeTheirBytesAreWritten) {
    using namespace DRVCOMM_Library;
    // A row and whether its command is put on the awaiting list, that is, whether the session
    // expects an answer to it in time.
    struct Case {
        uint32_t row;
        bool tracked;
    };
    const Case cases[] = {{COMMAND_QUERY_PACKET_GETCONFIGQUERY, true},
                          {COMMAND_QUERY_PACKET_GETSTATUSQUERY, true},
                          {COMMAND_QUERY_PACKET_PING, true},
                          {COMMAND_QUERY_STATIC_HEADSET_INFO, true},
                          {COMMAND_QUERY_RUNTIME_HEADSET_INFO, true},
                          {COMMAND_QUERY_PACKET_LINK_STATUS, false},
                          {COMMAND_QUERY_PACKET_GETBUFFERSTATUS, false},
                          {COMMAND_QUERY_PACKET_PURGE, false}};
    std::mutex mutex;
    std::vector<std::pair<uint8_t, bool>> seen; // sequence, on the awaiting list at send time
    // The hook runs on the writer's thread before the bytes reach the socket. A command listed
    // only after sending could be answered before it is known, and the answer would find nothing
    // to match.
    channel->onSend([&](const unsigned char* data, int length) {
        if (length >= 6 && data[3] == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            // removeAwaitingCommand() tells whether the number was on the list and takes it off,
            // so no entry is left to time out.
            seen.emplace_back(data[4], session->removeAwaitingCommand(data[4]));
        }
    });
    uint8_t sequence = 50;
    for (const Case& c : cases) {
        writer->enqueueCommand(command<Query>(c.row, sequence++));
        ASSERT_TRUE(peer->next());
        // Clears the throttle so that the fifth and later commands are not held back.
        clock.advance(151);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // One entry for each command: each one was offered to the channel in a single call.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, 50 + i);
        EXPECT_EQ(seen[i].second, cases[i].tracked) << "row " << cases[i].row;
    }
}

TEST_F(WriterTest, PartialWritesAreCompletedWholeAndInOrder) {
    using namespace DRVCOMM_Library;
    // Both faults together: a call either takes nothing or takes at most three bytes, so the
    // writer has to keep its place through zero and through short results.
    channel->setMaxPerSend(3);
    channel->setStallEveryOther(true); // every other call takes nothing
    const int sleepsBefore = clock.sleeps->load();
    const Bytes block = pattern(101, 8);
    writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, 60, 0x0102));
    writer->enqueueAudio(adpcmElement(block));

    std::optional<Packet> packet = peer->next();
    ASSERT_TRUE(packet);
    // The value 0x0102 goes out as 2, 1 at the end of the eight bytes.
    EXPECT_EQ(packet->bytes, (Bytes{8, 0, 99, 0, 60, CODE_SETOGAIN, 2, 1}));
    packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->length(), block.size() + 4);
    EXPECT_EQ(packet->payload(4), block);
    // Each short write pauses (on the session's clock) before the rest.
    EXPECT_GE(clock.sleeps->load() - sleepsBefore, 30);
    // A call that takes nothing is not a failure as long as the channel is open.
    EXPECT_EQ(receiver->errorCount(), 0u);
}

TEST_F(WriterTest, ShutdownSendsNothingMoreEvenWithinTheSamePass) {
    using namespace DRVCOMM_Library;
    channel->hold();
    writer->enqueueCommand(valueCommand(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, 70, 1));
    // Number 70 must be in the middle of its send before the shutdown starts, because it is the
    // one packet that may still go out.
    ASSERT_TRUE(channel->waitUntilHeld());
    writer->enqueueCommand(command<Query>(COMMAND_QUERY_PACKET_GETBUFFERSTATUS, 71));
    writer->enqueueAudio(adpcmElement(pattern(20, 1)));

    // shutdown() waits for the writer, which is held at the gate, so calling it on the test's
    // thread would block. A second thread calls it while this one opens the gate.
    struct Stopper {
        uint32_t stop() {
            writer->shutdown();
            return 0;
        }
        DRVCOMMWriter* writer;
    } stopper{writer.get()};
    DidaruzuDovodoro::OSIL::ThreadedMethod<Stopper> stopping(&stopper, &Stopper::stop, logger,
                                                             "writer stopper");
    stopping.resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The gate may open only after the writer is marked as shutting down. Opened earlier, the
    // writer could rightly send number 71 first.
    while (!writer->isShuttingDown() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(writer->isShuttingDown());
    channel->release();
    // The wait ends only if shutdown() returns, which shows that the writer has stopped.
    ASSERT_TRUE(stopping.join(5000));

    std::optional<Packet> packet = peer->next();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence(), 70); // the packet in progress completes
    expectQuiet(200);
    // 0 is the code of an orderly end; the failure tests below expect 1.
    EXPECT_EQ(writer->getExitCode(), 0u);
    // Number 71 is still in the queue: the shutdown leaves what was not sent where it is.
    EXPECT_EQ(writer->commandQueueSize(), 1u);
    EXPECT_TRUE(logger->containsLine(L"DRVCOMM Writer run() got shutdown signal"));
}

TEST_F(WriterTest, DirectSendsFromAnotherThreadNeverSplitAQueuedPacket) {
    channel->setMaxPerSend(5); // every packet takes several writes: room to interleave
    constexpr int COUNT = 40;
    const Bytes block = pattern(60, 2);
    // 40 packets of 64 bytes, each sent in at least 13 writes, keep the writer busy while the
    // other thread sends.
    for (int i = 0; i < COUNT; ++i)
        writer->enqueueAudio(adpcmElement(block));
    // Test messages bypass the queues and go out on their own thread, as the session sends them.
    struct DirectSender {
        uint32_t body() {
            const uint8_t data[5] = {1, 2, 3, 4, 5};
            for (int i = 0; i < COUNT; ++i) {
                // The length 13 covers this header of eight bytes and the five data bytes. The
                // index serves as sequence number, so the order can be checked at the other end.
                const uint8_t header[8] = {13, 0, 0, 0, static_cast<uint8_t>(i), 0x27, 7, 8};
                if (writer->sendHeaderAndData(header, data, sizeof data) != 0)
                    return 1;
            }
            return 0;
        }
        DRVCOMMWriter* writer;
    } direct{writer.get()};
    DidaruzuDovodoro::OSIL::ThreadedMethod<DirectSender> sending(&direct, &DirectSender::body, logger,
                                                                 "direct sender");
    sending.resume();
    int audio = 0, tests = 0;
    // A packet split by another would break the framing, so 80 packets that all parse and match
    // show that header and data stay together on both paths.
    for (int i = 0; i < 2 * COUNT; ++i) {
        const std::optional<Packet> packet = peer->next();
        ASSERT_TRUE(packet) << i;
        if (packet->packetClass() == 3) {
            EXPECT_EQ(packet->payload(4), block);
            ++audio;
        } else {
            EXPECT_EQ(packet->bytes, (Bytes{13, 0, 0, 0, packet->sequence(), 0x27, 7, 8, 1, 2, 3, 4, 5}));
            // How the two kinds mix is left open, but the test messages among themselves must keep
            // their order.
            EXPECT_EQ(packet->sequence(), tests++);
        }
    }
    EXPECT_EQ(audio, COUNT);
    EXPECT_EQ(tests, COUNT);
    EXPECT_EQ(sending.getExitCode(), 0u);
}

// ---- failures -------------------------------------------------------------------------------

TEST_F(WriterTest, AFailedSendOfATrackedCommandEndsTheWriterWithAnErrorReport) {
    using namespace DRVCOMM_Library;
    // Three of the query's six bytes go out, then the writer finds the link down when it wants to
    // send the rest.
    channel->closeAfter(3); // the link drops in the middle of the packet
    writer->enqueueCommand(command<Query>(COMMAND_QUERY_PACKET_GETSTATUSQUERY, 80));
    const std::optional<int32_t> error = receiver->waitForError();
    ASSERT_TRUE(error);
    // The failure comes out of processing a command, so it is reported as an application error.
    // The idle writer in the last test reports the same loss of the link as a communication error.
    EXPECT_EQ(*error, DRVCOMM_ERROR_APP);
    EXPECT_EQ(writer->getExitCode(), 1u);
    // Removed from the awaiting list when its send failed.
    EXPECT_FALSE(session->removeAwaitingCommand(80));
    EXPECT_TRUE(logger->containsLine(L"Failed to process single command"));
    EXPECT_TRUE(session->isInErrorState());
}

TEST_F(WriterTest, ProgramFaultsEndTheWriterAsAnApplicationError) {
    using namespace DRVCOMM_Library;
    // A way to queue something the writer must not send, and the log line that names it.
    struct Case {
        const char* name;
        std::function<void(DRVCOMM&, DRVCOMMWriter&)> queue;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"test message through the queue",
         [](DRVCOMM&, DRVCOMMWriter& w) { w.enqueueCommand(command<Query>(COMMAND_QUERY_TEST_MSG, 1)); },
         L"Illegal dataType of CommandQueueElement in DRVCOMMWriter::processSingleCommand: 20"},
        {"row past the table",
         [](DRVCOMM&, DRVCOMMWriter& w) { w.enqueueCommand(command<Query>(COMMAND_QUERY_PACKET_COUNT, 1)); },
         L"Illegal dataType of CommandQueueElement in DRVCOMMWriter::processSingleCommand: 27"},
        {"audio kind 7", [](DRVCOMM&, DRVCOMMWriter& w) { w.enqueueAudio(marker(7)); },
         L"Illegal dataType of AudioQueueElement in DRVCOMMWriter::processSingleAudioElement: 7"},
        {"ISPP for a headset above 2.0",
         [](DRVCOMM& s, DRVCOMMWriter& w) {
             // Set directly on the session, without an answer from the headset. ISPP parameters
             // are refused above 2.0, and 0x0201 is the first such version.
             s.onHeadsetVersion(0x0201);
             w.enqueueCommand(command<SetISPPCommand>(COMMAND_QUERY_PACKET_SETISPPPARAMS, 1, uint16_t{11025},
                                                      uint16_t{2}, uint8_t{0}, uint8_t{0}, uint16_t{1}, 0u,
                                                      std::vector<uint32_t>{1}));
         },
         L"SetIsppParams unsupported by headset DRVCOMM version 0x201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault ends the writer for good, so each case needs a session of its own.
        TearDown();
        // Set up before SetUp() hands them to the new session, so errors and log lines of the
        // previous case cannot be taken for this one's.
        receiver = std::make_shared<RecordingReceiver>();
        logger = std::make_shared<testsupport::CapturingLogger>();
        SetUp();
        c.queue(*session, *writer);
        const std::optional<int32_t> error = receiver->waitForError();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, DRVCOMM_ERROR_APP);
        EXPECT_EQ(writer->getExitCode(), 1u);
        EXPECT_TRUE(logger->containsLine(c.logged));
        // Nothing of the faulty element reached the wire (a DRVCOMM_VERSION may precede it).
        for (std::optional<Packet> p = peer->next(100); p; p = peer->next(100))
            EXPECT_EQ(p->code(), 0x20);
    }
}

TEST_F(WriterTest, AClosedChannelEndsTheWriterAsACommunicationError) {
    // Only the writer sees the channel as closed. The reader goes on as before, so the error can
    // only be the writer's.
    channel->downFor(writer->getId());
    // The writer is idle and looks at the channel when it wakes.
    writer->wake();
    const std::optional<int32_t> error = receiver->waitForError();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, DRVCOMM_ERROR_COMMUNICATION);
    EXPECT_EQ(writer->getExitCode(), 1u);
    EXPECT_TRUE(logger->containsLine(L"DRVCOMMWriter detected comm channel disconnection, throwing"));
    EXPECT_TRUE(logger->containsLine(L"DRVCOMM Writer CommChan error. Last err: 2"));
}

} // namespace
} // namespace drvcommtest
