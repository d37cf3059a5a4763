// The example store on an instance without adaptation thread: utterances and their examples,
// the example files with their numbers, the limit of examples per word, the trigger and the
// booking after a run.
#include "lib_vextrel/recognit/adaptation/tests/AdaptationTestSupport.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

#include <string.h>

#include <utility>

namespace adapttest {
namespace {

class AdaptationStoreTest : public AdaptationTest {
protected:
    void SetUp() override {
        AdaptationTest::SetUp();
        // The record alone: no thread works on it meanwhile.
        env->setParameter("GreyFalcon_Adaptation_Enable", "0");
    }
};

TEST_F(AdaptationStoreTest, ExampleFileHoldsEveryRecognitionOwnerOnlyUnderAnEncodedName) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    recognize({{"one"}, {"two", true}}, 7, 3);
    // A non-content recognition between them: its frames belong to the file too.
    {
        ADAPT_RECOGNITION silence;
        silence.startFrame = adapt->evaluation.recognitions[0].startFrame + 3;
        silence.frameCount = 1;
        silence.frames.assign(ADAPT_FRAME_BYTES, 9);
        silence.maxEnergy = 75.0f;
        silence.backgroundLevel = 41.0f;
        adapt->evaluation.recognitions.insert(adapt->evaluation.recognitions.begin() + 1, silence);
    }
    const uint32_t start = adapt->evaluation.recognitions[0].startFrame;
    ADAPT_UTTERANCE* utt = nullptr;
    ASSERT_EQ(ADAPT_addExample(&utt, recog, adapt), RECOG_SUCCESS);
    ASSERT_NE(utt, nullptr);
    EXPECT_EQ(utt->numWords, 2) << "content words only";
    EXPECT_STREQ(utt->phraseText, "\tone\ttwo\t");
    char name[ADAPT_MAX_PHRASE_NAME + 1];
    ASSERT_EQ(ADAPT_buildPhraseName(utt, 0, name, sizeof name), RECOG_SUCCESS);
    EXPECT_STREQ(name, "\tone\t^dnu^two\t");
    ASSERT_EQ(ADAPT_writeExampleFile(adapt, user->name, name, 0), RECOG_SUCCESS);
    EXPECT_EQ(adapt->lastUtteranceEndFrame, start + 3 + 1 + 3);

    const std::vector<std::string> files = exampleFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], exampleName(utt, 0));
    EXPECT_EQ(files[0].find('\t'), std::string::npos) << files[0];
    EXPECT_EQ(permissionsOf(env->ramPath(files[0])), 0600u);

    // The training's reader takes it: header, 7 frames, the trailer of the recognitions.
    TRAIN_VQ_UTTERANCE read{};
    ASSERT_EQ(TRAIN_readVqUtteranceFile(files[0].c_str(), &read), RECOG_SUCCESS);
    EXPECT_EQ(read.u16NumFrames, 7);
    EXPECT_EQ(read.ppu8Frames[0][0], 7);
    EXPECT_EQ(read.ppu8Frames[3][0], 9);
    EXPECT_EQ(read.ppu8Frames[6][0], 7);
    float peak, background, gain;
    memcpy(&peak, &read.dwPeak, sizeof peak);
    memcpy(&background, &read.dwBackground, sizeof background);
    memcpy(&gain, &read.dwSoftwareGain, sizeof gain);
    EXPECT_FLOAT_EQ(peak, 75.0f);
    EXPECT_FLOAT_EQ(background, 31.0f) << "the last recognition's";
    EXPECT_FLOAT_EQ(gain, 0.0f);
    EXPECT_EQ(read.u16ClippedSum, 0);
    TRAIN_freeVqUtterance(&read);

    // A recognition whose frame count does not describe its frames is refused.
    adapt->evaluation.recognitions[1].frameCount = 2;
    EXPECT_EQ(ADAPT_writeExampleFile(adapt, user->name, name, 1), RECOG_FAILURE);
}

TEST_F(AdaptationStoreTest, AnswersMatchIgnoringCaseInTheirOrder) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    ADAPT_UTTERANCE* first = keep({{"one"}, {"two"}}, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(keep({{"One"}, {"TWO"}}, 2), first);
    ADAPT_UTTERANCE* reversed = keep({{"two"}, {"one"}}, 3);
    EXPECT_NE(reversed, first);
    EXPECT_NE(keep({{"one"}}, 4), first);
    ASSERT_EQ(utterances().size(), 3u);
    EXPECT_EQ(first->numExamples, 2);
    EXPECT_EQ(exampleFiles().size(), 4u);

    // One word record per text, a key for every place the word takes.
    ADAPT_WORD* one = wordRecord("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(LIST_getCount(&one->keys), 3);
    EXPECT_EQ(LIST_getCount(&adapt->words), 2);
    EXPECT_EQ(adapt::countWordExamples(adapt, one), 4);
    EXPECT_EQ(first->wordRecords[0], one);
    EXPECT_EQ(reversed->wordRecords[1], one);

    // No content word: no utterance.
    recognize({}, 5);
    ADAPT_UTTERANCE* none = first;
    EXPECT_EQ(ADAPT_addExample(&none, recog, adapt), RECOG_SUCCESS);
    EXPECT_EQ(none, nullptr);

    // More words than an utterance holds are refused.
    std::vector<Said> long65(ADAPT_MAX_WORDS + 1, Said{"one"});
    recognize(long65, 6, 1);
    EXPECT_EQ(ADAPT_addExample(&none, recog, adapt), RECOG_FAILURE);
    EXPECT_EQ(utterances().size(), 3u);
}

// Examples of one pattern are numbered from the newest (0) on; a new example renumbers the older
// ones, a deleted one closes the gap, and a fourth example replaces the oldest.
TEST_F(AdaptationStoreTest, ExampleFilesAreRenumberedAsExamplesComeAndGo) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    const std::string P = "\tone\ttwo\t";
    const std::string Q = "\t^dnu^one\ttwo\t";

    ADAPT_UTTERANCE* utt = keep({{"one"}, {"two"}}, 1);
    ASSERT_NE(utt, nullptr);
    keep({{"one"}, {"two"}}, 2);
    EXPECT_EQ(markOf(fileName(P, 0)), 2);
    EXPECT_EQ(markOf(fileName(P, 1)), 1);
    keep({{"one"}, {"two"}}, 3);
    EXPECT_EQ(exampleFiles().size(), 3u);
    EXPECT_EQ(markOf(fileName(P, 0)), 3);
    EXPECT_EQ(markOf(fileName(P, 1)), 2);
    EXPECT_EQ(markOf(fileName(P, 2)), 1);

    // The fourth: the oldest example and its file go first.
    keep({{"one"}, {"two"}}, 4);
    EXPECT_EQ(utt->numExamples, 3);
    EXPECT_EQ(exampleFiles().size(), 3u);
    EXPECT_EQ(markOf(fileName(P, 0)), 4);
    EXPECT_EQ(markOf(fileName(P, 1)), 3);
    EXPECT_EQ(markOf(fileName(P, 2)), 2);
    EXPECT_FALSE(ramFileExists(fileName(P, 3)));

    // Patterns P, Q, P (newest first): only the files of the deleted one's pattern move.
    ADAPT_UTTERANCE* mixed = nullptr;
    {
        ADAPT_deleteExample(utt, adapt, 2, true);
        ADAPT_deleteExample(utt, adapt, 1, true);
        ADAPT_deleteExample(utt, adapt, 0, true);
        EXPECT_EQ(utt->numExamples, 0);
        EXPECT_TRUE(exampleFiles().empty());
        ADAPT_removeUtterance(adapt, utt);
        mixed = keep({{"one"}, {"two"}}, 11);
        keep({{"one", true}, {"two"}}, 12);
        keep({{"one"}, {"two"}}, 13);
    }
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->numExamples, 3);
    EXPECT_EQ(markOf(fileName(P, 0)), 13);
    EXPECT_EQ(markOf(fileName(Q, 0)), 12);
    EXPECT_EQ(markOf(fileName(P, 1)), 11);
    ASSERT_EQ(ADAPT_deleteExample(mixed, adapt, 0, true), RECOG_SUCCESS);
    EXPECT_EQ(mixed->numExamples, 2);
    EXPECT_EQ(markOf(fileName(P, 0)), 11);
    EXPECT_EQ(markOf(fileName(Q, 0)), 12);
    EXPECT_FALSE(ramFileExists(fileName(P, 1)));
    EXPECT_EQ(exampleFiles().size(), 2u);
}

// An example whose file name cannot be made (too long once encoded) never had a file: it goes
// again when its write fails, leaving the older examples as they were. One whose file may exist
// but cannot be reached (no operator loaded) stays.
TEST_F(AdaptationStoreTest, AnExampleWithoutAPossibleFileNameGoesAgainWhenItsWriteFails) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Said> plain, marked;
    std::string P = "\t", Q = "\t";
    for (char c = 'a'; c < 'e'; ++c) {
        const std::string text(29, c);
        plain.push_back({text});
        marked.push_back({text, true});
        P += text + "\t";
        Q += ADAPT_DO_NOT_USE_PREFIX + text + "\t";
    }
    auto buildable = [&](const std::string& phrase) {
        char path[ADAPT_MAX_PATH];
        uint32_t length = sizeof path;
        return TRAIN_buildVqFileName(path, user->name, phrase.c_str(), 0, &length, true) == RECOG_SUCCESS;
    };
    ASSERT_TRUE(buildable(P));
    ASSERT_FALSE(buildable(Q)) << "the do-not-use marks make the name too long";

    ADAPT_UTTERANCE* utt = keep(plain, 1);
    ASSERT_NE(utt, nullptr);
    EXPECT_EQ(keep(marked, 2), nullptr) << "its file cannot be written";
    EXPECT_EQ(utterances().size(), 1u);
    EXPECT_EQ(utt->numExamples, 1) << "the example without a file went again";
    for (int32_t w = 0; w < utt->numWords; ++w)
        EXPECT_EQ(utt->doNotUse[w * ADAPT_MAX_EXAMPLES + 0], 0) << "the older example is example 0 again";
    EXPECT_EQ(exampleFiles(), std::vector<std::string>{fileName(P, 0)});
    EXPECT_EQ(markOf(fileName(P, 0)), 1);
    EXPECT_EQ(LIST_getCount(&wordRecord(plain[0].text)->keys), 1);

    // No operator: the file is out of reach, not gone.
    recog->user = nullptr;
    EXPECT_EQ(ADAPT_deleteExample(utt, adapt, 0, true), RECOG_FAILURE);
    recog->user = user;
    EXPECT_EQ(utt->numExamples, 1);
    EXPECT_TRUE(ramFileExists(fileName(P, 0)));
    EXPECT_EQ(ADAPT_deleteExample(utt, adapt, 0, true), RECOG_SUCCESS);
    EXPECT_TRUE(exampleFiles().empty());
}

TEST_F(AdaptationStoreTest, UnforcedDeleteKeepsAnExampleUntilItIsUsedUp) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    ADAPT_UTTERANCE* utt = keep({{"one"}, {"two", true}}, 1);
    ASSERT_NE(utt, nullptr);
    EXPECT_EQ(ADAPT_deleteExample(utt, adapt, 0, false), RECOG_SUCCESS);
    EXPECT_EQ(utt->numExamples, 1) << "word one is neither used nor do-not-use";
    EXPECT_EQ(LIST_getCount(&wordRecord("one")->keys), 1);
    utt->used[0 * ADAPT_MAX_EXAMPLES + 0] = 1;
    EXPECT_EQ(ADAPT_deleteExample(utt, adapt, 0, false), RECOG_SUCCESS);
    EXPECT_EQ(utt->numExamples, 0);
    EXPECT_TRUE(exampleFiles().empty());
    // Word records without keys went, and the utterance no longer refers to them.
    EXPECT_EQ(LIST_getCount(&adapt->words), 0);
    EXPECT_EQ(utt->wordRecords[0], nullptr);
    EXPECT_EQ(utt->wordRecords[1], nullptr);
    EXPECT_EQ(ADAPT_deleteExample(utt, adapt, 0, true), RECOG_FAILURE) << "no example 0 any more";
}

// A repetition of an answer with room for it first drops the used-up example holding the first
// used word; one still partly usable stays.
TEST_F(AdaptationStoreTest, ARepetitionReplacesAUsedUpExample) {
    startAdaptation({"one", "two"});
    ASSERT_FALSE(HasFatalFailure());
    const std::string P = "\tone\ttwo\t";
    struct Case {
        const char* name;
        bool twoUsed;
        int32_t examplesAfter;
        std::vector<int> marks; // of files 0, 1, ...
    };
    const Case cases[] = {
        {"example 1 used up", true, 2, {3, 2}},
        {"example 1 still usable for two", false, 3, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADAPT_UTTERANCE* utt = keep({{"one"}, {"two"}}, 1);
        ASSERT_NE(utt, nullptr);
        keep({{"one"}, {"two"}}, 2);
        utt->used[0 * ADAPT_MAX_EXAMPLES + 1] = 1;
        utt->used[1 * ADAPT_MAX_EXAMPLES + 1] = c.twoUsed ? 1 : 0;
        EXPECT_EQ(keep({{"one"}, {"two"}}, 3), utt);
        EXPECT_EQ(utt->numExamples, c.examplesAfter);
        for (size_t n = 0; n < c.marks.size(); ++n)
            EXPECT_EQ(markOf(fileName(P, uint8_t(n))), c.marks[n]) << "file " << n;
        EXPECT_EQ(exampleFiles().size(), c.marks.size());
        ADAPT_removeUtterance(adapt, utt);
        EXPECT_TRUE(exampleFiles().empty());
    }
}

// 17 answers "one <word>" three times each: the 51st example of "one" removes the oldest example
// of the first answer (all hold three, the first was recorded first).
TEST_F(AdaptationStoreTest, TheFiftyFirstExampleOfAWordRemovesAnOldOne) {
    std::vector<std::string> words = {"one"};
    for (int k = 1; k <= 17; ++k)
        words.push_back("w" + std::to_string(k));
    startAdaptation(words);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(adapt->maxNumExamplesPerWord, 50);
    ADAPT_UTTERANCE* first = nullptr;
    for (int k = 1; k <= 17; ++k) {
        for (int r = 0; r < 3; ++r) {
            ADAPT_UTTERANCE* utt = keep({{"one"}, {words[size_t(k)]}}, uint8_t(k * 3 + r));
            if (k == 1)
                first = utt;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(adapt::countWordExamples(adapt, wordRecord("one")), 50);
    EXPECT_EQ(first->numExamples, 2);
    EXPECT_EQ(exampleFiles().size(), 50u);
    const std::string phrase = "\tone\tw1\t";
    EXPECT_EQ(markOf(fileName(phrase, 0)), 5);
    EXPECT_EQ(markOf(fileName(phrase, 1)), 4);
    EXPECT_FALSE(ramFileExists(fileName(phrase, 2))) << "the oldest, mark 3, went";
    EXPECT_EQ(utterances().back()->numExamples, 3);

    // Do-not-use examples do not count towards the limit.
    keep({{"one", true}, {"w17"}}, 99);
    EXPECT_EQ(adapt::countWordExamples(adapt, wordRecord("one")), 49) << "the oldest of w17 went for it";
}

TEST_F(AdaptationStoreTest, TheNewUtteranceItselfMayBeShortened) {
    env->setParameter("GreyFalcon_Adapt_MaxNumExamplesPerWord", "2");
    env->setParameter("GreyFalcon_Adapt_MinNumExamplesToAdapt", "1");
    env->setParameter("GreyFalcon_Adapt_NumExamplesToTriggerAdaptation", "1");
    startAdaptation({"one"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(keep({{"one"}}, 1), nullptr);
    EXPECT_NE(keep({{"one"}}, 2), nullptr);
    EXPECT_EQ(keep({{"one"}}, 3), nullptr)
        << "its own oldest example went: the caller's reference is cleared";
    ASSERT_EQ(utterances().size(), 1u);
    EXPECT_EQ(utterances()[0]->numExamples, 2);
    EXPECT_EQ(markOf(fileName("\tone\t", 0)), 3);
    EXPECT_EQ(markOf(fileName("\tone\t", 1)), 2);
}

// one: 20 usable examples (15 beside two, 3 beside three, 2 beside four); two: 15; three: 14
// (3 beside one, 11 beside five to eight). All three are adaptable: one triggers, two joins it,
// three has too few.
class AdaptationTriggerTest : public AdaptationStoreTest {
protected:
    void collect() {
        startAdaptation({"one", "two", "three", "four", "five", "six", "seven", "eight"});
        ASSERT_FALSE(HasFatalFailure());
        uint8_t mark = 1;
        for (int i = 0; i < 5; ++i) {
            // Five answers of "one two" that differ by a do-not-use "eight" at the end.
            std::vector<Said> words = {{"one"}, {"two"}};
            for (int k = 0; k < i; ++k)
                words.push_back({"eight", true});
            for (int r = 0; r < 3; ++r)
                keep(words, mark++);
        }
        keepTimes({{"one"}, {"three"}}, 3, 20);
        keepTimes({{"one"}, {"four"}}, 2, 30);
        keepTimes({{"three"}, {"five"}}, 3, 40);
        keepTimes({{"three"}, {"six"}}, 3, 50);
        keepTimes({{"three"}, {"seven"}}, 3, 60);
        keepTimes({{"seven"}, {"three"}}, 2, 70);
    }
};

TEST_F(AdaptationTriggerTest, TheTriggerChoosesTheWordsWithEnoughExamples) {
    collect();
    ASSERT_FALSE(HasFatalFailure());
    makeAdaptable("one");
    makeAdaptable("two");
    makeAdaptable("three");
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_EQ(wordsToAdapt(), (std::vector<std::string>{"one", "two"}));

    // Exactly the examples of the chosen words' positions are selected.
    for (ADAPT_UTTERANCE* utt : utterances()) {
        for (int32_t w = 0; w < utt->numWords; ++w) {
            const std::string text = utt->words[w];
            for (int32_t e = 0; e < ADAPT_MAX_EXAMPLES; ++e) {
                const bool expected = e < utt->numExamples && (text == "one" || text == "two");
                EXPECT_EQ(utt->selected[w * ADAPT_MAX_EXAMPLES + e] != 0, expected)
                    << utt->phraseText << " word " << w << " example " << e;
            }
        }
    }
    EXPECT_TRUE(ADAPT_isWordBeingAdapted(recog, "TWO"));
    EXPECT_FALSE(ADAPT_isWordBeingAdapted(recog, "three"));

    // After the run: examples whose words were all used (or do-not-use) go with their files; the
    // examples beside three and four stay, with one marked used.
    adapt->numWordsToAdapt = 0;
    ASSERT_EQ(ADAPT_bookUsedExamples(adapt), RECOG_SUCCESS);
    EXPECT_EQ(exampleFiles().size(), 3u + 2u + 11u);
    for (ADAPT_UTTERANCE* utt : utterances()) {
        const std::string phrase = utt->phraseText;
        EXPECT_TRUE(phrase.find("two") == std::string::npos) << phrase;
        if (phrase == "\tone\tthree\t") {
            ASSERT_EQ(utt->numExamples, 3);
            for (int32_t e = 0; e < 3; ++e) {
                EXPECT_EQ(utt->used[0 * ADAPT_MAX_EXAMPLES + e], 1);
                EXPECT_EQ(utt->used[1 * ADAPT_MAX_EXAMPLES + e], 0);
                EXPECT_EQ(utt->selected[0 * ADAPT_MAX_EXAMPLES + e], 0);
            }
        }
    }
    EXPECT_EQ(wordRecord("two"), nullptr) << "no example of two is left";

    // Only examples newer than those used count now: one has none, so nothing triggers.
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_TRUE(wordsToAdapt().empty());
    // A new answer "one three" takes the place of the oldest; it alone is usable for one there.
    ADAPT_UTTERANCE* oneThree = keep({{"one"}, {"three"}}, 80);
    ASSERT_NE(oneThree, nullptr);
    ASSERT_EQ(oneThree->numExamples, 3);
    EXPECT_EQ(oneThree->used[0], 0);
    EXPECT_EQ(oneThree->used[1], 1);
    EXPECT_EQ(oneThree->used[2], 1);
}

TEST_F(AdaptationTriggerTest, NothingTriggersBelowTheThresholdOrWithDoNotUseExamples) {
    collect();
    ASSERT_FALSE(HasFatalFailure());
    // Without the error-rate tracker's verdict no word is a candidate.
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_TRUE(wordsToAdapt().empty());
    // Two and three alone never reach 20.
    makeAdaptable("two");
    makeAdaptable("three");
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_TRUE(wordsToAdapt().empty());
    for (ADAPT_UTTERANCE* utt : utterances())
        for (int32_t i = 0; i < utt->numWords * ADAPT_MAX_EXAMPLES; ++i)
            EXPECT_EQ(utt->selected[i], 0) << utt->phraseText;
}

// A word whose 20 newest examples include 5 do-not-use ones counts 15: no trigger.
TEST_F(AdaptationStoreTest, DoNotUseExamplesDoNotTrigger) {
    startAdaptation({"one", "two", "three", "four", "five", "six", "seven", "eight"});
    ASSERT_FALSE(HasFatalFailure());
    uint8_t mark = 1;
    for (const char* other : {"two", "three", "four", "five", "six"})
        keepTimes({{"one"}, {other}}, 3, std::exchange(mark, uint8_t(mark + 3)));
    keepTimes({{"one", true}, {"seven"}}, 3, 40);
    keepTimes({{"one", true}, {"eight"}}, 2, 50);
    makeAdaptable("one");
    EXPECT_EQ(adapt::countWordExamples(adapt, wordRecord("one")), 15);
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_TRUE(wordsToAdapt().empty());
    // With a trigger of 16, one more usable example triggers.
    keep({{"one"}, {"eight"}}, 60);
    env->setParameter("GreyFalcon_Adapt_NumExamplesToTriggerAdaptation", "16");
    ADAPT_reloadSettings(recog);
    ASSERT_EQ(ADAPT_selectWordsToAdapt(recog), RECOG_SUCCESS);
    EXPECT_EQ(wordsToAdapt(), std::vector<std::string>{"one"});
}

TEST_F(AdaptationStoreTest, SettingsAreReadAgainAndInconsistentLimitsReported) {
    startAdaptation({"one"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(adapt->numExamplesToTrigger, 20);
    EXPECT_EQ(adapt->minNumExamplesToAdapt, 15);
    EXPECT_EQ(adapt->maxNumExamplesPerWord, 50);
    EXPECT_EQ(adapt->requiredMinimumHardwareGain, -17);
    EXPECT_STREQ(adapt->embeddedFileName, "ADAPT.EMB");
    recogtest::AssertionCatcher asserts;
    env->setParameter("GreyFalcon_Adaptation_Enable", "1");
    env->setParameter("GreyFalcon_Adapt_NumExamplesToTriggerAdaptation", "10");
    env->setParameter("GreyFalcon_Adapt_MaxNumExamplesPerWord", "12");
    ADAPT_reloadSettings(recog);
    EXPECT_EQ(adapt->numExamplesToTrigger, 10) << "kept as read";
    EXPECT_EQ(adapt->maxNumExamplesPerWord, 12);
    EXPECT_TRUE(env->log().waitForText(
        L"WARNING: trigger threshold (GreyFalcon_Adapt_NumExamplesToTriggerAdaptation=10) "
        L"smaller than minimum threshold (GreyFalcon_Adapt_MinNumExamplesToAdapt=15)"));
    EXPECT_TRUE(env->log().waitForText(
        L"WARNING: maximum word example (GreyFalcon_Adapt_MaxNumExamplesPerWord=12) "
        L"smaller than minimum threshold (GreyFalcon_Adapt_MinNumExamplesToAdapt=15)"));
    EXPECT_EQ(asserts.count(), 2u);
    // Without adaptation in the configuration the limits are not checked.
    env->setParameter("GreyFalcon_Adaptation_Enable", "0");
    ADAPT_reloadSettings(recog);
    EXPECT_EQ(asserts.count(), 2u);
    ADAPT_setEnabledByApi(nullptr, 1);
    EXPECT_EQ(asserts.count(L"pAdapt != NULL"), 1u);
}

} // namespace
} // namespace adapttest
