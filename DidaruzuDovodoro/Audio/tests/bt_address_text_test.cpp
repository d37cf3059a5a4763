// Bluetooth address numbers to and from text, and service-class GUID texts.
#include "DidaruzuDovodoro/Audio/BtAddressText.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace DidaruzuDovodoro::Audio;

namespace {

// The ASCII test texts for trace lines.
std::string ascii(const wchar_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

TEST(BtAddressText, BothFormsMostSignificantByteFirst) {
    EXPECT_EQ(btAddressToText(0x001A7DDA7113ull), L"001A7DDA7113");
    EXPECT_EQ(btAddressToColonText(0x001A7DDA7113ull), L"00:1A:7D:DA:71:13");
    EXPECT_EQ(btAddressToText(0), L"000000000000");
    EXPECT_EQ(btAddressToColonText(0xFFFFFFFFFFFFull), L"FF:FF:FF:FF:FF:FF");
    // Only 48 bits are an address.
    EXPECT_EQ(btAddressToText(0xABCD001A7DDA7113ull), L"001A7DDA7113");
}

TEST(BtAddressText, FromText) {
    struct Case {
        const wchar_t* text;
        std::optional<uint64_t> address; // nothing: refused
    };
    const Case cases[] = {
        {L"001A7DDA7113", 0x001A7DDA7113ull},
        {L"001a7dda7113", 0x001A7DDA7113ull},
        {L"   001A7DDA7113", 0x001A7DDA7113ull},
        {L"\t001A7DDA7113 trailing words", 0x001A7DDA7113ull},
        {L"0000001A7DDA7113", 0x001A7DDA7113ull}, // more than 12 digits, value fits 48 bits
        {L"FFFFFFFFFFFF", 0xFFFFFFFFFFFFull},
        {L"1001A7DDA7113", std::nullopt}, // 49 bits
        {L"FFFFFFFFFFFFFFFFFFFF", std::nullopt},
        {L"001A7DDA711", std::nullopt},   // 11 digits
        {L"001A7DDA7113X", std::nullopt}, // digits must end at a blank or the end
        {L"00:1A:7D:DA:71:13", std::nullopt},
        {L"0x1A7DDA7113", std::nullopt},
        {L"", std::nullopt},
        {L"            ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << ascii(c.text) << "'");
        if (c.address) {
            EXPECT_EQ(btAddressFromText(c.text), *c.address);
            continue;
        }
        try {
            btAddressFromText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Couldn't GetBA in getBtAddr");
        }
    }
}

TEST(BtGuid, ParseTable) {
    const BtUuid spp = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    const BtUuid headset = {0x85, 0x60, 0xCA, 0x18, 0x62, 0x3F, 0x4A, 0x77,
                            0x9F, 0x5E, 0x3C, 0x52, 0x66, 0x68, 0x05, 0x1A};
    struct Case {
        const wchar_t* text;
        std::optional<BtUuid> uuid; // nothing: refused
    };
    const Case cases[] = {
        {SERIAL_PORT_GUID_TEXT, spp},
        {HEADSET_GUID_TEXT, headset},
        {L"8560ca18-623f-4a77-9f5e-3c526668051a", headset},
        {L"00001101-0000-1000-8000-00805F9B34FB \t\r\n", spp},
        {L"{8560CA18-623F-4A77-9F5E-3C526668051A}", std::nullopt},
        {L"{00001101-0000-1000-8000-00805F9B34FB", std::nullopt},
        {L" 00001101-0000-1000-8000-00805F9B34FB", std::nullopt},
        {L"00001101-0000-1000-8000-00805F9B34F", std::nullopt},
        {L"00001101-0000-1000-8000-00805F9B34FB0", std::nullopt},
        {L"00001101-0000-1000-8000-00805F9B34FG", std::nullopt},
        {L"00001101000010008000-00805F9B34FB", std::nullopt},
        {L"0000110100001000800000805F9B34FB", std::nullopt},
        {L"00001101-0000-1000-8000-00805F9B34FB junk", std::nullopt},
        {L"1101-0-1000-8000-00805F9B34FB", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << ascii(c.text) << "'");
        BtUuid out;
        out.fill(0xEE);
        EXPECT_EQ(parseBtGuid(c.text, out), c.uuid.has_value());
        EXPECT_EQ(out, c.uuid.value_or(BtUuid{}));
    }
}

TEST(BtGuid, FormatReadsBack) {
    BtUuid uuid{};
    ASSERT_TRUE(parseBtGuid(L"8560ca18-623f-4a77-9f5e-3c526668051a", uuid));
    EXPECT_EQ(formatBtGuid(uuid), HEADSET_GUID_TEXT);
    EXPECT_EQ(formatBtGuid(BtUuid{}), L"00000000-0000-0000-0000-000000000000");
}

} // namespace
