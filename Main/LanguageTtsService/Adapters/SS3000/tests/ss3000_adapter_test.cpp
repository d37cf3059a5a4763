// The SS3000 adapter over its stand-in engine: start-up parameters, the text the engine fetches,
// raw voice settings, gender, language and registry entries (the contract all adapters keep is in
// Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/SS3000/LanguageTtsServiceImplSS3000.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using namespace DidaruzuDovodoro::OSIL;
using namespace ttstest;

namespace {

// Runs the adapter against a scripted engine whose calls are recorded as text lines, so the tests
// can check both what the adapter returns and what it told the engine. The Adapter fixture builds
// a voice folder of library files, constructs the service on it and terminates it at the end.
// setStandIn() comes first in each test, since it decides how the engine behaves; calling it again
// midway makes chosen calls fail.
const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/SS3000";
const std::vector<std::string> STEMS = {"lhcommon",  "lhspapi",  "lhdctapi",  "lhttsapi", "lhxlitwin1252",
                                        "lhxlitsws", "lhg2psws", "lhppemsws", "lhppsws",  "lhvfc3sws11f"};

// 60 characters: 1.2 s of tone, 13230 samples.
const wchar_t* SIXTY = L"a prompt of sixty characters for one and a fifth seconds....";

// Member order matters: tts is declared after log, buffer and listener, so it is destroyed before
// the buffer it refers to.
struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    // Twice the 22050 bytes of one request, so the constructor's size check passes.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplSS3000> tts;
    std::string folder;

    // With the default empty name no stem is left out and the folder gets the full set of
    // libraries; naming one stem makes initialize() fail.
    explicit Adapter(const std::string& missing = {}, const std::string& voiceModuleReg = {}) {
        // The counter gives each fixture in the process a folder of its own, so files of an
        // earlier test cannot stand in for a missing library.
        static int n = 0;
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& stem : STEMS)
            if (stem != missing)
                files.push_back({stem + ".so", stem + ".so"});
        folder = makeVoiceFolder("ss3000_" + std::to_string(++n), ENGINE_DIR, files);
        // Has to be written before the service is constructed, because the constructor does the
        // import.
        if (!voiceModuleReg.empty())
            writeFile(folder + "VoiceModule.reg", voiceModuleReg);
        tts = std::make_unique<LanguageTtsServiceImplSS3000>(log, wide(folder), L"sv_SE_1", buffer);
        tts->registerListener(listener);
    }
    // Runs after a failed initialize() and after shutdown() too, so terminate() must cope with
    // both.
    ~Adapter() { tts->terminate(); }
};

} // namespace

TEST(SS3000Adapter, EngineFetchesEachPromptsTextOnce) {
    setStandIn();
    Adapter a;
    a.tts->initialize();
    for (const char* p : {"512=255", "64=Swedish", "256=sws_pp", "128=Moa", "1=11"})
        EXPECT_EQ(callCount(std::string("lhs_ttsSetParamList ") + p), 1u) << p;
    EXPECT_TRUE(a.log->has(L"INFO TTS Gender is female"));
    int gender = 0;
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_FEMALE);

    // 13230 samples exceed one request of 11025 by 2205, so the audio of this prompt does not fit
    // into a single request.
    EXPECT_TRUE(a.tts->say(SIXTY, 3));
    EXPECT_EQ(callCount("lhs_textRequest 1 0"), 1u);
    EXPECT_EQ(callCount("lhs_textRequest 2 402"), 1u); // the engine's second request in the prompt

    // Code page 1252 with the terminator; a character outside it becomes '?'.
    EXPECT_TRUE(a.tts->say(L"Hej p\u00e5 \u20ac\u0416", 0));
    EXPECT_EQ(callCount("lhs_ttsProcess 10 48656a2070e520803f00"), 1u);
    EXPECT_EQ(callCount("lhs_textRequest 1 0"), 2u); // each prompt's text is handed over again
    const std::wstring longText(300, L'b');
    // 300 characters and the terminator give 301 bytes; 62 is 'b'.
    EXPECT_TRUE(a.tts->say(longText.c_str(), 0));
    EXPECT_TRUE(calledWithPrefix("lhs_ttsProcess 301 6262"));

    // 0x41D is Swedish: primary language 0x1D with sublanguage 1 shifted left by ten bits (0x400).
    EXPECT_EQ(a.tts->getLCID(true), 0x41D);
    EXPECT_EQ(a.log->countLines(L"Language is Swedish"), 1u);
    EXPECT_EQ(a.tts->getLanguage(true), 12);
    // Still one line after a second verbose query: the language is logged when it is first
    // determined, not when the remembered value is returned.
    EXPECT_EQ(a.log->countLines(L"Language is Swedish"), 1u);
}

TEST(SS3000Adapter, WithoutItsLibrariesVoiceSettingsThrow) {
    setStandIn();
    Adapter missing("lhppsws");
    EXPECT_THROW(missing.tts->initialize(), tts_library_exception);
    TTS_VOICE_PARAMS params;
    EXPECT_THROW(missing.tts->getVoiceParams(params), tts_library_exception);
    EXPECT_THROW(missing.tts->setSpeed(3), tts_library_exception);
}

TEST(SS3000Adapter, VoiceSettingsAreTheEnginesRawValues) {
    setStandIn();
    Adapter a;
    a.tts->initialize();
    a.tts->setSpeed(6);
    EXPECT_EQ(callCount("lhs_ttsSetParamList 4=6"), 1u);
    a.tts->setPitch(70);
    EXPECT_EQ(callCount("lhs_ttsSetParamList 8=70"), 1u);
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{80, 6, 70}));       // stand-in volume default 80
    // 0x10004 loses its upper half and arrives as 4, while 3 and 7 fit and stay unchanged.
    a.tts->setVoiceParams(TTS_VOICE_PARAMS{3, 0x10004, 7}); // low 16 bits of each value
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{3, 4, 7}));

    // Only the two parameter calls fail from here on. The non-ASCII letter in the error text
    // checks that the engine's message is converted properly before it is logged.
    setStandIn("fail_call = lhs_ttsGetParamList,lhs_ttsSetParamList\n");
    EXPECT_THROW(a.tts->getVoiceParams(params), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Get Parameter List Failed, error (300) = engine failure \u00e5"));
    EXPECT_THROW(a.tts->setPitch(1), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Set Parameter List Failed, error (300) = engine failure \u00e5"));
}

TEST(SS3000Adapter, GenderLanguageAndRegistryEntries) {
    setStandIn("lhs_voice = Alva\nlhs_language = Svenska\n");
    // One key lies inside the subtree this engine's modules may write and one outside it; the
    // import must take the first and skip the second.
    Adapter a("", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\SS3000\\Voices]\r\n\"Path\"=\"x\"\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brontheim\\Elsewhere]\r\n\"Path\"=\"y\"\r\n");
    EXPECT_TRUE(registryValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\SS3000\\Voices", L"Path"));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brontheim\\Elsewhere"));
    a.tts->initialize();
    int gender = 0;
    EXPECT_THROW(a.tts->getGender(gender), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Unknown gender"));
    // An explicit setting replaces the undetermined gender, and a value such as 7 is stored as it
    // is; only the male voice is refused.
    a.tts->setGender(7);
    a.tts->getGender(gender);
    EXPECT_EQ(gender, 7);
    EXPECT_THROW(a.tts->setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Male speaker is unavailable"));
    a.tts->shutdown();
    // shutdown() discards even the gender set by hand, so the query throws again.
    EXPECT_THROW(a.tts->getGender(gender), tts_library_exception);

    EXPECT_EQ(a.tts->getLanguage(true), -1);
    EXPECT_EQ(a.tts->getLCID(true), 0x409);
    EXPECT_TRUE(a.log->has(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(a.log->has(L"WARN Language to LCID mapping not found, defaulting to English US."));
}
