// The bridge frame: record access, the exception handlers, log gating and bounded copies.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"

#include <cstring>

using namespace VextrelApplication::Bridge;
using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;

namespace {

// A call whose body answers, throws or assigns its result and then throws, as the mode asks.
int sampleCall(Mode mode, bool assignFirst = false) {
    return bridgeCall("QXLD_Sample", -1, [&](ApiInterface&, int& result) {
        if (assignFirst)
            result = 7;
        bridgetest::throwFor(mode);
        result = 1;
    });
}

} // namespace

using FrameTest = BridgeTest;

TEST_F(FrameTest, CallAnswersOrFallsBackAndLogsEachFailureOnce) {
    struct Case {
        Mode mode;
        int expected;
    };
    for (const Case& c : {Case{Mode::Normal, 1}, Case{Mode::ThrowsStd, -1}, Case{Mode::ThrowsOther, -1},
                          Case{Mode::NoRecord, -1}}) {
        SCOPED_TRACE(bridgetest::modeName(c.mode));
        SetUp();
        if (c.mode == Mode::NoRecord)
            releaseRecord();
        EXPECT_EQ(c.expected, sampleCall(c.mode));
        expectFailureLines(c.mode, L"QXLD_Sample");
        EXPECT_EQ(c.mode == Mode::ThrowsStd || c.mode == Mode::ThrowsOther ? 1u : 0u, logger->size());
        logger->clear();
    }
}

TEST_F(FrameTest, ResultAssignedBeforeAnExceptionIsKept) {
    EXPECT_EQ(7, sampleCall(Mode::ThrowsStd, true));
    EXPECT_EQ(7, sampleCall(Mode::ThrowsOther, true));
}

TEST_F(FrameTest, NoLineAtAllWhileLoggingIsOff) {
    logger->enabled = false;
    EXPECT_EQ(-1, sampleCall(Mode::ThrowsStd));
    EXPECT_EQ(-1, sampleCall(Mode::ThrowsOther));
    log(LogLevel::Info, L"text");
    EXPECT_EQ(0u, logger->size());
}

TEST_F(FrameTest, LogLinesGoToTheNamedLevelBuiltFromParts) {
    const struct {
        LogLevel level;
        DidaruzuDovodoro::LogLevel expected;
    } cases[] = {{LogLevel::Debug, DidaruzuDovodoro::LOG_LEVEL_DEBUG},
                 {LogLevel::Info, DidaruzuDovodoro::LOG_LEVEL_INFO},
                 {LogLevel::Warn, DidaruzuDovodoro::LOG_LEVEL_WARN},
                 {LogLevel::Perf, DidaruzuDovodoro::LOG_LEVEL_PERF},
                 {LogLevel::Error, DidaruzuDovodoro::LOG_LEVEL_ERROR},
                 {LogLevel::Fatal, DidaruzuDovodoro::LOG_LEVEL_FATAL}};
    for (const auto& c : cases)
        log(c.level, L"n=", 12, L" f=", 0.5);
    ASSERT_EQ(std::size(cases), logger->size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].expected, logger->records()[i].level);
        EXPECT_EQ(L"n=12 f=0.5", logger->records()[i].text);
    }
}

TEST_F(FrameTest, LockEntryLogsItsTextOnlyWhenEmpty) {
    EXPECT_EQ(nullptr, lockEntry(*record, record->environmentService, LogLevel::Warn, L"no environment"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"no environment"));
    record->environmentService = environment;
    logger->clear();
    EXPECT_EQ(environment, lockEntry(*record, record->environmentService, LogLevel::Warn, L"no environment"));
    EXPECT_EQ(nullptr, lockEntry(*record, record->inputService));
    EXPECT_EQ(0u, logger->size());
}

TEST_F(FrameTest, EnvironmentValueNeedsRecordServiceAndKey) {
    std::wstring value = L"untouched";
    EXPECT_FALSE(getEnvironmentValue(L"Device.Id", value));
    record->environmentService = environment;
    EXPECT_FALSE(getEnvironmentValue(L"Device.Id", value));
    EXPECT_EQ(L"untouched", value);
    environment->set(L"Device.Id", L"SN1");
    EXPECT_TRUE(getEnvironmentValue(L"Device.Id", value));
    EXPECT_EQ(L"SN1", value);
    releaseRecord();
    EXPECT_FALSE(getEnvironmentValue(L"Device.Id", value));
}

TEST_F(FrameTest, FindServiceChecksDirectoryNameAndType) {
    auto directory = bridgetest::makeDirectory();
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
    const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> weak = directory;
    EXPECT_EQ(environment, findService<DidaruzuDovodoro::EnvironmentServiceV1>(
                               weak, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME));
    EXPECT_EQ(nullptr, findService<DidaruzuDovodoro::EnvironmentServiceV1>(weak, L"Other"));
    EXPECT_EQ(nullptr, findService<DidaruzuDovodoro::ServiceDirectoryV1>(
                           weak, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME));
    directory.reset();
    EXPECT_EQ(nullptr, findService<DidaruzuDovodoro::EnvironmentServiceV1>(
                           weak, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME));
}

TEST(BridgeCopies, WideCopyIsBoundedAndTerminated) {
    const struct {
        std::size_t capacity;
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {{6, L"abc", L"abc"}, {4, L"abc", L"abc"}, {3, L"abc", L"ab"}, {1, L"abc", L""}};
    for (const auto& c : cases) {
        wchar_t field[8];
        std::wmemset(field, L'#', 8);
        EXPECT_EQ(std::wcslen(c.expected), copyBounded(field, c.capacity, c.text));
        EXPECT_STREQ(c.expected, field);
        EXPECT_EQ(L'#', field[c.capacity]) << "wrote past the field";
    }
    EXPECT_EQ(0u, copyBounded(nullptr, 4, L"abc"));
}

TEST(BridgeCopies, Utf8CopyNeverSplitsACharacter) {
    // "aé€😀": 1, 2, 3 and 4 bytes.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const struct {
        std::size_t capacity;
        std::size_t kept;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 3}, {7, 6}, {10, 6}, {11, 10}, {20, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        char field[24];
        std::memset(field, '#', sizeof field);
        EXPECT_EQ(c.kept, copyBoundedUtf8(field, c.capacity, text));
        EXPECT_EQ(text.substr(0, c.kept), std::string(field));
        EXPECT_EQ('#', field[c.capacity]);
    }
    char field[4];
    EXPECT_EQ(3u, copyBoundedUtf8(field, sizeof field, std::wstring(L"\u00e9x")));
    EXPECT_STREQ("\xC3\xA9x", field);
}

TEST(BridgeCopies, ResultBufferReportsTheAssertionAndCuts) {
    std::vector<std::wstring> reports;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    ResultBuffer<4> buffer;
    EXPECT_STREQ(L"", buffer.get());
    EXPECT_STREQ(L"abc", buffer.set(L"abc", "fits"));
    EXPECT_TRUE(reports.empty());
    EXPECT_STREQ(L"abc", buffer.set(L"abcd", "value.length() < 4"));
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::wstring::npos, reports[0].find(L"OSIL_Assert(value.length() < 4)"));
    EXPECT_NE(std::wstring::npos, reports[0].find(L"VextrelIPM"));
}
