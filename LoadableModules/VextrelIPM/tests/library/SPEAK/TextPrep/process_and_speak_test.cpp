// Prepared speech as it reaches a "V_SPEAK" node played by the test, over the engine without a
// voice ("en_US_0") for the long pauses and the voice defaults: tags, numbers, spelling, commas,
// beeps and tag errors become recorded prompts, synthesis pieces and beeps; the voice set-up.
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vextrel::Speak;

namespace {

// The configuration this test writes stays in a data root of its own process.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

// The engine without a voice, keeping what it was told to use.
class VoicelessTts : public DidaruzuDovodoro::Language::LanguageTtsServiceImplNull {
public:
    VoicelessTts() : LanguageTtsServiceImplNull(nullptr, L"") {}
    void setVoiceParams(const TTS_VOICE_PARAMS& params) override { set = params; }
    void setGender(const int& value) override { gender = value; }
    TTS_VOICE_PARAMS set{-1, -1, -1};
    int gender = -1;
};

struct Request {
    uint16_t type;
    std::wstring text;
    unsigned flags;

    bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << r.type << " \"" << DidaruzuDovodoro::OSIL::narrow(r.text) << "\" 0x" << std::hex << r.flags
               << std::dec;
}

class ProcessAndSpeakTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        getConfigMgr()->deleteAllSources();
        directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
        record->serviceDirectory = directory;
        record->ttsService = tts;
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &node));
        SPK_setRecordedSpeechIndex(prompts.data(), static_cast<uint32_t>(prompts.size()));
    }
    void TearDown() override {
        SPK_setRecordedSpeechIndex(nullptr, 0);
        TTS_SetAvoidIntelligentSubstitution(0);
        PMS_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
        getConfigMgr()->deleteAllSources();
        BridgeTest::TearDown();
    }
    static void put(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }

    // The speech requests queued on the node; a beep shows as its frequency and duration.
    std::vector<Request> queued() {
        std::vector<Request> requests;
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
        while (PMS_receive(node, &header, data.data(), 0) == PMS_SUCCESS) {
            if (header.msgType == PMS_SPEAK_BEEP) {
                SPK_BEEP_RECORD beep{};
                std::memcpy(&beep, data.data(), std::min<size_t>(header.dataLen, sizeof beep));
                requests.push_back({header.msgType,
                                    std::to_wstring(beep.frequency) + L"," + std::to_wstring(beep.duration),
                                    0});
                continue;
            }
            SPK_SPEAK_RECORD speak{};
            std::memcpy(&speak, data.data(), std::min<size_t>(header.dataLen, sizeof speak));
            requests.push_back({header.msgType, recordText(speak), speak.flags});
        }
        return requests;
    }

    std::shared_ptr<VoicelessTts> tts = std::make_shared<VoicelessTts>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory = bridgetest::makeDirectory();
    uint16_t node = PMS_INVALID_ID_NUM;
    std::wstring aisle = L"Aisle";
    std::wstring hello = L"hello world";
    std::vector<SPK_RECORDED_PROMPT> prompts = {
        {aisle.data(), 100, SPK_RECORDED_FORMAT_PCM8},
        {hello.data(), 200, SPK_RECORDED_FORMAT_OGG},
    };
};

// The engine's long pause for two commas.
const std::wstring PAUSE2 = L" \x1bp200,";

TEST_F(ProcessAndSpeakTest, TextsBecomeTheRequestsTheSpeechNodeReceives) {
    const uint16_t TTS = PMS_SPEAK_TTS_KILLABLE;
    const uint16_t RECORDED = PMS_SPEAK_RECORDED_KILLABLE;
    const unsigned K = FLAG_KILLABLE;
    const unsigned WORDS = FLAG_KILLABLE | FLAG_RECORDED_WORDS;
    struct Case {
        const wchar_t* text;
        unsigned char result;
        std::wstring processed; // what the caller gets back
        std::vector<Request> requests;
    };
    const std::vector<Case> cases = {
        // The tagged phrase may be one recording; the rest goes word by word.
        {L"<RP>Aisle</RP> 5", 1, L"<RP>Aisle</RP> Five", {{RECORDED, L"Aisle", K}, {TTS, L" Five", WORDS}}},
        // Synthesis only, although the words are recorded.
        {L"< norp>Hello World</NORP >",
         1,
         L"< norp>Hello World</NORP >",
         {{TTS, L"Hello World", K | FLAG_TTS_ONLY}}},
        // Word by word: the recorded words and the synthesised ones, in text order.
        {L"go aisle 42",
         1,
         L"go aisle Forty Two",
         {{TTS, L"go", WORDS}, {RECORDED, L"aisle", WORDS}, {TTS, L"Forty Two", WORDS}}},
        {L"100 007 3.50",
         1,
         L"One Zero Zero Zero Zero Seven Three point Five",
         {{TTS, L"One Zero Zero Zero Zero Seven Three point Five", WORDS}}},
        {L"<SPELL>ab 12</SPELL>", 1, L" A B  One Two ", {{TTS, L" A B  One Two ", WORDS}}},
        // The comma run becomes the engine's pause in what is spoken, not in what is handed back.
        {L"word,, next", 1, L"word,, next", {{TTS, L"word " + PAUSE2 + L" next", WORDS}}},
        {L",,start", 1, L",,start", {{TTS, PAUSE2 + L"start", WORDS}}},
        // A tag error: the text as it is, in one request, without parameters.
        {L"<RP>alone 5", 0, L"<RP>alone 5", {{TTS, L"<RP>alone 5", K}}},
        // A beep request is only the beep.
        {L"now beep [500, 3] go", 1, L"", {{PMS_SPEAK_BEEP, L"500,3", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.text));
        wchar_t* processed = reinterpret_cast<wchar_t*>(1);
        EXPECT_EQ(c.result, SPK_VProcessAndSpeakPszTxt(c.text, K, nullptr, &processed));
        EXPECT_EQ(c.processed, processed != nullptr ? std::wstring(processed) : std::wstring());
        SYSMEM_free(processed);
        EXPECT_EQ(c.requests, queued());
    }
    EXPECT_EQ(1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                              L"SPEAK: R&P Tag Syntax Error (<RP>alone 5)"))
        << fieldDebug->dump();
}

TEST_F(ProcessAndSpeakTest, TheParametersGoWithTheSynthesisAndAMissingNodeFailsTheCall) {
    const SPK_TTS_VOICE_PARAMS params{7, 3, 5};
    ASSERT_EQ(1, SPK_VProcessAndSpeakPszTxt(L"<RP>Aisle</RP> 5", 0, &params, nullptr));
    PMS_MSG_HEADER header{};
    std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
    SPK_SPEAK_RECORD speak{};
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(node, &header, data.data(), 0));
    std::memcpy(&speak, data.data(), sizeof speak);
    EXPECT_EQ(PMS_SPEAK_RECORDED_UNKILLABLE, header.msgType);
    EXPECT_EQ(0u, speak.flags & FLAG_VOICE_PARAMS); // a recording has no voice
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(node, &header, data.data(), 0));
    std::memcpy(&speak, data.data(), sizeof speak);
    EXPECT_EQ(PMS_SPEAK_TTS_UNKILLABLE, header.msgType);
    EXPECT_EQ(FLAG_RECORDED_WORDS | FLAG_VOICE_PARAMS, speak.flags);
    EXPECT_EQ(params, speak.params);

    PMS_disconnect(node);
    node = PMS_INVALID_ID_NUM;
    EXPECT_EQ(0, SPK_VProcessAndSpeakPszTxt(L"<RP>Aisle</RP> 5", 0, nullptr, nullptr));
    EXPECT_EQ(
        1u, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"SPEAK: Unable to speak ( Five)"))
        << fieldDebug->dump();
    EXPECT_EQ(0, SPK_VProcessAndSpeakPszTxt(L"now beep[500] go", 0, nullptr, nullptr));
    EXPECT_EQ(1u,
              fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Dialog (bBeepPresent) Error"));
}

TEST_F(ProcessAndSpeakTest, CommaPausesComeFromTheEngineInGroupsOfNine) {
    struct Case {
        const wchar_t* text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"a,,b", L"a " + PAUSE2 + L"b"},
        {L"a ,,,,,,,,,,b", L"a  \x1bp900, \x1bp100,b"},
        {L"a, b,,", L"a, b,,"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        wchar_t* paused = PszInsertPauseForCommas(text.data());
        ASSERT_NE(nullptr, paused) << c.text;
        EXPECT_EQ(c.expected, std::wstring(paused)) << c.text;
        EXPECT_EQ(std::wstring(c.text), text); // the caller's text is left alone
        SYSMEM_free(paused);
    }
    EXPECT_EQ(nullptr, PszInsertPauseForCommas(nullptr));
}

TEST_F(ProcessAndSpeakTest, InitializeSetsTheConfiguredVoiceOverTheEngineDefaults) {
    // The engine's female defaults: volume 9, rate 6, pitch 5; its highest rate 9.
    struct Case {
        const wchar_t* voice;
        TTS_VOICE_PARAMS expected;
    };
    const Case cases[] = {
        {L"female", {9, 9, 3}}, // volume 0 is out of range, rate 20 clamped, pitch 3 taken
        {L"male", {9, 6, 5}},   // the engine cannot change its speaker: its defaults unchanged
    };
    put(L"TTSPitch", L"3");
    put(L"TTSSpeechRate", L"20");
    put(L"TTSVolume", L"0");
    put(L"AvoidIntelligentSubstitution", L"1");
    for (const Case& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.voice));
        put(L"TTSVoice", c.voice);
        TTS_SetAvoidIntelligentSubstitution(0);
        tts->set = {-1, -1, -1};
        EXPECT_EQ(0, TTS_Initialize());
        EXPECT_EQ(c.expected.volume, tts->set.volume);
        EXPECT_EQ(c.expected.speed, tts->set.speed);
        EXPECT_EQ(c.expected.pitch, tts->set.pitch);
        EXPECT_EQ(DidaruzuDovodoro::Language::TTS_GENDER_FEMALE, tts->gender);
        EXPECT_EQ(1, TTS_GetAvoidIntelligentSubstitution());
    }
    // Without the service nothing is set, but the substitution flag is still read.
    record->ttsService.reset();
    TTS_SetAvoidIntelligentSubstitution(0);
    EXPECT_NE(0, TTS_Initialize());
    EXPECT_EQ(1, TTS_GetAvoidIntelligentSubstitution());
}

} // namespace
