// Expressive adapter against its stand-in engine: prompts, stops, engine faults, parameters, gender.
#include "Main/LanguageTtsService/Adapters/Expressive/LanguageTtsServiceImplVExpressive.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    std::unique_ptr<LanguageTtsServiceImplVExpressive> adapter;
};

} // namespace

TEST_F(ExpressiveTest, PromptReachesListenersIn5292ByteBuffersAt22050WithOneEnd) {
    auto& a = started();
    // 11 characters * 20 ms at 22050 Hz = 4851 samples = 9702 bytes.
    EXPECT_TRUE(a.say(L"hello world", 3));
    EXPECT_EQ(listener->events(),
              (Strings{"started", "first", "buf 5292@22050", "buf 4410@22050", "end", "completed"}));
    EXPECT_EQ(listener->lastText, L"hello world");
    EXPECT_TRUE(folder.called("ve_ttsProcessText2Speech hello world"));

    listener->clear();
    EXPECT_TRUE(a.say(L"", 0)); // no audio: the engine's end message gives the warning
    EXPECT_EQ(listener->events(), (Strings{"started", "end", "completed"}));
    EXPECT_TRUE(logger->containsLine(L"WARN Received a zero length TTS audio buffer from the TTS engine"));
}

TEST_F(ExpressiveTest, ListenerStopEndsThePromptOnce) {
    auto& a = started();
    listener->answerAt(2, TTS_BUFFER_STOP);
    EXPECT_TRUE(a.say(std::wstring(40, L'x').c_str(), 0)); // four buffers' worth
    EXPECT_EQ(listener->events(), (Strings{"started", "first", "buf 5292@22050", "buf 5292@22050", "end",
                                           "aborted", "completed"}));
    EXPECT_TRUE(folder.called("stopped"));
    EXPECT_TRUE(logger->containsLine(L"sendBuffer failed, samp freq: 22050 speed: 6"));

    listener->clear();
    listener->answerAt(0, 0);
    EXPECT_TRUE(a.say(L"ab", 0)); // the next prompt is whole again
    EXPECT_EQ(listener->markers(), (Strings{"started", "first", "end", "completed"}));
}

TEST_F(ExpressiveTest, EngineFailureMidPromptEndsSpeechBeforeThrowing) {
    auto& a = started();
    folder.settings("fail_chunk = 2\n");
    EXPECT_THROW(a.say(std::wstring(40, L'x').c_str(), 0), tts_library_exception);
    EXPECT_EQ(listener->events(), (Strings{"started", "first", "buf 5292@22050", "end", "aborted"}));
    EXPECT_TRUE(logger->containsLine(L"ERROR Process Failed, error 0x80000100"));
}

TEST_F(ExpressiveTest, ZeroLengthEngineBufferIsPassedOn) {
    auto& a = started();
    folder.settings("zero_chunk = 1\n");
    EXPECT_TRUE(a.say(L"abc", 0));
    EXPECT_EQ(listener->events(),
              (Strings{"started", "first", "buf 0@22050", "buf 2646@22050", "end", "completed"}));
}

TEST_F(ExpressiveTest, InitialisationFaultsThrowWithTheirLogLine) {
    struct Case {
        const char* settings;
        const wchar_t* line;
    };
    for (const Case& c :
         {Case{"fail_init = 1\n", L"ERROR TTS Initialization Failed, error 0x80000100"},
          Case{"fail_load = 1\nerror_code = 0x8000abcd\n", L"ERROR TTS open failed, error 0x8000abcd"},
          Case{"ve_fail_param = 19\n", L"ERROR TTS set parameter list failed, error 0x80000100"},
          Case{"ve_fail_param = 3\n", L"ERROR Call to setSpeed Failed, error 0x80000100"}}) {
        SCOPED_TRACE(c.settings);
        folder.settings(c.settings);
        logger->clear();
        EXPECT_THROW(make().initialize(), tts_library_exception);
        EXPECT_TRUE(logger->containsLine(c.line));
        adapter->terminate();
        EXPECT_FALSE(LanguageTtsServiceImplVExpressive::engineLoaded());
        adapter.reset();
    }
}

TEST_F(ExpressiveTest, MissingOrUntrustedLibraryIsNeverCalled) {
    std::filesystem::remove(folder.module / "ve.so");
    auto& a = make();
    EXPECT_THROW(a.initialize(), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"FATAL Failed to load Language dependent DLL '" +
                                     folder.dataDirectory() + L"ve.dll'"));
    EXPECT_FALSE(LanguageTtsServiceImplVExpressive::engineLoaded());
    // Nothing below may reach an unresolved entry point.
    a.setSpeed(3);
    EXPECT_FALSE(a.isPitchChangeable());
    EXPECT_FALSE(a.say(L"hi", 0));
    EXPECT_EQ(listener->markers(), (Strings{"started", "end", "aborted"}));
    a.terminate();
    a.terminate();
    adapter.reset();

    folder.install(STANDIN_VE);
    ::chmod(folder.module.c_str(), 0777);
    EXPECT_THROW(make().initialize(), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"group- or world-writable"));
    EXPECT_FALSE(folder.called("ve_ttsInitialize"));
    ::chmod(folder.module.c_str(), 0755);
}

TEST_F(ExpressiveTest, InitialisationAppliesStoredStepsAndTerminateClosesAll) {
    make().initialize();
    const auto calls = folder.calls();
    // pitch 5 (female row) -> 100, volume 9 -> 70, speed 6 -> 130, after the four start-up records.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ve_ttsSetParamList 7=Bulgarian 8=Kalina 1=22 19=bet3"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ve_ttsSetParamList 7=Bulgarian 8=Ivan 1=22 19=bet3"),
              calls.end());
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
    adapter.reset();
}

TEST_F(ExpressiveTest, ParameterTables) {
    auto& a = started();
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
    a.setVoiceParams(TTS_VOICE_PARAMS{4, 12, 7});
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{4, 12, 7}));

    a.setGender(TTS_GENDER_MALE);
    a.setPitch(7);
    EXPECT_EQ(lastParamCall(), "ve_ttsSetParamList 4=0");
    TTS_VOICE_PARAMS female, male;
    a.getDefaultVoiceParams(female, male);
    EXPECT_EQ(female, (TTS_VOICE_PARAMS{9, 6, 5}));
    EXPECT_EQ(male, (TTS_VOICE_PARAMS{9, 6, 5}));
}

TEST_F(ExpressiveTest, PitchOnlyWhereTheVoiceModelAllowsIt) {
    folder.settings("ve_voice_model = other\n");
    auto& a = started();
    EXPECT_FALSE(a.isPitchChangeable());
    a.setPitch(8);
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p.pitch, 5);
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
    adapter.reset();

    folder.settings("ve_voices = 1\nve_voice1_type = Robot\n");
    auto& b = started();
    EXPECT_FALSE(b.isSpeakerChangeable());
    EXPECT_THROW(b.getGender(g), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Unknown gender"));
    b.setGender(TTS_GENDER_MALE); // no male voice: nothing changes
    EXPECT_THROW(b.getGender(g), tts_library_exception);
}

TEST_F(ExpressiveTest, LcidAndLongPause) {
    auto& a = make();
    EXPECT_EQ(a.getLCID(false), 1033);
    EXPECT_TRUE(logger->containsLine(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(logger->containsLine(L"WARN Language to LCID mapping not found, defaulting to English US."));
    a.initialize();
    logger->clear();
    EXPECT_EQ(a.getLCID(false), 1026);
    EXPECT_TRUE(logger->lines().empty());
    EXPECT_EQ(a.getLCID(true), 1026);
    EXPECT_TRUE(logger->containsLine(
        L"TTS Language ID = 38, Primary Language = 2, Sub Language = 1, Sort ID = 0, LCID = 1026"));

    wchar_t text[32];
    EXPECT_EQ(a.getLongPauseString(text, 32, 5), 13);
    EXPECT_EQ(std::wstring(text), std::wstring(L",\x1B\\pause=500\\"));
    EXPECT_EQ(a.getLongPauseString(text, 13, 5), -1); // no room for the terminator
    EXPECT_EQ(text[0], L'\0');
    EXPECT_EQ(a.getSamplingFrequency(), 22050);
    EXPECT_EQ(a.getMaxSpeechRate(), 16);
}

TEST_F(ExpressiveTest, SmallFacadeBufferIsRefused) {
    std::vector<unsigned char> small(22049);
    EXPECT_THROW(LanguageTtsServiceImplVExpressive(logger, folder.dataDirectory(), L"bg_BG_11", small),
                 tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Audio output buffer passed to TTS service is too small"));
}

TEST_F(ExpressiveTest, EspeakSpeechIsAudible) {
    folder.settings("mode = speech\n");
    auto& a = started();
    EXPECT_TRUE(a.say(L"Good morning", 0));
    EXPECT_GT(listener->totalBytes(), 22050u / 2);
    EXPECT_EQ(listener->count("end"), 1u);
    int peak = 0;
    for (int16_t s : listener->samples())
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
}
