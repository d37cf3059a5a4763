// Text-to-speech timings: say() to the first PCM buffer and whole prompts through the facade
// (Null voice; VAutoV5 adapter over its stand-in engine speaking through espeak-ng), beside
// espeak-ng's own synthesis of the same text, through the stand-in core and called directly. The
// summary at the end compares the median first buffers with the goal.
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef TTS_BENCH_VAUTOV5_ENGINE
#include <espeak-ng/speak_lib.h>
#endif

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

// The temporary data root, removed by main when the runs end.
std::string g_madeRoot;

// The data root, ending with '/'.
const std::string& dataRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/ttsbench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("tts_bench: no temporary folder");
        g_madeRoot = pattern;
        const std::string path = std::string(pattern) + "/";
        setenv("BRONTHEIM_HOME", path.c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (path + "registry.db").c_str(), 1);
        unsetenv("BRONTHEIM_TTS_STANDIN"); // the voice data selects the stand-in's speech mode
        return path;
    }();
    return root;
}

// Times to the first buffer of each prompt, for the summary printed at the end: the facade's over
// the VAutoV5 voice and espeak-ng's own to one buffer request's worth of samples.
constexpr double FIRST_BUFFER_GOAL_PERCENT = 10.0;
std::vector<double> g_facadeFirstUs;
std::vector<double> g_espeakFirstUs;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printFirstBufferSummary() {
    const double ours = median(g_facadeFirstUs);
    const double theirs = median(g_espeakFirstUs);
    if (ours <= 0 || theirs <= 0)
        return;
    const double percent = (ours / theirs - 1.0) * 100.0;
    std::printf("First buffer (median of %zu and %zu prompts): facade %.1f us against espeak-ng's %.1f us, %+.1f%%, "
                "goal under %+.0f%%: %s\n",
                g_facadeFirstUs.size(), g_espeakFirstUs.size(), ours, theirs, percent, FIRST_BUFFER_GOAL_PERCENT,
                percent < FIRST_BUFFER_GOAL_PERCENT ? "met" : "missed");
}

// The facade with the given voice from folder; time from say() to the first buffer, total
// synthesis time per second of speech, and seconds of audio. Each first-buffer time goes to
// firstTimes when given.
void facadePrompt(benchmark::State& state, const wchar_t* languageId, const std::wstring& folder = L"/nonexistent/",
                  std::vector<double>* firstTimes = nullptr) {
    dataRoot();
    LanguageTtsServiceImplProxy facade(nullptr, nullptr);
    try {
        facade.loadTTS(languageId, folder.c_str());
    } catch (const std::exception&) {
        state.SkipWithError("voice not available in this build");
        return;
    }
    if (!facade.isTtsLoaded()) {
        state.SkipWithError("voice not loaded");
        return;
    }
    const std::wstring text(PHRASE, PHRASE + std::char_traits<char>::length(PHRASE));
    double firstTotal = 0, audioSeconds = 0, synthSeconds = 0;
    for (auto _ : state) {
        auto listener = std::make_shared<TimingListener>();
        facade.registerListener(listener);
        const auto start = Clock::now();
        facade.say(text.c_str(), 0);
        const auto end = Clock::now();
        facade.unregisterListener(listener);
        const double first = std::chrono::duration<double>(listener->first - start).count();
        firstTotal += first;
        if (firstTimes)
            firstTimes->push_back(first * 1e6);
        audioSeconds += static_cast<double>(listener->bytes) / 2.0 / facade.getSamplingFrequency();
        synthSeconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["first_buffer_us"] = benchmark::Counter(firstTotal * 1e6 / state.iterations());
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
    state.counters["synth_s_per_audio_s"] = benchmark::Counter(audioSeconds > 0 ? synthSeconds / audioSeconds : 0);
}

void BM_FacadeNullVoicePrompt(benchmark::State& state) { facadePrompt(state, L"en_US_0"); }
BENCHMARK(BM_FacadeNullVoicePrompt)->UseManualTime()->Unit(benchmark::kMicrosecond);

#ifdef TTS_BENCH_VAUTOV5_ENGINE
// A voice folder as the English voice module unpacks: the stand-in engine and its voice data.
// Made once: a library in use is never rewritten.
const std::wstring& englishVoiceFolder() {
    static const std::wstring made = [] {
        namespace fs = std::filesystem;
        const std::string folder = dataRoot() + "VoiceModule_en_US_6/";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        fs::copy_file(TTS_BENCH_VAUTOV5_ENGINE, folder + "vautov5.so");
        for (const char* file : {"en_US_voice.hdr", "Eng_Voice.dat"})
            fs::copy_file(std::string(TTS_BENCH_VOICE_DATA) + "/" + file, folder + file);
        return std::wstring(folder.begin(), folder.end());
    }();
    return made;
}

void BM_FacadeVAutoV5EspeakPrompt(benchmark::State& state) {
    facadePrompt(state, L"en_US_6", englishVoiceFolder(), &g_facadeFirstUs);
}
BENCHMARK(BM_FacadeVAutoV5EspeakPrompt)->UseManualTime()->Unit(benchmark::kMillisecond);

// Samples in one of the VAutoV5 adapter's 5292-byte buffer requests.
constexpr std::size_t REQUEST_SAMPLES = 5292 / 2;

struct EspeakCapture {
    Clock::time_point first;
    Clock::time_point request; // when one request's worth of samples had been produced
    bool sawFirst = false;
    std::size_t samples = 0;
};

int captureSamples(short* wav, int count, espeak_EVENT* events) {
    auto* capture = static_cast<EspeakCapture*>(events ? events->user_data : nullptr);
    if (capture && wav && count > 0) {
        if (!capture->sawFirst) {
            capture->first = Clock::now();
            capture->sawFirst = true;
        }
        const bool before = capture->samples < REQUEST_SAMPLES;
        capture->samples += static_cast<std::size_t>(count);
        if (before && capture->samples >= REQUEST_SAMPLES)
            capture->request = Clock::now();
    }
    return 0;
}

// espeak-ng called directly, synthesising to memory with the voice the stand-in gives the
// VAutoV5 defaults (American English, female, 163 words a minute, pitch 50): time to its first
// samples and to one buffer request's worth of samples, total synthesis time per second of speech.
void BM_EspeakOwnSynthesis(benchmark::State& state) {
    static const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        state.SkipWithError("espeak-ng could not be initialised");
        return;
    }
    espeak_VOICE properties{};
    properties.languages = "en-us";
    properties.gender = 2;
    espeak_SetVoiceByProperties(&properties);
    espeak_SetParameter(espeakRATE, 163, 0);
    espeak_SetParameter(espeakPITCH, 50, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    double firstTotal = 0, requestTotal = 0, audioSeconds = 0, synthSeconds = 0;
    for (auto _ : state) {
        espeak_SetSynthCallback(captureSamples);
        EspeakCapture capture;
        const auto start = Clock::now();
        espeak_Synth(PHRASE, std::char_traits<char>::length(PHRASE) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, &capture);
        espeak_Synchronize();
        const auto end = Clock::now();
        firstTotal += std::chrono::duration<double>(capture.first - start).count();
        const double request = std::chrono::duration<double>(capture.request - start).count();
        requestTotal += request;
        g_espeakFirstUs.push_back(request * 1e6);
        audioSeconds += static_cast<double>(capture.samples) / rate;
        synthSeconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["first_buffer_us"] = benchmark::Counter(firstTotal * 1e6 / state.iterations());
    state.counters["first_request_us"] = benchmark::Counter(requestTotal * 1e6 / state.iterations());
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
    state.counters["synth_s_per_audio_s"] = benchmark::Counter(audioSeconds > 0 ? synthSeconds / audioSeconds : 0);
}
BENCHMARK(BM_EspeakOwnSynthesis)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printFirstBufferSummary();
    benchmark::Shutdown();
    if (!g_madeRoot.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_madeRoot, ignored);
    }
    return 0;
}
