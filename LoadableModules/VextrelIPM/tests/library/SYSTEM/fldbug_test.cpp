// The debug log as the platform log receives it: the size rules and truncation line of each form,
// the split marker with and without "RemoveEncryptedDebug", assertions, and the debug and
// snapshot file names on a fixed clock.
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/tests/library/CONFIG/BridgeConfigTest.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSTEM/SystemTestSupport.h"
#include "lib_vextrel/RTC/RTC.h"

#include <functional>
#include <string>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_INFO;
using Vextrel::Fldbug::TRUNCATION_LINE;

namespace {

const std::wstring TRUNCATED = TRUNCATION_LINE;
const std::wstring REDACTED = QXLD_REDACTION_MARKER;

class FldbugTest : public configtest::BridgeConfigTest {
protected:
    void SetUp() override {
        BridgeConfigTest::SetUp();
        Vextrel::Fldbug::setRemoveEncrypted(false);
    }
    void TearDown() override {
        Vextrel::Fldbug::setRemoveEncrypted(false);
        Vextrel::Rtc::setLocalTimeSource({});
        BridgeConfigTest::TearDown();
    }
    std::vector<std::wstring> lines() const { return fieldDebug->texts(LOG_LEVEL_INFO); }
};

struct SizeCase {
    const char* what;
    std::function<void()> send;
    std::vector<std::wstring> expected;
};

TEST_F(FldbugTest, EachFormCutsToItsBufferAndAnnouncesTheCut) {
    const std::string e300(300, 'x');
    const std::wstring w300(300, L'x');
    // 200 two-byte characters: 256 bytes end in the middle of the 129th.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    const std::vector<SizeCase> cases = {
        {"wide 300", [&] { FLDBUG_sendPrintf(L"{}", w300); }, {std::wstring(256, L'x'), TRUNCATED}},
        {"wide 256 fits",
         [&] { FLDBUG_sendPrintf(L"{}", std::wstring(256, L'x')); },
         {std::wstring(256, L'x')}},
        {"wide arguments",
         [&] { FLDBUG_sendPrintf(L"id 0x{:08x} {} {}", 0x1a2bu, 7, L"name"); },
         {L"id 0x00001a2b 7 name"}},
        {"narrow 300", [&] { FLDBUG_printfA("{}", e300); }, {std::wstring(256, L'x'), TRUNCATED}},
        {"narrow cut keeps whole characters",
         [&] { FLDBUG_printfA("{}", accents); },
         {std::wstring(128, L'\u00e9'), TRUNCATED}},
        {"narrow 256 fits", [&] { FLDBUG_printfA("{}", std::string(256, 'x')); }, {std::wstring(256, L'x')}},
        {"long 255", [&] { FLDBUG_sendPrintfA("{}", std::string(255, 'x')); }, {std::wstring(255, L'x')}},
        // 256 characters or more announce the cut although the 768-byte buffer held them.
        {"long 300", [&] { FLDBUG_sendPrintfA("{}", e300); }, {w300, TRUNCATED}},
        // The platform log keeps 511 characters of a line.
        {"long 900",
         [&] { FLDBUG_sendPrintfA("{}", std::string(900, 'x')); },
         {std::wstring(511, L'x'), TRUNCATED}},
        {"long not UTF-8",
         [&] { FLDBUG_sendPrintfA("a{}b", "\xff"); },
         {L"FLDBUG_sendPrintfA: Unable to convert a\uFFFDb to Unicode"}},
        {"long UTF-8", [&] { FLDBUG_sendPrintfA("{}", "\xC3\xA9t\xC3\xA9"); }, {L"\u00e9t\u00e9"}},
        {"string", [&] { FLDBUG_sendString(L"plain text  \n"); }, {L"plain text"}},
        {"narrow string", [&] { FLDBUG_logString("\xC3\xA9"); }, {L"\u00e9"}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        fieldDebug->clear();
        c.send();
        EXPECT_EQ(c.expected, lines());
    }
}

struct SplitCase {
    const char* what;
    bool remove;
    std::function<void()> send;
    std::vector<std::wstring> expected;
};

TEST_F(FldbugTest, SplitMarkerSendsTheConfidentialPartEncryptedOrDropsIt) {
    const std::wstring longSecret(300, L's');
    const std::vector<SplitCase> cases = {
        {"wide marker",
         false,
         [] { FLDBUG_sendPrintfEncrypted(L"{}<@@{}", L"user", L"hidden"); },
         {L"user<@@" + REDACTED}},
        {"wide marker removed",
         true,
         [] { FLDBUG_sendPrintfEncrypted(L"{}<@@{}", L"user", L"hidden"); },
         {L"user"}},
        {"wide no marker", false, [] { FLDBUG_sendPrintfEncrypted(L"{}", L"hidden"); }, {L"<@@" + REDACTED}},
        {"wide no marker removed", true, [] { FLDBUG_sendPrintfEncrypted(L"{}", L"hidden"); }, {}},
        {"wide cut",
         false,
         [&] { FLDBUG_sendPrintfEncrypted(L"user<@@{}", longSecret); },
         {L"user<@@" + REDACTED, TRUNCATED}},
        {"wide cut removed", true, [&] { FLDBUG_sendPrintfEncrypted(L"user<@@{}", longSecret); }, {L"user"}},
        {"narrow marker",
         false,
         [] { FLDBUG_printfSplitA("{}<@@{}", "op\xC3\xA9", "hidden"); },
         {L"op\u00e9<@@" + REDACTED}},
        {"narrow marker removed", true, [] { FLDBUG_printfSplitA("{}<@@{}", "user", "hidden"); }, {L"user"}},
        {"narrow no marker removed", true, [] { FLDBUG_printfSplitA("{}", "hidden"); }, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        fieldDebug->clear();
        Vextrel::Fldbug::setRemoveEncrypted(c.remove);
        c.send();
        EXPECT_EQ(c.expected, lines());
        EXPECT_FALSE(fieldDebug->contains(L"hidden"));
        EXPECT_FALSE(fieldDebug->contains(L"sss"));
    }
}

TEST_F(FldbugTest, RemoveEncryptedDebugIsReadFromTheConfiguration) {
    put(2, L"RemoveEncryptedDebug", L"1");
    FLDBUG_readSettings();
    FLDBUG_sendPrintfEncrypted(L"user<@@{}", L"hidden");
    put(2, L"RemoveEncryptedDebug", L"0");
    FLDBUG_readSettings();
    FLDBUG_sendPrintfEncrypted(L"user<@@{}", L"hidden");
    EXPECT_EQ((std::vector<std::wstring>{L"user", L"user<@@" + REDACTED}), lines());
}

TEST_F(FldbugTest, AssertLogsTheCheckAndLetsTheCallerGoOn) {
    const int* missing = nullptr;
    int line = 0;
    const auto guarded = [&]() -> int {
        line = __LINE__ + 1;
        if (!FLDBUG_ASSERT(missing != nullptr))
            return -100;
        return *missing;
    };
    EXPECT_EQ(-100, guarded());
    EXPECT_EQ((std::vector<std::wstring>{L"FLDBUG ASSERT : missing != nullptr : FILE " +
                                         DidaruzuDovodoro::OSIL::widen(__FILE__) + L" LINE " +
                                         std::to_wstring(line)}),
              lines());
    fieldDebug->clear();
    EXPECT_TRUE(FLDBUG_ASSERT(line > 0));
    EXPECT_TRUE(lines().empty());
}

TEST_F(FldbugTest, FileNamesCarrySerialAndClockOrSayTheClockIsUnavailable) {
    useEnvironment(bridgetest::Mode::Normal);
    environment->set(L"Device.Id", L"1234");
    auto ring = std::make_shared<systemtest::SnapshotRing>();
    record->ringBufferService = ring;

    SYSTEMTIME clock{2009, 3, 6, 7, 14, 5, 9, 0};
    Vextrel::Rtc::setLocalTimeSource([&] { return clock; });
    wchar_t name[FLDBUG_FILE_NAME_LENGTH];
    FLDBUG_buildDebugFileName(name, false);
    EXPECT_STREQ(L"1234_090307_140509_DEBUG.TXT", name);
    FLDBUG_buildDebugFileName(name, true);
    EXPECT_STREQ(L"1234_090307_140509.SNP", name);
    EXPECT_TRUE(FLDBUG_writeSnapshot());
    FLDBUG_buildDebugFileName(nullptr, true);

    // A clock that cannot be converted: the name says so, without a folder separator.
    clock.month = 13;
    FLDBUG_buildDebugFileName(name, true);
    EXPECT_STREQ(L"1234DATE-TIME UNAVAILABLE.SNP", name);
    EXPECT_TRUE(FLDBUG_writeSnapshot());
    EXPECT_EQ((std::vector<std::wstring>{L"1234_090307_140509.SNP", L"1234DATE-TIME UNAVAILABLE.SNP"}),
              ring->snapshots());
}

int g_uploadStarts = 0;

TEST_F(FldbugTest, LogUploadCallsTheStarterThePlatformInstalled) {
    FLDBUG_setLogUploadStarter([] { ++g_uploadStarts; });
    FLDBUG_startLogUpload();
    FLDBUG_startLogUpload();
    EXPECT_EQ(2, g_uploadStarts);
    FLDBUG_setLogUploadStarter(nullptr);
    FLDBUG_startLogUpload();
    EXPECT_EQ(2, g_uploadStarts);
}

} // namespace
