// A decoding run on the decoder thread over the engine's front end fed by the clip feeder: the
// utterance of a tone burst ends with its word results as event 3 records (the leading fields of
// the word result) and then event 8 with the utterance's frame range.
#include "lib_vextrel/recognit/decoder/tests/DecoderTestSupport.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

namespace {

using recogtest::Clip;
using recogtest::EngineTestEnvironment;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("decoder-run-registry");

constexpr uint32_t BOUND_MS = 10000;

// A quiet bed with a 0.4 s burst of two tones in it.
Clip toneBurst() {
    Clip clip;
    const uint32_t rate = 11025;
    for (uint32_t n = 0; n < rate * 2; ++n) {
        const bool tone = n >= rate * 6 / 10 && n < rate;
        const double t = static_cast<double>(n) / rate;
        clip.samples.push_back(
            static_cast<int16_t>(tone ? 6000.0 * (sin(2.0 * M_PI * 700.0 * t) + sin(2.0 * M_PI * 1900.0 * t))
                                      : ((n * 7919u) % 41) - 20.0));
    }
    return clip;
}

TEST(DecoderRun, AnUtteranceEndsWithItsWordResultsAsEventThreeThenEventEight) {
    // The idle bed paced: a decoder held up on a loaded machine keeps its frames.
    EngineTestEnvironment::Options options;
    options.feeder.idleBedSpeedup = 16;
    EngineTestEnvironment env(options);
    env.setParameter("GreyFalcon_SpeechDetect_DetectorType", "1");
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    RECOG_HANDLE recog = env.recog;
    ASSERT_NE(nullptr, recog->frontend);
    ASSERT_NE(nullptr, recog->decoder);
    FRONTEND_resetSignalState(recog, 0.0f);
    RECOG_VOCAB vocab = RECOGDAT_createVocab(recog);
    ASSERT_NE(vocab, nullptr);
    std::map<std::string, RECOG_WORD> words;
    words["one"] = decodertest::addModelledWord(vocab, "one", 5, 3, 1);
    words["two"] = decodertest::addModelledWord(vocab, "two", 10, 3, 2);
    RECOG_GRAMMAR grammar = decodertest::makeSlotGrammar(recog, vocab, words, {{"one", "two"}});

    const DECODER_HINT_LIST hints;
    ASSERT_EQ(RECOG_SUCCESS, DECODER_sendStart(recog, grammar, grammar->firstNode, nullptr, 0,
                                               RECOG_START_MODE_START, 0, 0, &hints));
    ASSERT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STARTED, BOUND_MS));
    env.polled.clear();
    env.feeder->queueClip(toneBurst());
    const auto stopped = env.waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, BOUND_MS);
    ASSERT_TRUE(stopped.has_value());
    uint32_t first = 0, last = 0;
    memcpy(&first, stopped->data.data(), 4);
    memcpy(&last, stopped->data.data() + 4, 4);

    // Every event 3 came before event 8; the single slot gives one word over the utterance.
    std::vector<RECOG_WORD_RESULT> results;
    for (const recogtest::PolledEvent& e : env.polled) {
        if (e.number == RECOG_EVENT_RECOGNITION_STOPPED)
            break;
        if (e.number != RECOG_EVENT_RECOGNITION)
            continue;
        RECOG_WORD_RESULT w{};
        memcpy(&w, e.data.data(), RECOG_WORD_RESULT_EVENT_SIZE);
        results.push_back(w);
    }
    ASSERT_EQ(1u, results.size());
    const RECOG_WORD_RESULT& w = results[0];
    EXPECT_TRUE(w.hVocabWord == words["one"] || w.hVocabWord == words["two"]);
    EXPECT_EQ(1, w.bRealWord);
    EXPECT_EQ(grammar->firstNode, w.hNode);
    EXPECT_EQ(first, w.u32AbsoluteStartFrame);
    EXPECT_EQ(last - first + 1, w.u32Length);
    EXPECT_EQ(0, w.i32StartFrame);
    EXPECT_GT(w.u32EndTime, w.u32StartTime);
    EXPECT_NE(-1.0f, w.fConfidence);
    EXPECT_TRUE(w.i32Status == RECOG_WORD_STATUS_ACCEPT || w.i32Status == RECOG_WORD_STATUS_REJECT ||
                w.i32Status == RECOG_WORD_STATUS_REJECT_AT_THRESHOLD)
        << w.i32Status;
    EXPECT_EQ(2, w.i32Alternatives);
    EXPECT_TRUE(env.log().waitFor(L"Recognition, >>" +
                                  std::wstring(w.hVocabWord == words["one"] ? L"one" : L"two") + L"<< (0), " +
                                  std::to_wstring(w.u32Length) + L", "));

    ASSERT_FALSE(DECODER_sendEnd(recog, 0));
    EXPECT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED, BOUND_MS));
}

} // namespace
