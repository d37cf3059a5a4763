// Animo adapter against its stand-in engine: dictionaries below a temporary drive root, the
// engine's end call, CP932 text, voice steps and the pitch mapping (the contract all adapters keep
// is in Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/Animo/LanguageTtsServiceImplAnimo.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using adaptertest::CapturingLogger;
using adaptertest::RecordingListener;
using adaptertest::VoiceModuleFolder;
using Strings = std::vector<std::string>;

namespace {

class AnimoTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.install(STANDIN_AFSMAT1);
        drive = folder.root / "drive";
        std::filesystem::create_directories(drive / "windows");
        setenv("BRONTHEIM_DRIVE_ROOT", drive.c_str(), 1);
        for (const char* name : {"f5bklg6.dic", "keiko16S.vsd", "takashi16S.vsd"})
            std::ofstream(drive / "windows" / name) << "data";
    }
    void TearDown() override {
        if (adapter)
            adapter->terminate();
        unsetenv("BRONTHEIM_DRIVE_ROOT");
    }
    LanguageTtsServiceImplAnimo& make() {
        adapter = std::make_unique<LanguageTtsServiceImplAnimo>(logger, folder.dataDirectory(), L"ja_JP_5f",
                                                                buffer);
        adapter->registerListener(listener);
        return *adapter;
    }
    LanguageTtsServiceImplAnimo& started() {
        make().initialize();
        listener->clear();
        folder.clearCalls();
        logger->clear();
        return *adapter;
    }
    std::string lastCall(const std::string& prefix) const {
        std::string last;
        for (const auto& c : folder.calls())
            if (c.rfind(prefix, 0) == 0)
                last = c;
        return last;
    }

    VoiceModuleFolder folder;
    std::filesystem::path drive;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::unique_ptr<LanguageTtsServiceImplAnimo> adapter;
};

} // namespace

// Every prompt, stopped or whole, ends with the engine's end call.
TEST_F(AnimoTest, EveryPromptEndsWithTheEngineEndCall) {
    auto& a = started();
    EXPECT_TRUE(a.say(std::wstring(120, L'a').c_str(), 2));
    EXPECT_EQ(folder.calls().back(), "#503");

    listener->clear();
    folder.clearCalls();
    EXPECT_TRUE(a.say(L"hello", 0)); // shorter than one chunk
    EXPECT_EQ(listener->events(), (Strings{"started", "first", "buf 3200@16000", "end", "completed"}));
    EXPECT_EQ(folder.calls().back(), "#503");

    listener->clear();
    folder.clearCalls();
    listener->answerAt(1, TTS_BUFFER_STOP);
    EXPECT_FALSE(a.say(std::wstring(120, L'a').c_str(), 0));
    EXPECT_EQ(folder.calls().back(), "#503");
}

TEST_F(AnimoTest, TextIsHandedOverInCodePage932) {
    auto& a = started();
    EXPECT_TRUE(a.say(L"\u3053\u3093\u306B\u3061\u306F", 0));
    EXPECT_EQ(lastCall("#501"),
              "#501 1 82b182f182c982bf82cd \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF");
    EXPECT_TRUE(logger->containsLine(L"INFO Animo say, size for dest. buffer less than default buffer size"));

    // 253 bytes + terminator fit the preallocated buffer; 254 + terminator get one of their own.
    logger->clear();
    EXPECT_TRUE(a.say(std::wstring(253, L'k').c_str(), 0));
    EXPECT_TRUE(logger->containsLine(L"size for dest. buffer less than default buffer size"));
    logger->clear();
    EXPECT_TRUE(a.say(std::wstring(254, L'k').c_str(), 0));
    EXPECT_FALSE(logger->containsLine(L"size for dest. buffer less than default buffer size"));
    EXPECT_NE(lastCall("#501").find(" " + std::string(254, 'k')), std::string::npos);
}

TEST_F(AnimoTest, VoiceIsTheFirstWaveDictionaryPresent) {
    int g = 0;
    make().getGender(g);
    EXPECT_EQ(g, TTS_GENDER_FEMALE);
    adapter.reset();

    std::filesystem::remove(drive / "windows" / "keiko16S.vsd");
    auto& male = make();
    male.getGender(g);
    EXPECT_EQ(g, TTS_GENDER_MALE);
    male.initialize();
    EXPECT_TRUE(folder.called("#201 3 " + (drive / "windows" / "takashi16S.vsd").string()));
    EXPECT_TRUE(folder.called("#201 1 " + (drive / "windows" / "f5bklg6.dic").string()));
    EXPECT_TRUE(logger->containsLine(L"INFO TTS Gender is male"));
    male.setGender(TTS_GENDER_MALE);
    EXPECT_THROW(male.setGender(TTS_GENDER_FEMALE), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Female speaker is unavailable"));
    male.terminate();
    adapter.reset();

    std::filesystem::remove(drive / "windows" / "takashi16S.vsd");
    EXPECT_THROW(make(), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR No wave dictionaries (voices) found"));
}

TEST_F(AnimoTest, MissingLinguisticDictionaryFailsInitialization) {
    std::filesystem::remove(drive / "windows" / "f5bklg6.dic");
    EXPECT_THROW(make().initialize(), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Cannot load the linguistic dictionary, return value is 2"));
}

TEST_F(AnimoTest, StepsAreReadFromTheEngineAndSentWithTheNextPrompt) {
    folder.settings("animo_pitch = 3\nanimo_volume = 7.6\nanimo_speed = 6\n");
    auto& a = started();
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{7, 6, 5}));

    a.setSpeed(3);
    a.getVoiceParams(p);
    EXPECT_EQ(p.speed, 3);
    EXPECT_FALSE(folder.called("#902"));
    struct Case {
        int step;
        int engine;
    };
    for (const Case& c : {Case{4, 2}, Case{12, 5}, Case{0, 1}, Case{1, 1}, Case{9, 5}}) {
        a.setPitch(c.step);
        folder.clearCalls();
        EXPECT_TRUE(a.say(L"a", 0));
        EXPECT_EQ(folder.calls()[0], "#902 3 7");
        EXPECT_EQ(folder.calls()[1], "#902 1 3");
        EXPECT_EQ(folder.calls()[2], "#902 2 " + std::to_string(c.engine));
        a.getVoiceParams(p);
        EXPECT_EQ(p.pitch, c.step);
    }
    folder.clearCalls();
    EXPECT_TRUE(a.say(L"a", 0)); // nothing changed: nothing sent
    EXPECT_FALSE(folder.called("#902"));

    // A refused value fails every prompt before it starts, until it is accepted.
    folder.settings("animo_fail_param = 1\n");
    a.setVoiceParams(TTS_VOICE_PARAMS{9, 8, 5});
    listener->clear();
    EXPECT_THROW(a.say(L"a", 0), tts_library_exception);
    EXPECT_THROW(a.say(L"a", 0), tts_library_exception);
    EXPECT_TRUE(listener->events().empty());
    EXPECT_TRUE(logger->containsLine(L"ERROR Failed to set tts speed to 8, error = 5"));
    folder.settings("");
    EXPECT_TRUE(a.say(L"a", 0));
}

TEST_F(AnimoTest, PitchMapping) {
    const int expected[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (int step = 0; step <= 10; ++step)
        EXPECT_EQ(LanguageTtsServiceImplAnimo::toEnginePitch(step), expected[step]) << step;
    EXPECT_EQ(LanguageTtsServiceImplAnimo::fromEnginePitch(2, 4), 4); // an even step stays
    EXPECT_EQ(LanguageTtsServiceImplAnimo::fromEnginePitch(3, -1), 5);
    EXPECT_EQ(LanguageTtsServiceImplAnimo::fromEnginePitch(5, 2), 9);
    EXPECT_EQ(LanguageTtsServiceImplAnimo::fromEnginePitch(0, 7), 1);
}

TEST_F(AnimoTest, PauseThatDoesNotFitAndShutdown) {
    auto& a = started();
    wchar_t text[8];
    EXPECT_EQ(a.getLongPauseString(text, 6, 3), 0);
    EXPECT_TRUE(logger->containsLine(
        L"WARN Unable to create the requested long pause string, required buffer size is 6 "
        L"bytes, available buffer size is 6 bytes"));
    a.shutdown();
    logger->clear();
    EXPECT_EQ(a.getLCID(false), 1033);
    EXPECT_TRUE(logger->containsLine(L"WARN Language unknown, cannot determine LCID."));
    EXPECT_TRUE(logger->containsLine(L"WARN Language to LCID mapping not found, defaulting to English US."));
    int g = 0;
    a.getGender(g);
    EXPECT_EQ(g, -1);
    EXPECT_TRUE(logger->containsLine(L"WARN Gender is unknown"));
    folder.clearCalls();
    a.terminate();
    EXPECT_EQ(folder.calls(), (Strings{"#102"}));
    EXPECT_FALSE(LanguageTtsServiceImplAnimo::engineLoaded());
    adapter.reset();
}

TEST(AnimoDrivePath, WindowsPathsLandBelowTheDriveRoot) {
    setenv("BRONTHEIM_DRIVE_ROOT", "/tmp/drive-root/", 1);
    EXPECT_EQ(mapDrivePath(L"\\windows\\f5bklg6.dic"), L"/tmp/drive-root/windows/f5bklg6.dic");
    EXPECT_EQ(mapDrivePath(L"relative\\x"), L"relative/x");
    unsetenv("BRONTHEIM_DRIVE_ROOT");
}
