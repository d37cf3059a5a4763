// Mixer cost: CPU per second of 16 kHz audio, and heap allocations per mixed packet once
// running (counted by a replaced operator new).
#include "LoadableModules/AudioPathController/AudioMixer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

} // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Pairs with the counting operator new above, which allocates with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace DidaruzuDovodoro::Audio;

constexpr int32_t RATE = 16000;
constexpr int32_t BUFFER_BYTES = 2048; // 64 ms at 16 kHz
constexpr double AUDIO_SECONDS_PER_PACKET = BUFFER_BYTES / 2.0 / RATE;

// An output whose buffers are one packet lent again and again: what remains allocated per pass
// is the mixer's own doing.
class RecyclingOutput : public OutputAudioStream {
public:
    RecyclingOutput() {
        auto packet = std::make_shared<RawAudioPacket>();
        packet->data.buffer.resize(BUFFER_BYTES);
        m_token = std::make_shared<AudioPacketToken>(packet, std::weak_ptr<AudioPacketReturnFunction>());
    }
    virtual ~RecyclingOutput() = default;
    int32_t getFormat() override { return 0; }
    int32_t getSampleRate() override { return RATE; }
    std::shared_ptr<AudioPacketToken> getBuffer() override { return m_token; }
    int32_t getBufferSize() override { return BUFFER_BYTES; }
    int32_t getNumBuffers() override { return 18; }
    int32_t getNumPendingBuffers() override { return 0; }
    void reset() override {}
    bool setSampleRate(int32_t) override { return false; }
    bool providesBuffers() override { return true; }
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        benchmark::DoNotOptimize(token.get());
    }

private:
    std::shared_ptr<AudioPacketToken> m_token;
};

void fill(const std::shared_ptr<AudioPacketToken>& token, int16_t value) {
    auto& buffer = downcastToRawPacket(token)->data.buffer;
    buffer.resize(BUFFER_BYTES);
    for (int32_t i = 0; i < BUFFER_BYTES; i += 2) {
        buffer[static_cast<size_t>(i)] = static_cast<uint8_t>(value + i);
        buffer[static_cast<size_t>(i) + 1] = static_cast<uint8_t>(value >> 8);
    }
}

// One pass per iteration: a microphone and a prompt buffer in, one mixed buffer out.
void BM_MixerPass(benchmark::State& state) {
    auto output = std::make_shared<RecyclingOutput>();
    AudioMixer mixer(output, nullptr, false);
    // Producers' tokens are made outside the timing so that only the mixer's work is counted.
    std::vector<std::shared_ptr<AudioPacketToken>> mic;
    std::vector<std::shared_ptr<AudioPacketToken>> tts;
    uint64_t packets = 0;
    uint64_t allocations = 0;
    size_t next = 64;
    for (auto _ : state) {
        if (next == 64) {
            state.PauseTiming();
            mic.clear();
            tts.clear();
            // The proxies' pools hold as many packets as the output has buffers (18).
            for (int i = 0; i < 16; ++i) {
                mic.push_back(std::make_shared<AudioPacketToken>(std::make_shared<RawAudioPacket>(),
                                                                 std::weak_ptr<AudioPacketReturnFunction>()));
                fill(mic.back(), 1000);
                tts.push_back(std::make_shared<AudioPacketToken>(std::make_shared<RawAudioPacket>(),
                                                                 std::weak_ptr<AudioPacketReturnFunction>()));
                fill(tts.back(), 20000);
            }
            next = 0;
            state.ResumeTiming();
        }
        if (next >= mic.size()) {
            next = 64;
            continue;
        }
        g_allocations = 0;
        g_counting = true;
        mixer.getMicOutProxy()->receiveAudio(std::move(mic[next]));
        mixer.getTtsOutProxy()->receiveAudio(std::move(tts[next]));
        const bool mixed = mixer.mixOnce();
        g_counting = false;
        ++next;
        if (mixed) {
            ++packets;
            // The first passes size the byte vectors; count from the fourth packet on.
            if (packets > 3)
                allocations += g_allocations;
        }
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["allocs_per_packet"] =
        packets > 3 ? static_cast<double>(allocations) / (packets - 3) : 0.0;
    // CPU seconds spent per second of audio: the share of one core.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(packets) * AUDIO_SECONDS_PER_PACKET,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerPass)->Unit(benchmark::kMicrosecond);

// The sample loop alone, per second of 16 kHz audio.
void BM_MixSamplesOneSecond(benchmark::State& state) {
    std::vector<uint8_t> mic(RATE * 2, 0x40), tts(RATE * 2, 0x7f), out(RATE * 2);
    for (auto _ : state) {
        mixSamplesSaturated(out.data(), mic.data(), tts.data(), RATE);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixSamplesOneSecond)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
