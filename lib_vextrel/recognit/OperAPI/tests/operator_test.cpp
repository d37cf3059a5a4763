// The operator: the language table, model file names, loading model files from a flash folder
// into the pool, name lists, the trained-word checks, the operator's garbage models and the
// operator data with the volume.
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"

#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/models/tests/CuttingFileIO.h"

namespace vocabtest {
namespace {

// Runs the operator calls against model files written under root, in its flash and ram folders,
// and against the shared recog of VocabTest. The usual path is to create an operator, write model
// files, load them into the operator's pool, then check the pool, the vocabulary's words and the
// debug lines. Creating the operator comes first because the load calls take it as their argument.
// Two helpers cover the repeated work: one makes the operator, the other turns a name list into
// strings. Settings go in through put, and the code under test reads them back.
class OperatorTest : public VocabTest {
protected:
    // Uses EXPECT, so a failed creation is reported but the test runs on with a null operator.
    // Tests that expect a refusal call RECOG_createUser themselves.
    RECOG_USER makeUser(const char* name = "op7") {
        RECOG_USER user = nullptr;
        EXPECT_EQ(RECOG_createUser(recog, &user, name, 0), RECOG_SUCCESS);
        return user;
    }
    // Walks from the head of the list, so the result keeps the list's order. Only
    // RECOG_NO_MORE_NAMES ends the walk; a name answered with another status is left out. The list
    // stays the caller's to free.
    std::vector<std::string> names(RECOG_MODEL_NAME_LIST list) {
        std::vector<std::string> out;
        char buffer[RECOG_MODEL_NAME_CELL_LENGTH + 1];
        for (RECOG_STATUS s = RECOG_getFirstModelName(list, buffer, sizeof buffer); s != RECOG_NO_MORE_NAMES;
             s = RECOG_getNextModelName(list, buffer, sizeof buffer))
            if (s == RECOG_SUCCESS)
                out.push_back(buffer);
        return out;
    }
};

TEST_F(OperatorTest, LanguageTable) {
    // Each language answers to a spelling with the underscore and one without it, and letter case
    // counts: hr_HR and hrhr give 28 but hr_hr gives -1, while en_us gives 0 and EN_US gives -1.
    const std::pair<const char*, int32_t> cases[] = {
        {"hr_HR", 28}, {"hrhr", 28}, {"hr_hr", -1}, {"enus", 0},   {"en_us", 0},  {"EN_US", -1},
        {"sr_RS", 36}, {"srrs", 36}, {"ar_ww", 37}, {"ko_kr", 23}, {"xx_xx", -1}, {"", -1},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(RECOG_getLanguageIndex(name), index) << name;
    EXPECT_EQ(RECOG_getLanguageIndex(nullptr), -1);
    // The round trip also catches a name used twice in the table, since the lookup could then
    // return only one of the two indexes.
    for (int32_t i = 0; i < RECOG_LANGUAGE_COUNT; ++i)
        EXPECT_EQ(RECOG_getLanguageIndex(RECOG_getLanguageName(i)), i) << i;

    // Without an override the text-to-speech language stands; an unknown override gives -1.
    EXPECT_EQ(RECOG_getSpokenLanguageIndex(5), 5);
    // The override is looked up on each call: the same argument 5 gives 28 after this put and -1
    // after the next one.
    put(7, L"GreyFalcon_User_SpokenLanguage", L"hr_HR");
    EXPECT_EQ(RECOG_getSpokenLanguageIndex(5), 28);
    EXPECT_EQ(debugLinesHolding(L"RECOG: User spoken language override: hr_HR."), 1u);
    put(7, L"GreyFalcon_User_SpokenLanguage", L"klingon");
    EXPECT_EQ(RECOG_getSpokenLanguageIndex(5), -1);
}

TEST_F(OperatorTest, ModelFileNamesAreEncodedAndNeverPaths) {
    RECOG_USER user = makeUser();
    struct Case {
        const char* user;
        const char* word;
        const char* extension;
        RECOG_STATUS status;
        // The expected output text; it is empty for the refused cases because a refusal must also
        // clear the buffer.
        const char* name;
    };
    // A space becomes $_, a slash $S and a leading & $N. A garbage word drops the operator's
    // prefix, and the dot of the extension is added only where it is missing, so bt1 and .bt2 both
    // work. Names built from dot-dot parts are refused rather than encoded.
    const Case cases[] = {
        {"op7", "two", ".bt2", RECOG_SUCCESS, "op7_two.bt2"},
        {"op7", "two", "bt1", RECOG_SUCCESS, "op7_two.bt1"},
        {"op7", "pick up", ".bt2", RECOG_SUCCESS, "op7_pick$_up.bt2"},
        {"op7", "&GARBAGE01", "gsz", RECOG_SUCCESS, "$NGARBAGE01.gsz"},
        {"a/b", "two", ".bt2", RECOG_SUCCESS, "a$Sb_two.bt2"},
        {"..", "x", ".bt2", RECOG_FAILURE, ""},
        {"op7", "../../etc", ".bt2", RECOG_FAILURE, ""},
    };
    for (const Case& c : cases) {
        // The operator owns its name, so the old text is freed and the new one is a heap copy, not
        // the literal itself. Swapping it in place spares a new operator for each case.
        SYSMEM_free(user->name);
        user->name = recogdat::copyText(c.user);
        // A filler text, so that the empty string expected after a refusal can only come from the
        // call.
        char out[128] = "unchanged";
        uint32_t size = sizeof out;
        EXPECT_EQ(RECOG_buildModelFileName(out, user, c.word, c.extension, &size), c.status)
            << c.user << " " << c.word;
        EXPECT_STREQ(out, c.name) << c.user << " " << c.word;
    }
    // Sets the name the remaining checks spell out, whichever case came last in the table.
    SYSMEM_free(user->name);
    user->name = recogdat::copyText("op7");
    // The size protocol: a null output asks for the size the host's encoding needs, terminator
    // included; an output of that size takes the name.
    uint32_t hostSize = 0;
    // The needed size is asked from the encoder itself, since a host may want more than the bare
    // length.
    fileIO->encodeName(nullptr, "op7_two.bt2", hostSize);
    uint32_t size = 0;
    EXPECT_EQ(RECOG_buildModelFileName(nullptr, user, "two", ".bt2", &size), RECOG_SUCCESS);
    EXPECT_EQ(size, hostSize);
    // op7_two.bt2 has 11 characters, so 12 bytes with the terminator is the least any encoding can
    // ask for.
    EXPECT_GE(size, 12u);
    std::vector<char> exact(size);
    EXPECT_EQ(RECOG_buildModelFileName(exact.data(), user, "two", ".bt2", &size), RECOG_SUCCESS);
    EXPECT_STREQ(exact.data(), "op7_two.bt2");
    char small[8];
    // Eight bytes cannot hold the name. The call fails but leaves the needed size in the variable,
    // so a caller can allocate and try again.
    size = sizeof small;
    EXPECT_EQ(RECOG_buildModelFileName(small, user, "two", ".bt2", &size), RECOG_NAME_TOO_LONG);
    EXPECT_EQ(size, hostSize);
    EXPECT_EQ(RECOG_buildModelFileName(small, nullptr, "two", ".bt2", &size), RECOG_INVALID_PARAMETER);
    char pool[32];
    size = sizeof pool;
    // The word part of a pool file name is empty, which is why the underscore is followed directly
    // by the extension.
    EXPECT_EQ(RECOG_buildUserPoolFileName(pool, user, "pool", &size), RECOG_SUCCESS);
    EXPECT_STREQ(pool, "op7_.pool");
}

// A training cut after its commit left its models aside: making the operator puts them in place
// before any is read; when they cannot all be put in place the operator is refused.
TEST_F(OperatorTest, MakingTheOperatorCompletesAnInterruptedTrainingsModels) {
    // The old files hold models named "old one" and "old two", so the lookups of "one" and "two"
    // at the end succeed only if the set's files have taken their place.
    writeModelFile("op7_one.bt2", "old one");
    writeModelFile("op7_two.bt2", "old two");
    MODEL_FILE_SET* set = MODEL_createFileSet();
    for (const char* word : {"one", "two"}) {
        MODEL_WORD_MODEL* model = makeModel(word);
        // The stamp must be that of the current codebook, or the later loads would refuse the
        // files.
        const uint32_t timestamp = recogdat::codebookTimestamp(recog);
        EXPECT_EQ(
            MODEL_addModelFile(set, (std::string("op7_") + word + ".bt2").c_str(), &timestamp, model, false),
            RECOG_SUCCESS);
        MODEL_destroyModel(model);
    }
    // Cut after the set file was written.
    MODEL_setFileIO(std::make_shared<modeltest::CuttingFileIO>(fileIO, 1), false);
    // The commit reports failure although the set file is already on flash. That file is what the
    // next creation of an operator works from.
    EXPECT_NE(MODEL_commitFileSet(set), RECOG_SUCCESS);
    // Destroying the set frees only the object in memory; the set file stays on flash, as the next
    // check shows.
    MODEL_destroyFileSet(set);
    ASSERT_TRUE(std::filesystem::exists(root / "flash" / MODEL_FILE_SET_NAME));

    // Still cut: nothing can be put in place, and the operator is refused.
    RECOG_USER user = nullptr;
    EXPECT_EQ(RECOG_createUser(recog, &user, "op7", 0), RECOG_MODEL_FILE_ERROR);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(debugLinesHolding(L"refused: the models of an interrupted training are not all in place"), 1u);

    // With the plain file interface back, the same creation that was refused above now finishes
    // the job.
    MODEL_setFileIO(fileIO, false);
    user = makeUser();
    ASSERT_NE(user, nullptr);
    // The set file must be gone once its models are in place, as its presence is what marks an
    // unfinished training.
    EXPECT_FALSE(std::filesystem::exists(root / "flash" / MODEL_FILE_SET_NAME));
    for (const char* word : {"one", "two"}) {
        ASSERT_EQ(RECOG_loadUserModel(user, (std::string("op7_") + word + ".bt2").c_str()), RECOG_SUCCESS);
        MODEL_WORD_MODEL* loaded = MODEL_findModel(&user->models, word);
        EXPECT_NE(loaded, nullptr) << word << ": the new model, not the old one";
    }
}

TEST_F(OperatorTest, LoadingAModelFileReplacesTheSameNamedModelsOfThePool) {
    RECOG_USER user = makeUser();
    writeModelFile("op7_two.bt2", "two");
    ASSERT_EQ(RECOG_loadUserModel(user, "op7_two.bt2"), RECOG_SUCCESS);
    ASSERT_EQ(user->models.u32Count, 1u);
    MODEL_WORD_MODEL* first = user->models.items[0];
    // The pool holds the only reference. After the reload the old pointer may be compared as an
    // address but no longer followed.
    EXPECT_EQ(first->dwReferenceCount, 1u);
    ASSERT_EQ(RECOG_loadUserModel(user, "op7_two.bt2"), RECOG_SUCCESS);
    ASSERT_EQ(user->models.u32Count, 1u);
    EXPECT_NE(user->models.items[0], first);

    // Garbage names are refused without reading; a missing file leaves the pool as it was.
    writeModelFile("$NGARBAGE01.gsz", "&GARBAGE01");
    // The file exists and holds a model, so the refusal comes from the name alone.
    EXPECT_EQ(RECOG_loadUserModel(user, "$NGARBAGE01.gsz"), RECOG_INVALID_PARAMETER);
    EXPECT_EQ(debugLinesHolding(L"RECOG_loadUserModel called with invalid parameter"), 1u);
    EXPECT_EQ(RECOG_loadUserModel(user, "op7_nine.bt2"), RECOG_FILE_OPEN_ERROR);
    // There is no file of this name either, so the answer shows that the length is judged before
    // anything is opened.
    EXPECT_EQ(RECOG_loadUserModel(user, std::string(149, 'a').c_str()), RECOG_NAME_TOO_LONG);
    EXPECT_EQ(user->models.u32Count, 1u);

    // A file made with another codebook is not loaded.
    MODEL_WORD_MODEL* model = makeModel("one");
    // One off the current stamp is enough, as the stamps have to be equal. The file is written
    // directly, not through writeModelFile, so that the stamp can be chosen.
    const uint32_t other = recogdat::codebookTimestamp(recog) + 1;
    ASSERT_EQ(MODEL_writeModelFile("op7_one.bt2", &other, model, false), RECOG_SUCCESS);
    MODEL_destroyModel(model);
    EXPECT_NE(RECOG_loadUserModel(user, "op7_one.bt2"), RECOG_SUCCESS);
    EXPECT_EQ(user->models.u32Count, 1u);
}

TEST_F(OperatorTest, LoadingForAVocabularyKeepsOnlyTheModelsItNeeds) {
    RECOG_USER user = makeUser();
    RECOG_VOCAB vocab = makeVocab({"two"});
    writeModelFile("op7_nine.bt2", "nine");
    // Starts as true, so the false checked below must have been written by the call.
    bool loaded = true;
    // A model the vocabulary has no word for is not an error: the call succeeds, reports nothing
    // loaded and leaves the pool empty.
    EXPECT_EQ(RECOG_loadUserModelFile(user, vocab, "op7_nine.bt2", false, &loaded), RECOG_SUCCESS);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(user->models.u32Count, 0u);

    // The model is stored as TWO while the vocabulary has two, so the match between them ignores
    // case.
    writeModelFile("op7_two.bt2", "TWO");
    EXPECT_EQ(RECOG_loadUserModelFile(user, vocab, "op7_two.bt2", false, &loaded), RECOG_SUCCESS);
    EXPECT_TRUE(loaded);
    ASSERT_EQ(user->models.u32Count, 1u);
    // Loaded once only.
    EXPECT_EQ(RECOG_loadUserModelFile(user, vocab, "op7_two.bt2", false, &loaded), RECOG_SUCCESS);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(user->models.u32Count, 1u);
}

TEST_F(OperatorTest, GrammarLoadTakesBt2FilesThenBt1Files) {
    RECOG_USER user = makeUser();
    RECOG_VOCAB vocab = makeVocab({"one", "two", "three"});
    // The sequence has no count; the null entry ends it.
    const RECOG_WORD sequence[] = {RECOGDAT_findWordNode(vocab, "one"), RECOGDAT_findWordNode(vocab, "two"),
                                   RECOGDAT_findWordNode(vocab, "three"), nullptr};
    RECOG_GRAMMAR grammar = nullptr;
    ASSERT_EQ(RECOG_createWordSequenceGrammar(recog, vocab, sequence, &grammar), RECOG_SUCCESS);

    RECOG_MODEL_NAME_LIST untrained = nullptr;
    ASSERT_EQ(RECOG_getUntrainedGrammarWordList(user, grammar, &untrained), RECOG_SUCCESS);
    // New names go to the head: the reverse of the link list, which is newest first.
    EXPECT_EQ(names(untrained), (std::vector<std::string>{"one", "two", "three"}));
    // Takes the address of the handle so that it can set it to null after freeing the list.
    RECOG_freeModelNameList(&untrained);
    EXPECT_EQ(untrained, nullptr);

    writeModelFile("op7_one.bt2", "one");
    writeModelFile("op7_two.bt1", "two");
    // False because "three" has no file yet. The models that were found stay in the pool, so a
    // partial load is kept rather than undone.
    EXPECT_FALSE(RECOG_loadUserModelsForGrammar(user, grammar));
    EXPECT_EQ(user->models.u32Count, 2u);
    EXPECT_NE(MODEL_findModel(&user->models, "two"), nullptr);
    writeModelFile("op7_three.bt2", "three");
    EXPECT_TRUE(RECOG_loadUserModelsForGrammar(user, grammar));
    // Loading also links the model to the vocabulary's word; a model that sat only in the pool
    // would leave this count at 0.
    EXPECT_EQ(RECOGDAT_findWordNode(vocab, "three")->models.u32Count, 1u);
}

TEST_F(OperatorTest, NameListsAndTheTrainedCheck) {
    RECOG_USER user = makeUser();
    RECOG_VOCAB vocab = makeVocab({"one", "two"});
    RECOG_MODEL_NAME_LIST list = nullptr;
    // The last argument chooses the half to list: false gives the words without a model, true
    // those with one.
    ASSERT_EQ(RECOG_getModelNameList(user, vocab, &list, false), RECOG_SUCCESS);
    EXPECT_EQ(names(list), (std::vector<std::string>{"one", "two"}));
    // A name too long for the buffer is skipped with 6.
    char tiny[3];
    // Both names need four bytes with the terminator. Each refusal still moves on by one name, so
    // the third call reaches the end of the list instead of repeating the same name.
    EXPECT_EQ(RECOG_getFirstModelName(list, tiny, sizeof tiny), RECOG_NAME_TOO_LONG);
    EXPECT_EQ(RECOG_getNextModelName(list, tiny, sizeof tiny), RECOG_NAME_TOO_LONG);
    EXPECT_EQ(RECOG_getNextModelName(list, tiny, sizeof tiny), RECOG_NO_MORE_NAMES);
    RECOG_freeModelNameList(&list);
    EXPECT_FALSE(RECOG_areAllWordsTrained(user, vocab));
    EXPECT_EQ(RECOG_updateVocab(user, vocab), RECOG_UNTRAINED_WORDS);

    writeModelFile("op7_one.bt2", "one");
    writeModelFile("op7_two.bt2", "two");
    // The vocabulary has no "ten". The model is loaded to show that it neither enters the trained
    // list, which stays at two names, nor survives the update.
    writeModelFile("op7_ten.bt2", "ten");
    ASSERT_EQ(RECOG_loadUserModel(user, "op7_one.bt2"), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_loadUserModel(user, "op7_two.bt2"), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_loadUserModel(user, "op7_ten.bt2"), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_getModelNameList(user, vocab, &list, false), RECOG_SUCCESS);
    char buffer[16];
    EXPECT_EQ(RECOG_getFirstModelName(list, buffer, sizeof buffer), RECOG_NO_MORE_NAMES);
    RECOG_freeModelNameList(&list);
    ASSERT_EQ(RECOG_getModelNameList(user, vocab, &list, true), RECOG_SUCCESS);
    EXPECT_EQ(names(list).size(), 2u);
    RECOG_freeModelNameList(&list);

    // The update prunes the model of a word the vocabulary lacks.
    EXPECT_EQ(RECOG_updateVocab(user, vocab), RECOG_SUCCESS);
    EXPECT_EQ(user->models.u32Count, 2u);
    EXPECT_EQ(MODEL_findModel(&user->models, "ten"), nullptr);
    EXPECT_TRUE(RECOG_areAllWordsTrained(user, vocab));
    EXPECT_EQ(RECOGDAT_countWords(&RECOGDAT_isUntrained), 0);
    // The mark alone makes the vocabulary count as not fully trained, with no model unloaded here,
    // and the word is then found by the retrain check.
    RECOG_markEmbeddedTraining(RECOGDAT_findWordNode(vocab, "two"));
    EXPECT_FALSE(RECOG_areAllWordsTrained(user, vocab));
    EXPECT_EQ(RECOGDAT_countWords(&RECOGDAT_needsRetrain), 1);
}

TEST_F(OperatorTest, DestroyingTheOperatorDeletesItsUtteranceFilesOnTheRamFolder) {
    RECOG_USER user = makeUser();
    // x.raw lacks the operator's prefix and is deleted all the same, so the extension decides and
    // not the name. keep.txt must survive.
    for (const char* name : {"op7_two_1.vq", "op7_two_1.uttCep", "op7_two_1.uttRaw", "x.raw", "keep.txt"})
        testsupport::writeFile((root / "ram" / name).string(), "x");
    testsupport::writeFile((root / "flash" / "op7_two.bt2").string(), "x");
    EXPECT_EQ(RECOG_destroyUser(user), RECOG_SUCCESS);
    // The recognizer must drop its pointer, or it would go on referring to a freed operator.
    EXPECT_EQ(recog->user, nullptr);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root / "ram"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.txt"}));
    EXPECT_TRUE(std::filesystem::exists(root / "flash" / "op7_two.bt2"));
    EXPECT_EQ(RECOG_destroyUser(nullptr), RECOG_FAILURE);
    RECOG_USER again = nullptr;
    // The first operator is already gone, so it is the 64-character name that causes the refusal.
    EXPECT_EQ(RECOG_createUser(recog, &again, std::string(64, 'o').c_str(), 0), RECOG_NAME_TOO_LONG);
}

TEST_F(OperatorTest, OutputVolumeAndOperatorName) {
    // The two ends of the volume range, 29.7 dB apart over nine steps.
    EXPECT_FLOAT_EQ(OPERDAT_volumeGainDb(1), 71.8f);
    EXPECT_FLOAT_EQ(OPERDAT_volumeGainDb(10), 101.5f);
    // The volume rule of OPERDAT_adjustOutputVolume.
    struct Case {
        int32_t stored;
        int32_t mode;
        int32_t amount;
        int32_t expected;
    };
    // Mode 1 adds the amount, 2 subtracts it, 0 sets it, and another mode keeps the stored volume.
    // The result is held within 1 to 10: 8 plus 5 gives 10, 8 minus 20 gives 1, and setting 0
    // gives 1.
    const Case cases[] = {
        {8, 1, 5, 10}, {8, 2, 20, 1}, {8, 0, 4, 4}, {8, 0, 0, 1}, {3, 7, 9, 3}, {5, 2, 1, 4}, {6, 0, 11, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OPERDAT_nextVolume(c.stored, c.mode, c.amount), c.expected)
            << c.stored << " " << c.mode << " " << c.amount;
    OPERDAT_setOutputVolume(8);
    int8_t stored = 0;
    OPERDAT_getOutputVolume(&stored);
    EXPECT_EQ(stored, 8);
    EXPECT_EQ(configtest::ConfigTest::stored(6, L"OutputVolume"), L"8");
    // Out of range is reported and clamped.
    OPERDAT_setOutputVolume(12);
    OPERDAT_getOutputVolume(&stored);
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(debugLinesHolding(
                  L"FLDBUG ASSERT : iVolume <= SYSAUDIO_MAX_VOLUME && iVolume >= SYSAUDIO_MIN_VOLUME"),
              1u);

    // Unset, the volume is 6 and the name empty.
    getConfigMgr()->deleteAllSources();
    OPERDAT_getOutputVolume(&stored);
    EXPECT_EQ(stored, 6);
    // Filled beforehand, so an empty result shows that the getter writes the buffer even when no
    // name is set.
    char name[OPR_MAX_PATH_AND_NAME_LENGTH] = "x";
    OPERDAT_getOperName(name);
    EXPECT_STREQ(name, "");
    // Every source was deleted just above, so this also shows that a set works from an empty
    // configuration.
    OPERDAT_setOperName("Kim Park");
    OPERDAT_getOperName(name);
    EXPECT_STREQ(name, "Kim Park");
    EXPECT_EQ(configtest::ConfigTest::stored(6, L"OperName"), L"Kim Park");
}

TEST_F(VocabTest, OperatorGarbageModelsAreAddedInOrderAndRemovedAgain) {
    put(7, L"GreyFalcon_Recog_NumGarbageModels", L"3");
    writeModelFile("$NGARBAGE01.gsz", "&GARBAGE01");
    // Three wanted, two files: not enough.
    EXPECT_EQ(OPERLOAD_addGarbageModels(), -100);
    put(7, L"GreyFalcon_Recog_NumGarbageModels", L"2");
    ASSERT_NE(RECOGDAT_createUser(recog, "op7", 0), nullptr);
    // The vocabulary exists before the garbage models are added, so finding the word in it later
    // shows that adding reaches vocabularies already made.
    RECOG_VOCAB vocab = makeVocab({"two"});

    // Garbage models must be added in sequence. The refused call changes nothing, so the number
    // expected next is still 1 and the ordered load below succeeds.
    EXPECT_EQ(RECOG_addGarbageModel(recog, 2), RECOG_FAILURE);
    EXPECT_EQ(debugLinesHolding(L"RECOG: Garbage model 2 being loaded out of sequence.  Expected 1"), 1u);

    EXPECT_EQ(OPERLOAD_addGarbageModels(), 0);
    // The count includes one garbage model that needs no operator file: with only $NGARBAGE01.gsz
    // loaded it is 2, and after the removal it is back to 1.
    EXPECT_EQ(RECOG_getNumGarbageModelsToUse(), 2);
    RECOG_WORD garbage = RECOGDAT_findWordNode(vocab, "&GARBAGE01");
    ASSERT_NE(garbage, nullptr);
    EXPECT_EQ(garbage->type, RECOG_WORD_TYPE_GARBAGE);
    EXPECT_EQ(garbage->models.u32Count, 1u);
    const RECOG_WORD* handles = nullptr;
    // Without operator garbage there are three handles; the added word comes after them, at index
    // 3.
    ASSERT_EQ(RECOG_getSIHandles(recog, &handles), 4);
    EXPECT_EQ(handles[3], garbage);

    // Removal has to undo each effect of adding: the count, the word in the vocabulary, the model
    // in the shared pool and the extra handle.
    EXPECT_EQ(RECOG_removeAllGarbageModels(recog), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_getNumGarbageModelsToUse(), 1);
    EXPECT_EQ(RECOG_isVocabWord(vocab, "&GARBAGE01"), RECOG_WORD_NOT_FOUND);
    EXPECT_EQ(MODEL_findModel(recog->nonContentModelPool, "&GARBAGE01"), nullptr);
    EXPECT_EQ(RECOG_getSIHandles(recog, &handles), 3);
    // The one garbage model still counted is not the operator's, so there is nothing left to
    // remove and the call fails.
    EXPECT_EQ(RECOG_removeGarbageModel(recog), RECOG_FAILURE);
    EXPECT_EQ(debugLinesHolding(L"RECOG: No more garbage models to remove"), 1u);
}

} // namespace
} // namespace vocabtest
