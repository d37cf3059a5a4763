// Text preparation: tags, numbers and spelling, comma pauses, phrases and the rules applied after
// phonetic substitution, each as a table of texts and what they become.
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vextrel::TextPrep;

Engine english() {
    Engine engine;
    engine.language = 0;
    engine.pointWord = L"point";
    // Writes the size of each comma group into the text, so the expected strings show how a run
    // was divided.
    engine.longPause = [](int commas) { return L"[P" + std::to_wstring(commas) + L"]"; };
    return engine;
}

struct Case {
    const wchar_t* input;
    const wchar_t* expected;
};

// The limit is 99 throughout, so 100 is read digit by digit, while inside NOSPELL even 123456 is
// read as a value.
TEST(TextPrepNumbers, NumbersAndSpellingTable) {
    // "1,000", "1.2.3" and "A1B" are not numbers as whole words and stay unchanged. ".5" and the
    // SPELL rows begin with a space that the code writes first. The RP tags are copied exactly as
    // typed, inner spaces included.
    const std::vector<Case> cases = {
        {L"42", L"Forty Two"},
        {L"100", L"One Zero Zero"},
        {L"007", L"Zero Zero Seven"},
        {L"3.50", L"Three point Five"},
        {L"1,000", L"1,000"},
        {L"take 19 boxes", L"take Nineteen boxes"},
        {L"aisle 7.", L"aisle Seven."},
        {L"12:30", L"Twelve:Thirty"},
        {L"1.2.3", L"1.2.3"},
        {L"A1B", L"A1B"},
        {L".5", L" point Five"},
        {L"<SPELL>ab</SPELL>", L" A B "},
        {L"<SPELL>12</SPELL>", L" One Two "},
        {L"<NOSPELL>HeLLo 123456</NOSPELL>",
         L"hello One Hundred Twenty Three Thousand Four Hundred Fifty Six"},
        {L"<RP>Main</RP> 5", L"<RP>Main</RP> Five"},
        {L"< rp >x</ RP>", L"< rp >x</ RP>"},
        {L"a < b", L"a < b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prepareNumbersAndSpelling(c.input, 99, english()), c.expected) << c.input;
    }
}

TEST(TextPrepNumbers, WordsOfLargeValuesAndOtherLanguages) {
    EXPECT_EQ(numberInWords(0, 0), L"Zero");
    // The largest value that writeNumber passes on as a number, using all three scales.
    EXPECT_EQ(numberInWords(999999999, 0),
              L"Nine Hundred Ninety Nine Million Nine Hundred Ninety Nine Thousand Nine Hundred Ninety Nine");
    // A zero thousands part is left out, and language 26 also gets English words.
    EXPECT_EQ(numberInWords(1000001, 26), L"One Million One");
    EXPECT_EQ(numberInWords(70, 0), L"Seventy");
    EXPECT_EQ(numberInWords(42, 3), L"42");

    Engine japanese = english();
    japanese.language = 3;
    japanese.japaneseDigits = true;
    japanese.pointWord = L".";
    // The leading zero forces the digit path, which puts the run inside the markup without spaces.
    // The trailing zero of "40" is dropped, and the 4 stays a digit because language 3 has no
    // English decimals.
    EXPECT_EQ(prepareNumbersAndSpelling(L"0123.40", 99, japanese), L"<\u68D2\u8AAD\u307F:0123> . 4");
    // Ten digits are always read one by one.
    EXPECT_EQ(prepareNumbersAndSpelling(L"1234567890", 999999999, english()),
              L"One Two Three Four Five Six Seven Eight Nine Zero");
}

TEST(TextPrepTags, MatchingAndBalance) {
    size_t length = 0;
    // White space is allowed after '<' and before '>', and case does not matter. The length counts
    // the whole tag: 1 + 2 + 1 + 7 + 1 + 1 = 13.
    EXPECT_EQ(Vextrel::SpeechTags::match(L"<  /NoSpell\t>", 0, &length), -TTS_TAG_NOSPELL);
    EXPECT_EQ(length, 13u);
    // The name must match in full, and the next line shows that a missing '>' also means no tag.
    EXPECT_EQ(Vextrel::SpeechTags::match(L"<RPX>", 0, &length), TTS_TAG_NONE);
    EXPECT_EQ(Vextrel::SpeechTags::match(L"<RP", 0, &length), TTS_TAG_NONE);
    EXPECT_EQ(Vextrel::SpeechTags::match(L"x<norp>", 1, &length), TTS_TAG_NORP);

    // Covers pairs in sequence, a missing close, a close before its opening, a close of another
    // kind and nesting. The angle brackets in "1 < 2 > 0" form no tag and so do not count.
    const std::vector<std::pair<const wchar_t*, bool>> balance = {
        {L"plain", true},         {L"<RP>a</RP><SPELL>b</SPELL>", true},
        {L"<RP>alone", false},    {L"</RP>a<RP>", false},
        {L"<RP>a</NORP>", false}, {L"<RP><SPELL>a</SPELL></RP>", false},
        {L"1 < 2 > 0", true},
    };
    for (const auto& [text, ok] : balance) {
        EXPECT_EQ(tagsBalanced(text), ok) << text;
    }
}

TEST(TextPrepCommas, PausesAndLeadingCommas) {
    // After a word each pause gets a space, but "a ,,,b" already has one and gets no second.
    // Twelve commas are split into 9 and 3, a run at the end stays, and one at the start becomes a
    // pause without a space.
    const std::vector<Case> cases = {
        {L"word,, next", L"word [P2] next"},  {L"a, b", L"a, b"},   {L"a ,,,b", L"a [P3]b"},
        {L"x,,,,,,,,,,,,y", L"x [P9] [P3]y"}, {L"end,,", L"end,,"}, {L",,start", L"[P2]start"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(insertPauseForCommas(c.input, english()), c.expected) << c.input;
    }
    // Spaces between leading commas do not stop the replacement; the letter does, so the later
    // comma stays.
    std::wstring leading = L", ,,a, b";
    replaceLeadingCommasWithSpaces(leading);
    EXPECT_EQ(leading, L"    a, b");

    wchar_t buffer[] = L",,x,";
    // The same pointer must come back because the buffer is changed in place.
    EXPECT_EQ(PszReplaceLeadingCommasWithSpaces(buffer), buffer);
    EXPECT_EQ(std::wstring(buffer), L"  x,");
    EXPECT_EQ(PszReplaceLeadingCommasWithSpaces(nullptr), nullptr);
}

TEST(TextPrepPhrases, FlagsFollowTheClosingTags) {
    using namespace Vextrel::Speak;
    // FLAG_TTS_ONLY is passed in on purpose: the first three phrases must lose it and the last
    // gets it from </NORP>, while FLAG_KILLABLE survives in all four.
    const auto phrases =
        splitPhrases(L"Go <RP>Main Street</RP> Five <NORP>now</NORP>", FLAG_KILLABLE | FLAG_TTS_ONLY);
    // An assertion rather than an expectation, because the lines below index the phrases.
    ASSERT_EQ(phrases.size(), 4u);
    EXPECT_EQ(phrases[0].text, L"Go ");
    EXPECT_EQ(phrases[0].flags, FLAG_KILLABLE | FLAG_RECORDED_WORDS);
    EXPECT_EQ(phrases[1].text, L"Main Street");
    EXPECT_EQ(phrases[1].flags, static_cast<unsigned>(FLAG_KILLABLE));
    EXPECT_EQ(phrases[2].text, L" Five ");
    EXPECT_EQ(phrases[2].flags, FLAG_KILLABLE | FLAG_RECORDED_WORDS);
    EXPECT_EQ(phrases[3].text, L"now");
    EXPECT_EQ(phrases[3].flags, FLAG_KILLABLE | FLAG_TTS_ONLY);
}

TEST(TextPrepPipeline, RpWordAndNumberGiveTwoPhrases) {
    using namespace Vextrel::Speak;
    Options options;
    // The tags remain in prepared.text, but the phrases are cut without them. The space before the
    // number stays with the second phrase.
    const auto prepared = prepare(L"<RP>Aisle</RP> 5", 0, options, english());
    ASSERT_TRUE(prepared.tagsOk);
    EXPECT_EQ(prepared.text, L"<RP>Aisle</RP> Five");
    ASSERT_EQ(prepared.phrases.size(), 2u);
    EXPECT_EQ(prepared.phrases[0].text, L"Aisle");
    EXPECT_EQ(prepared.phrases[0].flags, 0u);
    EXPECT_EQ(prepared.phrases[1].text, L" Five");
    EXPECT_EQ(prepared.phrases[1].flags, static_cast<unsigned>(FLAG_RECORDED_WORDS));

    // The RP tag is not closed, so the text comes back as a single phrase and the 5 is not turned
    // into a word.
    const auto broken = prepare(L"<RP>alone 5", 0x1, options, english());
    EXPECT_FALSE(broken.tagsOk);
    ASSERT_EQ(broken.phrases.size(), 1u);
    EXPECT_EQ(broken.phrases[0].text, L"<RP>alone 5");

    options.convertFullWidth = true;
    // The wide letter and digit become "A1", a mixed word, so the 1 is not written out as a
    // number. The ideographic space becomes a plain one.
    const auto wide = prepare(L"\uFF21\uFF11\u3000\uFF42", 0, options, english());
    EXPECT_EQ(wide.text, L"A1 b");
}

TEST(TextPrepRules, HyphensCapitalsAndAvoidance) {
    struct Rule {
        const wchar_t* input;
        bool avoid;
        bool hyphenDash;
        const wchar_t* expected;
    };
    // The two "go -5" rows differ only in hyphenDash. The rows with ESC split the literal in two
    // because the A and B after \x1B would otherwise be read as further hex digits. In the last
    // four rows avoid is set, which adds the lower-casing and the split between letters and
    // digits.
    const std::vector<Rule> rules = {
        {L"-north", false, false, L" dash north"},
        {L"B-12", false, false, L"B dash 12"},
        {L"9-5", false, false, L"9 dash 5"},
        {L"well-known", false, false, L"well-known"},
        {L"go -5", false, false, L"go -5"},
        {L"go -5", false, true, L"go  dash 5"},
        {L"ABC", false, false, L"A B C"},
        {L"Abc", false, false, L"Abc"},
        {L"A'b", false, false, L"A'b"},
        {L"`AB", false, false, L"`AB"},
        {L"\x1B"
         L"AB",
         false, false,
         L"\x1B"
         L"AB"},
        {L"Go A.", true, false, L"Go a ."},
        {L"5kg", true, false, L"5 kg"},
        {L"ab5", true, false, L"ab 5"},
        {L"X", true, false, L"x"},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(applySubstitutionRules(r.input, L" dash ", r.avoid, r.hyphenDash), r.expected) << r.input;
    }
}

TEST(TextPrepFlags, SetReturnsThePreviousValue) {
    // The flags outlive a single call, so each is first set to a known value and put back to 0 at
    // the end.
    TTS_SetHyphenAsDash(0);
    EXPECT_EQ(TTS_SetHyphenAsDash(1), 0);
    EXPECT_EQ(TTS_GetHyphenAsDash(), 1);
    EXPECT_EQ(TTS_SetHyphenAsDash(0), 1);
    TTS_SetAvoidIntelligentSubstitution(0);
    EXPECT_EQ(TTS_SetAvoidIntelligentSubstitution(1), 0);
    EXPECT_EQ(TTS_GetAvoidIntelligentSubstitution(), 1);
    TTS_SetAvoidIntelligentSubstitution(0);
}

} // namespace

namespace {

TEST(TextPrepVoice, ConfiguredValuesOverTheEngineDefaults) {
    using Vextrel::TextPrep::applyVoiceConfig;
    using Vextrel::TextPrep::VoiceConfig;
    const TTS_VOICE_PARAMS defaults{5, 4, 5};
    // Hides the Case of the tables above inside this test; here a row holds a configuration and
    // the parameters expected from it.
    struct Case {
        const char* name;
        VoiceConfig config;
        TTS_VOICE_PARAMS expected; // volume, speed, pitch
    };
    // Members not named in a row stay unset, so the defaults 5, 4, 5 show through. With a maximum
    // of 10, a minimum of 10 is not below it and falls back to 1, so rate 1 is kept; a maximum of
    // 1 falls back to 10; and limits 7 and 7 are both dropped, so rate 9 passes.
    const std::vector<Case> cases = {
        {"nothing configured", {}, {5, 4, 5}},
        {"pitch and volume in range", {.pitch = 9, .volume = 1}, {1, 4, 9}},
        {"pitch and volume out of range", {.pitch = 10, .volume = 0}, {5, 4, 5}},
        {"rate above the maximum", {.rate = 12}, {5, 10, 5}},
        {"rate within a narrowed range", {.rateMin = 3, .rateMax = 6, .rate = 8}, {5, 6, 5}},
        {"rate below the minimum", {.rateMin = 6, .rate = 2}, {5, 6, 5}},
        {"minimum at the maximum falls back", {.rateMin = 10, .rate = 1}, {5, 1, 5}},
        {"maximum below 2 falls back", {.rateMin = 3, .rateMax = 1, .rate = 10}, {5, 10, 5}},
        {"minimum not below maximum", {.rateMin = 7, .rateMax = 7, .rate = 9}, {5, 9, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applyVoiceConfig(defaults, 10, c.config), c.expected) << c.name;
    }
    EXPECT_EQ(Vextrel::TextPrep::genderOfVoice(L"Male"), 2);
    // Guards the case where a plain search for "male" would also match.
    EXPECT_EQ(Vextrel::TextPrep::genderOfVoice(L"female"), 1);
    EXPECT_EQ(Vextrel::TextPrep::genderOfVoice(L"robot"), 1);
}

} // namespace
