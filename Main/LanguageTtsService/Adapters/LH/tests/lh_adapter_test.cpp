// The LH adapter over its stand-in engine: libraries per language, what reaches the engine, gender,
// speech mode and registry entries (the contract all adapters keep is in
// Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/LH/LanguageTtsServiceImplLH.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using namespace DidaruzuDovodoro::OSIL;
using namespace ttstest;

namespace {

const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/LH";
const wchar_t* SIXTY = L"a prompt of sixty characters for one and a fifth seconds....";

struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplLH> tts;
    std::string folder;

    explicit Adapter(const std::wstring& languageId, const std::string& missing = {},
                     const std::string& voiceModuleReg = {}) {
        static int n = 0;
        LanguageTtsServiceImplLH::setBusyRetryMs(1);
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::wstring& name : LanguageTtsServiceImplLH::libraryListOf(languageId)) {
            const std::string stem(name.begin(), name.end() - 4);
            if (stem != missing)
                files.push_back({stem + ".so", stem + ".so"});
        }
        folder = makeVoiceFolder("lh_" + std::to_string(++n), ENGINE_DIR, files);
        if (!voiceModuleReg.empty())
            writeFile(folder + "VoiceModule.reg", voiceModuleReg);
        tts = std::make_unique<LanguageTtsServiceImplLH>(log, wide(folder), languageId, buffer);
        tts->registerListener(listener);
    }
    ~Adapter() { tts->terminate(); }
};

} // namespace

TEST(LHAdapter, SpeaksUtf16TextAndSwitchesVoice) {
    setStandIn();
    Adapter a(L"EN_us_1"); // language ids compare without case
    EXPECT_EQ(LanguageTtsServiceImplLH::libraryListOf(L"EN_us_1").size(), 8u);
    a.tts->initialize();
    EXPECT_TRUE(a.log->has(L"INFO TTS gender is female"));
    EXPECT_EQ(callCount("TtsSelectEngine 19528 1 Default"), 1u);
    EXPECT_EQ(a.log->countLines(L"DEBUG Loaded " + wide(a.folder) + L"ttsfmgr.dll at 0x"), 1u);

    EXPECT_TRUE(a.tts->say(SIXTY, 2));
    EXPECT_EQ(callCount("TtsGenPcmBuf 120 " + std::string(SIXTY, SIXTY + 60)),
              1u); // bytes without terminator

    EXPECT_TRUE(a.tts->isSpeakerChangeable());
    a.tts->setGender(TTS_GENDER_MALE);
    EXPECT_EQ(callCount("TtsSelectVoice 2"), 1u);
    int gender = 0;
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_MALE);
}

TEST(LHAdapter, EmptyTextIsLoggedAsAZeroLengthBuffer) {
    setStandIn();
    Adapter a(L"fr_FR_1");
    a.tts->initialize();
    EXPECT_TRUE(a.tts->say(L"", 0)); // the first call ends the text without bytes
    EXPECT_TRUE(a.log->has(L"WARN Received a zero length TTS audio buffer from the TTS engine"));
}

TEST(LHAdapter, WithoutItsLibrariesVoiceParamsThrow) {
    setStandIn();
    Adapter missing(L"es_ES_1", "spetxtce");
    EXPECT_THROW(missing.tts->initialize(), tts_library_exception);
    TTS_VOICE_PARAMS params;
    EXPECT_THROW(missing.tts->getVoiceParams(params), tts_library_exception);
}

TEST(LHAdapter, GenderWhenTheReportedCodeIsUnknown) {
    const std::vector<std::tuple<std::string, int, std::wstring>> cases = {
        {"lh_gender = 3\n", TTS_GENDER_FEMALE,
         L"INFO Reported TTS gender was unrecognized, set TTS gender to female"},
        {"lh_gender = 3\nlh_voices = 2\n", TTS_GENDER_MALE,
         L"INFO Reported TTS gender was unrecognized, set TTS gender to male"},
        {"lh_gender = 3\nlh_voices = 9\n", TTS_GENDER_UNKNOWN,
         L"WARN Current gender is unknown, TTS reports a voice of 3"},
    };
    for (const auto& [settings, expected, text] : cases) {
        SCOPED_TRACE(settings);
        setStandIn(settings + "lh_language = French\n");
        Adapter a(L"fr_FR_1");
        a.tts->initialize();
        EXPECT_TRUE(a.log->has(text));
        int gender = 0;
        if (expected == TTS_GENDER_UNKNOWN) {
            EXPECT_THROW(a.tts->getGender(gender), tts_library_exception);
        } else {
            a.tts->getGender(gender);
            EXPECT_EQ(gender, expected);
        }
    }
    setStandIn("lh_language = French\n");
    Adapter a(L"fr_FR_1");
    a.tts->initialize();
    EXPECT_THROW(a.tts->setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Male speaker is unavailable"));
    EXPECT_EQ(callCount("TtsSelectVoice 2"), 0u);
    EXPECT_FALSE(a.tts->isSpeakerChangeable());
    EXPECT_EQ(a.tts->getLCID(false), 1036);
}

TEST(LHAdapter, SpeechModeWritesWithBusyRetry) {
    setStandIn();
    Adapter a(L"nl_BE_1");
    a.tts->initialize();
    a.tts->setVoiceParams(TTS_VOICE_PARAMS{7, 3, 60});
    EXPECT_EQ(callCount("TtsSetSpeechMode 7,1,3,60,0,0"), 1u); // 2nd, 5th, 6th kept as read
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{7, 3, 60}));

    setStandIn("busy = 5\n");
    a.tts->setPitch(42);
    EXPECT_EQ(callCount("TtsSetSpeechMode 7,1,3,42,0,0"), 6u);
    setStandIn("busy = 6\n");
    EXPECT_THROW(a.tts->setSpeed(9), tts_library_exception);
    EXPECT_EQ(callCount("TtsSetSpeechMode 7,1,9,42,0,0"), 6u);
    EXPECT_TRUE(a.log->has(L"ERROR Set Speech Mode Error = -29"));
    setStandIn("fail_call = TtsGetSpeechMode\n");
    EXPECT_THROW(a.tts->getVoiceParams(params), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Can't retrieve speech modes, Error = -5"));
}

TEST(LHAdapter, RegistryImportAndRemovalStayWithTheEnginesEntries) {
    setStandIn("lh_language = Deutsch\n");
    const std::string reg =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\TTS_CE\\Engines]\r\n\"German$V6.12.2\"=\"x\"\r\n\"Other\"="
        "\"y\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\TTS_CE\\TPP\\GER_D]\r\n\"a\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\TTS_CE\\TPP\\ENG_USA]\r\n\"a\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\G2P_CE\\GER_D]\r\n\"a\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L&H\\TTS_CE\\Voice\\GER_D]\r\n\"a\"=\"1\"\r\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{44DCC810-004C-11d2-8DBE-0000F87994BE}]\r\n@=\"c\"\r\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{44DCC811-004C-11d2-8DBE-0000F87994BE}]\r\n@=\"c\"\r\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{44DCC812-004C-11d2-8DBE-0000F87994BE}]\r\n@=\"c\"\r\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000000}]\r\n@=\"foreign\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brontheim\\Settings]\r\n\"a\"=\"1\"\r\n";
    Adapter a(L"de_DE_1", "", reg);
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{00000000-0000-0000-0000-000000000000}"));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brontheim\\Settings"));
    ASSERT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\TTS_CE\\TPP\\GER_D"));
    a.tts->initialize();
    EXPECT_EQ(a.tts->getLanguage(true), -1); // "Deutsch" is not in the table: asked again each time
    EXPECT_EQ(a.tts->getLanguage(true), -1);
    EXPECT_EQ(a.log->countLines(L"INFO Language is Deutsch"), 2u);
    EXPECT_EQ(a.tts->getLCID(false), 1033);

    a.tts->shutdown();
    EXPECT_FALSE(
        registryValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\TTS_CE\\Engines", L"German$V6.12.2"));
    EXPECT_TRUE(registryValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\TTS_CE\\Engines", L"Other"));
    for (const wchar_t* key : {L"SOFTWARE\\L&H\\TTS_CE\\TPP\\GER_D", L"SOFTWARE\\L&H\\G2P_CE\\GER_D",
                               L"SOFTWARE\\L&H\\TTS_CE\\Voice\\GER_D"})
        EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, key)) << key;
    for (const wchar_t* key :
         {L"CLSID\\{44DCC810-004C-11d2-8DBE-0000F87994BE}", L"CLSID\\{44DCC811-004C-11d2-8DBE-0000F87994BE}",
          L"CLSID\\{44DCC812-004C-11d2-8DBE-0000F87994BE}"})
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\TTS_CE\\TPP\\ENG_USA"));
    int gender = 0;
    EXPECT_THROW(a.tts->getGender(gender), tts_library_exception);
}
