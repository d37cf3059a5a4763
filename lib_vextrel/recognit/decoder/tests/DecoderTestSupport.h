// Test support of the decoder: content words whose hand-built models favour one codeword each,
// grammars over them, VQ frame streams made of those codewords, and an instance record with its
// decoder system (no thread).
#pragma once

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/intake/SPCHDET.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace decodertest {

// Costs of the hand-built models: the favoured codeword is likely, every other one is not.
inline constexpr uint16_t FAVOURED_COST = 200;
inline constexpr uint16_t OTHER_COST = 4000;

// The score of one frame of the favoured codeword (weights 253, 1, 1 over it and two others) under a
// state that favours it: -(200 * 253 + 4000 + 4000) * 4 >> 8.
inline constexpr int32_t MATCHING_FRAME_SCORE = -916;

// A content word whose model of `states` states favours `codeword` in every state and stream.
inline RECOG_WORD addModelledWord(RECOG_VOCAB vocab, const std::string& text, int8_t codeword,
                                  uint32_t states, uint32_t id) {
    RECOG_WORD word = RECOGDAT_addWord(vocab, text.c_str(), RECOG_WORD_TYPE_CONTENT, false, 0.0f, id);
    EXPECT_NE(word, nullptr);
    const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
    MODEL_WORD_MODEL* model = nullptr;
    EXPECT_EQ(RECOG_SUCCESS, MODEL_createModel(text.c_str(), counts, states, &model, true));
    for (uint32_t s = 0; s < states; ++s)
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            for (uint32_t n = 0; n < 32; ++n)
                model->paDistributions[s]->apStream[k][n] =
                    n == static_cast<uint32_t>(codeword) ? FAVOURED_COST : OTHER_COST;
    EXPECT_EQ(RECOG_SUCCESS, MODEL_appendToArray(&word->models, model));
    EXPECT_EQ(RECOG_SUCCESS, MODEL_addReference(model));
    return word;
}

// A grammar of slots: slot i links node i to node i + 1 by each of its words; the last slot ends
// in the terminal node. Compiled.
inline RECOG_GRAMMAR makeSlotGrammar(RECOG_HANDLE recog, RECOG_VOCAB vocab,
                                     const std::map<std::string, RECOG_WORD>& words,
                                     const std::vector<std::vector<std::string>>& slots) {
    RECOG_GRAMMAR grammar = nullptr;
    EXPECT_EQ(RECOG_SUCCESS, RECOG_createGrammar(recog, vocab, &grammar));
    RECOG_GRAMMAR_NODE_HANDLE from = nullptr;
    EXPECT_EQ(RECOG_SUCCESS, RECOG_addGrammarNode(grammar, 0, "START_NODE", &from));
    for (size_t i = 0; i < slots.size(); ++i) {
        RECOG_GRAMMAR_NODE_HANDLE to = nullptr;
        if (i + 1 < slots.size()) {
            const std::string name = "Node" + std::to_string(i);
            EXPECT_EQ(RECOG_SUCCESS,
                      RECOG_addGrammarNode(grammar, static_cast<int32_t>(i + 1), name.c_str(), &to));
        }
        for (const std::string& text : slots[i])
            EXPECT_EQ(RECOG_SUCCESS, RECOG_addGrammarLink(grammar, words.at(text), from, to, nullptr));
        from = to;
    }
    EXPECT_EQ(RECOG_SUCCESS, RECOG_compileGrammar(grammar, false));
    return grammar;
}

class DecoderTest : public configtest::ConfigTest {
public:
    // The recognised word texts and lengths.
    static std::vector<std::pair<std::string, uint32_t>> wordsOf(const DECODER_RESULT_LIST& results) {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (uint32_t i = 0; i < results.u32Count; ++i)
            out.emplace_back(results.aWords[i].hVocabWord->text, results.aWords[i].u32Length);
        return out;
    }

protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
        recog = RECOGDAT_createInstanceRecord();
        ASSERT_NE(recog, nullptr);
        ASSERT_EQ(RECOG_SUCCESS, DECODER_createSystem(recog));
        vocab = RECOGDAT_createVocab(recog);
        ASSERT_NE(vocab, nullptr);
    }
    void TearDown() override {
        DECODER_destroySystem(recog);
        RECOGDAT_destroyInstanceRecord(recog);
        LOGMATH_freeTables();
        ConfigTest::TearDown();
    }

    RECOG_DECODER_STRUCT* online() { return &recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER]; }
    RECOG_DECODER_STRUCT* offline() { return &recog->decoder->recogDecoderStruct[RECOGDAT_OFFLINE_DECODER]; }

    RECOG_WORD addWord(const std::string& text, int8_t codeword, uint32_t states = 3) {
        return words[text] =
                   addModelledWord(vocab, text, codeword, states, static_cast<uint32_t>(words.size() + 1));
    }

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
    RECOG_GRAMMAR makeGrammar(const std::vector<std::vector<std::string>>& slots) {
        return makeSlotGrammar(recog, vocab, words, slots);
    }

    // One VQ frame: every stream's nearest codeword c (weight 253), then c + 1 and c + 2 (weight 1).
    static FEVQ_FRAME frameOf(int8_t codeword) {
        FEVQ_FRAME frame{};
        for (auto& stream : frame.aStream) {
            stream[0] = {codeword, 253};
            stream[1] = {static_cast<int8_t>(codeword + 1), 1};
            stream[2] = {static_cast<int8_t>(codeword + 2), 1};
        }
        return frame;
    }

    // Runs of frames: (codeword, count) pairs in order.
    static std::vector<FEVQ_FRAME> stream(const std::vector<std::pair<int8_t, int>>& runs) {
        std::vector<FEVQ_FRAME> frames;
        for (const auto& [codeword, count] : runs)
            for (int i = 0; i < count; ++i)
                frames.push_back(frameOf(codeword));
        return frames;
    }

    // The offline decode of the frames over the grammar; its status.
    RECOG_STATUS decodeOffline(RECOG_GRAMMAR grammar, const std::vector<FEVQ_FRAME>& frames,
                               DECODER_RESULT_LIST* results) {
        DECODER_cleanup(recog, offline());
        DECODER_initOffline(recog, grammar);
        std::vector<const FEVQ_FRAME*> pointers;
        for (const FEVQ_FRAME& frame : frames)
            pointers.push_back(&frame);
        const DECODER_OBSERVATION_LIST list{static_cast<uint16_t>(pointers.size()), pointers.data()};
        return DECODER_decodeOffline(recog, &list, results);
    }

    // Feeds the frames to the online frame step as padded speech, then one frame that is not.
    void decodeOnline(const std::vector<FEVQ_FRAME>& frames, bool endWithSilence = true) {
        RECOG_DECODER_STRUCT* pds = online();
        for (size_t i = 0; i < frames.size() && !pds->bEndOfUtterance; ++i) {
            pds->currentFrame.dwFrameNumber = static_cast<uint32_t>(i);
            pds->currentFrame.dwTickCount = static_cast<uint32_t>(1000 + i * 12);
            pds->currentFrame.speechInfo.ePaddedSpeech = SPCHDET_DETECT_ON;
            pds->currentFrame.vqFrame = frames[i];
            DECODER_processFrame(recog, pds);
        }
        if (endWithSilence && !pds->bEndOfUtterance) {
            pds->currentFrame.dwFrameNumber = static_cast<uint32_t>(frames.size());
            pds->currentFrame.speechInfo.ePaddedSpeech = SPCHDET_DETECT_OFF;
            DECODER_processFrame(recog, pds);
        }
    }

    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    std::map<std::string, RECOG_WORD> words;
};

} // namespace decodertest
