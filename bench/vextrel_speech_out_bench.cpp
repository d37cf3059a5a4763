// The speech-out path on one second of speech-band audio at 11025 Hz: the output filter at
// 11025 Hz, conversion to a 16000 Hz output stream and the hand-over in 2048-byte blocks to the
// system audio and the bridge, beside one bare libsoxr conversion of the same samples.
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/AudioFilter.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Pushes a second of synthetic sound through the output filter and the speech-out functions into a
// stream that drops what it receives, so processing and hand-over are timed but no playback. Two
// resampling runs over the same samples serve as references, one paying for the resampler's set-up
// in each iteration and one not. The path finds its output through the current ApiInterface
// record, so main installs the record and PMS before it initialises speech-out, and removes them
// after the clean-up.
constexpr int32_t INPUT_RATE = 11025;
constexpr int32_t OUTPUT_RATE = 16000;
// 1024 samples of 16 bits, which is 64 ms at the output rate.
constexpr size_t BLOCK_BYTES = 2048;
// The text-to-speech service hands its PCM over in buffers of this many bytes.
constexpr size_t TTS_BUFFER_BYTES = 5292;

// A 16000 Hz output whose packets go straight back to their pool.
class DiscardingOutput : public DidaruzuDovodoro::Audio::OutputAudioStream {
public:
    int32_t getFormat() override { return 0; }
    int32_t getSampleRate() override { return OUTPUT_RATE; }
    std::shared_ptr<AudioPacketToken> getBuffer() override {
        auto token = m_pool->getPacketToken(0);
        // The pool may have no packet to give; the null token is then passed on to the caller as
        // it is.
        if (token)
            downcastToRawPacket(token)->data.buffer.reserve(BLOCK_BYTES);
        return token;
    }
    int32_t getBufferSize() override { return static_cast<int32_t>(BLOCK_BYTES); }
    int32_t getNumBuffers() override { return static_cast<int32_t>(m_pool->getPacketCount()); }
    int32_t getNumPendingBuffers() override { return 0; }
    void reset() override {}
    // Refuses a change, so the stream stays at 16000 Hz and the conversion from 11025 Hz remains
    // part of the work.
    bool setSampleRate(int32_t) override { return false; }
    bool providesBuffers() override { return true; }
    void receiveAudio(std::shared_ptr<AudioPacketToken>) override {}

private:
    std::shared_ptr<RawAudioPacketFactory> m_pool = std::make_shared<RawAudioPacketFactory>(18, nullptr);
};

const std::vector<int16_t>& speech() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> made(INPUT_RATE);
        // A fixed seed, so that all the benchmarks and repeated runs work on the same noise.
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 600.0);
        for (size_t i = 0; i < made.size(); ++i) {
            const double t = static_cast<double>(i) / INPUT_RATE;
            // Swings between 0 and 1 three times in the second, like syllables.
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
            const double voiced = 5000 * std::sin(2 * M_PI * 180 * t) + 3000 * std::sin(2 * M_PI * 720 * t) +
                                  1500 * std::sin(2 * M_PI * 2400 * t);
            // The three tones add up to at most 9500 and the noise has a deviation of 600, so the
            // sum stays far inside the 16-bit range and the cast does not overflow in practice.
            made[i] = static_cast<int16_t>(std::lround(envelope * voiced + noise(random)));
        }
        return made;
    }();
    return samples;
}

void BM_SpeechOutPath(benchmark::State& state) {
    std::vector<int16_t> work(speech().size());
    for (auto _ : state) {
        // The filter is given a writable buffer, so the samples are restored first; otherwise an
        // iteration could start from already filtered sound. The sizes match, so the copy
        // allocates nothing.
        work = speech();
        // The length here is in samples, 11025, whereas SPK_output16BitSamples below is given
        // bytes.
        AUDFILT_filterOutput(work.data(), static_cast<int32_t>(work.size()), INPUT_RATE);
        SPK_speechOutReset();
        const auto* bytes = reinterpret_cast<const unsigned char*>(work.data());
        const size_t total = work.size() * 2;
        for (size_t at = 0; at < total; at += TTS_BUFFER_BYTES) {
            // The 22050 bytes go out as four buffers of 5292 and a last one of 882. The buffer
            // size is even, so no sample is split between two calls.
            const size_t count = std::min(TTS_BUFFER_BYTES, total - at);
            SPK_output16BitSamples(reinterpret_cast<const int16_t*>(bytes + at), static_cast<int32_t>(count),
                                   INPUT_RATE);
        }
        // A null pointer with length -1 follows the last buffer in place of data, so an iteration
        // runs from reset to end mark.
        SPK_output16BitSamples(nullptr, -1, INPUT_RATE);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(speech().size()));
}
BENCHMARK(BM_SpeechOutPath)->Unit(benchmark::kMicrosecond);

void BM_BareSoxr(benchmark::State& state) {
    const auto& input = speech();
    // Gives 16000 samples plus 64 spare ones for rounding at the end. The multiplication comes
    // first, as OUTPUT_RATE / INPUT_RATE would be cut to 1.
    std::vector<int16_t> output(input.size() * OUTPUT_RATE / INPUT_RATE + 64);
    // Without this specification libsoxr would take the samples as 32-bit floats.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    for (auto _ : state) {
        size_t done = 0;
        const soxr_error_t error =
            soxr_oneshot(INPUT_RATE, OUTPUT_RATE, 1, input.data(), input.size(), nullptr, output.data(),
                         output.size(), &done, &io, nullptr, nullptr);
        if (error) {
            // soxr_error_t is a C string, null on success, so it can serve as the message
            // directly.
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_BareSoxr)->Unit(benchmark::kMicrosecond);

// The same conversion through one libsoxr resampler made once, so that its set-up is not timed.
void BM_BareSoxrKept(benchmark::State& state) {
    const auto& input = speech();
    std::vector<int16_t> output(input.size() * OUTPUT_RATE / INPUT_RATE + 64);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(INPUT_RATE, OUTPUT_RATE, 1, &error, &io, nullptr, nullptr);
    if (error) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        size_t used = 0;
        size_t done = 0;
        size_t flushed = 0;
        soxr_process(resampler, input.data(), input.size(), &used, output.data(), output.size(), &done);
        // Null input marks the end of the signal and draws out the samples still held back by the
        // filter's delay; they are written after the first done samples.
        soxr_process(resampler, nullptr, 0, nullptr, output.data() + done, output.size() - done, &flushed);
        // Resets the resampler for a fresh signal but keeps its configuration. Without it the next
        // iteration would feed input to a stream already ended.
        soxr_clear(resampler);
        benchmark::DoNotOptimize(done + flushed);
        benchmark::ClobberMemory();
    }
    soxr_delete(resampler);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_BareSoxrKept)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    auto output = std::make_shared<DiscardingOutput>();
    record->outputAudioStream = output;
    VextrelApplication::setCurrentApiInterface(record);
    DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    uint16_t node = PMS_INVALID_ID_NUM;
    PMS_connect("SPKBENCH", 64, &node);
    AUDFILT_initialize();
    AUDFILT_setSelection(1);
    // Zero means success here, unlike PMS_connect, which reports PMS_SUCCESS.
    if (SPK_speechOutInitialize() != 0) {
        std::fprintf(stderr, "speech-out path did not initialise\n");
        return 1;
    }

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("speech-out path / bare libsoxr", "BM_SpeechOutPath", "BM_BareSoxr", 2);
    reporter.printRatio("speech-out path / libsoxr made once", "BM_SpeechOutPath", "BM_BareSoxrKept", 2);

    // Comes first, while the PMS node, the service and the record that were set up before it still
    // exist.
    SPK_speechOutCleanUp();
    PMS_disconnect(node);
    DidaruzuDovodoro::setPmsService(nullptr);
    QXLD_releaseApiInterface();
    benchmark::Shutdown();
    return 0;
}
