// Text-to-speech timings: say() to the first PCM buffer and whole prompts through the facade
// (Null voice; VAutoV5 adapter over its stand-in engine speaking through espeak-ng), beside
// espeak-ng's own synthesis of the same text, through the stand-in core and called directly. The
// first buffers of the facade and of espeak-ng are compared in interleaved pairs, so that both
// see the same load of the machine; the summary at the end gives their medians against the goal.
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Platform/SpeechEngines/Common/EspeakSession.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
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

// Times to the first buffer of each prompt, from the interleaved pairs, for the summary printed
// at the end: the facade's over the VAutoV5 voice and espeak-ng's own to one buffer request's
// worth of samples.
constexpr double FIRST_BUFFER_GOAL_PERCENT = 10.0;
std::vector<double> g_facadeFirstUs;
std::vector<double> g_espeakFirstUs;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Median of the pairs' differences, facade minus espeak-ng.
double medianDifference(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> differences;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        differences.push_back(ours[i] - theirs[i]);
    return median(std::move(differences));
}

void printFirstBufferSummary() {
    const double ours = median(g_facadeFirstUs);
    const double theirs = median(g_espeakFirstUs);
    if (ours <= 0 || theirs <= 0)
        return;
    const double percent = (ours / theirs - 1.0) * 100.0;
    std::printf(
        "First buffer, %zu interleaved pairs: facade median %.1f us, espeak-ng median %.1f us, %+.1f%% "
        "(median pair difference %+.1f us); goal under %+.0f%%: %s\n",
        g_facadeFirstUs.size(), ours, theirs, percent, medianDifference(g_facadeFirstUs, g_espeakFirstUs),
        FIRST_BUFFER_GOAL_PERCENT, percent < FIRST_BUFFER_GOAL_PERCENT ? "met" : "missed");
}

// One prompt's times: to the first buffer, to its end, and the seconds of audio it gave.
struct PromptTimes {
    double firstSeconds = 0;
    double totalSeconds = 0;
    double audioSeconds = 0;
};

// The facade with a voice loaded.
class FacadeVoice {
public:
    FacadeVoice(const wchar_t* languageId, const std::wstring& folder) : facade_(nullptr, nullptr) {
        dataRoot();
        try {
            facade_.loadTTS(languageId, folder.c_str());
        } catch (const std::exception&) {
            error_ = "voice not available in this build";
            return;
        }
        if (!facade_.isTtsLoaded())
            error_ = "voice not loaded";
        facade_.registerListener(listener_);
    }
    // Why the voice cannot speak; null when it can.
    const char* error() const { return error_; }

    // One prompt to the listener registered for the voice's life, as a client keeps it.
    PromptTimes prompt(const std::wstring& text) {
        listener_->sawFirst = false;
        listener_->bytes = 0;
        const auto start = Clock::now();
        facade_.say(text.c_str(), 0);
        const auto end = Clock::now();
        PromptTimes times;
        times.firstSeconds = std::chrono::duration<double>(listener_->first - start).count();
        times.totalSeconds = std::chrono::duration<double>(end - start).count();
        times.audioSeconds = static_cast<double>(listener_->bytes) / 2.0 / facade_.getSamplingFrequency();
        return times;
    }

private:
    LanguageTtsServiceImplProxy facade_;
    std::shared_ptr<TimingListener> listener_ = std::make_shared<TimingListener>();
    const char* error_ = nullptr;
};

const std::wstring& phraseText() {
    static const std::wstring text(PHRASE, PHRASE + std::char_traits<char>::length(PHRASE));
    return text;
}

// The facade with the given voice from folder: time from say() to the first buffer, total
// synthesis time per second of speech, and seconds of audio.
void facadePrompt(benchmark::State& state, const wchar_t* languageId,
                  const std::wstring& folder = L"/nonexistent/") {
    FacadeVoice voice(languageId, folder);
    if (voice.error()) {
        state.SkipWithError(voice.error());
        return;
    }
    double firstTotal = 0, audioSeconds = 0, synthSeconds = 0;
    for (auto _ : state) {
        const PromptTimes times = voice.prompt(phraseText());
        firstTotal += times.firstSeconds;
        audioSeconds += times.audioSeconds;
        synthSeconds += times.totalSeconds;
        state.SetIterationTime(times.totalSeconds);
    }
    state.counters["first_buffer_us"] = benchmark::Counter(firstTotal * 1e6 / state.iterations());
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
    state.counters["synth_s_per_audio_s"] =
        benchmark::Counter(audioSeconds > 0 ? synthSeconds / audioSeconds : 0);
}

void BM_FacadeNullVoicePrompt(benchmark::State& state) {
    facadePrompt(state, L"en_US_0");
}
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
    facadePrompt(state, L"en_US_6", englishVoiceFolder());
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
// VAutoV5 defaults (American English, female, 164 words a minute, pitch 50, volume 100). Like the
// stand-in, it selects the voice once, and each prompt's time covers its parameter calls and the
// synthesis. It shares the process's one espeak-ng with the stand-in copies, under the same lock;
// both select the same voice, so neither loads it again.
class EspeakOwn {
public:
    EspeakOwn() {
        std::lock_guard lock(DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession::lock());
        try {
            rate_ = DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession::start();
        } catch (const std::exception&) {
            rate_ = 0;
            return;
        }
        espeak_VOICE properties{};
        properties.languages = "en-us";
        properties.gender = 2;
        espeak_SetVoiceByProperties(&properties);
    }
    bool started() const { return rate_ > 0; }

    // The first of the times is when one buffer request's worth of samples had been produced.
    PromptTimes prompt(double* firstSamplesSeconds = nullptr) {
        std::lock_guard lock(DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession::lock());
        EspeakCapture capture;
        const auto start = Clock::now();
        espeak_SetSynthCallback(captureSamples);
        espeak_SetParameter(espeakRATE, 164, 0);
        espeak_SetParameter(espeakPITCH, 50, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        espeak_Synth(PHRASE, std::char_traits<char>::length(PHRASE) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, &capture);
        const auto end = Clock::now();
        if (firstSamplesSeconds)
            *firstSamplesSeconds = std::chrono::duration<double>(capture.first - start).count();
        PromptTimes times;
        times.firstSeconds = std::chrono::duration<double>(capture.request - start).count();
        times.totalSeconds = std::chrono::duration<double>(end - start).count();
        times.audioSeconds = static_cast<double>(capture.samples) / rate_;
        return times;
    }

private:
    int rate_ = 0;
};

// espeak-ng's own synthesis: time to its first samples and to one buffer request's worth of
// samples, total synthesis time per second of speech.
void BM_EspeakOwnSynthesis(benchmark::State& state) {
    EspeakOwn espeak;
    if (!espeak.started()) {
        state.SkipWithError("espeak-ng could not be initialised");
        return;
    }
    double firstTotal = 0, requestTotal = 0, audioSeconds = 0, synthSeconds = 0;
    for (auto _ : state) {
        double firstSamples = 0;
        const PromptTimes times = espeak.prompt(&firstSamples);
        firstTotal += firstSamples;
        requestTotal += times.firstSeconds;
        audioSeconds += times.audioSeconds;
        synthSeconds += times.totalSeconds;
        state.SetIterationTime(times.totalSeconds);
    }
    state.counters["first_buffer_us"] = benchmark::Counter(firstTotal * 1e6 / state.iterations());
    state.counters["first_request_us"] = benchmark::Counter(requestTotal * 1e6 / state.iterations());
    state.counters["audio_s_per_prompt"] = benchmark::Counter(audioSeconds / state.iterations());
    state.counters["synth_s_per_audio_s"] =
        benchmark::Counter(audioSeconds > 0 ? synthSeconds / audioSeconds : 0);
}
BENCHMARK(BM_EspeakOwnSynthesis)->UseManualTime()->Unit(benchmark::kMillisecond);

// The facade's and espeak-ng's first buffers in interleaved pairs, the order alternating from
// pair to pair; the iteration time is the pair's two first buffers. The medians go to the summary.
void BM_FirstBufferPairs(benchmark::State& state) {
    FacadeVoice facade(L"en_US_6", englishVoiceFolder());
    if (facade.error()) {
        state.SkipWithError(facade.error());
        return;
    }
    EspeakOwn espeak;
    if (!espeak.started()) {
        state.SkipWithError("espeak-ng could not be initialised");
        return;
    }
    facade.prompt(phraseText()); // both warm
    espeak.prompt();
    std::vector<double> ours, theirs;
    bool facadeFirst = true;
    for (auto _ : state) {
        PromptTimes facadeTimes, espeakTimes;
        if (facadeFirst) {
            facadeTimes = facade.prompt(phraseText());
            espeakTimes = espeak.prompt();
        } else {
            espeakTimes = espeak.prompt();
            facadeTimes = facade.prompt(phraseText());
        }
        facadeFirst = !facadeFirst;
        ours.push_back(facadeTimes.firstSeconds * 1e6);
        theirs.push_back(espeakTimes.firstSeconds * 1e6);
        state.SetIterationTime(facadeTimes.firstSeconds + espeakTimes.firstSeconds);
    }
    const double oursMedian = median(ours), theirsMedian = median(theirs);
    state.counters["facade_first_us"] = benchmark::Counter(oursMedian);
    state.counters["espeak_first_us"] = benchmark::Counter(theirsMedian);
    state.counters["overhead_percent"] =
        benchmark::Counter(theirsMedian > 0 ? (oursMedian / theirsMedian - 1) * 100 : 0);
    g_facadeFirstUs.insert(g_facadeFirstUs.end(), ours.begin(), ours.end());
    g_espeakFirstUs.insert(g_espeakFirstUs.end(), theirs.begin(), theirs.end());
}
BENCHMARK(BM_FirstBufferPairs)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
#endif

// espeak-ng alone, as the stand-in engines call it: whole synthesis per prompt and per second.
void BM_EspeakDirectSynthesis(benchmark::State& state) {
    DidaruzuDovodoro::Platform::SpeechEngines::StandInVoice voice;
    double audioSeconds = 0;
    for (auto _ : state) {
        const std::vector<int16_t> pcm =
            DidaruzuDovodoro::Platform::SpeechEngines::synthesizeSpeech(PHRASE, voice);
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
