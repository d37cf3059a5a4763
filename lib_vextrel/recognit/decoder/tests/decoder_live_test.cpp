// Live recognition: espeak-ng words played by the clip feeder over a noise bed into the instance's
// audio input, the front-end thread finding the speech and the decoder thread decoding it against
// word models assembled from other espeak-ng variants of the same words (the tools' builder), with
// the results as event 3 records and then event 8; utterance after utterance in one run.
#include "lib_vextrel/recognit/decoder/tests/DecoderLiveTestSupport.h"
#include "lib_vextrel/recognit/wer/WER.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

using namespace decodertest;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-live-registry");

constexpr uint32_t BOUND_MS = LIVE_BOUND_MS;

// Below this confidence the engine counts a word as of low confidence.
float lowConfidence() {
    float value = 0.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Decode_LowConfidenceSensitivityThreshForAgc, &value, false);
    return value;
}

TEST_F(DecoderLiveTest, HeldOutVariantsAreRecognisedOneUtteranceAfterAnother) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    for (size_t variant = 0; variant < std::size(HELD_OUT); ++variant)
        for (const std::string& word : WORDS) {
            const std::string file = heldOut.at(word)[variant];
            const Utterance u = say(file);
            ASSERT_FALSE(u.words.empty()) << file;
            // The records tile the utterance: the first starts at its first frame, each follows the
            // one before, and together they end at its last frame; silence either side of the word
            // shows that neither end of the speech was cut off.
            uint32_t next = u.first;
            for (const RECOG_WORD_RESULT& w : u.words) {
                EXPECT_EQ(next, w.u32AbsoluteStartFrame) << file << " " << textOf(w);
                next = w.u32AbsoluteStartFrame + w.u32Length;
            }
            EXPECT_EQ(u.last + 1, next) << file;
            EXPECT_EQ(RECOG_SILENCE_WORD, textOf(u.words.front())) << file;
            EXPECT_EQ(RECOG_SILENCE_WORD, textOf(u.words.back())) << file;
            const std::vector<RECOG_WORD_RESULT> vocabulary = spoken(u);
            ASSERT_EQ(1u, vocabulary.size()) << file;
            EXPECT_EQ(word, textOf(vocabulary[0])) << file;
            EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, vocabulary[0].i32Status) << file;
            EXPECT_GE(vocabulary[0].fConfidence, lowConfidence()) << file;
            // The next utterance is decoded once the decoder is started again from idle.
            start(grammar);
        }
}

// Speech that starts while the decoder is busy with the utterance before it is queued, and decoded
// from its queued start once the decoder is started again.
TEST_F(DecoderLiveTest, AStartOfSpeechBeforeTheNextStartIsQueuedAndDecodedFromThere) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    const std::string first = heldOut.at("yes")[1], second = heldOut.at("stop")[1];
    env->feeder->queueClipFile(first);
    env->feeder->queueClipFile(second);
    const Utterance u1 = result(first);
    ASSERT_TRUE(env->log().waitFor(L"DECODER: Enqueueing Start of speech at frame", 1,
                                   std::chrono::milliseconds(BOUND_MS)));
    start(grammar);
    const Utterance u2 = result(second);
    EXPECT_TRUE(
        env->log().waitFor(L"Starting from queued start of speech frame", 1, std::chrono::milliseconds(0)));

    const std::vector<RECOG_WORD_RESULT> w1 = spoken(u1), w2 = spoken(u2);
    ASSERT_EQ(1u, w1.size());
    ASSERT_EQ(1u, w2.size());
    EXPECT_EQ("yes", textOf(w1[0]));
    EXPECT_EQ("stop", textOf(w2[0]));
    EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, w2[0].i32Status);
    EXPECT_GT(u2.first, u1.last);
    EXPECT_EQ(u2.first, u2.words.front().u32AbsoluteStartFrame);
}

// The silence word scores with the front end's silence PDF itself: after the utterance the
// recognizer's silence model points at the ring entry its last frame was made with, one the front
// end built from the bed, and a change to that entry changes the decoder's silence score.
TEST_F(DecoderLiveTest, SilenceIsScoredWithTheRingEntryOfTheFrameNotACopy) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    ASSERT_FALSE(say(heldOut.at("no")[0]).words.empty());

    RECOG_DECODER_STRUCT* pds = &recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER];
    FEVQ_SILENCE_PDF_RING& ring = recog->frontend->sSilencePDFRingBuffer;
    // The frame lock orders this against the front end's frames, the ring lock against its PDFs.
    struct FrameLock {
        RECOG_HANDLE recog;
        explicit FrameLock(RECOG_HANDLE r) : recog(r) { FRONTEND_lockFrames(recog); }
        ~FrameLock() { FRONTEND_unlockFrames(recog); }
    };
    {
        const FrameLock frames(recog);
        DidaruzuDovodoro::OSIL::Guard guard(ring.lock);
        auto* pdf = const_cast<FEVQ_SILENCE_PDF*>(pds->currentFrame.pSilencePdf);
        ASSERT_NE(nullptr, pdf);
        ASSERT_NE(&ring.aPdf[0], pdf) << "still the uniform PDF of the reset";
        ASSERT_EQ(recog->silenceModel, pds->pSilenceModel);
        ASSERT_NE(nullptr, recog->silenceModel->paDistributions);
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
            EXPECT_EQ(pdf->au16Cost[k], recog->silenceModel->paDistributions[0]->apStream[k]) << k;

        // The best codeword of stream 0 costs 1000 more per unit of its weight.
        const FEVQ_PAIR& best = pds->currentFrame.vqFrame.aStream[0][0];
        ASSERT_GT(best.u8Weight, 0);
        uint16_t& cost = pdf->au16Cost[0][static_cast<uint8_t>(best.s8Codeword)];
        const uint16_t kept = cost;
        ASSERT_LT(kept, 60000);
        const int32_t before = DECODER_silenceFrameScore(pds);
        cost = static_cast<uint16_t>(kept + 1000);
        const int32_t after = DECODER_silenceFrameScore(pds);
        cost = kept;
        EXPECT_NEAR(before - (1000 * best.u8Weight >> 8), after, 1) << before;
    }
}

// A site's sensitivity between the confidences of spoken words (about 8 to 12 here) and of a word
// outside the grammar (its nearest word in it, about 1 to 3): the word outside is rejected for its
// score, a word of the grammar is accepted.
constexpr float SENSITIVITY = 5.0f;
TEST_F(DecoderLiveTest, AWordOutsideTheGrammarIsRejectedBelowTheSensitivity) {
    env->setParameter("GreyFalcon_Decode_Sensitivity", std::to_string(SENSITIVITY));
    RECOG_GRAMMAR grammar = listen({"yes", "no"});
    ASSERT_NE(nullptr, grammar);
    const std::vector<RECOG_WORD_RESULT> inGrammar = spoken(say(heldOut.at("yes")[0]));
    ASSERT_EQ(1u, inGrammar.size());
    EXPECT_EQ("yes", textOf(inGrammar[0]));
    EXPECT_EQ(RECOG_WORD_STATUS_ACCEPT, inGrammar[0].i32Status);

    start(grammar);
    const std::vector<RECOG_WORD_RESULT> outside = spoken(say(heldOut.at("stop")[0]));
    ASSERT_EQ(1u, outside.size());
    const RECOG_WORD_RESULT& w = outside[0];
    EXPECT_TRUE(textOf(w) == "yes" || textOf(w) == "no") << textOf(w);
    EXPECT_EQ(SENSITIVITY, w.fThreshold);
    EXPECT_LT(w.fConfidence, w.fThreshold);
    EXPECT_EQ(RECOG_WORD_STATUS_REJECT, w.i32Status);
    EXPECT_EQ(1, w.bRejected);
}

} // namespace

// The decoder thread tells the word-error-rate tracker of every reported word of a live utterance
// and of the end of the run, which clears the utterance it was following.
TEST_F(DecoderLiveTest, TheErrorRateTrackerFollowsTheReportedWordsUntilTheRunEnds) {
    RECOG_GRAMMAR grammar = listen(WORDS);
    ASSERT_NE(nullptr, grammar);
    WER_TRACKER* tracker = recog->wordErrorRates;
    ASSERT_NE(nullptr, tracker);
    const std::string file = heldOut.at("no")[0];
    const std::vector<RECOG_WORD_RESULT> vocabulary = spoken(say(file));
    ASSERT_EQ(1u, vocabulary.size()) << file;
    {
        DidaruzuDovodoro::OSIL::Guard guard(tracker->lock);
        ASSERT_EQ(1u, tracker->recognitions.size());
        EXPECT_EQ(words.at("no"), tracker->recognitions[0].word);
        EXPECT_EQ(vocabulary[0].u32AbsoluteStartFrame, tracker->recognitions[0].startFrame);
    }
    env->polled.clear();
    ASSERT_EQ(RECOG_SUCCESS, RECOG_inactivateRecognition(recog, 0));
    ASSERT_TRUE(env->waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, LIVE_BOUND_MS));
    DidaruzuDovodoro::OSIL::Guard guard(tracker->lock);
    EXPECT_TRUE(tracker->recognitions.empty());
}
