// Vocabulary records and API: speaker-independent words, word lookup and properties, reader
// counts, weak copies, vocabulary pairs, model binding, garbage-model counts and task words.
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"

#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/models/tests/ModelTestSupport.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/vocab/RECOGHELPERS.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace vocabtest {
namespace {

// A missing word or text becomes "<null>", so a failed lookup shows up as a readable mismatch
// instead of a crash.
std::string textOf(RECOG_WORD word) {
    return word != nullptr && word->text != nullptr ? word->text : "<null>";
}

// Returns the texts in list order, which the weak copy test relies on when it compares one list
// with the reverse of the other.
std::vector<std::string> wordTexts(RECOG_VOCAB vocab) {
    std::vector<std::string> texts;
    for (const RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next)
        texts.push_back(textOf(static_cast<RECOG_WORD>(cell->element)));
    return texts;
}

// No words are passed to makeVocab, so those found here were entered by the initialisation itself.
TEST_F(VocabTest, InitVocabEntersTheSpeakerIndependentWordsWithTheirIdsAndTypes) {
    RECOG_VOCAB vocab = makeVocab({});
    struct Case {
        const char* text;
        uint32_t type;
        uint32_t id;
    };
    const Case cases[] = {
        {"&SIL", RECOG_WORD_TYPE_SILENCE, 32752},
        {"&WC", RECOG_WORD_TYPE_WILDCARD, 32753},
        {"&GARBAGE00", RECOG_WORD_TYPE_GARBAGE, 32754},
    };
    for (const Case& c : cases) {
        RECOG_WORD word = nullptr;
        ASSERT_EQ(RECOG_findVocabWord(vocab, c.text, &word), RECOG_SUCCESS) << c.text;
        EXPECT_EQ(word->type, c.type) << c.text;
        EXPECT_EQ(RECOG_getWordId(word), c.id) << c.text;
        EXPECT_FALSE(word->isContent) << c.text;
        EXPECT_FALSE(word->transcribable) << c.text;
    }
    // With true, only content words are counted. The speaker-independent words are part of the
    // total of 3 but leave the content count at 0.
    uint16_t all = 0, content = 0;
    EXPECT_EQ(RECOG_getWordCount(vocab, false, &all), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_getWordCount(vocab, true, &content), RECOG_SUCCESS);
    EXPECT_EQ(all, 3);
    EXPECT_EQ(content, 0);
    const RECOG_WORD* handles = nullptr;
    // The call returns the number of handles and points handles at an array that the test does not
    // free. The assertion on 3 guards the indexing below.
    ASSERT_EQ(RECOG_getSIHandles(recog, &handles), 3);
    EXPECT_EQ(textOf(handles[0]), "&SIL");
    EXPECT_EQ(textOf(handles[1]), "&WC");
    EXPECT_EQ(textOf(handles[2]), "&GARBAGE00");
}

TEST_F(VocabTest, WordTableOfAddFindRemoveAndText) {
    RECOG_VOCAB vocab = makeVocab({"Apple"});
    RECOG_VOCAB second = nullptr;
    // An instance takes only one vocabulary at a time. The second request is refused and the
    // active one stays in place.
    EXPECT_EQ(RECOG_createVocab(recog, &second), RECOG_OUT_OF_MEMORY);
    EXPECT_EQ(RECOG_getActiveVocab(recog), vocab);

    RECOG_WORD word = nullptr;
    // Words are compared without regard to case, so "apple" collides with the stored "Apple".
    EXPECT_EQ(RECOG_addVocabWord(vocab, "apple", RECOG_WORD_TYPE_CONTENT, false, 9, &word),
              RECOG_WORD_EXISTS);
    // The longest text accepted is 79 characters; one of 80 is refused.
    EXPECT_EQ(
        RECOG_addVocabWord(vocab, std::string(79, 'x').c_str(), RECOG_WORD_TYPE_CONTENT, false, 9, &word),
        RECOG_SUCCESS);
    EXPECT_EQ(
        RECOG_addVocabWord(vocab, std::string(80, 'y').c_str(), RECOG_WORD_TYPE_CONTENT, false, 9, &word),
        RECOG_NAME_TOO_LONG);
    EXPECT_EQ(RECOG_isVocabWord(vocab, "APPLE"), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_isVocabWord(vocab, "pear"), RECOG_WORD_NOT_FOUND);

    // word was an output of the calls above, so it is looked up again to be sure it is the handle
    // of "Apple". The lookup ignores case, but the stored spelling is kept, as the copied text
    // shows below.
    ASSERT_EQ(RECOG_findVocabWord(vocab, "apple", &word), RECOG_SUCCESS);
    uint32_t length = 0;
    // With a null buffer the call only reports the size needed, 5 characters and the terminating
    // null.
    EXPECT_EQ(RECOG_getWordString(word, nullptr, &length), RECOG_SUCCESS);
    EXPECT_EQ(length, 6u);
    // Five bytes are one too few for "Apple". The call must fail without writing part of the text,
    // so the old content has to survive.
    char small[5] = "zzzz";
    length = sizeof small;
    EXPECT_EQ(RECOG_getWordString(word, small, &length), RECOG_NAME_TOO_LONG);
    EXPECT_STREQ(small, "zzzz");
    char buffer[6];
    // length is both input and output, so it is set to the size of the buffer again before each
    // call that copies.
    length = sizeof buffer;
    EXPECT_EQ(RECOG_getWordString(word, buffer, &length), RECOG_SUCCESS);
    EXPECT_STREQ(buffer, "Apple");

    uint16_t content = 0;
    RECOG_getWordCount(vocab, true, &content);
    // "Apple" and the word of 79 characters; the duplicate and the overlong word were not entered.
    EXPECT_EQ(content, 2);
    // The handle must not be used after this call, so the checks that follow ask the vocabulary by
    // text.
    EXPECT_EQ(RECOG_removeVocabWord(word), RECOG_SUCCESS);
    RECOG_getWordCount(vocab, true, &content);
    EXPECT_EQ(content, 1);
    EXPECT_EQ(RECOG_isVocabWord(vocab, "Apple"), RECOG_WORD_NOT_FOUND);
}

TEST_F(VocabTest, SensitivityComesFromTheWordsOwnParameterBeforeTheCommonOne) {
    // Both parameters are set before the vocabulary is made, and the test then reads the
    // sensitivity from the word records.
    put(7, L"GreyFalcon_Decode_Sensitivity", L"-4.5");
    // The space of "pick up" is an underscore in the parameter's name. "yes" has no parameter of
    // its own and so gets the common -4.5.
    put(7, L"GreyFalcon_Decode_Sensitivity_pick_up", L"12.5");
    RECOG_VOCAB vocab = makeVocab({"pick up", "yes"});
    RECOG_WORD word = nullptr;
    ASSERT_EQ(RECOG_findVocabWord(vocab, "pick up", &word), RECOG_SUCCESS);
    EXPECT_FLOAT_EQ(word->sensitivity, 12.5f);
    ASSERT_EQ(RECOG_findVocabWord(vocab, "yes", &word), RECOG_SUCCESS);
    EXPECT_FLOAT_EQ(word->sensitivity, -4.5f);
}

TEST_F(VocabTest, ReaderCountsSignalWhileNoReaderIsLeft) {
    RECOG_VOCAB vocab = makeVocab({});
    // The creation reference.
    EXPECT_EQ(vocab->referenceCount, 1);
    // A wait of 0 only polls the event. It is unset while the creation reference counts as a
    // reader, and set once the count reaches 0.
    EXPECT_FALSE(vocab->noReaders->waitForSingle(0));
    RECOGDAT_dropVocabReference(vocab, "test", 1);
    EXPECT_EQ(vocab->referenceCount, 0);
    EXPECT_TRUE(vocab->noReaders->waitForSingle(0));
    // One drop too many is logged and leaves the count at 0 instead of taking it below.
    RECOGDAT_dropVocabReference(vocab, "test", 2);
    EXPECT_EQ(vocab->referenceCount, 0);
    EXPECT_EQ(debugLinesHolding(L"RECOGDAT: dropVocabReference: ERROR: no reference - cannot drop."), 1u);
    // Returns at once without readers.
    RECOGDAT_waitForVocabReaders(vocab, "test", 3);
    EXPECT_EQ(debugLinesHolding(L"waiting for signal"), 0u);

    // Taking a reference has to unset the event again, or a later wait would return while a reader
    // is active.
    RECOGDAT_takeVocabReference(vocab, "test", 4);
    EXPECT_FALSE(vocab->noReaders->waitForSingle(0));
    RECOGDAT_takeVocabReference(vocab, "test", 5);
    // The wait blocks, so it runs on a thread of its own. The lambda holds vocab by reference,
    // which is sound because the future from std::async waits for its thread before the test
    // function is left.
    auto waiter = std::async(std::launch::async, [&] { RECOGDAT_waitForVocabReaders(vocab, "test", 6); });
    RECOGDAT_dropVocabReference(vocab, "test", 7);
    // Two references were taken and one dropped, so one reader is left and the time-out is the
    // expected result.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    RECOGDAT_dropVocabReference(vocab, "test", 8);
    // Five seconds is only the upper limit; the wait ends as soon as the last drop sets the event.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Give the vocabulary its creation reference back for the instance's clean-up.
    RECOGDAT_takeReference(vocab);
}

TEST_F(VocabTest, WeakCopyListsTheSameWordsReversedAndFreesOnlyItsNodes) {
    RECOG_VOCAB vocab = makeVocab({"one", "two"});
    RECOG_VOCAB copy = RECOGDAT_pWeakCopyVocab(vocab);
    ASSERT_NE(copy, nullptr);
    std::vector<std::string> expected = wordTexts(vocab);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(wordTexts(copy), expected);
    EXPECT_EQ(copy->wordCount, vocab->wordCount);
    EXPECT_EQ(copy->contentWordCount, 2);
    // Unlike a vocabulary from makeVocab, the copy starts without a creation reference.
    EXPECT_EQ(copy->referenceCount, 0);
    // The copy's cells hold the same word pointers as the original list, so the words are shared.
    for (const RECOG_LIST_CELL* cell = copy->words; cell != nullptr; cell = cell->next)
        EXPECT_TRUE(RECOGDAT_listContains(vocab->words, cell->element));
    // Only the cells may be freed here. Freeing the words would leave the original list with
    // dangling pointers, which the two lookups below would meet.
    RECOGDAT_freeWeakCopy(copy);
    EXPECT_EQ(RECOG_isVocabWord(vocab, "one"), RECOG_SUCCESS);
    EXPECT_EQ(textOf(RECOGDAT_findWordNode(vocab, "two")), "two");
}

TEST_F(VocabTest, VocabularyPairsOfTheOperatorsLanguage) {
    // The pairs depend on the operator's language, so a user must be present before they are
    // added.
    ASSERT_NE(RECOGDAT_createUser(recog, "op1", 0), nullptr);
    RECOG_VOCAB vocab = makeVocab({"1", "2", "3", "6", "8", "9"});
    EXPECT_EQ(RECOG_addVocabPairs(recog), RECOG_SUCCESS);
    // The pairs run one way: "1" lists "9", but "9" lists nothing. A word can be paired with
    // itself, as "6" is, or with several others, as "8" is.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"1", {"9"}}, {"2", {"1"}}, {"6", {"6"}}, {"8", {"2", "3"}}, {"3", {}}, {"9", {}},
    };
    for (const auto& [text, partners] : expected) {
        RECOG_WORD word = RECOGDAT_findWordNode(vocab, text);
        std::vector<std::string> got;
        for (uint16_t i = 0; i < word->pairCount; ++i)
            got.push_back(textOf(word->pairs[i]));
        EXPECT_EQ(got, partners) << text;
    }

    // A missing second word is logged and the other pairs still go in; an entry without a comma
    // is logged and skipped.
    RECOG_removeVocabWord(RECOGDAT_findWordNode(vocab, "9"));
    // Semicolons separate the entries and a comma separates the two words. "1,9" fails because "9"
    // was just removed, "12" has no comma, and "2,1" goes in.
    put(7, L"VocabPair_enUS", L"1,9;12;2,1");
    EXPECT_EQ(RECOG_addVocabPairs(recog), RECOG_SUCCESS);
    EXPECT_EQ(debugLinesHolding(L"Recog: Add VocabPair failed to find 9 (2nd word) in the vocabulary."), 1u);
    EXPECT_EQ(debugLinesHolding(L"Recog: Add VocabPair failed to parse 1,9;12;2,1."), 1u);
    EXPECT_EQ(RECOGDAT_findWordNode(vocab, "1")->pairCount, 0);
    // "2" already had the partner "1" from the first call. The count is 1 and not 2, so earlier
    // pairs are cleared before new ones are added.
    ASSERT_EQ(RECOGDAT_findWordNode(vocab, "2")->pairCount, 1);
    EXPECT_EQ(textOf(RECOGDAT_findWordNode(vocab, "2")->pairs[0]), "1");

    // The configured text is logged escaped: no terminal escape reaches the log (the store refuses
    // line breaks).
    put(7, L"VocabPair_enUS", L"x\x1b[2J,2;\x1b]0;title\a");
    EXPECT_EQ(RECOG_addVocabPairs(recog), RECOG_SUCCESS);
    // The first entry parses, but its first word is not in the vocabulary, so only that word is
    // logged, with the escape character written out as \x1B.
    EXPECT_EQ(
        debugLinesHolding(L"Recog: Add VocabPair failed to find x\\x1B[2J (1st word) in the vocabulary."),
        1u);
    // The semicolon inside the second sequence splits it into two entries without a comma. Each
    // one logs the whole setting, hence 2 lines.
    EXPECT_EQ(debugLinesHolding(L"Recog: Add VocabPair failed to parse x\\x1B[2J,2;\\x1B]0;title\\x07."), 2u);
    EXPECT_EQ(debugLinesHolding(
                  L"SYSPARAM: Read non-default string value VocabPair_enUS = x\\x1B[2J,2;\\x1B]0;title\\x07"),
              1u);
    // Searches for the raw escape character itself, so a line that logged the text unescaped would
    // be found here.
    EXPECT_EQ(debugLinesHolding(L"\x1b"), 0u);

    // An unknown language has no pairs.
    recog->user->languageIndex = -1;
    // The call still succeeds, so a caller cannot tell from the status whether any pairs were
    // added.
    EXPECT_EQ(RECOG_addVocabPairs(recog), RECOG_SUCCESS);
    EXPECT_EQ(RECOGDAT_findWordNode(vocab, "2")->pairCount, 0);
}

TEST_F(VocabTest, ParseVocabPairTable) {
    struct Case {
        std::string text;
        RECOG_STATUS status;
        const char* first;
        const char* second;
    };
    // Exactly one comma is accepted: "1,2,3" fails instead of yielding its first two words. The
    // last row fails on the length of its first word, although the second would fit.
    const Case cases[] = {
        {"8,3", RECOG_SUCCESS, "8", "3"},
        {"pick up,put down", RECOG_SUCCESS, "pick up", "put down"},
        {"12", RECOG_FAILURE, "", ""},
        {"1,2,3", RECOG_FAILURE, "", ""},
        {std::string(80, 'a') + ",b", RECOG_FAILURE, "", ""},
    };
    for (const Case& c : cases) {
        // The parser is given no buffer sizes, so both buffers must hold RECOG_MAX_WORD_LENGTH
        // characters. They start empty, and after a failure both must still read as empty.
        char first[RECOG_MAX_WORD_LENGTH] = "";
        char second[RECOG_MAX_WORD_LENGTH] = "";
        EXPECT_EQ(RECOG_parseVocabPair(c.text.c_str(), first, second), c.status) << c.text;
        EXPECT_STREQ(first, c.first) << c.text;
        EXPECT_STREQ(second, c.second) << c.text;
    }
}

TEST_F(VocabTest, BindingGivesContentWordsEveryPoolModelAndLeavesTheWildcardEmpty) {
    RECOG_VOCAB vocab = makeVocab({"two"});
    MODEL_LIST* content = MODEL_createList(0);
    // The two models differ only in the case of their names, and both end up bound to the word
    // "two", in pool order.
    MODEL_WORD_MODEL* twoA = makeModel("two");
    MODEL_WORD_MODEL* twoB = makeModel("TWO");
    MODEL_WORD_MODEL* silence = makeModel("&SIL");
    MODEL_WORD_MODEL* wildcard = makeModel("&WC");
    MODEL_appendToArray(content, twoA);
    MODEL_appendToArray(content, twoB);
    MODEL_appendToArray(recog->nonContentModelPool, silence);
    MODEL_appendToArray(recog->nonContentModelPool, wildcard);
    // Appending a model does not count as a reference, so the lists take theirs here in a separate
    // step.
    MODEL_addListReferences(content);
    MODEL_addListReferences(recog->nonContentModelPool);

    ASSERT_EQ(RECOGDAT_updateWordModelPools(vocab, content, recog->nonContentModelPool), RECOG_SUCCESS);
    RECOG_WORD two = RECOGDAT_findWordNode(vocab, "two");
    ASSERT_EQ(two->models.u32Count, 2u);
    EXPECT_EQ(two->models.items[0], twoA);
    EXPECT_EQ(two->models.items[1], twoB);
    // One reference is the list's and one was taken by the word when the model was bound to it.
    EXPECT_EQ(twoA->dwReferenceCount, 2u);
    EXPECT_EQ(RECOGDAT_findWordNode(vocab, "&SIL")->models.u32Count, 1u);
    // The pool does hold a model named &WC, but binding leaves the wildcard word without one.
    EXPECT_EQ(RECOGDAT_findWordNode(vocab, "&WC")->models.u32Count, 0u);
    // The three bound models, twoA, twoB and silence, add two states each. The wildcard's model is
    // not bound and adds nothing.
    EXPECT_EQ(RECOGDAT_countModelStates(vocab), 2u + 2u + 2u);
    EXPECT_FALSE(RECOGDAT_isUntrained(two));
    // This test adds no model for &GARBAGE00, yet the word is not reported as untrained.
    EXPECT_FALSE(RECOGDAT_isUntrained(RECOGDAT_findWordNode(vocab, "&GARBAGE00")));

    // Binding again releases the earlier references first.
    ASSERT_EQ(RECOGDAT_updateWordModelPools(vocab, content, recog->nonContentModelPool), RECOG_SUCCESS);
    // Without the release, the second binding would bring the count to 3.
    EXPECT_EQ(twoA->dwReferenceCount, 2u);

    // Pruning removes the pool's models of words not in the vocabulary.
    MODEL_WORD_MODEL* other = makeModel("three");
    MODEL_appendToArray(content, other);
    // This model joined the list after its references were taken, so it needs one of its own for
    // the pruning to give back.
    MODEL_addReference(other);
    ASSERT_EQ(RECOGDAT_pruneModelPool(vocab, content), RECOG_SUCCESS);
    EXPECT_EQ(content->u32Count, 2u);
    EXPECT_EQ(MODEL_findModel(content, "three"), nullptr);

    // The list's references are given back before the list is destroyed; those taken by the words
    // are separate.
    MODEL_releaseListReferences(content);
    MODEL_destroyList(content);
}

TEST_F(VocabTest, RetrainIsNeededForAnEmbeddedPhraseUntilAModelHasEmbeddedExamples) {
    RECOG_VOCAB vocab = makeVocab({"two"});
    MODEL_LIST* content = MODEL_createList(0);
    MODEL_WORD_MODEL* two = makeModel("two");
    MODEL_appendToArray(content, two);
    MODEL_addListReferences(content);
    // Binding comes first because the retrain check looks at the models the word holds.
    RECOGDAT_updateWordModelPools(vocab, content, recog->nonContentModelPool);
    RECOG_WORD word = RECOGDAT_findWordNode(vocab, "two");
    EXPECT_FALSE(RECOGDAT_needsRetrain(word));
    // The mark is set on the word, not on the model. While no bound model has embedded examples,
    // the word needs retraining and the reason is logged.
    RECOG_markEmbeddedTraining(word);
    EXPECT_TRUE(RECOGDAT_needsRetrain(word));
    EXPECT_EQ(debugLinesHolding(L"TRAIN: Retraining required due to embedded training phrase"), 1u);
    // The word points to this same model object, so the change is seen without binding again.
    two->sEmbeddedStatistics.u32Count = 1;
    EXPECT_FALSE(RECOGDAT_needsRetrain(word));
    MODEL_releaseListReferences(content);
    MODEL_destroyList(content);
}

TEST_F(VocabTest, SpeakerIndependentModelFiles) {
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    // The extension is asked for at run time, so the file name built from it below follows the
    // current setting.
    ASSERT_EQ(RECOGEXT_queryLast(extension, nullptr), RECOG_SUCCESS);
    // "$NSIL" + the extension reads nothing and yields the placeholder.
    const std::string silence = std::string("$NSIL") + extension;
    ASSERT_EQ(RECOGDAT_loadSIModelFile(silence.c_str(), nullptr, recog), RECOG_SUCCESS);
    ASSERT_NE(MODEL_findModel(recog->nonContentModelPool, "&SIL"), nullptr);
    EXPECT_EQ(MODEL_findModel(recog->nonContentModelPool, "&SIL")->dwReferenceCount, 1u);

    writeModelFile("$NGARBAGE01.gsz", "&GARBAGE01");
    // The second argument is the word the file is expected to hold. The file holds &GARBAGE01, so
    // it is refused and nothing enters the pool. The next load shows that the comparison ignores
    // case and that null would not be needed to get the file in.
    EXPECT_EQ(RECOGDAT_loadSIModelFile("$NGARBAGE01.gsz", "&GARBAGE00", recog), RECOG_MODEL_FILE_ERROR);
    EXPECT_EQ(MODEL_findModel(recog->nonContentModelPool, "&GARBAGE01"), nullptr);
    EXPECT_EQ(RECOGDAT_loadSIModelFile("$NGARBAGE01.gsz", "&garbage01", recog), RECOG_SUCCESS);
    EXPECT_NE(MODEL_findModel(recog->nonContentModelPool, "&GARBAGE01"), nullptr);

    // A file of an operator's word is not a speaker-independent model file.
    writeModelFile("op7_two.bt2", "two");
    // The status differs from the case below: this file is refused as an invalid parameter, while
    // a file with a fitting name and the wrong word is a model file error.
    EXPECT_EQ(RECOGDAT_loadSIModelFile("op7_two.bt2", nullptr, recog), RECOG_INVALID_PARAMETER);
    // A garbage-named file that holds a word model is refused.
    writeModelFile("$NGARBAGE02.gsz", "two");
    EXPECT_EQ(RECOGDAT_loadSIModelFile("$NGARBAGE02.gsz", nullptr, recog), RECOG_MODEL_FILE_ERROR);
    EXPECT_EQ(MODEL_findModel(recog->nonContentModelPool, "two"), nullptr);
}

TEST_F(VocabTest, GarbageModelCountsFollowTheFilesOnDisk) {
    // No file for &GARBAGE01: model 0 alone.
    put(7, L"GreyFalcon_Recog_NumGarbageModels", L"2");
    // Counting stores a number that the getters then read, so it is repeated after the files or
    // the setting change.
    RECOG_countGarbageModelsAvailable();
    EXPECT_EQ(RECOG_getNumGarbageModelsAvailable(), 1);
    // Two models are configured but only one is available, and the smaller number is loaded.
    EXPECT_EQ(RECOG_getNumGarbageModelsToLoad(), 1);
    EXPECT_FALSE(RECOG_enoughGarbageModelsAvailable());
    EXPECT_TRUE(RECOG_isOperatorGarbageConfigured());
    // With the default of one developer model, slot 0 is the developer's and slot 1 the
    // operator's. Slot 3 is out of range.
    EXPECT_FALSE(RECOG_isOperatorGarbageModel(0));
    EXPECT_TRUE(RECOG_isOperatorGarbageModel(1));
    EXPECT_FALSE(RECOG_isOperatorGarbageModel(3));

    // Counting stops at the first missing file.
    writeModelFile("$NGARBAGE02.gsz", "&GARBAGE02");
    RECOG_countGarbageModelsAvailable();
    EXPECT_EQ(RECOG_getNumGarbageModelsAvailable(), 1);
    writeModelFile("$NGARBAGE01.gsz", "&GARBAGE01");
    // No count is requested after this file is written, yet 3 models are reported below, so this
    // check counts again by itself: model 0 and the two files.
    EXPECT_TRUE(RECOG_enoughGarbageModelsAvailable());
    EXPECT_EQ(RECOG_getNumGarbageModelsAvailable(), 3);

    // Garbage-model training mode loads none, whatever the configured value.
    put(7, L"GreyFalcon_Train_GarbageModelNum", L"0");
    EXPECT_EQ(RECOG_getNumGarbageModelsToLoad(), 0);
}

// What the voice-client module asks before it deletes garbage-model files: the extension model
// files are saved with (the configured template suffix's) and the slots beyond the developer's.
TEST_F(VocabTest, ModuleHelpersFollowTheTemplateSuffixAndTheDeveloperGarbageCount) {
    // The starting text shows that the function really writes to the buffer.
    char extension[64] = "unchanged";
    getRecogModelFileExtension(extension);
    EXPECT_STREQ(extension, ".bt2") << "no host: the default suffix";
    const auto host = std::make_shared<modeltest::TestHost>(fileIO);
    MODEL_setHostInterfaces(host);
    // The suffix "tpl" turns the extension into ".btpl_2". It is compared with a literal and also
    // with what RECOGEXT_queryLast returns, so the two functions cannot drift apart unnoticed.
    host->suffix = "tpl";
    getRecogModelFileExtension(extension);
    char saved[RECOGEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(RECOGEXT_queryLast(saved, nullptr), RECOG_SUCCESS);
    EXPECT_STREQ(extension, ".btpl_2");
    EXPECT_STREQ(extension, saved) << "the extension training saves models with";
    // The host interfaces are set globally, so they are cleared again before the test goes on.
    MODEL_setHostInterfaces(nullptr);
    // There is no result to compare: the call passes if it returns without writing through the
    // null pointer.
    getRecogModelFileExtension(nullptr);

    struct Case {
        const wchar_t* developerModels; // null: the default, 1
        bool slots[5];                  // slots -1 to 3
        bool reported;
    };
    // The function is true from the configured developer count up to slot 2. With 2 only slot 2
    // qualifies, with 0 slots 0, 1 and 2 do, and -1 and 3 never do.
    const Case cases[] = {
        {nullptr, {false, false, true, true, false}, false},
        {L"2", {false, false, false, true, false}, true},
        {L"0", {false, true, true, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.developerModels ? DidaruzuDovodoro::OSIL::narrow(c.developerModels) : "default");
        // Removes the value of the row before, so that the row with null really sees the default.
        getConfigMgr()->deleteParamFromAllSources(L"GreyFalcon_Recog_NumDeveloperGarbageModels");
        if (c.developerModels)
            put(7, L"GreyFalcon_Recog_NumDeveloperGarbageModels", c.developerModels);
        // A catcher is made for each row, so its count covers only that row's five calls. Each
        // call reports a developer count that differs from the built-in one, which gives 5 or 0.
        recogtest::AssertionCatcher asserts;
        for (int slot = -1; slot <= 3; ++slot)
            EXPECT_EQ(isDeveloperGarbageSlot(slot), c.slots[slot + 1]) << slot;
        EXPECT_EQ(asserts.count(L"s32NumDeveloperGarbageModels == gs32NumBuiltinGarbageModels"),
                  c.reported ? 5u : 0u);
    }
}

TEST_F(VocabTest, TaskWordsByTranscriptionMode) {
    struct Case {
        int32_t mode;
        const char* text;
        const char* word;
        bool transcribable;
    };
    // In mode 1 a word is transcribable only if its text ends in ";TSI", in mode 2 also without
    // it, and in modes 0 and 3 not even with it. The suffix is cut from the stored word in each
    // mode shown.
    const Case cases[] = {
        {1, "pick up;TSI", "pick up", true},  {1, "put down", "put down", false},
        {0, "pick up;TSI", "pick up", false}, {2, "put down", "put down", true},
        {3, "pick up;TSI", "pick up", false},
    };
    RECOG_VOCAB vocab = makeVocab({});
    for (const Case& c : cases) {
        recog->tsiVocabularyMode = c.mode;
        RECOG_WORD word = nullptr;
        ASSERT_EQ(RECOG_addTaskWord(vocab, c.text, 7, &word), RECOG_SUCCESS) << c.mode << " " << c.text;
        EXPECT_EQ(textOf(word), c.word);
        EXPECT_EQ(bool(word->transcribable), c.transcribable) << c.mode << " " << c.text;
        EXPECT_EQ(word->type, RECOG_WORD_TYPE_CONTENT);
        // Rows repeat the same texts, and a word that is still present would be refused as
        // existing.
        RECOG_removeVocabWord(word);
    }
    RECOG_WORD word = nullptr;
    EXPECT_EQ(RECOG_addTaskWord(vocab, nullptr, 1, &word), RECOG_INVALID_PARAMETER);
}

TEST_F(VocabTest, ControlWordTable) {
    // The calls take neither an instance nor a vocabulary, so the table is shared state. Slot 31
    // is the last one; 32 is refused for both writing and reading, and only the write is logged.
    EXPECT_EQ(BUILDGRAMMAR_setControlWord(31, 77), RECOG_SUCCESS);
    EXPECT_EQ(BUILDGRAMMAR_setControlWord(32, 78), RECOG_FAILURE);
    EXPECT_EQ(debugLinesHolding(L"BUILDGRAMMAR: error: control word count 32 > max 31 in task file."), 1u);
    uint32_t id = 0;
    EXPECT_EQ(BUILDGRAMMAR_getControlWord(31, &id), RECOG_SUCCESS);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(BUILDGRAMMAR_getControlWord(32, &id), RECOG_INVALID_PARAMETER);
    EXPECT_TRUE(BUILDGRAMMAR_isControlWord(77));
    EXPECT_FALSE(BUILDGRAMMAR_isControlWord(0));
    // A new task vocabulary starts without control words.
    makeVocab({});
    EXPECT_FALSE(BUILDGRAMMAR_isControlWord(77));
}

TEST_F(VocabTest, WaitForNoSpeechEndsOnTheDetectorsEventOrItsTimeOut) {
    auto frontend = std::make_unique<FRONTEND_SYSTEM>();
    // The instance only borrows the front end, which the unique_ptr owns. The pointer is reset
    // further down, before the front end is destroyed at the end of the test.
    recog->frontend = frontend.get();
    DidaruzuDovodoro::OSIL::Event& noSpeech = frontend->spchDetStruct.noSpeechEvent;
    // With the event unset, only the time-out can end the first wait, so at least 50 ms must pass.
    noSpeech.reset();
    const auto start = std::chrono::steady_clock::now();
    RECOG_waitForNoSpeech(recog, 50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // 0xFFFFFFFF stands for a wait without a time limit, so it has to run on another thread. It is
    // still waiting after 50 ms and ends once the event is set.
    auto waiter = std::async(std::launch::async, [&] { RECOG_waitForNoSpeech(recog, 0xFFFFFFFF); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    noSpeech.set();
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    recog->frontend = nullptr;
    // Without an instance nothing is waited for.
    RECOG_waitForNoSpeech(nullptr, 0xFFFFFFFF);
}

TEST_F(VocabTest, AppendListMovesEveryNodeInOrder) {
    // The LIST_NODE must stay the first member: the casts from LIST_NODE* back to Node* below rely
    // on both having the same address.
    struct Node {
        LIST_NODE node;
        int value;
    };
    Node nodes[5] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}, {{}, 5}};
    LIST a{}, b{};
    // The nodes live on the stack, so the function the lists are given for freeing a node must do
    // nothing.
    auto noFree = [](LIST_NODE*) {};
    LIST_init(&a, noFree);
    LIST_init(&b, noFree);
    // Appending an empty list to an empty list is a success and changes nothing.
    EXPECT_EQ(LIST_appendList(&a, &b), 0);
    EXPECT_EQ(LIST_getCount(&a), 0);
    // A null position inserts at the end, so the values stay in ascending order: 1 and 2 go into
    // a, and 3, 4 and 5 into b.
    for (int i = 0; i < 2; ++i)
        LIST_insertBefore(&a, &nodes[i].node, nullptr);
    for (int i = 2; i < 5; ++i)
        LIST_insertBefore(&b, &nodes[i].node, nullptr);
    EXPECT_EQ(LIST_appendList(&a, &b), 0);
    EXPECT_EQ(LIST_getCount(&a), 5);
    EXPECT_EQ(LIST_getCount(&b), 0);
    // The source has to be empty afterwards, or the same nodes would be linked into two lists.
    EXPECT_EQ(LIST_getFirst(&b), nullptr);
    // Walking both ways checks the next and the previous links, above all at the join between 2
    // and 3.
    std::vector<int> forward, backward;
    for (LIST_NODE* n = LIST_getFirst(&a); n != nullptr; n = LIST_getNext(n))
        forward.push_back(reinterpret_cast<Node*>(n)->value);
    for (LIST_NODE* n = LIST_getLast(&a); n != nullptr; n = LIST_getPrev(n))
        backward.push_back(reinterpret_cast<Node*>(n)->value);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1}));
    // Into an empty list.
    LIST c{};
    LIST_init(&c, noFree);
    EXPECT_EQ(LIST_appendList(&c, &a), 0);
    // The addresses are those of the original nodes, so they were relinked and not copied.
    EXPECT_EQ(LIST_getFirst(&c), &nodes[0].node);
    EXPECT_EQ(LIST_getLast(&c), &nodes[4].node);
    // A null list is refused with -100, while the successful calls return 0.
    EXPECT_EQ(LIST_appendList(nullptr, &c), -100);
}

} // namespace
} // namespace vocabtest
