// Test support of the decoder's results: a silence word, a loop grammar and the online decode of
// a frame stream through the thread-less frame step, which ends with the word results.
#pragma once

#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"

#include <string>
#include <vector>

namespace decodertest {

class DecoderResultsTest : public DecoderTest {
protected:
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
