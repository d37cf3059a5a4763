// Expressive adapter against its stand-in engine: what reaches the engine, parameters, gender and
// language (the contract all adapters keep is in Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/Expressive/LanguageTtsServiceImplVExpressive.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using adaptertest::CapturingLogger;
using adaptertest::RecordingListener;
using adaptertest::VoiceModuleFolder;
using Strings = std::vector<std::string>;

namespace {

class ExpressiveTest : public ::testing::Test {
protected:
    void SetUp() override { folder.install(STANDIN_VE); }
    void TearDown() override {
        if (adapter)
            adapter->terminate();
    }
    LanguageTtsServiceImplVExpressive& make() {
        adapter = std::make_unique<LanguageTtsServiceImplVExpressive>(logger, folder.dataDirectory(),
                                                                      L"bg_BG_11", buffer);
        adapter->registerListener(listener);
        return *adapter;
    }
    LanguageTtsServiceImplVExpressive& started() {
        make().initialize();
        listener->clear();
        folder.clearCalls();
        return *adapter;
    }
    // The log is in call order, so the last match is the newest setting; an empty string means
    // that none was sent.
    std::string lastParamCall() const {
        std::string last;
        for (const auto& c : folder.calls())
            if (c.rfind("ve_ttsSetParamList", 0) == 0)
                last = c;
        return last;
    }

    VoiceModuleFolder folder;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    // Declared last so that it is destroyed first, while the buffer and the folder it was built
    // with still exist.
    std::unique_ptr<LanguageTtsServiceImplVExpressive> adapter;
};

} // namespace

TEST_F(ExpressiveTest, TextReachesTheEngineAndAnEmptyPromptIsLogged) {
    auto& a = started();
    EXPECT_TRUE(a.say(L"hello world", 3));
    EXPECT_TRUE(folder.called("ve_ttsProcessText2Speech hello world"));
    EXPECT_TRUE(a.say(L"", 0)); // no audio: the engine's end message gives the warning
    EXPECT_TRUE(logger->containsLine(L"WARN Received a zero length TTS audio buffer from the TTS engine"));
}

TEST_F(ExpressiveTest, ListenerStopIsLoggedWithTheVoiceSettings) {
    auto& a = started();
    // started() cleared the listener, so 2 means the second buffer of this prompt; the 40
    // characters have to yield at least two buffers.
    listener->answerAt(2, TTS_BUFFER_STOP);
    EXPECT_TRUE(a.say(std::wstring(40, L'x').c_str(), 0));
    // A stop by the listener is no failure: say() still returns true, and the line names speed
    // step 6, not the engine value 130.
    EXPECT_TRUE(logger->containsLine(L"sendBuffer failed, samp freq: 22050 speed: 6"));
}

// Nothing below may reach an unresolved entry point.
TEST_F(ExpressiveTest, WithoutItsLibrarySettingsNeverReachTheEngine) {
    std::filesystem::remove(folder.module / "ve.so");
    auto& a = make();
    EXPECT_THROW(a.initialize(), tts_library_exception);
    a.setSpeed(3);
    EXPECT_FALSE(a.isPitchChangeable());
    EXPECT_TRUE(folder.calls().empty());
}

TEST_F(ExpressiveTest, InitialisationAppliesStoredStepsAndTerminateClosesAll) {
    make().initialize();
    const auto calls = folder.calls();
    // pitch 5 (female row) -> 100, volume 9 -> 70, speed 6 -> 130, after the four start-up records.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ve_ttsSetParamList 7=Bulgarian 8=Kalina 1=22 19=bet3"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ve_ttsSetParamList 7=Bulgarian 8=Ivan 1=22 19=bet3"),
              calls.end());
    // Start-up sends pitch, volume and speed last and in this order; the iterator step needs at
    // least three recorded calls.
    const Strings tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail,
              (Strings{"ve_ttsSetParamList 4=100", "ve_ttsSetParamList 2=70", "ve_ttsSetParamList 3=130"}));
    EXPECT_EQ(adapter->getLanguage(false), 38);
    EXPECT_TRUE(adapter->isSpeakerChangeable());

    folder.clearCalls();
    adapter->terminate();
    EXPECT_EQ(folder.calls(),
              (Strings{"ve_ttsClose", "ve_ttsUnInitialize", "ve_ttsClose", "ve_ttsUnInitialize"}));
    EXPECT_EQ(adapter->getLanguage(false), -1);
    EXPECT_THROW(adapter->initialize(), tts_library_exception); // a terminated adapter stays down
    // Dropped here so that TearDown() does not terminate it a second time.
    adapter.reset();
}

TEST_F(ExpressiveTest, ParameterTables) {
    auto& a = started();
    // The 17 speed steps are compared with the adapter's own table, so this proves the indexing;
    // the volume and pitch lists below are written out and pin the values too.
    for (int step = 0; step <= 16; ++step) {
        a.setSpeed(step);
        EXPECT_EQ(lastParamCall(), "ve_ttsSetParamList 3=" +
                                       std::to_string(LanguageTtsServiceImplVExpressive::SPEED_VALUES[step]));
    }
    const int volumes[] = {0, 1, 10, 20, 30, 40, 50, 60, 70, 70};
    const int femalePitch[] = {0, 80, 85, 90, 95, 100, 105, 110, 115, 120};
    for (int step = 0; step <= 9; ++step) {
        a.setVolume(step);
        EXPECT_EQ(lastParamCall(), "ve_ttsSetParamList 2=" + std::to_string(volumes[step]));
        a.setPitch(step);
        EXPECT_EQ(lastParamCall(), "ve_ttsSetParamList 4=" + std::to_string(femalePitch[step]));
    }
    // Three different numbers, so fields swapped on the way in or out would show.
    a.setVoiceParams(TTS_VOICE_PARAMS{4, 12, 7});
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{4, 12, 7}));

    a.setGender(TTS_GENDER_MALE);
    a.setPitch(7);
    // The male voice has its own row: step 7 sends 0 here, where the female row gave 110.
    EXPECT_EQ(lastParamCall(), "ve_ttsSetParamList 4=0");
}

TEST_F(ExpressiveTest, PitchOnlyWhereTheVoiceModelAllowsIt) {
    folder.settings("ve_voice_model = other\n");
    auto& a = started();
    EXPECT_FALSE(a.isPitchChangeable());
    a.setPitch(8);
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p.pitch, 5);
    // started() emptied the log after start-up, so this covers the ignored setPitch() call alone.
    EXPECT_FALSE(folder.called("ve_ttsSetParamList 4="));
}

TEST_F(ExpressiveTest, GenderFollowsVoiceTypes) {
    auto& a = started();
    int g = 0;
    a.getGender(g);
    EXPECT_EQ(g, TTS_GENDER_FEMALE);
    a.setGender(TTS_GENDER_MALE);
    a.getGender(g);
    EXPECT_EQ(g, TTS_GENDER_MALE);
    EXPECT_THROW(a.setGender(3), tts_library_exception);
    a.terminate();
    // make() builds the new adapter before the old one is destroyed, so without this reset two
    // would exist side by side for a moment.
    adapter.reset();

    folder.settings("ve_voices = 1\nve_voice1_type = Robot\n");
    auto& b = started();
    EXPECT_FALSE(b.isSpeakerChangeable());
    // A voice of type Robot matches neither gender, so asking for the gender is an error and gives
    // no default.
    EXPECT_THROW(b.getGender(g), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Unknown gender"));
    b.setGender(TTS_GENDER_MALE); // no male voice: nothing changes
    EXPECT_THROW(b.getGender(g), tts_library_exception);
}

TEST_F(ExpressiveTest, LcidBeforeInitialisationAndQuietAfter) {
    auto& a = make();
    EXPECT_EQ(a.getLCID(false), 1033);
    EXPECT_TRUE(logger->containsLine(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(logger->containsLine(L"WARN Language to LCID mapping not found, defaulting to English US."));
    a.initialize();
    // Drops the two fallback lines and whatever start-up logged, so that only getLCID() is judged
    // below.
    logger->clear();
    EXPECT_EQ(a.getLCID(false), 1026);
    EXPECT_TRUE(logger->lines().empty());
}
