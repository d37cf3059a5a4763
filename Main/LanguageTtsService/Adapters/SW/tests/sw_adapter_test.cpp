// The SW adapter over its stand-in engine, with its waits shortened: libraries per language, what
// reaches the engine, retries, voice tables, its management thread and registry keys (the contract
// all adapters keep is in Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/SW/LanguageTtsServiceImplSW.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using namespace DidaruzuDovodoro::OSIL;
using namespace ttstest;

namespace {

const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/SW";
const wchar_t* SIXTY = L"a prompt of sixty characters for one and a fifth seconds....";

struct FastWaits : ::testing::Environment {
    void SetUp() override {
        SWTimings t;
        t.speakingPollMs = 1;
        t.textRetryMs = 1;
        t.voiceRetryMs = 1;
        t.creationPollMs = 5;
        t.threadStopMs = 2000;
        t.indexWaitMs = 100;
        LanguageTtsServiceImplSW::setTimings(t);
    }
};
const auto* const g_fastWaits = ::testing::AddGlobalTestEnvironment(new FastWaits);

struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplSW> tts;
    std::string folder;

    explicit Adapter(const std::wstring& languageId) {
        static int n = 0;
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* stem : {"eci", "deu", "eng", "frc", "fin", "ita", "ptb", "esm", "jpn", "jpnrom"})
            files.push_back({std::string(stem) + ".so", std::string(stem) + ".so"});
        folder = makeVoiceFolder("sw_" + std::to_string(++n), ENGINE_DIR, files);
        tts = std::make_unique<LanguageTtsServiceImplSW>(log, wide(folder), languageId, buffer);
        tts->registerListener(listener);
    }
    ~Adapter() {
        tts->terminate();
        tts->shutdown();
    }
    size_t loaded(const std::string& file) const {
        return log->countLines(L"DEBUG QXLD Loading DLL:" + wide(folder + file));
    }
};

} // namespace

TEST(SWAdapter, StartUpParametersAndTextEndedByTheIndex) {
    setStandIn();
    Adapter a(L"en_GB_2");
    a.tts->initialize();
    EXPECT_EQ(a.loaded("eci.dll") + a.loaded("eng.syn"), 2u);
    EXPECT_EQ(callCount("eciSetOutputBuffer 11025"), 1u);
    EXPECT_EQ(callCount("eciSetParam 1=1"), 1u);
    EXPECT_EQ(callCount("eciSetParam 10=0"), 1u);
    EXPECT_TRUE(a.log->has(L"INFO TTS _2 Management thread - eci created! "));

    EXPECT_TRUE(a.tts->say(SIXTY, 5));
    EXPECT_EQ(callCount("eciInsertIndex 1"), 1u);

    EXPECT_TRUE(a.tts->say(L"K\u00f6r \u20ac\u0416", 0)); // CP1252, the character it lacks as '?'
    EXPECT_EQ(callCount("eciAddText 4bf67220803f"), 1u);
    const std::wstring longText(300, L'x');
    EXPECT_TRUE(a.tts->say(longText.c_str(), 0));
    EXPECT_TRUE(calledWithPrefix("eciAddText 787878"));

    EXPECT_EQ(a.tts->getLCID(true), 0x809);
    EXPECT_TRUE(a.log->has(L"INFO Language is eciBritishEnglish"));
}

TEST(SWAdapter, BusyEngineRetriesAndGivesUpEndingThePromptOnce) {
    struct Case {
        std::string settings;
        bool result;
        std::string last; // "" = no prompt notifications at all
        std::wstring logged;
    };
    const std::vector<Case> cases = {
        {"sw_synth_failures = 6\n", false, "aborted", L"ERROR m_eciSynthesize failed too many times"},
        {"sw_synth_failures = 5\n", true, "completed",
         L"ERROR m_eciSynthesize failed with errorMessage: "
         L"synthesizer busy, retrying"},
        {"sw_addtext_failures = 6\n", false, "", L"ERROR m_eciAddText failed too many times"},
        {"sw_addtext_failures = 5\n", true, "completed",
         L"DEBUG m_eciAddText failed with errorMessage: "
         L"input buffer full, retrying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        setStandIn(c.settings);
        Adapter a(L"de_DE_2");
        a.tts->initialize();
        EXPECT_EQ(a.tts->say(SIXTY, 0), c.result);
        const auto events = a.listener->events();
        if (c.last.empty()) {
            EXPECT_TRUE(events.empty());
        } else {
            expectOneEnd(events, c.last);
        }
        EXPECT_GE(a.log->countLines(c.logged), 1u);
    }
}

TEST(SWAdapter, JapaneseLibrariesAnnotationAndDigitSpaces) {
    setStandIn("sw_dialect = 0x80000\nsw_male_pitch = 50\n");
    {
        Adapter a(L"ja_JP_2");
        a.tts->initialize();
        EXPECT_EQ(a.loaded("jpn.syn") + a.loaded("jpnrom.dll"), 2u);
        EXPECT_EQ(callCount("eciAddText  `l8.0.8 "), 1u);
        EXPECT_TRUE(a.tts->say(L"10 20  3 x 5", 0));
        EXPECT_EQ(callCount("eciAddText 10,20, 3,x 5"),
                  1u); // only the first of two spaces; a final digit stays
        EXPECT_TRUE(
            calledWithPrefix("eciSynthesize  `l8.0.8 10,20")); // the annotation leads the first prompt
        EXPECT_EQ(a.tts->getLanguage(false), 11);
        for (int level = 1; level <= 9; ++level)
            EXPECT_EQ(a.tts->pitchTable(0, level), 30 + 5 * level) << level;
        TTS_VOICE_PARAMS female, male;
        a.tts->getDefaultVoiceParams(female, male);
        EXPECT_EQ(male, (TTS_VOICE_PARAMS{9, 6, 4}));
        a.tts->terminate();
        EXPECT_EQ(a.log->countLines(L"Language: freeing dependentdll "), 3u);
    }
}

TEST(SWAdapter, VoiceTablesFromThePresets) {
    struct Case {
        std::string settings;
        int row;
        bool pitch;
        std::vector<int> levels; // 1..9
    };
    const std::vector<Case> cases = {
        {"sw_male_pitch = 65\n", 0, true, {60, 65, 70, 75, 80, 85, 90, 95, 100}},
        {"sw_male_pitch = 80\n", 0, true, {75, 80, 85, 90, 95, 100, 100, 100, 100}},
        {"sw_female_pitch = 10\n", 1, true, {0, 0, 0, 5, 10, 15, 20, 25, 30}},
        {"sw_male_volume = 100\n", 0, false, {50, 55, 60, 65, 70, 75, 80, 85, 90}},
        {"sw_female_volume = 120\n", 1, false, {70, 75, 80, 85, 90, 90, 90, 90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        setStandIn(c.settings);
        Adapter a(L"it_IT_2");
        a.tts->initialize();
        for (int level = 1; level <= 9; ++level)
            EXPECT_EQ(c.pitch ? a.tts->pitchTable(c.row, level) : a.tts->volumeTable(c.row, level),
                      c.levels[level - 1])
                << level;
    }
    EXPECT_EQ(LanguageTtsServiceImplSW::speedTable(1), 30);
    EXPECT_EQ(LanguageTtsServiceImplSW::speedTable(9), 88);
}

TEST(SWAdapter, VoiceSettingsRetryRestoreAndReadBack) {
    setStandIn("sw_male_pitch = 65\n");
    Adapter a(L"fr_CA_2");
    a.tts->initialize();
    int gender = 0;
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_MALE);

    a.tts->setVoiceParams(TTS_VOICE_PARAMS{4, 7, 3}); // volume 65, speed 63, pitch 70
    EXPECT_EQ(callCount("eciSetVoiceParam 0 2=70"), 1u);
    EXPECT_EQ(callCount("eciSetVoiceParam 0 6=63"), 1u);
    EXPECT_EQ(callCount("eciSetVoiceParam 0 7=65"), 1u);
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{4, 7, 3}));

    EXPECT_THROW(a.tts->setVoiceParams(TTS_VOICE_PARAMS{5, 5, 0}), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Pitch value 0 is out of range (1 - 9)"));
    EXPECT_THROW(a.tts->setVoiceParams(TTS_VOICE_PARAMS{5, 10, 5}), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Speech Rate value 10 is out of range (1 - 9)"));
    EXPECT_EQ(callCount("eciSetVoiceParam 0 2=80"), 1u); // the pitch was applied before

    setStandIn("sw_fail_param = 7\n");
    EXPECT_THROW(a.tts->setVoiceParams(TTS_VOICE_PARAMS{9, 9, 9}), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Error setting volume value"));
    EXPECT_EQ(callCount("eciSetVoiceParam 0 2=80"), 1u); // pitch restored to what the engine reported
    EXPECT_EQ(callCount("eciSetVoiceParam 0 6=63"), 1u); // speed restored

    setStandIn("busy = 4\n");
    a.tts->setPitch(1);
    EXPECT_EQ(callCount("eciSetVoiceParam 0 2=60"), 5u);
    setStandIn("busy = 5\n");
    EXPECT_THROW(a.tts->setSpeed(2), tts_library_exception);
    EXPECT_EQ(callCount("eciSetVoiceParam 0 6=33"), 5u);
    EXPECT_TRUE(a.log->has(L"ERROR Error setting speech rate value"));

    setStandIn();
    a.tts->setSpeed(1); // 30
    a.tts->setVoiceParams(TTS_VOICE_PARAMS{9, 1, 1});
    a.tts->setPitch(2); // 65
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params.pitch, 2);

    a.tts->setGender(3); // anything but male: the female preset
    EXPECT_EQ(callCount("eciCopyVoice 2 0"), 1u);
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_FEMALE);
    setStandIn("busy = 5\n");
    EXPECT_THROW(a.tts->setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_EQ(callCount("eciCopyVoice 1 0"), 5u);
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_MALE); // kept even though the copy failed
}

TEST(SWAdapter, ReadBackTakesTheNearestLevelAndTheHigherOnATie) {
    // Speed 35 lies exactly between levels 2 (33) and 3 (37); pitch 500 is far above the table.
    setStandIn("sw_active = 2\nsw_female_pitch = 50\nsw_active_speed = 35\nsw_active_pitch = 500\n");
    Adapter a(L"FI_fi_2"); // language ids compare without case
    a.tts->initialize();
    EXPECT_EQ(a.loaded("fin.syn"), 1u);
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    EXPECT_EQ(params.speed, 3);
    EXPECT_EQ(params.pitch, 9);
    EXPECT_EQ(params.volume, 9); // preset 100: level 9 is 90, the nearest to 100
    setStandIn("fail_call = eciGetVoiceParam\n");
    EXPECT_THROW(a.tts->getVoiceParams(params), tts_library_exception);
    EXPECT_TRUE(a.log->has(L"ERROR Failed to retrieve the current pitch from the tts engine"));
}

TEST(SWAdapter, ManagementThreadLifecycleAndFailedCreation) {
    setStandIn("fail_call = eciNew\n");
    {
        Adapter a(L"es_MX_2");
        EXPECT_THROW(a.tts->initialize(), tts_library_exception);
        EXPECT_TRUE(a.log->has(L"ERROR TTS _2 Management thread - Cannot create TTS instance"));
        EXPECT_EQ(a.log->countLines(L"INFO Waiting for TTS _2 creation"), 6u);
        EXPECT_TRUE(a.log->has(L"ERROR Failure creating TTS"));
        a.tts->terminate();
        EXPECT_TRUE(a.log->has(L"INFO No _2 TTS to destroy"));
        a.tts->shutdown();
        EXPECT_TRUE(a.log->has(L"DEBUG TTS _2 Management thread isn't running"));
    }
    setStandIn();
    Adapter b(L"es_MX_2");
    EXPECT_TRUE(b.tts->managementThreadRunning());
    b.tts->initialize();
    b.tts->terminate();
    EXPECT_TRUE(b.log->has(L"INFO TTS _2 Management thread - eci destroyed! "));
    EXPECT_EQ(callCount("eciDelete"), 1u);
    b.tts->shutdown();
    EXPECT_FALSE(b.tts->managementThreadRunning());
}

TEST(SWAdapter, ShutdownRemovesOnlyTheLanguagesRegistryKeys) {
    setStandIn();
    const std::wstring root = LanguageTtsServiceImplSW::REGISTRY_ROOT;
    for (const wchar_t* key : {L"ECIINI\\8.0", L"SAPIstandardVoices", L"SynEngines\\8\\0", L"ECIINI\\4.0"}) {
        RegKey k;
        ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, root + key, k), 0u);
        regCloseKey(k);
    }
    Adapter a(L"ja_JP_2");
    a.tts->shutdown(); // Romanizers\8\0 is missing
    EXPECT_TRUE(a.log->has(L"INFO Removing tts specific entries from the registry"));
    EXPECT_EQ(a.log->countLines(L"WARN Unable to delete the HKEY_LOCAL_MACHINE\\"), 1u);
    EXPECT_TRUE(a.log->has(L"WARN Unable to delete the HKEY_LOCAL_MACHINE\\" + root +
                           L"Romanizers\\8\\0 key from the registry"));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, root + L"ECIINI\\8.0"));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, root + L"SynEngines\\8\\0"));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, root + L"SAPIstandardVoices"));
    EXPECT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, root + L"ECIINI\\4.0")); // another language's
    EXPECT_EQ(LanguageTtsServiceImplSW::registryKeysOf(L"xx_XX_2").size(), 0u);
}

TEST(SWAdapter, DictionaryLanguageAndReleasedWait) {
    setStandIn("sw_dialect = 0x70000\n");
    {
        Adapter a(L"pt_BR_2");
        a.tts->initialize();
        EXPECT_EQ(callCount("eciLoadDict 0 " + a.folder + "ptbmain.dic"), 1u);
        EXPECT_TRUE(a.log->has(L"INFO Loaded ptbMain dictionary."));
        a.tts->terminate();
        EXPECT_EQ(callCount("eciDeleteDict"), 1u);
    }
    setStandIn("sw_dialect = 0x70000\nfail_call = eciLoadDict\n");
    {
        Adapter a(L"pt_BR_2");
        EXPECT_THROW(a.tts->initialize(), tts_library_exception);
        EXPECT_TRUE(a.log->has(L"ERROR Failed to load dictionary."));
    }
    setStandIn("sw_dialect = 0x12345\nsw_no_index = 1\n");
    Adapter b(L"en_GB_2");
    b.tts->initialize();
    EXPECT_EQ(b.tts->getLanguage(true), -1);
    EXPECT_EQ(b.tts->getLCID(true), 0x409);
    EXPECT_TRUE(b.log->has(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(b.log->has(L"WARN Language to LCID mapping not found, defaulting to English US."));
    // releaseAll while no prompt runs: the next prompt's wait for its end passes at once.
    b.tts->releaseAll();
    EXPECT_TRUE(b.tts->say(L"short", 0));
    expectOneEnd(b.listener->events(), "completed");
}
