// The whole engine's processor budget per second of audio: the front end (offline chain: the same
// computation as the live one) and the decoder over spoken words, beside PocketSphinx's batch
// decoder (Debian's pocketsphinx_batch and en-us model, a benchmark-only dependency) over the same
// words in the same run. The words are espeak-ng speech (two unseen voices of five words, models
// built from four others); the reference's CPU is its process's, counted as the difference between a
// run over the words repeated and a run over them once, so that neither side's start-up (model
// loading) is in its figure. Printed: both figures per second of audio and ours against half of a
// tenth of the reference's (the front end and the decoder are to take at most that).
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "tools/recogtools/FeatureExtractor.h"
#include "tools/recogtools/RecogTools.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const WORDS[] = {"one", "two", "three", "four", "five"};
struct Voice {
    int speed;
    int pitch;
};
const Voice TRAINING[] = {{140, 50}, {160, 40}, {180, 60}, {200, 50}};
const Voice MEASURED[] = {{170, 45}, {150, 55}};
constexpr uint32_t STATES = 8;
// The reference's second run decodes the words this many times over.
constexpr int REFERENCE_REPEATS = 4;
const char* const REFERENCE_MODEL = "/usr/share/pocketsphinx/model/en-us";

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

bool succeeds(const std::vector<std::string>& argv) {
    return testsupport::run(argv, {}, std::chrono::seconds(120)).exitCode == 0;
}

// The speech, the word models and the engine's decoder over them, made once.
struct Speech {
    std::unique_ptr<testsupport::TempDir> dir;
    std::string error;
    std::vector<recogtools::Audio> clips;          // measured words at 11025 Hz
    std::vector<std::string> referenceClips;       // the same at 16 kHz, names without ".wav"
    double audioSeconds = 0.0;                     // of the measured words
    std::vector<recogtools::Utterance> utterances; // of the measured words (frames and speech span)
    std::unique_ptr<recogtools::UtteranceAnalyser> analyser;
    std::unique_ptr<recogtools::FeatureExtractor> extractor;
    std::unique_ptr<recogtools::WordDecoder> decoder;

    // "<word>-<speed>-<pitch>" spoken, with half a second of silence before and a second after.
    std::string speak(const std::string& word, const Voice& v, int rate) {
        const std::string raw = dir->path() / "raw.wav";
        const std::string name =
            word + "-" + std::to_string(v.speed) + "-" + std::to_string(v.pitch) + "-" + std::to_string(rate);
        const std::string out = dir->path() / (name + ".wav");
        if (!succeeds({"espeak-ng", "-v", "en-us", "-s", std::to_string(v.speed), "-p",
                       std::to_string(v.pitch), "-a", "60", "-w", raw, word}) ||
            !succeeds(
                {"sox", raw, "-r", std::to_string(rate), "-b", "16", "-c", "1", out, "pad", "0.5", "1.0"}))
            throw std::runtime_error("espeak-ng or sox failed for " + name);
        return name;
    }

    Speech() {
        try {
            dir = std::make_unique<testsupport::TempDir>("recog-budget-bench");
            const std::string models = dir->path() / "models";
            std::filesystem::create_directories(models);
            if (LOGMATH_initTables() != RECOG_SUCCESS)
                throw std::runtime_error("no log tables");
            analyser = std::make_unique<recogtools::UtteranceAnalyser>();
            std::vector<std::string> words;
            for (const char* word : WORDS) {
                words.push_back(word);
                std::vector<recogtools::Utterance> examples;
                for (const Voice& v : TRAINING)
                    examples.push_back(analyser->analyse(
                        recogtools::readWav(dir->path() / (speak(word, v, 11025) + ".wav"))));
                MODEL_WORD_MODEL* model = recogtools::buildWordModel(word, examples, STATES, *analyser);
                recogtools::writeWordModel(models, word, model, analyser->codebookTimestamp());
                MODEL_destroyModel(model);
                for (const Voice& v : MEASURED) {
                    clips.push_back(recogtools::readWav(dir->path() / (speak(word, v, 11025) + ".wav")));
                    utterances.push_back(analyser->analyse(clips.back()));
                    audioSeconds += double(clips.back().samples.size()) / clips.back().sampleRate;
                    referenceClips.push_back(speak(word, v, 16000));
                }
            }
            decoder = std::make_unique<recogtools::WordDecoder>(models, words, analyser->codebookTimestamp());
            extractor = std::make_unique<recogtools::FeatureExtractor>();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
};

Speech& speech() {
    static Speech s;
    return s;
}

void reportCpu(benchmark::State& state, double cpu, double audio) {
    state.counters["cpu_s_per_audio_s"] = cpu / audio;
}

// The front end and the decoder of every measured word: the engine's part of the budget.
void BM_EngineFrontEndAndDecoder(benchmark::State& state) {
    Speech& s = speech();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double cpu = 0.0;
    size_t decoded = 0;
    recogtools::Utterance utterance;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        for (size_t i = 0; i < s.clips.size(); ++i) {
            utterance.frames.clear();
            s.extractor->quantise(s.clips[i], utterance.frames);
            utterance.speechStart = s.utterances[i].speechStart;
            utterance.speechEnd = s.utterances[i].speechEnd;
            decoded += s.decoder->decode(utterance, 1).size();
        }
        cpu += processCpuSeconds() - before;
    }
    benchmark::DoNotOptimize(decoded);
    reportCpu(state, cpu, s.audioSeconds * double(state.iterations()));
}
BENCHMARK(BM_EngineFrontEndAndDecoder)->Unit(benchmark::kMillisecond);

// The front end alone (its chain once per word, as the live one runs it), and the decoder alone
// over the words' frames.
void BM_EngineFrontEnd(benchmark::State& state) {
    Speech& s = speech();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double cpu = 0.0;
    std::vector<FEVQ_FRAME> frames;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        for (const recogtools::Audio& clip : s.clips) {
            frames.clear();
            s.extractor->quantise(clip, frames);
            benchmark::DoNotOptimize(frames.data());
        }
        cpu += processCpuSeconds() - before;
    }
    reportCpu(state, cpu, s.audioSeconds * double(state.iterations()));
}
BENCHMARK(BM_EngineFrontEnd)->Unit(benchmark::kMillisecond);

void BM_EngineDecoder(benchmark::State& state) {
    Speech& s = speech();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        for (const recogtools::Utterance& utterance : s.utterances)
            benchmark::DoNotOptimize(s.decoder->decode(utterance, 1).size());
        cpu += processCpuSeconds() - before;
    }
    reportCpu(state, cpu, s.audioSeconds * double(state.iterations()));
}
BENCHMARK(BM_EngineDecoder)->Unit(benchmark::kMillisecond);

// pocketsphinx_batch over a control file of the clips, `repeats` times over; its CPU seconds, or a
// negative value when it fails.
double referenceRun(const Speech& s, int repeats) {
    const std::string ctl = s.dir->path() / ("ctl-" + std::to_string(repeats));
    {
        std::ofstream out(ctl);
        for (int r = 0; r < repeats; ++r)
            for (const std::string& name : s.referenceClips)
                out << name << "\n";
    }
    const std::string grammar = s.dir->path() / "words.jsgf";
    {
        std::ofstream out(grammar);
        out << "#JSGF V1.0;\ngrammar words;\npublic <word> = one | two | three | four | five;\n";
    }
    const std::string model = REFERENCE_MODEL;
    const double before = childrenCpuSeconds();
    const bool ok = succeeds({"pocketsphinx_batch",
                              "-adcin",
                              "yes",
                              "-adchdr",
                              "44",
                              "-cepdir",
                              s.dir->path().string(),
                              "-cepext",
                              ".wav",
                              "-ctl",
                              ctl,
                              "-hyp",
                              (s.dir->path() / "out.hyp").string(),
                              "-jsgf",
                              grammar,
                              "-hmm",
                              model + "/en-us",
                              "-dict",
                              model + "/cmudict-en-us.dict",
                              "-logfn",
                              "/dev/null"});
    return ok ? childrenCpuSeconds() - before : -1.0;
}

// The reference over the same words: the CPU of a run over them repeated less that of a run over
// them once.
void BM_ReferencePocketSphinx(benchmark::State& state) {
    Speech& s = speech();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (!std::filesystem::exists(std::string(REFERENCE_MODEL) + "/en-us")) {
        state.SkipWithError("no PocketSphinx model (packages pocketsphinx, pocketsphinx-en-us)");
        return;
    }
    double cpu = 0.0;
    for (auto _ : state) {
        const double once = referenceRun(s, 1);
        const double repeated = referenceRun(s, 1 + REFERENCE_REPEATS);
        if (once < 0.0 || repeated < 0.0) {
            state.SkipWithError("pocketsphinx_batch failed");
            return;
        }
        cpu += repeated - once;
    }
    reportCpu(state, cpu, s.audioSeconds * REFERENCE_REPEATS * double(state.iterations()));
}
BENCHMARK(BM_ReferencePocketSphinx)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The budget: front end and decoder at most half of a tenth of the reference's CPU.
    reporter.printCounterRatio(
        "front end and decoder against half of a tenth of PocketSphinx, per audio second",
        "BM_EngineFrontEndAndDecoder", "BM_ReferencePocketSphinx/iterations:2", "cpu_s_per_audio_s",
        1.0 / 20.0, 1.0);
    benchmark::Shutdown();
    return 0;
}
