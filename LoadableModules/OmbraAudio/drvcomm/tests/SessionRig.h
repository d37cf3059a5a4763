// A DRVCOMM session over a socketpair whose other end the test drives as the headset, with a
// fake clock, recording receivers and a packet reader for what the terminal sends.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"

#include "testing/support/CapturingLogger.h"
#include "testing/support/SocketChannel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace drvcommtest {

using namespace std::chrono_literals;

// Milliseconds that move only when the test says so. Sleeps yield briefly without moving it.
struct FakeClock {
    std::shared_ptr<std::atomic<uint64_t>> now = std::make_shared<std::atomic<uint64_t>>(1000000);

    DrvcommClock clock() const {
        DrvcommClock c;
        auto n = now;
        c.nowMs = [n] { return n->load(); };
        c.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0)); };
        return c;
    }
    void advance(uint64_t ms) { now->fetch_add(ms); }
};

// One packet the terminal wrote.
struct WirePacket {
    std::vector<uint8_t> bytes;
    uint8_t packetClass() const { return bytes[3]; }
    uint8_t srcId() const { return bytes[2]; }
    uint8_t sequence() const { return bytes[4]; }
    uint8_t code() const { return bytes[5]; }
    uint16_t u16(size_t offset) const {
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    bool isCommand(uint8_t wantedCode) const {
        return packetClass() == 0 && bytes.size() >= 6 && code() == wantedCode;
    }
};

// The headset's end of the socketpair.
class Peer {
public:
    explicit Peer(int fd) : m_fd(fd) {}
    ~Peer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next whole packet, or nothing when none arrives within the bound or the link closed.
    std::optional<WirePacket> next(std::chrono::milliseconds bound = 3000ms) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (m_pending.size() >= 2) {
                const size_t length = m_pending[0] | (m_pending[1] << 8);
                if (length < 2)
                    return std::nullopt; // not a packet the terminal may write
                if (m_pending.size() >= length) {
                    WirePacket packet{std::vector<uint8_t>(m_pending.begin(), m_pending.begin() + length)};
                    m_pending.erase(m_pending.begin(), m_pending.begin() + length);
                    return packet;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }

    // Packets up to and including the first command with the code; nothing when it never came.
    std::optional<std::vector<WirePacket>> until(uint8_t code, std::chrono::milliseconds bound = 3000ms) {
        std::vector<WirePacket> seen;
        for (;;) {
            auto packet = next(bound);
            if (!packet)
                return std::nullopt;
            seen.push_back(*packet);
            if (packet->isCommand(code))
                return seen;
        }
    }

    // True once the terminal closed its end within the bound (pending bytes are skipped).
    bool closedWithin(std::chrono::milliseconds bound = 3000ms) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            uint8_t buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return true;
        }
    }

    void send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

private:
    bool readSome(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        uint8_t buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        m_pending.insert(m_pending.end(), buffer, buffer + got);
        return true;
    }

    int m_fd;
    std::vector<uint8_t> m_pending;
};

// Answers as the headset writes them.
inline std::vector<uint8_t> response(uint8_t srcId, uint8_t sequence, uint8_t code, size_t length) {
    std::vector<uint8_t> p(length, 0);
    p[0] = static_cast<uint8_t>(length & 0xFF);
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = srcId;
    p[3] = 1;
    p[4] = sequence;
    p[5] = code;
    return p;
}
inline void put16(std::vector<uint8_t>& p, size_t offset, uint16_t v) {
    p[offset] = static_cast<uint8_t>(v & 0xFF);
    p[offset + 1] = static_cast<uint8_t>(v >> 8);
}
inline std::vector<uint8_t> configAnswer(uint16_t version, uint8_t sequence = 1) {
    auto p = response(99, sequence, 0x00, 60);
    put16(p, 6, version);
    return p;
}
inline std::vector<uint8_t> statusAnswer(uint8_t sequence) {
    auto p = response(99, sequence, 0x08, 26);
    put16(p, 16, 11025);
    put16(p, 18, 11025);
    return p;
}
inline std::vector<uint8_t> bufferStatus(uint16_t status, uint16_t level) {
    auto p = response(0, 0, 0x0E, 10);
    put16(p, 6, status);
    put16(p, 8, level);
    return p;
}

// Records what the session reports; hooks let a test act on the reader thread.
class RecordingReceiver : public drvcommtest::QuietNotificationReceiver {
public:
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse&) override { bump(statusAnswers); }
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse&) override {
        bump(configAnswers);
        if (onConfigHook)
            onConfigHook();
    }
    void onError(int32_t code) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(code);
        }
        changed.notify_all();
        if (onErrorHook)
            onErrorHook();
    }
    void onSendingOutputStatus(int32_t status, int32_t level) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            outputStatus.emplace_back(status, level);
        }
        changed.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 3000ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, done);
    }
    std::vector<int32_t> errorCodes() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int statusAnswers = 0;
    int configAnswers = 0;
    std::vector<int32_t> errors;
    std::vector<std::pair<int32_t, int32_t>> outputStatus;
    std::function<void()> onConfigHook;
    std::function<void()> onErrorHook;

private:
    void bump(int& counter) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counter;
        }
        changed.notify_all();
    }
};

class CountingSender : public DRVCOMM::DataSender {
public:
    void send(std::shared_ptr<AudioPacketToken>) override {
        ++sent;
        if (onSendHook)
            onSendHook();
    }
    std::atomic<int> sent{0};
    std::function<void()> onSendHook;
};

using NullAudioReceiver = drvcommtest::QuietAudioReceiver;

struct RigOptions {
    uint16_t featureBits = 0x0004;
    uint32_t isppAnswerWait = 9000;
    uint64_t clockStart = 1000000;
    std::vector<uint8_t> sentBeforeStart = {}; // waiting for the reader's first read
};

// The session and everything around it. Timer ticks come only from the test (onTimer); the real
// timer's period is far beyond any test.
struct SessionRig {
    explicit SessionRig(RigOptions options = {}) {
        clock.now->store(options.clockStart);
        int peerFd = -1;
        channel = testsupport::SocketChannel::makePair(&peerFd);
        channel->setReadTimeoutMs(0);
        peer = std::make_unique<Peer>(peerFd);
        peer->send(options.sentBeforeStart);
        session = std::make_unique<DRVCOMM>(channel, receiver, audioReceiver, encodedSender, rawSender,
                                            options.featureBits, 1000000, 1000000, 10000,
                                            options.isppAnswerWait, 12, logger, clock.clock());
        auto first = peer->next();
        if (first)
            firstPacket = *first;
    }
    // The session goes first: its threads may still be calling the receivers' hooks.
    ~SessionRig() { session.reset(); }

    // The headset reports its protocol version; a 2.0 or later headset's DRVCOMM_VERSION is read.
    void setVersion(uint16_t version) {
        const int before = receiver->configAnswers;
        peer->send(configAnswer(version));
        ASSERT_TRUE(receiver->waitFor([&] { return receiver->configAnswers > before; }));
        if (version >= 0x0200) {
            ASSERT_TRUE(peer->until(0x20).has_value());
        }
    }

    // One timer tick after `ms`, then wait for the reader's next pass.
    void tick(uint64_t ms = 10000) {
        clock.advance(ms);
        session->onTimer(session->getTimerId());
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (session->isReaderHeartbeatPending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE(session->isReaderHeartbeatPending());
    }

    FakeClock clock;
    std::shared_ptr<testsupport::CapturingLogger> logger =
        std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
            .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared});
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::unique_ptr<Peer> peer;
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    std::shared_ptr<NullAudioReceiver> audioReceiver = std::make_shared<NullAudioReceiver>();
    std::shared_ptr<CountingSender> encodedSender = std::make_shared<CountingSender>();
    std::shared_ptr<CountingSender> rawSender = std::make_shared<CountingSender>();
    std::unique_ptr<DRVCOMM> session;
    WirePacket firstPacket;
};

} // namespace drvcommtest
