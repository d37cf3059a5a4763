// Test support of the word-error-rate tracker: an instance record with a vocabulary of content
// words (and the speaker-independent ones), its tracker, small grammars, recognitions and hint
// sequences by word text, and word results as the decoder reports them.
#pragma once

#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wertest {

class WerTest : public vocabtest::VocabTest {
protected:
    void SetUp() override {
        VocabTest::SetUp();
        vocab = makeVocab({"one", "two", "three", "four", "five", "a", "ab", "b"});
        // A whole instance has its own tracker; a bare instance record gets one here.
        if (recog->wordErrorRates == nullptr) {
            ASSERT_EQ(WER_init(recog), RECOG_SUCCESS);
        }
        tracker = recog->wordErrorRates;
        ASSERT_NE(tracker, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(WER_shutdown(recog), RECOG_SUCCESS);
        VocabTest::TearDown();
    }

    // A word of the vocabulary: "G" is the garbage word, "WC" the wildcard word, "SIL" silence.
    RECOG_WORD word(const std::string& text) {
        const std::string name = text == "G"     ? "&GARBAGE00"
                                 : text == "WC"  ? "&WC"
                                 : text == "SIL" ? "&SIL"
                                                 : text;
        RECOG_WORD found = RECOGDAT_findWordNode(vocab, name.c_str());
        EXPECT_NE(found, nullptr) << text;
        return found;
    }

    // "two" accepted, "two-" rejected, "two~" rejected but accepted due to a hint.
    RECOG_WER_RECOGNITION_INFO recognition(std::string text, uint32_t startFrame = 0) {
        RECOG_WER_RECOGNITION_INFO r;
        r.accepted = 1;
        if (!text.empty() && (text.back() == '-' || text.back() == '~')) {
            r.accepted = 0;
            r.dialogAccepted = text.back() == '~';
            text.pop_back();
        }
        r.word = word(text);
        r.startFrame = startFrame;
        return r;
    }
    std::vector<RECOG_WER_RECOGNITION_INFO> recognitions(const std::vector<std::string>& texts) {
        std::vector<RECOG_WER_RECOGNITION_INFO> list;
        uint32_t frame = 100;
        for (const std::string& text : texts)
            list.push_back(recognition(text, frame += 40));
        return list;
    }
    // "*" is a wildcard position.
    WER_HINT_SEQUENCE hintSequence(const std::vector<std::string>& texts) {
        WER_HINT_SEQUENCE sequence;
        for (const std::string& text : texts) {
            RECOG_WER_HINT_INFO hint;
            hint.isWildcard = text == "*";
            hint.word = hint.isWildcard ? tracker->wildcardWord : word(text);
            sequence.push_back(hint);
        }
        return sequence;
    }
    static std::string textOf(const RECOG_WORD_STRUCT* w) { return w != nullptr ? w->text : "-"; }
    static std::string sequenceText(const WER_HINT_SEQUENCE& sequence) {
        std::string text;
        for (const RECOG_WER_HINT_INFO& hint : sequence)
            text += (text.empty() ? "" : " ") + textOf(hint.word);
        return text;
    }

    // A grammar whose first node loops over every given word, returning that node.
    RECOG_GRAMMAR_NODE_HANDLE loopGrammar(const std::vector<std::string>& texts) {
        RECOG_GRAMMAR grammar = RECOGDAT_createGrammar(recog);
        EXPECT_NE(grammar, nullptr);
        RECOG_GRAMMAR_NODE_HANDLE node = RECOGDAT_addNode(grammar, "loop", 1);
        for (const std::string& text : texts)
            EXPECT_NE(RECOGDAT_addLink(grammar, node, node, word(text)), nullptr);
        return node;
    }

    // A word result as the decoder reports it: accepted, rejected ('-') or accepted due to a
    // hint ('~'), with a level of energyMargin dB above the background.
    RECOG_WORD_RESULT wordResult(std::string text, uint32_t startFrame, float energyMargin = 20.0f) {
        RECOG_WORD_RESULT w{};
        w.i32Status = RECOG_WORD_STATUS_ACCEPT;
        if (!text.empty() && (text.back() == '-' || text.back() == '~')) {
            w.bRejected = 1;
            w.i32Status =
                text.back() == '~' ? RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT : RECOG_WORD_STATUS_REJECT;
            text.pop_back();
        }
        w.hVocabWord = word(text);
        w.bRealWord = w.hVocabWord->isContent;
        w.u32AbsoluteStartFrame = startFrame;
        w.u32Length = 30;
        w.fBackgroundLevel = 60.0f;
        w.fMaxEnergy = 60.0f + energyMargin;
        return w;
    }

    RECOG_VOCAB vocab = nullptr;
    WER_TRACKER* tracker = nullptr;
};

} // namespace wertest
