// ProtTTS adapters against their stand-in engines: what they log of a prompt and a stop, start-up
// calls, level tables, language detection, gender and the decorated-name mapping (the contract all
// adapters keep is in Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/ProtTTS/LanguageTtsServiceImplProtTts.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Platform/SpeechEngines/ProtTTS/DecoratedNames.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

#include <map>

using namespace DidaruzuDovodoro::Language;
using adaptertest::CapturingLogger;
using adaptertest::RecordingListener;
using adaptertest::VoiceModuleFolder;
using Strings = std::vector<std::string>;
using Variant = ProtTtsAdapter::Variant;

namespace {

using FakeEnvironment = testsupport::MapEnvironment;

class ProtTtsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.install(STANDIN_SINT);
        folder.install(STANDIN_PROTEUS);
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        // Croatian is the default; a test that needs another language overwrites this value before
        // it creates the adapter.
        environment->values[L"SwVersion.LangID"] = L"hr_HR_10";
    }
    // Covers a test that ends with its adapter still alive, also after a failed assertion. Tests
    // that reset the adapter themselves leave it null, so it is not terminated twice.
    void TearDown() override {
        if (adapter)
            adapter->terminate();
    }
    // Only constructs the adapter and registers the listener. Tests that look at start-up or at an
    // uninitialized object use this one instead of started().
    ProtTtsAdapter& make(Variant variant) {
        if (variant == Variant::AlphaNumMobile)
            adapter = std::make_unique<LanguageTtsServiceImplAlphaNumMobile>(
                logger, directory, folder.dataDirectory(), L"hr_HR_10", buffer);
        else
            adapter = std::make_unique<LanguageTtsServiceImplAlpineon>(logger, folder.dataDirectory(),
                                                                       L"sl_SI_8", buffer);
        adapter->registerListener(listener);
        return *adapter;
    }
    // Clears the listener, the calls and the log after initialize(), so that expectations see only
    // what the test itself causes.
    ProtTtsAdapter& started(Variant variant) {
        make(variant).initialize();
        listener->clear();
        folder.clearCalls();
        logger->clear();
        return *adapter;
    }
    // Gives the last recorded call that starts with the prefix, or an empty string if there is
    // none; rfind at position 0 is a starts-with check.
    std::string lastCall(const std::string& prefix) const {
        std::string last;
        for (const auto& c : folder.calls())
            if (c.rfind(prefix, 0) == 0)
                last = c;
        return last;
    }

    VoiceModuleFolder folder;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    // 44100 bytes are 22050 samples of 16 bits, two seconds of one channel at 11025 Hz. The
    // adapters take it by reference, so it is declared before the adapter and is destroyed after
    // it.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::unique_ptr<ProtTtsAdapter> adapter;
};

const Variant BOTH[] = {Variant::AlphaNumMobile, Variant::Alpineon};

} // namespace

TEST(DecoratedNames, EveryCharacterOutsideAnIdentifierIsHexMapped) {
    using DidaruzuDovodoro::Platform::SpeechEngines::mapDecoratedName;
    // '?' is 0x3F and '@' is 0x40, hence _x3F and _x40; letters, digits and underscores stay as
    // they are.
    EXPECT_EQ(mapDecoratedName("?ProtTTS_SET_rate@@YAXH@Z"), "_x3FProtTTS_SET_rate_x40_x40YAXH_x40Z");
    EXPECT_EQ(mapDecoratedName("plain_Name09"), "plain_Name09");
    // The byte 0xFF is negative where char is signed. It must still come out as two hex digits and
    // not as a sign-extended number.
    EXPECT_EQ(mapDecoratedName("a b\xff"), "a_x20b_xFF");
}

TEST_F(ProtTtsTest, PromptReachesTheEngineAndIsLogged) {
    for (Variant v : BOTH) {
        SCOPED_TRACE(static_cast<int>(v));
        auto& a = started(v);
        EXPECT_TRUE(a.say(L"hello world", 5));
        EXPECT_TRUE(folder.called("ProtTTS_SYNTHESIZE_utext hello world"));
        EXPECT_TRUE(logger->containsLine(L"INFO TTS: First Audio Buffer received from TTS Engine"));
        // The log text differs by variant: only the Croatian and Serbian engine's line carries the
        // status.
        EXPECT_TRUE(logger->containsLine(
            v == Variant::AlphaNumMobile ? L"INFO TTS: Synthesization successfully finished, ttsStatus = 0"
                                         : L"INFO TTS: Synthesization successfully finished"));
        // The adapter is ended inside the loop, so the second variant starts from a fresh one.
        a.terminate();
        adapter.reset();
    }
}

TEST_F(ProtTtsTest, ListenerStopIsNormalAndAFailedStopIsOnlyLogged) {
    for (Variant v : BOTH) {
        SCOPED_TRACE(static_cast<int>(v));
        auto& a = started(v);
        // A stop asked for by the listener counts as a normal end: say() still returns true and no
        // error is logged.
        listener->answerAt(1, TTS_BUFFER_STOP);
        EXPECT_TRUE(a.say(L"hello world", 0));
        EXPECT_TRUE(logger->containsLine(L"INFO TTS: aborting speech, normal condition"));
        EXPECT_FALSE(logger->containsLine(L"TTS: Error, stopping TTS"));

        listener->clear();
        folder.settings("prot_fail_stop = 1\n");
        listener->answerAt(1, 7);
        EXPECT_TRUE(a.say(L"hello world", 0));
        EXPECT_EQ(listener->markers(), (Strings{"started", "first", "aborted", "end", "completed"}));
        EXPECT_TRUE(logger->containsLine(L"ERROR TTS: Error, stopping TTS"));
        // Removes the failure again, since the next variant in the loop begins with a stop that
        // has to work.
        folder.settings("");
        a.terminate();
        adapter.reset();
    }
}

TEST_F(ProtTtsTest, InitializationCallsAndAFailedUninitialization) {
    // Uses make(), because started() would clear the very calls compared here.
    make(Variant::AlphaNumMobile).initialize();
    const std::string path = folder.module.string() + "/";
    // The comparison is exact, so order and number of calls count. The last three are the initial
    // levels sent through the tables: pitch 5 gives 0, volume 9 gives 100 and speed 6 gives 8.
    EXPECT_EQ(folder.calls(),
              (Strings{"ProtTTS_INIT_TTS_engine " + path, "ProtTTS_SET_output_format 0 0",
                       "ProtTTS_SET_pitch 0", "ProtTTS_SET_volume 100", "ProtTTS_SET_rate 8"}));
    EXPECT_TRUE(
        logger->containsLine(L"DEBUG QXLD Loading DLL:" + folder.dataDirectory() + L"wince_sint.dll"));
    folder.clearCalls();
    adapter->terminate();
    EXPECT_EQ(folder.calls(), (Strings{"ProtTTS_DEINIT_TTS_engine"}));
    EXPECT_FALSE(ProtTtsAdapter::engineLoaded(Variant::AlphaNumMobile));
    adapter.reset();

    // A failing uninitialization is logged as an error, yet the entry points must be released all
    // the same.
    folder.settings("prot_fail_deinit = 1\n");
    make(Variant::Alpineon).initialize();
    adapter->terminate();
    EXPECT_TRUE(logger->containsLine(L"ERROR TTS Uninitialization Failed"));
    EXPECT_FALSE(ProtTtsAdapter::engineLoaded(Variant::Alpineon));
    adapter.reset();
}

TEST_F(ProtTtsTest, MissingLibraryOrExportIsNeverCalled) {
    // The adapter asks for the ".dll" name, while the file behind it in the folder is the ".so".
    std::filesystem::remove(folder.module / "wince_sint.so");
    auto& a = make(Variant::AlphaNumMobile);
    EXPECT_THROW(a.initialize(), tts_library_exception);
    // After the failed start no entry point is bound, so the setter must return without reaching
    // an engine.
    a.setSpeed(3);
    EXPECT_TRUE(folder.calls().empty());
    a.terminate();
    adapter.reset();

    std::filesystem::remove(folder.module / "wince_proteus.so");
    std::filesystem::copy_file(STANDIN_PROTEUS_NODUMP, folder.module / "wince_proteus.so",
                               std::filesystem::copy_options::overwrite_existing);
    logger->clear();
    EXPECT_THROW(make(Variant::Alpineon).initialize(), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR getProcAddress failed to find an address for "
                                     L"'?ProtTTS_SYNTHESIZE_dump@@YAHPAD@Z'"));
    EXPECT_TRUE(logger->containsLine(L" in the tts engine dll, hModule = "));
    // One missing export is enough to leave the variant unloaded, and the engine's own
    // initialization must not have been called.
    EXPECT_FALSE(ProtTtsAdapter::engineLoaded(Variant::Alpineon));
    EXPECT_FALSE(folder.called("ProtTTS_INIT_TTS_engine"));
    adapter->terminate();
    adapter.reset();
}

TEST_F(ProtTtsTest, LevelTables) {
    auto& a = started(Variant::AlphaNumMobile);
    // Walks through every level and compares with the adapter's tables. The fixed values checked
    // after the loop catch a change in the tables themselves, which the loop would follow
    // unnoticed.
    for (int level = 0; level <= 9; ++level) {
        a.setSpeed(level);
        EXPECT_EQ(lastCall("ProtTTS_SET_rate"),
                  "ProtTTS_SET_rate " + std::to_string(ProtTtsAdapter::SPEED_VALUES[level]));
        a.setPitch(level);
        EXPECT_EQ(lastCall("ProtTTS_SET_pitch"),
                  "ProtTTS_SET_pitch " + std::to_string(ProtTtsAdapter::PITCH_VALUES[level]));
        a.setVolume(level);
        EXPECT_EQ(lastCall("ProtTTS_SET_volume"),
                  "ProtTTS_SET_volume " + std::to_string(ProtTtsAdapter::VOLUME_VALUES[level]));
    }
    EXPECT_EQ(ProtTtsAdapter::SPEED_VALUES[4], 0);
    EXPECT_EQ(ProtTtsAdapter::PITCH_VALUES[0], -50);
    a.setSpeed(4);
    EXPECT_TRUE(logger->containsLine(L"INFO LanguageTtsServiceImplAlphaNumMobile::setSpeed to: 4  (0)"));
    a.setPitch(0);
    EXPECT_TRUE(logger->containsLine(L"INFO LanguageTtsServiceImplAlphaNumMobile::setPitch to: 0  (-50)"));
    a.setVolume(0);
    EXPECT_TRUE(logger->containsLine(L"INFO LanguageTtsServiceImplAlphaNumMobile::setVolume to: 0"));

    // The order is volume, speed, pitch. Volume level 3 sends 40, and reading the parameters back
    // gives the levels 3, 7 and 2, not the engine values.
    a.setVoiceParams(TTS_VOICE_PARAMS{3, 7, 2});
    EXPECT_EQ(lastCall("ProtTTS_SET_volume"), "ProtTTS_SET_volume 40");
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{3, 7, 2}));
    // 15 is cut to level 9, whose engine value is 20.
    a.setSpeed(15); // outside the table: clamped
    EXPECT_EQ(lastCall("ProtTTS_SET_rate"), "ProtTTS_SET_rate 20");
}

TEST_F(ProtTtsTest, NewObjectLevels) {
    auto& a = make(Variant::Alpineon);
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    // Volume 9, speed 6 and pitch 5 are readable before initialize().
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{9, 6, 5}));
    EXPECT_FALSE(a.isSpeakerChangeable());
    EXPECT_TRUE(a.isPitchChangeable());
}

TEST_F(ProtTtsTest, LanguageDetectionAndLocale) {
    struct Case {
        const wchar_t* langId;
        int code;
        // A locale id is the sub language times 1024 plus the primary language. Croatian is 1 *
        // 1024 + 26 = 1050, Serbian 2 * 1024 + 26 = 2074 = 0x081A, and 1033 is the English (US)
        // fallback.
        int lcid;
    };
    // Serbian reports a Serbian locale id, not the Croatian one.
    for (const Case& c : {Case{L"hr_HR_10", 28, 1050}, Case{L"sr_RS_10", 36, 0x081A},
                          Case{L"de_DE_1", -1, 1033}, Case{L"", -1, 1033}}) {
        SCOPED_TRACE(std::string(c.langId, c.langId + wcslen(c.langId)));
        environment->values[L"SwVersion.LangID"] = c.langId;
        auto& a = started(Variant::AlphaNumMobile);
        EXPECT_EQ(a.getLanguage(false), c.code);
        EXPECT_TRUE(
            logger->containsLine(L"INFO TTS getLanguage() Language Code = " + std::to_wstring(c.code)));
        EXPECT_EQ(a.getLCID(true), c.lcid);
        if (c.code == -1) {
            EXPECT_TRUE(logger->containsLine(L"INFO Language unknown, cannot determine LCID"));
            EXPECT_TRUE(
                logger->containsLine(L"WARN Language to LCID mapping not found, defaulting to English US."));
        }
        a.terminate();
        adapter.reset();
    }
    environment->values[L"SwVersion.LangID"] = L"sr_RS_10";
    auto& serbian = started(Variant::AlphaNumMobile);
    serbian.getLCID(true);
    EXPECT_TRUE(logger->containsLine(
        L"INFO TTS Language ID = 36, Primary Language = 26, Sub Language = 2, Sort ID = 0, LCID = 2074"));
    serbian.terminate();
    adapter.reset();

    // The language is detected again while unknown.
    environment->values[L"SwVersion.LangID"] = L"de_DE_1";
    auto& late = started(Variant::AlphaNumMobile);
    EXPECT_EQ(late.getLanguage(false), -1);
    // The environment changes while the adapter is running, and the next getLanguage() has to pick
    // it up because the stored code is still -1.
    environment->values[L"SwVersion.LangID"] = L"hr_HR_10";
    EXPECT_EQ(late.getLanguage(false), 28);
    // Forgets the stored code, but the environment still says Croatian, so the next query detects
    // 28 again.
    late.shutdown();
    EXPECT_EQ(late.getLanguage(false), 28);
    late.terminate();
    adapter.reset();

    auto& slovenian = started(Variant::Alpineon);
    // The Slovenian adapter has no detection to fall back on, so the code stays -1 and the locale
    // id becomes the default.
    slovenian.shutdown();
    EXPECT_EQ(slovenian.getLanguage(false), -1);
    EXPECT_EQ(slovenian.getLCID(false), 1033);
}

TEST_F(ProtTtsTest, GenderIsFixedMale) {
    // Gender needs no engine, so the adapter is not initialized here.
    auto& a = make(Variant::AlphaNumMobile);
    int g = 0;
    a.getGender(g);
    EXPECT_EQ(g, TTS_GENDER_MALE);
    a.setGender(TTS_GENDER_MALE);
    EXPECT_THROW(a.setGender(TTS_GENDER_FEMALE), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Female speaker is unavailable"));
    logger->clear();
    // A value that is neither male nor female is refused without a log line, unlike the female
    // request above.
    EXPECT_THROW(a.setGender(5), tts_library_exception);
    EXPECT_TRUE(logger->lines().empty());
    // Makes the gender unknown, after which even the male request, accepted before, is refused.
    a.shutdown();
    EXPECT_THROW(a.setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Male speaker is unavailable"));
    EXPECT_THROW(a.getGender(g), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Unknown gender"));
}
