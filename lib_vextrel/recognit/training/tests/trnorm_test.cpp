// Normalisation, smoothing, estimation from accumulated counts, silence averaging and blending of
// word-model distributions, against hand-computed small cases.
#include "lib_vextrel/recognit/models/tests/ModelTestSupport.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/TRESTIMATE.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using modeltest::ModelPtr;

// Two signs are in play. Log values such as counts and floors are signed, with minus infinity
// standing for a count of zero, while distributions store the negated log as an unsigned cost, so
// a larger cost means a smaller probability.
constexpr int32_t MINUS_INF = LOGMATH_MINUS_INFINITY;
constexpr int32_t FLOOR = MODEL_NORMALIZATION_FLOOR;
constexpr uint32_t TWO_CODEWORDS[MODEL_NUM_STREAMS] = {2, 2, 2, 2};
constexpr uint32_t FOUR_CODEWORDS[MODEL_NUM_STREAMS] = {4, 4, 4, 4};

// Inverse of cost(), used so that expectations can be written as probabilities. Costs are whole
// numbers, which is why comparisons made through it need a tolerance.
double probability(uint16_t cost) {
    return std::exp(-static_cast<double>(cost) / LOGMATH_SCALE);
}
// Expects p above 0 and at most 1: a larger p would give a negative number, which the unsigned
// cast would wrap into a huge cost.
uint16_t cost(double p) {
    return static_cast<uint16_t>(-LOGMATH_fromFloat(static_cast<float>(p)));
}
double sumOf(const uint16_t* costs, uint32_t n) {
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k)
        sum += probability(costs[k]);
    return sum;
}

// Owns what a case builds. The lists refer to models held by the models vector, and the
// accumulation record runs parallel to the pool, so entry m of both concerns the same model.
class TrainingNormalisation : public modeltest::ModelTest {
protected:
    // The fixture's own storage goes first, before the base class finishes its teardown.
    void TearDown() override {
        reset();
        ModelTest::TearDown();
    }
    // Frees the models, lists and accumulation record of a case.
    void reset() {
        // Also runs before anything has been built, because the table-driven tests call it at the
        // top of each pass and TearDown calls it once more. It must therefore cope with empty
        // lists and an empty record.
        TRBW_freePool(&accumulation);
        for (MODEL_LIST* list : {&pool, &existing}) {
            MODEL_discardListStorage(list);
            list->u32Count = 0;
        }
        // The models are released here through their owning pointers. The lists above give up only
        // their own storage, so a model that sits in a list is not released twice.
        models.clear();
    }

    // A model whose every stream of every state has the raw and smoothed costs given.
    MODEL_WORD_MODEL* makeModel(const char* name, uint32_t states, const uint32_t* codewords,
                                const std::vector<uint16_t>& costs) {
        MODEL_WORD_MODEL* model = nullptr;
        // EXPECT is used because the ASSERT macros return without a value and so cannot appear in
        // a function that returns a pointer.
        EXPECT_EQ(RECOG_SUCCESS, MODEL_createModel(name, codewords, states, &model, true));
        EXPECT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model, states));
        for (uint32_t i = 0; i < states; ++i)
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                for (uint32_t k = 0; k < codewords[s]; ++k) {
                    // Both sets start out equal, so a test can tell which of them a call has
                    // changed. The vector needs at least as many costs as the largest stream has
                    // codewords.
                    model->paRawDistributions[i]->apStream[s][k] = costs[k];
                    model->paDistributions[i]->apStream[s][k] = costs[k];
                }
        // Ownership passes to the fixture here. The returned pointer is only borrowed and is valid
        // until the next reset().
        models.emplace_back(model);
        return model;
    }
    // The pool's accumulation record, every model in use, with the update types given.
    void makeAccumulation(const std::vector<TRAIN_UPDATE_TYPE>& types) {
        // The record is created from the pool, so the pool must be filled before this is called,
        // and types needs one entry per pool model in the same order.
        std::vector<uint8_t> inUse(pool.u32Count, 1);
        ASSERT_EQ(RECOG_SUCCESS, TRBW_createPool(&pool, &accumulation, inUse.data()));
        for (uint32_t m = 0; m < pool.u32Count; ++m)
            accumulation.paeUpdateType[m] = types[m];
    }

    MODEL_LIST pool{};
    MODEL_LIST existing{};
    TRBW_POOL accumulation{};
    std::vector<ModelPtr> models;
};

// ---- floors and renormalisation -----------------------------------------------------------------

TEST_F(TrainingNormalisation, DistributionsAreFlooredAndSumToOne) {
    struct Case {
        const char* what;
        std::vector<uint16_t> costs;
        // A log value, hence negative: a floor of -20000 means that no cost may end above 20000.
        int32_t floor;
    };
    // The masses before normalisation include 1.0, 2.1 and 0.36, so scaling is tried in both
    // directions. In the last row all three costs are cut to the same floor, and renormalising
    // must then bring them to one third each.
    const std::vector<Case> cases = {
        {"halves", {cost(0.5), cost(0.5)}, FLOOR},
        {"too much mass", {cost(0.9), cost(0.9), cost(0.3)}, FLOOR},
        {"too little mass", {cost(0.1), cost(0.05), cost(0.01), cost(0.2)}, FLOOR},
        {"a cost beyond the floor", {cost(0.6), cost(0.3), 60000}, -20000},
        {"everything at the floor", {50000, 50000, 50000}, -20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Normalisation works in place, so each case gets a copy to change.
        std::vector<uint16_t> costs = c.costs;
        TRNORM_normalizePdf(costs.data(), static_cast<uint32_t>(costs.size()), c.floor);
        EXPECT_NEAR(1.0, sumOf(costs.data(), static_cast<uint32_t>(costs.size())), 1e-3);
        // The limit is checked after rescaling too: renormalising must not push a floored cost
        // back beyond the floor.
        for (uint16_t value : costs)
            EXPECT_LE(value, -c.floor);
    }
    // A distribution that sums to exactly 1 in the log domain is left as it is.
    uint16_t halves[] = {3939, 3939};
    // Confirms the premise first: 3939 is the cost of one half, and two such halves add up to log
    // 0, a probability of exactly 1. Only then can the costs be expected to stay identical.
    ASSERT_EQ(0, LOGMATH_logAdd(-3939, -3939));
    TRNORM_normalizePdf(halves, 2, FLOOR);
    EXPECT_EQ(3939, halves[0]);
    EXPECT_EQ(3939, halves[1]);
}

// ---- smoothing ----------------------------------------------------------------------------------

TEST_F(TrainingNormalisation, SmoothingTowardUniformFallsWithOccupancy) {
    // Sums to 1 already, so any change in the smoothed costs comes from smoothing and not from
    // renormalisation.
    const std::vector<uint16_t> raw = {cost(0.7), cost(0.1), cost(0.1), cost(0.1)};
    struct Case {
        float frames; // 0: never visited
        double lambda;
    };
    // The weight of the uniform part is 0.11 - 0.009 * frames, never below 0. One frame gives
    // 0.101 and five give 0.065, while 13 would give -0.007 and is held at 0. A state never
    // visited is not smoothed at all.
    for (const Case c :
         {Case{1.0f, 0.101}, Case{5.0f, 0.065}, Case{13.0f, 0.0}, Case{40.0f, 0.0}, Case{0.0f, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        MODEL_WORD_MODEL* model = makeModel("seven", 1, FOUR_CODEWORDS, raw);
        // Zero frames have no finite logarithm, so the unvisited state is marked with minus
        // infinity.
        model->pas32StateLogCounts[0] = c.frames > 0.0f ? LOGMATH_fromFloat(c.frames) : MINUS_INF;
        ASSERT_EQ(RECOG_SUCCESS, TRNORM_normalizeStream(model, FLOOR));
        EXPECT_EQ(1u, model->bNormalized);
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < 4; ++k) {
                // With five frames, 0.7 becomes 0.935 * 0.7 + 0.065 / 4 = 0.67075 and each 0.1
                // becomes 0.10975, which still sums to 1.
                const double expected = (1.0 - c.lambda) * probability(raw[k]) + c.lambda / 4.0;
                EXPECT_NEAR(expected, probability(model->paDistributions[0]->apStream[s][k]), 2e-4)
                    << "stream " << s << " codeword " << k;
                // Raw costs are input only here. The comparison is exact because smoothing must
                // write to the other set and leave these for later merges.
                EXPECT_EQ(raw[k], model->paRawDistributions[0]->apStream[s][k]);
            }
    }
}

// ---- estimation from counts ---------------------------------------------------------------------

TEST_F(TrainingNormalisation, CountsBecomeRawCostsAndStateCounts) {
    const std::vector<uint16_t> start = {cost(0.5), cost(0.5)};
    MODEL_WORD_MODEL* word = makeModel("seven", 2, TWO_CODEWORDS, start);
    MODEL_WORD_MODEL* used = makeModel("eight", 1, TWO_CODEWORDS, start);
    ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&pool, 2));
    ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, word));
    ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, used));
    // The first model is to be re-estimated; the second takes part without being updated.
    makeAccumulation({TRAIN_TYPE_NEW, TRAIN_TYPE_NONE});
    // State 0 saw 4 frames, three of them codeword 0; state 1 was never seen.
    TRBW_STATE_COUNTS& seen = accumulation.papBuffers[0]->paStates[0];
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        // Counts are logs of frames, and each stream's counts add up to the state total: 3 + 1 =
        // 4.
        seen.aps32Counts[s][0] = LOGMATH_fromFloat(3.0f);
        seen.aps32Counts[s][1] = LOGMATH_fromFloat(1.0f);
    }
    seen.s32Total = LOGMATH_fromFloat(4.0f);
    // The second model gets a real total as well, so if it stays unchanged that is due to its
    // update type and not to an empty record.
    accumulation.papBuffers[1]->paStates[0].s32Total = LOGMATH_fromFloat(4.0f);

    ASSERT_EQ(RECOG_SUCCESS, TRNORM_countsToPdfs(&pool, &accumulation, FLOOR));
    EXPECT_EQ(1u, debugLinesHolding("Normalization of model pool complete."));
    // lambda = 0.11 - 0.009 * 4 = 0.074.
    const double lambda = 0.074;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        // The raw estimate is the count over the state total, 3 / 4 and 1 / 4, with no smoothing
        // mixed in.
        EXPECT_NEAR(0.75, probability(word->paRawDistributions[0]->apStream[s][0]), 2e-4);
        EXPECT_NEAR(0.25, probability(word->paRawDistributions[0]->apStream[s][1]), 2e-4);
        // Smoothing pulls both values toward one half: 0.926 * 0.75 + 0.037 = 0.7315 here and
        // 0.2685 for the other codeword.
        EXPECT_NEAR((1 - lambda) * 0.75 + lambda / 2, probability(word->paDistributions[0]->apStream[s][0]),
                    3e-4);
        EXPECT_NEAR((1 - lambda) * 0.25 + lambda / 2, probability(word->paDistributions[0]->apStream[s][1]),
                    3e-4);
        // The unseen state keeps its raw costs, unsmoothed.
        EXPECT_EQ(start[0], word->paRawDistributions[1]->apStream[s][0]);
        EXPECT_EQ(start[1], word->paDistributions[1]->apStream[s][1]);
        // The report is made once per stream and names the model by its index in the pool.
        EXPECT_EQ(1u, debugLinesHolding("State not seen: Model: 0 State: 1 Stream: " + std::to_string(s)));
    }
    // The model takes over the accumulated total as its state count, unchanged, and this is the
    // count that smoothing and later merges weigh by. For the unseen state that means minus
    // infinity, even though its costs were kept.
    EXPECT_EQ(seen.s32Total, word->pas32StateLogCounts[0]);
    EXPECT_EQ(MINUS_INF, word->pas32StateLogCounts[1]);
    // A model that is only used keeps everything.
    EXPECT_EQ(start[0], used->paRawDistributions[0]->apStream[0][0]);
    // The model's own state count must not have been replaced by the accumulated total.
    EXPECT_NE(accumulation.papBuffers[1]->paStates[0].s32Total, used->pas32StateLogCounts[0]);
}

TEST_F(TrainingNormalisation, AModelWithoutRawCostsIsReportedAndTheOthersAreStillEstimated) {
    const std::vector<uint16_t> start = {cost(0.5), cost(0.5)};
    MODEL_WORD_MODEL* bare = makeModel("seven", 1, TWO_CODEWORDS, start);
    MODEL_WORD_MODEL* word = makeModel("eight", 1, TWO_CODEWORDS, start);
    MODEL_freeDistributions(bare->paRawDistributions);
    // The model is still owned by the fixture and will be released later, so the pointer must not
    // keep referring to freed storage.
    bare->paRawDistributions = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&pool, 2));
    // The incomplete model comes first, so a result for the second one proves that the loop went
    // on after the failure.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, bare));
    ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, word));
    makeAccumulation({TRAIN_TYPE_NEW, TRAIN_TYPE_NEW});
    for (uint32_t m = 0; m < 2; ++m) {
        TRBW_STATE_COUNTS& state = accumulation.papBuffers[m]->paStates[0];
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            state.aps32Counts[s][0] = LOGMATH_fromFloat(20.0f);
            // Codeword 1 was never observed. Its estimate would be a probability of zero, which
            // has no finite cost, so the floor has to supply one.
            state.aps32Counts[s][1] = MINUS_INF;
        }
        state.s32Total = LOGMATH_fromFloat(20.0f);
    }
    // One failing model makes the whole call fail, although the remaining models have been updated
    // by then.
    EXPECT_EQ(RECOG_FAILURE, TRNORM_countsToPdfs(&pool, &accumulation, FLOOR));
    EXPECT_EQ(1u,
              assertionsHolding("pModel->paRawDistributions != NULL && pModel->pas32StateLogCounts != NULL"));
    // The other model: all mass on codeword 0, the other at the floor.
    EXPECT_EQ(0, word->paRawDistributions[0]->apStream[0][0]);
    EXPECT_EQ(-FLOOR, word->paRawDistributions[0]->apStream[0][1]);
}

// ---- silence averaging --------------------------------------------------------------------------

TEST_F(TrainingNormalisation, TheSilenceModelTakesTheMeanOfTheMergedModelsSilence) {
    const std::vector<uint16_t> even = {cost(0.5), cost(0.5)};
    MODEL_WORD_MODEL* silence = makeModel(MODEL_SILENCE_NAME, 1, TWO_CODEWORDS, even);
    MODEL_WORD_MODEL* a = makeModel("seven", 1, TWO_CODEWORDS, even);
    MODEL_WORD_MODEL* b = makeModel("eight", 1, TWO_CODEWORDS, even);
    MODEL_WORD_MODEL* fresh = makeModel("nine", 1, TWO_CODEWORDS, even);
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        a->pSilenceDistribution->apStream[s][0] = cost(0.9);
        a->pSilenceDistribution->apStream[s][1] = cost(0.1);
        b->pSilenceDistribution->apStream[s][0] = cost(0.3);
        b->pSilenceDistribution->apStream[s][1] = cost(0.7);
        // This model is not merged, and its extreme values would show if it were counted: the mean
        // for codeword 0 would drop from 0.6 to about 0.4.
        fresh->pSilenceDistribution->apStream[s][0] = cost(0.01);
        fresh->pSilenceDistribution->apStream[s][1] = cost(0.99);
    }
    ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&pool, 4));
    for (MODEL_WORD_MODEL* model : {silence, a, b, fresh})
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, model));
    makeAccumulation({TRAIN_TYPE_NEW, TRAIN_TYPE_MERGE, TRAIN_TYPE_MERGE, TRAIN_TYPE_NEW});
    ASSERT_EQ(RECOG_SUCCESS, TRNORM_averageSilence(&pool, &accumulation, silence, FLOOR));
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
        // Probabilities are averaged, not costs: (0.9 + 0.3) / 2 = 0.6, whereas averaging the
        // costs would give about 0.52.
        EXPECT_NEAR(0.6, probability(silence->paDistributions[0]->apStream[s][0]), 2e-4);
        EXPECT_NEAR(0.4, probability(silence->paDistributions[0]->apStream[s][1]), 2e-4);
    }
    // Without merged models there is nothing to average.
    accumulation.paeUpdateType[1] = accumulation.paeUpdateType[2] = TRAIN_TYPE_NEW;
    // This is the average from the first call, not the starting one half, so the second call must
    // neither reset nor recompute it and must still succeed.
    const uint16_t kept = silence->paDistributions[0]->apStream[0][0];
    ASSERT_EQ(RECOG_SUCCESS, TRNORM_averageSilence(&pool, &accumulation, silence, FLOOR));
    EXPECT_EQ(kept, silence->paDistributions[0]->apStream[0][0]);
}

// ---- blending -----------------------------------------------------------------------------------

// One state of two codewords whose costs are chosen so that the truncated products do not sit
// on an integer boundary: base 1001 and 4001, new 3001 and 1001, existing 2001 and 501.
class TrainingBlend : public TrainingNormalisation {
protected:
    // Field order matters, since the tables fill this in by position. Frames are plain numbers
    // here and become logs in build().
    struct Setup {
        bool fromModelFile;
        uint32_t updateCount;
        float baseFrames, existingFrames, modelFrames; // state counts
        uint32_t originalExamples, existingExamples, newExamples;
    };
    // Sets up one model to be merged, its older counterpart of the same name, and the base stored
    // inside the new model. When called repeatedly it needs a reset() before each call, since it
    // initialises both lists.
    void build(const Setup& setup) {
        model = makeModel("seven", 1, TWO_CODEWORDS, {3001, 1001});
        MODEL_WORD_MODEL* old = makeModel("seven", 1, TWO_CODEWORDS, {2001, 501});
        ASSERT_EQ(RECOG_SUCCESS, MODEL_allocDistributions(1, TWO_CODEWORDS, &model->paBaseRawDistributions));
        // One count per state, and there is one state. The array becomes part of the model, and
        // the fixture does not free it separately.
        model->pas32BaseStateLogCounts =
            static_cast<LOGMATH_LOG_VALUE*>(SYSMEM_malloc(sizeof(LOGMATH_LOG_VALUE)));
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            model->paBaseRawDistributions[0]->apStream[s][0] = 1001;
            model->paBaseRawDistributions[0]->apStream[s][1] = 4001;
        }
        model->pas32BaseStateLogCounts[0] = LOGMATH_fromFloat(setup.baseFrames);
        model->pas32StateLogCounts[0] = LOGMATH_fromFloat(setup.modelFrames);
        old->pas32StateLogCounts[0] = LOGMATH_fromFloat(setup.existingFrames);
        // The base file type, together with the update count below, decides whether weights come
        // from example numbers or from state counts.
        model->dwBaseFileType = setup.fromModelFile ? MODEL_FILE_TYPE_OLD_RAW : MODEL_FILE_TYPE_RAW;
        model->dwUpdateCount = setup.updateCount;
        model->u32NumOrigCombinedExTrainedWith = setup.originalExamples;
        old->sCombinedStatistics.u32Count = setup.existingExamples;
        newExamples = setup.newExamples;
        ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&pool, 1));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&pool, model));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_initList(&existing, 1));
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&existing, old));
        makeAccumulation({TRAIN_TYPE_MERGE});
        existingCount = old->pas32StateLogCounts[0];
        modelCount = model->pas32StateLogCounts[0];
    }
    // Exact comparison of the raw costs, which is possible because blended() repeats the
    // truncation of the merge.
    void expectCosts(uint16_t first, uint16_t second) const {
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            EXPECT_EQ(first, model->paRawDistributions[0]->apStream[s][0]) << "stream " << s;
            EXPECT_EQ(second, model->paRawDistributions[0]->apStream[s][1]) << "stream " << s;
        }
    }
    MODEL_WORD_MODEL* model = nullptr;
    uint32_t newExamples = 0;
    int32_t existingCount = 0;
    int32_t modelCount = 0;
};

// The cost of weights (base, new, existing) over the fixture's costs, truncating each product.
uint16_t blended(int which, double wBase, double wNew, double wExisting) {
    const double base[] = {1001, 4001};
    const double fresh[] = {3001, 1001};
    const double old[] = {2001, 501};
    return static_cast<uint16_t>(std::trunc(base[which] * wBase) + std::trunc(fresh[which] * wNew) +
                                 std::trunc(old[which] * wExisting));
}

TEST_F(TrainingBlend, FinalMergeWeighsTheExistingModelByCountsOrExamples) {
    struct Case {
        const char* what;
        Setup setup;
        // The new model's weight is the remainder, 1 - wExisting; the base has no part in the
        // final merge.
        double wExisting;
        float countFrames; // the new state count, as frames
    };
    // By counts the share is existing / (existing + new), 4 / 10 = 0.4, and by examples 6 / 10 =
    // 0.6. A share of 1 / 10 is raised to 0.3. Counts add up to 10 frames, whereas by examples the
    // model's 6 frames are scaled by all examples over new ones, 6 * 10 / 4 = 15. The floor on the
    // weight does not touch the count.
    const std::vector<Case> cases = {
        {"by counts", {false, 3, 1, 4, 6, 0, 0, 0}, 0.4, 10},
        {"by counts, floored", {false, 3, 1, 1, 9, 0, 0, 0}, 0.3, 10},
        {"from a model file, first update: by examples", {true, 1, 1, 4, 6, 0, 6, 4}, 0.6, 6 * 10.0f / 4},
        {"from a model file, by examples floored", {true, 1, 1, 4, 6, 0, 1, 9}, 0.3, 6 * 10.0f / 9},
        {"from a model file, later update: by counts", {true, 2, 1, 4, 6, 0, 6, 4}, 0.4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        build(c.setup);
        ASSERT_EQ(RECOG_SUCCESS,
                  TRNORM_mergeWithExisting(&pool, &newExamples, &existing, &accumulation, FLOOR));
        expectCosts(blended(0, 0, 1 - c.wExisting, c.wExisting), blended(1, 0, 1 - c.wExisting, c.wExisting));
        // Two log units of slack absorb the rounding of log addition and conversion.
        EXPECT_NEAR(LOGMATH_fromFloat(c.countFrames), model->pas32StateLogCounts[0], 2);
        EXPECT_EQ(1u, model->bNormalized);
    }
}

TEST_F(TrainingBlend, IterationMergeDrawsOnTheBaseTheExistingAndTheNewModel) {
    struct Case {
        const char* what;
        Setup setup;
        // In the first iteration the new model gets no weight: its share falls to the existing
        // model, next to the base if there is one.
        bool first;
        // The three weights add up to 1 in each row, including those where a floor has forced a
        // rescale.
        double wBase, wNew, wExisting;
        float countFrames; // 0: minus infinity
    };
    // The base counts only from the second update on, although build() always fills it in. Its
    // frames shape the weights but are not added to the resulting count: the first row gives 3 + 1
    // = 4, without the base frame.
    const std::vector<Case> cases = {
        // a = 1 / (3 + 1), b = 3 / (1 + 3) * 0.75, the rest new.
        {"later, by counts", {false, 2, 1, 3, 1, 0, 0, 0}, false, 0.25, 0.1875, 0.5625, 4},
        {"later, base floored at a tenth", {false, 2, 0.1f, 3, 1, 0, 0, 0}, false, 0.1, 0.225, 0.675, 4},
        // a = 2 / (6 + 2), b floored at 0.3.
        {"later, from a model file", {true, 2, 1, 1, 9, 2, 6, 0}, false, 0.25, 0.45, 0.3, 10},
        // a = 9 / 10 and b floored at 0.3 leave nothing new: the weights are 0.9 and 0.3 over 1.2.
        {"later, base and floor take everything", {false, 2, 9, 1, 1, 0, 0, 0}, false, 0.75, 0.0, 0.25, 2},
        {"later, first update, by counts", {false, 1, 1, 4, 6, 0, 0, 0}, false, 0, 0.6, 0.4, 10},
        {"later, first update, from a model file", {true, 1, 1, 4, 6, 0, 6, 4}, false, 0, 0.4, 0.6, 15},
        {"first, later update, by counts", {false, 2, 1, 3, 1, 0, 0, 0}, true, 0.25, 0, 0.75, 3},
        {"first, later update, from a model file", {true, 2, 1, 3, 1, 2, 6, 0}, true, 0.25, 0, 0.75, 3},
        {"first, first update", {false, 1, 1, 3, 1, 0, 0, 0}, true, 0, 0, 1, 3},
        {"first, first update, from a model file", {true, 1, 1, 3, 1, 0, 6, 4}, true, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        build(c.setup);
        ASSERT_EQ(RECOG_SUCCESS,
                  TRNORM_mergeAtIteration(&pool, &newExamples, &existing, &accumulation, FLOOR, c.first));
        // In the first row codeword 0 gives 250 + 562 + 1125 = 1937, each product truncated on its
        // own.
        expectCosts(blended(0, c.wBase, c.wNew, c.wExisting), blended(1, c.wBase, c.wNew, c.wExisting));
        if (c.countFrames > 0.0f)
            EXPECT_NEAR(LOGMATH_fromFloat(c.countFrames), model->pas32StateLogCounts[0], 2);
        else
            EXPECT_EQ(MINUS_INF, model->pas32StateLogCounts[0]);
    }
}

// A codeword that carries (nearly) all of a state's mass blends to cost 0, probability 1: a sound
// value, not reported, and normalised with the rest.
TEST_F(TrainingBlend, ABlendOfCostZeroIsASoundProbabilityOfOne) {
    struct Case {
        const char* what;
        // Values of 1 and 3 are small enough that every weighted product lies below 1 and
        // truncates to 0, for example 3 * 0.25 = 0.75 for the base.
        uint16_t fresh, old, base; // the costs of codeword 0
        bool final;
    };
    const Case cases[] = {
        {"final merge, every source certain", 0, 0, 0, true},
        {"final merge, products truncated to 0", 1, 1, 0, true},
        {"later iteration with the base, every source certain", 0, 0, 0, false},
        {"later iteration with the base, products truncated to 0", 1, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // With these counts the final merge weighs new and existing 0.25 to 0.75, and a later
        // iteration weighs base, new and existing 0.25, 0.1875 and 0.5625.
        build({false, 2, 1, 3, 1, 0, 0, 0});
        MODEL_WORD_MODEL* old = existing.items[0];
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            model->paRawDistributions[0]->apStream[s][0] = c.fresh;
            old->paRawDistributions[0]->apStream[s][0] = c.old;
            model->paBaseRawDistributions[0]->apStream[s][0] = c.base;
            // The second codeword is given almost no mass, so the state stays close to a proper
            // distribution while the first one sits at cost 0.
            model->paRawDistributions[0]->apStream[s][1] = 50000;
            old->paRawDistributions[0]->apStream[s][1] = 50000;
            model->paBaseRawDistributions[0]->apStream[s][1] = 50000;
        }
        const RECOG_STATUS status =
            c.final ? TRNORM_mergeWithExisting(&pool, &newExamples, &existing, &accumulation, FLOOR)
                    : TRNORM_mergeAtIteration(&pool, &newExamples, &existing, &accumulation, FLOOR, false);
        ASSERT_EQ(RECOG_SUCCESS, status);
        // The merge reports negative blends through this assertion; zero lies on the valid side of
        // that limit.
        EXPECT_EQ(0u, assertionsHolding("s32NewPDFValue < 0"));
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            EXPECT_EQ(0, model->paRawDistributions[0]->apStream[s][0]) << "stream " << s;
            EXPECT_NEAR(1.0, sumOf(model->paDistributions[0]->apStream[s], 2), 1e-3) << "stream " << s;
        }
    }
}

TEST_F(TrainingBlend, AMissingExistingModelIsReportedAndTheModelKept) {
    build({false, 3, 1, 4, 6, 0, 0, 0});
    // Only the count is cleared, so the lookup by the merge finds nothing while the older model
    // itself stays alive until reset().
    existing.u32Count = 0;
    EXPECT_EQ(RECOG_FAILURE, TRNORM_mergeWithExisting(&pool, &newExamples, &existing, &accumulation, FLOOR));
    EXPECT_EQ(1u, assertionsHolding("pExistingModel != NULL"));
    // The raw costs from build() are still in place, so the failed merge left no partly blended
    // values behind.
    expectCosts(3001, 1001);
}

} // namespace
