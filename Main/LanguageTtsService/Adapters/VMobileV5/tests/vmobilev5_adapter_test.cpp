// The VMobileV5 adapter over its stand-in engine.
#include "Main/LanguageTtsService/Adapters/VAutoV5/tests/StandInFixture.h"
#include "Main/LanguageTtsService/Adapters/VMobileV5/LanguageTtsServiceImplVMobileV5.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Language;
using namespace ttstest;

namespace {

const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/VMobileV5";

struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplVMobileV5> tts;
    std::string folder;

    explicit Adapter(const std::string& config) {
        static int n = 0;
        folder = makeVoiceFolder(
            "vmobilev5_" + std::to_string(++n), ENGINE_DIR,
            {{"vmobilev5_common.so", "vmobilev5_common.so"}, {"vmobilev5_api.so", "vmobilev5_api.so"}});
        writeFile(folder + "languages/vmobile.cfg", config);
        tts = std::make_unique<LanguageTtsServiceImplVMobileV5>(log, wide(folder), L"en_US_4", buffer);
        tts->registerListener(listener);
    }
    ~Adapter() { tts->terminate(); }
};

const std::string ONE_VOICE = "language=10\nvoice=Samantha,Female\nop=bet2\n";
const std::string TWO_VOICES = "language=51\nvoice=Julie,Female\nvoice=Felix,Male\nop=bet2\n";

} // namespace

TEST(VMobileV5Adapter, FirstRequestIsSmallThenOneSecondBuffers) {
    setStandIn("ms_per_char = 100\n");
    Adapter a(ONE_VOICE);
    a.tts->initialize();
    EXPECT_TRUE(calledWithPrefix("vmobile_ttsInitialize " + a.folder + "languages " + a.folder + "common"));
    // 25 characters * 100 ms = 2.5 s at 16000 Hz
    EXPECT_TRUE(a.tts->say(L"one two three four five s", 1));
    const auto events = a.listener->events();
    EXPECT_EQ(countEvent(events, "first"), 1u);
    const auto chunks = buffers(events);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], "buffer:3840:16000");
    EXPECT_EQ(chunks[1], "buffer:32000:16000");
    EXPECT_EQ(chunks[2], "buffer:32000:16000");
    EXPECT_EQ(chunks[3], "buffer:12160:16000");
    EXPECT_EQ(callCount("request 3840"), 1u);
    EXPECT_EQ(callCount("request 32000"), 3u);
    expectOneEnd(events, "completed");
}

TEST(VMobileV5Adapter, ListenerStopAndMidPromptFailureEndOnce) {
    setStandIn();
    {
        Adapter a(ONE_VOICE);
        a.tts->initialize();
        a.listener->answers = {0xFFFF};
        EXPECT_TRUE(a.tts->say(L"a prompt that is long enough for two buffers", 0));
        EXPECT_EQ(buffers(a.listener->events()).size(), 1u);
        expectOneEnd(a.listener->events(), "aborted");
    }
    setStandIn("fail_chunk = 2\n");
    Adapter b(ONE_VOICE);
    b.tts->initialize();
    EXPECT_THROW(b.tts->say(L"a prompt that is long enough for two buffers", 0), tts_library_exception);
    expectOneEnd(b.listener->events(), "aborted");
    EXPECT_TRUE(b.log->has(L"ERROR Process Failed, error 0x80000200"));
}

TEST(VMobileV5Adapter, SecondVoiceGetsParameter18) {
    setStandIn();
    {
        Adapter a(TWO_VOICES);
        a.tts->initialize();
        EXPECT_EQ(callCount("vmobile_ttsSetParamList 18=50"), 1u);
        EXPECT_EQ(callCount("vmobile_ttsSetParamList 1=16"), 2u);
        EXPECT_TRUE(a.tts->isSpeakerChangeable());
        EXPECT_EQ(a.tts->getLanguage(true), 6);
        EXPECT_EQ(a.tts->getLCID(false), 0xc0c);
        a.tts->setGender(TTS_GENDER_MALE);
        int gender = 0;
        a.tts->getGender(gender);
        EXPECT_EQ(gender, TTS_GENDER_MALE);
    }
    setStandIn();
    Adapter b(ONE_VOICE);
    b.tts->initialize();
    EXPECT_EQ(callCount("vmobile_ttsSetParamList 18=50"), 0u);
    EXPECT_FALSE(b.tts->isSpeakerChangeable());
    EXPECT_EQ(b.tts->getLanguage(true), 0);
    EXPECT_TRUE(b.log->has(L"INFO Language is American English"));
    EXPECT_EQ(b.tts->getLCID(false), 0x409);
}

TEST(VMobileV5Adapter, ParameterTablesAndUnknownLanguage) {
    setStandIn();
    Adapter a("language=77\nvoice=V,Male\n");
    a.tts->initialize();
    a.tts->setSpeed(9);
    a.tts->setPitch(9);
    a.tts->setVolume(9);
    EXPECT_EQ(callCount("vmobile_ttsSetParamList 3=155"), 1u);
    EXPECT_EQ(callCount("vmobile_ttsSetParamList 4=90"), 1u); // whatever the gender
    EXPECT_EQ(callCount("vmobile_ttsSetParamList 2=80"), 2u); // also at start-up
    EXPECT_TRUE(a.tts->isPitchChangeable());
    EXPECT_EQ(a.tts->getMaxSpeechRate(), 9);
    EXPECT_EQ(a.tts->getLanguage(true), -1);
    EXPECT_EQ(a.tts->getLCID(true), 1033);
    EXPECT_TRUE(a.log->has(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(a.log->has(L"WARN Language to LCID mapping not found, defaulting to English US."));
}

TEST(VMobileV5Adapter, StartFailuresAndRefusedInput) {
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"vmobile_ttsInitialize", L"ERROR TTS Initialization Failed, error 0x80000200"},
        {"vmobile_ttsOpen", L"ERROR Open Failed, error 0x80000200"},
        {"vmobile_ttsGetLanguageList", L"ERROR Get Language List Failed, error 0x80000200"},
        {"vmobile_ttsGetVoiceList", L"ERROR Get Voice List Failed, error 0x80000200"},
        {"vmobile_ttsGetSpeechDBList", L"ERROR Get Speech DB List Failed, error 0x80000200"},
        {"vmobile_ttsSetParamList", L"ERROR Set Parameter List Failed, error 0x80000200"},
        {"vmobile_ttsSetOutDevice", L"ERROR Set Output Device Failed, error 0x80000200"},
    };
    for (const auto& [call, text] : cases) {
        SCOPED_TRACE(call);
        setStandIn("fail_call = " + call + "\n");
        Adapter a(ONE_VOICE);
        EXPECT_THROW(a.tts->initialize(), tts_library_exception);
        EXPECT_TRUE(a.log->has(text));
    }
    setStandIn();
    Adapter a(ONE_VOICE);
    a.tts->initialize();
    EXPECT_THROW(a.tts->say(nullptr, 0), std::runtime_error);
    EXPECT_TRUE(a.listener->events().empty());

    auto log = std::make_shared<CapturingLogger>();
    std::vector<unsigned char> small(15999);
    EXPECT_THROW(LanguageTtsServiceImplVMobileV5(log, L"/tmp/", L"en_US_4", small), tts_library_exception);
    EXPECT_TRUE(log->has(L"ERROR Audio output buffer passed to TTS service is too small"));
}
