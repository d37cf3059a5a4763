// The phonetic substitution dictionary: loading a 50,000-entry file beside filling a sorted map
// with the same keys, and the longest-match substitution (with its casing and hyphen rules) of one
// prompt beside the synthesis of that prompt by libespeak-ng (the goal: under 1% of it).
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates one dictionary file in memory and uses it for two comparisons, loading against a
// std::map fill and substitution against speech synthesis. data() makes the keys and the file text
// once, and loaded() keeps one filled dictionary for the substitution runs. main calls loaded() to
// check the entry count before it starts the benchmarks, so neither is built inside a timed loop.
constexpr int ENTRIES = 50000;
// Substitutions per iteration, so that the ratio to one synthesis has the goal 1 for 1%.
constexpr int SUBSTITUTIONS = 100;
const char* const PROMPT = "Go to aisle 12 slot Kbcdf and pick 5 cases of Mainstreet then say ready";

std::string keyOf(int i) {
    // A capital, two to five letters spread over the alphabet, and four letters naming i.
    std::string key(1, static_cast<char>('A' + i % 26));
    // The unsigned product wraps modulo 2^32 and so scatters neighbouring values of i. For i = 1
    // the first letter is B, n is 3 and the remainders 3, 3, 4 give "dde"; the next loop adds
    // "baaa", making "Bddebaaa".
    for (unsigned v = static_cast<unsigned>(i) * 2654435761u, n = 2 + i % 4; n > 0; --n, v /= 26) {
        key.push_back(static_cast<char>('a' + v % 26));
    }
    // Writes i as four base-26 digits, lowest first. 26^4 is 456976, well above ENTRIES, so no two
    // keys are equal, and the entry count checked in main relies on that.
    for (int v = i, n = 4; n > 0; --n, v /= 26) {
        key.push_back(static_cast<char>('a' + v % 26));
    }
    return key;
}

struct Data {
    std::vector<std::wstring> keys;
    std::string file;
};

const Data& data() {
    static const Data d = [] {
        Data out;
        std::vector<int> order(ENTRIES);
        for (int i = 0; i < ENTRIES; ++i) {
            order[i] = i;
        }
        // The fixed seed repeats the same order from run to run, and the file and the key list
        // share it, so the dictionary and the map meet the keys in the same sequence.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (int i : order) {
            const std::string key = keyOf(i);
            out.keys.emplace_back(key.begin(), key.end());
            out.file += key + "|" + key + " one|" + key + " two\n";
        }
        // Puts a word of PROMPT in the dictionary, so the substitution has a match to make. It
        // cannot repeat a generated key: those end in a, b or c, since 49999 / 17576 is 2.
        out.file += "Mainstreet|main street|main street\n";
        return out;
    }();
    return d;
}

FILE* openData() {
    const std::string& bytes = data().file;
    // The stream reads straight from the static string, which outlives it, and mode "r" does not
    // write, so the const_cast is harmless. A call gives a new stream at the start of the text,
    // which the caller must close.
    return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}

void BM_LoadDictionary(benchmark::State& state) {
    for (auto _ : state) {
        // Construction and destruction fall inside the timed loop, as they do for the map in the
        // reference.
        PhoneticSubstitutionDictionary dictionary;
        FILE* file = openData();
        dictionary.loadFromFile(file, 65001, 1);
        std::fclose(file);
        benchmark::DoNotOptimize(dictionary.size(L"en_US"));
    }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

void BM_SortedMapFill(benchmark::State& state) {
    const auto& keys = data().keys;
    for (auto _ : state) {
        std::map<std::wstring, std::wstring> map;
        for (const auto& key : keys) {
            map.emplace(key, key);
        }
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_SortedMapFill)->Unit(benchmark::kMillisecond);

PhoneticSubstitutionDictionary& loaded() {
    static PhoneticSubstitutionDictionary dictionary;
    // The static initialiser makes the load happen on the first call only; later calls return the
    // same filled dictionary.
    static const bool done = [] {
        FILE* file = openData();
        dictionary.loadFromFile(file, 65001, 1);
        std::fclose(file);
        return true;
    }();
    (void)done;
    return dictionary;
}

void BM_SubstitutePrompt(benchmark::State& state) {
    auto& dictionary = loaded();
    const std::string narrow = PROMPT;
    const std::wstring prompt(narrow.begin(), narrow.end());
    for (auto _ : state) {
        // With 100 substitutions in an iteration, a synthesis of 10 ms leaves 100 µs for one
        // substitution at a ratio of 1.
        for (int i = 0; i < SUBSTITUTIONS; ++i) {
            auto substituted = dictionary.substitute(prompt, 0);
            benchmark::DoNotOptimize(Vextrel::TextPrep::applySubstitutionRules(
                *substituted, dictionary.getDashWord(), false, false));
        }
    }
}
BENCHMARK(BM_SubstitutePrompt)->Unit(benchmark::kMicrosecond);

int discardSamples(short*, int, espeak_EVENT*) {
    // Zero tells espeak to go on; a return of 1 would abort the synthesis and make the reference
    // too short.
    return 0;
}

void BM_SynthesizePrompt(benchmark::State& state) {
    for (auto _ : state) {
        // The size counts the terminating zero, hence the + 1.
        espeak_Synth(PROMPT, std::char_traits<char>::length(PROMPT) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, nullptr);
        espeak_Synchronize();
    }
}
BENCHMARK(BM_SynthesizePrompt)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The return value is the sample rate in Hz, or a negative error code.
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) <= 0) {
        std::fprintf(stderr, "libespeak-ng did not initialise\n");
        return 1;
    }
    espeak_SetSynthCallback(discardSamples);
    espeak_SetVoiceByName("en");
    // The extra one is the Mainstreet line added after the generated keys.
    if (loaded().size(L"en_US") != ENTRIES + 1) {
        std::fprintf(stderr, "dictionary holds %zu entries\n", loaded().size(L"en_US"));
        return 1;
    }

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("dictionary load / sorted map fill", "BM_LoadDictionary", "BM_SortedMapFill", 2);
    reporter.printRatio("100 substitutions / one synthesis of the prompt", "BM_SubstitutePrompt",
                        "BM_SynthesizePrompt", 1);

    espeak_Terminate();
    benchmark::Shutdown();
    return 0;
}
