// The training dictionary, the shape and values of training networks, and the forward-backward
// pass against a double-precision reference and a full (unbanded) integer computation.
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/models/tests/ModelTestSupport.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/TRNET.h"
#include "lib_vextrel/recognit/training/TRVOCAB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include <unistd.h>

namespace {

using modeltest::ModelPtr;

constexpr int32_t NO = TRNET_NO_TRANSITION;
constexpr int32_t MINUS_INF = LOGMATH_MINUS_INFINITY;
// Four codewords in each stream, so codewords 0 to 3 are valid and 4 is the first one out of
// range.
constexpr uint32_t FOUR_CODEWORDS[MODEL_NUM_STREAMS] = {4, 4, 4, 4};
constexpr double SCALE = LOGMATH_SCALE;
// A frame's log-likelihood is a sum of four stream terms and a transition sum, each a table
// addition or two within about a log unit of the exact value.
constexpr double LIKELIHOOD_TOLERANCE_PER_FRAME = 6.0 / SCALE;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool HUGE_ALLOCATIONS_FAIL_QUIETLY = false; // the sanitizer stops the program instead
#else
constexpr bool HUGE_ALLOCATIONS_FAIL_QUIETLY = true;
#endif

// Whether an allocation of this size is refused rather than granted lazily: the kernel checks
// allocations against its memory (heuristic or strict overcommit) and this is more than it has.
bool allocationFails(size_t bytes) {
    // False makes the caller skip its test, which is also the answer wherever the outcome can't be
    // foretold.
    if (!HUGE_ALLOCATIONS_FAIL_QUIETLY)
        return false;
    // Linux keeps its overcommit policy here, and in mode 1 it grants every request. An unreadable
    // file is treated the same way.
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int overcommit = 1;
    if (!(mode >> overcommit) || overcommit == 1)
        return false;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // The size must exceed twice the physical memory, computed in double so that the product can't
    // overflow. For a request of about 170 GB, a machine with 64 GB answers true (128 is less than
    // 170) and one with 96 GB answers false. sysconf returns -1 on failure, which the first two
    // conditions catch.
    return pages > 0 && pageSize > 0 &&
           2.0 * static_cast<double>(pages) * static_cast<double>(pageSize) < bytes;
}

// The integer minus infinity is a finite number that stands for probability zero, so it is mapped
// to exactly 0.0 instead of a tiny exponential. A log value of 0 gives 1.0, and -599 gives about
// 0.9.
double linear(int32_t logValue) {
    return logValue <= MINUS_INF ? 0.0 : std::exp(logValue / SCALE);
}

// ---- dictionary ---------------------------------------------------------------------------------

class TrainingDictionary : public modeltest::ModelTest {};

TEST_F(TrainingDictionary, EntriesSplitAtTabsAndAreFoundIgnoringCase) {
    TRVOCAB_DICTIONARY dictionary{};
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_allocDictionary(2, &dictionary));
    ASSERT_EQ(2u, dictionary.dwNumEntries);
    EXPECT_EQ(nullptr, dictionary.paEntries[1].pWord);
    // The doubled tab and the one at the end make no empty units: the text yields "s", "e" and
    // "v", three units in all.
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_addEntry(&dictionary.paEntries[0], "Seven", "s\te\t\tv\t"));
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_addEntry(&dictionary.paEntries[1], "eight", "eight"));
    // A second fill replaces what the entry held.
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_addEntry(&dictionary.paEntries[1], "nine", "nine"));

    TRVOCAB_ENTRY* found = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_findWord(&dictionary, "SEVEN", &found));
    ASSERT_EQ(&dictionary.paEntries[0], found);
    ASSERT_EQ(3u, found->dwNumPhoneticUnits);
    EXPECT_STREQ("s", found->ppPhoneticUnits[0]);
    EXPECT_STREQ("e", found->ppPhoneticUnits[1]);
    EXPECT_STREQ("v", found->ppPhoneticUnits[2]);
    ASSERT_EQ(RECOG_SUCCESS, TRVOCAB_findWord(&dictionary, "Nine", &found));
    ASSERT_EQ(1u, found->dwNumPhoneticUnits);
    EXPECT_STREQ("nine", found->ppPhoneticUnits[0]);

    // The refilled entry no longer answers to its first word. The pointer still holds the entry of
    // "nine" from the search before, so the null check below proves that a failed search clears
    // it.
    EXPECT_EQ(RECOG_WORD_NOT_FOUND, TRVOCAB_findWord(&dictionary, "eight", &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(1u, debugLinesHolding("ERROR: Word eight not found in dictionary."));

    EXPECT_EQ(RECOG_SUCCESS, TRVOCAB_freeDictionary(&dictionary));
    EXPECT_EQ(0u, dictionary.dwNumEntries);
    EXPECT_EQ(nullptr, dictionary.paEntries);
}

// ---- models, pools, utterances ------------------------------------------------------------------

// A model of four codewords per stream whose distributions differ by state and stream (seeded),
// normalised.
ModelPtr makeSmallModel(const char* name, uint32_t states, uint32_t seed) {
    MODEL_WORD_MODEL* model = nullptr;
    // The function returns a value, so the fatal ASSERT macros can't be used in it; a null model
    // is handed back as an empty pointer instead.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_createModel(name, FOUR_CODEWORDS, states, &model, true));
    if (model == nullptr)
        return ModelPtr();
    EXPECT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model, states));
    for (uint32_t i = 0; i < states; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            double weights[4];
            double sum = 0.0;
            for (uint32_t k = 0; k < 4; ++k) {
                // The weights lie between 1 and 9, so no codeword starts with probability zero.
                // For seed 0, state 0 and stream 0 they are 1, 3, 5 and 7 with the sum 16, which
                // gives 1/16, 3/16, 5/16 and 7/16.
                weights[k] = 1.0 + (seed * 7 + i * 3 + s * 5 + k * 11) % 9;
                sum += weights[k];
            }
            // A distribution stores the negated logarithm as an unsigned 16-bit value, so a
            // smaller number means a more likely codeword. Code that reads it has to put the sign
            // back, as both reference passes below do.
            for (uint32_t k = 0; k < 4; ++k)
                model->paDistributions[i]->apStream[s][k] =
                    static_cast<uint16_t>(-LOGMATH_fromFloat(static_cast<float>(weights[k] / sum)));
            TRNORM_normalizePdf(model->paDistributions[i]->apStream[s], 4, MODEL_NORMALIZATION_FLOOR);
        }
    return ModelPtr(model);
}

// A synthetic utterance that owns its frames and frees them at the end of the scope. Each stream
// takes six bytes of a frame, as pairs whose first byte is the codeword: codeword k of stream s is
// at 6 * s + 2 * k.
struct Utterance {
    TRAIN_VQ_UTTERANCE vq{};
    explicit Utterance(uint16_t frames, uint32_t seed = 0) {
        vq.u16NumFrames = frames;
        vq.u16NumStreams = VQ_STREAM_COUNT;
        // An empty utterance keeps its null frame table; the destructor runs for it all the same.
        if (frames == 0)
            return;
        vq.ppu8Frames = reinterpret_cast<uint8_t**>(FEMATH_alloc2d(frames, sizeof(FEVQ_FRAME), 1));
        for (uint32_t t = 0; t < frames; ++t)
            for (uint32_t s = 0; s < VQ_STREAM_COUNT; ++s)
                for (uint32_t k = 0; k < NUM_VQS_PER_FRAME; ++k) {
                    // Three different codewords per stream, changing over the utterance.
                    vq.ppu8Frames[t][6 * s + 2 * k] = static_cast<uint8_t>((t * 3 / 2 + s + seed + k) % 4);
                    // The second byte of each pair is the same throughout, and the reference
                    // passes do not read it. The codewords do vary: with seed 0, stream 1 holds 1,
                    // 2, 3 at frame 0 and 0, 1, 2 at frame 2, where 2 * 3 / 2 + 1 = 4 wraps to 0.
                    vq.ppu8Frames[t][6 * s + 2 * k + 1] = 100;
                }
    }
    ~Utterance() { TRAIN_freeVqUtterance(&vq); }
    int32_t codeword(uint32_t t, int s, uint32_t k) const {
        // The byte is read as signed, so 0xFF would come out as -1 and not as 255.
        return static_cast<int8_t>(vq.ppu8Frames[t][6 * s + 2 * k]);
    }
};

// Initialising in the constructor lets the destructor free the network even when the build in
// between failed or never took place.
struct Network {
    TRNET_NETWORK net{};
    Network() { TRNET_init(&net); }
    ~Network() { TRNET_free(&net); }
};

struct Accumulation {
    TRBW_POOL pool{};
    Accumulation() { TRBW_initPool(&pool); }
    ~Accumulation() { TRBW_freePool(&pool); }
};

class TrainingPass : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&pool, 8));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&transcription, 16));
        // The three weights add up to 1, so the codeword shares of a frame add up to the full
        // occupancy of its state.
        train.codewordWeights[0] = LOGMATH_fromFloat(0.65f);
        train.codewordWeights[1] = LOGMATH_fromFloat(0.25f);
        train.codewordWeights[2] = LOGMATH_fromFloat(0.1f);
        // The reference passes have the same three written into their loops; the two have to
        // change together.
        train.codewordsPerObservation = 3;
    }
    // The lists hold plain pointers to models owned by the models vector, so their storage goes
    // first and the models after it. The base class closes its environment last, the reverse of
    // SetUp.
    void TearDown() override {
        TRBW_freeBuffers(&train);
        MODEL_discardListStorage(&pool);
        MODEL_discardListStorage(&transcription);
        models.clear();
        ModelTest::TearDown();
    }

    // The order of the calls fixes the pool index, which the tests use directly: the first model
    // added is 0. The seed is the number of models so far, so two models with equally many states
    // still get different distributions.
    MODEL_WORD_MODEL* addModel(const char* name, uint32_t states) {
        models.push_back(makeSmallModel(name, states, static_cast<uint32_t>(models.size())));
        EXPECT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, models.back().get()));
        return models.back().get();
    }
    void transcribe(const std::vector<MODEL_WORD_MODEL*>& sequence) {
        // Setting the count to zero reuses the list for another sequence; the models themselves
        // stay with the pool.
        transcription.u32Count = 0;
        for (MODEL_WORD_MODEL* model : sequence)
            ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&transcription, model));
    }
    // Accumulation buffers for every pool model.
    void createBuffers(Accumulation& accumulation) {
        // The flags are sized by the pool as it is now, so all models have to be added before this
        // call.
        std::vector<uint8_t> inUse(pool.u32Count, 1);
        ASSERT_EQ(RECOG_SUCCESS, TRBW_createPool(&pool, &accumulation.pool, inUse.data()));
    }
    // Silence (pool model 0), a word of three states (model 1), silence: the network and buffers.
    void buildWordNetwork(Network& network, Accumulation& accumulation) {
        // The network gets six states: 0 for the first silence, 1 to 3 for the word, 4 for the
        // second silence and 5 as the final state. Both silences are the same pool model and add
        // to the same buffer.
        MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
        MODEL_WORD_MODEL* word = addModel("seven", 3);
        transcribe({silence, word, silence});
        ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
        createBuffers(accumulation);
    }

    // The double-precision forward-backward pass over every state and frame.
    struct Reference {
        double logLikelihood = 0.0;
        // The probability of being in a state at a frame, given the whole utterance; over the
        // states of one frame it adds up to 1.
        std::vector<std::vector<double>> gamma; // [state][frame]
    };
    // Written independently of the trainer's integer arithmetic, with no band and no tables, so
    // its errors are not shared with the code under test. It needs at least one frame, because
    // frame 0 is filled without a check.
    Reference reference(const TRNET_NETWORK& net, const Utterance& utt) const {
        const uint32_t n = net.dwStateCount;
        const uint32_t frames = utt.vq.u16NumFrames;
        const double minusInf = -std::numeric_limits<double>::infinity();
        // Minus infinity is handled first, since subtracting it from itself gives NaN. Factoring
        // out the larger term keeps the exponentials from underflowing together when both logs are
        // very negative.
        auto logSum = [&](double a, double b) {
            if (a == minusInf)
                return b;
            if (b == minusInf)
                return a;
            const double hi = std::max(a, b);
            return hi + std::log(std::exp(a - hi) + std::exp(b - hi));
        };
        auto b = [&](uint32_t j, uint32_t t) {
            // The final state emits nothing, so its observation has probability 1, which is 0 as a
            // logarithm.
            if (j == n - 1)
                return 0.0;
            const TRNET_STATE& state = net.paStates[j];
            double sum = 0.0;
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
                double p = 0.0;
                // A frame offers three weighted codewords per stream. Their probabilities are
                // added first, and the logarithms of the stream sums are then added, which
                // multiplies the streams as if they were independent.
                for (uint32_t k = 0; k < 3; ++k)
                    p += std::exp(-state.pModel->paDistributions[state.dwStateIndex]
                                       ->apStream[s][utt.codeword(t, s, k)] /
                                  SCALE) *
                         linear(train.codewordWeights[k]);
                sum += std::log(p);
            }
            return sum;
        };
        auto transition = [&](uint32_t i, uint32_t j) {
            // The marker for an absent transition is an integer like the others and would
            // otherwise be taken for a log probability.
            return net.piTransition[i][j] == NO ? minusInf : net.piTransition[i][j] / SCALE;
        };
        std::vector<std::vector<double>> alpha(n, std::vector<double>(frames, minusInf));
        std::vector<std::vector<double>> beta = alpha;
        // A path can start in state 0 only; every other state stays at minus infinity for frame 0.
        alpha[0][0] = b(0, 0);
        for (uint32_t t = 1; t < frames; ++t)
            for (uint32_t j = 0; j < n; ++j) {
                double sum = minusInf;
                for (uint32_t i = 0; i < n; ++i)
                    sum = logSum(sum, alpha[i][t - 1] + transition(i, j));
                alpha[j][t] = sum + b(j, t);
            }
        // A path has to be in the final state at the last frame, the mirror of the start
        // condition.
        beta[n - 1][frames - 1] = 0.0;
        // The unsigned index is tested before it is lowered, so with 14 frames the loop runs from
        // 12 down to 0 and stops without wrapping.
        for (uint32_t t = frames - 1; t-- > 0;)
            for (uint32_t i = 0; i < n; ++i) {
                double sum = minusInf;
                for (uint32_t j = 0; j < n; ++j)
                    sum = logSum(sum, transition(i, j) + b(j, t + 1) + beta[j][t + 1]);
                beta[i][t] = sum;
            }
        Reference ref;
        // All paths go through state 0 at frame 0, so the sum at this one cell already covers the
        // whole utterance.
        ref.logLikelihood = alpha[0][0] + beta[0][0];
        ref.gamma.assign(n, std::vector<double>(frames, 0.0));
        // Forward and backward parts are multiplied and divided by the total likelihood. A cell no
        // path crosses holds minus infinity and becomes exactly 0.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t t = 0; t < frames; ++t)
                ref.gamma[i][t] = std::exp(alpha[i][t] + beta[i][t] - ref.logLikelihood);
        return ref;
    }

    // The same pass in the integer log domain over every state (no band, no cache), summing in the
    // order the trainer's pass does; alpha and beta [state][frame].
    void fullIntegerPass(const TRNET_NETWORK& net, const Utterance& utt,
                         std::vector<std::vector<int32_t>>& alpha,
                         std::vector<std::vector<int32_t>>& beta) const {
        const uint32_t n = net.dwStateCount;
        const uint32_t frames = utt.vq.u16NumFrames;
        auto b = [&](uint32_t j, uint32_t t) {
            if (j == n - 1)
                return 0;
            const TRNET_STATE& state = net.paStates[j];
            int32_t sum = 0;
            // The distribution values are negated back into logarithms before the weight is added.
            // Streams multiply, hence the plain log addition outside, while codewords add, hence
            // LOGMATH_logAdd inside.
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
                int32_t p = MINUS_INF;
                for (uint32_t k = 0; k < 3; ++k)
                    p = LOGMATH_logAdd(
                        p, LOGMATH_add(-static_cast<int32_t>(state.pModel->paDistributions[state.dwStateIndex]
                                                                 ->apStream[s][utt.codeword(t, s, k)]),
                                       train.codewordWeights[k]));
                sum = LOGMATH_add(sum, p);
            }
            return sum;
        };
        alpha.assign(n, std::vector<int32_t>(frames, MINUS_INF));
        beta = alpha;
        alpha[0][0] = b(0, 0);
        for (uint32_t t = 1; t < frames; ++t)
            for (uint32_t j = 0; j < n; ++j) {
                int32_t sum = MINUS_INF;
                // Transitions lead to the same or a later state, so sources above j need no look.
                // The sources are taken in rising order because the rounding of the integer sum
                // can depend on the order, and the results are compared for exact equality.
                for (uint32_t i = 0; i <= j; ++i)
                    if (net.piTransition[i][j] != NO)
                        sum = LOGMATH_logAdd(sum, LOGMATH_add(alpha[i][t - 1], net.piTransition[i][j]));
                alpha[j][t] = LOGMATH_add(sum, b(j, t));
            }
        beta[n - 1][frames - 1] = 0;
        for (uint32_t t = frames - 1; t-- > 0;)
            for (uint32_t i = 0; i < n; ++i) {
                int32_t sum = MINUS_INF;
                // Counts down from the final state to i, the opposite direction to the forward
                // sum; for n = 24 and i = 22 the targets are 23 and then 22.
                for (uint32_t j = n; j-- > i;)
                    if (net.piTransition[i][j] != NO)
                        sum = LOGMATH_logAdd(
                            sum, LOGMATH_add(net.piTransition[i][j],
                                             j == n - 1 ? beta[j][t + 1]
                                                        : LOGMATH_add(b(j, t + 1), beta[j][t + 1])));
                beta[i][t] = sum;
            }
    }

    MODEL_LIST pool{};
    MODEL_LIST transcription{};
    // Owns the models; pool and transcription merely point to them, and a model may stand several
    // times in the transcription.
    std::vector<ModelPtr> models;
    // Keeps its forward-backward buffers from one pass to the next within a test, which the growth
    // tests depend on.
    TRAIN_SYSTEM train;
};

// ---- networks -----------------------------------------------------------------------------------

class TrainingNetwork : public TrainingPass {
protected:
    // The network's transitions as {from, to} -> value, missing ones left out.
    static std::map<std::pair<uint32_t, uint32_t>, int32_t> transitions(const TRNET_NETWORK& net) {
        // With absent transitions left out, comparing the whole map also catches a transition that
        // should not be there, which looking up the expected ones would miss.
        std::map<std::pair<uint32_t, uint32_t>, int32_t> out;
        for (uint32_t i = 0; i < net.dwStateCount; ++i)
            for (uint32_t j = 0; j < net.dwStateCount; ++j)
                if (net.piTransition[i][j] != NO)
                    out[{i, j}] = net.piTransition[i][j];
        return out;
    }
};

TEST_F(TrainingNetwork, ShapesAndTransitionsOfOneTwoThreeAndFiveModelTranscriptions) {
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    MODEL_WORD_MODEL* pause = addModel("pause", 1);
    MODEL_WORD_MODEL* other = addModel("eight", 3);
    using Map = std::map<std::pair<uint32_t, uint32_t>, int32_t>;
    struct Case {
        std::vector<MODEL_WORD_MODEL*> sequence;
        // The states of all models in the sequence plus one final state: silence, word, pause,
        // word, silence gives 1 + 3 + 1 + 3 + 1 + 1 = 10.
        uint32_t states;
        // As probabilities, -599 is about 0.9, -3939 is 1/2, -6243 is 1/3, -7877 is 1/4, -13084 is
        // 0.1 and -17023 is 0.05. The row of the opening silence before a word reads 0.9 + 0.05 +
        // 0.05: stay, or enter the word at its first or second state.
        Map expected;
    };
    // In the five-model case the optional pause splits the way out of the first word. State 2
    // leaves the word with 1/3: half of that goes to the pause (1/6, -10181) and half past it to
    // the first two states of the next word (1/12 each, -14120). With the two steps of 1/3 inside
    // the word, the row adds up to 1. State 3 divides its exit of 1/2 likewise into 1/4, 1/8 and
    // 1/8.
    const std::vector<Case> cases = {
        {{silence}, 2, {{{0, 0}, -599}, {{0, 1}, -13084}}},
        {{silence, silence}, 3, {{{0, 0}, -3939}, {{0, 1}, -3939}, {{1, 1}, -599}, {{1, 2}, -13084}}},
        // Silence, a word of three states, silence.
        {{silence, word, silence},
         6,
         {{{0, 0}, -599},
          {{0, 1}, -17023},
          {{0, 2}, -17023},
          {{1, 1}, -6243},
          {{1, 2}, -6243},
          {{1, 3}, -6243},
          {{2, 2}, -6243},
          {{2, 3}, -6243},
          {{2, 4}, -6243},
          {{3, 3}, -3939},
          {{3, 4}, -3939},
          {{4, 4}, -599},
          {{4, 5}, -13084}}},
        // Two words around a pause that may be skipped.
        {{silence, word, pause, other, silence},
         10,
         {{{0, 0}, -599},   {{0, 1}, -17023}, {{0, 2}, -17023}, {{1, 1}, -6243},  {{1, 2}, -6243},
          {{1, 3}, -6243},  {{2, 2}, -6243},  {{2, 3}, -6243},  {{2, 4}, -10181}, {{2, 5}, -14120},
          {{2, 6}, -14120}, {{3, 3}, -3939},  {{3, 4}, -7877},  {{3, 5}, -11817}, {{3, 6}, -11817},
          {{4, 4}, -3939},  {{4, 5}, -7877},  {{4, 6}, -7877},  {{5, 5}, -6243},  {{5, 6}, -6243},
          {{5, 7}, -6243},  {{6, 6}, -6243},  {{6, 7}, -6243},  {{6, 8}, -6243},  {{7, 7}, -3939},
          {{7, 8}, -3939},  {{8, 8}, -599},   {{8, 9}, -13084}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sequence.size() << " models");
        transcribe(c.sequence);
        Network network;
        ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
        ASSERT_EQ(c.states, network.net.dwStateCount);
        EXPECT_EQ(c.expected, transitions(network.net));
        // Every emitting state's row is a distribution.
        for (uint32_t i = 0; i + 1 < network.net.dwStateCount; ++i) {
            double sum = 0.0;
            for (uint32_t j = 0; j < network.net.dwStateCount; ++j)
                if (network.net.piTransition[i][j] != NO)
                    sum += linear(network.net.piTransition[i][j]);
            EXPECT_NEAR(1.0, sum, 1e-3) << "row " << i;
        }
        // The state table: pool index, model and state of each state; the final one zero.
        uint32_t state = 0;
        // The counter runs on through the models in sequence, so after the loop it stands at the
        // final state, which the last two checks use.
        for (MODEL_WORD_MODEL* model : c.sequence)
            for (uint32_t i = 0; i < model->dwNumStates; ++i, ++state) {
                EXPECT_EQ(model, network.net.paStates[state].pModel);
                EXPECT_EQ(static_cast<uint32_t>(TRNET_findModelIndex(model, &pool)),
                          network.net.paStates[state].dwModelIndex);
                EXPECT_EQ(i, network.net.paStates[state].dwStateIndex);
            }
        EXPECT_EQ(nullptr, network.net.paStates[state].pModel);
        EXPECT_EQ(0u, network.net.paStates[state].dwModelIndex);
    }
}

TEST_F(TrainingNetwork, AModelMissingFromThePoolFailsTheBuildWhereverItIs) {
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    // Made outside addModel, so it is owned by this test and absent from the pool.
    ModelPtr stranger = makeSmallModel("stranger", 3, 9);
    EXPECT_EQ(1, TRNET_findModelIndex(word, &pool));
    EXPECT_EQ(-1, TRNET_findModelIndex(stranger.get(), &pool));
    // Also when later models are found: no state may be left with an unknown pool index.
    transcribe({silence, stranger.get(), word, silence});
    Network network;
    EXPECT_EQ(RECOG_FAILURE, TRNET_build(&transcription, &pool, &network.net));
    // A failed build leaves the network as empty as TRNET_init does, so the destructor has nothing
    // half-built to free.
    EXPECT_EQ(0u, network.net.dwStateCount);
    EXPECT_EQ(nullptr, network.net.paStates);
    EXPECT_EQ(nullptr, network.net.piTransition);
    EXPECT_EQ(1u, assertionsHolding("returnVal == RECOG_SUCCESS"));
}

TEST_F(TrainingNetwork, FirstAndLastModelsOfMoreThanOneStateAreReported) {
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    transcribe({word, silence, word});
    Network network;
    // The build reports the two violated expectations but still succeeds: 3 + 1 + 3 states and the
    // final one make 8.
    ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
    EXPECT_EQ(8u, network.net.dwStateCount);
    EXPECT_EQ(1u, assertionsHolding("papModelTranscriptionList[0]->dwNumStates == 1"));
    EXPECT_EQ(1u, assertionsHolding("papModelTranscriptionList[dwNumModels - 1]->dwNumStates == 1"));
}

TEST_F(TrainingNetwork, AnUnbuildableSizeIsAMemoryFailureAndLeavesNothing) {
    if (!HUGE_ALLOCATIONS_FAIL_QUIETLY)
        GTEST_SKIP() << "the address sanitizer stops on allocations of this size";
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    // Only the state count is read before the tables are allocated.
    word->dwNumStates = 1u << 24; // a matrix larger than the address space
    transcribe({silence, word, silence});
    Network network;
    EXPECT_EQ(RECOG_OUT_OF_MEMORY, TRNET_build(&transcription, &pool, &network.net));
    // The model really holds three states, so its count is put back before TearDown frees it.
    word->dwNumStates = 3;
    EXPECT_EQ(0u, network.net.dwStateCount);
    EXPECT_EQ(nullptr, network.net.paStates);
    EXPECT_EQ(nullptr, network.net.piTransition);
}

// ---- accumulation buffers -----------------------------------------------------------------------

void expectAllMinusInfinity(const TRBW_MODEL_BUFFER* buffer) {
    // Minus infinity is the logarithm of zero, the value of a counter nothing has been added to.
    // Starting from 0 instead would mean a count of one.
    for (uint32_t i = 0; i < buffer->dwNumStates; ++i) {
        EXPECT_EQ(MINUS_INF, buffer->paStates[i].s32Total);
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < buffer->adwNumCodewords[s]; ++k)
                ASSERT_EQ(MINUS_INF, buffer->paStates[i].aps32Counts[s][k]) << i << " " << s << " " << k;
    }
}

TEST_F(TrainingPass, BuffersAreMadeForModelsInUseAndStartAndResetAtMinusInfinity) {
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    addModel("unused", 5);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    // The flags go by pool index. Leaving out the middle model shows that the buffers keep the
    // pool's numbering, with a null pointer in the gap, and do not close up.
    const uint8_t inUse[] = {1, 0, 1};
    Accumulation accumulation;
    ASSERT_EQ(RECOG_SUCCESS, TRBW_createPool(&pool, &accumulation.pool, inUse));
    ASSERT_EQ(3u, accumulation.pool.dwNumModels);
    EXPECT_EQ(nullptr, accumulation.pool.papBuffers[1]);
    EXPECT_EQ(0, accumulation.pool.pbInUse[1]);
    for (uint32_t m : {0u, 2u}) {
        const TRBW_MODEL_BUFFER* buffer = accumulation.pool.papBuffers[m];
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(1, accumulation.pool.pbInUse[m]);
        EXPECT_EQ(pool.items[m]->dwNumStates, buffer->dwNumStates);
        EXPECT_EQ(4u, buffer->adwNumCodewords[3]);
        expectAllMinusInfinity(buffer);
    }
    for (uint32_t m = 0; m < 3; ++m)
        EXPECT_EQ(TRAIN_TYPE_NONE, accumulation.pool.paeUpdateType[m]);

    transcribe({silence, word, silence});
    Network network;
    ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
    Utterance utterance(12);
    float logLikelihood = 0.0f;
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    // Makes sure the pass has really added something; the checks after the reset would otherwise
    // prove nothing.
    EXPECT_GT(accumulation.pool.papBuffers[2]->paStates[0].s32Total, MINUS_INF);
    ASSERT_EQ(RECOG_SUCCESS, TRBW_resetPool(&accumulation.pool));
    expectAllMinusInfinity(accumulation.pool.papBuffers[0]);
    expectAllMinusInfinity(accumulation.pool.papBuffers[2]);
}

TEST_F(TrainingPass, ABufferTooLargeToMakeFreesThePool) {
    // Some 170 GB of state records, within the address space: refused only where the kernel
    // checks allocations against its memory.
    if (!allocationFails(size_t(0xFFFFFFF0u) * sizeof(TRBW_STATE_COUNTS)))
        GTEST_SKIP() << "this machine may grant an allocation of this size";
    addModel("&SIL", 1);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    // Model 0 is small and its buffer can be made, so the refusal comes at model 1, with one
    // finished buffer already in the pool that has to be released too.
    word->dwNumStates = 0xFFFFFFF0u; // only read for the buffer's size
    const uint8_t inUse[] = {1, 1};
    Accumulation accumulation;
    EXPECT_EQ(RECOG_OUT_OF_MEMORY, TRBW_createPool(&pool, &accumulation.pool, inUse));
    // Restored before TearDown frees the model, which was allocated with three states.
    word->dwNumStates = 3;
    EXPECT_EQ(0u, accumulation.pool.dwNumModels);
    EXPECT_EQ(nullptr, accumulation.pool.papBuffers);
    EXPECT_EQ(nullptr, accumulation.pool.pbInUse);
    EXPECT_EQ(nullptr, accumulation.pool.paeUpdateType);
}

// ---- forward-backward ---------------------------------------------------------------------------

TEST_F(TrainingPass, LikelihoodAndCountsMatchADoublePrecisionReference) {
    Network network;
    Accumulation accumulation;
    // The helper's own ASSERTs return only from the helper; this macro makes a failure there end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(buildWordNetwork(network, accumulation));
    const uint16_t frames = 14;
    Utterance utterance(frames);
    float logLikelihood = 0.0f;
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));

    const Reference ref = reference(network.net, utterance);
    EXPECT_NEAR(ref.logLikelihood, logLikelihood, LIKELIHOOD_TOLERANCE_PER_FRAME * frames);

    // Occupancies and codeword counts per model state, from the reference.
    std::map<std::pair<uint32_t, uint32_t>, double> occupancy;
    // Keyed by pool model and not by network state, because states 0 and 4 of the network are both
    // the one state of the silence model and their shares add up in a single counter.
    std::map<std::tuple<uint32_t, uint32_t, int, int32_t>, double> counts;
    for (uint32_t i = 0; i + 1 < network.net.dwStateCount; ++i) {
        const TRNET_STATE& state = network.net.paStates[i];
        for (uint32_t t = 0; t < frames; ++t) {
            occupancy[{state.dwModelIndex, state.dwStateIndex}] += ref.gamma[i][t];
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                for (uint32_t k = 0; k < 3; ++k)
                    counts[{state.dwModelIndex, state.dwStateIndex, s, utterance.codeword(t, s, k)}] +=
                        ref.gamma[i][t] * linear(train.codewordWeights[k]);
        }
    }
    double total = 0.0;
    for (const auto& [key, expected] : occupancy) {
        const TRBW_STATE_COUNTS& state = accumulation.pool.papBuffers[key.first]->paStates[key.second];
        // One percent for the rounding of the integer logarithms, plus a small absolute amount,
        // since a relative limit alone would be too strict for occupancies close to zero.
        EXPECT_NEAR(expected, linear(state.s32Total), 0.01 * expected + 1e-4)
            << "model " << key.first << " state " << key.second;
        total += linear(state.s32Total);
    }
    // Every frame but the last (which the final, non-emitting state takes) is shared out in full.
    EXPECT_NEAR(frames - 1, total, 0.01 * frames);
    for (const auto& [key, expected] : counts) {
        const auto& [model, state, stream, codeword] = key;
        const int32_t count =
            accumulation.pool.papBuffers[model]->paStates[state].aps32Counts[stream][codeword];
        EXPECT_NEAR(expected, linear(count), 0.01 * expected + 1e-4)
            << "model " << model << " state " << state << " stream " << stream << " codeword " << codeword;
    }
    // A second utterance adds to the counts.
    const int32_t before = accumulation.pool.papBuffers[1]->paStates[1].s32Total;
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    EXPECT_NEAR(2.0 * linear(before), linear(accumulation.pool.papBuffers[1]->paStates[1].s32Total),
                0.01 * linear(before));
}

TEST_F(TrainingPass, TheBandedPassEqualsTheFullComputation) {
    // Words of seven states put the farthest jump (four states, over the pause) at the edge of
    // both bands: the forward pass reaches its source first at frame 3, the backward pass its
    // target last; a band one state narrower gives other values.
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    // Silence is state 0, this word 1 to 7, the pause 8 and the next word 9 to 15. The farthest
    // jump leads from state 6, the last but one of this word, to state 10, the second of the next.
    MODEL_WORD_MODEL* first = addModel("seven", 7);
    MODEL_WORD_MODEL* pause = addModel("pause", 1);
    MODEL_WORD_MODEL* second = addModel("eight", 7);
    MODEL_WORD_MODEL* third = addModel("nine", 6);
    transcribe({silence, first, pause, second, third, silence});
    Network network;
    ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
    Accumulation accumulation;
    createBuffers(accumulation);
    for (uint16_t frames : {uint16_t(30), uint16_t(61)}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        // The frame count is also the seed, so the two lengths differ in their codewords as well.
        Utterance utterance(frames, frames);
        float logLikelihood = 0.0f;
        ASSERT_EQ(RECOG_SUCCESS, TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool,
                                                    &logLikelihood, &train));
        std::vector<std::vector<int32_t>> alpha;
        std::vector<std::vector<int32_t>> beta;
        fullIntegerPass(network.net, utterance, alpha, beta);
        // Taken after each pass, because a longer utterance may have replaced the buffers.
        const TRBW_BUFFERS* buffers = train.baumWelch;
        for (uint32_t j = 0; j < network.net.dwStateCount; ++j)
            for (uint32_t t = 0; t < frames; ++t) {
                // Cells outside the band are compared too: both sides must hold minus infinity
                // there, so no leftover value may remain in the trainer's buffers.
                ASSERT_EQ(alpha[j][t], buffers->ppAlpha[j][t]) << "alpha state " << j << " frame " << t;
                ASSERT_EQ(beta[j][t], buffers->ppBeta[j][t]) << "beta state " << j << " frame " << t;
            }
        EXPECT_FLOAT_EQ(LOGMATH_toNaturalLog(LOGMATH_add(alpha[0][0], beta[0][0])), logLikelihood);
        // The two integer passes share their arithmetic, so an error common to both would go
        // unnoticed above; the double-precision value catches it.
        const Reference ref = reference(network.net, utterance);
        EXPECT_NEAR(ref.logLikelihood, logLikelihood, LIKELIHOOD_TOLERANCE_PER_FRAME * frames);
    }
}

TEST_F(TrainingPass, StatesBeyondTheBandStayUnreached) {
    MODEL_WORD_MODEL* word = addModel("seven", 8);
    Accumulation accumulation;
    createBuffers(accumulation);
    // A hand-made chain of eight states and a final one whose first state jumps six ahead.
    Network network;
    // The network is put together by hand because TRNET_build makes no jump this long. Its tables
    // are released by the destructor through TRNET_free, so they come from the matching
    // allocators.
    network.net.dwStateCount = 9;
    network.net.paStates = static_cast<TRNET_STATE*>(SYSMEM_calloc(9, sizeof(TRNET_STATE)));
    network.net.piTransition = reinterpret_cast<int32_t**>(FEMATH_alloc2d(9, 9, sizeof(int32_t)));
    for (uint32_t i = 0; i < 9; ++i) {
        // State 8 keeps its zeroed record: it is the final state and has no model.
        if (i < 8)
            network.net.paStates[i] = TRNET_STATE{0, word, i};
        for (uint32_t j = 0; j < 9; ++j)
            network.net.piTransition[i][j] = j == i || j == i + 1 ? -INT_LOG_2 : NO;
    }
    // The first row still adds up to 1: staying takes 1/2, and the step to state 1 and the jump to
    // state 6 take 1/4 each.
    network.net.piTransition[0][1] = -7877;
    network.net.piTransition[0][6] = -7877;
    // State 7 can't stay and moves to the final state with probability 1, which is 0 as a
    // logarithm.
    network.net.piTransition[7][7] = NO;
    network.net.piTransition[7][8] = 0;
    network.net.piTransition[8][8] = NO;
    Utterance utterance(10);
    float logLikelihood = 0.0f;
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    std::vector<std::vector<int32_t>> alpha;
    std::vector<std::vector<int32_t>> beta;
    fullIntegerPass(network.net, utterance, alpha, beta);
    // Only states 0 ... 4 are computed at frame 1: the jump is not taken there.
    EXPECT_GT(alpha[6][1], MINUS_INF);
    // The band allows four states per frame, so state 6 lies outside it at frame 1 although the
    // unbanded pass reaches it by the jump. State 1 lies inside, and there both passes agree.
    EXPECT_EQ(MINUS_INF, train.baumWelch->ppAlpha[6][1]);
    EXPECT_EQ(alpha[1][1], train.baumWelch->ppAlpha[1][1]);
}

TEST_F(TrainingPass, UtterancesWithoutAPathAccumulateNothing) {
    Network network;
    Accumulation accumulation;
    ASSERT_NO_FATAL_FAILURE(buildWordNetwork(network, accumulation));
    // The shortest path takes four frames.
    struct Case {
        uint16_t frames;
        RECOG_STATUS status;
    };
    // The shortest path visits states 0, 2, 4 and 5, so three frames end one state short. The
    // cases share one accumulation, so the successful one has to come last: its counts would spoil
    // the empty-buffer checks of the others.
    for (const Case c : {Case{0, RECOG_NO_ALIGNMENT}, Case{3, RECOG_NO_ALIGNMENT}, Case{4, RECOG_SUCCESS}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        Utterance utterance(c.frames);
        float logLikelihood = 0.0f;
        EXPECT_EQ(c.status, TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool,
                                               &logLikelihood, &train));
        if (c.status != RECOG_SUCCESS) {
            // The likelihood is written even when no path exists, as the logarithm of zero, and
            // does not keep the 0.0 it was given.
            EXPECT_FLOAT_EQ(LOGMATH_toNaturalLog(MINUS_INF), logLikelihood);
            expectAllMinusInfinity(accumulation.pool.papBuffers[0]);
            expectAllMinusInfinity(accumulation.pool.papBuffers[1]);
        } else {
            // The only path: silence, the word's second state, silence, the final state.
            EXPECT_GT(accumulation.pool.papBuffers[0]->paStates[0].s32Total, MINUS_INF);
            // With four frames, frame 1 has to be in the word's second state, the single one that
            // can be entered from silence and left for silence again. The first and third states
            // therefore get nothing.
            EXPECT_GT(accumulation.pool.papBuffers[1]->paStates[1].s32Total, MINUS_INF);
            EXPECT_EQ(MINUS_INF, accumulation.pool.papBuffers[1]->paStates[0].s32Total);
            EXPECT_EQ(MINUS_INF, accumulation.pool.papBuffers[1]->paStates[2].s32Total);
        }
    }
}

TEST_F(TrainingPass, StatesWithoutBuffersAndBadCodewordsAreCorruptModels) {
    MODEL_WORD_MODEL* silence = addModel("&SIL", 1);
    MODEL_WORD_MODEL* word = addModel("seven", 3);
    transcribe({silence, word, silence});
    Network network;
    ASSERT_EQ(RECOG_SUCCESS, TRNET_build(&transcription, &pool, &network.net));
    float logLikelihood = 0.0f;
    {
        // The word has no buffer although the network uses it. The pass has to notice this before
        // it adds anything, so the silence buffer stays empty.
        const uint8_t inUse[] = {1, 0};
        Accumulation accumulation;
        ASSERT_EQ(RECOG_SUCCESS, TRBW_createPool(&pool, &accumulation.pool, inUse));
        Utterance utterance(10);
        EXPECT_EQ(RECOG_BUFFER_OVERRUN, TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool,
                                                           &logLikelihood, &train));
        expectAllMinusInfinity(accumulation.pool.papBuffers[0]);
    }
    {
        Accumulation accumulation;
        createBuffers(accumulation);
        Utterance utterance(10);
        // Byte 14 is the second codeword of stream 2. The bad value sits in the middle of the
        // utterance, and the word's buffer must still be empty afterwards, so good frames before
        // it may not have been added.
        utterance.vq.ppu8Frames[5][6 * 2 + 2] = 4; // beyond the four codewords
        EXPECT_EQ(RECOG_BUFFER_OVERRUN, TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool,
                                                           &logLikelihood, &train));
        expectAllMinusInfinity(accumulation.pool.papBuffers[1]);
        // Read as a signed byte this lies below the range, so the lower bound has to be checked as
        // well as the upper one.
        utterance.vq.ppu8Frames[5][6 * 2 + 2] = 0xFF; // -1
        EXPECT_EQ(RECOG_BUFFER_OVERRUN, TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool,
                                                           &logLikelihood, &train));
    }
}

TEST_F(TrainingPass, BuffersGrowWithAMarginAndNeverShrink) {
    Network network;
    Accumulation accumulation;
    ASSERT_NO_FATAL_FAILURE(buildWordNetwork(network, accumulation));
    train.printLevel = 1;
    float logLikelihood = 0.0f;
    Utterance utterance(20);
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    ASSERT_NE(nullptr, train.baumWelch);
    // Both sizes get a margin of 50: 6 states become 56 and 20 frames become 70.
    EXPECT_EQ(56u, train.baumWelch->dwStateCapacity);
    EXPECT_EQ(70u, train.baumWelch->dwFrameCapacity);
    EXPECT_EQ(1u, debugLinesHolding("TRAIN_updateBuffer - New size - 56 states, 70 frames"));
    // Kept for comparing addresses only: the same address after the second pass means that the
    // buffers were not made anew.
    const int32_t* alpha = train.baumWelch->ppAlpha[0];
    const float first = logLikelihood;

    // The same sizes again: no new buffers, the same result.
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    EXPECT_EQ(alpha, train.baumWelch->ppAlpha[0]);
    EXPECT_EQ(first, logLikelihood);
    EXPECT_EQ(1u, debugLinesHolding("TRAIN_updateBuffer - New size"));

    // Frames reaching the capacity grow that dimension only; a shorter one keeps the larger size.
    Utterance longer(70);
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &longer.vq, &accumulation.pool, &logLikelihood, &train));
    EXPECT_EQ(56u, train.baumWelch->dwStateCapacity);
    EXPECT_EQ(120u, train.baumWelch->dwFrameCapacity);
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&network.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
    EXPECT_EQ(120u, train.baumWelch->dwFrameCapacity);
    // Stale values of the longer pass do not leak into the shorter one.
    EXPECT_EQ(first, logLikelihood);

    EXPECT_EQ(RECOG_SUCCESS, TRBW_freeBuffers(&train));
    EXPECT_EQ(nullptr, train.baumWelch);
}

TEST_F(TrainingPass, BuffersTooLargeToMakeAreFreedAndTheCapacityDropsToZero) {
    if (!HUGE_ALLOCATIONS_FAIL_QUIETLY)
        GTEST_SKIP() << "the address sanitizer stops on allocations of this size";
    Network small;
    Accumulation accumulation;
    ASSERT_NO_FATAL_FAILURE(buildWordNetwork(small, accumulation));
    float logLikelihood = 0.0f;
    Utterance utterance(10);
    // A successful pass first, so that the failure below finds real buffers to release.
    ASSERT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&small.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));

    // A network of 2^30 states over the longest utterance: alpha alone would take more than the
    // address space. Only the state count is read before the buffers are made.
    TRNET_NETWORK huge{1u << 30, small.net.paStates, small.net.piTransition};
    // A shallow copy whose frame count is then raised far beyond the ten frames that exist. With
    // 2^30 states, 65535 frames and four bytes per value, alpha would need nearly 2^48 bytes, so
    // the pass fails before it reads a frame.
    TRAIN_VQ_UTTERANCE longest = utterance.vq;
    longest.u16NumFrames = 0xFFFF;
    EXPECT_EQ(RECOG_OUT_OF_MEMORY,
              TRAIN_updateBuffer(&huge, &longest, &accumulation.pool, &logLikelihood, &train));
    EXPECT_EQ(1u, debugLinesHolding("TRAIN_updateBuffer - Failed to allocate new buffers!"));
    // The record itself stays, with null tables. Zero capacities are what makes the next pass see
    // its sizes as too large and allocate again.
    ASSERT_NE(nullptr, train.baumWelch);
    EXPECT_EQ(0u, train.baumWelch->dwStateCapacity);
    EXPECT_EQ(0u, train.baumWelch->dwFrameCapacity);
    EXPECT_EQ(nullptr, train.baumWelch->ppAlpha);
    EXPECT_EQ(nullptr, train.baumWelch->ppBeta);
    EXPECT_EQ(nullptr, train.baumWelch->ppObservation);
    EXPECT_EQ(nullptr, train.baumWelch->pScratch);
    // The next pass makes them again.
    EXPECT_EQ(RECOG_SUCCESS,
              TRAIN_updateBuffer(&small.net, &utterance.vq, &accumulation.pool, &logLikelihood, &train));
}

} // namespace
