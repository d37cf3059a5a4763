// The operator's error-rate file: written with 27 fields a record and read back by the engine and
// by an independent Python reader, replaced as a whole under the encoded operator name, other
// operators' files left alone, damaged lines and other versions, and the reset of all statistics.
#include "lib_vextrel/recognit/wer/tests/WerTestSupport.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <sys/stat.h>

#include <fstream>

namespace wertest {
namespace {

// Exercises the writing, loading and resetting of per-word error statistics against real files in
// the test's flash folder. Tests either fill tracker->wordStats directly through add() or place a
// prepared text file in the folder, call one of the WER file functions, then compare the tracker,
// the file's bytes and the debug lines. The current operator on recog selects the file, so tests
// switch operators by freeing the user and creating another. The tracker also remembers in
// loadedFileName what it loaded, which makes the order of loads, edits and operator changes
// matter.
class WerFileTest : public WerTest {
protected:
    void SetUp() override {
        WerTest::SetUp();
        ASSERT_NE(RECOGDAT_createUser(recog, "op1", 0), nullptr);
    }

    std::string flash(const std::string& name) const { return (root / "flash" / name).string(); }

    // The returned reference points into the wordStats vector, so a later add() may reallocate and
    // leave it dangling; finish with one record before adding the next. "*" takes the tracker's
    // own wildcard word instead of a vocabulary lookup. The word must exist, because its type is
    // read through the pointer.
    WER_WORD_STATS& add(const std::string& text) {
        WER_WORD_STATS s;
        s.word = text == "*" ? tracker->wildcardWord : word(text);
        s.text = text;
        s.type = s.word->type;
        tracker->wordStats.push_back(s);
        return tracker->wordStats.back();
    }

    // An unexpected exit code fails the test with the script's output as the message, but the
    // lines are still returned, so the caller's comparison runs as well.
    std::vector<std::string> pythonRead(const std::string& path, int expectedExit = 0) {
        const auto result = testsupport::run({"/usr/bin/python3", ERROR_RATE_FILE_SCRIPT, "read", path});
        EXPECT_EQ(result.exitCode, expectedExit) << result.output;
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // A file that is missing gives 0, so two missing files would compare equal.
    static ino_t inodeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
};

// Every field of "one" that is set gets a value of its own, so two columns exchanged by the writer
// or the reader would show. The 27 fields are the record version, the word, eight counts, the
// margin sum and sixteen categories.
TEST_F(WerFileTest, WrittenStatisticsReadBackWithEveryField) {
    WER_WORD_STATS& one = add("one");
    one.observations = 31;
    one.deletions = 2;
    one.insertions = 3;
    one.falseRejects = 4;
    one.substitutions = 5;
    one.doubleSubstitutions = 6;
    one.matchCount = 24;
    one.hintLengthSum = 72;
    one.energyMarginSum = 512.25f;
    for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k)
        one.categories[k] = 100 + k;
    // From here on the reference `one` may be dangling and is not used again.
    add("*").observations = 7;
    add("two").energyMarginSum = 0.1f;
    ASSERT_EQ(WER_writeErrorRates(recog), RECOG_SUCCESS);

    const std::string text = testsupport::readFile(flash("op1_rewan.dat"));
    // The version line "1\n" has its newline at index 1. Searching from index 2 skips it and finds
    // the end of the first record, so the compared text is the version line plus that record. The
    // margin is padded to 20 characters with 15 decimals, which puts one space before 512.25.
    EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1),
              "1\n1,one,31,2,3,4,5,6,24,72, 512.250000000000000,100,101,102,103,104,105,106,107,108,109,110,"
              "111,112,113,114,115\n");
    // The margin sum keeps its single-precision value, as printf writes it.
    EXPECT_NE(text.find(",   0.100000001490116,"), std::string::npos) << text;
    // The script prints margins with six decimals, so 0.100000001490116 in the file appears here
    // as 0.100000.
    EXPECT_EQ(pythonRead(flash("op1_rewan.dat")),
              (std::vector<std::string>{
                  "word=one observations=31 deletions=2 insertions=3 falseRejects=4 substitutions=5 "
                  "doubleSubstitutions=6 matchCount=24 hintLengthSum=72 energyMarginSum=512.250000 "
                  "categories=100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115",
                  "word=* observations=7 deletions=0 insertions=0 falseRejects=0 substitutions=0 "
                  "doubleSubstitutions=0 matchCount=0 hintLengthSum=0 energyMarginSum=0.000000 "
                  "categories=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                  "word=two observations=0 deletions=0 insertions=0 falseRejects=0 substitutions=0 "
                  "doubleSubstitutions=0 matchCount=0 hintLengthSum=0 energyMarginSum=0.100000 "
                  "categories=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}));

    // Read back into an empty tracker: the same records in the same order, the wildcard word's too.
    const std::vector<WER_WORD_STATS> written = tracker->wordStats;
    // The copy in `written` has to be taken before this call, which writes the file once more and
    // empties the tracker. The load below can then get its records only from the file.
    ASSERT_EQ(WER_saveAndClear(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    ASSERT_EQ(tracker->wordStats.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const WER_WORD_STATS& a = written[i];
        const WER_WORD_STATS& b = tracker->wordStats[i];
        EXPECT_EQ(b.word, a.word) << a.text;
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(b.observations, a.observations);
        EXPECT_EQ(b.deletions, a.deletions);
        EXPECT_EQ(b.insertions, a.insertions);
        EXPECT_EQ(b.falseRejects, a.falseRejects);
        EXPECT_EQ(b.substitutions, a.substitutions);
        EXPECT_EQ(b.doubleSubstitutions, a.doubleSubstitutions);
        EXPECT_EQ(b.matchCount, a.matchCount);
        EXPECT_EQ(b.hintLengthSum, a.hintLengthSum);
        // Exact equality holds even for 0.1f: the 15 decimals in the file are enough to give the
        // same single-precision value again.
        EXPECT_EQ(b.energyMarginSum, a.energyMarginSum);
        EXPECT_TRUE(std::equal(std::begin(a.categories), std::end(a.categories), std::begin(b.categories)));
    }
    // The file stays: it is replaced when the statistics are written again.
    EXPECT_TRUE(testsupport::fileExists(flash("op1_rewan.dat")));
}

// Covers three properties of a write: which operator names are accepted, how they are encoded, and
// that an existing file is replaced rather than overwritten in place.
TEST_F(WerFileTest, TheFileIsReplacedWholeUnderTheEncodedOperatorName) {
    // A name that would climb out of the folder is refused: nothing is written.
    RECOGDAT_freeUser(recog->user);
    ASSERT_NE(RECOGDAT_createUser(recog, "../op", 0), nullptr);
    std::string name;
    EXPECT_FALSE(WER_buildFileName(recog, &name));
    add("one").observations = 1;
    EXPECT_EQ(WER_writeErrorRates(recog), RECOG_FAILURE);
    // The refused record is dropped so that the next add() becomes wordStats[0], which is changed
    // by index further down.
    tracker->wordStats.clear();

    RECOGDAT_freeUser(recog->user);
    ASSERT_NE(RECOGDAT_createUser(recog, "op/2 x", 0), nullptr);
    ASSERT_TRUE(WER_buildFileName(recog, &name));
    // The slash becomes "$S" and the space "$_": "op/2 x" gives "op$S2$_x" before the suffix.
    EXPECT_EQ(name, "op$S2$_x_rewan.dat");

    add("one").observations = 1;
    ASSERT_EQ(WER_writeErrorRates(recog), RECOG_SUCCESS);
    ASSERT_TRUE(testsupport::fileExists(flash(name)));
    // An unencoded slash would have made "op" a subfolder.
    EXPECT_FALSE(std::filesystem::exists(root / "flash" / "op"));

    // A reader of the old file keeps the old content: the new one took its place by a rename.
    std::ifstream before(flash(name));
    // The stream opened above keeps the old file alive after it is replaced, so its inode number
    // cannot be reused for the new file and the comparison below is reliable.
    const ino_t oldInode = inodeOf(flash(name));
    tracker->wordStats[0].observations = 2;
    ASSERT_EQ(WER_writeErrorRates(recog), RECOG_SUCCESS);
    EXPECT_NE(inodeOf(flash(name)), oldInode);
    std::string oldText((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    EXPECT_NE(oldText.find("1,one,1,"), std::string::npos);
    EXPECT_NE(testsupport::readFile(flash(name)).find("1,one,2,"), std::string::npos);
    // No temporary file is left.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "flash")) {
        (void)entry;
        ++files;
    }
    // The single entry is the encoded operator's file; the refused write for "../op" left nothing
    // in the folder either.
    EXPECT_EQ(files, 1u);
}

// Runs load, save and reset for op1 while op2's file lies in the same folder, and compares op2's
// bytes after each of them.
TEST_F(WerFileTest, AnotherOperatorsFileIsNeverTouched) {
    const std::string other =
        "1\n1,two,5,0,0,0,0,0,5,10, 100.000000000000000,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    testsupport::writeFile(flash("op2_rewan.dat"), other);
    testsupport::writeFile(flash("op1_rewan.dat"),
                           "1\n1,one,3,0,0,0,0,0,3,6,  60.000000000000000,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");

    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    ASSERT_EQ(tracker->wordStats.size(), 1u);
    EXPECT_EQ(tracker->wordStats[0].text, "one");
    EXPECT_EQ(testsupport::readFile(flash("op2_rewan.dat")), other);

    // A changed count, 3 to 4, proves that op1's file really was rewritten while op2's stayed the
    // same.
    tracker->wordStats[0].observations = 4;
    ASSERT_EQ(WER_saveAndClear(recog), RECOG_SUCCESS);
    EXPECT_EQ(testsupport::readFile(flash("op2_rewan.dat")), other);
    EXPECT_NE(testsupport::readFile(flash("op1_rewan.dat")).find("1,one,4,"), std::string::npos);

    ASSERT_EQ(WER_resetErrorRates(recog), RECOG_SUCCESS);
    EXPECT_FALSE(testsupport::fileExists(flash("op1_rewan.dat")));
    EXPECT_EQ(testsupport::readFile(flash("op2_rewan.dat")), other);
}

// The file still says 3 observations when memory says 9, so a second load that read it again would
// lose six observations. Loading for op3, which has no file, must still empty the tracker, or
// op1's counts would end up under op3's name.
TEST_F(WerFileTest, ALoadKeepsStatisticsNotYetWrittenForTheSameOperator) {
    testsupport::writeFile(flash("op1_rewan.dat"),
                           "1\n1,one,3,0,0,0,0,0,3,6,  60.000000000000000,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    ASSERT_EQ(tracker->wordStats.size(), 1u);
    tracker->wordStats[0].observations = 9;
    // Recognition starts again while the decoder is inactive: the newer statistics stay.
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    EXPECT_EQ(tracker->wordStats[0].observations, 9);

    // Another operator's load does not carry them over.
    RECOGDAT_freeUser(recog->user);
    ASSERT_NE(RECOGDAT_createUser(recog, "op3", 0), nullptr);
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
}

// Each bad line spoils one thing only, and the damaged ones use the known word "two", so the word
// itself cannot be the reason for refusal. The good record at the end shows that reading goes on
// after every refusal.
TEST_F(WerFileTest, DamagedLinesAreRefusedWithoutLosingTheRest) {
    const std::string good = "1,one,3,0,0,0,0,0,3,6,  60.000000000000000,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    testsupport::writeFile(
        flash("op1_rewan.dat"),
        "1\n" + good +
            "1,two,3,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"       // 26 fields
            "2,two,3,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"     // record version
            "1,two,x,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"     // not a count
            "1,two,-3,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"    // negative
            "1,two,3,0,0,0,0,0,3,6,nan,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"      // margin
            "1,six,3,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"     // unknown word
            "1,one,9,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"     // repeated
            "1,three,2,1,0,0,0,0,1,2,20.5,1,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0\n"); // good
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    ASSERT_EQ(tracker->wordStats.size(), 2u);
    EXPECT_EQ(tracker->wordStats[0].text, "one");
    // The first record of a repeated word wins: 3 observations, not the 9 of the later line.
    EXPECT_EQ(tracker->wordStats[0].observations, 3);
    EXPECT_EQ(tracker->wordStats[1].word, word("three"));
    EXPECT_EQ(tracker->wordStats[1].deletions, 1);
    EXPECT_EQ(tracker->wordStats[1].energyMarginSum, 20.5f);
    // The second 1 among the category fields stands at index 8, which checks that the columns are
    // not shifted.
    EXPECT_EQ(tracker->wordStats[1].categories[8], 1);
    EXPECT_EQ(debugLinesHolding(L"is damaged - skipped"), 5u);
    EXPECT_EQ(debugLinesHolding(L"WER: error rate file line 8: word 'six' not in the vocabulary - skipped."),
              1u);
    EXPECT_EQ(debugLinesHolding(L"WER: error rate file line 9: word 'one' repeated - skipped."), 1u);
}

// A version mismatch also drops what was in memory: the record for "one" goes, and "two" from the
// file is not taken in.
TEST_F(WerFileTest, AFileOfAnotherVersionResetsTheStatistics) {
    add("one").observations = 5;
    testsupport::writeFile(flash("op1_rewan.dat"),
                           "2\n1,two,3,0,0,0,0,0,3,6,60.0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
    EXPECT_EQ(debugLinesHolding(L"WER: error rate file version incorrect - resetting error counts."), 1u);

    // No file: the statistics in memory stay.
    add("one").observations = 5;
    // With no loaded file name remembered, the load has no sign that the statistics belong to
    // another operator, so a missing file leaves them in place.
    tracker->loadedFileName.clear();
    std::filesystem::remove(flash("op1_rewan.dat"));
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    EXPECT_EQ(tracker->wordStats.size(), 1u);
}

// The statistics are cleared only after a successful write, so counts survive when the folder is
// gone. Having no operator is not a failure: the call returns success and discards them.
TEST_F(WerFileTest, AFailedWriteKeepsTheStatistics) {
    add("one").observations = 5;
    std::filesystem::remove_all(root / "flash");
    EXPECT_EQ(WER_saveAndClear(recog), RECOG_FAILURE);
    EXPECT_EQ(tracker->wordStats.size(), 1u);

    // Without an operator nothing is written and the statistics go.
    std::filesystem::create_directories(root / "flash");
    // The folder was made again first, so the empty folder checked below is due to the absent
    // operator and not to a failed write.
    RECOGDAT_freeUser(recog->user);
    EXPECT_EQ(WER_saveAndClear(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
    EXPECT_TRUE(std::filesystem::is_empty(root / "flash"));
}

// The file is written before the reset so that there is something to delete. The final load shows
// that the reset reached the disk: a file left behind would have brought "one" back.
TEST_F(WerFileTest, ResetClearsEverythingAndDeletesTheOperatorsFile) {
    add("one").observations = 5;
    tracker->recognitions = recognitions({"one", "two"});
    tracker->hintSequences = {hintSequence({"one", "two"})};
    tracker->utteranceStartFrame = 140;
    ASSERT_EQ(WER_writeErrorRates(recog), RECOG_SUCCESS);
    ASSERT_EQ(WER_resetErrorRates(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
    EXPECT_TRUE(tracker->recognitions.empty());
    EXPECT_TRUE(tracker->hintSequences.empty());
    EXPECT_EQ(tracker->utteranceStartFrame, 0u);
    EXPECT_FALSE(testsupport::fileExists(flash("op1_rewan.dat")));
    // Nothing comes back from the file.
    ASSERT_EQ(WER_loadErrorRates(recog), RECOG_SUCCESS);
    EXPECT_TRUE(tracker->wordStats.empty());
}

} // namespace
} // namespace wertest
