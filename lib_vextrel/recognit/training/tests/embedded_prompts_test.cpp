// The embedded training prompts of a vocabulary: the words of phrases of two or more words from the
// task's embedded-strings file are marked for retraining, control words left alone.
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"

namespace vocabtest {
namespace {

TEST_F(VocabTest, EmbeddedTrainingMarksWordsOfPhrasesOfTwoOrMoreWords) {
    RECOG_VOCAB vocab = makeVocab({"one", "two", "three", "stop"});
    BUILDGRAMMAR_setControlWord(0, RECOGDAT_findWordNode(vocab, "stop")->wordId);
    // The last line has no newline and is not used.
    testsupport::writeFile((root / "flash" / "TASK.EMB").string(),
                           "\tone\ttwo\t\r\n\tthree\t\n\tstop\tone\t\n\tthree\ttwo");
    ASSERT_EQ(RECOG_buildEmbeddedTrainingPrompts(recog), RECOG_SUCCESS);
    EXPECT_TRUE(RECOGDAT_findWordNode(vocab, "one")->needsEmbeddedRetrain);
    EXPECT_TRUE(RECOGDAT_findWordNode(vocab, "two")->needsEmbeddedRetrain);
    EXPECT_FALSE(RECOGDAT_findWordNode(vocab, "three")->needsEmbeddedRetrain);
    // Control words are left unmarked in the default mode 2.
    EXPECT_FALSE(RECOGDAT_findWordNode(vocab, "stop")->needsEmbeddedRetrain);
}

} // namespace
} // namespace vocabtest
