// An error utterance counted by the tracker asks the running adaptation thread to check its
// trigger again (INITIATE on its queue); an utterance without errors does not.
#include "lib_vextrel/recognit/adaptation/tests/AdaptationTestSupport.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

const wchar_t* const INITIATE_LINE = L"ADAPT:Received a INITIATE message while in the IDLE state.";

class WerAdaptationTest : public adapttest::AdaptationTest {
protected:
    void SetUp() override {
        AdaptationTest::SetUp();
        env->setParameter("GreyFalcon_Adapt_PrintDebugLevel", "1");
        startAdaptation({"one", "two", "three", "four"});
        ASSERT_FALSE(HasFatalFailure());
        // Four words: two-word hints have 16 >= 10 combinations.
        RECOG_GRAMMAR grammar = RECOGDAT_createGrammar(recog);
        ASSERT_NE(grammar, nullptr);
        loop = RECOGDAT_addNode(grammar, "loop", 1);
        for (const char* text : {"one", "two", "three", "four"})
            ASSERT_NE(RECOGDAT_addLink(grammar, loop, loop, word(text)), nullptr);
    }

    // The hint "onetwo" and the words said from frame on; the next hint set ends the utterance.
    void utterance(const std::vector<std::string>& said, uint32_t frame) {
        const std::vector<std::string> hints{"onetwo"};
        ASSERT_EQ(WER_onInitHint(recog, &hints, loop, 0, false), RECOG_SUCCESS);
        for (const std::string& text : said) {
            RECOG_WORD_RESULT w{};
            w.hVocabWord = word(text);
            w.u32AbsoluteStartFrame = frame;
            frame += 40;
            ASSERT_EQ(WER_onReportRecognition(recog, &w), RECOG_SUCCESS);
        }
        ASSERT_EQ(WER_onInitHint(recog, &hints, loop, 0, false), RECOG_SUCCESS);
    }

    RECOG_GRAMMAR_NODE_HANDLE loop = nullptr;
};

TEST_F(WerAdaptationTest, AnErrorUtteranceInitiatesTheAdaptation) {
    // No errors: counted, nothing sent.
    utterance({"one", "two"}, 100);
    // A substitution: sent.
    utterance({"one", "three"}, 300);
    ASSERT_EQ(recog->wordErrorRates->utterancesCounted, 2u);
    ASSERT_TRUE(env->log().waitFor(INITIATE_LINE, 1, 5000ms));
    // The queue keeps its order: one more INITIATE arrives as the second, so nothing else came
    // before it.
    ASSERT_EQ(ADAPT_initiate(recog), RECOG_SUCCESS);
    ASSERT_TRUE(env->log().waitFor(INITIATE_LINE, 2, 5000ms));
    EXPECT_EQ(env->log().count(INITIATE_LINE), 2u);
}

} // namespace
