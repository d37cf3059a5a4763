// The diagnostics link's pieces without a PC: the event formats over typed values, the report's
// cost-free path while the link is off, level buffers that drop their oldest records, packet
// assembly (capture turns, classes of records), the audio windows, and the configured values the
// configuration's reads report.
#include "lib_vextrel/CIA/CiaInternal.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Vextrel::Cia::LevelBuffer;

CIA_VALUE num(int64_t v) {
    return Vextrel::Cia::toValue(v);
}

TEST(CiaFormat, ConversionsTakeEachValueAsItsOwnType) {
    const std::wstring wide = L"wide";
    const struct {
        const char* format;
        std::vector<CIA_VALUE> values;
        const char* expected;
    } cases[] = {
        {"%s|%d", {Vextrel::Cia::toValue("name"), num(-5)}, "name|-5"},
        {"%lu|%u", {Vextrel::Cia::toValue(uint32_t(4000000000u)), num(-1)}, "4000000000|4294967295"},
        {"%I64u|%I64u", {Vextrel::Cia::toValue(uint64_t(1) << 40), num(3)}, "1099511627776|3"},
        {"%5.3g|%.2f", {Vextrel::Cia::toValue(3.14159), Vextrel::Cia::toValue(2.0f)}, " 3.14|2.00"},
        {"%s|%04X", {Vextrel::Cia::toValue("file"), Vextrel::Cia::toValue(uint16_t(0xBE))}, "file|00BE"},
        {"%ls|%hs", {Vextrel::Cia::toValue(wide.c_str()), Vextrel::Cia::toValue("narrow")}, "wide|narrow"},
        {"%02d|%02d", {num(7), num(12)}, "07|12"},
        // A value of another kind is shown by its conversion; missing values show nothing.
        {"%d|%s|%d", {Vextrel::Cia::toValue(2.9), num(5)}, "2|5|"},
        {"%s", {Vextrel::Cia::toValue(static_cast<const char*>(nullptr))}, "(null)"},
        {"100%%|%q", {}, "100%|%q"},
        {nullptr, {num(1)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "null");
        EXPECT_EQ(c.expected, CIA_FormatValues(c.format, c.values.data(), c.values.size(), 255));
    }
    const std::string multibyte = "\xC3\xA9\xC3\xA9";
    const CIA_VALUE text = Vextrel::Cia::toValue(multibyte.c_str());
    EXPECT_EQ("\xC3\xA9", CIA_FormatValues("%s", &text, 1, 3)) << "cut at a character boundary";
}

TEST(CiaReport, WhileTheLinkIsOffAReportDoesNothingButTellTheListener) {
    ASSERT_FALSE(CIA_IsInitialized());
    EXPECT_FALSE(Vextrel::Cia::reportsWanted());
    EXPECT_EQ(0, CIA_ReportEvent(0x0705, "name", 1));

    static std::vector<std::string> heard;
    CIA_SetEventListener([](void*, uint16_t id, uint8_t,
                            const char* text) { heard.push_back(std::to_string(id) + " " + text); },
                         nullptr);
    EXPECT_TRUE(Vextrel::Cia::reportsWanted());
    EXPECT_EQ(0, CIA_ReportEvent(0x0705, "name", 1));
    EXPECT_EQ(0, CIA_ReportEvent(0x0E05, 1)) << "no such table: nothing heard";
    CIA_SetEventListener(nullptr, nullptr);
    EXPECT_FALSE(Vextrel::Cia::reportsWanted());
    EXPECT_EQ(0, CIA_ReportEvent(0x0705, "other", 2));
    EXPECT_EQ((std::vector<std::string>{"1797 name|1"}), heard);
}

// Installed with the library: a value a read takes from configuration is an event of its own.
using CiaParameterReports = configtest::ConfigTest;

TEST_F(CiaParameterReports, ConfiguredValuesTheReadsReportAreEvents) {
    static std::vector<std::string> heard;
    CIA_SetEventListener([](void*, uint16_t id, uint8_t,
                            const char* text) { heard.push_back(std::to_string(id) + " " + text); },
                         nullptr);
    put(2, L"Cia_Communication_FennService", L"OtherService");
    put(2, L"AUDIO_INPUT_SAMPLERATE", L"16000");
    char service[32];
    int rate = 0;
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getString(SysParamString::Cia_Communication_FennService, service,
                                                   sizeof service, true));
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getInt(SysParamInt::AUDIO_INPUT_SAMPLERATE, &rate, true));
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getInt(SysParamInt::AUDIO_INPUT_SAMPLERATE, &rate, false));
    CIA_SetEventListener(nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{
                  std::to_string(SYSPARAM_EVENT_STRING) + " Cia_Communication_FennService|OtherService",
                  std::to_string(SYSPARAM_EVENT_INT) + " AUDIO_INPUT_SAMPLERATE|16000"}),
              heard);
}

TEST(CiaLevels, IdsAndLevelsFollowTheTables) {
    EXPECT_TRUE(CIA_IsValidId(0x02, 0x30));
    EXPECT_FALSE(CIA_IsValidId(0x02, 49));
    EXPECT_FALSE(CIA_IsValidId(14, 0));
    EXPECT_TRUE(CIA_IsEventEnabled(0x06, 0x01));
    EXPECT_FALSE(CIA_IsEventEnabled(0x02, 0x06)) << "level 0";
    EXPECT_FALSE(CIA_IsEventEnabled(0x02, 0x18)) << "level 5 above the Frontend threshold 4";
    EXPECT_EQ(1, CIA_SetEventLevel(0x0E01, 1));
    EXPECT_EQ(1, CIA_SetTableLevel(0x0E00, 1));
    EXPECT_EQ(0, CIA_SetTableLevel(0x0200, 5));
    EXPECT_TRUE(CIA_IsEventEnabled(0x02, 0x18));
    EXPECT_EQ(0, CIA_SetTableLevel(0x0200, 4));
}

// Records of the buffer in the order they come out.
std::vector<std::string> drain(LevelBuffer& buffer) {
    std::vector<std::string> out;
    uint8_t record[LevelBuffer::SIZE];
    while (!buffer.empty()) {
        const size_t length = buffer.oldestPayloadLength();
        buffer.take(record);
        out.emplace_back(reinterpret_cast<const char*>(record + 7), length - 8);
    }
    return out;
}

TEST(CiaLevelBuffer, AFullBufferDropsItsOldestRecordsWholeAndSaysSo) {
    LevelBuffer buffer;
    buffer.allocate();
    const std::string text(1000, 'a');
    // 1012 bytes a record: 14 fit in 14600 bytes, the 15th pushes out the oldest.
    for (uint32_t i = 0; i < 15; ++i)
        buffer.store(i, 100 + i, 0x0601, 0, (std::to_string(i % 10) + text).c_str());
    EXPECT_TRUE(buffer.lost);
    EXPECT_EQ(1u, buffer.oldestCounter()) << "the first record went";
    const std::vector<std::string> left = drain(buffer);
    ASSERT_EQ(14u, left.size());
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(std::to_string((i + 1) % 10) + text, left[i]) << i;
}

} // namespace
