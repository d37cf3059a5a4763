// The decoder's frame step against the number of active states: an offline decode of a fixed VQ
// frame stream over loop grammars of hand-built word models (each favouring one codeword), at the
// configured beam and with the beam wide open. Counters: time per frame, states scored per frame
// and time per scored state.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int FRAMES = 320;

// Codeword of word i: 1..29, so that the frame's second and third codewords stay in range.
int8_t codewordOf(uint32_t i) {
    return static_cast<int8_t>(1 + i % 29);
}
// 22..40 states.
uint32_t statesOf(uint32_t i) {
    return 22 + (i * 7) % 19;
}

// The decoder tests' frame maker.
struct TestSupport : decodertest::DecoderTest {
    using DecoderTest::frameOf;
};

// An instance with its decoder records (no thread), a loop grammar over `count` words whose models
// favour one codeword each (the decoder tests' word models), and the offline decoder set up for it.
class LoopSearch {
public:
    explicit LoopSearch(uint32_t count) {
        ok = LOGMATH_initTables() == RECOG_SUCCESS;
        recog = RECOGDAT_createInstanceRecord();
        if (!ok || recog == nullptr) {
            ok = false;
            return;
        }
        vocab = DECODER_createSystem(recog) == RECOG_SUCCESS ? RECOGDAT_createVocab(recog) : nullptr;
        RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
        ok = vocab != nullptr && RECOG_createGrammar(recog, vocab, &grammar) == RECOG_SUCCESS &&
             RECOG_addGrammarNode(grammar, 0, "START_NODE", &start) == RECOG_SUCCESS;
        for (uint32_t i = 0; ok && i < count; ++i) {
            RECOG_WORD word = decodertest::addModelledWord(vocab, "w" + std::to_string(i), codewordOf(i),
                                                           statesOf(i), i + 1);
            ok = word != nullptr &&
                 RECOG_addGrammarLink(grammar, word, start, start, nullptr) == RECOG_SUCCESS;
        }
        ok = ok && RECOG_compileGrammar(grammar, false) == RECOG_SUCCESS;
        if (ok)
            DECODER_initOffline(recog, grammar);
    }
    ~LoopSearch() {
        if (recog != nullptr) {
            DECODER_destroySystem(recog);
            RECOGDAT_destroyInstanceRecord(recog);
        }
        LOGMATH_freeTables();
    }

    RECOG_DECODER_STRUCT* offline() const {
        return &recog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER];
    }

    bool ok = false;
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_GRAMMAR grammar = nullptr;
};

// Ten runs of 32 frames, each run one of the first ten words' codewords.
const std::vector<FEVQ_FRAME>& frames() {
    static const std::vector<FEVQ_FRAME> stream = [] {
        std::vector<FEVQ_FRAME> f;
        for (int i = 0; i < FRAMES; ++i)
            f.push_back(TestSupport::frameOf(codewordOf(static_cast<uint32_t>((i / 32) * 3 % 10))));
        return f;
    }();
    return stream;
}

// range(0): words in the loop; range(1): 1 for the beam wide open.
void BM_DecoderFrameStep(benchmark::State& state) {
    LoopSearch search(static_cast<uint32_t>(state.range(0)));
    if (!search.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    RECOG_DECODER_STRUCT* pds = search.offline();
    if (state.range(1) != 0)
        pds->params.s32PruningThreshold = INT32_MAX;
    std::vector<const FEVQ_FRAME*> pointers;
    for (const FEVQ_FRAME& f : frames())
        pointers.push_back(&f);
    const DECODER_OBSERVATION_LIST list{static_cast<uint16_t>(pointers.size()), pointers.data()};
    DECODER_RESULT_LIST results{};
    int64_t scored = 0;
    for (auto _ : state) {
        if (DECODER_decodeOffline(search.recog, &list, &results) != RECOG_SUCCESS || results.u32Count == 0) {
            state.SkipWithError("no word path");
            return;
        }
        scored = pds->i32EvaluatedStates;
        benchmark::DoNotOptimize(results.aWords);
    }
    const double perFrame = static_cast<double>(scored) / FRAMES;
    state.counters["active_states_per_frame"] = perFrame;
    state.counters["time_per_frame"] = benchmark::Counter(
        FRAMES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["time_per_active_state"] =
        benchmark::Counter(static_cast<double>(scored),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecoderFrameStep)
    ->ArgNames({"words", "open_beam"})
    ->Args({10, 0})
    ->Args({200, 0})
    ->Args({1000, 0})
    ->Args({10, 1})
    ->Args({200, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
