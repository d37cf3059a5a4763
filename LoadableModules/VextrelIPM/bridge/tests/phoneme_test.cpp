// Phoneme transcription access against a recording text-to-phoneme service.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Phoneme.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/outside/TtpServiceV1.h"

#include <cstring>
#include <functional>

using bridgetest::BridgeTest;
using bridgetest::Mode;

namespace {

class FakeTtp : public DidaruzuDovodoro::TtpServiceV1 {
public:
    bool getPhonemeTranscriptions(const std::wstring& text, uint32_t max,
                                  std::vector<std::vector<int32_t>>& out) override {
        bridgetest::throwFor(mode);
        askedText = text;
        askedMax = max;
        out = transcriptions;
        if (out.size() > max)
            out.resize(max);
        return answers;
    }
    uint32_t getContextPhonemeDataSize(const int32_t& l, const int32_t& p, const int32_t& r) override {
        bridgetest::throwFor(mode);
        return static_cast<uint32_t>(l + p + r + 100);
    }
    uint32_t getMonophoneDataSize(const int32_t& p) override {
        bridgetest::throwFor(mode);
        return static_cast<uint32_t>(p + 10);
    }
    void getContextPhonemeData(const int32_t&, const int32_t& p, const int32_t&, void* destination) override {
        bridgetest::throwFor(mode);
        std::memset(destination, p, 4);
    }
    void getMonophoneData(const int32_t& p, void* destination) override {
        bridgetest::throwFor(mode);
        std::memset(destination, p + 1, 4);
    }
    bool isBoundaryPhoneme(const int32_t& p) override {
        bridgetest::throwFor(mode);
        return p == 0;
    }
    std::wstring getContextPhonemeModelName(int32_t l, int32_t p, int32_t r) override {
        bridgetest::throwFor(mode);
        return std::to_wstring(l) + L"-\u00e9" + std::to_wstring(p) + L"+" + std::to_wstring(r);
    }

    Mode mode = Mode::Normal;
    std::vector<std::vector<int32_t>> transcriptions{{1, 2, 3}, {4, 5, 6, 7}};
    bool answers = true;
    std::wstring askedText;
    uint32_t askedMax = 0;
};

class PhonemeTest : public BridgeTest {
protected:
    void useTtp(Mode mode) { install(mode, record->ttpService, ttp); }
    std::shared_ptr<FakeTtp> ttp = std::make_shared<FakeTtp>();
};

} // namespace

TEST_F(PhonemeTest, EveryFunctionAgainstEachFailureMode) {
    struct Case {
        const wchar_t* function;
        std::function<bool()> call;
        const wchar_t* missingLine;
    };
    const std::vector<Case> cases = {
        {L"QXLD_TtpGetPhonemeTranscriptions",
         [] {
             TTP_PHONEME_TRANSCRIPTION* out = nullptr;
             unsigned count = 5;
             const bool done = QXLD_TtpGetPhonemeTranscriptions("word", &out, &count);
             QXLD_TtpFreePhonemeTranscriptions(out, done ? count : 0);
             return done;
         },
         L"Failed to acquire Ttp Service"},
        {L"QXLD_TtpGetPhonemeService",
         [] {
             std::string name;
             return QXLD_TtpGetPhonemeService(1, 2, 3, name);
         },
         L"failed to acquire Ttp Service"},
        {L"QXLD_TtpGetPhonemeService", [] { return QXLD_TtpGetPhonemeService(0); },
         L"Failed to acquire Ttp Service"},
        {L"QXLD_TtpGetPhonemeData",
         [] {
             unsigned size = 0;
             return QXLD_TtpGetPhonemeData(1, 2, 3, &size);
         },
         L"Failed to acquire Ttp Service"},
        {L"QXLD_TtpGetPhonemeData",
         [] {
             unsigned size = 0;
             return QXLD_TtpGetPhonemeData(2, &size);
         },
         L"Failed to acquire Ttp service"},
        {L"QXLD_TtpGetPhonemeData",
         [] {
             char buffer[4];
             return QXLD_TtpGetPhonemeData(2, static_cast<void*>(buffer));
         },
         L"Unable to access ttp. service not available"},
        {L"QXLD_TtpIsServiceAvailable", [] { return QXLD_TtpIsServiceAvailable(); },
         L"Failed to acquire Ttp Service"},
    };
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(bridgetest::caseName(mode, c.function));
            SetUp();
            ttp = std::make_shared<FakeTtp>();
            useTtp(mode);
            // The availability test calls nothing of the service, so it cannot throw.
            const bool available = c.function == std::wstring(L"QXLD_TtpIsServiceAvailable");
            const bool expected =
                mode == Mode::Normal || (available && mode != Mode::NoRecord && mode != Mode::Missing);
            EXPECT_EQ(expected, c.call());
            if (mode == Mode::Missing) {
                EXPECT_TRUE(logger->containsLine(c.missingLine)) << logger->dump();
            }
            if (!available)
                expectFailureLines(mode, c.function);
            logger->clear();
        }
    }
}

TEST_F(PhonemeTest, TranscriptionsAreCopiedIntoCallerOwnedRecords) {
    useTtp(Mode::Normal);
    TTP_PHONEME_TRANSCRIPTION* out = nullptr;
    unsigned count = 5;
    ASSERT_TRUE(QXLD_TtpGetPhonemeTranscriptions("caf\xC3\xA9", &out, &count));
    EXPECT_EQ(L"caf\u00e9", ttp->askedText);
    EXPECT_EQ(5u, ttp->askedMax);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(3u, out[0].phonemeCount);
    EXPECT_EQ(4u, out[1].phonemeCount);
    EXPECT_EQ(7, out[1].phonemes[3]);
    EXPECT_EQ(0, QXLD_TtpFreePhonemeTranscriptions(out, count));

    // Without a count at most one transcription is asked for and none is written.
    out = nullptr;
    ASSERT_TRUE(QXLD_TtpGetPhonemeService("word", &out));
    EXPECT_EQ(1u, ttp->askedMax);
    EXPECT_EQ(3u, out[0].phonemeCount);
    EXPECT_EQ(0, QXLD_TtpFreePhonemeTranscription(out));
    EXPECT_EQ(0, QXLD_TtpFreePhonemeTranscriptions(nullptr, 5));

    // A refusal leaves the caller's pointer and count alone.
    ttp->answers = false;
    TTP_PHONEME_TRANSCRIPTION sentinel{};
    out = &sentinel;
    count = 9;
    EXPECT_FALSE(QXLD_TtpGetPhonemeTranscriptions("word", &out, &count));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(9u, count);
}

TEST_F(PhonemeTest, ModelNamesAndDataPassThrough) {
    useTtp(Mode::Normal);
    std::string name = "old";
    ASSERT_TRUE(QXLD_TtpGetPhonemeService(-1, 2, 3, name));
    EXPECT_EQ("-1-\xC3\xA9"
              "2+3",
              name);
    EXPECT_TRUE(QXLD_TtpGetPhonemeService(0));
    EXPECT_FALSE(QXLD_TtpGetPhonemeService(1));
    unsigned size = 0;
    ASSERT_TRUE(QXLD_TtpGetPhonemeData(1, 2, 3, &size));
    EXPECT_EQ(106u, size);
    ASSERT_TRUE(QXLD_TtpGetPhonemeData(2, &size));
    EXPECT_EQ(12u, size);
    unsigned char data[4] = {};
    ASSERT_TRUE(QXLD_TtpGetPhonemeData(1, 7, 3, static_cast<void*>(data)));
    EXPECT_EQ(7, data[0]);
    ASSERT_TRUE(QXLD_TtpGetPhonemeData(7, static_cast<void*>(data)));
    EXPECT_EQ(8, data[3]);
}
