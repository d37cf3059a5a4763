// Word model records, references, lists, the quantised form and the model-file extensions.
#include "ModelTestSupport.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace modeltest;

// Each test process keeps its configuration (the parameters the tests set) to itself.
const auto& g_root = testsupport::processDataRoot();

namespace {

// The tests get a host and counters of assertions and debug lines from ModelTest. The counts add
// up within one test, so a later check expects the earlier reports as well.
class ModelRecords : public ModelTest {};

TEST_F(ModelRecords, NewModelsTakeTheirFileTypeTextsAndUnknownStateCounts) {
    const uint16_t oldPage = RECOG_getCodePage();
    // The code page is global state read at creation: under UTF-8 a new model's file type carries
    // an extra flag, whatever its base type. Both pages are tried, and the old one is put back
    // after the loop for the tests that follow.
    for (const uint16_t page : {RECOG_CODE_PAGE_1252, RECOG_CODE_PAGE_UTF8}) {
        RECOG_setCodePage(page);
        const uint32_t flag = page == RECOG_CODE_PAGE_UTF8 ? MODEL_FILE_TYPE_UTF8 : 0;
        MODEL_WORD_MODEL* raw = nullptr;
        // The silence model comes out raw while a plain word of the same codeword counts comes out
        // quantised, so the name alone decides the base type here.
        ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("&SIL", CODEWORDS_32, 1, &raw, true));
        ModelPtr silence(raw);
        EXPECT_EQ(MODEL_FILE_TYPE_RAW | flag, silence->dwFileType);
        ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("seven", CODEWORDS_32, 3, &raw, false));
        ModelPtr word(raw);
        EXPECT_EQ(MODEL_FILE_TYPE_QUANTIZED | flag, word->dwFileType);
        // Text lengths count the terminating zero: "seven" is 5 characters and gives 6, the 16
        // characters of the device text give 17, and a 19 character timestamp gives 20.
        EXPECT_EQ(6u, word->dwPhoneticUnitLen);
        EXPECT_EQ(nullptr, word->paDistributions);
        EXPECT_EQ(0u, word->bOwnsDistributionData);
        // A state that has seen no examples holds the logarithm of zero, not 0, which would stand
        // for a count of one.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(LOGMATH_MINUS_INFINITY, word->pas32StateLogCounts[i]);
        EXPECT_STREQ("UNIT TEST DEVICE", word->pDeviceType);
        EXPECT_EQ(17u, word->u8DeviceTypeLen);
        EXPECT_EQ(20u, word->u8TimestampLen);
        EXPECT_EQ(19u, strlen(word->pTimestamp));
        // The fifth character is the first separator, so the timestamp starts with a four digit
        // year.
        EXPECT_EQ('/', word->pTimestamp[4]);
        EXPECT_EQ(strlen(word->pSoftwareVersion) + 1, word->u8SoftwareVersionLen);
    }
    RECOG_setCodePage(oldPage);

    // An empty device text from the host is replaced by a fixed one, so the field stays a readable
    // string.
    host->device.clear();
    MODEL_WORD_MODEL* raw = nullptr;
    // With zero states there is nothing to allocate, and both per-state arrays stay null even
    // though the last argument is true here.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("x", CODEWORDS_32, 0, &raw, true));
    ModelPtr bare(raw);
    EXPECT_STREQ("DEVICE TYPE UNAVAILABLE", bare->pDeviceType);
    EXPECT_EQ(nullptr, bare->paDistributions);
    EXPECT_EQ(nullptr, bare->pas32StateLogCounts);
}

TEST_F(ModelRecords, QuantisedModelsAreOffWhenTheParameterIs) {
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, 0);
    MODEL_WORD_MODEL* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("seven", CODEWORDS_32, 1, &raw, true));
    ModelPtr word(raw);
    // The parameter goes back on before the check, since a model's type is settled when it is
    // created and later tests expect the default.
    SYSPARAM_setBool(SysParamBool::GreyFalcon_Train_UseQuantizedModelsEnable, 1);
    // The flag bits are masked out because they depend on the code page, which this test leaves
    // alone.
    EXPECT_EQ(MODEL_FILE_TYPE_RAW, word->dwFileType & ~MODEL_FILE_TYPE_FLAGS);
}

TEST_F(ModelRecords, CreationTypeNames) {
    struct Case {
        uint32_t type;
        const char* name;
    };
    // Value 2 gives a name of its own but yields to any other value joined with it here: 2 is
    // "SD", while 3 is "USD", 6 is "ESD", 0xA is "WSI" and 0x12 is "PSI". Values 1 and 4 do not
    // combine, so 5 has no name.
    const Case cases[] = {{0, "ESD"},      {1, "USD"},      {2, "SD"},    {3, "USD"},    {4, "ESD"},
                          {6, "ESD"},      {8, "WSI"},      {0xA, "WSI"}, {0x10, "PSI"}, {0x12, "PSI"},
                          {0x8000, "INV"}, {0x20, nullptr}, {5, nullptr}};
    ModelPtr model = makeModel("w", 1, false);
    for (const Case& c : cases) {
        model->eModelCreationType = c.type;
        const char* name = MODEL_getCreationTypeName(model.get());
        if (c.name)
            EXPECT_STREQ(c.name, name) << c.type;
        else
            EXPECT_EQ(nullptr, name) << c.type;
    }
    // The two values without a name, 0x20 and 5, each raise one assertion besides returning null.
    EXPECT_EQ(2u, assertionsHolding("FALSE"));
}

TEST_F(ModelRecords, ReferencedModelsAreNeverFreedAndCountsStayAtZero) {
    ModelPtr model = makeModel("seven", 2);
    bool still = true;
    // Releasing a model nobody holds reports success and an assertion, and the count stays at 0.
    // Stepping below zero would wrap the unsigned count and make the model look held.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_releaseReference(model.get(), &still));
    EXPECT_FALSE(still);
    EXPECT_EQ(0u, model->dwReferenceCount);
    EXPECT_EQ(1u, assertionsHolding("0"));

    ASSERT_EQ(RECOG_SUCCESS, MODEL_addReference(model.get()));
    ASSERT_EQ(RECOG_SUCCESS, MODEL_addReference(model.get()));
    // With two references held, destroying is turned down: a debug line and an assertion are
    // reported, and the model's text and count can still be read afterwards. The caller must
    // release the references first.
    MODEL_destroyModel(model.get());
    EXPECT_EQ(1u, debugLinesHolding("MODEL_destroyModel: seven has a non-zero reference count"));
    // This is the second report in the test; the first came from the release at count zero.
    EXPECT_EQ(2u, assertionsHolding("0"));
    EXPECT_STREQ("seven", model->utf8PhoneticUnit);
    EXPECT_TRUE(MODEL_isReferenced(model.get()));
    // The flag tells whether others still hold the model after this release: two references go to
    // one, which gives true, then to none, which gives false.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_releaseReference(model.get(), &still));
    EXPECT_TRUE(still);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_releaseReference(model.get(), &still));
    EXPECT_FALSE(still);
    EXPECT_FALSE(MODEL_isReferenced(model.get()));

    // The flag was already false from the release above, so what this shows for a null model is
    // the failure status and a flag that is not turned true.
    EXPECT_EQ(RECOG_FAILURE, MODEL_releaseReference(nullptr, &still));
    EXPECT_FALSE(still);
    EXPECT_EQ(RECOG_FAILURE, MODEL_addReference(nullptr));
    EXPECT_FALSE(MODEL_isReferenced(nullptr));
}

// The arguments are the number of examples, the sum and the sum of squares. The deviation is the
// sample one, with n - 1 as divisor: for 3, 15 and 83 it is the root of (83 - 225 / 3) / 2 = 4, so
// 2.
TEST_F(ModelRecords, StatisticsStandardDeviations) {
    // Durations 3, 5, 7: mean 5, deviation 2.
    EXPECT_EQ(2u, MODEL_computeStdFrames(3, 15, 83));
    // One example would divide by n - 1 = 0, so the result is set to 0 instead.
    EXPECT_EQ(0u, MODEL_computeStdFrames(1, 5, 25));
    EXPECT_EQ(0u, MODEL_computeStdFrames(2, 8, 32));
    // 1, 2: deviation 0.7071 rounds to 1.
    EXPECT_EQ(1u, MODEL_computeStdFrames(2, 3, 5));
    // The float version is not rounded to whole numbers and so shows the divisor: (14 - 36 / 3) /
    // 2 = 1. Dividing by n would give about 0.82.
    EXPECT_FLOAT_EQ(1.0f, MODEL_computeStdScore(3, -6.0f, 14.0f));
    EXPECT_FLOAT_EQ(0.0f, MODEL_computeStdScore(3, -6.0f, 12.0f));
}

TEST_F(ModelRecords, DropBaseOnlyForAFirstUpdateOfFourOrTenExamples) {
    struct Case {
        uint32_t updates;
        uint32_t examples;
        bool dropped;
    };
    // The last two cases each break one condition: 6 examples on a first update, and 4 examples on
    // a second update. In both the base has to stay.
    for (const Case c : {Case{1, 4, true}, Case{1, 10, true}, Case{1, 6, false}, Case{2, 4, false}}) {
        ModelPtr model = makeModel("seven", 2);
        ModelPtr copy;
        MODEL_WORD_MODEL* raw = nullptr;
        ASSERT_EQ(RECOG_SUCCESS, MODEL_duplicateModel(model.get(), &raw, "seven"));
        copy.reset(raw);
        // The fields are set by hand after the copy, so each case controls exactly what the
        // decision reads: the creation flag, the number of updates and the number of examples.
        copy->eModelCreationType |= MODEL_CREATION_HAS_BASE;
        copy->dwUpdateCount = c.updates;
        copy->u32NumOrigCombinedExTrainedWith = c.examples;
        // The copy must have a base to begin with, or the null pointer checked below would prove
        // nothing.
        ASSERT_NE(nullptr, copy->paBaseRawDistributions);
        // The status is success whether or not the base goes, so a caller has to look at the base
        // pointer to tell.
        EXPECT_EQ(RECOG_SUCCESS, MODEL_dropBase(copy.get()));
        EXPECT_EQ(c.dropped, copy->paBaseRawDistributions == nullptr) << c.examples;
        // Dropping the base turns the copy back into a model without updates: the update count
        // returns to 0 and the example count set above, 4 or 10, becomes 7. A kept base leaves
        // both as they were.
        EXPECT_EQ(c.dropped ? 0u : c.updates, copy->dwUpdateCount);
        EXPECT_EQ(c.dropped ? 7u : c.examples, copy->u32NumOrigCombinedExTrainedWith);
    }
}

TEST_F(ModelRecords, AnUpdateCopyKeepsTheSourceAsItsBase) {
    ModelPtr source = makeModel("seven", 3);
    MODEL_WORD_MODEL* raw = nullptr;
    // Duplicating counts as an update, not as a plain clone: the copy starts with update count 1,
    // and the source's file type, levels and state counts go into the base fields.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_duplicateModel(source.get(), &raw, "seven"));
    ModelPtr copy(raw);
    EXPECT_EQ(1u, copy->dwUpdateCount);
    EXPECT_EQ(source->dwFileType, copy->dwBaseFileType);
    EXPECT_EQ(7u, copy->u32NumOrigCombinedExTrainedWith);
    EXPECT_EQ(0, memcmp(source->au16QuantizationLevels, copy->au16BaseQuantizationLevels,
                        sizeof copy->au16BaseQuantizationLevels));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(source->pas32StateLogCounts[i], copy->pas32BaseStateLogCounts[i]);
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < 32; ++k) {
                // The source's raw costs become the copy's base costs, while its other
                // distributions are copied to the same place in the copy. Both sets are compared
                // codeword by codeword, so a mix-up of the two would show.
                ASSERT_EQ(source->paRawDistributions[i]->apStream[s][k],
                          copy->paBaseRawDistributions[i]->apStream[s][k]);
                ASSERT_EQ(source->paDistributions[i]->apStream[s][k],
                          copy->paDistributions[i]->apStream[s][k]);
            }
    }
}

TEST_F(ModelRecords, TheSilenceListTakesTheCodebooksCountsAndUniformCostsAreOneOverN) {
    FEVQ_CODEBOOK codebook{};
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // The built-in codebook is parsed with the load options in force, so the expected codeword
    // count is read from the result and not written into the test.
    FEVQ_getBuiltinCodebook(&bytes, &size);
    FEVQ_LOAD_OPTIONS options{};
    FEVQ_readLoadOptions(&options);
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_parseCodebook(&codebook, bytes, size, &options));
    MODEL_LIST* raw = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_createSilenceList(&codebook, &raw));
    ListPtr list(raw);
    ASSERT_EQ(1u, list->u32Count);
    MODEL_WORD_MODEL* silence = list->items[0];
    EXPECT_STREQ("&SIL", silence->utf8PhoneticUnit);
    EXPECT_EQ(1u, silence->dwNumStates);
    // The silence model has one state but no state distributions; its costs sit in
    // pSilenceDistribution, which is filled separately below.
    EXPECT_EQ(nullptr, silence->paDistributions);
    EXPECT_EQ(0u, silence->sCombinedStatistics.u32Count);
    for (uint32_t s = 0; s < MODEL_NUM_STREAMS; ++s)
        EXPECT_EQ(codebook.dwNumCodewords, silence->adwNumCodewords[s]);
    // Every codeword of a stream gets probability 1 / N, so the cost is ln N on the log scale, the
    // same for each codeword.
    MODEL_setUniformDistribution(codebook.pStreams, silence->pSilenceDistribution);
    // ln 32 x 5682.3184 = 19693.4
    ASSERT_EQ(32u, codebook.dwNumCodewords);
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        for (uint32_t k = 0; k < 32; ++k)
            ASSERT_EQ(19693, silence->pSilenceDistribution->apStream[s][k]);
    FEVQ_freeCodebook(&codebook);
}

class ModelLists : public ModelTest {};

TEST_F(ModelLists, LookupPutRemoveMergeAndReplace) {
    // The first two models differ only in case, which lets the checks below tell a lookup by text
    // from one by pointer.
    ModelPtr a = makeModel("word", 1, false), b = makeModel("WORD", 1, false),
             c = makeModel("&SIL", 1, false);
    ModelPtr d = makeModel("other", 1, false);
    ListPtr list(MODEL_createList(0));
    ASSERT_NE(nullptr, list);
    for (MODEL_WORD_MODEL* m : {a.get(), b.get(), c.get()})
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(list.get(), m));
    // The list was created with room for none, so appending has to grow it; three appends leave a
    // capacity of exactly three.
    EXPECT_EQ(3u, list->u32Capacity);
    // Lookup by text ignores case and gives the first match, so "WoRd" finds a although b matches
    // too. The variant below takes the index to start from: 1 skips a and finds b, and 2 finds
    // nothing.
    EXPECT_EQ(a.get(), MODEL_findModel(list.get(), "WoRd"));
    EXPECT_EQ(b.get(), MODEL_pFindModel(list.get(), "word", 1));
    EXPECT_EQ(nullptr, MODEL_pFindModel(list.get(), "word", 2));
    // The start value 9 is no valid index here, so the check for 2 proves that the call wrote its
    // result.
    uint32_t index = 9;
    EXPECT_EQ(RECOG_SUCCESS, MODEL_findModelIndex(list.get(), "&sil", &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(RECOG_FAILURE, MODEL_findModelIndex(list.get(), "none", &index));
    EXPECT_EQ(RECOG_INVALID_PARAMETER, MODEL_findModelIndex(list.get(), nullptr, &index));
    // This lookup goes by pointer: b is found at 1 although a, with the same text apart from case,
    // comes first.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_getModelIndex(list.get(), b.get(), &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(RECOG_FAILURE, MODEL_getModelIndex(list.get(), d.get(), &index));

    ModelPtr silence2 = makeModel("&SIL", 1, false);
    // Putting a model whose text is already in the list takes over that entry's slot, so the count
    // stays 3. A model with a new text, like d, is appended.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_putModel(list.get(), silence2.get()));
    EXPECT_EQ(3u, list->u32Count);
    EXPECT_EQ(silence2.get(), list->items[2]);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_putModel(list.get(), d.get()));
    EXPECT_EQ(4u, list->u32Count);
    EXPECT_EQ(d.get(), list->items[3]);

    ListPtr other(MODEL_createList(2));
    MODEL_appendToArray(other.get(), a.get());
    MODEL_appendToArray(other.get(), silence2.get());
    // The entries that are also in the other list go, and the rest move up in their old order. b
    // stays although its text matches a's when case is ignored, and the slots left over at the end
    // are set to null.
    MODEL_removeListModels(list.get(), other.get());
    ASSERT_EQ(2u, list->u32Count);
    EXPECT_EQ(b.get(), list->items[0]);
    EXPECT_EQ(d.get(), list->items[1]);
    EXPECT_EQ(nullptr, list->items[2]);

    // Merging appends what the list lacks: b and d are joined by a and silence2. A second merge
    // finds both present and changes nothing.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_mergeLists(list.get(), other.get()));
    ASSERT_EQ(4u, list->u32Count);
    EXPECT_EQ(a.get(), list->items[2]);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_mergeLists(list.get(), other.get()));
    EXPECT_EQ(4u, list->u32Count);

    // The index comes first and the list second. Later entries move down by one, so d takes b's
    // place at 0.
    MODEL_removeListEntry(0, list.get());
    EXPECT_EQ(d.get(), list->items[0]);
    EXPECT_EQ(3u, list->u32Count);
    // The models belong to the smart pointers above, and destroying a list also destroys its
    // unheld models. Emptying both lists first keeps each model with one owner.
    MODEL_clearList(other.get());
    MODEL_clearList(list.get());
    EXPECT_EQ(0u, MODEL_getListCount(list.get()));
    EXPECT_EQ(0u, MODEL_getListCount(nullptr));
}

TEST_F(ModelLists, ReplaceReleasesTheListsReferenceAndDestroysTheUnheldModel) {
    ListPtr pool(MODEL_createList(2));
    // Ownership is given up here because the pool is to destroy this model when it is replaced; a
    // smart pointer would free it a second time.
    MODEL_WORD_MODEL* oldOne = makeModel("one", 1, false).release();
    ModelPtr two = makeModel("two", 1, false);
    MODEL_appendToArray(pool.get(), oldOne);
    MODEL_appendToArray(pool.get(), two.get());
    // After this and the next line "one" has one reference and "two" has two, one from the pool
    // and one standing for another holder.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_addListReferences(pool.get()));
    MODEL_addReference(two.get());

    MODEL_WORD_MODEL* newOne = makeModel("ONE", 1, false).release();
    ListPtr update(MODEL_createList(1));
    MODEL_appendToArray(update.get(), newOne);
    MODEL_addReference(newOne);
    // The texts "one" and "ONE" match without regard to case. The update list comes first and the
    // pool second.
    ASSERT_EQ(RECOG_SUCCESS, MODEL_replaceModels(update.get(), pool.get()));
    ASSERT_EQ(2u, pool->u32Count);
    // The replaced entry is taken out and the new model goes to the end, so "two" moves up to 0.
    // This differs from MODEL_putModel, which keeps the slot.
    EXPECT_EQ(two.get(), pool->items[0]);
    EXPECT_EQ(newOne, pool->items[1]);
    // The new model now belongs to the pool, so the update list has to forget it before its own
    // destruction.
    MODEL_clearList(update.get());

    // The pool lets go: unheld models go, two stays for its other holder.
    EXPECT_EQ(RECOG_SUCCESS, MODEL_releaseListReferences(pool.get()));
    // The smart pointer gives the list up, so the explicit call is the single place that destroys
    // it.
    MODEL_destroyList(pool.release());
    EXPECT_EQ(1u, two->dwReferenceCount);
    // The start value 9 shows that the count is written and not added to.
    uint32_t derived = 9;
    ListPtr one(MODEL_createList(1));
    MODEL_appendToArray(one.get(), two.get());
    two->bDerived = 1;
    EXPECT_EQ(RECOG_SUCCESS, MODEL_countDerived(one.get(), &derived));
    EXPECT_EQ(1u, derived);
    MODEL_clearList(one.get());
}

class ModelQuantisation : public ModelTest {
protected:
    // One state of 4 x 32 codewords with these raw costs (cycled to fill 128), then converted.
    static ModelPtr quantised(const std::vector<uint16_t>& costs) {
        // The model has to be allocated, filled and then converted in this order, because
        // conversion works on the raw costs. The smart pointer takes it over on return.
        MODEL_WORD_MODEL* model = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, MODEL_createModel("seven", CODEWORDS_32, 1, &model, true));
        EXPECT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model, 1));
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < 32; ++k)
                model->paRawDistributions[0]->apStream[s][k] = costs[(32 * s + k) % costs.size()];
        model->pas32StateLogCounts[0] = LOGMATH_fromFloat(20.0f);
        EXPECT_EQ(RECOG_SUCCESS, MODEL_convertModel(model));
        return ModelPtr(model);
    }
    static std::vector<uint16_t> levels(const MODEL_WORD_MODEL* model) {
        return std::vector<uint16_t>(model->au16QuantizationLevels, model->au16QuantizationLevels + 16);
    }
    // Conversion overwrites the raw costs with the level each one was given, so these are the
    // quantised values and not the ones put in.
    static std::vector<uint16_t> rawCosts(const MODEL_WORD_MODEL* model) {
        std::vector<uint16_t> out;
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            out.insert(out.end(), model->paRawDistributions[0]->apStream[s],
                       model->paRawDistributions[0]->apStream[s] + 32);
        return out;
    }
    // The packed indices are expanded through the level table into a new set, which a test can
    // compare with the rewritten raw costs. The set is allocated and freed here.
    static std::vector<uint16_t> dequantised(const MODEL_WORD_MODEL* model) {
        MODEL_DISTRIBUTION_SET set = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, MODEL_allocDistributions(1, model->adwNumCodewords, &set));
        MODEL_dequantize(1, model->adwNumCodewords, model->au16QuantizationLevels,
                         model->paIndexToQuantizedValue, set);
        std::vector<uint16_t> out;
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            out.insert(out.end(), set[0]->apStream[s], set[0]->apStream[s] + 32);
        MODEL_freeDistributions(set);
        return out;
    }
};

TEST_F(ModelQuantisation, SixteenDistinctCostsQuantiseWithoutLoss) {
    std::vector<uint16_t> costs;
    for (uint16_t i = 0; i < 16; ++i)
        costs.push_back(static_cast<uint16_t>(65420 - 4000 * i));
    std::vector<uint16_t> expected;
    for (int i = 0; i < 128; ++i)
        expected.push_back(costs[i % 16]);
    ModelPtr model = quantised(costs);
    // The costs run down from 65420 to 5420 and the level table runs upwards, so the reversed list
    // is what the table must hold.
    std::vector<uint16_t> sorted(costs.rbegin(), costs.rend());
    EXPECT_EQ(sorted, levels(model.get()));
    EXPECT_EQ(expected, rawCosts(model.get()));
    EXPECT_EQ(expected, dequantised(model.get()));
    // Level 15 (65420) for codeword 0 in the high nibble, level 14 for codeword 1 in the low one.
    EXPECT_EQ(0xFE, model->paIndexToQuantizedValue[0][0]);
    EXPECT_EQ(1u, model->bNormalized);
}

TEST_F(ModelQuantisation, TheLevelSearchSpreadsTwelveLevelsOverTheCheapestQuarter) {
    // 128 distinct costs 0, 10, ... 1270.
    std::vector<uint16_t> costs;
    for (uint16_t i = 0; i < 128; ++i)
        costs.push_back(static_cast<uint16_t>(10 * i));
    ModelPtr model = quantised(costs);
    const std::vector<uint16_t> expected = {0,   20,  50,  80,  110, 140, 170,  200,
                                            230, 250, 280, 310, 550, 790, 1030, 1270};
    // The cheapest quarter is the 32 costs from 0 to 310, which take twelve levels 20 or 30 apart.
    // The other 96 costs share four levels, one for every 24 costs, which gives steps of 240: 550,
    // 790, 1030 and 1270.
    EXPECT_EQ(expected, levels(model.get()));
    const std::vector<uint16_t> raw = rawCosts(model.get());
    EXPECT_EQ(0, raw[1]);    // 10: as near 0 as 20, the lower level wins
    EXPECT_EQ(20, raw[3]);   // 30: nearer 20 than 50
    EXPECT_EQ(310, raw[43]); // 430: 120 from 310, 120 from 550: the lower level wins the tie
    // Cost 440 is 130 from 310 and 110 from 550, so it falls just past the tie at 430.
    EXPECT_EQ(550, raw[44]); // 440
    EXPECT_EQ(raw, dequantised(model.get()));
}

TEST_F(ModelQuantisation, ADominantCostEndsTheFirstPassEarlyAndTheSecondAddsNothing) {
    // 95 zeros, 1000 ... 32000 and 16500: the zeros alone pass both first-pass bounds, so the pass
    // ends at cost 1 with two levels, j wraps and the second pass adds none; the highest cost
    // closes the levels.
    std::vector<uint16_t> costs(95, 0);
    for (uint16_t i = 1; i <= 32; ++i)
        costs.push_back(static_cast<uint16_t>(1000 * i));
    costs.push_back(16500);
    ModelPtr model = quantised(costs);
    // Three levels are used, 0, 1 and 32000; the remaining thirteen entries of the table stay 0.
    std::vector<uint16_t> expected(16, 0);
    expected[1] = 1;
    expected[2] = 32000;
    EXPECT_EQ(expected, levels(model.get()));
    const std::vector<uint16_t> raw = rawCosts(model.get());
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint16_t cost = costs[i];
        // The middle between 1 and 32000 is 16000.5. Cost 16000 is therefore nearer to 1, while
        // 16500, at 16499 from 1 and 15500 from 32000, goes up.
        const uint16_t want = cost == 0 ? 0 : (cost <= 16000 ? 1 : 32000);
        EXPECT_EQ(want, raw[i]) << cost;
    }
    EXPECT_EQ(raw, dequantised(model.get()));
}

TEST_F(ModelQuantisation, SilenceGarbageAndOddCountsAreNotConverted) {
    // For these names conversion succeeds without doing anything, and the missing index array is
    // the sign. The third name shows that the marker also counts in the middle of a text.
    for (const char* name : {"&SIL", "&GARBAGE00", "x&WCx"}) {
        ModelPtr model = makeModel(name, 1, false);
        EXPECT_EQ(RECOG_SUCCESS, MODEL_convertModel(model.get()));
        EXPECT_EQ(nullptr, model->paIndexToQuantizedValue) << name;
    }
    // Two indices share a byte, so a stream needs an even number of codewords. A single count of
    // 31 makes the whole conversion fail and leaves no index array behind.
    const uint32_t odd[4] = {32, 31, 32, 32};
    ModelPtr model = makeModel("odd", 1, false, odd);
    EXPECT_EQ(RECOG_FAILURE, MODEL_convertModel(model.get()));
    EXPECT_EQ(nullptr, model->paIndexToQuantizedValue);
}

TEST_F(ModelQuantisation, NormalisedCostsSumToOneAndRespectTheFloor) {
    ModelPtr model = makeModel("seven", 4);
    for (uint32_t i = 0; i < 4; ++i)
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s) {
            // The sum starts at the logarithm of zero, which adds nothing. Costs are negated log
            // probabilities, so each is negated again before it is added.
            int32_t sum = LOGMATH_MINUS_INFINITY;
            for (uint32_t k = 0; k < 32; ++k) {
                EXPECT_LE(model->paDistributions[i]->apStream[s][k], MODEL_MAX_COST);
                sum = LOGMATH_logAdd(sum, -static_cast<int32_t>(model->paDistributions[i]->apStream[s][k]));
            }
            // Total probability 1 has logarithm 0. On this scale 40 units are about 0.7 percent,
            // which leaves room for rounding.
            EXPECT_NEAR(0, sum, 40) << i << " " << s;
        }
    EXPECT_EQ(1u, model->bNormalized);
}

class ModelStreamWeights : public ModelTest {
protected:
    // A model over costs[state][stream][codeword], the arrays staying the caller's.
    template <size_t States, size_t Codewords>
    static MODEL_WORD_MODEL modelOver(uint16_t (&costs)[States][MODEL_NUM_STREAMS][Codewords],
                                      MODEL_STATE_ENTRY (&entries)[States],
                                      MODEL_STATE_ENTRY* (&set)[States]) {
        // The model only points into the arrays passed in, and its remaining fields are zero. It
        // is a plain value, so the arrays must outlive it and no destroy call belongs to it.
        for (size_t state = 0; state < States; ++state) {
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                entries[state].apStream[s] = costs[state][s];
            set[state] = &entries[state];
        }
        MODEL_WORD_MODEL model{};
        model.dwNumStates = States;
        for (auto& n : model.adwNumCodewords)
            n = Codewords;
        model.paDistributions = set;
        return model;
    }
};

TEST_F(ModelStreamWeights, EqualWeightsLeaveTheModelUnchangedAndAZeroSumIsReported) {
    // Equal weights (the defaults of 1, or all set to 0.25) normalise to 1; all of them 0 is
    // reported and changes nothing.
    const struct Case {
        bool configured;
        float weight;
        size_t reports;
    } cases[] = {{false, 1.0f, 0}, {true, 0.25f, 0}, {true, 0.0f, 1}};
    // The order of the cases matters: the first needs parameters nobody has set, and the later
    // ones set them.
    for (const Case& c : cases) {
        if (c.configured) {
            for (const uint32_t parameter : {SysParamFloat::GreyFalcon_Train_CepstraStreamWeight,
                                             SysParamFloat::GreyFalcon_Train_DeltaCepstraStreamWeight,
                                             SysParamFloat::GreyFalcon_Train_DeltaDeltaCepstraStreamWeight,
                                             SysParamFloat::GreyFalcon_Train_PowerStreamWeight}) {
                ASSERT_LE(SYSPARAM_setFloat(parameter, c.weight), SYSPARAM_ADDED);
            }
        }
        // Two states, four streams of three codewords, costs from 0 to the normalisation floor.
        uint16_t costs[2][MODEL_NUM_STREAMS][3];
        // The first cost is 0. From the second on, value has already been stepped when the formula
        // reads it, so the second is MODEL_MAX_COST - 5554 and the third MODEL_MAX_COST - 8331.
        uint16_t value = 0;
        for (auto& state : costs)
            for (auto& stream : state)
                for (auto& cost : stream)
                    cost = value++ == 0 ? 0 : static_cast<uint16_t>(MODEL_MAX_COST - 2777 * value);
        // The last of the 24 costs is replaced by the largest one, so both ends of the range are
        // covered.
        costs[1][3][2] = MODEL_MAX_COST;
        uint16_t before[2][MODEL_NUM_STREAMS][3];
        std::memcpy(before, costs, sizeof costs);
        MODEL_STATE_ENTRY entries[2];
        MODEL_STATE_ENTRY* set[2];
        MODEL_WORD_MODEL model = modelOver(costs, entries, set);

        MODEL_applyStreamWeights(&model);
        // The weights are applied in place through the entry pointers, so the caller's array shows
        // any change. With 0.25 four times the sum is 1 and each weight becomes 4 x 0.25 / 1 = 1,
        // whose logarithm is 0.
        EXPECT_EQ(0, std::memcmp(before, costs, sizeof costs)) << c.weight;
        EXPECT_EQ(c.reports, assertionsHolding("dSum != 0")) << c.weight;
    }
}

TEST_F(ModelStreamWeights, EachStreamsCostsTakeItsNormalisedWeight) {
    // The other three weights count as 1, so the sum is 3.5 and each weight is multiplied by 4 /
    // 3.5.
    ASSERT_LE(SYSPARAM_setFloat(SysParamFloat::GreyFalcon_Train_CepstraStreamWeight, 0.5f), SYSPARAM_ADDED);
    // Weights 0.5, 1, 1, 1 normalised to average 1: 4/7 and 8/7; as log values -3180 and 759.
    const int32_t w0 = static_cast<int32_t>(std::lround(std::log(4.0 / 7.0) * 5682.3184));
    const int32_t w1 = static_cast<int32_t>(std::lround(std::log(8.0 / 7.0) * 5682.3184));
    ASSERT_EQ(-3180, w0);
    ASSERT_EQ(759, w1);

    // The costs are chosen to stay in range: 60000 + 3180 = 63180 still fits 16 bits, and 759 in
    // the last stream comes down to exactly 0.
    uint16_t costs[1][MODEL_NUM_STREAMS][2] = {{{1000, 60000}, {1000, 60000}, {800, 2000}, {759, 65000}}};
    MODEL_STATE_ENTRY entries[1];
    MODEL_STATE_ENTRY* set[1];
    MODEL_WORD_MODEL model = modelOver(costs, entries, set);
    MODEL_applyStreamWeights(&model);
    // A cost is a negated log probability: the weight's log value comes off it.
    EXPECT_EQ(1000 + 3180, costs[0][0][0]);
    EXPECT_EQ(60000 + 3180, costs[0][0][1]);
    EXPECT_EQ(1000 - 759, costs[0][1][0]);
    EXPECT_EQ(2000 - 759, costs[0][2][1]);
    EXPECT_EQ(0, costs[0][3][0]);
    EXPECT_EQ(0u, assertionsHolding("dSum != 0"));
}

class ModelExtensions : public ModelTest {};

TEST_F(ModelExtensions, SuffixTAndAnotherSuffix) {
    struct Case {
        const char* suffix;
        int32_t index;
        const char *b, *m, *bPattern, *any;
    };
    // The suffix "t" carries the number directly, 1 or 2. Any other suffix stands alone for index
    // 0 and gets "_2" for index 1. A negative index gives the same result as 1.
    const Case cases[] = {
        {"t", 0, ".bt1", ".mt1", "*.bt1", "*.?t1"},
        {"t", 1, ".bt2", ".mt2", "*.bt2", "*.?t2"},
        {"t", -5, ".bt2", ".mt2", "*.bt2", "*.?t2"},
        {"tpl", 0, ".btpl", ".mtpl", "*.btpl", "*.?tpl"},
        {"tpl", 1, ".btpl_2", ".mtpl_2", "*.btpl_2", "*.?tpl_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + std::to_string(c.index));
        host->suffix = c.suffix;
        char b[RECOGEXT_BUFFER_SIZE] = {}, m[RECOGEXT_BUFFER_SIZE] = {}, p[RECOGEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(c.index, b, m));
        EXPECT_STREQ(c.b, b);
        EXPECT_STREQ(c.m, m);
        // The buffer m is used again, now for the pattern, which is the extension with a star in
        // front.
        ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_getEntryString(c.index, p, m));
        EXPECT_STREQ(c.bPattern, p);
        EXPECT_EQ(std::string("*") + c.m, m);
        ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_getAnyPattern(c.index, p));
        EXPECT_STREQ(c.any, p);
    }
    char b[RECOGEXT_BUFFER_SIZE];
    // Index 2 is out of range for both calls. With no output buffer at all the query fails too,
    // while one of the two may be null, as the long suffix below shows.
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_query(2, b, b));
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_query(0, nullptr, nullptr));
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_getAnyPattern(2, b));

    // The extension would be 72 characters, a dot, a letter and the suffix. It is cut to 63 and a
    // terminator; the call still succeeds, and the assertion is the sign of the cut.
    host->suffix = std::string(70, 'x');
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_query(0, b, nullptr));
    EXPECT_EQ(63u, strlen(b));
    EXPECT_EQ(1u, assertionsHolding("*destLastCharPtr == '\\0'"));
}

TEST_F(ModelExtensions, TypesAndExtensionsTranslate) {
    const uint16_t oldPage = RECOG_getCodePage();
    RECOG_setCodePage(RECOG_CODE_PAGE_1252);
    uint32_t type = 0;
    // Case is ignored, and the type depends on the number and not on the first letter: ".mt1"
    // gives 0xBEEF0014, the type that ".bt1" belongs to below.
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getTypeForExtension(".BT2", &type));
    EXPECT_EQ(0xBEEF001Cu, type);
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getTypeForExtension(".mt1", &type));
    EXPECT_EQ(0xBEEF0014u, type);
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_getTypeForExtension(".bt3", &type));
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getTypeForExtension(".BT2", &type));
    // Under UTF-8 the same extension gives the same type with 0x2000 added.
    EXPECT_EQ(0xBEEF201Cu, type);
    RECOG_setCodePage(oldPage);

    char text[RECOGEXT_BUFFER_SIZE] = {};
    // The UTF-8 flag has no effect on the way back: 0xBEEF2014 gives ".bt1". A type that is not
    // known fails.
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getExtensionForType(0xBEEF2014, text));
    EXPECT_STREQ(".bt1", text);
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_getExtensionForType(0xBEEF001B, text));
    // The number is kept and the letter changes, from ".BT2" to ".mt2". An extension that already
    // has the second form is not accepted as input.
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getModelExtensionFor(".BT2", text));
    EXPECT_STREQ(".mt2", text);
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_getModelExtensionFor(".mt2", text));
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getGarbageExtension(text));
    EXPECT_STREQ(".gsz", text);
    EXPECT_EQ(RECOG_SUCCESS, RECOGEXT_getGarbagePattern(text));
    EXPECT_STREQ("*.gsz", text);
}

TEST_F(ModelExtensions, StoredExtensionsTellAChange) {
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_storeTemplateExtensions());
    EXPECT_TRUE(RECOGEXT_templateExtensionsUnchanged());
    // The comparison ignores case, so "T" still equals the stored "t".
    host->suffix = "T";
    EXPECT_TRUE(RECOGEXT_templateExtensionsUnchanged());
    host->suffix = "tpl";
    EXPECT_FALSE(RECOGEXT_templateExtensionsUnchanged());
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_storeTemplateExtensions());
    EXPECT_TRUE(RECOGEXT_templateExtensionsUnchanged());
    host->garbage.clear();
    // Without a garbage extension nothing new is stored. The earlier values remain, which is why
    // the comparison holds again once "gsz" is back.
    EXPECT_EQ(RECOG_FAILURE, RECOGEXT_storeTemplateExtensions());
    EXPECT_FALSE(RECOGEXT_templateExtensionsUnchanged());
    host->garbage = "gsz";
    EXPECT_TRUE(RECOGEXT_templateExtensionsUnchanged());
}

TEST(ModelUniformPart, RemovingTheFloorRecoversTheModelPdf) {
    // This test does not use the ModelTest fixture, so it sets up the logarithm tables itself
    // before the first conversion.
    ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
    // p over 8 codewords with one zero, then q = (1 - 8 e) p + e as a model file of the old kind holds it.
    const double p[8] = {0.4, 0.3, 0.1, 0.1, 0.05, 0.03, 0.02, 0.0};
    // Each q has the floor mixed in, and the result must be p = (q - e) / (1 - 8 e). For p = 0.4,
    // q is 0.992 x 0.4 + 0.001 = 0.3978.
    const double e = 0.001;
    std::vector<uint16_t> in(4 * 8), out(4 * 8, 0);
    MODEL_STATE_ENTRY inEntry{}, outEntry{};
    // Each stream holds the same values shifted by one codeword, so the zero sits at codeword 7 in
    // stream 0 and at 6 in stream 1. A result that mixed streams would not match.
    for (int s = 0; s < 4; ++s) {
        inEntry.apStream[s] = &in[8 * s];
        outEntry.apStream[s] = &out[8 * s];
        for (int k = 0; k < 8; ++k)
            in[8 * s + k] = (uint16_t)-LOGMATH_fromFloat((float)((1 - 8 * e) * p[(k + s) % 8] + e));
    }
    // The model supplies just the number of states and codewords; the costs come in and go out
    // through the two sets.
    MODEL_WORD_MODEL model{};
    model.dwNumStates = 1;
    for (int s = 0; s < 4; ++s)
        model.adwNumCodewords[s] = 8;
    MODEL_STATE_ENTRY* inSet[1] = {&inEntry};
    MODEL_STATE_ENTRY* outSet[1] = {&outEntry};
    // The last argument is the log value for a probability that comes out as zero, so the codeword
    // holding nothing but the floor ends at cost 65420.
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_removeUniformPdfPart(&model, inSet, outSet, -65420));
    for (int s = 0; s < 4; ++s) {
        for (int k = 0; k < 8; ++k) {
            const double want = p[(k + s) % 8];
            if (want == 0.0)
                EXPECT_EQ(65420, out[8 * s + k]);
            else
                EXPECT_NEAR(-LOGMATH_fromFloat((float)want), out[8 * s + k], 12) << s << " " << k;
        }
    }
}

} // namespace
