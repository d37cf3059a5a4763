// The headset link end to end: a real DRVCOMM session, its reader and writer, and the headset
// output stream over a loopback TCP connection to the headset simulator process, which checks
// every packet the terminal writes against its own tables.
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMOutputStream.h"
#include "testing/headset_sim/HeadsetSimPeer.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/SocketChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using headsetsimtest::HeadsetSim;

namespace {

constexpr int SAMPLE_RATE = 11025;

// Orders flow reports against the writer's sent notifications (different threads).
std::atomic<uint64_t> g_eventOrder{0};

// What the session reports, kept for the test thread.
class Receiver : public drvcommtest::QuietNotificationReceiver {
public:
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse& response) override {
        record([&] { configs.push_back(response); });
    }
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse& response) override {
        record([&] { statuses.push_back(response); });
    }
    void onStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info) override {
        record([&] { staticInfos.push_back(info); });
    }
    void onVolumeChange(uint16_t value) override {
        record([&] { volumeChanges.push_back(value); });
    }
    void onUnpairRequest() override {
        record([&] { ++unpairRequests; });
    }
    void onError(int32_t code) override {
        record([&] { errors.push_back(code); });
    }
    // As the audio interface does: the flow status holds and resumes the session's output. A hold
    // is stamped once it took effect, a resume before it does: output stamped between the two was
    // sent while held.
    void onSendingOutputStatus(int32_t status, int32_t level) override {
        DRVCOMM* session = flowSession.load();
        uint64_t order = 0;
        if (status == DRVCOMM::STOP_SENDING_OUTPUT) {
            if (session)
                session->suspendOutput();
            order = ++g_eventOrder;
        } else {
            order = ++g_eventOrder;
            if (session)
                session->resumeOutput();
        }
        record([&] {
            flow.emplace_back(status, level);
            flowOrder.push_back(order);
        });
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, done);
    }
    template <typename T> T read(const T& field) {
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DRVCOMM::GetConfigResponse> configs;
    std::vector<DRVCOMM::GetStatusResponse> statuses;
    std::vector<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket> staticInfos;
    std::vector<uint16_t> volumeChanges;
    int unpairRequests = 0;
    std::vector<int32_t> errors;
    std::vector<std::pair<int32_t, int32_t>> flow;
    std::vector<uint64_t> flowOrder; // stamps of flow: after a hold took effect, before a resume
    std::atomic<DRVCOMM*> flowSession{nullptr};

private:
    void record(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

// The microphone's ADPCM blocks as the session delivers them (tokens returned at once).
class MicReceiver : public DidaruzuDovodoro::Audio::InputAudioReceiver {
public:
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        const auto packet = downcastToAdpcmPacket(token);
        {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(packet->data.buffer);
        }
        changed.notify_all();
    }
    std::vector<std::vector<uint8_t>> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    bool waitForBlocks(size_t count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return blocks.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> blocks;
};

// The output packets the writer has written: their sequence numbers and order stamps.
class SentRecorder : public DRVCOMM::DataSender {
public:
    void send(std::shared_ptr<AudioPacketToken> token) override {
        const int32_t sequence = token->packet->sequenceNumber;
        const uint64_t order = ++g_eventOrder;
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(sequence, order);
    }
    std::vector<std::pair<int32_t, uint64_t>> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, uint64_t>> sent;
};

struct SessionTimes {
    uint32_t pingIdleTime = 600000;
    uint32_t timerPeriod = 600000;
    uint32_t answerTimeout = 600000;
};

std::vector<int16_t> sine(size_t count, double hertz, double amplitude) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hertz * i / SAMPLE_RATE)));
    return samples;
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void writeWav(const std::string& path, const std::vector<int16_t>& samples) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + bytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put32(out, 1 | (1u << 16)); // PCM, mono
    put32(out, SAMPLE_RATE);
    put32(out, SAMPLE_RATE * 2);
    put32(out, 2 | (16u << 16)); // block align 2, 16 bits
    out += "data";
    put32(out, bytes);
    for (const int16_t s : samples) {
        out += static_cast<char>(s & 0xFF);
        out += static_cast<char>((s >> 8) & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << out;
}

uint32_t get32(const std::string& text, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(text[at + i]);
    return v;
}

// The rate and samples of a mono 16-bit WAV; rate 0 when it cannot be read.
std::pair<uint32_t, std::vector<int16_t>> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() < 12 || text.compare(0, 4, "RIFF") != 0 || text.compare(8, 4, "WAVE") != 0)
        return {0, {}};
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= text.size();) {
        const std::string id = text.substr(at, 4);
        const uint32_t size = get32(text, at + 4);
        if (id == "fmt " && at + 16 <= text.size())
            rate = get32(text, at + 12);
        if (id == "data") {
            std::vector<int16_t> samples;
            for (size_t i = at + 8; i + 1 < std::min<size_t>(text.size(), at + 8 + size); i += 2)
                samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(text[i]) |
                                                       (static_cast<uint8_t>(text[i + 1]) << 8)));
            return {rate, samples};
        }
        at += 8 + size + (size & 1);
    }
    return {0, {}};
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

// The simulator's own codec: the WAV encoded in 256-sample blocks (the last one zero-padded)
// as its microphone does, and decoded again.
std::vector<int16_t> simulatorMicDecoding(const std::string& wav) {
    const std::string folder = std::filesystem::path(HEADSET_CODEC_SCRIPT).parent_path().string();
    const std::string script = "import sys\n"
                               "sys.path.insert(0, sys.argv[1])\n"
                               "import headset_codec as c\n"
                               "rate, s = c.read_wav(sys.argv[2])\n"
                               "e = c.AdpcmEncoder()\n"
                               "out = []\n"
                               "for i in range(0, len(s), 256):\n"
                               "    chunk = s[i:i + 256]\n"
                               "    out += c.decode_block(e.encode_block(chunk + [0] * (256 - len(chunk))))\n"
                               "print(' '.join(map(str, out)))\n";
    const auto result = testsupport::run({"/usr/bin/python3", "-c", script, folder, wav}, {}, 30s);
    std::vector<int16_t> samples;
    if (result.exitCode != 0)
        return samples;
    std::istringstream words(result.output);
    for (int v; words >> v;)
        samples.push_back(static_cast<int16_t>(v));
    return samples;
}

// True once the condition holds, checked until the bound; for state no notification announces.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A number member of a JSON reply ("key": 12); -1 when absent.
long jsonNumber(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\": ";
    const size_t at = json.find(marker);
    if (at == std::string::npos)
        return -1;
    return std::strtol(json.c_str() + at + marker.size(), nullptr, 10);
}

size_t countJournal(const HeadsetSim& sim, const std::vector<std::string>& fragments) {
    size_t n = 0;
    for (const std::string& line : sim.journal()) {
        bool all = true;
        for (const std::string& f : fragments)
            all = all && line.find(f) != std::string::npos;
        n += all;
    }
    return n;
}

class HeadsetLinkTest : public ::testing::Test {
protected:
    // The simulator with arguments, then a session connected to it.
    void open(std::vector<std::string> arguments = {}, uint16_t featureBits = 0, SessionTimes times = {}) {
        ASSERT_TRUE(sim.start(arguments)) << sim.failure();
        channel = testsupport::SocketChannel::connectTo(sim.port());
        ASSERT_TRUE(channel);
        channel->setReadTimeoutMs(20);
        session = std::make_shared<DRVCOMM>(channel, receiver, mic, encodedSender, rawSender, featureBits,
                                            times.pingIdleTime, times.timerPeriod, times.answerTimeout, 9000,
                                            12, logger);
        ASSERT_TRUE(sim.waitForCommand("FEATURECTL"));
    }

    // Configuration answer in: the session knows the headset's version.
    void learnVersion() {
        ASSERT_EQ(session->queryConfig(), DRVCOMM::RESULT_QUEUED);
        ASSERT_TRUE(receiver->waitFor([&] { return !receiver->configs.empty(); }));
    }

    void TearDown() override {
        if (session)
            session->ShutDown();
        session.reset();
        // The simulator took every packet the terminal wrote as well-formed.
        for (const std::string& line : sim.journal())
            EXPECT_EQ(line.find("\"code\": \"ERROR\""), std::string::npos) << line;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    HeadsetSim sim;
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::shared_ptr<MicReceiver> mic = std::make_shared<MicReceiver>();
    std::shared_ptr<SentRecorder> encodedSender = std::make_shared<SentRecorder>();
    std::shared_ptr<drvcommtest::QuietDataSender> rawSender =
        std::make_shared<drvcommtest::QuietDataSender>();
    std::shared_ptr<DRVCOMM> session;
};

} // namespace

TEST_F(HeadsetLinkTest, StartUpQueriesAreAnsweredAsTheHeadsetWasConfigured) {
    open({"--protocol-version", "0x0203", "--hardware-version", "0x0302", "--firmware-version", "0x0107",
          "--headset-serial", "HS4711", "--battery-serial", "BAT77"},
         DRVCOMM_Library::FEATURE_PLAVO_ENABLE);
    // Static information exists from protocol 2.0 on: unknown until the configuration answer.
    EXPECT_EQ(session->queryStaticInfo(), DRVCOMM::RESULT_NOT_SUPPORTED);
    learnVersion();
    EXPECT_EQ(session->queryStatus(), DRVCOMM::RESULT_QUEUED);
    EXPECT_EQ(session->queryStaticInfo(), DRVCOMM::RESULT_QUEUED);
    ASSERT_TRUE(
        receiver->waitFor([&] { return !receiver->statuses.empty() && !receiver->staticInfos.empty(); }));

    const auto config = receiver->read(receiver->configs).front();
    EXPECT_EQ(config.protocolVersion, 0x0203);
    EXPECT_EQ(config.audioCardHardwareVersion, 0x0302);
    EXPECT_EQ(config.audioCardFirmwareVersion, 0x0107);
    EXPECT_EQ(session->getHeadsetVersion(), 0x0203);

    // The status reports what the terminal set at start-up.
    const auto status = receiver->read(receiver->statuses).front();
    EXPECT_EQ(status.featureBits, DRVCOMM_Library::FEATURE_PLAVO_ENABLE);
    EXPECT_EQ(status.inputSampleRate, 11025);
    EXPECT_EQ(status.outputSampleRate, 11025);

    const auto info = receiver->read(receiver->staticInfos).front();
    EXPECT_EQ(std::string(info.headsetSerialNumber, strnlen(info.headsetSerialNumber, 16)), "HS4711");
    EXPECT_EQ(std::string(info.batterySerialNumber, strnlen(info.batterySerialNumber, 16)), "BAT77");

    // A 2.x headset is told the terminal's protocol version.
    const auto version = sim.waitForCommand("DRVCOMM_VERSION");
    ASSERT_TRUE(version);
    EXPECT_EQ(jsonNumber(*version, "value"), DRVCOMM::getTerminalVersion());
    EXPECT_TRUE(receiver->read(receiver->errors).empty());
}

TEST_F(HeadsetLinkTest, MicrophoneBlocksDecodeAsTheHeadsetsOwnCodecDecodesItsInput) {
    testsupport::TempDir folder("link-mic");
    const std::string wav = folder / "mic.wav";
    // 10.5 blocks: the last one is padded by the headset.
    std::vector<int16_t> input = sine(2688, 523.0, 9000);
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = static_cast<int16_t>(input[i] / 3); // not a pure tone
    writeWav(wav, input);
    const std::vector<int16_t> expected = simulatorMicDecoding(wav);
    ASSERT_EQ(expected.size(), 11u * 256);

    open({"--mic-wav", wav, "--mic-speed", "0"});
    ASSERT_EQ(session->setFeatureControl(DRVCOMM_Library::FEATURE_ISENC, DRVCOMM_Library::FEATURE_ISENC),
              DRVCOMM::RESULT_QUEUED);
    ASSERT_TRUE(sim.waitForJournal({"\"code\": \"MIC_END\""}));
    ASSERT_TRUE(mic->waitForBlocks(11));
    // The status answer follows the last block on the wire: no block is still on its way.
    ASSERT_EQ(session->queryStatus(), DRVCOMM::RESULT_QUEUED);
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->statuses.empty(); }));
    const auto blocks = mic->taken();
    ASSERT_EQ(blocks.size(), 11u);

    std::vector<int16_t> decoded;
    for (const auto& block : blocks) {
        EXPECT_EQ(block.size(), DRVCOMM_Library::adpcmBlockBytes(256));
        const auto samples = DRVCOMM_Library::decodeAdpcmBlock(block.data(), block.size());
        decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(decoded, expected);
    // Both follow the input itself.
    EXPECT_GT(snrDb(input, decoded), 20.0);
}

TEST_F(HeadsetLinkTest, ToneWrittenThroughTheOutputStreamArrivesInThePromptsOrder) {
    open({"--playback-speed", "0"});
    learnVersion(); // prompt markers go to headsets above 2.0
    DRVCOMMOutputStream stream(logger);
    stream.setDrvcomm(session);
    const size_t packets = 8, perPacket = 1024;
    const std::vector<int16_t> tone = sine(packets * perPacket, 440.0, 12000);

    stream.notifyPromptStart();
    for (size_t p = 0; p < packets; ++p) {
        auto token = stream.getFreePacket();
        auto pcm = downcastToRawPacket(token);
        pcm->data.buffer.resize(perPacket * 2);
        std::memcpy(pcm->data.buffer.data(), tone.data() + p * perPacket, perPacket * 2);
        stream.write(std::move(token));
    }
    stream.notifyPromptEnd();
    ASSERT_TRUE(sim.waitForJournal({"\"code\": \"OUTPUT_SAVED\""})) << sim.output();

    // Start marker, the blocks, end marker.
    std::vector<std::string> order;
    for (const std::string& line : sim.journal()) {
        if (line.find("\"code\": \"PROMPT_STATUS_MSG\"") != std::string::npos)
            order.push_back("P" + std::to_string(jsonNumber(line, "value")));
        else if (line.find("\"code\": \"ADPCM\"") != std::string::npos)
            order.push_back("A");
    }
    std::vector<std::string> wanted{"P1"};
    wanted.insert(wanted.end(), packets, "A");
    wanted.push_back("P0");
    EXPECT_EQ(order, wanted);

    const auto [rate, received] = readWav(sim.outputWavPath());
    EXPECT_EQ(rate, 11025u);
    ASSERT_EQ(received.size(), tone.size());
    EXPECT_GT(snrDb(tone, received), 25.0);
}

TEST_F(HeadsetLinkTest, HeadsetStopAndStartHoldAndResumeTheOutput) {
    open({"--playback-speed", "0"});
    receiver->flowSession = session.get();
    DRVCOMMOutputStream stream(logger);
    stream.setDrvcomm(session);

    ASSERT_TRUE(sim.holdOutput(true));
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->flow.empty(); }));
    EXPECT_EQ(receiver->read(receiver->flow).front().first, DRVCOMM::STOP_SENDING_OUTPUT);

    auto token = stream.getFreePacket();
    downcastToRawPacket(token)->data.buffer.assign(2048, 0x10);
    stream.write(std::move(token));
    // Commands still flow while output is held: once their answer is in, the audio has had its
    // chance to go and has stayed queued.
    ASSERT_EQ(session->queryStatus(), DRVCOMM::RESULT_QUEUED);
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->statuses.empty(); }));
    EXPECT_EQ(countJournal(sim, {"\"code\": \"ADPCM\""}), 0u);
    EXPECT_EQ(session->getQueuedAudioCount(), 1u);

    ASSERT_TRUE(sim.holdOutput(false));
    EXPECT_TRUE(sim.waitForJournal({"\"dir\": \"in\"", "\"code\": \"ADPCM\""}));
    const auto flow = receiver->read(receiver->flow);
    ASSERT_GE(flow.size(), 2u);
    EXPECT_EQ(flow[1].first, DRVCOMM::START_SENDING_OUTPUT);
    EXPECT_TRUE(eventually([&] { return session->getQueuedAudioCount() == 0; }));
}

TEST_F(HeadsetLinkTest, OutputBeyondTheHeadsetsBufferIsPacedByItsFlowReports) {
    // Four blocks (2080 bytes) fill the buffer; the speaker drains it at twice real time.
    open({"--playback-speed", "2", "--buffer-high", "2048", "--buffer-low", "1024"});
    receiver->flowSession = session.get();
    DRVCOMMOutputStream stream(logger);
    stream.setDrvcomm(session);
    const size_t packets = 16, perPacket = 1024, filling = 4;
    const std::vector<int16_t> tone = sine(packets * perPacket, 300.0, 10000);
    auto write = [&](size_t p) {
        auto token = stream.getFreePacket();
        auto pcm = downcastToRawPacket(token);
        pcm->data.buffer.resize(perPacket * 2);
        std::memcpy(pcm->data.buffer.data(), tone.data() + p * perPacket, perPacket * 2);
        stream.write(std::move(token));
    };
    for (size_t p = 0; p < filling; ++p)
        write(p);
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->flow.empty(); }));
    const auto stop = receiver->read(receiver->flow).front();
    EXPECT_EQ(stop.first, DRVCOMM::STOP_SENDING_OUTPUT);
    EXPECT_GE(stop.second, 2048);
    for (size_t p = filling; p < packets; ++p)
        write(p);

    // Everything played: the last report is the empty buffer.
    ASSERT_TRUE(receiver->waitFor([&] {
        return countJournal(sim, {"\"code\": \"ADPCM\""}) == packets &&
               receiver->flow.back() == std::make_pair<int32_t, int32_t>(DRVCOMM::START_SENDING_OUTPUT, 0);
    }));
    const auto flow = receiver->read(receiver->flow);
    const auto flowOrder = receiver->read(receiver->flowOrder);
    ASSERT_GE(flow.size(), 2u);
    EXPECT_EQ(flow[1].first, DRVCOMM::START_SENDING_OUTPUT);
    // The blocks queued while stopped were written only after the headset resumed the output.
    const auto sent = encodedSender->taken();
    ASSERT_EQ(sent.size(), packets);
    for (const auto& [sequence, order] : sent) {
        if (sequence > static_cast<int32_t>(filling)) {
            EXPECT_GT(order, flowOrder[1]) << "block " << sequence;
        }
    }

    ASSERT_TRUE(sim.commandOk(R"({"cmd": "save"})"));
    const auto [rate, received] = readWav(sim.outputWavPath());
    ASSERT_EQ(received.size(), tone.size());
    EXPECT_GT(snrDb(tone, received), 25.0);
}

TEST_F(HeadsetLinkTest, FastOutputRateNeedsAProtocolTwoHeadset) {
    struct Case {
        const char* version;
        bool accepted;
    };
    for (const Case c : {Case{"0x0104", false}, Case{"0x0200", true}}) {
        SCOPED_TRACE(c.version);
        TearDown();
        receiver = std::make_shared<Receiver>();
        open({"--protocol-version", c.version});
        learnVersion();
        EXPECT_EQ(session->setOutputSampleRate(22050),
                  c.accepted ? DRVCOMM::RESULT_QUEUED : DRVCOMM::RESULT_REFUSED);
        ASSERT_EQ(session->queryStatus(), DRVCOMM::RESULT_QUEUED);
        ASSERT_TRUE(receiver->waitFor([&] { return !receiver->statuses.empty(); }));
        const uint16_t rate = c.accepted ? 22050 : 11025;
        EXPECT_EQ(receiver->read(receiver->statuses).front().outputSampleRate, rate);
        EXPECT_EQ(session->getOutputSampleRate(), rate);
        // A refused rate never reaches the headset.
        EXPECT_EQ(countJournal(sim, {"\"dir\": \"in\"", "\"code\": \"SETOSRATE\""}), c.accepted ? 1u : 0u);
        EXPECT_EQ(countJournal(sim, {"\"code\": \"RATE_REFUSED\""}), 0u);
    }
}

TEST_F(HeadsetLinkTest, ButtonsAndUnpairReachTheReceiver) {
    open();
    ASSERT_TRUE(sim.pressButton("plus"));
    ASSERT_TRUE(sim.pressButton("minus"));
    ASSERT_TRUE(sim.pressButton("plus"));
    ASSERT_TRUE(sim.requestUnpair());
    ASSERT_TRUE(receiver->waitFor(
        [&] { return receiver->volumeChanges.size() == 3 && receiver->unpairRequests == 1; }));
    EXPECT_EQ(receiver->read(receiver->volumeChanges), (std::vector<uint16_t>{1, 0, 1}));
    EXPECT_TRUE(receiver->read(receiver->errors).empty());
}

TEST_F(HeadsetLinkTest, LostHeadsetGivesOneCommunicationError) {
    struct Case {
        const char* name;
        std::function<bool(HeadsetSim&)> lose;
    };
    const std::vector<Case> cases{{"link dropped", [](HeadsetSim& s) { return s.dropLink(); }},
                                  {"simulator killed", [](HeadsetSim& s) {
                                       s.process().kill();
                                       return true;
                                   }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        receiver = std::make_shared<Receiver>();
        open();
        learnVersion();
        ASSERT_TRUE(c.lose(sim));
        ASSERT_TRUE(receiver->waitFor([&] { return !receiver->errors.empty(); }));
        EXPECT_TRUE(eventually([&] { return session->isShutDown(); }));
        EXPECT_EQ(session->queryStatus(), DRVCOMM::RESULT_REFUSED);
        // Every thread is joined: nothing more can report.
        session.reset();
        EXPECT_EQ(receiver->read(receiver->errors), std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
    }
}

TEST_F(HeadsetLinkTest, SilentHeadsetFailsTheUnansweredQueryWithinTheAnswerTimeOut) {
    const SessionTimes times{.pingIdleTime = 600000, .timerPeriod = 100, .answerTimeout = 500};
    open({}, 0, times);
    learnVersion();
    ASSERT_TRUE(sim.setSilent(true));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(session->queryStatus(), DRVCOMM::RESULT_QUEUED);
    ASSERT_TRUE(sim.waitForCommand("GETSTAT"));
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->errors.empty(); }, 5s));
    const auto waited = std::chrono::steady_clock::now() - asked;
    // Not before the answer was due, and within a few timer periods after it.
    EXPECT_GE(waited, std::chrono::milliseconds(times.answerTimeout));
    EXPECT_LT(waited, std::chrono::milliseconds(times.answerTimeout + 2000));
    EXPECT_EQ(receiver->read(receiver->errors).front(), DRVCOMM_ERROR_COMMUNICATION);
    EXPECT_TRUE(receiver->read(receiver->statuses).empty());
}
