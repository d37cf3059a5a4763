// The network authentication check over real PMS nodes: the answer and the busy report around it,
// EAP batch mode without a connection, a second request stopping the first, and the settings.
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"
#include "lib_vextrel/NetAuthCheck/NetAuthInternal.h"

#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/COMMutils/tests/UtilsTestSupport.h"
#include "lib_vextrel/EVENT/EventInternal.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;
using DidaruzuDovodoro::Language::TtsServiceV2;

// A text-to-speech service that answers only its language id.
class LcidTts : public TtsServiceV2 {
public:
    explicit LcidTts(int lcid) : m_lcid(lcid) {}
    void initialize() override {}
    void terminate() override {}
    bool say(const wchar_t*, unsigned int, const TTS_VOICE_PARAMS*) override { return true; }
    bool say(const wchar_t*, unsigned int) override { return true; }
    void getVoiceParams(TTS_VOICE_PARAMS&) override {}
    void setVoiceParams(const TTS_VOICE_PARAMS&) override {}
    void getGender(int&) override {}
    void setGender(const int&) override {}
    int getMaxSpeechRate() override { return 10; }
    void setSpeed(int) override {}
    void setPitch(int) override {}
    bool isSpeakerChangeable() override { return false; }
    bool isPitchChangeable() override { return false; }
    int getLanguage(bool) override { return 0; }
    int getLCID(bool) override { return m_lcid; }
    int getSpeechOutSpeechInDelay() override { return 0; }
    int getLongPauseString(wchar_t*, unsigned int, unsigned int) override { return 0; }
    int getSamplingFrequency() override { return 11025; }
    void shutdown() override {}
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    void getDefaultVoiceParams(TTS_VOICE_PARAMS&, TTS_VOICE_PARAMS&) override {}
    std::vector<DidaruzuDovodoro::Language::PhoneticSubstitution> getTtsPhoneticSubstitutionList() override {
        return {};
    }
    void registerListener(ListenerPtr) override {}

private:
    int m_lcid;
};

class NetAuthTest : public utilstest::UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        requester = connect("NETAUTHTEST");
        control = connect("V_EVCTRL");
    }
    void TearDown() override {
        EXPECT_TRUE(NETAUTH_stop(5000));
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        UtilsTest::TearDown();
    }
    // The next result on the requester's node (bounded); -1 when none came.
    int32_t result() {
        PMS_MSG_HEADER header{};
        NETAUTH_RESULT message{};
        if (PMS_receiveRaw(requester, &header, &message, 5000) != PMS_SUCCESS ||
            header.msgType != PMS_MSG_NETAUTH_RESULT || header.dataLen != sizeof message)
            return -1;
        for (uint8_t byte : message.reserved)
            EXPECT_EQ(byte, 0);
        return message.result;
    }
    bool checkNodeGone() { return waitForNode("NETAUTHCHK", false); }

    uint16_t requester = PMS_INVALID_ID_NUM;
    uint16_t control = PMS_INVALID_ID_NUM;
    std::shared_ptr<LcidTts> tts;
};

TEST_F(NetAuthTest, ACheckAnswersSuccessAndReportsItsComputationToEventControl) {
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(checkNodeGone());
    // Busy on, then off, to event control.
    std::vector<uint32_t> flags;
    PMS_MSG_HEADER header{};
    uint32_t flag = 0;
    while (flags.size() < 2 && PMS_receiveRaw(control, &header, &flag, 5000) == PMS_SUCCESS)
        flags.push_back(flag);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0}));
}

TEST_F(NetAuthTest, EapBatchModeWithoutConnectionAnswersWithoutACheckNode) {
    setParam(L"EnableEapBatchMode", L"1");
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(fieldDebug->contains(L"EAP Batch Mode enabled and no network connection detected"));
    // No thread ran: event control heard of no computation.
    PMS_MSG_HEADER header{};
    EXPECT_EQ(PMS_peekMessage(control, &header), PMS_NO_MESSAGE);

    environment->set(L"Radio.MediaConnectStatus", L"Connected"); // connected: the check runs
    NetAuthCheck(requester);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_EQ(PMS_peekMessage(control, &header), PMS_SUCCESS);
}

TEST_F(NetAuthTest, ASecondRequestStopsTheRunningCheckFirst) {
    NetAuth::holdNextCheckForMessage();
    NetAuthCheck(requester);
    ASSERT_TRUE(waitForNode("NETAUTHCHK"));
    NetAuthCheck(requester); // stops the first, which finds the stop on its queue
    EXPECT_EQ(result(), NETAUTH_RESULT_STOPPED);
    EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
    EXPECT_TRUE(checkNodeGone());
}

TEST_F(NetAuthTest, CommandTimeoutFollowsTheSettingOrTheLanguageDefault) {
    const struct {
        int lcid;
        const wchar_t* timeout; // null: not set
        int32_t kept;
    } cases[] = {{0x409, nullptr, 200}, {0x411, nullptr, 250}, {0x411, L"7", 70}};
    for (const auto& c : cases) {
        getConfigMgr()->deleteAllSources();
        tts = std::make_shared<LcidTts>(c.lcid);
        record->ttsService = tts;
        if (c.timeout)
            setParam(L"CommandTimeoutPeriod", c.timeout);
        NetAuthCheck(requester);
        EXPECT_EQ(result(), NETAUTH_RESULT_SUCCESS);
        ASSERT_TRUE(checkNodeGone());
        EXPECT_EQ(NetAuth::lastSettings().commandTimeout, c.kept) << c.lcid;
        EXPECT_EQ(NetAuth::lastSettings().commandRetries, 1);
    }
}

} // namespace
