// Tests of the stand-in engines' core: settings, faults, tone and espeak-ng synthesis, code pages.
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <utility>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("standin-common-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "standin.conf";
        setenv("BRONTHEIM_TTS_STANDIN", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRONTHEIM_TTS_STANDIN");
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& text) { std::ofstream(path_) << text; }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

} // namespace

TEST(StandInSettingsParse, KeysCommentsAndBadValues) {
    const auto s =
        se::parseStandInSettings("# comment\n mode = speech \ntone_hz=1000\nfail_chunk = 3 # third\n"
                                 "zero_chunk=x\nbusy=2\nerror_code=-29\nfail_init=1\nanimo_key = v\n"
                                 "no equals sign\n");
    EXPECT_EQ(s.mode, se::SynthesisMode::Speech);
    EXPECT_EQ(s.toneHz, 1000u);
    EXPECT_EQ(s.failChunk, 3u);
    EXPECT_EQ(s.zeroChunk, 0u);
    EXPECT_EQ(s.busy, 2u);
    EXPECT_TRUE(s.failInit);
    EXPECT_FALSE(s.failLoad);
    EXPECT_EQ(s.errorOr(5), -29);
    EXPECT_EQ(s.value("animo_key"), "v");
    EXPECT_EQ(se::parseStandInSettings("").errorOr(7), 7);
    EXPECT_EQ(se::parseStandInSettings("").mode, se::SynthesisMode::Tone);
}

TEST(StandInSettingsParse, NumbersAndNameLists) {
    const auto s = se::parseStandInSettings("n=12\nhex=0x1f\nneg=-3\nbad=x1\nempty=\ntail=7ms\n"
                                            "fail_call = a_call , b_call,,c\n");
    const std::vector<std::pair<const char*, long long>> numbers = {
        {"n", 12}, {"hex", 31}, {"neg", -3}, {"bad", 99}, {"empty", 99}, {"tail", 7}, {"missing", 99}};
    for (const auto& [key, expected] : numbers)
        EXPECT_EQ(s.number(key, 99), expected) << key;
    EXPECT_TRUE(s.failsCall("a_call"));
    EXPECT_TRUE(s.failsCall("b_call"));
    EXPECT_TRUE(s.failsCall("c"));
    EXPECT_FALSE(s.failsCall("a"));
    EXPECT_FALSE(s.failsCall(""));
    EXPECT_FALSE(se::StandInSettings{}.failsCall("a_call"));
    EXPECT_TRUE(se::isListed("1,2", "2"));
    EXPECT_FALSE(se::isListed("1,2", "12"));
}

TEST(StandInSettingsParse, ChunkFaults) {
    const auto s = se::parseStandInSettings("fail_chunk=2\nzero_chunk=4\n");
    EXPECT_EQ(se::chunkFault(s, 1), se::ChunkFault::None);
    EXPECT_EQ(se::chunkFault(s, 2), se::ChunkFault::Fail);
    EXPECT_EQ(se::chunkFault(s, 4), se::ChunkFault::Empty);
    EXPECT_EQ(se::chunkFault(se::StandInSettings{}, 1), se::ChunkFault::None);
}

TEST_F(SettingsFile, FileIsReadAgainWhenItChangesAndBusyIsCounted) {
    write("busy=2\n");
    se::beginSession();
    EXPECT_TRUE(se::takeBusy());
    EXPECT_TRUE(se::takeBusy());
    EXPECT_FALSE(se::takeBusy());
    se::beginSession();
    EXPECT_TRUE(se::takeBusy());

    write("busy=0\nfail_load=1\n");
    EXPECT_TRUE(se::currentSettings().failLoad);
    EXPECT_FALSE(se::takeBusy());

    write("fail_load=0\n"); // same size as before would not matter: the text is compared
    EXPECT_FALSE(se::currentSettings().failLoad);
}

TEST_F(SettingsFile, SameSizeRewriteRightAfterAReadIsNoticed) {
    write("fail_chunk=2\n");
    EXPECT_EQ(se::currentSettings().failChunk, 2u);
    EXPECT_EQ(se::currentSettings().failChunk, 2u);
    write("fail_chunk=3\n");
    EXPECT_EQ(se::currentSettings().failChunk, 3u);
    write("fail_chunk=4\n");
    EXPECT_EQ(se::currentSettings().failChunk, 4u);
}

TEST_F(SettingsFile, CallLogFollowsTheFile) {
    const auto first = dir_ / "first.log";
    const auto second = dir_ / "second.log";
    write("call_log=" + first.string() + "\n");
    se::logCall("one");
    write("call_log=" + second.string() + "\n");
    se::logCall("two");
    write("mode=tone\n");
    se::logCall("three");
    std::string line;
    std::ifstream a(first), b(second);
    ASSERT_TRUE(std::getline(a, line));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(std::getline(a, line));
    ASSERT_TRUE(std::getline(b, line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(std::getline(b, line));
}

TEST_F(SettingsFile, CallLogAppendsLines) {
    const auto log = dir_ / "calls.log";
    write("call_log=" + log.string() + "\n");
    se::logCall("open 1");
    se::logCall("close");
    std::ifstream in(log);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "open 1");
    EXPECT_EQ(b, "close");
}

TEST(StandInSynth, ToneLengthFollowsTextAndRateAndIsDeterministic) {
    se::StandInSettings settings;
    struct Case {
        unsigned rate;
        size_t chars;
        size_t samples;
    };
    for (const Case& c :
         {Case{22050, 10, 4410}, Case{11025, 3, 661}, Case{16000, 1, 320}, Case{16000, 0, 0}}) {
        se::StandInVoice voice;
        voice.sampleRate = c.rate;
        EXPECT_EQ(se::synthesizeTone(c.chars, voice, settings).size(), c.samples) << c.rate;
    }
    se::StandInVoice voice;
    EXPECT_EQ(se::synthesizeTone(5, voice, settings), se::synthesizeTone(5, voice, settings));
    voice.volume = 0;
    for (int16_t s : se::synthesizeTone(5, voice, settings))
        ASSERT_EQ(s, 0);
    EXPECT_EQ(se::synthesize("h\xC3\xA9llo", voice, settings).size(), 5 * 441u); // 5 code points
}

TEST(StandInSynth, EspeakSpeechIsAudibleAtTheRequestedRate) {
    se::StandInVoice voice;
    voice.sampleRate = 16000;
    const auto pcm = se::synthesizeSpeech("Hello world", voice);
    ASSERT_GT(pcm.size(), 16000u / 4); // more than a quarter second
    int peak = 0;
    for (int16_t s : pcm)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);

    voice.sampleRate = 22050;
    voice.wordsPerMinute = 400;
    const auto fast = se::synthesizeSpeech("Hello world", voice);
    voice.wordsPerMinute = 100;
    const auto slow = se::synthesizeSpeech("Hello world", voice);
    EXPECT_LT(fast.size(), slow.size());
}

// espeak-ng's voice as the synthesis left it.
std::string currentEspeakVoice() {
    const espeak_VOICE* voice = espeak_GetCurrentVoice();
    return voice && voice->identifier ? voice->identifier : "";
}

TEST(StandInSynth, EachPromptSpeaksWithItsOwnVoiceWhateverWasSelectedBefore) {
    se::StandInVoice female;
    female.language = "en-us";
    se::StandInVoice male = female;
    male.gender = se::VoiceGender::Male;
    se::StandInVoice german = female;
    german.language = "de";

    ASSERT_FALSE(se::synthesizeSpeech("one", female).empty());
    const std::string femaleVoice = currentEspeakVoice();
    ASSERT_FALSE(se::synthesizeSpeech("one", german).empty());
    const std::string germanVoice = currentEspeakVoice();
    EXPECT_NE(germanVoice, femaleVoice);
    ASSERT_FALSE(se::synthesizeSpeech("one", female).empty());
    EXPECT_EQ(currentEspeakVoice(), femaleVoice);
    ASSERT_FALSE(se::synthesizeSpeech("one", male).empty());
    EXPECT_NE(currentEspeakVoice(), femaleVoice);
    ASSERT_FALSE(se::synthesizeSpeech("one", female).empty());
    EXPECT_EQ(currentEspeakVoice(), femaleVoice);

    // Another user of espeak-ng in the process changes its voice between prompts.
    espeak_VOICE other{};
    other.languages = "de";
    ASSERT_EQ(espeak_SetVoiceByProperties(&other), EE_OK);
    ASSERT_NE(currentEspeakVoice(), femaleVoice);
    ASSERT_FALSE(se::synthesizeSpeech("one", female).empty());
    EXPECT_EQ(currentEspeakVoice(), femaleVoice);
    ASSERT_EQ(espeak_SetVoiceByName("en-us+f3"), EE_OK);
    ASSERT_NE(currentEspeakVoice(), femaleVoice);
    ASSERT_FALSE(se::synthesizeSpeech("one", female).empty());
    EXPECT_EQ(currentEspeakVoice(), femaleVoice);
}

TEST(StandInSynth, ResampleAndRangeMapping) {
    std::vector<int16_t> in(22050, 100);
    EXPECT_EQ(se::resample(in, 22050, 11025).size(), 11025u);
    EXPECT_EQ(se::resample(in, 22050, 16000).size(), 16000u);
    EXPECT_EQ(se::resample(in, 22050, 16000)[100], 100);
    EXPECT_EQ(se::mapRange(50, 0, 100, 80, 450), 265);
    EXPECT_EQ(se::mapRange(-10, 0, 100, 80, 450), 80);
    EXPECT_EQ(se::mapRange(7, 5, 5, 1, 2), 1);
}

TEST(StandInSynth, StreamResamplerMatchesWholeResamplingForAnyPieces) {
    std::vector<int16_t> in(5003);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    const std::pair<unsigned, unsigned> rates[] = {{22050, 16000}, {22050, 11025}, {22050, 44100},
                                                   {22050, 8000},  {16000, 22050}, {22050, 22050}};
    for (const auto& [from, to] : rates) {
        const std::vector<int16_t> whole = se::resample(in, from, to);
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{441}, size_t{1323}, in.size()}) {
            SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to) + " pieces of " +
                         std::to_string(piece));
            se::StreamResampler resampler(from, to);
            std::vector<int16_t> streamed;
            for (size_t at = 0; at < in.size(); at += piece)
                resampler.push(in.data() + at, std::min(piece, in.size() - at), streamed);
            resampler.finish(streamed);
            EXPECT_EQ(streamed, whole);
        }
    }
    se::StreamResampler none(22050, 16000);
    std::vector<int16_t> out;
    none.finish(out);
    EXPECT_TRUE(out.empty());
}

TEST(StandInSynth, SpeechStreamsInPiecesResampledAsTheWholePrompt) {
    const std::string text = "Pick three cases from aisle twelve, slot forty one, then confirm.";
    se::StandInVoice voice;
    std::vector<size_t> pieces;
    std::vector<int16_t> native;
    EXPECT_TRUE(se::synthesizeSpeechStreaming(text, voice, [&](const int16_t* pcm, size_t count) {
        pieces.push_back(count);
        native.insert(native.end(), pcm, pcm + count);
        return true;
    }));
    ASSERT_GT(pieces.size(), 4u); // handed over while synthesising, not once at the end
    EXPECT_LT(pieces.front() * 4, native.size());
    // espeak-ng varies its output slightly from one prompt to the next: compare lengths.
    const size_t wholeLength = se::synthesizeSpeech(text, voice).size();
    EXPECT_NEAR(static_cast<double>(native.size()), static_cast<double>(wholeLength), wholeLength * 0.05);

    voice.sampleRate = 16000;
    std::vector<int16_t> narrow;
    EXPECT_TRUE(se::synthesizeSpeechStreaming(text, voice, [&](const int16_t* pcm, size_t count) {
        narrow.insert(narrow.end(), pcm, pcm + count);
        return true;
    }));
    const double expected = native.size() * 16000.0 / 22050.0;
    EXPECT_NEAR(static_cast<double>(narrow.size()), expected, expected * 0.05);
}

TEST(StandInSynth, SinkStopEndsSpeechEarlyAndTheNextPromptIsWhole) {
    const std::string text = "Pick three cases from aisle twelve, slot forty one, then confirm.";
    se::StandInVoice voice;
    const double whole = static_cast<double>(se::synthesizeSpeech(text, voice).size());
    size_t calls = 0;
    EXPECT_FALSE(
        se::synthesizeSpeechStreaming(text, voice, [&](const int16_t*, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u); // no piece after the stop
    EXPECT_NEAR(static_cast<double>(se::synthesizeSpeech(text, voice).size()), whole, whole * 0.05);

    EXPECT_THROW(se::synthesizeSpeechStreaming(
                     text, voice, [](const int16_t*, size_t) -> bool { throw std::logic_error("x"); }),
                 std::logic_error);
    EXPECT_NEAR(static_cast<double>(se::synthesizeSpeech(text, voice).size()), whole, whole * 0.05);
}

TEST(StandInSynth, StreamingFollowsTheModeAndToneComesInOnePiece) {
    se::StandInSettings settings;
    se::StandInVoice voice;
    std::vector<std::vector<int16_t>> pieces;
    auto collect = [&](const int16_t* pcm, size_t count) {
        pieces.emplace_back(pcm, pcm + count);
        return true;
    };
    EXPECT_TRUE(se::synthesizeStreaming("h\xC3\xA9llo", voice, settings, collect));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], se::synthesizeTone(5, voice, settings));
    EXPECT_FALSE(
        se::synthesizeStreaming("hello", voice, settings, [](const int16_t*, size_t) { return false; }));
    pieces.clear();
    EXPECT_TRUE(se::synthesizeStreaming("", voice, settings, collect));
    EXPECT_TRUE(pieces.empty());

    settings.mode = se::SynthesisMode::Speech;
    EXPECT_TRUE(se::synthesizeStreaming("Hello world", voice, settings, collect));
    std::vector<int16_t> joined;
    for (const auto& p : pieces)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_GT(pieces.size(), 1u);
    EXPECT_GT(joined.size(), 22050u / 4); // more than a quarter second
}

TEST(StandInText, CodePagesAndUtf16) {
    EXPECT_EQ(se::utf8FromCodePage("\x82\xa0", "CP932"), "\xE3\x81\x82"); // HIRAGANA A
    EXPECT_EQ(se::utf8FromCodePage("\xb0\xa1", "CP949"), "\xEA\xB0\x80"); // HANGUL GA
    EXPECT_EQ(se::utf8FromCodePage("a\xff"
                                   "b",
                                   "CP932"),
              "ab"); // bad byte skipped
    EXPECT_THROW(se::utf8FromCodePage("x", "NO-SUCH-CODEPAGE"), std::runtime_error);
    EXPECT_EQ(se::utf8FromUtf16(u"A\u00e9\U0001F600"), "A\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(se::utf8FromWide(L"A\u00e9"), "A\xC3\xA9");
}
