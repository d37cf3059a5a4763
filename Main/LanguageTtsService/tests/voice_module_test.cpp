// The built-in voice module: registration of the facade, what configure publishes, the
// language strings and phonetic substitutions handed over at initialize.
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/LanguageTtsService/InProcessVoiceModule.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/LanguageTtsService/VSpeakSubstitutionView.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro;
using namespace ttstest;

namespace {

class FakeEnvironment : public EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring&, std::shared_ptr<EnvironmentValueV1>) override {}
    void addStaticValue(const std::wstring& key, const std::wstring& value) override { values[key] = value; }
    void removeAll() override { values.clear(); }
    std::map<std::wstring, std::wstring> values;
};

class FakeSystrings : public LanguageSystringServiceV2 {
public:
    const wchar_t* getSystring(int32_t) override { return L""; }
    void loadSystringFile(const wchar_t* path) override { loaded.push_back(path); }
    void registerListener(const std::shared_ptr<LanguageSystringListenerV1>&) override {}
    void unregisterListener(const std::shared_ptr<LanguageSystringListenerV1>&) override {}
    std::vector<std::wstring> loaded;
};

class FakeSpeak : public Language::VSpeakSubstitutionView {
public:
    void setSubstitutionLocale(const std::wstring& locale) override { calls.push_back(L"locale " + locale); }
    void eraseSubstitutionSource(int32_t source) override {
        calls.push_back(L"erase " + std::to_wstring(source));
    }
    void insertSubstitution(const std::wstring& locale, int32_t source, const std::wstring& a,
                            const std::wstring& b, const std::wstring& c) override {
        calls.push_back(L"insert " + locale + L" " + std::to_wstring(source) + L" " + a + L"/" + b + L"/" +
                        c);
    }
    std::vector<std::wstring> calls;
};

class VoiceModuleTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<MapServiceDirectory> directory = std::make_shared<MapServiceDirectory>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<EnvironmentConfigServiceV1> environmentRef = environment;
    std::string unpack = makeFolder("voice");
    std::shared_ptr<InProcessVoiceModule> module = std::make_shared<InProcessVoiceModule>(logger, directory);

    void SetUp() override {
        module->setDirectories(OSIL::widen(unpack), OSIL::widen(unpack), OSIL::widen(unpack),
                               OSIL::widen(unpack));
        module->setServiceDirectory(directory);
        module->setupEnvironment(environmentRef);
    }
};

} // namespace

TEST_F(VoiceModuleTest, RegistersTheFacadeAsTheTtsService) {
    EXPECT_EQ(directory->lookupService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME).lock(),
              std::static_pointer_cast<Service>(module->getTtsService()));
    auto noDirectoryLogger = std::make_shared<CapturingLogger>();
    InProcessVoiceModule alone(noDirectoryLogger, nullptr);
    EXPECT_TRUE(noDirectoryLogger->has(L"ERROR Service directory is null, not registering the TTS service"));
}

TEST_F(VoiceModuleTest, ConfigurePublishesTheLanguageAndTheEnginesFacts) {
    module->configure({{L"LanguageID", L"en_US_0"}});
    EXPECT_EQ(environment->values,
              (std::map<std::wstring, std::wstring>{
                  {L"SwVersion.LangID", L"en_US_0"},
                  {L"SwVersion.Locale", L"en_US"},
                  {L"DidaruzuDovodoro::Language::IntelligentSubstitutionDefaultBehavior", L"false"},
                  {L"TTS_SAMPLING_FREQUENCY", L"11025"}}));
    EXPECT_TRUE(logger->has(L"INFO Setting TTS Sampling frequency: 11025"));
    EXPECT_TRUE(module->getTtsService()->isTtsLoaded());
    module->shutdown();
    EXPECT_FALSE(module->getTtsService()->isTtsLoaded());
}

TEST_F(VoiceModuleTest, FailedEngineLoadAtStartIsSuppressedButLaterReported) {
    module->configure({{L"LanguageID", L"de_DE_3f"}});
    EXPECT_EQ(environment->values[L"SwVersion.Locale"], L"de_DE");
    EXPECT_EQ(environment->values[L"TTS_SAMPLING_FREQUENCY"], L"11025");
    EXPECT_TRUE(
        logger->has(L"ERROR Exception thrown while loading the TTS, suppressing the exception to allow "
                    L"the terminal to startup"));

    module->configure({{L"LanguageID", L"abcd"}});
    EXPECT_EQ(environment->values[L"SwVersion.Locale"], L"abcd");

    auto systrings = std::make_shared<FakeSystrings>();
    directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME, systrings);
    module->initialize();
    EXPECT_THROW(module->configure({{L"LanguageID", L"xx_XX_1"}}), Language::tts_library_exception);
}

TEST_F(VoiceModuleTest, ConfigureWithoutLanguageOrEnvironmentThrowsAndPublishesNothing) {
    EXPECT_THROW(module->configure({{L"Other", L"x"}}), std::exception);
    EXPECT_TRUE(logger->has(L"DEBUG In VoiceModule::configure(), no LanguageID found in config"));
    EXPECT_TRUE(environment->values.empty());

    InProcessVoiceModule withoutEnvironment(logger, std::make_shared<MapServiceDirectory>());
    try {
        withoutEnvironment.configure({{L"LanguageID", L"en_US_0"}});
        FAIL() << "configure without an environment went on";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unable to acquire shared pointer to environment config service");
    }
}

TEST_F(VoiceModuleTest, InitializeLoadsStringsAndHandsOverSubstitutions) {
    EXPECT_THROW(module->initialize(), std::runtime_error);
    EXPECT_TRUE(logger->has(L"ERROR Cannot function without systring service"));

    writeFile(unpack + "Brontheim.fil", "word|werd|x\nABC|a b c|y\n");
    auto systrings = std::make_shared<FakeSystrings>();
    directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME, systrings);
    module->configure({{L"LanguageID", L"en_US_0"}});

    // Without the voice client's speech output the module goes on.
    module->initialize();
    EXPECT_EQ(systrings->loaded, std::vector<std::wstring>{OSIL::widen(unpack) + L"systring.vtx"});
    EXPECT_EQ(logger->countLines(L"No speak service found"), 1u);

    auto speak = std::make_shared<FakeSpeak>();
    directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
    module->initialize();
    EXPECT_EQ(speak->calls,
              (std::vector<std::wstring>{L"locale en_US", L"erase 1", L"insert en_US 1 word/werd/x",
                                         L"insert en_US 1 ABC/a b c/y"}));
}
