// A DRVCOMM session's input path and its idle cost.
// Input: headset traffic (ADPCM input packets, status answers and buffer-status notifications)
// written into the peer end of a socketpair and walked by the session's reader up to the
// receivers, as a multiple of real time, with the heap allocations per packet once warm.
// Idle: a connected session with nothing to do (reader polling, writer waiting, supervision timer
// armed) for a fixed wall time, its process CPU time beside a bare thread sleeping 24 ms a loop.
// The idle figures are a few milliseconds and vary with the load of the machine: compare the
// medians of --benchmark_repetitions=5.
#include "BenchRatioReporter.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"
#include "SocketDrain.h"
#include "testing/support/SocketChannel.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

// Every heap allocation of the process, counted.
namespace {
std::atomic<uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
// Pairs with the counting operators new above, which allocate with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace DRVCOMM_Library;

constexpr uint32_t READER_POLL_UNIT_MS = 12; // the reader sleeps twice this between idle polls
constexpr uint32_t TIMER_PERIOD_MS = 10000;
constexpr uint32_t FAR_AWAY_MS = 600'000; // keep-alive and answer time-outs beyond any run
constexpr uint32_t ISPP_ANSWER_WAIT_MS = 9000;
constexpr double INPUT_SAMPLE_RATE = 11025;
constexpr size_t ADPCM_DATA_BYTES = 204; // the largest ISENC block: 400 samples, 36 ms
constexpr size_t ADPCM_PACKETS_PER_CYCLE = 8;

class CountingReceiver : public drvcommtest::QuietNotificationReceiver {
public:
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse&) override {
        statusAnswers.fetch_add(1, std::memory_order_release);
    }
    void onSendingOutputStatus(int32_t, int32_t) override {
        bufferStatuses.fetch_add(1, std::memory_order_release);
    }
    void onError(int32_t) override { failed = true; }
    std::atomic<uint64_t> statusAnswers{0};
    std::atomic<uint64_t> bufferStatuses{0};
    std::atomic<bool> failed{false};
};

// Counts the input packets and drops their tokens at once (back to the session's pool).
class CountingAudioReceiver : public DidaruzuDovodoro::Audio::InputAudioReceiver {
public:
    void receiveAudio(std::shared_ptr<AudioPacketToken>) override {
        packets.fetch_add(1, std::memory_order_release);
    }
    std::atomic<uint64_t> packets{0};
};

void putHeader(std::vector<uint8_t>& out, uint16_t length, uint8_t srcId, uint8_t packetClass) {
    const size_t at = out.size();
    out.resize(at + length, 0);
    putU16(out.data() + at, length);
    out[at + OFFSET_SRCID] = srcId;
    out[at + OFFSET_CLASS] = packetClass;
}

void appendAdpcmInput(std::vector<uint8_t>& out, uint32_t n) {
    const size_t at = out.size();
    putHeader(out, static_cast<uint16_t>(AUDIO_HEADER_SIZE + ADPCM_DATA_BYTES), ISENC_SUBCLASS,
              PACKET_CLASS_ENCODED_AUDIO);
    uint8_t* data = out.data() + at + AUDIO_HEADER_SIZE;
    for (size_t i = 0; i < ADPCM_DATA_BYTES; ++i)
        data[i] = static_cast<uint8_t>(i * 29 + n);
    data[2] = 30; // step index
    data[3] = 0;
}

void appendStatusAnswer(std::vector<uint8_t>& out, uint8_t sequence) {
    GetStatusResponsePacket status{};
    status.header = {sizeof status, SRCID_SOLICITED, PACKET_CLASS_RESPONSE, sequence, RESPONSE_CODE_GETSTAT};
    status.status.sidetoneLevel = 32768;
    status.status.inputGain = 10;
    status.status.outputVolume = 8;
    status.status.inputSampleRate = 11025;
    status.status.outputSampleRate = 11025;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&status);
    out.insert(out.end(), bytes, bytes + sizeof status);
}

void appendBufferStatus(std::vector<uint8_t>& out, uint16_t flow, uint16_t level) {
    const size_t at = out.size();
    putHeader(out, sizeof(BufferStatusResponsePacket), SRCID_UNSOLICITED, PACKET_CLASS_RESPONSE);
    out[at + OFFSET_CODE] = RESPONSE_CODE_BUFSTATUS;
    putU16(out.data() + at + 6, flow);
    putU16(out.data() + at + 8, level);
}

struct Traffic {
    std::vector<uint8_t> bytes;
    uint64_t audioPackets = 0;
    uint64_t controlPackets = 0;
};

// `cycles` times: ADPCM_PACKETS_PER_CYCLE input packets (when `withAudio`), one buffer-status
// notification and one status answer.
Traffic makeTraffic(size_t cycles, bool withAudio) {
    Traffic traffic;
    for (size_t c = 0; c < cycles; ++c) {
        if (withAudio)
            for (size_t i = 0; i < ADPCM_PACKETS_PER_CYCLE; ++i) {
                appendAdpcmInput(traffic.bytes, static_cast<uint32_t>(c * ADPCM_PACKETS_PER_CYCLE + i));
                ++traffic.audioPackets;
            }
        appendBufferStatus(traffic.bytes,
                           c % 2 == 0 ? DRVCOMM::STOP_SENDING_OUTPUT : DRVCOMM::START_SENDING_OUTPUT,
                           static_cast<uint16_t>(c * 97));
        appendStatusAnswer(traffic.bytes, static_cast<uint8_t>(200 + c % 50));
        traffic.controlPackets += 2;
    }
    return traffic;
}

void sendAll(int fd, const std::vector<uint8_t>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("send failed");
        done += static_cast<size_t>(sent);
    }
}

// A session on one end of a socketpair, its peer end drained on a thread of its own; the channel
// is polled without waiting, as a serial port is.
struct SessionRig {
    SessionRig() {
        channel = testsupport::SocketChannel::makePair(&peer);
        if (!channel)
            throw std::runtime_error("no socketpair");
        channel->setReadTimeoutMs(0);
        peerWriteFd = ::dup(peer);
        drain = std::make_unique<SocketDrain>(peer);
        session = std::make_shared<DRVCOMM>(
            channel, receiver, audio, std::make_shared<drvcommtest::QuietDataSender>(),
            std::make_shared<drvcommtest::QuietDataSender>(), uint16_t{FEATURE_ISENC}, FAR_AWAY_MS,
            TIMER_PERIOD_MS, FAR_AWAY_MS, ISPP_ANSWER_WAIT_MS, READER_POLL_UNIT_MS,
            std::make_shared<DidaruzuDovodoro::NullLogger>(L"bench"));
        drain->sleepUntil(CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETFEATURECONTROL].iSizeInBytes);
    }
    ~SessionRig() {
        session.reset();
        drain.reset();
        ::close(peerWriteFd);
    }

    uint64_t delivered() const {
        return audio->packets.load(std::memory_order_acquire) +
               receiver->statusAnswers.load(std::memory_order_acquire) +
               receiver->bufferStatuses.load(std::memory_order_acquire);
    }
    // Sends the traffic and waits until the receivers have had every packet of it.
    void push(const Traffic& traffic) {
        const uint64_t expected = delivered() + traffic.audioPackets + traffic.controlPackets;
        sendAll(peerWriteFd, traffic.bytes);
        // Waits by sleeping, so that the process CPU time is the input path's own.
        while (delivered() < expected && !receiver->failed.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    int peer = -1;
    int peerWriteFd = -1;
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::shared_ptr<CountingReceiver> receiver = std::make_shared<CountingReceiver>();
    std::shared_ptr<CountingAudioReceiver> audio = std::make_shared<CountingAudioReceiver>();
    std::unique_ptr<SocketDrain> drain;
    std::shared_ptr<DRVCOMM> session;
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Arg 1: mixed traffic; arg 0: status answers and buffer-status notifications alone.
void BM_SessionInput(benchmark::State& state) {
    const bool withAudio = state.range(0) != 0;
    const Traffic traffic = makeTraffic(120, withAudio);
    SessionRig rig;
    rig.push(traffic); // warm: pools, the awaiting list, the reader's buffer
    rig.push(traffic);

    const uint64_t allocationsBefore = g_allocations.load();
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        rig.push(traffic);
    const double cpuMs = processCpuMs() - cpuBefore;
    const uint64_t allocations = g_allocations.load() - allocationsBefore;

    if (rig.receiver->failed || rig.session->isInErrorState())
        state.SkipWithError("the session reported an error");
    const auto iterations = static_cast<double>(state.iterations());
    const double packets = iterations * static_cast<double>(traffic.audioPackets + traffic.controlPackets);
    state.counters["allocs_per_packet"] = static_cast<double>(allocations) / packets;
    if (withAudio) {
        const double samples =
            static_cast<double>(traffic.audioPackets) * adpcmDecodedSampleCount(ADPCM_DATA_BYTES);
        // Audio seconds per wall second: the multiple of real time.
        state.counters["x_real_time"] =
            benchmark::Counter(iterations * samples / INPUT_SAMPLE_RATE, benchmark::Counter::kIsRate);
        // Audio seconds per second of process CPU: the multiple if the reader never slept.
        state.counters["x_real_time_cpu"] = iterations * samples / INPUT_SAMPLE_RATE / (cpuMs / 1e3);
        state.counters["allocs_per_adpcm_packet"] =
            static_cast<double>(allocations) / (iterations * static_cast<double>(traffic.audioPackets));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * traffic.bytes.size()));
}

// The pool the reader takes its ADPCM input packets from, alone: one token taken and dropped.
void BM_AdpcmPoolCycle(benchmark::State& state) {
    AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA> pool(20, nullptr);
    for (int i = 0; i < 100; ++i)
        benchmark::DoNotOptimize(pool.getPacketToken());
    const uint64_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        std::shared_ptr<AudioPacketToken> token = pool.getPacketToken();
        benchmark::DoNotOptimize(token.get());
    }
    state.counters["allocs_per_token"] = static_cast<double>(g_allocations.load() - allocationsBefore) /
                                         static_cast<double>(state.iterations());
}

// Process CPU time over `wallMs` of the main thread sleeping, with whatever else runs.
void measureIdle(benchmark::State& state, uint32_t wallMs) {
    for (auto _ : state) {
        const double before = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(wallMs));
        const double cpu = processCpuMs() - before;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["cpu_ms"] = cpu;
        state.counters["cpu_permille"] = 1000.0 * cpu / wallMs;
    }
}

void BM_IdleSession(benchmark::State& state) {
    SessionRig rig;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // past the start-up's work
    measureIdle(state, static_cast<uint32_t>(state.range(0)));
    if (rig.receiver->failed || rig.session->isInErrorState())
        state.SkipWithError("the session reported an error");
}

void BM_BareSleeper(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::thread sleeper([&stop] {
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * READER_POLL_UNIT_MS));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    measureIdle(state, static_cast<uint32_t>(state.range(0)));
    stop = true;
    sleeper.join();
}

BENCHMARK(BM_SessionInput)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmPoolCycle);
BENCHMARK(BM_IdleSession)->Arg(6000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSleeper)->Arg(6000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printCounterRatio("idle session / bare 24 ms sleeper, process CPU time",
                               "BM_IdleSession/6000/iterations:1/manual_time",
                               "BM_BareSleeper/6000/iterations:1/manual_time", "cpu_ms", 1, 1.5);
    return 0;
}
