// The search and its set-up on hand-built models and VQ frame streams: parameters as the search
// holds them, offline decoding of isolated words and of a word sequence, lattice tie order and
// depth, the frame limit, beam pruning, repeated utterances and grammar changes, early results
// through the partial traceback, and the per-step timing.
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using namespace decodertest;

// Configuration of this process only, so parallel test processes do not share parameters.
const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-search-registry");

// Traceback calls the search makes (end frame, lattice position, final), with the best path of
// each as the words after the last early result.
struct ResultCall {
    int32_t endFrame;
    int32_t position;
    bool final;
    std::vector<std::pair<std::string, uint32_t>> words;
};
std::vector<ResultCall> g_calls;

void recordResults(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, int32_t endFrame, int32_t position,
                   bool final) {
    DECODER_RESULT_LIST results{};
    DECODER_bestPath(pRecog, pds, endFrame, position, &results);
    g_calls.push_back({endFrame, position, final, DecoderTest::wordsOf(results)});
}

class DecoderSearchTest : public DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        g_calls.clear();
        addWord("one", 5);
        addWord("two", 10);
        addWord("three", 15);
    }
};

using Words = std::vector<std::pair<std::string, uint32_t>>;

TEST(DecoderArithmetic, LogValuesTruncateAndSaturateAndSumsStopAtNoPath) {
    EXPECT_EQ(85230, DECODER_toLogValue(15.0f));
    EXPECT_EQ(-96594, DECODER_toLogValue(-17.0f));
    EXPECT_EQ(568, DECODER_toLogValue(0.1f)); // 568.2 truncated
    EXPECT_EQ(-568, DECODER_toLogValue(-0.1f));
    EXPECT_EQ(INT32_MIN, DECODER_toLogValue(-400000.0f));
    EXPECT_EQ(INT32_MAX, DECODER_toLogValue(1e9f));
    int32_t out = 0;
    EXPECT_FALSE(DECODER_subtract(DECODER_NO_PATH, 1, &out));
    EXPECT_EQ(DECODER_NO_PATH, out);
    EXPECT_TRUE(DECODER_subtract(-10, 5, &out));
    EXPECT_EQ(-15, out);
    EXPECT_FALSE(DECODER_subtract(INT32_MIN + 3, 4, &out));
}

TEST_F(DecoderSearchTest, ParametersAsTheSearchHoldsThem) {
    RECOG_DECODER_STRUCT* pds = offline();
    DECODER_loadParameters(recog, pds);
    const DECODER_PARAMETERS& p = pds->params;
    EXPECT_EQ(85230, p.s32InsertionPenalty);
    // The default pair offset saturates and is held at minus the insertion penalty.
    EXPECT_EQ(-85230, p.s32VocabPairOffset);
    // Not configured: the wildcard follows the word insertion penalty, not its own default of 10.
    EXPECT_EQ(85230, p.s32WildcardInsertionPenalty);
    EXPECT_EQ(-96594, p.s32WildcardThreshold);
    EXPECT_EQ(65 * 5682, p.s32PruningThreshold);
    EXPECT_EQ(8, p.i32BacktraceInterval);
    EXPECT_EQ(21, p.i32RejectLengthEmbeddedLowerTol);
    EXPECT_EQ(42, p.i32RejectLengthDiscreteLowerTol);
    EXPECT_EQ(21, p.i32RejectLengthDiscreteUpperTol);
    EXPECT_EQ(8, p.i32RejectLengthMinimumLength);
    EXPECT_EQ(5, pds->i32DecoderLatticeDepth);
    EXPECT_EQ(3, pds->iCodewordsToUse);
    EXPECT_EQ(0, pds->bSearchAdjustment); // never offline

    put(7, L"GreyFalcon_Decode_LatticeDepth", L"9");
    put(7, L"GreyFalcon_Decode_CodewordsPerObservation", L"5");
    put(7, L"GreyFalcon_Decode_WildcardInsertionPenalty", L"2");
    put(7, L"GreyFalcon_Decode_WildcardThreshold", L"-3");
    put(7, L"GreyFalcon_Decode_VocabPairInsertionPenaltyOffset", L"-5");
    put(7, L"GreyFalcon_Decode_SecsBetweenBacktraceCheck", L"0");
    DECODER_loadParameters(recog, pds);
    EXPECT_EQ(7, pds->i32DecoderLatticeDepth);
    EXPECT_EQ(
        1u, debugLinesHolding(
                L"RECOG_DECODER: Warning: Illegal decoder lattice depth to use config param (9).  Using 7"));
    EXPECT_EQ(3, pds->iCodewordsToUse);
    EXPECT_EQ(1u, debugLinesHolding(
                      L"Illegal decoder number of codewords to use config param (5).  Using max (3)"));
    EXPECT_EQ(11364, pds->params.s32WildcardInsertionPenalty);
    EXPECT_EQ(-17046, pds->params.s32WildcardThreshold);
    EXPECT_EQ(-28410, pds->params.s32VocabPairOffset);
    EXPECT_EQ(0, pds->params.i32BacktraceInterval);
    EXPECT_EQ(1u, debugLinesHolding(L"RECOG_DECODER: Backtrace checks disabled."));

    put(7, L"GreyFalcon_Decode_AcousticTestEnable", L"1");
    DECODER_loadParameters(recog, pds);
    EXPECT_EQ(0, pds->params.s32InsertionPenalty);
    EXPECT_EQ(0, pds->params.s32VocabPairOffset);
    EXPECT_EQ(0, pds->params.s32WildcardInsertionPenalty);
    EXPECT_EQ(0, pds->params.as32GarbageInsertionPenalty[2]);
    EXPECT_EQ(LOGMATH_MINUS_INFINITY, pds->params.s32WildcardThreshold);
}

TEST_F(DecoderSearchTest, OfflineDecodeFindsTheWordWhoseModelFavoursTheFrames) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}});
    const struct {
        int8_t codeword;
        const char* word;
    } cases[] = {{5, "one"}, {10, "two"}, {15, "three"}};
    for (const auto& c : cases) {
        DECODER_RESULT_LIST results{};
        ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, stream({{c.codeword, 12}}), &results)) << c.word;
        EXPECT_EQ((Words{{c.word, 12}}), wordsOf(results)) << c.word;
        // The insertion penalty is taken back out: the acoustic score per frame of matching frames.
        EXPECT_FLOAT_EQ(static_cast<float>(12 * MATCHING_FRAME_SCORE) / (12 * 5682.0f),
                        results.aWords[0].fScorePerFrame);
        EXPECT_EQ(words.at(c.word)->models.items[0], results.aWords[0].pModel);
    }
}

TEST_F(DecoderSearchTest, OfflineDecodeOfAWordSequenceFindsBothWordsAndTheirBoundary) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two"}, {"one", "two", "three"}});
    DECODER_RESULT_LIST results{};
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, stream({{5, 10}, {15, 14}}), &results));
    EXPECT_EQ((Words{{"one", 10}, {"three", 14}}), wordsOf(results));
    EXPECT_FLOAT_EQ(MATCHING_FRAME_SCORE / 5682.0f, results.aWords[1].fScorePerFrame);

    // The best word end of the last frame wins whichever node it leads to: one word's frames give
    // that word once (one insertion penalty), not twice.
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, stream({{10, 16}}), &results));
    EXPECT_EQ((Words{{"two", 16}}), wordsOf(results));
}

TEST_F(DecoderSearchTest, EqualWordEndsKeepTheEarlierInstanceFirstAndDepthOneKeepsOnlyTheBest) {
    addWord("uno", 5); // the same model costs as "one": every word end ties with it
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "uno", "two"}});
    RECOG_DECODER_STRUCT* pds = offline();
    DECODER_initOffline(recog, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    ASSERT_EQ(3, pds->i32NumActiveTargets);
    for (const FEVQ_FRAME& frame : stream({{5, 4}})) {
        pds->currentFrame.vqFrame = frame;
        ASSERT_EQ(RECOG_SUCCESS, DECODER_stepFrame(pds));
    }
    const DECODER_LATTICE_CELL* column = pds->aLattice[3];
    // The instances were made in activation order; the first of the two tied word ends stays first.
    const int16_t first = static_cast<int16_t>(pds->pasModelInfoArray[0].paDP[2].i16ThisTarget);
    const char* firstText = pds->paTargets[column[0].i16Target].hVocabWord->text;
    const char* secondText = pds->paTargets[column[1].i16Target].hVocabWord->text;
    EXPECT_EQ(column[0].s32LogProbability, column[1].s32LogProbability);
    EXPECT_EQ(first, column[0].i16Target);
    EXPECT_NE(std::string(firstText), std::string(secondText));
    EXPECT_EQ(std::string("two"), pds->paTargets[column[2].i16Target].hVocabWord->text);
    EXPECT_LT(column[2].s32LogProbability, column[1].s32LogProbability);
    EXPECT_EQ(-1, column[3].i16Target);
    DECODER_releaseInstances(recog, pds);
    DECODER_cleanup(recog, pds);

    put(7, L"GreyFalcon_Decode_LatticeDepth", L"1");
    DECODER_initOffline(recog, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    for (const FEVQ_FRAME& frame : stream({{10, 4}})) {
        pds->currentFrame.vqFrame = frame;
        ASSERT_EQ(RECOG_SUCCESS, DECODER_stepFrame(pds));
    }
    EXPECT_EQ(std::string("two"), pds->paTargets[pds->aLattice[3][0].i16Target].hVocabWord->text);
    EXPECT_EQ(-1, pds->aLattice[3][1].i16Target);
    DECODER_releaseInstances(recog, pds);
}

TEST_F(DecoderSearchTest, The849thFrameIsNotDecoded) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two"}});
    DECODER_RESULT_LIST results{};
    results.u32Count = 99;
    EXPECT_EQ(RECOG_FAILURE, decodeOffline(grammar, stream({{10, 849}}), &results));
    EXPECT_EQ(99u, results.u32Count); // left untouched
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER FAILURE: Utterance too long."));
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, stream({{10, 848}}), &results));
    EXPECT_EQ((Words{{"two", 848}}), wordsOf(results));

    RECOG_DECODER_STRUCT* pds = online();
    pds->pfnProcessResults = &recordResults;
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    decodeOnline(stream({{10, 850}}), false);
    EXPECT_EQ(1u,
              debugLinesHolding(L"DECODER: Utterance too long.  Stopping decoder and reporting results up to "
                                L"frame 848."));
    ASSERT_FALSE(g_calls.empty());
    const ResultCall& last = g_calls.back();
    EXPECT_TRUE(last.final);
    EXPECT_EQ(847, last.endFrame);
    EXPECT_EQ(0, last.position);
    EXPECT_EQ((Words{{"two", 848}}), last.words);
    EXPECT_EQ(849, pds->iUttFrm); // frames 0 to 847 decoded, then incremented once at the end
}

TEST_F(DecoderSearchTest, ANarrowBeamPrunesMoreStatesButKeepsTheBestPath) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}, {"one", "two", "three"}});
    const auto frames = stream({{15, 9}, {5, 11}});
    DECODER_RESULT_LIST wide{};
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, frames, &wide));
    const int32_t wideEvaluated = offline()->i32EvaluatedStates;
    DECODER_cleanup(recog, offline());

    // A path pays its insertion penalty (15 nats) step by step through the three states while the
    // best path of a word stays free in its first state: a new word enters the whole penalty below
    // it, so the beam must be wider than that.
    put(7, L"GreyFalcon_Decode_PruningThreshold", L"20");
    DECODER_RESULT_LIST narrow{};
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, frames, &narrow));
    EXPECT_LT(offline()->i32EvaluatedStates, wideEvaluated);
    EXPECT_EQ((Words{{"three", 9}, {"one", 11}}), wordsOf(wide));
    EXPECT_EQ(wordsOf(wide), wordsOf(narrow));
    EXPECT_FLOAT_EQ(wide.aWords[1].fScorePerFrame, narrow.aWords[1].fScorePerFrame);
}

TEST_F(DecoderSearchTest, RepeatedUtterancesAndAGrammarChangeReuseThePools) {
    RECOG_GRAMMAR isolated = makeGrammar({{"one", "two", "three"}});
    RECOG_GRAMMAR pairs = makeGrammar({{"one", "two", "three"}, {"one", "two", "three"}});
    RECOG_DECODER_STRUCT* pds = offline();
    DECODER_RESULT_LIST first{}, again{};
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(isolated, stream({{10, 15}}), &first));
    const DECODER_MODEL_INFO* instances = pds->pasModelInfoArray;
    const DECODER_DP_CELL* cells = pds->pasDPCells;
    // A second utterance on the same record: the same result, the same pools.
    std::vector<const FEVQ_FRAME*> pointers;
    const auto frames = stream({{10, 15}});
    for (const FEVQ_FRAME& f : frames)
        pointers.push_back(&f);
    const DECODER_OBSERVATION_LIST list{static_cast<uint16_t>(pointers.size()), pointers.data()};
    ASSERT_EQ(RECOG_SUCCESS, DECODER_decodeOffline(recog, &list, &again));
    EXPECT_EQ(wordsOf(first), wordsOf(again));
    EXPECT_EQ(first.aWords[0].fScorePerFrame, again.aWords[0].fScorePerFrame);
    EXPECT_EQ(instances, pds->pasModelInfoArray);

    // Another grammar over the same vocabulary: the targets are rebuilt, the pools kept.
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, pairs, pairs->firstNode, nullptr));
    EXPECT_EQ(1u, debugLinesHolding(L"InitForUtt: Refreshing grammar"));
    EXPECT_EQ(6, pds->i32NumTargets);
    EXPECT_EQ(instances, pds->pasModelInfoArray);
    EXPECT_EQ(cells, pds->pasDPCells);
    for (const FEVQ_FRAME& frame : stream({{5, 8}, {15, 8}})) {
        pds->currentFrame.vqFrame = frame;
        ASSERT_EQ(RECOG_SUCCESS, DECODER_stepFrame(pds));
    }
    DECODER_RESULT_LIST two{};
    DECODER_bestPath(recog, pds, pds->iUttFrm - 1, 0, &two);
    EXPECT_EQ((Words{{"one", 8}, {"three", 8}}), wordsOf(two));
    DECODER_releaseInstances(recog, pds);
}

TEST_F(DecoderSearchTest, EveryPathThroughOneWordEndGivesAnEarlyResultAndTheRestFollowsAtTheEnd) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two"}, {"two", "three"}});
    put(7, L"GreyFalcon_Decode_PruningThreshold", L"20");
    RECOG_DECODER_STRUCT* pds = online();
    pds->pfnProcessResults = &recordResults;
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    decodeOnline(stream({{5, 20}, {15, 30}}));
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_FALSE(g_calls[0].final);
    EXPECT_EQ(19, g_calls[0].endFrame);
    EXPECT_EQ((Words{{"one", 20}}), g_calls[0].words);
    EXPECT_TRUE(g_calls[1].final);
    EXPECT_EQ(49, g_calls[1].endFrame);
    // The final traceback starts after the early result.
    EXPECT_EQ((Words{{"three", 30}}), g_calls[1].words);
    EXPECT_EQ(19, pds->iLastReportedResultFrame);
}

TEST_F(DecoderSearchTest, PathsStillReachingTheUtteranceStartGiveNoEarlyResult) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two"}, {"two", "three"}});
    RECOG_DECODER_STRUCT* pds = online();
    pds->pfnProcessResults = &recordResults;
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    // The default beam keeps the single-word paths alive through these frames.
    decodeOnline(stream({{5, 12}, {15, 12}}));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_TRUE(g_calls[0].final);
    EXPECT_EQ((Words{{"one", 12}, {"three", 12}}), g_calls[0].words);
}

TEST_F(DecoderSearchTest, TimingSumsShortStepsSoTheRealTimeFactorIsNotZero) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}});
    put(7, L"GreyFalcon_Decode_PrintTimingEnable", L"1");
    RECOG_DECODER_STRUCT* pds = online();
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    decodeOnline(stream({{10, 60}}));
    int64_t within = pds->ai64ClockNanos[DECODER_TIMING_WITHIN_TARGET];
    EXPECT_GT(within, 0);
    EXPECT_EQ(0, pds->ai64ClockNanos[DECODER_TIMING_INIT]);
    double rtf = -1.0;
    for (const std::wstring& line : debugLines()) {
        const auto at = line.find(L"DEtime: ");
        if (at != std::wstring::npos && line.find(L"real-time factor") != std::wstring::npos)
            rtf = wcstod(line.c_str() + at + 8, nullptr);
    }
    EXPECT_GT(rtf, 0.0);
    EXPECT_EQ(1u, debugLinesHolding(L"DEtime: 60 frames (714 msecs)"));
}

TEST_F(DecoderSearchTest, AVocabularyPairCancelsTheInsertionPenaltyOfItsSecondWord) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two"}, {"two", "three"}});
    RECOG_DECODER_STRUCT* pds = offline();
    const auto frames = stream({{5, 10}, {10, 10}});
    auto decode = [&] {
        ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
        for (const FEVQ_FRAME& frame : frames) {
            pds->currentFrame.vqFrame = frame;
            ASSERT_EQ(RECOG_SUCCESS, DECODER_stepFrame(pds));
        }
    };
    DECODER_initOffline(recog, grammar);
    decode();
    const DECODER_LATTICE_CELL plain = pds->aLattice[19][0];
    DECODER_releaseInstances(recog, pds);
    ASSERT_EQ(RECOG_SUCCESS, RECOGDAT_addPair(words.at("one"), words.at("two")));
    decode();
    const DECODER_LATTICE_CELL paired = pds->aLattice[19][0];
    DECODER_releaseInstances(recog, pds);
    EXPECT_EQ(0, plain.bPair);
    EXPECT_EQ(85230, plain.s32PenaltySum);
    EXPECT_EQ(1, paired.bPair);
    // The default offset is minus the insertion penalty: the pair's second word enters for free.
    EXPECT_EQ(0, paired.s32PenaltySum);
    EXPECT_EQ(plain.s32LogProbability + 85230, paired.s32LogProbability);
}

TEST_F(DecoderSearchTest, NewModelsSignalledDuringAnUtteranceTakeEffectWhenItEnds) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}});
    RECOG_DECODER_STRUCT* pds = online();
    pds->pfnProcessResults = &recordResults;
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    decodeOnline(stream({{20, 6}}), false);
    // Training replaces the word's model (more states, another codeword) in the word's list.
    RECOG_WORD two = words.at("two");
    MODEL_WORD_MODEL* old = two->models.items[0];
    const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
    MODEL_WORD_MODEL* trained = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("two", counts, 8, &trained, true));
    for (uint32_t st = 0; st < 8; ++st)
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            for (uint32_t n = 0; n < 32; ++n)
                trained->paDistributions[st]->apStream[k][n] = n == 20 ? FAVOURED_COST : OTHER_COST;
    two->models.items[0] = trained;
    MODEL_addReference(trained);
    bool stillReferenced = false;
    MODEL_releaseReference(old, &stillReferenced);
    EXPECT_TRUE(stillReferenced); // the decoder still holds it
    pds->bNewModelsAvailable = 1;
    decodeOnline(stream({{20, 6}})); // the rest of this utterance still runs on the old model
    EXPECT_EQ(0, pds->bNewModelsAvailable);
    for (int32_t i = 0; i < pds->i32NumTargets; ++i)
        if (pds->paTargets[i].hVocabWord == two) {
            EXPECT_EQ(trained, pds->paTargets[i].pModel);
        }

    // The next utterance uses the trained model, whose eight states need more DP cells.
    g_calls.clear();
    ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
    decodeOnline(stream({{20, 12}}));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ((Words{{"two", 12}}), g_calls[0].words);
    EXPECT_EQ(0u, debugLinesHolding(L"Out of DPCELL memory"));
}

TEST_F(DecoderSearchTest, SilenceWordsAroundAWordUseTheOneStateSilenceModel) {
    addSilence();
    RECOG_GRAMMAR grammar = makeGrammar({{"&SIL"}, {"one", "two"}, {"&SIL"}});
    DECODER_RESULT_LIST results{};
    ASSERT_EQ(RECOG_SUCCESS, decodeOffline(grammar, stream({{0, 5}, {10, 10}, {0, 6}}), &results));
    EXPECT_EQ((Words{{"&SIL", 5}, {"two", 10}, {"&SIL", 6}}), wordsOf(results));
    EXPECT_EQ(words["&SIL"]->models.items[0], offline()->pSilenceModel);
    EXPECT_FLOAT_EQ(MATCHING_FRAME_SCORE / 5682.0f, results.aWords[2].fScorePerFrame);
}

TEST_F(DecoderSearchTest, FramesAboveTheReferenceEnergyPayTheAdjustmentPenaltyAndTheScoreGivesItBack) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}});
    RECOG_DECODER_STRUCT* pds = online();
    pds->pfnProcessResults = &recordResults;
    DECODER_InitForRecog(recog, pds, grammar);
    ASSERT_EQ(1, pds->bSearchAdjustment);
    const struct {
        float energy;
        int32_t penaltySum;
    } cases[] = {
        // R = max(65, background 50): 65 dB and below pay nothing.
        {65.0f, 85230},
        // e = 15 dB: f = |e - level difference| x slope x divergence + offset = 3 (no silence
        // model, divergence 0), 3 x 5682 for each of frames 1 to 9.
        {80.0f, 85230 + 9 * 17046},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
        for (int i = 0; i < 10; ++i) {
            pds->currentFrame.speechInfo.ePaddedSpeech = SPCHDET_DETECT_ON;
            pds->currentFrame.fNoiseSubtractedEnergy = c.energy;
            pds->currentFrame.fBackgroundEnergy = 50.0f;
            pds->currentFrame.vqFrame = frameOf(10);
            DECODER_processFrame(recog, pds);
            if (i == 9) {
                EXPECT_EQ(c.penaltySum, pds->aLattice[9][0].s32PenaltySum) << c.energy;
            }
        }
        pds->currentFrame.speechInfo.ePaddedSpeech = SPCHDET_DETECT_OFF;
        DECODER_processFrame(recog, pds);
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ((Words{{"two", 10}}), g_calls[0].words) << c.energy;
    }
}

} // namespace
