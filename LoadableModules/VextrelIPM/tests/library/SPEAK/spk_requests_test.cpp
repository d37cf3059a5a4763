// The speech requests as they reach a "V_SPEAK" node played by the test: message types by flags,
// long texts in pieces, voice parameters, recorded prompts (whole texts and word by word), beeps,
// sound files and notifications on behalf of other nodes.
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vextrel::Speak;

namespace {

// One message copied out of the node's queue, so a test can drain the queue first and check
// afterwards. The data holds exactly the bytes that were sent, which lets its size be compared
// with the size of a record.
struct Message {
    uint16_t type;
    uint16_t source;
    std::vector<uint8_t> data;

    SPK_SPEAK_RECORD speak() const {
        SPK_SPEAK_RECORD record{};
        // The copy is bounded by the shorter of the two sizes: a short message leaves the rest of
        // the record zero, and a long one is cut at the record's end.
        std::memcpy(&record, data.data(), std::min(data.size(), sizeof record));
        return record;
    }
    std::wstring text() const { return recordText(speak()); }
};

class SpkRequestsTest : public bridgetest::BridgeTest {
protected:
    // The service must be in place before the node connects, and each test needs the node under
    // exactly this name, because the speech calls find their receiver by it.
    void SetUp() override {
        BridgeTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &node));
    }
    void TearDown() override {
        // The index was given pointers into this fixture, so it is withdrawn while the prompts and
        // their strings still exist.
        SPK_setRecordedSpeechIndex(nullptr, 0);
        PMS_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }

    // Drains the node in order of arrival. The time-out of 0 means that nothing is waited for: a
    // test must have made its speech calls before it calls this, and a second call returns just
    // what was sent since the first.
    std::vector<Message> queued() {
        std::vector<Message> messages;
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
        while (PMS_receive(node, &header, data.data(), 0) == PMS_SUCCESS)
            messages.push_back(
                {header.msgType, header.srcPmsId, {data.begin(), data.begin() + header.dataLen}});
        return messages;
    }

    // Recorded prompts, in the index's case-insensitive order.
    void usePrompts() { SPK_setRecordedSpeechIndex(prompts.data(), static_cast<uint32_t>(prompts.size())); }

    uint16_t node = PMS_INVALID_ID_NUM;
    // The three strings must stay declared before the prompts, whose initializers take pointers to
    // their characters. Members are initialized in order of declaration, and changing a string
    // later could leave its pointer dangling.
    std::wstring hello = L"Hello world";
    std::wstring one = L"one";
    std::wstring three = L"three";
    // The second value of each entry is what a request later carries as its offset, so 100, 200
    // and 300 tell the tests which prompt was chosen. A new entry has to be inserted at its sorted
    // place.
    std::vector<SPK_RECORDED_PROMPT> prompts = {
        {hello.data(), 100, SPK_RECORDED_FORMAT_PCM8},
        {one.data(), 200, SPK_RECORDED_FORMAT_OGG},
        {three.data(), 300, SPK_RECORDED_FORMAT_PCM16},
    };
};

} // namespace

TEST_F(SpkRequestsTest, TheFlagsChooseTheMessageType) {
    struct Case {
        unsigned flags;
        uint16_t tts;
        uint16_t recorded;
    };
    // Killable wins when both flags are set, and neither flag means unkillable. The same choice is
    // made for synthesized and for recorded speech.
    const Case cases[] = {
        {FLAG_KILLABLE, PMS_SPEAK_TTS_KILLABLE, PMS_SPEAK_RECORDED_KILLABLE},
        {FLAG_KILLABLE | FLAG_NON_KILLABLE, PMS_SPEAK_TTS_KILLABLE, PMS_SPEAK_RECORDED_KILLABLE},
        {FLAG_NON_KILLABLE, PMS_SPEAK_TTS_NON_KILLABLE, PMS_SPEAK_RECORDED_NON_KILLABLE},
        {0, PMS_SPEAK_TTS_UNKILLABLE, PMS_SPEAK_RECORDED_UNKILLABLE},
    };
    usePrompts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"not recorded", c.flags, nullptr));
        // This text is in the index and the one before is not, so each case yields one synthesis
        // request followed by one recorded request.
        ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"one", c.flags, nullptr));
        const auto messages = queued();
        ASSERT_EQ(2u, messages.size());
        EXPECT_EQ(c.tts, messages[0].type);
        EXPECT_EQ(c.flags, messages[0].speak().flags);
        EXPECT_EQ(c.recorded, messages[1].type);
    }
}

TEST_F(SpkRequestsTest, LongTextGoesOutInPiecesThatSayTheyBelongTogether) {
    // The caller passes only the killable flag. FLAG_VOICE_PARAMS is expected in each piece
    // because a parameter record was given along with the text.
    const SPK_TTS_VOICE_PARAMS params{7, 3, 5};
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(std::wstring(300, L'z').c_str(), FLAG_KILLABLE, &params));
    const auto messages = queued();
    ASSERT_EQ(3u, messages.size());
    // The 300 characters split into 127 + 127 + 46. Bit 0x10 is set on the pieces that have
    // another after them and 0x08 on those that have one before, so the middle piece carries both:
    // 0x18.
    const unsigned expected[] = {0x10, 0x18, 0x08};
    const size_t lengths[] = {127, 127, 46};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FLAG_KILLABLE | FLAG_VOICE_PARAMS | expected[i], messages[i].speak().flags);
        EXPECT_EQ(lengths[i], messages[i].text().size());
        EXPECT_EQ(params, messages[i].speak().params);
        // Even the last piece, with 46 characters, is sent as a full-size record.
        EXPECT_EQ(sizeof(SPK_SPEAK_RECORD), messages[i].data.size());
    }
    // An empty text is one record with an empty text.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"", 0, nullptr));
    const auto empty = queued();
    ASSERT_EQ(1u, empty.size());
    EXPECT_EQ(L"", empty[0].text());
    // A text that fits in one record gets neither of the two piece bits.
    EXPECT_EQ(0u, empty[0].speak().flags);
}

TEST_F(SpkRequestsTest, ARecordedPromptIsFoundWithItsWordsJoinedBySingleSpacesInAnyCase) {
    usePrompts();
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"  hello \t  WORLD ", FLAG_KILLABLE, nullptr));
    const auto messages = queued();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(PMS_SPEAK_RECORDED_KILLABLE, messages[0].type);
    // The request keeps the caller's capitals, not those of the prompt "Hello world"; only the
    // spacing is normalized. The offset of 100 shows which prompt matched.
    EXPECT_EQ(L"hello WORLD", messages[0].text());
    EXPECT_EQ(100u, messages[0].speak().offset);
    EXPECT_EQ(SPK_RECORDED_FORMAT_PCM8, messages[0].speak().format);

    // Text-to-speech only: the recording is not used.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"hello world", FLAG_TTS_ONLY, nullptr));
    const auto synthesized = queued();
    ASSERT_EQ(1u, synthesized.size());
    // The same words would match the first prompt without the flag. No killable flag was given
    // either, hence the unkillable type.
    EXPECT_EQ(PMS_SPEAK_TTS_UNKILLABLE, synthesized[0].type);
}

TEST_F(SpkRequestsTest, WordByWordMixesRecordedWordsAndSynthesisInTextOrder) {
    usePrompts();
    const unsigned flags = FLAG_NON_KILLABLE | FLAG_RECORDED_WORDS;
    // The whole sentence is not in the index, so it is looked up by words: "one" is found at 200,
    // "two" has to be synthesized, "three" is found again. All three requests keep the
    // non-killable kind.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"one two three", flags, nullptr));
    auto messages = queued();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(PMS_SPEAK_RECORDED_NON_KILLABLE, messages[0].type);
    EXPECT_EQ(L"one", messages[0].text());
    EXPECT_EQ(200u, messages[0].speak().offset);
    EXPECT_EQ(PMS_SPEAK_TTS_NON_KILLABLE, messages[1].type);
    EXPECT_EQ(L"two", messages[1].text());
    EXPECT_EQ(PMS_SPEAK_RECORDED_NON_KILLABLE, messages[2].type);
    EXPECT_EQ(L"three", messages[2].text());

    // No recorded word at all: the caller's text unchanged, in one request.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"four,  five", flags, nullptr));
    messages = queued();
    ASSERT_EQ(1u, messages.size());
    // The double space survives, which shows that the text was not rebuilt from its separate
    // words.
    EXPECT_EQ(L"four,  five", messages[0].text());
}

TEST_F(SpkRequestsTest, BeepsFilesAndNotificationsCarryTheirRecords) {
    ASSERT_EQ(PMS_SUCCESS, SPK_VStartSystemBusyBeep());
    ASSERT_EQ(PMS_SUCCESS, SPK_VBeep(3, 500));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNonKillableBeep(2, -1));
    ASSERT_EQ(PMS_SUCCESS, SPK_VStopPeriodicBeep());
    ASSERT_EQ(PMS_SUCCESS, SPK_VPlayFile(L"sounds/ding.wav"));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyOtherOfEndOfSpeech(4321));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyOtherOfEndOfAllSpeech(4322));
    ASSERT_EQ(PMS_SUCCESS, SPK_VNotifyEndOfSpeech());
    // Nothing is drained between the calls, so index i below is the message of the i-th call,
    // counted from 0.
    const auto messages = queued();
    ASSERT_EQ(8u, messages.size());

    // Puts a beep record into one vector in the order delay, period, duration, frequency, so that
    // a mismatch prints all four values together.
    const auto beep = [&](size_t i) {
        SPK_BEEP_RECORD record{};
        EXPECT_EQ(sizeof record, messages[i].data.size());
        std::memcpy(&record, messages[i].data.data(), sizeof record);
        return std::vector<int>{static_cast<int>(record.delay), static_cast<int>(record.period),
                                record.duration, record.frequency};
    };
    EXPECT_EQ(PMS_SPEAK_BEEP, messages[0].type);
    EXPECT_EQ((std::vector<int>{60, 60, 1, 500}), beep(0));
    // A single beep has no delay and no period; the call's arguments arrive as duration 3 and
    // frequency 500.
    EXPECT_EQ((std::vector<int>{0, 0, 3, 500}), beep(1));
    EXPECT_EQ(PMS_SPEAK_NON_KILLABLE_BEEP, messages[2].type);
    EXPECT_EQ((std::vector<int>{0, 0, 2, -1}), beep(2));
    EXPECT_EQ(PMS_SPEAK_STOP_PERIODIC_BEEP, messages[3].type);
    EXPECT_EQ(PMS_SPEAK_PLAY_FILE, messages[4].type);
    EXPECT_EQ(16u * 2, messages[4].data.size()); // 15 characters and the zero, UTF-16
    EXPECT_EQ(L"sounds/ding.wav", fileNameOf(messages[4].data.data(), messages[4].data.size()));
    EXPECT_EQ(PMS_SPEAK_NOTIFY_END_OF_SPEECH, messages[5].type);
    // The given number takes the sender's place in the header, so the receiver sees the request as
    // coming from that node.
    EXPECT_EQ(4321, messages[5].source);
    EXPECT_EQ(PMS_SPEAK_NOTIFY_END_OF_ALL_SPEECH, messages[6].type);
    EXPECT_EQ(4322, messages[6].source);
    EXPECT_EQ(node, messages[7].source); // the caller's own node
}

TEST_F(SpkRequestsTest, AFileNameTooLongForOneMessageIsRefused) {
    // With its closing zero the name takes 301 * 2 = 602 bytes. Unlike a spoken text, a file name
    // is not split into pieces.
    EXPECT_EQ(PMS_MSG_TOO_LONG_ERR, SPK_VPlayFile(std::wstring(300, L'f').c_str()));
    EXPECT_TRUE(queued().empty());
}

TEST_F(SpkRequestsTest, AReconnectedSpeechNodeIsFoundAgain) {
    // This request makes the library find the node under its first id, which the reconnection
    // below makes out of date.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"first", 0, nullptr));
    EXPECT_EQ(1u, queued().size());
    // A placeholder takes the old id, so that the new "V_SPEAK" gets another one.
    PMS_disconnect(node);
    uint16_t placeholder = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("PLACEHOLDER", 16, &placeholder));
    // The new id goes into the fixture's member, so that the draining and the tear-down work on
    // the new node.
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &node));
    PMS_disconnect(placeholder);
    // The old id now belongs to no node, since the placeholder has left too. The request can
    // arrive only if the name is looked up again.
    ASSERT_EQ(PMS_SUCCESS, SPK_VSpeakPszTxt(L"second", 0, nullptr));
    const auto messages = queued();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(L"second", messages[0].text());
}
