// The adaptation's hint evaluation, driven as the decoder thread drives it: hint sets over a loop
// grammar, word results from a decoder record's observation and energy history, the choice of the
// best-matching hint, the checks that accept or refuse an utterance and the examples it leaves.
#include "lib_vextrel/recognit/adaptation/tests/AdaptationTestSupport.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace adapttest {
namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A recognized word as the decoder reports it.
struct Word {
    std::string text;
    int32_t status = RECOG_WORD_STATUS_ACCEPT;
    bool embedded = true;
    RECOG_WORD special = nullptr; // a silence, garbage or wildcard word instead of the text's
};

class AdaptationHintsTest : public AdaptationTest {
protected:
    void SetUp() override {
        AdaptationTest::SetUp();
        // The record alone, collecting: no thread works on it meanwhile.
        env->setParameter("GreyFalcon_Adaptation_Enable", "0");
        env->setParameter("GreyFalcon_Adapt_PrintDebugLevel", "1");
        startAdaptation({"one", "two", "three", "four"});
        ASSERT_FALSE(HasFatalFailure());
        {
            DidaruzuDovodoro::OSIL::Guard guard(adapt->lock);
            adapt->state = ADAPT_STATE_COLLECTING;
        }
        grammar = RECOGDAT_createGrammar(recog);
        ASSERT_NE(grammar, nullptr);
        // Four words: 16 two-word sequences, enough for a two-word hint.
        loop = loopOf("loop", 1, {"one", "two", "three", "four"});
        decoder = std::make_unique<RECOG_DECODER_STRUCT>();
        decoder->iUttFrameOffset = FRAME_OFFSET;
        for (int32_t f = 0; f < MAX_FRAMES_PER_UTTERANCE; ++f) {
            memset(&decoder->aObservationHistory[f], uint8_t(f), sizeof(FEVQ_FRAME));
            decoder->afEnergyHistory[f] = 40.0f + float(f % 7);
        }
        silence = specialWord("&SIL", RECOG_WORD_TYPE_SILENCE);
        garbage = specialWord("&GARBAGE00", RECOG_WORD_TYPE_GARBAGE);
    }

    RECOG_GRAMMAR_NODE_HANDLE loopOf(const char* name, int32_t id, const std::vector<std::string>& texts) {
        RECOG_GRAMMAR_NODE_HANDLE node = RECOGDAT_addNode(grammar, name, id);
        EXPECT_NE(node, nullptr);
        for (const std::string& text : texts)
            EXPECT_NE(RECOGDAT_addLink(grammar, node, node, wordFor(text)), nullptr) << text;
        return node;
    }

    RECOG_WORD specialWord(const char* text, uint32_t type) {
        RECOG_WORD w = wordFor(text);
        w->type = type;
        w->isContent = false;
        return w;
    }

    RECOG_STATUS hints(const std::vector<std::string>& texts, uint32_t frame = 0, bool restart = false,
                       RECOG_GRAMMAR_NODE_HANDLE node = nullptr) {
        return adapt::onInitHint(recog, &texts, node != nullptr ? node : loop, frame, restart);
    }

    // The word result of a word said from start for length frames.
    RECOG_WORD_RESULT result(const Word& w, uint32_t start, uint32_t length) {
        RECOG_WORD_RESULT r{};
        r.hVocabWord = w.special != nullptr ? w.special : wordFor(w.text);
        r.bRealWord = w.special != nullptr ? 0 : 1;
        r.u32AbsoluteStartFrame = start;
        r.u32Length = length;
        r.i32Status = w.status;
        r.bEmbeddedTrained = w.embedded ? 1 : 0;
        r.fBackgroundLevel = 31.5f;
        return r;
    }

    // The words one after the other from start, each WORD_FRAMES long; the frame after them.
    uint32_t say(const std::vector<Word>& words, uint32_t start) {
        for (const Word& w : words) {
            const RECOG_WORD_RESULT r = result(w, start, WORD_FRAMES);
            EXPECT_EQ(adapt::onReportRecognition(recog, &r, decoder.get()), RECOG_SUCCESS) << w.text;
            start += WORD_FRAMES;
        }
        return start;
    }

    std::vector<int> doNotUse() const {
        std::vector<int> out;
        for (const ADAPT_RECOGNITION& rec : adapt->evaluation.recognitions)
            out.push_back(rec.doNotUse);
        return out;
    }

    size_t logged(const std::string& fragment) const { return env->log().countLines(wide(fragment)); }

    static constexpr int32_t FRAME_OFFSET = 50;
    static constexpr uint32_t WORD_FRAMES = 4;
    RECOG_GRAMMAR grammar = nullptr;
    RECOG_GRAMMAR_NODE_HANDLE loop = nullptr;
    std::unique_ptr<RECOG_DECODER_STRUCT> decoder;
    RECOG_WORD silence = nullptr;
    RECOG_WORD garbage = nullptr;
};

TEST_F(AdaptationHintsTest, HintsQualifyWhenSpecificEnoughElseAllThatMatchAreKept) {
    const RECOG_GRAMMAR_NODE_HANDLE three = loopOf("three words", 2, {"one", "two", "three"});
    const struct {
        const char* name;
        std::vector<std::string> hints;
        RECOG_GRAMMAR_NODE_HANDLE node;
        bool qualified;
        std::vector<size_t> indices;
    } cases[] = {
        {"two words of four", {"onetwo"}, loop, true, {0}},
        {"a wildcard counts as a word", {"*two"}, loop, true, {0}},
        {"only the qualifying ones", {"six", "onetwo", "", "three", "fourone"}, loop, true, {1, 4}},
        {"one word is too few", {"one", "two"}, loop, false, {0, 1}},
        {"nothing matches the grammar", {"six", ""}, loop, false, {}},
        {"9 sequences are too few", {"onetwo", "seven"}, three, false, {0}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> indices{99};
        EXPECT_EQ(ADAPT_selectQualifyingHints(adapt, c.hints, c.node, &indices), c.qualified) << c.name;
        EXPECT_EQ(indices, c.indices) << c.name;
    }
    // The settings decide: one-word hints qualify when one word is enough.
    adapt->minNumWordsInHint = 1;
    std::vector<size_t> indices;
    EXPECT_FALSE(ADAPT_selectQualifyingHints(adapt, {"one"}, loop, &indices)) << "4 one-word sequences";
    adapt->minNumWordCombinations = 4;
    EXPECT_TRUE(ADAPT_selectQualifyingHints(adapt, {"one"}, loop, &indices));
    EXPECT_EQ(indices, std::vector<size_t>{0});
}

// The best hint is the one the words use up with the most words matched; its words are usable,
// those on a '*' and all words without a hint are not.
TEST_F(AdaptationHintsTest, EvaluationMarksTheWordsByTheBestMatchingHint) {
    const struct {
        const char* name;
        std::vector<std::string> hints;
        std::vector<Word> words;
        uint32_t start;
        std::vector<int> doNotUse;
        const char* hintText;
        const char* best; // the candidates line, or null when there is none
    } cases[] = {
        {"more words matched win",
         {"onetwo", "one*"},
         {{"one"}, {"two"}},
         100,
         {0, 0},
         "[onetwo]/one*",
         "ADAPT: best hints - [0] - adaptable: 2"},
        {"a wrong word fails a hint",
         {"oneone", "onetwo"},
         {{"one"}, {"two"}},
         100,
         {0, 0},
         "oneone/[onetwo]",
         "ADAPT: best hints - [1] - adaptable: 2"},
        {"a wildcard word is not usable",
         {"one*"},
         {{"one"}, {"two"}},
         100,
         {0, 1},
         "[one*]",
         "ADAPT: best hints - [0] - adaptable: 1"},
        {"equal counts, even start: the first",
         {"*two", "one*"},
         {{"one"}, {"two"}},
         100,
         {1, 0},
         "[*two]/one*",
         "ADAPT: best hints - [0] 1 - adaptable: 1"},
        {"equal counts, odd start: the second",
         {"*two", "one*"},
         {{"one"}, {"two"}},
         101,
         {0, 1},
         "*two/[one*]",
         "ADAPT: best hints - 0 [1] - adaptable: 1"},
        {"a hint not used up is no candidate", {"one*"}, {{"one"}}, 100, {1}, "one*", nullptr},
        {"no hint matches", {"onethree"}, {{"one"}, {"two"}}, 100, {1, 1}, "onethree", nullptr},
        {"silence is passed over and not usable",
         {"onetwo"},
         {{"one"}, {"", 0, true, silence}, {"two"}},
         100,
         {0, 1, 0},
         "[onetwo]",
         "ADAPT: best hints - [0] - adaptable: 2"},
    };
    for (const auto& c : cases) {
        ADAPT_resetUtteranceTracking(recog);
        ASSERT_EQ(hints(c.hints), RECOG_SUCCESS) << c.name;
        const size_t bestLines = c.best != nullptr ? logged(c.best) : 0;
        say(c.words, c.start);
        adapt::evaluate(adapt, 0);
        EXPECT_EQ(doNotUse(), c.doNotUse) << c.name;
        EXPECT_STREQ(adapt->evaluation.hintText, c.hintText) << c.name;
        EXPECT_EQ(adapt->evaluation.firstUnevaluated, int32_t(c.words.size())) << c.name;
        if (c.best != nullptr) {
            EXPECT_EQ(logged(c.best), bestLines + 1) << c.name;
        }
    }
    EXPECT_STREQ(adapt->evaluation.uttText, "one two") << "content words only";
    EXPECT_EQ(logged("ADAPT: evaluate - hint: 'onetwo'  utt: 'one two'"), 1u);
}

// The next utterance's hints submit the one before; each refusal is logged and keeps nothing.
TEST_F(AdaptationHintsTest, SubmitKeepsOnlyUtterancesThatPassEveryCheck) {
    const struct {
        const char* name;
        std::vector<std::string> hints;
        std::vector<Word> words;
        std::string message;
        std::string phrase; // the example's phrase name when accepted
    } cases[] = {
        {"matching words",
         {"onetwo", "three*"},
         {{"one"}, {"two"}},
         "ADAPT:submit: utterance accepted for adaptation: hint='[onetwo]/three*'  utt='one two'  "
         "donotuse=00",
         "\tone\ttwo\t"},
        {"a wildcard word",
         {"three*"},
         {{"three"}, {"four"}},
         "ADAPT:submit: utterance accepted for adaptation: hint='[three*]'  utt='three four'  donotuse=01",
         "\tthree\t^dnu^four\t"},
        {"a wrong word",
         {"onetwo"},
         {{"one"}, {"three"}},
         "ADAPT:submit: utterance does not match hint: hint='onetwo'  utt='one three'",
         ""},
        {"a rejected word",
         {"onetwo"},
         {{"one"}, {"two", RECOG_WORD_STATUS_REJECT}},
         "ADAPT:submit: utt has rejected word(s)",
         ""},
        {"a garbage word",
         {"onetwo"},
         {{"one"}, {"", 0, true, garbage}, {"two"}},
         "ADAPT:submit: utt has garbage or wc word(s)",
         ""},
        {"a word not embedded trained",
         {"onetwo"},
         {{"one"}, {"two", 0, false}},
         "ADAPT:submit: 'two' is not embedded trained",
         ""},
        {"no hint", {}, {{"one"}, {"two"}}, "ADAPT:submit: zero length hint: utt='one two'", ""},
        {"only silence",
         {"onetwo"},
         {{"", 0, true, silence}},
         "ADAPT:submit: zero length utterance: hint='onetwo'",
         ""},
    };
    uint32_t frame = 100;
    for (const auto& c : cases) {
        const size_t before = utterances().size();
        const size_t lines = logged(c.message);
        ASSERT_EQ(hints(c.hints), RECOG_SUCCESS) << c.name;
        frame = say(c.words, frame) + 20;
        ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS) << c.name;
        EXPECT_EQ(logged(c.message), lines + 1) << c.name;
        if (c.phrase.empty()) {
            EXPECT_EQ(utterances().size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(utterances().size(), before + 1) << c.name;
        EXPECT_TRUE(ramFileExists(fileName(c.phrase, 0))) << c.name;
        EXPECT_EQ(adapt->lastUtteranceEndFrame, frame - 20) << c.name;
    }
    EXPECT_EQ(exampleFiles().size(), 2u);
    // The frame-0 hints begin a new utterance in any case.
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());
    EXPECT_EQ(adapt->evaluation.hints, std::vector<std::string>{"onetwo"});
}

TEST_F(AdaptationHintsTest, AnUtteranceIsTakenOnceUntilTheDecodingRunEnds) {
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    say({{"one"}, {"two"}}, 100);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    ASSERT_EQ(utterances().size(), 1u);
    ASSERT_EQ(utterances()[0]->numExamples, 1);
    // The same frames again (a second decoding over them) are not taken twice.
    say({{"one"}, {"two"}}, 100);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(logged("ADAPT:submit: already got utterance"), 1u);
    EXPECT_EQ(utterances()[0]->numExamples, 1);
    // A new run counts frames from 0 again.
    ADAPT_resetUtteranceTracking(recog);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    say({{"one"}, {"two"}}, 100);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(utterances()[0]->numExamples, 2);
}

// The phrase name of an example holds at most 745 characters: a tab and every word with a tab. A
// name that long passes the checks but is longer than a file name: no example stays for it.
TEST_F(AdaptationHintsTest, PhraseNamesLongerThan745AreRefused) {
    std::vector<std::string> texts;
    for (char c = 'a'; c < 'j'; ++c)
        texts.push_back(std::string(73, c)); // 9 x 74
    const std::string last77(77, 'y'), last78(78, 'z');
    std::vector<std::string> all = texts;
    all.push_back(last77);
    all.push_back(last78);
    const RECOG_GRAMMAR_NODE_HANDLE node = loopOf("long words", 3, all);
    uint32_t frame = 100;
    std::vector<size_t> submitLines;
    for (const std::string& last : {last77, last78}) {
        std::string hint;
        std::vector<Word> words;
        for (const std::string& text : texts) {
            hint += text;
            words.push_back({text});
        }
        hint += last;
        words.push_back({last});
        ASSERT_EQ(hints({hint}, 0, false, node), RECOG_SUCCESS);
        frame = say(words, frame) + 10;
        const size_t before = logged("ADAPT:submit:");
        ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
        submitLines.push_back(logged("ADAPT:submit:") - before);
    }
    EXPECT_EQ(submitLines, (std::vector<size_t>{0, 1})) << "745 passes every check";
    EXPECT_EQ(logged("ADAPT:submit: prompt too long: length=746 max=745"), 1u);
    EXPECT_TRUE(utterances().empty());
    EXPECT_TRUE(exampleFiles().empty());
}

// Hints replaced during an utterance: a qualifying set evaluates the words so far against the old
// hints; a set that does not qualify continues the old hints that the words completed.
TEST_F(AdaptationHintsTest, HintsReplacedDuringAnUtteranceEvaluateOrContinueTheWordsSoFar) {
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    uint32_t frame = say({{"one"}, {"two"}}, 100);
    ASSERT_EQ(hints({"threefour"}, frame), RECOG_SUCCESS);
    EXPECT_EQ(adapt->evaluation.firstUnevaluated, 2);
    EXPECT_EQ(adapt->evaluation.hints, std::vector<std::string>{"threefour"});
    frame = say({{"three"}, {"four"}}, frame);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(logged("ADAPT:submit: utterance accepted for adaptation: hint='[onetwo]|[threefour]'  "
                     "utt='one two|three four'  donotuse=0000"),
              1u);

    // "four" alone does not qualify: "onetwo" is complete and continues, "onethree" has failed.
    ASSERT_EQ(hints({"onetwo", "onethree"}), RECOG_SUCCESS);
    frame = say({{"one"}, {"two"}}, frame + 10);
    ASSERT_EQ(hints({"four"}, frame), RECOG_SUCCESS);
    EXPECT_EQ(adapt->evaluation.hints, (std::vector<std::string>{"onetwo", "onetwofour"}));
    EXPECT_EQ(adapt->evaluation.firstUnevaluated, 0);
    say({{"four"}}, frame);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(logged("hint='onetwo/[onetwofour]'  utt='one two four'  donotuse=000"), 1u);
}

TEST_F(AdaptationHintsTest, PruningFollowsTheWordsBeforeTheFrame) {
    const struct {
        uint32_t frame;
        std::vector<std::string> kept;
    } cases[] = {
        // Both words: "onetwo" complete and continued; "onethree" wrong; "one" used up too soon.
        {108, {"onetwo", "onetwofour"}},
        // Only "one": "one" is complete; the others still wait for words.
        {104, {"onetwo", "onethree", "one", "onefour"}},
        {100, {"onetwo", "onethree", "one", "two"}},
    };
    for (const auto& c : cases) {
        ADAPT_resetUtteranceTracking(recog);
        say({{"one"}, {"two"}}, 100);
        adapt->evaluation.hints = {"onetwo", "onethree", "one", "two"};
        EXPECT_EQ(ADAPT_pruneHints(adapt, c.frame, {"three", "four"}, {1}), RECOG_SUCCESS);
        EXPECT_EQ(adapt->evaluation.hints, c.kept) << c.frame;
    }
    // Evaluated words are behind the hints: only the rest is compared.
    adapt->evaluation.firstUnevaluated = 1;
    adapt->evaluation.hints = {"two", "onetwo"};
    EXPECT_EQ(ADAPT_pruneHints(adapt, 108, {"three"}, {0}), RECOG_SUCCESS);
    EXPECT_EQ(adapt->evaluation.hints, (std::vector<std::string>{"two", "twothree"}));
}

TEST_F(AdaptationHintsTest, RecognitionsFromAFrameOnAreDiscarded) {
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    say({{"one"}, {"two"}, {"three"}}, 100);
    ADAPT_EVALUATION* ev = &adapt->evaluation;
    ev->firstUnevaluated = 3;
    EXPECT_EQ(ADAPT_discardRecognitionsFrom(ev, 200), 0);
    EXPECT_EQ(ADAPT_discardRecognitionsFrom(ev, 105), 1) << "from the first starting at or after it";
    EXPECT_EQ(ev->firstUnevaluated, 2);
    EXPECT_EQ(ADAPT_discardRecognitionsFrom(ev, 104), 1);
    EXPECT_EQ(ev->firstUnevaluated, 1);

    // The decoder reports from a frame again: the words from it are replaced.
    say({{"two"}}, 104);
    say({{"three"}}, 104);
    EXPECT_EQ(logged("ADAPT: discarding 1 recognitions after frame=104"), 1u);
    // A restart at a frame drops the words from it.
    ASSERT_EQ(hints({}, 104, true), RECOG_SUCCESS);
    EXPECT_EQ(logged("ADAPT: discarding 1 recognitions on restart frame=104"), 1u);
    ASSERT_EQ(ev->recognitions.size(), 1u);
    EXPECT_EQ(ev->recognitions[0].word, word("one"));
    EXPECT_EQ(ev->hints, std::vector<std::string>{"onetwo"}) << "no new hints: the old ones stay";
}

TEST_F(AdaptationHintsTest, AWordResultBecomesARecognitionWithItsFramesAndPeakEnergy) {
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    RECOG_WORD_RESULT r = result({"two", RECOG_WORD_STATUS_REJECT_AT_THRESHOLD, false}, 120, 9);
    ASSERT_EQ(adapt::onReportRecognition(recog, &r, decoder.get()), RECOG_SUCCESS);
    ASSERT_EQ(adapt->evaluation.recognitions.size(), 1u);
    const ADAPT_RECOGNITION& rec = adapt->evaluation.recognitions[0];
    EXPECT_EQ(rec.word, word("two"));
    EXPECT_EQ(rec.startFrame, 120u);
    EXPECT_EQ(rec.frameCount, 9u);
    EXPECT_EQ(rec.content, 1);
    EXPECT_EQ(rec.embeddedTrained, 0);
    EXPECT_EQ(rec.resultStatus, uint32_t(RECOG_WORD_STATUS_REJECT_AT_THRESHOLD));
    EXPECT_FLOAT_EQ(rec.backgroundLevel, 31.5f);
    // Utterance frames 70 .. 78 of the history: energies 40 + f % 7, the largest 46 (at 76).
    EXPECT_FLOAT_EQ(rec.maxEnergy, 46.0f);
    ASSERT_EQ(rec.frames.size(), 9u * ADAPT_FRAME_BYTES);
    EXPECT_EQ(rec.frames.front(), 70);
    EXPECT_EQ(rec.frames.back(), 78);
    EXPECT_EQ(rec.frames[5 * ADAPT_FRAME_BYTES], 75);

    // Energies below 0 dB leave the peak at 0.
    for (int32_t f = 0; f < 4; ++f)
        decoder->afEnergyHistory[80 + f] = -3.0f;
    r = result({"one"}, 130, 4);
    ASSERT_EQ(adapt::onReportRecognition(recog, &r, decoder.get()), RECOG_SUCCESS);
    EXPECT_FLOAT_EQ(adapt->evaluation.recognitions.back().maxEnergy, 0.0f);

    // A word reaching outside the decoder's history is not copied: the utterance is ignored.
    r = result({"one"}, FRAME_OFFSET + MAX_FRAMES_PER_UTTERANCE - 2, 4);
    EXPECT_EQ(adapt::onReportRecognition(recog, &r, decoder.get()), RECOG_FAILURE);
    EXPECT_EQ(adapt->evaluation.ignoreUtterance, 1);
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());
    EXPECT_TRUE(adapt->evaluation.hints.empty());
    r = result({"one"}, 10, 4); // before the utterance's first frame
    EXPECT_EQ(adapt::onReportRecognition(recog, &r, decoder.get()), RECOG_SUCCESS) << "already ignoring";
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());

    // Null arguments change nothing.
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(adapt::onReportRecognition(recog, nullptr, decoder.get()), RECOG_FAILURE);
    EXPECT_EQ(adapt::onReportRecognition(recog, &r, nullptr), RECOG_FAILURE);
    const std::vector<std::string> other{"threefour"};
    EXPECT_EQ(adapt::onInitHint(recog, &other, nullptr, 0, false), RECOG_FAILURE);
    EXPECT_EQ(adapt->evaluation.hints, std::vector<std::string>{"onetwo"});
    EXPECT_EQ(adapt->evaluation.ignoreUtterance, 0);
}

// Outside COLLECTING the utterance is ignored and its words dropped until hints of a new one come
// while collecting.
TEST_F(AdaptationHintsTest, AnUtteranceOutsideCollectingIsIgnoredUntilTheNextOne) {
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    say({{"one"}}, 100);
    adapt->state = ADAPT_STATE_TRAINING;
    say({{"two"}}, 104);
    EXPECT_EQ(logged("ADAPT: onReportRecognition: ignoring next utterance: state=2 status=0"), 1u);
    EXPECT_EQ(adapt->evaluation.ignoreUtterance, 1);
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());
    adapt->state = ADAPT_STATE_COLLECTING;
    say({{"three"}}, 108);
    EXPECT_TRUE(adapt->evaluation.recognitions.empty()) << "still ignoring";
    ASSERT_EQ(hints({"threefour"}, 112), RECOG_SUCCESS);
    EXPECT_TRUE(adapt->evaluation.hints.empty()) << "still ignoring";
    // The ignored utterance is not submitted; the next one is collected again.
    const size_t submitLines = logged("ADAPT:submit:");
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(adapt->evaluation.ignoreUtterance, 0);
    say({{"one"}, {"two"}}, 200);
    EXPECT_EQ(adapt->evaluation.recognitions.size(), 2u);
    EXPECT_EQ(logged("ADAPT:submit:"), submitLines);

    // Hints outside COLLECTING: ignored, logged once.
    adapt->state = ADAPT_STATE_IDLE;
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    EXPECT_EQ(logged("ADAPT: onInitHint: ignoring next utterance: state=0 status=0"), 1u);
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());
    EXPECT_EQ(utterances().size(), 0u);

    // A reset drops everything.
    adapt->state = ADAPT_STATE_COLLECTING;
    ASSERT_EQ(hints({"onetwo"}), RECOG_SUCCESS);
    say({{"one"}, {"two"}}, 300);
    adapt::evaluate(adapt, 0);
    ADAPT_resetEvaluation(&adapt->evaluation);
    EXPECT_TRUE(adapt->evaluation.recognitions.empty());
    EXPECT_TRUE(adapt->evaluation.hints.empty());
    EXPECT_STREQ(adapt->evaluation.hintText, "");
    EXPECT_STREQ(adapt->evaluation.uttText, "");
    EXPECT_EQ(adapt->evaluation.firstUnevaluated, 0);
}

} // namespace
} // namespace adapttest
