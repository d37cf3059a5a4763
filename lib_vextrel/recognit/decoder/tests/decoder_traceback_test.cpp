// The traceback: hypothesis order with equal scores, distinct hypotheses by their significant
// words (silence, short wildcards and repeated garbage folded), the distinct walk releasing a
// finished duplicate, and the N-best of a decoded word pair best first and distinct.
#include "lib_vextrel/recognit/decoder/tests/DecoderResultsTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace decodertest;

// Checks the decoder's traceback at two levels. The HypothesisTest cases lay out lattice cells and
// hypothesis items by hand, so that word comparison, list insertion and the distinct walk run
// without a decode. The NBestTest cases decode a made-up stream against a small grammar, then run
// the N-best search over the lattice left in the decoder and compare word texts, scores and debug
// lines. In both, a hypothesis stores its words last first, and the helpers turn them into spoken
// order.
const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-traceback-registry");

// Words of each kind as hand-made targets over a hand-made lattice.
class HypothesisTest : public ::testing::Test {
protected:
    // A kind indexes both wordRecords and targets, so it can be written into a lattice cell as its
    // i16Target.
    enum { A, B, SIL, WC, G, KINDS };
    void SetUp() override {
        const struct {
            const char* text;
            uint32_t type;
        } kinds[KINDS] = {{"a", RECOG_WORD_TYPE_CONTENT},
                          {"b", RECOG_WORD_TYPE_CONTENT},
                          {"&SIL", RECOG_WORD_TYPE_SILENCE},
                          {"&WC", RECOG_WORD_TYPE_WILDCARD},
                          {"&GARBAGE00", RECOG_WORD_TYPE_GARBAGE}};
        for (int i = 0; i < KINDS; ++i) {
            wordRecords[i].text = const_cast<char*>(kinds[i].text);
            wordRecords[i].type = kinds[i].type;
            wordRecords[i].isContent = kinds[i].type == RECOG_WORD_TYPE_CONTENT;
            targets[i].hVocabWord = &wordRecords[i];
        }
        // A new value-initialised struct on each call: a test that calls SetUp again between its
        // cases finds no cells left by the case before.
        pds = std::make_unique<RECOG_DECODER_STRUCT>();
        pds->paTargets = targets;
        pds->i32NumTargets = KINDS;
        pds->hSilenceWord = &wordRecords[SIL];
        pds->hWildcardWord = &wordRecords[WC];
        list.paItems = items;
        // Must match the size of items; one test can take at most eight hypotheses between resets.
        list.nTotalNumItems = 8;
        DECODER_resetHypothesisList(&list);
        nextPosition = 0;
    }

    // A hypothesis of (kind, frames) words in spoken order, each in a lattice cell of its own.
    DECODER_HYPOTHESIS_ITEM* hypothesis(const std::vector<std::pair<int, int>>& spoken, int32_t score = 0,
                                        bool done = true) {
        // The item is taken from the list's pool but not linked; a test that needs it in the list
        // appends or inserts it itself.
        DECODER_HYPOTHESIS_ITEM* h = DECODER_takeHypothesisItem(&list);
        int32_t frame = 0;
        // One lattice position per hypothesis, so two hypotheses with a word ending at the same
        // frame do not overwrite each other's cell.
        const int32_t position = nextPosition++;
        h->nNumberOfTargets = static_cast<int32_t>(spoken.size());
        for (size_t i = 0; i < spoken.size(); ++i) {
            const auto [kind, frames] = spoken[i];
            // A cell is filed under the word's last frame. For {A, 10}, {B, 10}, A goes to frame 9
            // with iFromFrm 0 and B to frame 19 with iFromFrm 10.
            DECODER_LATTICE_CELL& cell = pds->aLattice[frame + frames - 1][position];
            cell.iFromFrm = frame;
            cell.i16Target = static_cast<int16_t>(kind);
            // Filled from the back: with two words the first spoken one lands in aItems[1] and the
            // last in aItems[0], the order a traceback from the end yields.
            DECODER_BACKTRACE_ITEM& item = h->aItems[spoken.size() - 1 - i];
            item.ndxEndFrame = frame + frames - 1;
            item.i32LatticePosition = position;
            item.pLatticeCell = &cell;
            frame += frames;
        }
        h->s32LogProbability = score;
        h->bDone = done;
        return h;
    }

    RECOG_WORD_STRUCT wordRecords[KINDS]{};
    DECODER_TARGET targets[KINDS]{};
    std::unique_ptr<RECOG_DECODER_STRUCT> pds;
    DECODER_HYPOTHESIS_ITEM items[8]{};
    DECODER_HYPOTHESIS_LIST list{};
    int32_t nextPosition = 0;
};

TEST_F(HypothesisTest, HypothesesEqualByTheirSignificantWords) {
    using Words = std::vector<std::pair<int, int>>;
    // Each row differs from its partner in one respect. The 5 and 6 frame wildcards sit on either
    // side of the length limit, and the garbage row covers the same 8 frames once as one word and
    // once as two.
    const struct {
        Words first, second;
        bool same;
        const char* why;
    } cases[] = {
        {{{A, 10}, {B, 10}}, {{A, 10}, {SIL, 4}, {B, 10}}, true, "a silence word"},
        {{{A, 10}, {B, 10}}, {{A, 10}, {WC, 5}, {B, 10}}, true, "a wildcard of 5 frames"},
        {{{A, 10}, {B, 10}}, {{A, 10}, {WC, 6}, {B, 10}}, false, "a wildcard of 6 frames"},
        {{{A, 10}, {G, 8}, {B, 10}}, {{A, 10}, {G, 4}, {G, 4}, {B, 10}}, true, "successive garbage"},
        {{{A, 10}, {B, 10}}, {{B, 10}, {A, 10}}, false, "another order"},
        {{{A, 10}}, {{A, 10}, {B, 10}}, false, "another count"},
    };
    for (const auto& c : cases) {
        // Starts every case with an empty list, an unused pool and position 0; without it the six
        // cases would need twelve of the eight items.
        SetUp();
        const DECODER_HYPOTHESIS_ITEM* h1 = hypothesis(c.first);
        const DECODER_HYPOTHESIS_ITEM* h2 = hypothesis(c.second);
        EXPECT_EQ(c.same, DECODER_sameHypothesis(pds.get(), h1, h2)) << c.why;
    }
}

TEST_F(HypothesisTest, EqualScoresGoAfterExistingOnesAndTheDistinctWalkReleasesAFinishedDuplicate) {
    DECODER_HYPOTHESIS_ITEM* best = hypothesis({{A, 10}, {B, 10}}, -10);
    DECODER_HYPOTHESIS_ITEM* other = hypothesis({{B, 10}, {A, 10}}, -20);
    DECODER_appendHypothesis(&list, best);
    DECODER_appendHypothesis(&list, other);
    // Equal to best once its leading silence is ignored, yet tied in score with other, so this one
    // item serves both the tie check and the duplicate check.
    DECODER_HYPOTHESIS_ITEM* duplicate = hypothesis({{SIL, 3}, {A, 10}, {B, 10}}, -20);
    DECODER_insertHypothesis(&list, list.pHead, duplicate);
    DECODER_HYPOTHESIS_ITEM* worst = hypothesis({{A, 20}}, -30);
    DECODER_insertHypothesis(&list, list.pHead, worst);
    ASSERT_EQ(4, list.nCount);
    EXPECT_EQ(best, list.pHead);
    EXPECT_EQ(other, best->pNext);
    EXPECT_EQ(duplicate, other->pNext); // tie: after the existing -20
    EXPECT_EQ(worst, list.pTail);

    // Moving the duplicate in front of the other: the walk skips it and releases it.
    DECODER_unlinkHypothesis(&list, duplicate);
    // Starting the insertion at other still puts the duplicate behind it, since an equal score is
    // passed over; hence other has to be unlinked and inserted again after the duplicate. The
    // order is then best, duplicate, other, worst.
    DECODER_insertHypothesis(&list, best->pNext, duplicate);
    ASSERT_EQ(duplicate, best->pNext->pNext);
    DECODER_unlinkHypothesis(&list, other);
    DECODER_insertHypothesis(&list, duplicate->pNext, other);
    ASSERT_EQ(duplicate, best->pNext);
    EXPECT_EQ(best, DECODER_nextDistinctHypothesis(&list, nullptr, pds.get()));
    // The step from best meets the duplicate first, finds its words already present and goes on to
    // other. The released item lowers both the list count and the assigned count from 4 to 3.
    EXPECT_EQ(other, DECODER_nextDistinctHypothesis(&list, best, pds.get()));
    EXPECT_EQ(3, list.nCount);
    EXPECT_EQ(0, duplicate->bInUse);
    EXPECT_EQ(3, list.nNumItemsAssigned);
    EXPECT_EQ(3, DECODER_countDistinctDone(&list, pds.get()));
    EXPECT_EQ(0, best->bMark); // marks cleared
}

// Three words whose numbers are matched by the first number of each stream pair; the second is a
// length in frames. So {5, 12}, {15, 12} decodes as "one" on frames 0 to 11 and "three" on 12 to
// 23.
class NBestTest : public DecoderResultsTest {
protected:
    void SetUp() override {
        DecoderResultsTest::SetUp();
        addWord("one", 5);
        addWord("two", 10);
        addWord("three", 15);
    }
    // The spoken words of a hypothesis.
    std::vector<std::string> textsOf(const DECODER_HYPOTHESIS_ITEM* h) {
        std::vector<std::string> out;
        // Counts down because the first spoken word has the highest index.
        for (int32_t k = h->nNumberOfTargets - 1; k >= 0; --k)
            out.push_back(online()->paTargets[h->aItems[k].pLatticeCell->i16Target].hVocabWord->text);
        return out;
    }
};

TEST_F(NBestTest, AlternativesOfAWordPairComeBestFirstDistinctAndEachReachesTheStart) {
    put(7, L"GreyFalcon_Decode_Hypotheses", L"4");
    addWord("uno", 5); // the same costs as "one": its word ends tie with those of "one"
    // Three words in the first slot and two in the second give six possible pairs, enough for the
    // four distinct hypotheses asked for below.
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "uno", "two"}, {"three", "one"}});
    decodeWithHints(grammar, stream({{5, 12}, {15, 12}}));
    RECOG_DECODER_STRUCT* pds = online();
    // The setting of 4 must be in place before the decode: the pool then has 120 items, against 30
    // in the test below that leaves the setting alone.
    ASSERT_EQ(120, pds->sHypothesisList.nTotalNumItems);
    EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"one", 0}, {"three", 0}}), statuses());

    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    DECODER_resetHypothesisList(list);
    // The last frame whose lattice cells are used; the search goes back from here to frame 0.
    const int32_t end = pds->iUttFrm - 2;
    ASSERT_EQ(RECOG_SUCCESS, DECODER_calcNBest(pds, 0, end, 0, list, 4));
    std::vector<const DECODER_HYPOTHESIS_ITEM*> distinct;
    // The walk may also return hypotheses that are not finished, so bDone is checked before one is
    // kept.
    for (DECODER_HYPOTHESIS_ITEM* h = DECODER_nextDistinctHypothesis(list, nullptr, pds); h != nullptr;
         h = DECODER_nextDistinctHypothesis(list, h, pds))
        if (h->bDone)
            distinct.push_back(h);
    ASSERT_GE(distinct.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{"one", "three"}), textsOf(distinct[0]));
    // The tie keeps the lattice order: the earlier instance's word first.
    EXPECT_EQ((std::vector<std::string>{"uno", "three"}), textsOf(distinct[1]));
    EXPECT_EQ(distinct[0]->s32LogProbability, distinct[1]->s32LogProbability);
    // The best hypothesis must carry the score of the first cell at the end frame unchanged.
    EXPECT_EQ(pds->aLattice[end][0].s32LogProbability, distinct[0]->s32LogProbability);
    for (size_t i = 0; i < distinct.size(); ++i) {
        // The highest index is the first spoken word; a start at frame 0 proves the trace went all
        // the way back.
        EXPECT_EQ(0, distinct[i]->aItems[distinct[i]->nNumberOfTargets - 1].pLatticeCell->iFromFrm) << i;
        if (i > 0) {
            EXPECT_LE(distinct[i]->s32LogProbability, distinct[i - 1]->s32LogProbability) << i;
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(DECODER_sameHypothesis(pds, distinct[i], distinct[j])) << i << " " << j;
        }
    }
    // An alternative replaces a word's predecessor: its score is that cell's path plus the rest.
    const DECODER_HYPOTHESIS_ITEM* second = distinct[1];
    EXPECT_EQ(2, second->nNumberOfTargets);
    const DECODER_LATTICE_CELL* last = second->aItems[0].pLatticeCell;
    const DECODER_LATTICE_CELL* firstWord = second->aItems[1].pLatticeCell;
    // The last cell's score includes its own predecessor's path, found at the frame before its
    // start; that part is taken out and the replacement's put in. If the last cell had -100 over a
    // predecessor of -60, a replacement of -65 would give -105. The cast keeps the whole sum in 64
    // bits.
    EXPECT_EQ(static_cast<int64_t>(firstWord->s32LogProbability) + last->s32LogProbability -
                  pds->aLattice[last->iFromFrm - 1][last->i16FromPosition].s32LogProbability,
              second->s32LogProbability);
}

TEST_F(NBestTest, OneHypothesisWantedTracesTheBestPathWithoutAlternatives) {
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "two", "three"}, {"one", "two", "three"}});
    decodeWithHints(grammar, stream({{10, 12}, {5, 12}}));
    RECOG_DECODER_STRUCT* pds = online();
    DECODER_HYPOTHESIS_LIST* list = &pds->sHypothesisList;
    ASSERT_EQ(30, list->nTotalNumItems);
    DECODER_resetHypothesisList(list);
    ASSERT_EQ(RECOG_SUCCESS, DECODER_calcNBest(pds, 0, pds->iUttFrm - 2, 0, list, 1));
    ASSERT_EQ(1, list->nCount);
    EXPECT_EQ((std::vector<std::string>{"two", "one"}), textsOf(list->pHead));
    // With one hypothesis wanted, no cell on any frame may have alternatives recorded, not even
    // those off the best path.
    for (int32_t t = 0; t < pds->iUttFrm - 1; ++t)
        for (const DECODER_LATTICE_CELL& cell : pds->aLattice[t])
            EXPECT_EQ(0, cell.i16NumAlternatives);
    // Every item taken: the status of memory running out.
    while (DECODER_takeHypothesisItem(list) != nullptr) {
    }
    // The list is not reset before this call, so the search finds no free item and has to return
    // its status instead of a hypothesis.
    EXPECT_EQ(RECOG_OUT_OF_MEMORY, DECODER_calcNBest(pds, 0, pds->iUttFrm - 2, 0, list, 1));
}

TEST_F(NBestTest, AStoppedUtterancePrintsItsNBestUnscored) {
    put(7, L"GreyFalcon_Decode_Hypotheses", L"3");
    addWord("uno", 5);
    RECOG_GRAMMAR grammar = makeGrammar({{"one", "uno", "two"}, {"three", "one"}});
    decodeWithHints(grammar, stream({{5, 12}, {15, 12}}));
    put(7, L"GreyFalcon_Decode_PrintNBestHypotheses", L"2");
    put(7, L"GreyFalcon_Decode_DebugPrintNBest", L"1");
    // The two print settings were put after the decode, so they reach the decoder only through
    // this reload, which must come before the N-best call.
    DECODER_loadParameters(recog, online());
    --online()->iUttFrm; // stopped after its last decoded frame
    DECODER_nbestWithoutResults(recog, online());
    // Two are printed although the decode was set up for three: the print setting is the limit, so
    // an index of 2 must not show up.
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: NBest: Found 2"));
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: NBest: Hypothesis 0: score="));
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: NBest: Hypothesis 1: score="));
    EXPECT_EQ(0u, debugLinesHolding(L"DECODER: NBest: Hypothesis 2:"));
    // Words in spoken order: index, text, first and last frame, node, then the unscored fields.
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: NBest:0|one|0|11|0|0.00|0.00|0|0|0"));
    EXPECT_EQ(1u, debugLinesHolding(L"DECODER: NBest:0|uno|0|11|0|0.00|0.00|0|0|0"));
    // Twice, because both hypotheses end in "three"; "one" and "uno" appear once each as their
    // first word.
    EXPECT_EQ(2u, debugLinesHolding(L"DECODER: NBest:1|three|12|23|1|0.00|0.00|0|0|0"));
}

} // namespace
