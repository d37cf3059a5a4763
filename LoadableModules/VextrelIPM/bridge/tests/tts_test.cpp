// Text-to-speech access against a recording text-to-speech service: each function against the
// failure modes, default parameters by gender, the stored language and the callback adapter.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Tts.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <functional>
#include <vector>

using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::Language::TtsServiceV2;

namespace {

class FakeTts : public TtsServiceV2 {
public:
    void initialize() override {}
    void terminate() override {}
    bool say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) override {
        bridgetest::throwFor(mode);
        calls.push_back(L"say3 " + std::wstring(text) + L" " + std::to_wstring(flags) + L" " +
                        std::to_wstring(params->speed));
        return accepts;
    }
    bool say(const wchar_t* text, unsigned int flags) override {
        bridgetest::throwFor(mode);
        calls.push_back(L"say2 " + std::wstring(text) + L" " + std::to_wstring(flags));
        return accepts;
    }
    void getVoiceParams(TTS_VOICE_PARAMS& params) override {
        bridgetest::throwFor(mode);
        params = current;
    }
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override {
        bridgetest::throwFor(mode);
        current = params;
    }
    void getGender(int& value) override {
        bridgetest::throwFor(mode);
        value = gender;
    }
    void setGender(const int& value) override {
        bridgetest::throwFor(mode);
        gender = value;
    }
    int getMaxSpeechRate() override { return 10; }
    void setSpeed(int speed) override {
        bridgetest::throwFor(mode);
        current.speed = speed;
    }
    void setPitch(int pitch) override {
        bridgetest::throwFor(mode);
        current.pitch = pitch;
    }
    bool isSpeakerChangeable() override {
        bridgetest::throwFor(mode);
        return true;
    }
    bool isPitchChangeable() override {
        bridgetest::throwFor(mode);
        return true;
    }
    int getLanguage(bool verbose) override {
        bridgetest::throwFor(mode);
        lastVerbose = verbose;
        return language;
    }
    int getLCID(bool verbose) override {
        bridgetest::throwFor(mode);
        lastVerbose = verbose;
        return 1033;
    }
    int getSpeechOutSpeechInDelay() override {
        bridgetest::throwFor(mode);
        return 250;
    }
    int getLongPauseString(wchar_t* buffer, unsigned int length, unsigned int tenths) override {
        bridgetest::throwFor(mode);
        const std::wstring pause = L"<p" + std::to_wstring(tenths) + L">";
        bridgetest::copyInto(buffer, length, pause);
        return 0;
    }
    int getSamplingFrequency() override { return 11025; }
    void shutdown() override {}
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    void getDefaultVoiceParams(TTS_VOICE_PARAMS& female, TTS_VOICE_PARAMS& male) override {
        bridgetest::throwFor(mode);
        female = {1, 1, 1};
        male = {2, 2, 2};
    }
    std::vector<DidaruzuDovodoro::Language::PhoneticSubstitution> getTtsPhoneticSubstitutionList() override {
        return {};
    }
    void registerListener(ListenerPtr listener) override {
        bridgetest::throwFor(mode);
        TtsServiceV2::registerListener(std::move(listener));
    }
    // Delivers one prompt's events to the registered adapters.
    void speak() {
        syncNotifyListeners([](DidaruzuDovodoro::Language::TtsEventHandler& handler) {
            handler.speechStarted(L"hi", 0);
            handler.firstAudioBuffer();
            const unsigned char pcm[4] = {};
            handler.receiveAudioBuffer(pcm, 4, 11025);
            handler.speechCompleted();
        });
    }

    Mode mode = Mode::Normal;
    std::vector<std::wstring> calls;
    TTS_VOICE_PARAMS current{5, 5, 5};
    int gender = 2;
    int language = 3;
    bool accepts = true;
    bool lastVerbose = false;
};

std::vector<std::string> g_events;
void onInit(int32_t value) {
    g_events.push_back("init " + std::to_string(value));
}
void onSound(const unsigned char*, int32_t bytes, int32_t frequency) {
    g_events.push_back("sound " + std::to_string(bytes) + " " + std::to_string(frequency));
}
void onEvent(int32_t code) {
    g_events.push_back("event " + std::to_string(code));
}
void onEventSecond(int32_t code) {
    g_events.push_back("second " + std::to_string(code));
}

class TtsTest : public BridgeTest {
protected:
    void useTts(Mode mode) { install(mode, record->ttsService, tts); }
    std::shared_ptr<FakeTts> tts = std::make_shared<FakeTts>();
};

} // namespace

TEST_F(TtsTest, EveryFunctionAgainstEachFailureMode) {
    struct Case {
        const wchar_t* function;
        std::function<int()> call;
        int fallback; // without record or service, and after an exception
        int normal;
    };
    const std::vector<Case> cases = {
        {L"QXLD_TtsSay", [] { return QXLD_TtsSay(L"hello", 0, nullptr); }, 0, 1},
        {L"QXLD_TtsGetDefaultVoiceParams",
         [] {
             TTS_VOICE_PARAMS params{9, 9, 9};
             return QXLD_TtsGetDefaultVoiceParams(&params, 1) * 10 + params.speed;
         },
         -100 * 10 + 9, 1},
        {L"QXLD_TtsGetVoiceParams",
         [] {
             TTS_VOICE_PARAMS params{};
             return QXLD_TtsGetVoiceParams(&params) * 10 + params.volume;
         },
         -1000, 5},
        {L"QXLD_TtsSetVoiceParams",
         [] {
             const TTS_VOICE_PARAMS params{1, 2, 3};
             return QXLD_TtsSetVoiceParams(&params);
         },
         -100, 0},
        {L"QXLD_TtsGetGender",
         [] {
             int gender = 0;
             return QXLD_TtsGetGender(&gender) * 10 + gender;
         },
         -1000, 2},
        {L"QXLD_TtsSetGender", [] { return QXLD_TtsSetGender(1); }, -100, 0},
        {L"QXLD_TtsSetSpeed", [] { return QXLD_TtsSetSpeed(4); }, -100, 0},
        {L"QXLD_TtsSetPitch", [] { return QXLD_TtsSetPitch(4); }, -100, 0},
        {L"QXLD_TtsIsSpeakerChangeable", [] { return QXLD_TtsIsSpeakerChangeable(); }, 0, 1},
        {L"QXLD_TtsIsPitchChangeable", [] { return QXLD_TtsIsPitchChangeable(); }, 0, 1},
        {L"QXLD_TtsGetLCID", [] { return QXLD_TtsGetLCID(1); }, 0, 1033},
        {L"QXLD_TtsGetSpeechOutSpeechInDelay", [] { return QXLD_TtsGetSpeechOutSpeechInDelay(); }, 0, 250},
        {L"QXLD_TtsGetLongPauseString",
         [] {
             wchar_t buffer[40] = L"x";
             QXLD_TtsGetLongPauseString(buffer, 40, 9);
             return std::wstring(buffer) == L"<p9>" ? 1 : 0;
         },
         0, 1},
        {L"QXLD_TtsRegisterCallbackFunctions",
         [] { return QXLD_TtsRegisterCallbackFunctions(onInit, onSound, onEvent); }, -100, 0},
    };
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(bridgetest::caseName(mode, c.function));
            SetUp();
            tts = std::make_shared<FakeTts>();
            useTts(mode);
            EXPECT_EQ(mode == Mode::Normal ? c.normal : c.fallback, c.call());
            if (mode == Mode::Missing) {
                EXPECT_EQ((std::vector<std::wstring>{L"Unable to access tts. service not available"}),
                          logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN));
            }
            expectFailureLines(mode, c.function);
            logger->clear();
        }
    }
}

TEST_F(TtsTest, SayReportsTheServicesAnswerAndPicksItsFormByThePointer) {
    useTts(Mode::Normal);
    const TTS_VOICE_PARAMS params{0, 7, 0};
    EXPECT_EQ(1, QXLD_TtsSay(L"a", 0x800, &params));
    EXPECT_EQ(1, QXLD_TtsSay(L"b", 0x800, nullptr));
    tts->accepts = false;
    EXPECT_EQ(0, QXLD_TtsSay(L"c", 0, nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"say3 a 2048 7", L"say2 b 2048", L"say2 c 0"}), tts->calls);
}

TEST_F(TtsTest, DefaultParametersByGender) {
    useTts(Mode::Normal);
    const struct {
        int gender;
        int serviceGender;
        int32_t expected;
    } cases[] = {{1, 2, 1}, {2, 1, 2}, {7, 1, 2}, {0, 1, 2}, {-1, 1, 1}, {-1, 2, 2}};
    for (const auto& c : cases) {
        tts->gender = c.serviceGender;
        TTS_VOICE_PARAMS params{};
        EXPECT_EQ(0, QXLD_TtsGetDefaultVoiceParams(&params, c.gender));
        EXPECT_EQ((TTS_VOICE_PARAMS{c.expected, c.expected, c.expected}), params) << c.gender;
    }
}

TEST_F(TtsTest, LanguageIsKeptFromTheLastAnswer) {
    // -1 until a call reaches the service (the first test in this process to ask).
    useTts(Mode::Missing);
    const int before = QXLD_TtsGetLanguage(0);
    useTts(Mode::Normal);
    tts->language = 3;
    EXPECT_EQ(3, QXLD_TtsGetLanguage(5));
    EXPECT_TRUE(tts->lastVerbose);
    QXLD_TtsGetLCID(0);
    EXPECT_FALSE(tts->lastVerbose);
    record->ttsService.reset();
    EXPECT_EQ(3, QXLD_TtsGetLanguage(0));
    EXPECT_TRUE(before == -1 || before == 3) << before;
}

TEST_F(TtsTest, OnlyTheLastRegisteredCallbacksReceiveEvents) {
    useTts(Mode::Normal);
    g_events.clear();
    EXPECT_EQ(0, QXLD_TtsRegisterCallbackFunctions(onInit, onSound, onEvent));
    EXPECT_EQ(0, QXLD_TtsRegisterCallbackFunctions(onInit, onSound, onEventSecond));
    tts->speak();
    EXPECT_EQ((std::vector<std::string>{"init 1", "second 2052", "sound 4 11025", "second 2056"}), g_events);
}

TEST_F(TtsTest, IntelligentSubstitutionDefaultIsTrueOnlyForTrue) {
    useEnvironment(Mode::Normal);
    const std::wstring key = L"DidaruzuDovodoro::Language::IntelligentSubstitutionDefaultBehavior";
    const struct {
        const wchar_t* value;
        int expected;
    } cases[] = {{L"true", 1}, {L"True", 0}, {L"1", 0}, {L"", 0}};
    for (const auto& c : cases) {
        environment->set(key, c.value);
        EXPECT_EQ(c.expected, QXLD_TtsGetIntelligentSubDefault()) << c.value;
    }
    environment->values.clear();
    EXPECT_EQ(0, QXLD_TtsGetIntelligentSubDefault());
    EXPECT_EQ(0u, logger->size());
}
