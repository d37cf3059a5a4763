// The training prompt list: the built-in digit and control-word strings, the embedded-strings file
// (tabs, "^dnu^", duplicates, the last line without newline, confinement to the flash folder), the
// list sources, repetition counts, the order of the list and its shuffle, forced retraining.
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace traintest {
namespace {

// Listed in ascending order so that an index equals the digit it holds; a test below drops "7" by
// erasing index 7.
const std::vector<std::string> kDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Reduces the entries to their texts in list order, so that a whole list can be compared in one
// expectation. The count and the do-not-train mark are dropped and need checks of their own.
std::vector<std::string> texts(const TRAIN_EMBEDDED_STRINGS& strings) {
    std::vector<std::string> out;
    for (const TRAIN_EMBEDDED_STRING& s : strings)
        out.push_back(s.text);
    return out;
}

// Takes the first list by value, so kDigits itself stays as it is for the other tests.
std::vector<std::string> withWords(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Writes a file with stdio, as a task tool would.
void printFile(const std::string& path, const std::vector<std::string>& lines, const char* last = nullptr) {
    FILE* file = fopen(path.c_str(), "w");
    // A failed ASSERT returns from this helper alone; the calling test runs on and then fails at
    // its own expectations.
    ASSERT_NE(file, nullptr);
    for (const std::string& line : lines)
        fprintf(file, "%s\n", line.c_str());
    // Written without a line end, which is how a test produces an unterminated last line.
    if (last != nullptr)
        fprintf(file, "%s", last);
    fclose(file);
}

// Ten digits give 10 * 11 / 2 = 55 unordered pairs, a digit with itself included. In version 1 the
// middle word adds one string per digit, making 65. In version 0 it goes inside the strings
// instead, so the count is 40 with or without it.
TEST_F(TrainingTest, BuiltInDigitStringsByVersionAndMiddleWord) {
    // "." has to be a word of the task, or the cases that name it as middle word would behave like
    // "pear", which is not in the vocabulary and gives the same list as "NONE".
    start(withWords(kDigits, {"."}));
    struct Case {
        const char* version;
        const char* middle;
        size_t count;
        std::vector<std::string> first;
        std::string last;
    };
    const Case cases[] = {
        {"1",
         ".",
         65,
         {phrase({"0", "0", "0"}), phrase({"1", "0", "1"}), phrase({"0", "2", "0"}), phrase({"3", "0", "3"})},
         phrase({"0", ".", "0"})},
        {"1", "NONE", 55, {phrase({"0", "0", "0"})}, phrase({"9", "9", "9"})},
        {"1", "pear", 55, {phrase({"0", "0", "0"})}, phrase({"9", "9", "9"})},
        {"0",
         ".",
         40,
         {phrase({"0", "8", ".", "3", "9"}), phrase({"0", "1", ".", "4", "8"})},
         phrase({"9", "6", ".", "2", "0"})},
        {"0", "NONE", 40, {phrase({"0", "8", "3", "9"})}, phrase({"9", "6", "2", "0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("version ") + c.version + ", middle " + c.middle);
        env->setParameter("GreyFalcon_Train_EmbeddedVersion", c.version);
        env->setParameter("GreyFalcon_Train_EmbeddedMiddleWord", c.middle);
        TRAIN_EMBEDDED_STRINGS strings;
        ASSERT_EQ(TRAIN_getBuiltInEmbeddedStrings(vocab, &strings), RECOG_SUCCESS);
        const std::vector<std::string> all = texts(strings);
        // Must stop the test on a mismatch: the next lines take a range of c.first.size() elements
        // and the last element, which is undefined on a list that is too short.
        ASSERT_EQ(all.size(), c.count);
        EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + c.first.size()), c.first);
        EXPECT_EQ(all.back(), c.last);
        // A set keeps one copy of equal strings, so equal sizes mean that no string repeats.
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "no string twice";
        for (const TRAIN_EMBEDDED_STRING& s : strings)
            EXPECT_EQ(s.count, 0) << s.text;
    }
    // In version 1 the 55 pair strings come first, then the middle-word ones from 9 down.
    env->setParameter("GreyFalcon_Train_EmbeddedVersion", "1");
    env->setParameter("GreyFalcon_Train_EmbeddedMiddleWord", ".");
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_EQ(TRAIN_getBuiltInEmbeddedStrings(vocab, &strings), RECOG_SUCCESS);
    EXPECT_EQ(strings[54].text, phrase({"9", "9", "9"}));
    EXPECT_EQ(strings[53].text, phrase({"9", "8", "9"}));
    // The pair strings fill indices 0 to 54. The ten middle-word strings fill 55 to 64, from 9
    // down to 0, which is why the version 1 case with "." ends in "0 . 0".
    EXPECT_EQ(strings[55].text, phrase({"9", ".", "9"}));
    EXPECT_TRUE(env->log().contains(L"TRAIN, embedded middle word match found, ."));
}

TEST_F(TrainingTest, DigitStringsLeaveOutMissingDigitsAndNeedOneDigit) {
    std::vector<std::string> noSeven = kDigits;
    // Nine digits remain, and they make 9 * 10 / 2 = 45 pairs, themselves included. The missing
    // digit costs its ten strings and a log line, not the whole list.
    noSeven.erase(noSeven.begin() + 7);
    start(withWords(noSeven, {"yes"}));
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_EQ(TRAIN_getBuiltInEmbeddedStrings(vocab, &strings), RECOG_SUCCESS);
    // The 45 pair strings of the other nine digits; "." is no word of this task.
    EXPECT_EQ(strings.size(), 45u);
    for (const TRAIN_EMBEDDED_STRING& s : strings)
        EXPECT_EQ(s.text.find('7'), std::string::npos) << s.text;
    EXPECT_TRUE(env->log().contains(L"TRAIN did not find string 7 in task list"));
    EXPECT_TRUE(env->log().contains(L"TRAIN, embedded middle word, ., not found in task, ignoring"));
}

// Without digits in the task, the built-in list is made from the control words: word 0 followed by
// each of the others set here, except number 11, which stands alone as a one-word string.
TEST_F(TrainingTest, ControlWordStringsPairControlWordZeroInItsOrder) {
    start({"stop", "yes", "no", "maybe", "cancel"});
    BUILDGRAMMAR_setControlWord(0, word("stop")->wordId);
    BUILDGRAMMAR_setControlWord(4, word("maybe")->wordId);
    BUILDGRAMMAR_setControlWord(5, word("no")->wordId);
    BUILDGRAMMAR_setControlWord(1, word("yes")->wordId);
    BUILDGRAMMAR_setControlWord(11, word("cancel")->wordId);
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_EQ(TRAIN_getBuiltInEmbeddedStrings(vocab, &strings), RECOG_SUCCESS);
    EXPECT_TRUE(env->log().contains(L"TRAIN, embedded strings not needed for currently loaded task"));
    // k runs 1, 2, 3, 5, 4, ...: control word 5 before control word 4.
    ASSERT_EQ(texts(strings), (std::vector<std::string>{phrase({"stop", "yes"}), phrase({"stop", "no"}),
                                                        phrase({"stop", "maybe"}), phrase({"cancel"})}));
    // The pairs carry count 0 and the lone control word carries 1. The list source test depends on
    // that difference to tell a built-in entry from one read from the file.
    EXPECT_EQ(strings[0].count, 0);
    EXPECT_EQ(strings[3].count, 1);

    // Clearing control word 0 removes the pairs, as they have no first word left, but keeps the
    // lone word. The vector still holds four strings on entry, so a result of one also shows that
    // the call replaces its contents.
    BUILDGRAMMAR_setControlWord(0, 0);
    ASSERT_EQ(TRAIN_getBuiltInEmbeddedStrings(vocab, &strings), RECOG_SUCCESS);
    EXPECT_EQ(texts(strings), std::vector<std::string>{phrase({"cancel"})});
}

// Of the nine lines, 1 to 3 merge into one entry, 4 and 5 are dropped, 6 to 8 give one entry each
// and the unterminated ninth is not used, which leaves four.
TEST_F(TrainingTest, EmbeddedFileLinesAsTheyAreParsed) {
    const std::string longWord(79, 'w');
    start({"one", "two", "three", "a", "b", "c", "d", "e", "f", longWord});
    printFile(env->flashPath("TASK.EMB"),
              {
                  "\tone\ttwo\t",          // line 1
                  "one\t\ttwo",            // 2: the same phrase, other tabs
                  "ONE\tTWO\r",            // 3: the same ignoring case, CRLF
                  "\t\t",                  // 4: no word
                  "one\tpear",             // 5: a word outside the vocabulary
                  "^dnu^one\ttwo",         // 6: do not train, the prefix kept
                  "a\tb\tc\td\te\tf",      // 7: six words, five kept
                  longWord + "xyz\tthree", // 8: a word cut to 79 characters
              },
              "three\tone");
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_TRUE(TRAIN_readEmbeddedFile(recog, vocab, "TASK.EMB", TRAIN_EMBEDDED_WORDS_PER_LINE, &strings));
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings[0].text, phrase({"one", "two"}));
    EXPECT_EQ(strings[0].count, 2);
    EXPECT_EQ(strings[0].doNotTrain, 0);
    EXPECT_EQ(strings[1].text, phrase({"^dnu^one", "two"}));
    // The mark is kept in the entry as well as in the text, where the prefix stays attached to the
    // first word. The prefix does not make that word unknown.
    EXPECT_EQ(strings[1].doNotTrain, 1);
    EXPECT_EQ(strings[2].text, phrase({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(strings[3].text, phrase({longWord, "three"}));
    EXPECT_TRUE(env->log().contains(L"TRAIN: WARNING: No vocab words in embedded string file line 4."));
    EXPECT_TRUE(env->log().contains(L"The last line in the embedded strings file will not be used."));
    EXPECT_TRUE(env->log().contains(L"Will Add 4 embedded strings to list of prompts"));

    // Unknown words allowed: the line is kept, marked do not train; adaptation takes 64 words.
    env->setParameter("GreyFalcon_Train_UnknownEmbeddedVocabEnable", "1");
    ASSERT_TRUE(
        TRAIN_readEmbeddedFile(recog, vocab, "TASK.EMB", TRAIN_ADAPT_EMBEDDED_WORDS_PER_LINE, &strings));
    ASSERT_EQ(strings.size(), 5u);
    EXPECT_EQ(strings[1].text, phrase({"one", "pear"}));
    EXPECT_EQ(strings[1].doNotTrain, 1);
    EXPECT_EQ(strings[3].text, phrase({"a", "b", "c", "d", "e", "f"}));
}

TEST_F(TrainingTest, EmbeddedFileCountsStopAt255AndNamesStayInTheFlashFolder) {
    start({"yes", "no"});
    printFile(env->flashPath("MANY.EMB"), std::vector<std::string>(300, "yes\tno"));
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_TRUE(TRAIN_readEmbeddedFile(recog, vocab, "MANY.EMB", 5, &strings));
    ASSERT_EQ(strings.size(), 1u);
    // The first line creates the entry and the other 299 raise its count. Wrapped to 8 bits that
    // would be 299 - 256 = 43.
    EXPECT_EQ(strings[0].count, 255) << "299 repeats must not wrap the 8-bit count";

    // A name from the parameters that leaves the folder reads nothing.
    const std::filesystem::path outside = std::filesystem::path(env->flash.path()).parent_path() / "OUT.EMB";
    // The file really exists outside the folder, so the two refusals below come from its location
    // and not from a failed open.
    printFile(outside.string(), {"yes\tno"});
    const std::string escaping = "../" + outside.filename().string();
    // The relative and the absolute form of the name are both refused. These are EXPECTs, so that
    // a failure still reaches the removal of the file, which lies outside the test's own folder.
    EXPECT_FALSE(TRAIN_readEmbeddedFile(recog, vocab, escaping.c_str(), 5, &strings));
    EXPECT_FALSE(TRAIN_readEmbeddedFile(recog, vocab, outside.c_str(), 5, &strings));
    std::filesystem::remove(outside);
    EXPECT_FALSE(TRAIN_readEmbeddedFile(recog, vocab, "MISSING.EMB", 5, &strings));
}

TEST_F(TrainingTest, ListSourcesChooseFileBuiltInOrBoth) {
    start({"stop", "cancel", "yes"});
    // With control word 0 unset there are no pairs, so the built-in list is the single string
    // "cancel".
    BUILDGRAMMAR_setControlWord(11, word("cancel")->wordId);
    // The file has the lone control word too, with count 0 against the built-in 1.
    printFile(env->flashPath("TASK.EMB"), {"stop\tyes", "CANCEL"});
    const std::string file = phrase({"stop", "yes"});
    struct Case {
        const char* source;
        const char* fileName;
        std::vector<std::string> texts;
        uint8_t cancelCount;
    };
    // Source 0 takes the file and falls back to the built-in list when there is none; 1 ignores
    // the file; 2 joins both. In the join "CANCEL" and "cancel" are one entry, which keeps the
    // file's spelling and place but ends with count 1.
    const Case cases[] = {
        {"0", "TASK.EMB", {file, phrase({"CANCEL"})}, 0}, {"0", "NONE.EMB", {phrase({"cancel"})}, 1},
        {"1", "TASK.EMB", {phrase({"cancel"})}, 1},       {"2", "TASK.EMB", {file, phrase({"CANCEL"})}, 1},
        {"2", "NONE.EMB", {phrase({"cancel"})}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("source ") + c.source + " " + c.fileName);
        env->setParameter("GreyFalcon_Train_EmbeddedListSource", c.source);
        TRAIN_EMBEDDED_STRINGS strings;
        ASSERT_EQ(TRAIN_readEmbeddedStrings(recog, vocab, c.fileName, 5, &strings), RECOG_SUCCESS);
        EXPECT_EQ(texts(strings), c.texts);
        // The control word comes last in each of the expected lists, so back() is its entry.
        EXPECT_EQ(strings.back().count, c.cancelCount);
    }
    // Adapting reads the file alone whatever the source says.
    training->adapting = 1;
    TRAIN_EMBEDDED_STRINGS strings;
    ASSERT_EQ(TRAIN_readEmbeddedStrings(recog, vocab, "TASK.EMB", 5, &strings), RECOG_SUCCESS);
    EXPECT_EQ(strings.back().count, 0);
    // The file's name, the caller's, reaches the log escaped on one line.
    const std::string hostile = "T\r\n12:00:00.000 -- FATAL forged\x1b[2J.EMB";
    printFile(env->flashPath(hostile), {"stop\tyes"});
    ASSERT_EQ(TRAIN_readEmbeddedStrings(recog, vocab, hostile.c_str(), 5, &strings), RECOG_SUCCESS);
    EXPECT_EQ(
        1u, env->log().count(L"Reading embedded prompt file T\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J.EMB"))
        << env->log().dump();
    // Looks through the whole log and not just the message above, since other records could carry
    // the name too.
    for (const auto& line : env->log().records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << env->log().dump();
}

TEST_F(TrainingTest, FirstEnrolmentOfDigitsGetsTheBuiltInPrompts) {
    start(withWords(kDigits, {".", "yes"}));
    ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, nullptr, nullptr, false), RECOG_SUCCESS);
    const std::vector<PromptView> list = prompts();
    size_t embedded = 0;
    for (const PromptView& p : list) {
        if (p.embedded) {
            ++embedded;
            EXPECT_EQ(p.repetitions, 1) << p;
        }
    }
    // With no embedded file named by this test, the prompts are the 55 pair strings and the 10
    // with ".".
    EXPECT_EQ(embedded, 65u);
    for (const std::string& digit : kDigits)
        EXPECT_EQ(prompt(digit), (PromptView{digit, 4, false, true})) << digit;
    EXPECT_EQ(prompt("."), (PromptView{".", 4, false, true}));
    // Plain words first, then the words of phrases, then the phrases.
    ASSERT_EQ(list.size(), 65u + 12u);
    EXPECT_EQ(list[0], (PromptView{"yes", 4}));
    for (size_t i = 1; i < 12; ++i)
        EXPECT_TRUE(list[i].inEmbedded) << list[i];
    // 65 phrases once and 12 words four times make 65 + 48 = 113 repetitions.
    EXPECT_EQ(training->totalRepetitions, 65u + 12u * 4u);
    EXPECT_EQ(training->collectedRepetitions, 0u);
    EXPECT_EQ(training->promptsPerKind[TRAIN_KIND_DISCRETE], 1);
    // The ten digits and "." occur in phrases; "yes" does not and is the one discrete prompt. The
    // three kinds add up to the 77 prompts of the list.
    EXPECT_EQ(training->promptsPerKind[TRAIN_KIND_IN_EMBEDDED], 11);
    EXPECT_EQ(training->promptsPerKind[TRAIN_KIND_EMBEDDED], 65);
    const auto progress = env->waitForEvent(RECOG_EVENT_TRAIN_PROGRESS, 5000);
    ASSERT_TRUE(progress.has_value());
    // Preset to 9, so that the zeros expected below can come only from the event's data.
    uint32_t kindAndPercent[2] = {9, 9};
    memcpy(kindAndPercent, progress->data.data(), sizeof kindAndPercent);
    EXPECT_EQ(kindAndPercent[0], 0u);
    EXPECT_EQ(kindAndPercent[1], 0u);
}

TEST_F(TrainingTest, RepetitionCounts) {
    // The word is both the one the filter lets through and the one whose prompt is checked. An
    // empty expected value means that the word must have no prompt.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::vector<std::string> fileLines;
        bool update;
        std::string word;
        std::optional<PromptView> expected;
        std::vector<PromptView> embedded;
    };
    // Words start from 4 repetitions: two "yes" lines give 4 + 2 = 6. In the update, 7 of its own
    // and 3 phrases bring "yes" to 10 in all. In the last case 128 for each of two lines is 256,
    // which would be 0 in 8 bits.
    const Case cases[] = {
        {"a one-word line twice adds its count to the word",
         {},
         {"yes", "yes"},
         false,
         "yes",
         PromptView{"yes", 6},
         {}},
        {"a word starting with a digit counts as a digit word",
         {{"GreyFalcon_Train_DiscreteDigitRepetitions", "3"}, {"GreyFalcon_Train_DiscreteRepetitions", "5"}},
         {},
         false,
         "9am",
         PromptView{"9am", 3},
         {}},
        {"an update brings a word of three phrases up to the minimum",
         {},
         {"yes\tno", "no\tyes", "yes\tmaybe"},
         true,
         "yes",
         PromptView{"yes", 7, false, true},
         {{phrase({"yes", "no"}), 1, true},
          {phrase({"no", "yes"}), 1, true},
          {phrase({"yes", "maybe"}), 1, true}}},
        {"no discrete repetitions: no prompt and none of its phrases",
         {{"GreyFalcon_Train_DiscreteRepetitions", "0"}},
         {"yes\tno"},
         false,
         "yes",
         std::nullopt,
         {}},
        {"a phrase's repetitions stop at 255 instead of wrapping to 0",
         {{"GreyFalcon_Train_EmbeddedRepetitions", "128"}},
         {"yes\tno", "yes\tno"},
         false,
         "yes",
         PromptView{"yes", 4, false, true},
         {{phrase({"yes", "no"}), 255, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture: the discrete repetitions of 0 set by the fourth case
        // would otherwise reach the fifth, which expects 4.
        TearDown();
        SetUp();
        for (const auto& [name, value] : c.parameters)
            env->setParameter(name, value);
        start({"yes", "no", "maybe", "9am"});
        if (c.update)
            training->update = 1;
        printFile(env->flashPath("TASK.EMB"), c.fileLines);
        // The build takes the file name from the training state, not from an argument, so it has
        // to be set before the call.
        strcpy(training->embeddedFileName, "TASK.EMB");
        const std::string selected = c.word;
        // A lambda can use a static without capturing it, and so stays convertible to a plain
        // function pointer. The value is assigned separately because an initialiser would run for
        // the first case only.
        static std::string s_selected;
        s_selected = selected;
        const auto only = [](RECOG_HANDLE, const char* text) { return s_selected == text; };
        ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, only, nullptr, false), RECOG_SUCCESS);
        EXPECT_EQ(prompt(c.word), c.expected);
        std::vector<PromptView> embedded;
        for (const PromptView& p : prompts())
            if (p.embedded)
                embedded.push_back(p);
        EXPECT_EQ(embedded, c.embedded);
        // An update reports each word's discrete repetitions.
        const auto reported = env->events->events(0x101);
        if (c.update) {
            // One event, because the filter lets one word through; its text is the word and its
            // repetitions.
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].text, "yes 7");
        } else {
            EXPECT_TRUE(reported.empty());
        }
    }
}

// This filter does not shorten the list, unlike the one before it in the call: "no" keeps its
// prompt and only has its report flag cleared.
TEST_F(TrainingTest, TheWordFilterDecidesWhetherANewModelIsReported) {
    start({"yes", "no"});
    const auto notNo = [](RECOG_HANDLE, RECOG_WORD w) { return strcmp(w->text, "no") != 0; };
    ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, nullptr, notNo, false), RECOG_SUCCESS);
    std::map<std::string, int> reported;
    // The casts below rely on the list node being at the start of TRAIN_PROMPT.
    for (LIST_NODE* n = LIST_getFirst(&training->prompts); n != nullptr; n = LIST_getNext(n))
        reported[reinterpret_cast<TRAIN_PROMPT*>(n)->text] =
            reinterpret_cast<TRAIN_PROMPT*>(n)->reportNewModel;
    EXPECT_EQ(reported, (std::map<std::string, int>{{"yes", 1}, {"no", 0}}));
}

TEST_F(TrainingTest, NothingToTrainAndTooLongTexts) {
    start({"yes"});
    EXPECT_EQ(TRAIN_buildPrompts(
                  recog, vocab, [](RECOG_HANDLE, const char*) { return false; }, nullptr, false),
              RECOG_NOTHING_TO_TRAIN);
    EXPECT_TRUE(prompts().empty());
    // 744 characters is the longest text taken. One more is refused and leaves no prompt behind,
    // so the list ends with one.
    EXPECT_EQ(TRAIN_addPrompt(recog, std::string(744, 'x').c_str(), 1, true, false, false, true),
              RECOG_SUCCESS);
    EXPECT_EQ(TRAIN_addPrompt(recog, std::string(745, 'x').c_str(), 1, true, false, false, true),
              RECOG_NAME_TOO_LONG);
    EXPECT_EQ(prompts().size(), 1u);
}

TEST_F(TrainingTest, SearchingTheStringsAddsWordsAndMarksTheRest) {
    start({"yes", "no", "maybe"});
    printFile(env->flashPath("TASK.EMB"), {"yes\tno", "maybe\tno"});
    strcpy(training->embeddedFileName, "TASK.EMB");
    const auto yesOrNo = [](RECOG_HANDLE, const char* text) {
        return strcmp(text, "yes") == 0 || strcmp(text, "no") == 0;
    };
    // The last argument makes the filter apply to the phrases as well. Without it, as in the
    // repetition counts test, "yes no" stays trainable though the filter accepts only "yes".
    ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, yesOrNo, nullptr, true), RECOG_SUCCESS);
    // "maybe" is not accepted, so its phrase is not trained; it gets no prompt of its own.
    EXPECT_EQ(prompt(phrase({"maybe", "no"})), (PromptView{phrase({"maybe", "no"}), 1, true, false, true}));
    // Both words are accepted, so the phrase is trained; in the other one a single refused word is
    // enough to mark it.
    EXPECT_EQ(prompt(phrase({"yes", "no"})), (PromptView{phrase({"yes", "no"}), 1, true, false, false}));
    EXPECT_FALSE(prompt("maybe").has_value());
}

TEST_F(TrainingTest, RecordedWordsLeadTheListAndShufflingKeepsTheGroups) {
    start({"alpha", "bravo", "charlie", "delta", "echo", "fox", "golf", "yes", "no", "maybe"});
    // Four stored repetitions match the four that a plain word asks for, which makes the word
    // count as recorded.
    storeRepetitions("bravo", 4);
    storeRepetitions("delta", 4);
    storeRepetitions("echo", 3); // one repetition short: not recorded
    printFile(env->flashPath("TASK.EMB"), {"yes\tno", "no\tmaybe", "maybe\tyes"});
    strcpy(training->embeddedFileName, "TASK.EMB");
    ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, nullptr, nullptr, false), RECOG_SUCCESS);
    const std::vector<PromptView> built = prompts();
    std::vector<std::string> order;
    for (const PromptView& p : built)
        order.push_back(p.text);
    // Prompts are added alpha ... maybe; recorded plain words go to the front, the last first.
    EXPECT_EQ(order, (std::vector<std::string>{"delta", "bravo", "alpha", "charlie", "echo", "fox", "golf",
                                               "yes", "no", "maybe", phrase({"yes", "no"}),
                                               phrase({"maybe", "yes"}), phrase({"no", "maybe"})}));

    // Mark the recorded ones again (the build resets the states) and shuffle with several seeds.
    const auto groupOf = [](const PromptView& p) { return p.embedded ? 3 : p.inEmbedded ? 2 : 1; };
    bool changed = false;
    TRAIN_freePrompts(recog);
    for (uint32_t seed : {1u, 7u, 12345u, 0xDEADBEEFu}) {
        ASSERT_EQ(TRAIN_buildPrompts(recog, vocab, nullptr, nullptr, false), RECOG_SUCCESS);
        for (LIST_NODE* n = LIST_getFirst(&training->prompts); n != nullptr; n = LIST_getNext(n)) {
            auto* p = reinterpret_cast<TRAIN_PROMPT*>(n);
            p->state = (strcmp(p->text, "bravo") == 0 || strcmp(p->text, "delta") == 0)
                           ? TRAIN_PROMPT_RECORDED
                           : TRAIN_PROMPT_TO_RECORD;
        }
        // The same seeds are used in each run, so a failure can be repeated.
        train::randomizePrompts(training, seed);
        const std::vector<PromptView> shuffled = prompts();
        ASSERT_EQ(shuffled.size(), built.size());
        // Recorded prompts keep their places at the head; the shuffle moves only what comes after
        // them.
        EXPECT_EQ(shuffled[0].text, "delta");
        EXPECT_EQ(shuffled[1].text, "bravo");
        std::multiset<std::string> before, after;
        for (size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(groupOf(shuffled[i]), groupOf(built[i])) << "position " << i;
            before.insert(built[i].text);
            after.insert(shuffled[i].text);
            // One moved prompt under one of the seeds is enough, as a single shuffle may happen to
            // give back the order it started from.
            changed = changed || shuffled[i].text != built[i].text;
        }
        // Equal multisets show that the shuffle neither lost nor doubled a prompt.
        EXPECT_EQ(before, after);
        // Empties the list, so that the build for the next seed does not add to this one.
        TRAIN_freePrompts(recog);
    }
    EXPECT_TRUE(changed) << "no seed moved a prompt";
}

TEST_F(TrainingTest, ForcedEmbeddedRetrainByMode) {
    start({"stop", "one", "two", "three"});
    BUILDGRAMMAR_setControlWord(0, word("stop")->wordId);
    const TRAIN_EMBEDDED_STRINGS strings = {
        {phrase({"stop", "one"}), 0, 0},
        {phrase({"three"}), 0, 0},
        {phrase({"^dnu^three", "one"}), 0, 1},
        {phrase({"two", "one"}), 0, 0},
    };
    struct Case {
        const char* mode;
        std::map<std::string, bool> marked;
    };
    // Mode 1 marks the words of trainable phrases with at least two words; mode 2 does the same
    // but spares control word 0, "stop". "three" is never marked, as it occurs only alone and in a
    // phrase that is not to be trained.
    const Case cases[] = {
        {"0", {{"stop", false}, {"one", false}, {"two", false}, {"three", false}}},
        {"1", {{"stop", true}, {"one", true}, {"two", true}, {"three", false}}},
        {"2", {{"stop", false}, {"one", true}, {"two", true}, {"three", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        // The marks stay on the words between calls, so those of the previous mode have to be
        // cleared first.
        for (const auto& entry : c.marked)
            word(entry.first)->needsEmbeddedRetrain = 0;
        env->setParameter("GreyFalcon_Train_ForceEmbeddedRetrain", c.mode);
        ASSERT_EQ(TRAIN_forceEmbeddedRetrain(recog, 64, strings), RECOG_SUCCESS);
        for (const auto& [text, marked] : c.marked)
            EXPECT_EQ(word(text)->needsEmbeddedRetrain != 0, marked) << text;
    }
    // One word per line leaves every phrase below two words.
    word("one")->needsEmbeddedRetrain = 0;
    env->setParameter("GreyFalcon_Train_ForceEmbeddedRetrain", "1");
    // With a limit of 1 even "stop one" and "two one" count as single words, so mode 1 finds
    // nothing to mark.
    ASSERT_EQ(TRAIN_forceEmbeddedRetrain(recog, 1, strings), RECOG_SUCCESS);
    EXPECT_FALSE(word("one")->needsEmbeddedRetrain);
}

} // namespace
} // namespace traintest
