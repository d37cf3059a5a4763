// The reader inside a real session over a socketpair: the test end writes packets made by its own
// packer (not the code's tables) in 1-byte, 7-byte and whole chunks and watches what reaches the
// notification receiver, the audio receiver and the logs.
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMReader.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"

#include "testing/support/CapturingLogger.h"
#include "testing/support/SocketChannel.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The records are packed: their fields are compared as values (+field), never bound by reference.

// ---- the test's own packer -----------------------------------------------------------------

void add16(Bytes& b, uint32_t v) {
    // The low byte goes out first, so 0x1234 becomes 34 12. Bits above the sixteenth are dropped
    // without complaint, so a caller with a wider value has to split it itself.
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
// The low half goes first and each half is low byte first, so 0x12345678 is sent as 78 56 34 12.
void add32(Bytes& b, uint32_t v) {
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}
// Used both to put several packets on one stream and to build one payload from parts of different
// widths. Nothing is added between the parts, so the length fields alone mark where packets end.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// A response: length, SRCID, class 1, sequence number, code, payload.
Bytes response(uint8_t srcId, uint8_t code, const Bytes& payload = {}, uint8_t sequence = 0) {
    // The length field counts the whole packet, its own two bytes included: a 20-byte payload
    // gives 26. It is worked out from the payload, so a packet with a wrong length has to go
    // through withLength afterwards.
    Bytes b;
    add16(b, static_cast<uint32_t>(6 + payload.size()));
    b.push_back(srcId);
    b.push_back(1);
    b.push_back(sequence);
    b.push_back(code);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// SRCID 99 marks an answer to a command. The wire cases leave the sequence number at 0; a test
// that answers a real command passes the number it got from awaitCommand.
Bytes solicited(uint8_t code, const Bytes& payload = {}, uint8_t sequence = 0) {
    return response(99, code, payload, sequence);
}
Bytes unsolicited(uint8_t code, const Bytes& payload = {}) {
    return response(0, code, payload);
}
// The bytes rise by one from start and wrap at 256, so with start 1 the byte at index 255 is 0.
// Rising values let a check notice data that was taken from the wrong offset.
Bytes counting(size_t n, uint8_t start = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(start + i);
    return b;
}
// Each value takes two bytes, low byte first: words({3900}) gives 3C 0F.
Bytes words(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        add16(b, v);
    return b;
}
// Audio packets: length, sub-class, class, then the class's extra header and the data.
Bytes audio(uint8_t packetClass, uint8_t subClass, const Bytes& extraHeader, size_t dataBytes) {
    // The sub-class sits before the class on the wire, the reverse of the parameter order:
    // audio(2, 3, ...) packs class 2, sub-class 3, as bytes 03 02 after the length.
    Bytes b;
    add16(b, static_cast<uint32_t>(4 + extraHeader.size() + dataBytes));
    b.push_back(subClass);
    b.push_back(packetClass);
    b.insert(b.end(), extraHeader.begin(), extraHeader.end());
    // The data starts at 1, so a first delivered byte of 1 shows that the header was skipped
    // exactly. If the two extra bytes of a V2 packet with channel word 3 were taken for samples,
    // the first byte would be 3.
    const Bytes data = counting(dataBytes);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// A feature frame: frame number, attributes, 17 coefficients (-1, -2, ...), then the V2 tail.
Bytes featureFrame(uint32_t frameNumber, bool v2, uint32_t extra1 = 0, uint32_t extra2 = 0) {
    // A V1 frame is 4 + 2 + 17 * 2 = 40 bytes and the V2 tail adds 4 + 4 + 2, making 50. The
    // packet sizes at the edges follow from this: 4 + 40 = 44 for one V1 frame and 4 + 2 * 50 =
    // 104 for two V2 frames.
    Bytes f;
    add32(f, frameNumber);
    f.push_back(200);  // unsigned attribute
    f.push_back(0xFE); // signed attribute -2
    // Each coefficient has its own negative value, sent in two's complement: -1 as FF FF, -17 as
    // EF FF. Checking the first and the last shows both the sign handling and the position of the
    // whole row.
    for (int i = 1; i <= 17; ++i)
        add16(f, static_cast<uint16_t>(-i));
    if (v2) {
        add32(f, extra1);
        add32(f, extra2);
        add16(f, 0);
    }
    return f;
}
// The tail is counted in the length but belongs to no frame, so two V2 frames with a tail of 6
// make a well-formed packet of 4 + 100 + 6 = 110 bytes.
Bytes ispp(uint8_t packetClass, const Bytes& frames, size_t tail = 0) {
    Bytes b;
    add16(b, static_cast<uint32_t>(4 + frames.size() + tail));
    b.push_back(0);
    b.push_back(packetClass);
    b.insert(b.end(), frames.begin(), frames.end());
    b.insert(b.end(), tail, 0xAA);
    return b;
}
// Only the two length bytes change; the content keeps its real size, so the packet claims more or
// less than it holds. For example 24577 is written as 01 60. The packet must already have at least
// two bytes.
Bytes withLength(Bytes b, uint32_t length) {
    b[0] = static_cast<uint8_t>(length & 0xFF);
    b[1] = static_cast<uint8_t>(length >> 8);
    return b;
}
// Status answer payload (bytes 6..25).
Bytes statusPayload(uint32_t sidetone, uint32_t gain, uint32_t volume, uint32_t inRate, uint32_t outRate,
                    uint32_t features = 0) {
    // The features word comes second on the wire although it is the last parameter. The ten words
    // fill bytes 6 to 25, so 0x1414 lands at byte 14 and 0x2222 at byte 22, where the checks read
    // them back as value14 and batteryStatus.
    return words({sidetone, features, gain, volume, 0x1414, inRate, outRate, 0x2020, 0x2222, 0x2424});
}
Bytes configPayload(uint32_t version) {
    // The version takes bytes 6 and 7, and the filler starts with value 8 at byte 8, so from there
    // on each packet byte holds its own offset. A field read from byte 26 must therefore give 26.
    // The packet is 6 + 2 + 52 = 60 bytes long.
    Bytes p = words({version});
    const Bytes rest = counting(52, 8);
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}
// The sentinel travels last on the same stream, so once onUnpairRequest has been called the reader
// has got past the packets before it. After a corrupt packet it must never arrive.
const Bytes SENTINEL = unsolicited(0x22); // UNPAIR: marks the end of a case

// ---- receivers ------------------------------------------------------------------------------

struct AudioSeen {
    // One flat record serves the raw, encoded and feature packets; members that a packet kind does
    // not carry stay zero. In the checks format is 0 for raw, 1 for feature and 2 for encoded
    // audio.
    int32_t format;
    int32_t sequence;
    size_t bytes;
    int32_t channelCount = 0;
    int32_t channelIndex = 0;
    int32_t channelSet = 0;
    int32_t headerValue = 0;
    bool headerValuePresent = false;
    uint8_t firstByte = 0;
    uint32_t frameNumber = 0;
    uint32_t firstAttribute = 0;
    int32_t secondAttribute = 0;
    int32_t firstCoefficient = 0;
    int32_t lastCoefficient = 0;
    uint8_t plavo = 0;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
};

// One object stands in for the notification receiver, the audio receiver and the test message
// handler. The session's threads append to its lists under one mutex, and a test either holds that
// mutex while it reads them or first destroys the session.
class Recorder : public DRVCOMM::NotificationReceiver,
                 public DidaruzuDovodoro::Audio::InputAudioReceiver,
                 public DRVCOMM_Library::TestMessageHandler {
public:
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse& r) override {
        note([&] { statuses.push_back(r); });
    }
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse& r) override {
        note([&] { configs.push_back(r); });
    }
    void onError(int32_t code) override {
        note([&] { errors.push_back(code); });
    }
    void onVolumeChange(uint16_t value) override {
        note([&] { volumes.push_back(value); });
    }
    void onSendingOutputStatus(int32_t status, int32_t level) override {
        note([&] { outputStatus.push_back({status, level}); });
    }
    void onPsKeyValue(uint16_t key, uint16_t value, bool flag) override {
        // The flag is stored as 1 or 0 so that the three values compare as one list; the PS key
        // case sends 2 on the wire and expects 1 here.
        note([&] { psKeys.push_back({key, value, flag ? 1u : 0u}); });
    }
    void onInputGainV2Response(uint16_t a, uint16_t b, uint16_t c) override {
        note([&] { gains.push_back({a, b, c}); });
    }
    void onUnpairRequest() override {
        note([&] { ++unpairs; });
    }
    void onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket& s) override {
        note([&] { links.push_back(s); });
    }
    void onStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& s) override {
        note([&] { statics.push_back(s); });
    }
    void onRuntimeInfo(const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket& s) override {
        note([&] { runtimes.push_back(s); });
    }
    // The kind of packet is found by trying the casts in turn, and the values are copied out
    // before the lock is taken. Only the copy is kept, so the recorder does not hold on to the
    // token after the call.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        AudioSeen seen{token->packet->format, token->packet->sequenceNumber, 0};
        if (auto raw = std::dynamic_pointer_cast<RawAudioPacket>(token->packet)) {
            seen.bytes = raw->data.buffer.size();
            seen.channelCount = raw->data.channelCount;
            seen.channelIndex = raw->data.channelIndex;
            seen.channelSet = raw->data.micConfiguration;
            seen.headerValue = raw->data.headerValue;
            seen.headerValuePresent = raw->data.headerValuePresent;
            seen.firstByte = raw->data.buffer.empty() ? 0 : raw->data.buffer[0];
            // Samples are two bytes wide, so 256 bytes must come with a sampleCount of 128. A
            // mismatch is reported by setting bytes to 0, which makes the size check of the case
            // fail.
            if (raw->data.sampleCount * 2 != static_cast<int32_t>(raw->data.buffer.size()))
                seen.bytes = 0; // sample pointer not refreshed
        } else if (auto adpcm = std::dynamic_pointer_cast<AdpcmAudioPacket>(token->packet)) {
            seen.bytes = adpcm->data.buffer.size();
            seen.firstByte = adpcm->data.buffer.empty() ? 0 : adpcm->data.buffer[0];
        } else if (auto feature = std::dynamic_pointer_cast<FeatureAudioPacket>(token->packet)) {
            const SYSAUDIO_AUDIO_FEATURE_DATA& d = feature->data;
            seen.frameNumber = d.frameNumber;
            seen.firstAttribute = d.firstFrameValue;
            seen.secondAttribute = d.secondFrameValue;
            seen.firstCoefficient = d.coefficients[0];
            seen.lastCoefficient = d.coefficients[16];
            seen.plavo = d.plavoFlag;
            // The two extra values of a V2 frame lie one after the other in the first eight
            // reserved bytes. Copying them with memcpy needs no alignment of those bytes.
            std::memcpy(&seen.extra1, d.reserved, 4);
            std::memcpy(&seen.extra2, d.reserved + 4, 4);
        }
        note([&] { audio.push_back(seen); });
    }
    // The two leading values and the data are joined again, so that one comparison covers the
    // whole message. Braces make a two-byte list, parentheses copy the range; a length of 0 adds
    // nothing.
    void onTestMessage(uint8_t a, uint8_t b, const uint8_t* data, uint32_t length) override {
        note([&] { testMessages.push_back(cat({Bytes{a, b}, Bytes(data, data + length)})); });
    }

    // The predicate runs with the mutex held, so it reads the lists directly and must not lock the
    // mutex or call waitFor itself. A condition that already holds returns at once; false means it
    // still did not hold when the bound ran out.
    template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds bound = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, pred);
    }

    // Guards the recorded lists and counters below while a session is running. Once the session is
    // destroyed its threads are joined, and the tests read without it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DRVCOMM::GetStatusResponse> statuses;
    std::vector<DRVCOMM::GetConfigResponse> configs;
    std::vector<int32_t> errors;
    std::vector<uint16_t> volumes;
    std::vector<std::pair<int32_t, int32_t>> outputStatus;
    std::vector<std::vector<uint32_t>> psKeys;
    std::vector<std::vector<uint16_t>> gains;
    int unpairs = 0;
    std::vector<DRVCOMM_Library::LinkStatusResponsePacket> links;
    std::vector<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket> statics;
    std::vector<DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket> runtimes;
    std::vector<AudioSeen> audio;
    std::vector<Bytes> testMessages;

private:
    // The change is made under the lock so that a waiter cannot miss it between testing its
    // predicate and going to sleep. The notification comes after the inner block has released the
    // lock, so a woken waiter can take it straight away.
    template <class F> void note(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        changed.notify_all();
    }
};

using NullSender = drvcommtest::QuietDataSender;

// A session over a socketpair on a clock the test moves; its sleeps are kept short.
struct SessionFixture {
    // The recorder is passed in so that a test can supply a subclass, such as one that throws. The
    // default feature bits matter to the V2 feature frame cases, which expect the plavo flag to be
    // 1.
    explicit SessionFixture(std::shared_ptr<Recorder> useRecorder = std::make_shared<Recorder>(),
                            uint16_t featureBits = DRVCOMM_Library::FEATURE_PLAVO_ENABLE) {
        channel = testsupport::SocketChannel::makePair(&peer);
        recorder = std::move(useRecorder);
        logger = std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
            .name = L"DRVCOMM", .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared});
        channel->setReadTimeoutMs(1);
        DrvcommClock clock;
        // The lambda holds its own shared pointer to the counter, so the clock stays valid for as
        // long as the session keeps it. Time stands still until a test calls advance.
        clock.nowMs = [t = ticks] { return t->load(); };
        // A request for 1000 ms sleeps 1 ms and a request for 0 does not sleep. The thread still
        // gives way, but the test clock does not move because of it.
        clock.sleepMs = [](uint32_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 1u)));
        };
        // The recorder is passed twice, as notification receiver and as audio receiver. The
        // time-out test moves the clock by 10000 and then by 1, so it depends on the 10000 given
        // here.
        session = std::make_unique<DRVCOMM>(channel, recorder, recorder, std::make_shared<NullSender>(),
                                            std::make_shared<NullSender>(), featureBits, 2000, 10000, 10000,
                                            9000, 12, logger, clock);
        // The session gets a plain pointer here, so the recorder has to outlive it. The fixture
        // keeps a shared pointer and destroys the session first.
        session->setTestMessageHandler(recorder.get());
    }
    // The session must go before the peer end is closed. In the other order its threads could see
    // the disconnection and report an error to the recorder during the teardown.
    ~SessionFixture() {
        session.reset();
        ::close(peer);
    }

    // Writes the bytes to the session in chunks of `chunk` bytes (0: all at once).
    void send(const Bytes& bytes, size_t chunk) const {
        // With 300 bytes and a chunk of 7 this makes 42 full writes and one of 6. An empty buffer
        // with chunk 0 gives a step of 0, but the loop body is then not entered.
        const size_t step = chunk == 0 ? bytes.size() : chunk;
        for (size_t at = 0; at < bytes.size(); at += step) {
            const size_t n = std::min(step, bytes.size() - at);
            // Without MSG_NOSIGNAL, writing after the session has closed its end would raise
            // SIGPIPE and end the whole test program. A corrupt case can get there, since the test
            // may still be sending when the reader gives up.
            if (::send(peer, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
                return; // the session closed its end after an error
        }
    }

    // Reads the terminal's packets from the peer end until one carries `code` in a command
    // header; its sequence number, or -1 when none came within the bound.
    int awaitCommand(uint8_t code) {
        // The deadline uses the real clock because the test clock does not advance by itself.
        // Polling in slices of 50 ms lets the loop look at the deadline again while the channel is
        // quiet.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            uint8_t chunk[512];
            pollfd waiting{peer, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
            if (got <= 0)
                return -1;
            // The stream has no packet boundaries, so one read may bring half a packet or several.
            // Bytes left over stay in fromTerminal for the next call.
            fromTerminal.insert(fromTerminal.end(), chunk, chunk + got);
            while (fromTerminal.size() >= 2) {
                const size_t length = fromTerminal[0] | (fromTerminal[1] << 8);
                // An incomplete packet waits for the next read. The lower bound matters too: a
                // length of 0 would erase nothing, and this inner loop would never end.
                if (length < 4 || fromTerminal.size() < length)
                    break;
                const bool isCommand = fromTerminal[3] == 0 && length >= 6;
                const uint8_t seen = fromTerminal[5];
                const uint8_t sequence = fromTerminal[4];
                // The packet is removed whether or not it matches, so commands passed over are
                // gone. A test awaiting two commands has to ask for them in the order they are
                // sent.
                fromTerminal.erase(fromTerminal.begin(), fromTerminal.begin() + static_cast<long>(length));
                if (isCommand && seen == code)
                    return sequence;
            }
        }
        return -1;
    }

    void advance(uint32_t ms) { ticks->fetch_add(ms); }

    // One supervision tick, then waits until the reader has made a whole pass after it (a second
    // tick's heartbeat cleared means the pass that ran the first tick's check has ended).
    bool tickAndWaitForReaderPass() {
        for (int i = 0; i < 2; ++i) {
            session->onTimer(session->getTimerId());
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // The heartbeat flag is polled against the real clock, with 5 seconds for each of the
            // two ticks. False means the reader did not clear it in time, as when it has already
            // stopped.
            while (session->isReaderHeartbeatPending()) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::yield();
            }
        }
        return true;
    }

    int peer = -1;
    // Atomic because the test moves the time while the session's threads read it, and shared
    // because the clock lambda holds a copy of the pointer.
    std::shared_ptr<std::atomic<uint64_t>> ticks = std::make_shared<std::atomic<uint64_t>>(1000000);
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<testsupport::CapturingLogger> logger;
    std::unique_ptr<DRVCOMM> session;
    Bytes fromTerminal;
};

// ---- the table of edges ---------------------------------------------------------------------

using Check = std::function<void(Recorder&, DRVCOMM&, testsupport::CapturingLogger&)>;
struct WireCase {
    const char* name;
    Bytes stream;
    bool corrupt; // true: the session reports DRVCOMM_ERROR_APP once and nothing after it arrives
    // Runs while the session still exists, so it may query it, and with the recorder's mutex held,
    // so it must not call waitFor or lock again. It may be empty when the error alone is the point
    // of the case.
    Check check;
};

// The payload is 16 + 16 + 8 bytes of text, a 4-byte time, six words, two single bytes and five
// words: 68 bytes, or 74 with the response header.
Bytes staticInfo74() {
    Bytes p;
    const std::string serial = "SN-0123456789ABC"; // fills its 16 bytes: no terminator
    p.insert(p.end(), serial.begin(), serial.end());
    const std::string battery = "BATT42";
    p.insert(p.end(), battery.begin(), battery.end());
    // The resize pads with zeros up to the end of the second text field, so the part number starts
    // at payload byte 32 whatever the length of the battery text.
    p.resize(16 + 16, 0);
    const std::string part = "PN12345"; // 8-byte field
    p.insert(p.end(), part.begin(), part.end());
    p.resize(40, 0);
    add32(p, 1700000000);
    for (uint32_t v : {3u, 4u, 5u, 6u, 7u, 8u})
        add16(p, v);
    p.push_back(2);
    p.push_back(9);
    // The last threshold is negative: -5 is sent as FB FF, and the check expects -5 back, so the
    // field must be read as signed.
    for (uint32_t v : {3600u, 3500u, 3400u, 3300u, static_cast<uint32_t>(static_cast<uint16_t>(-5))})
        add16(p, v);
    return p;
}

std::vector<WireCase> wireCases() {
    using R = Recorder;
    using L = testsupport::CapturingLogger;
    std::vector<WireCase> cases;
    // A case added here must pass without an error, and its sentinel must arrive exactly once.
    auto ok = [&](const char* name, Bytes stream, Check check) {
        cases.push_back({name, std::move(stream), false, std::move(check)});
    };
    // A case added here must end in exactly one error, and its sentinel must not arrive. The check
    // is optional because many of these cases only show that the packet is refused.
    auto bad = [&](const char* name, Bytes stream, Check check = nullptr) {
        cases.push_back({name, std::move(stream), true, std::move(check)});
    };
    // A valid packet ahead of the corrupt one shows that the error takes back nothing that was
    // already delivered.
    const Bytes before = unsolicited(0x04, words({1})); // delivered before any corrupt packet
    auto deliveredBefore = [](R& r, DRVCOMM&, L&) { EXPECT_EQ(r.volumes, std::vector<uint16_t>{1}); };

    // Lengths.
    ok("length 24576 is taken whole", audio(2, 1, {}, 24572), [](R& r, DRVCOMM&, L&) {
        // 24572 data bytes and the 4-byte header make 24576, the largest length accepted; the next
        // case goes one over.
        ASSERT_EQ(r.audio.size(), 1u);
        EXPECT_EQ(r.audio[0].bytes, 24572u);
    });
    // Only 304 bytes are really packed, so the refusal has to come from the length field itself;
    // the claimed 24577 bytes never arrive.
    bad("length 24577", cat({before, withLength(audio(2, 1, {}, 300), 24577)}), deliveredBefore);
    for (uint32_t length : {0u, 1u, 2u, 3u})
        bad("length below any header", cat({before, withLength(solicited(0x0D), length)}), deliveredBefore);
    // Lengths 4 and 5 are enough for the common part with the class, but not for the sequence
    // number and code that a response needs.
    bad("length 4 response", cat({before, withLength(solicited(0x0D, {}), 4)}), deliveredBefore);
    bad("length 5 response", cat({before, withLength(solicited(0x0D, {0x11}), 5)}), deliveredBefore);
    // Class 0 is what the terminal puts on its own commands, as awaitCommand relies on. Coming
    // from the headset it counts as corruption.
    bad("class 0 from the headset", cat({before, Bytes{6, 0, 99, 0, 1, 0x00}}), deliveredBefore);
    bad("class 6", Bytes{6, 0, 99, 6, 1, 0x00});

    // SRCID and the code lists.
    bad("SRCID 98", response(98, 0x0D, {}), nullptr);
    // The code 0x04 is accepted with SRCID 0 in the next case, so the same code can be valid or
    // corrupt depending on the SRCID.
    bad("solicited volume-change code", solicited(0x04, words({1})));
    ok("unsolicited volume change", cat({unsolicited(0x04, words({0})), unsolicited(0x04, words({7}))}),
       [](R& r, DRVCOMM&, L& log) {
           EXPECT_EQ(r.volumes, std::vector<uint16_t>{0}) << "a value other than 0 or 1 is dropped";
           EXPECT_TRUE(log.contains(L"Illegal value inside a volume change notification: 7"));
       });
    ok("unsolicited status answer is dropped", unsolicited(0x08, statusPayload(0, 1, 1, 11025, 11025)),
       [](R& r, DRVCOMM&, L& log) {
           EXPECT_TRUE(r.statuses.empty());
           EXPECT_TRUE(log.contains(L"Unexpected unsolicited response in processUnsolicitedResponse"));
       });
    // Compare the case above: an unsolicited status answer is merely dropped with a log line and
    // the stream goes on, while an unsolicited input-gain code ends the session.
    bad("unsolicited input-gain code", unsolicited(0x21, words({1, 2, 3})));
    bad("solicited unknown code", solicited(0x01, words({1})));
    bad("ISPP answer of 7 bytes", solicited(0x0C, {0}));
    ok("solicited input gains", solicited(0x21, words({4, 5, 6})), [](R& r, DRVCOMM&, L&) {
        EXPECT_EQ(r.gains, (std::vector<std::vector<uint16_t>>{{4, 5, 6}}));
    });
    // Only the first of three values is sent. A short answer is accepted here and the values that
    // did not arrive are delivered as 0.
    ok("short input gains keep zero", solicited(0x21, words({4})), [](R& r, DRVCOMM&, L&) {
        EXPECT_EQ(r.gains, (std::vector<std::vector<uint16_t>>{{4, 0, 0}}));
    });

    // Raw input audio sub-classes and limits.
    ok("IASD V1", audio(2, 1, {}, 256), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.audio.size(), 1u);
        EXPECT_EQ(r.audio[0].format, 0);
        EXPECT_EQ(r.audio[0].bytes, 256u);
        EXPECT_EQ(r.audio[0].channelSet, 1);
        EXPECT_EQ(r.audio[0].channelCount, 1);
        EXPECT_FALSE(r.audio[0].headerValuePresent);
        EXPECT_EQ(r.audio[0].firstByte, 1) << "samples start right after the 4-byte header";
    });
    // The channel word is a set of bits. The value 3 has bits 0 and 1 set and gives two channels;
    // 9 has bits 0 and 3 set but counts as one, so bit 3 is ignored.
    ok("IASD V2 two channels", cat({audio(2, 2, words({3}), 300), audio(2, 2, words({9}), 300)}),
       [](R& r, DRVCOMM&, L&) {
           ASSERT_EQ(r.audio.size(), 2u);
           EXPECT_EQ(r.audio[0].channelCount, 2);
           EXPECT_EQ(r.audio[0].channelIndex, 1);
           EXPECT_EQ(r.audio[0].firstByte, 1) << "samples start after the 6-byte header";
           EXPECT_EQ(r.audio[1].channelCount, 1);
           EXPECT_EQ(r.audio[0].sequence + 1, r.audio[1].sequence);
       });
    // V3 puts a 4-byte value before the channel word, so the samples start at byte 10. All eight
    // low bits are set in 255, yet only three channels are counted.
    ok("IASD V3 three channels and the extra value",
       audio(2, 3, cat({Bytes{0x78, 0x56, 0x34, 0x12}, words({255})}), 256), [](R& r, DRVCOMM&, L&) {
           ASSERT_EQ(r.audio.size(), 1u);
           EXPECT_EQ(r.audio[0].channelCount, 3);
           EXPECT_EQ(r.audio[0].channelIndex, 2);
           EXPECT_TRUE(r.audio[0].headerValuePresent);
           EXPECT_EQ(r.audio[0].headerValue, 0x12345678);
           EXPECT_EQ(r.audio[0].bytes, 256u);
       });
    bad("IASD sub-class 4", audio(2, 4, {}, 300));
    // One byte short of the 256 that the V1 case above has accepted.
    bad("IASD data below the minimum", audio(2, 1, {}, 255));
    // Sub-class 3 needs 4 + 4 + 2 = 10 bytes of header, and this packet claims only 8.
    bad("IASD V3 length below its header", Bytes{8, 0, 3, 2, 0, 0, 0, 0});

    // Encoded input.
    bad("ISENC 67", audio(3, 1, {}, 67));
    // Both ends of the accepted range of data sizes, 68 and 204 bytes without the header; 67 and
    // 205 are refused. Consecutive packets must also get consecutive sequence numbers.
    ok("ISENC 68 and 204", cat({audio(3, 1, {}, 68), audio(3, 1, {}, 204)}), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.audio.size(), 2u);
        EXPECT_EQ(r.audio[0].format, 2);
        EXPECT_EQ(r.audio[0].bytes, 68u);
        EXPECT_EQ(r.audio[1].bytes, 204u);
        EXPECT_EQ(r.audio[0].firstByte, 1);
        EXPECT_EQ(r.audio[0].sequence + 1, r.audio[1].sequence);
    });
    bad("ISENC 205", audio(3, 1, {}, 205));
    bad("ISENC sub-class 2", audio(3, 2, {}, 100));

    // Feature frames.
    bad("ISPP V1 43", withLength(ispp(4, featureFrame(1, false)), 43));
    ok("ISPP V1 44", ispp(4, featureFrame(77, false)), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.audio.size(), 1u);
        EXPECT_EQ(r.audio[0].format, 1);
        // A feature packet takes its sequence number from the frame number on the wire, unlike the
        // raw and encoded cases, which only check that the number rises by one.
        EXPECT_EQ(r.audio[0].sequence, 77);
        EXPECT_EQ(r.audio[0].frameNumber, 77u);
        EXPECT_EQ(r.audio[0].firstAttribute, 200u);
        EXPECT_EQ(r.audio[0].secondAttribute, -2);
        EXPECT_EQ(r.audio[0].firstCoefficient, -1);
        EXPECT_EQ(r.audio[0].lastCoefficient, -17);
        EXPECT_EQ(r.audio[0].plavo, 0) << "V1 frames carry no microphone-feature flag";
    });
    bad("ISPP V2 103", withLength(ispp(5, cat({featureFrame(1, true), featureFrame(2, true)})), 103));
    // One V2 packet carries two frames and is delivered as two audio packets. With a tail of 6 the
    // result must be the same, so the extra bytes must not be taken for a third frame.
    for (size_t tail : {0u, 6u}) {
        ok(tail == 0 ? "ISPP V2 104" : "ISPP V2 110",
           ispp(5, cat({featureFrame(10, true, 0xA1, 0xA2), featureFrame(11, true, 0xB1, 0xB2)}), tail),
           [](R& r, DRVCOMM&, L&) {
               ASSERT_EQ(r.audio.size(), 2u);
               EXPECT_EQ(r.audio[0].frameNumber, 10u);
               EXPECT_EQ(r.audio[1].frameNumber, 11u);
               EXPECT_EQ(r.audio[1].extra1, 0xB1u);
               EXPECT_EQ(r.audio[1].extra2, 0xB2u);
               EXPECT_EQ(r.audio[0].lastCoefficient, -17);
               EXPECT_EQ(r.audio[0].plavo, 1);
           });
    }

    // Status answers.
    ok("status answer", solicited(0x08, statusPayload(65535, 22, 15, 11025, 11025, 0x0204)),
       [](R& r, DRVCOMM& s, L&) {
           ASSERT_EQ(r.statuses.size(), 1u);
           // The largest wire value, 65535, is delivered as 100, so the receiver gets a converted
           // level and not the raw word. The gain of 22 and the volume of 15 are the highest
           // accepted, as the next two cases show.
           EXPECT_EQ(+r.statuses[0].sidetoneLevel, 100);
           EXPECT_EQ(+r.statuses[0].inputGain, 22);
           EXPECT_EQ(+r.statuses[0].value14, 0x1414);
           EXPECT_EQ(+r.statuses[0].batteryStatus, 0x2222);
           EXPECT_EQ(s.getFeatureBits(), 0x0204) << "the reported bits replace the session's record";
       });
    bad("status input gain 23", solicited(0x08, statusPayload(0, 23, 1, 11025, 11025)));
    bad("status volume 16", solicited(0x08, statusPayload(0, 1, 16, 11025, 11025)));
    bad("status input rate 22050", solicited(0x08, statusPayload(0, 1, 1, 22050, 11025)),
        [](R& r, DRVCOMM& s, L& log) {
            EXPECT_TRUE(r.statuses.empty());
            EXPECT_EQ(s.getInputSampleRate(), 11025) << "a rate is recorded only once accepted";
            EXPECT_TRUE(log.contains(L"Illegal input sample rate in response to GetStatus query: 22050"));
        });
    // The configuration answer has to come first, since it sets the version against which the
    // output rate is judged. The same status answer is accepted in the next case, where the
    // version is 0x0200.
    bad("status output 22050 on a first-generation headset",
        cat({solicited(0x00, configPayload(0x0104)), solicited(0x08, statusPayload(0, 1, 1, 11025, 22050))}),
        [](R& r, DRVCOMM&, L& log) {
            EXPECT_EQ(r.configs.size(), 1u);
            EXPECT_TRUE(log.contains(L"Illegal get status response value from headset"));
        });
    ok("status output 22050 from protocol 2.0",
       cat({solicited(0x00, configPayload(0x0200)), solicited(0x08, statusPayload(0, 1, 1, 11025, 22050))}),
       [](R& r, DRVCOMM& s, L&) {
           ASSERT_EQ(r.statuses.size(), 1u);
           EXPECT_EQ(+r.statuses[0].outputSampleRate, 22050);
           EXPECT_EQ(s.getHeadsetVersion(), 0x0200);
       });
    bad("status of 25 bytes", withLength(solicited(0x08, statusPayload(0, 1, 1, 11025, 11025)), 25));

    // Configuration answer.
    ok("configuration answer", solicited(0x00, configPayload(0x0204)), [](R& r, DRVCOMM& s, L&) {
        ASSERT_EQ(r.configs.size(), 1u);
        EXPECT_EQ(+r.configs[0].protocolVersion, 0x0204);
        EXPECT_EQ(+r.configs[0].value26, 8 + 18) << "bytes 6..59 reach the receiver in place";
        EXPECT_EQ(s.getHeadsetVersion(), 0x0204);
    });
    bad("configuration of 59 bytes", withLength(solicited(0x00, configPayload(0x0204)), 59));

    // Link status.
    ok("link status 6 bytes", solicited(0x28), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.links.size(), 1u);
        // Fields missing from a short link status read 99, not 0.
        EXPECT_EQ(+r.links[0].linkQualityLow, 99);
        EXPECT_EQ(+r.links[0].rssiAverage, 99);
    });
    ok("link status 9 bytes", solicited(0x28, {10, 20, 30}), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.links.size(), 1u);
        EXPECT_EQ(+r.links[0].linkQualityAverage, 30);
        EXPECT_EQ(+r.links[0].rssiLow, 99);
        EXPECT_EQ(+r.links[0].rssiAverage, 99);
    });
    // The signal values are signed bytes: F6, EC and E2 are -10, -20 and -30. The two bytes beyond
    // the known 12 are skipped and mentioned in the log, and the packet is still delivered.
    ok("link status 14 bytes", solicited(0x28, {10, 20, 30, 0xF6, 0xEC, 0xE2, 1, 2}),
       [](R& r, DRVCOMM&, L& log) {
           ASSERT_EQ(r.links.size(), 1u);
           EXPECT_EQ(+r.links[0].rssiLow, -10);
           EXPECT_EQ(+r.links[0].rssiAverage, -30);
           EXPECT_TRUE(
               log.contains(L"Variable packet size detected. DRVCOMM size: 12 packet reported size: 14"));
       });

    // Static and runtime information.
    ok("static info 6 bytes", solicited(0x29), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.statics.size(), 1u);
        EXPECT_EQ(DRVCOMM_Library::fieldText(r.statics[0].headsetSerialNumber, 16), "");
        EXPECT_EQ(+r.statics[0].battTempColdThreshold, 0);
    });
    const Bytes info = staticInfo74();
    // The payload stops after two bytes of the serial number. The text that arrived is kept and
    // the later fields read as zero, so a short answer is not corruption here.
    ok("static info 8 bytes", solicited(0x29, Bytes(info.begin(), info.begin() + 2)), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.statics.size(), 1u);
        EXPECT_EQ(DRVCOMM_Library::fieldText(r.statics[0].headsetSerialNumber, 16), "SN");
        EXPECT_EQ(+r.statics[0].batteryFirstUseTime, 0u);
    });
    ok("static info 74 bytes", solicited(0x29, info), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.statics.size(), 1u);
        const auto& s = r.statics[0];
        EXPECT_EQ(DRVCOMM_Library::fieldText(s.headsetSerialNumber, 16), "SN-0123456789ABC");
        EXPECT_EQ(DRVCOMM_Library::fieldText(s.batterySerialNumber, 16), "BATT42");
        EXPECT_EQ(DRVCOMM_Library::fieldText(s.batteryPartNumber, 8), "PN12345");
        EXPECT_EQ(+s.batteryFirstUseTime, 1700000000u);
        EXPECT_EQ(+s.battHoursInUse, 7);
        EXPECT_EQ(+s.ncVadVersionMinor, 9);
        EXPECT_EQ(+s.battColdCriticalThreshold, 3300);
        EXPECT_EQ(+s.battTempColdThreshold, -5);
    });
    ok("runtime info", solicited(0x2A, cat({words({3900}), Bytes{0xFB, 12}})), [](R& r, DRVCOMM&, L&) {
        ASSERT_EQ(r.runtimes.size(), 1u);
        EXPECT_EQ(+r.runtimes[0].mvCapacityRemaining, 3900);
        EXPECT_EQ(+r.runtimes[0].temperatureC, -5);
        EXPECT_EQ(+r.runtimes[0].runtimeHoursSinceLastCharge, 12);
    });

    // Notifications.
    ok("buffer status, solicited and unsolicited",
       cat({unsolicited(0x0E, words({0, 900})), solicited(0x0E, words({1, 100}))}), [](R& r, DRVCOMM&, L&) {
           EXPECT_EQ(r.outputStatus, (std::vector<std::pair<int32_t, int32_t>>{{0, 900}, {1, 100}}));
       });
    bad("buffer status of 12 bytes", unsolicited(0x0E, words({0, 900, 0})));
    ok("PS key", unsolicited(0x10, words({7, 0x1234, 2})), [](R& r, DRVCOMM&, L&) {
        EXPECT_EQ(r.psKeys, (std::vector<std::vector<uint32_t>>{{7, 0x1234, 1}}));
    });
    ok("test message", unsolicited(0x27, {0xA, 0xB, 1, 2, 3, 4, 5}), [](R& r, DRVCOMM&, L&) {
        EXPECT_EQ(r.testMessages, (std::vector<Bytes>{{0xA, 0xB, 1, 2, 3, 4, 5}}));
    });
    bad("test message without its two values", unsolicited(0x27, {0xA}));
    // The carriage return and the line feed each become a space, which gives the two spaces in "up
    // x". The zero byte ends the text, so the letters after it must not be logged.
    ok("debug text is cleaned", unsolicited(0x2E, {'u', 'p', '\r', '\n', 'x', 0, 'h', 'i', 'd'}),
       [](R&, DRVCOMM&, L& log) {
           const auto lines = log.records();
           const bool found = std::any_of(lines.begin(), lines.end(), [](const testsupport::LogLine& l) {
               return l.text == L"up  x" && l.logger == L"DRVCOMM.DravoLogger";
           });
           EXPECT_TRUE(found);
       });
    return cases;
}

// The parameter is the chunk size, so the whole table runs again for each way of cutting the
// stream.
class ReaderWire : public ::testing::TestWithParam<size_t> {};

TEST_P(ReaderWire, EdgesInChunks) {
    const size_t chunk = GetParam();
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
        // Each case gets a new session, because a corrupt packet ends the old one and a valid one
        // may change its version, feature bits or sequence numbers.
        SessionFixture f;
        f.send(cat({c.stream, SENTINEL}), chunk);
        Recorder& r = *f.recorder;
        if (c.corrupt) {
            ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); })) << "no error reported";
        } else {
            // Waiting for an error as well makes a wrongly refused packet fail at once instead of
            // after the full bound.
            ASSERT_TRUE(r.waitFor([&] { return r.unpairs > 0 || !r.errors.empty(); }));
            std::lock_guard<std::mutex> lock(r.mutex);
            ASSERT_TRUE(r.errors.empty());
        }
        DRVCOMM& session = *f.session;
        if (c.check) {
            std::lock_guard<std::mutex> lock(r.mutex);
            c.check(r, session, *f.logger);
        }
        f.session.reset(); // joins reader and writer: nothing more can arrive
        if (c.corrupt) {
            // The comparison is exact because the threads have ended: a second error, reported
            // late, would show up here.
            EXPECT_EQ(r.errors, std::vector<int32_t>{DRVCOMM_ERROR_APP});
            EXPECT_EQ(r.unpairs, 0) << "bytes after the corrupt packet are never examined";
            EXPECT_TRUE(f.logger->contains(L"DRVCOMM corruption error detected by reader: "));
        } else {
            EXPECT_EQ(r.unpairs, 1);
        }
    }
}

// One byte at a time splits every field, 7 bytes make packets straddle the writes, and 0 hands
// over the whole stream in one write, so one read can hold several packets.
INSTANTIATE_TEST_SUITE_P(Chunks, ReaderWire, ::testing::Values(size_t{1}, size_t{7}, size_t{0}),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("Whole")
                                                    : "Bytes" + std::to_string(info.param);
                         });

// ---- awaiting answers and their time-out ------------------------------------------------------

TEST(ReaderAnswers, AnAnswerRemovesItsCommandAndAnUnansweredOneTimesOut) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "unanswered");
        SessionFixture f;
        ASSERT_EQ(f.session->queryStatus(), DRVCOMM::RESULT_QUEUED);
        // The answer must carry the sequence number of the real command to be matched with it, so
        // the test reads that number from the wire.
        const int sequence = f.awaitCommand(0x08);
        ASSERT_GE(sequence, 1);
        Recorder& r = *f.recorder;
        if (answer) {
            f.send(solicited(0x08, statusPayload(0, 1, 1, 11025, 11025), static_cast<uint8_t>(sequence)), 0);
            ASSERT_TRUE(r.waitFor([&] { return r.statuses.size() == 1; }));
        }
        // At exactly 10000 ms the command is not yet overdue in either round; one more millisecond
        // separates the two. With no error after that, the answer must have removed its command.
        f.advance(10000);
        ASSERT_TRUE(f.tickAndWaitForReaderPass());
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            EXPECT_TRUE(r.errors.empty()) << "not overdue at exactly the time-out";
        }
        f.advance(1);
        if (answer) {
            ASSERT_TRUE(f.tickAndWaitForReaderPass());
            std::lock_guard<std::mutex> lock(r.mutex);
            EXPECT_TRUE(r.errors.empty());
        } else {
            // A single tick is used here instead of tickAndWaitForReaderPass, which waits for the
            // heartbeat to clear twice and could fail once the error has stopped the reader.
            f.session->onTimer(f.session->getTimerId());
            ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); }));
            // The command type 7 in the log is not the wire code, which is 0x08 for this query.
            EXPECT_TRUE(
                f.logger->contains(L"A command/query TIMEOUT expired. Command type: 7, Sequence number: " +
                                   std::to_wstring(sequence)));
            f.session.reset();
            EXPECT_EQ(r.errors, std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
        }
    }
}

TEST(ReaderAnswers, AnAnswerMatchingNoCommandIsStillDelivered) {
    SessionFixture f;
    // The test has sent no query, so sequence number 200 belongs to no command. The answer must
    // still reach the receiver, and the sentinel shows that the stream goes on after it.
    f.send(cat({solicited(0x2A, cat({words({3700}), Bytes{20, 1}}), 200), SENTINEL}), 0);
    Recorder& r = *f.recorder;
    ASSERT_TRUE(r.waitFor([&] { return r.unpairs == 1; }));
    std::lock_guard<std::mutex> lock(r.mutex);
    ASSERT_EQ(r.runtimes.size(), 1u);
    EXPECT_EQ(+r.runtimes[0].mvCapacityRemaining, 3700);
    EXPECT_TRUE(r.errors.empty());
}

// The SETISPPPARAMS answer wakes the caller waiting for it.
TEST(ReaderAnswers, TheIsppAnswerReleasesTheWaitingCaller) {
    SessionFixture f;
    std::atomic<int32_t> result{-1};
    {
        // The call blocks until its answer comes, so it needs a thread of its own while the test
        // plays the headset. The check on result counts on the caller having finished when this
        // scope closes.
        testsupport::TestThread caller("ispp caller", [&] {
            result = f.session->SynchSetISPPParameters(11025, 20, 1, 2, 10, 0x123456,
                                                       std::vector<uint32_t>(10, 0x010203));
        });
        const int sequence = f.awaitCommand(0x0C);
        ASSERT_GE(sequence, 1);
        // The answer has no payload: 6 bytes in all. One with a seventh byte is refused as corrupt
        // in the table above.
        f.send(solicited(0x0C, {}, static_cast<uint8_t>(sequence)), 0);
    }
    EXPECT_EQ(result.load(), DRVCOMM::RESULT_QUEUED);
    std::lock_guard<std::mutex> lock(f.recorder->mutex);
    EXPECT_TRUE(f.recorder->errors.empty());
}

// A receiver that throws loses only its own call: the stream and the session go on.
class ThrowingRecorder : public Recorder {
public:
    void onVolumeChange(uint16_t value) override {
        // The call is recorded before the exception, so the test can tell a call that was made and
        // failed from one that was never made. The recorder's lock is already released when the
        // exception leaves.
        Recorder::onVolumeChange(value);
        throw std::runtime_error("receiver fault");
    }
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        Recorder::receiveAudio(std::move(token));
        throw std::runtime_error("audio receiver fault");
    }
};

TEST(ReaderAnswers, AReceiversExceptionIsLoggedAndDropped) {
    SessionFixture f(std::make_shared<ThrowingRecorder>());
    // A throwing call is followed by further packets each time, and the sentinel, whose callback
    // does not throw, comes last. The second volume change therefore proves that the reader
    // survived both kinds of exception.
    f.send(cat({unsolicited(0x04, words({1})), audio(3, 1, {}, 68), unsolicited(0x04, words({0})), SENTINEL}),
           0);
    Recorder& r = *f.recorder;
    ASSERT_TRUE(r.waitFor([&] { return r.unpairs == 1 || !r.errors.empty(); }));
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.volumes, (std::vector<uint16_t>{1, 0}));
        EXPECT_EQ(r.audio.size(), 1u);
    }
    EXPECT_TRUE(f.logger->contains(L"Receiver threw in onVolumeChange: receiver fault"));
    EXPECT_TRUE(f.logger->contains(L"Receiver threw in receiveAudio: audio receiver fault"));
}

// ---- the channel going away --------------------------------------------------------------------

TEST(ReaderChannel, APeerThatClosesIsACommunicationErrorReportedOnce) {
    SessionFixture f;
    // The writer's opening command has gone out: it has nothing more to send that could fail first.
    ASSERT_GE(f.awaitCommand(0x02), 1);
    f.send(unsolicited(0x04, words({1})), 0);
    Recorder& r = *f.recorder;
    // The delivery is awaited before the shutdown, so the disconnection cannot overtake the
    // packet.
    ASSERT_TRUE(r.waitFor([&] { return r.volumes.size() == 1; }));
    ::shutdown(f.peer, SHUT_RDWR);
    // The shutdown ends the connection but leaves the descriptor open, so the close in the
    // fixture's destructor remains the only one.
    ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); }));
    EXPECT_TRUE(f.logger->waitFor(L"DRVCOMMReader detected comm channel disconnection, throwing"));
    // Destroying the session joins its threads before the list is read without the lock. Exactly
    // one entry must remain, even if both the reader and the writer notice that the channel has
    // gone.
    f.session.reset();
    EXPECT_EQ(r.errors, std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
}

} // namespace
