// Test support of the decoder's results: a silence word, a loop grammar and the online decode of
// a frame stream through the thread-less frame step, which ends with the word results.
#pragma once

#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"

#include <string>
#include <vector>

namespace decodertest {

class DecoderResultsTest : public DecoderTest {
protected:
    // "&SIL" with a one-state model favouring codeword 0.
    void addSilence() {
        RECOG_WORD silence =
            RECOGDAT_addWord(vocab, "&SIL", RECOG_WORD_TYPE_SILENCE, false, 0.0f, RECOG_WORD_ID_SILENCE);
        ASSERT_NE(silence, nullptr);
        const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
        MODEL_WORD_MODEL* model = nullptr;
        ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel("&SIL", counts, 1, &model, true));
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            for (uint32_t n = 0; n < 32; ++n)
                model->paDistributions[0]->apStream[k][n] = n == 0 ? FAVOURED_COST : OTHER_COST;
        ASSERT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&silence->models, model));
        MODEL_addReference(model);
        words["&SIL"] = silence;
    }

    // One node whose links lead back to it, one per word.
    RECOG_GRAMMAR makeLoop(const std::vector<std::string>& texts) {
        RECOG_GRAMMAR grammar = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, RECOG_createGrammar(recog, vocab, &grammar));
        RECOG_GRAMMAR_NODE_HANDLE node = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, RECOG_addGrammarNode(grammar, 0, "START_NODE", &node));
        for (const std::string& text : texts)
            EXPECT_EQ(RECOG_SUCCESS, RECOG_addGrammarLink(grammar, words.at(text), node, node, nullptr));
        EXPECT_EQ(RECOG_SUCCESS, RECOG_compileGrammar(grammar, false));
        return grammar;
    }

    // Sets up the online record for the grammar and an utterance with the hints, then decodes the
    // frames; the word results are in the record.
    void decodeWithHints(RECOG_GRAMMAR grammar, const std::vector<FEVQ_FRAME>& frames,
                         const std::vector<std::string>& hints = {}) {
        RECOG_DECODER_STRUCT* pds = online();
        DECODER_cleanup(recog, pds);
        DECODER_InitForRecog(recog, pds, grammar);
        ASSERT_EQ(RECOG_SUCCESS, DECODER_InitForUtterance(recog, pds, grammar, grammar->firstNode, nullptr));
        ASSERT_EQ(RECOG_SUCCESS, DECODER_initHints(recog, pds, grammar->firstNode, 0, &hints, false));
        decodeOnline(frames);
    }

    // The result records' texts and statuses in spoken order.
    std::vector<std::pair<std::string, int32_t>> statuses() {
        std::vector<std::pair<std::string, int32_t>> out;
        for (int32_t i = 0; i < online()->i32ResultCount; ++i)
            out.emplace_back(online()->aWordResults[i].hVocabWord->text, online()->aWordResults[i].i32Status);
        return out;
    }
};

} // namespace decodertest
