// Text-to-speech timings: say() to the first PCM buffer and whole prompts through the facade,
// beside espeak-ng's own synthesis of the same text (the stand-in engines' core).
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace DidaruzuDovodoro::Language;
using Clock = std::chrono::steady_clock;

namespace {

const char* const PHRASE = "Pick three cases from aisle twelve, slot forty one.";

class TimingListener : public TtsEventHandler {
public:
    void speechStarted(const std::wstring&, unsigned int) override {}
    void firstAudioBuffer() override {}
    void speechAborted() override {}
    void speechCompleted() override {}
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int) override {
        if (data && byteCount > 0) {
            if (!sawFirst) {
                first = Clock::now();
                sawFirst = true;
            }
            bytes += static_cast<std::size_t>(byteCount);
        }
        return 0;
    }
    Clock::time_point first;
    bool sawFirst = false;
    std::size_t bytes = 0;
};

void setUpDataRoot() {
    static const bool done = [] {
        char pattern[] = "/tmp/ttsbench-XXXXXX";
        if (mkdtemp(pattern)) {
            setenv("BRONTHEIM_HOME", (std::string(pattern) + "/").c_str(), 1);
            setenv("BRONTHEIM_REGISTRY", (std::string(pattern) + "/registry.db").c_str(), 1);
        }
        return true;
    }();
    (void)done;
}

// The facade with the given voice; time from say() to the first buffer, and seconds of audio.
void facadePrompt(benchmark::State& state, const wchar_t* languageId) {
    setUpDataRoot();
    LanguageTtsServiceImplProxy facade(nullptr, nullptr);
    try {
        facade.loadTTS(languageId, L"/nonexistent/");
    } catch (const std::exception&) {
        state.SkipWithError("voice not available in this build");
        return;
    }
    const std::wstring text(PHRASE, PHRASE + std::char_traits<char>::length(PHRASE));
    double firstTotal = 0, audioSeconds = 0;
    for (auto _ : state) {
        auto listener = std::make_shared<TimingListener>();
        facade.registerListener(listener);
        const auto start = Clock::now();
        facade.say(text.c_str(), 0);
        const auto end = Clock::now();
        facade.unregisterListener(listener);
        firstTotal += std::chrono::duration<double>(listener->first - start).count();
        audioSeconds += static_cast<double>(listener->bytes) / 2.0 / facade.getSamplingFrequency();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["first_buffer_us"] = benchmark::Counter(firstTotal * 1e6 / state.iterations());
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
}

void BM_FacadeNullVoicePrompt(benchmark::State& state) { facadePrompt(state, L"en_US_0"); }
BENCHMARK(BM_FacadeNullVoicePrompt)->UseManualTime()->Unit(benchmark::kMicrosecond);

// espeak-ng alone, as the stand-in engines call it: whole synthesis per prompt and per second.
void BM_EspeakDirectSynthesis(benchmark::State& state) {
    DidaruzuDovodoro::Platform::SpeechEngines::StandInVoice voice;
    double audioSeconds = 0;
    for (auto _ : state) {
        const std::vector<int16_t> pcm = DidaruzuDovodoro::Platform::SpeechEngines::synthesizeSpeech(PHRASE, voice);
        benchmark::DoNotOptimize(pcm.data());
        audioSeconds += static_cast<double>(pcm.size()) / voice.sampleRate;
    }
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
    state.counters["synth_s_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EspeakDirectSynthesis)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
