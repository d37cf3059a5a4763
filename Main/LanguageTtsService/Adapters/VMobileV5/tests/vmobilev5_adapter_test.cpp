// The VMobileV5 adapter over its stand-in engine: its request sizes, voices, parameter tables and
// languages (the contract all adapters keep is in
// Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/VMobileV5/LanguageTtsServiceImplVMobileV5.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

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
    const auto chunks = buffers(a.listener->events());
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], "buffer:3840:16000");
    EXPECT_EQ(chunks[1], "buffer:32000:16000");
    EXPECT_EQ(chunks[2], "buffer:32000:16000");
    EXPECT_EQ(chunks[3], "buffer:12160:16000");
    EXPECT_EQ(callCount("request 3840"), 1u);
    EXPECT_EQ(callCount("request 32000"), 3u);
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
    EXPECT_EQ(a.tts->getLanguage(true), -1);
    EXPECT_EQ(a.tts->getLCID(true), 1033);
    EXPECT_TRUE(a.log->has(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(a.log->has(L"WARN Language to LCID mapping not found, defaulting to English US."));
}
