#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace DRVCOMM_Library;

// The records are packed: their fields are compared as values (+field), never bound by reference.

namespace {

// Encodes words as they lie on the wire (each little-endian).
std::vector<uint8_t> wireWords(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

} // namespace

TEST(DrvcommCodes, SolicitedAndUnsolicitedListsAreExactlyTheAllowedCodes) {
    const std::set<int> solicited = {0x00, 0x08, 0x0C, 0x0D, 0x0E, 0x21, 0x28, 0x29, 0x2A};
    const std::set<int> unsolicited = {0x04, 0x0E, 0x10, 0x22, 0x27, 0x2E};
    const std::set<int> dropped = {0x00, 0x08, 0x0C, 0x0D};
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<uint8_t>(code);
        EXPECT_EQ(isSolicitedResponseCode(c), solicited.count(code) == 1) << code;
        EXPECT_EQ(isUnsolicitedResponseCode(c), unsolicited.count(code) == 1) << code;
        EXPECT_EQ(isDroppedUnsolicitedCode(c), dropped.count(code) == 1) << code;
        // Every allowed code has a response row to name it, and the row carries that code.
        if (solicited.count(code) || unsolicited.count(code)) {
            ASSERT_NE(findResponsePacket(c), nullptr) << code;
            EXPECT_EQ(findResponsePacket(c)->code, code);
        }
    }
    EXPECT_EQ(findResponsePacket(0x01), nullptr);
}

TEST(DrvcommCodes, CommandRowsKeepTheirWireCodesAndSources) {
    struct Row {
        uint32_t row;
        uint16_t code;
        uint16_t size;
        uint8_t srcId;
    };
    // Spot checks on rows whose position, code or source is easy to get wrong.
    const Row rows[] = {{COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE, 0x07, 8, 99},
                        {COMMAND_QUERY_PACKET_SETISPPPARAMS, 0x0C, 999, 99},
                        {COMMAND_QUERY_PACKET_SETINPUTGAIN_V2, 0x21, 12, 99},
                        {COMMAND_QUERY_PACKET_SHUTDOWN, 0x23, 6, 99},
                        {COMMAND_QUERY_TEST_MSG, 0x27, 0, 0},
                        {COMMAND_QUERY_PROMPT_STATUS_MSG, 0x2F, 12, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(CommandQueryPacketDetails[r.row].code, r.code) << r.row;
        EXPECT_EQ(CommandQueryPacketDetails[r.row].iSizeInBytes, r.size) << r.row;
        EXPECT_EQ(commandSrcId(r.row), r.srcId) << r.row;
    }
    EXPECT_STREQ(commandQueryEnumeratorName(COMMAND_QUERY_PACKET_PING), "COMMAND_QUERY_PACKET_PING");
    EXPECT_STREQ(commandQueryEnumeratorName(COMMAND_QUERY_PACKET_COUNT), "UNKNOWN");
}

TEST(DrvcommLayout, IsppParameterBlockLengthIsPaddedToEven) {
    EXPECT_EQ(isppParamsPacketLength(200), 618u); // 17 + 600 = 617, one pad byte
    EXPECT_EQ(isppParamsPacketLength(1), 20u);    // 17 + 3 = 20, no pad
    EXPECT_EQ(isppParamsPacketLength(0), 18u);
    uint8_t bytes[4] = {0, 0, 0, 0xEE};
    putU24(bytes, 0xAB123456);
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0xEE) << "only three bytes are written";
    EXPECT_EQ(getU24(bytes), 0x123456u);
}

TEST(DrvcommLayout, RecordFieldsSitAtTheirWireOffsets) {
    std::vector<uint8_t> wire(74);
    for (size_t i = 0; i < wire.size(); ++i)
        wire[i] = static_cast<uint8_t>(i);
    HeadsetStaticInfoQueryResponsePacket info{};
    copyUpTo(info, wire.data(), wire.size());
    EXPECT_EQ(+info.batteryFirstUseTime, 0x31302F2Eu); // offset 46
    EXPECT_EQ(+info.ncVadVersionMajor, 62);            // offset 62
    EXPECT_EQ(+info.battTempColdThreshold, 0x4948);    // offset 72
    GetStatusResponsePacket status{};
    copyUpTo(status, wire.data(), 26);
    EXPECT_EQ(+status.status.inputSampleRate, 0x1110); // offset 16
    EXPECT_EQ(+status.status.batteryStatus, 0x1716);   // offset 22
    GetConfigResponsePacket config{};
    copyUpTo(config, wire.data(), 60);
    EXPECT_EQ(+config.config.audioCardFirmwareVersion, 0x1918); // offset 24
    EXPECT_EQ(+config.config.value27, 27);
    HeadsetRuntimeInfoQueryResponsePacket runtime{};
    copyUpTo(runtime, wire.data(), 10);
    EXPECT_EQ(+runtime.temperatureC, 8);
    EXPECT_EQ(+runtime.runtimeHoursSinceLastCharge, 9);
}

TEST(DrvcommLayout, ShortAnswersKeepTheRecordDefaults) {
    const std::vector<uint8_t> wire = {9, 0, 99, 1, 5, 0x28, 10, 20, 30, 0xF0, 0xF1};
    LinkStatusResponsePacket link;
    EXPECT_EQ(copyUpTo(link, wire.data(), 9), 9u);
    EXPECT_EQ(+link.linkQualityAverage, 30);
    EXPECT_EQ(+link.rssiLow, 99);
    EXPECT_EQ(+link.rssiAverage, 99);
    LinkStatusResponsePacket longer;
    std::vector<uint8_t> fourteen(14, 0x80);
    EXPECT_EQ(copyUpTo(longer, fourteen.data(), fourteen.size()), 12u);
    EXPECT_EQ(+longer.rssiAverage, -128);
}

TEST(DrvcommTexts, FixedFieldsAndHeadsetDebugTextStayBounded) {
    const char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(fieldText(full, 4), "ABCD");
    const char padded[4] = {'A', 0, 'C', 0};
    EXPECT_EQ(fieldText(padded, 4), "A");

    const std::string raw = "line\r\nnext\tx\x7F";
    EXPECT_EQ(headsetDebugText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), "line  next x ");
    const uint8_t withZero[] = {'o', 'k', 0, 'n', 'o'};
    EXPECT_EQ(headsetDebugText(withZero, sizeof withZero), "ok");
    const std::vector<uint8_t> huge(5000, 'z');
    EXPECT_EQ(headsetDebugText(huge.data(), huge.size()), std::string(DEBUG_TEXT_MAX_BYTES, 'z'));
    EXPECT_EQ(headsetDebugText(huge.data(), 0), "");
}

TEST(DrvcommLayout, SidetoneLevelBecomesACeiledPercentage) {
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 0},      {1, 1},       {655, 1},    {656, 2},
                                                   {32767, 50}, {65534, 100}, {65535, 100}};
    for (const auto& [level, percent] : cases)
        EXPECT_EQ(sidetonePercent(level), percent) << level;
}

// Expected samples come from an independent IMA ADPCM decoder fed the same codes.
TEST(DrvcommAdpcm, DecodesKnownBlocks) {
    struct Case {
        std::vector<uint8_t> block;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        {wireWords({0, 0, 0x1234, 0x7777, 0x89AB, 0xCDEF}),
         {1, 4, 8, 15, 31, 65, 141, 306, 283, 219, 122, -1, -147, -362, -735, -1500}},
        {wireWords({static_cast<uint16_t>(-1000), 40, 0x0F70, 0x7F08, 0x3C5A}),
         {-958, -1532, -299, -123, 2280, -2873, -2137, -2806, 1454, -3527, 3839, -1063}},
        // Clamping at both ends of the sample range.
        {wireWords({32000, 60, 0x7777, 0x7777}), std::vector<int16_t>(8, 32767)},
        {wireWords({static_cast<uint16_t>(-32000), 60, 0xFFFF, 0xFFFF}), std::vector<int16_t>(8, -32768)},
        {wireWords({100, 88, 0x1357}), {12386, 32767, 32767, 32767}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAdpcmBlock(c.block.data(), c.block.size()), c.samples);
}

TEST(DrvcommAdpcm, HeaderIndexIsClampedAndSizesFollowTheWords) {
    // A step index beyond 88 in the header decodes as 88, never past the step table.
    const auto over = wireWords({100, 0xFFFF, 0x1357});
    EXPECT_EQ(decodeAdpcmBlock(over.data(), over.size()), (std::vector<int16_t>{12386, 32767, 32767, 32767}));

    EXPECT_TRUE(decodeAdpcmBlock(over.data(), 0).empty());
    EXPECT_TRUE(decodeAdpcmBlock(over.data(), 3).empty());
    EXPECT_TRUE(decodeAdpcmBlock(over.data(), 5).empty()) << "a header and a lone byte";
    EXPECT_EQ(decodeAdpcmBlock(over.data(), 7).size(), 4u) << "an odd trailing byte is ignored";
    EXPECT_EQ(adpcmBlockBytes(1024), 516u);
    EXPECT_EQ(adpcmBlockBytes(5), 8u);
    EXPECT_EQ(adpcmBlockBytes(0), 4u);
    EXPECT_EQ(adpcmDecodedSampleCount(8), 8u) << "padding nibbles decode as samples";
}
