// The RSSolo4 adapter over its stand-in engine: what reaches the engine, code page 1250 text,
// voice steps, the dictionary, gender and language (the contract all adapters keep is in
// Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/RSSolo4/LanguageTtsServiceImplRSSolo4.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace DidaruzuDovodoro::Language;
using namespace ttstest;

namespace {

const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/RSSolo4";

// Builds a voice folder from the test engine's libraries and puts a real adapter on it, with a log
// and a listener that record what happens. Tests call setStandIn first, then construct this, then
// call initialize themselves, so files can still be added to the folder in between.
struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    // Room for two requests of 22050 bytes. Declared before tts, so it is destroyed after the
    // adapter that refers to it.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplRSSolo4> tts;
    std::string folder;

    explicit Adapter(const std::wstring& languageId) {
        // Numbers the folders so that adapters made in one test process do not share one.
        static int n = 0;
        const std::vector<std::pair<std::string, std::string>> files = {
            {"comrsrc.so", "comrsrc.so"}, {"rssoloapiu.so", "rssoloapiu.so"}, {"combrk.so", "combrk.so"}};
        folder = makeVoiceFolder("rssolo4_" + std::to_string(++n), ENGINE_DIR, files);
        tts = std::make_unique<LanguageTtsServiceImplRSSolo4>(log, wide(folder), languageId, buffer);
        tts->registerListener(listener);
    }
    // Runs before the members are destroyed, so the log, listener and buffer still exist while the
    // engine closes.
    ~Adapter() { tts->terminate(); }
};

} // namespace

TEST(RSSolo4Adapter, JapaneseTextReachesTheEngineInUtf16) {
    setStandIn("rss_language = Japanese\n");
    Adapter a(L"ja_JP_3");
    a.tts->initialize();
    EXPECT_FALSE(a.tts->dictionaryLoaded());
    // 59 characters and the terminator make 60 UTF-16 units, hence the 120 bytes expected below.
    EXPECT_TRUE(a.tts->say(L"a prompt of 60 characters takes 1.2 seconds at 20 ms per ch", 3)); // 59 chars
    EXPECT_TRUE(calledWithPrefix("ssft_ttsSetText 120 ")); // UTF-16 with terminator
    EXPECT_EQ(a.tts->getLanguage(false), 11);
    // Sublanguage 1 shifted left by 10 bits plus primary language 0x11 gives 0x411, Japanese.
    EXPECT_EQ(a.tts->getLCID(false), 0x411);
    TTS_VOICE_PARAMS female, male;
    a.tts->getDefaultVoiceParams(female, male);
    EXPECT_EQ(male.pitch, 4);
}

TEST(RSSolo4Adapter, PolishTextReachesEngineInCodePage1250) {
    setStandIn("rss_language = Polish\n");
    Adapter a(L"PL_pl_3");
    a.tts->initialize();
    EXPECT_EQ(callCount("ssft_ttsSetParamList 1024=0"), 1u); // 8-bit character type
    EXPECT_TRUE(a.tts->say(L"\u017c\u00f3\u0142w \u20ac", 0));
    // z-dot 0xbf, o-acute 0xf3, l-stroke 0xb3, w, space, euro 0x80, terminator
    EXPECT_EQ(callCount("ssft_ttsSetText 7 bff3b377208000"), 1u);
    // The engine's record of the processed text is UTF-8, so the euro sign is the three bytes e2
    // 82 ac here but the single byte 80 in the call above.
    EXPECT_TRUE(calledWithPrefix("ssft_ttsProcess \xc5\xbc\xc3\xb3\xc5\x82w \xe2\x82\xac"));
    // 300 letters and the terminator make 301 bytes; each letter a is 61 in the hex dump.
    const std::wstring longText(300, L'a');
    EXPECT_TRUE(a.tts->say(longText.c_str(), 0));
    EXPECT_TRUE(calledWithPrefix("ssft_ttsSetText 301 6161"));
}

TEST(RSSolo4Adapter, VoiceStepsAtStartThenOnceAfterChangeOrAbort) {
    setStandIn();
    Adapter a(L"en_US_3");
    a.tts->initialize();
    EXPECT_EQ(callCount("ssft_ttsSetParamList 4=50"), 1u); // speed step 6 at start-up
    a.tts->setSpeed(3);
    a.tts->say(L"one", 0);
    a.tts->say(L"two", 0);
    EXPECT_EQ(callCount("ssft_ttsSetParamList 4=20"), 1u);
    // Once at start-up and once before the first prompt after setSpeed, as the steps are sent
    // together; the second prompt adds nothing.
    EXPECT_EQ(callCount("ssft_ttsSetParamList 2=80"), 2u);
    // Zero answers cover the buffers already delivered, so the 0xFFFF added next meets the first
    // buffer of the long prompt and aborts it.
    a.listener->answers.assign(buffers(a.listener->events()).size(), 0); // answers count over all prompts
    a.listener->answers.push_back(0xFFFF);
    // An abort by the listener still counts as a handled prompt, so say returns true.
    EXPECT_TRUE(a.tts->say(L"a prompt long enough for several buffers of audio, more than two", 0));
    EXPECT_EQ(callCount("ssft_ttsStop"), 1u);
    a.tts->say(L"after", 0);
    EXPECT_EQ(callCount("ssft_ttsSetParamList 4=20"), 2u); // sent again after the aborted prompt
    a.tts->setSpeed(42);                                   // clamped to 9
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 9, 5}));
}

TEST(RSSolo4Adapter, DictionaryThatFailsToLoadIsLeftOut) {
    setStandIn("fail_call = ssft_ttsLoadDictionary\nerror_code = 17\n");
    Adapter dict(L"en_US_3");
    // Written after construction but before initialize, which is when the dictionary is loaded.
    writeFile(dict.folder + "RsSolo4DictionaryFile.bdc", "dict");
    dict.tts->initialize();
    EXPECT_FALSE(dict.tts->dictionaryLoaded());
    EXPECT_EQ(dict.log->countLines(L"Error #: 17. Continuing w/out dict"), 1u);
}

TEST(RSSolo4Adapter, GenderAndLanguageEdges) {
    // Neither value is known to the adapter: gender calls throw, while the language calls fall
    // back to -1 and 0x409.
    setStandIn("rss_language = Klingon\nrss_voice_type = robot\n");
    Adapter a(L"en_US_3");
    a.tts->initialize();
    int gender = 0;
    EXPECT_THROW(a.tts->getGender(gender), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"WARN TTS Gender 'robot' is not recognized"));
    EXPECT_THROW(a.tts->setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_EQ(a.tts->getLanguage(true), -1);
    EXPECT_EQ(a.tts->getLCID(true), 0x409);
    EXPECT_TRUE(a.log->has(L"WARN Language to LCID mapping not found, defaulting to English US."));
}
