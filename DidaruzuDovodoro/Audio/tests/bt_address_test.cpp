// Bluetooth address normalization, text form and the headset record defaults.
#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

using DidaruzuDovodoro::Audio::BtAddress;

namespace {

std::string errorOf(const std::wstring& text) {
    try {
        BtAddress a(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(BtAddress, AcceptedFormsAreEqual) {
    const BtAddress a(std::string("00:1a:7d:da:71:13"));
    const BtAddress b(std::wstring(L"001A7DDA7113"));
    const BtAddress c(std::wstring(L"00 1A 7D DA 71 13"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    EXPECT_EQ(a.toText(), L"00:1A:7D:DA:71:13");
    EXPECT_EQ(a.digits(), L"001A7DDA7113");
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "00:1A:7D:DA:71:13");
}

TEST(BtAddress, Rejections) {
    EXPECT_EQ(errorOf(L"00-1A-7D-DA-71-13"), "Got invalid BT address argument: -");
    EXPECT_EQ(errorOf(L"00:1A:7D:DA:71"), "Detected invalid BT Address: 00:1A:7D:DA:71");
    EXPECT_EQ(errorOf(L"001A7DDA71130"), "Detected invalid BT Address: 001A7DDA71130");
    BtAddress kept(std::wstring(L"001A7DDA7113"));
    EXPECT_THROW(kept.assign(L"zz"), std::invalid_argument);
    EXPECT_TRUE(kept.empty());
}

TEST(BtAddress, EmptyAndOrdering) {
    const BtAddress none;
    EXPECT_EQ(none.toText(), L"");
    EXPECT_NE(none, BtAddress(std::wstring(L"001A7DDA7113")));
    EXPECT_LT(BtAddress(std::wstring(L"001A7DDA7112")), BtAddress(std::wstring(L"001A7DDA7113")));
    EXPECT_TRUE(BtAddress::isNormalizedText(L"001A7DDA7113"));
    EXPECT_FALSE(BtAddress::isNormalizedText(L"001a7dda7113"));
    EXPECT_FALSE(BtAddress::isNormalizedText(L"00:1A:7D:DA:71:13"));
}

TEST(BtAddress, GoldenFormsAssignmentAndSetTest) {
    const BtAddress fromColons(std::wstring(L"00:1a:7d:da:71:13"));
    EXPECT_EQ(fromColons.digits(), L"001A7DDA7113");
    std::wostringstream wide;
    wide << fromColons;
    EXPECT_EQ(wide.str(), L"00:1A:7D:DA:71:13");
    EXPECT_EQ(errorOf(L"001A7DDA71"), "Detected invalid BT Address: 001A7DDA71");
    EXPECT_EQ(errorOf(L"00:1A:7D:DA:71:1G"), "Got invalid BT address argument: G");

    BtAddress address;
    EXPECT_FALSE(address);
    address = std::wstring(L"00 1a 7d da 71 13");
    EXPECT_TRUE(address);
    EXPECT_EQ(address, fromColons);
    try {
        address = std::wstring(L"00-1A-7D-DA-71-13");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Got invalid BT address argument: -");
    }
    EXPECT_FALSE(address);
}

// Comparison with text normalizes it; text that is no address is unequal, never an error.
TEST(BtAddress, ComparisonWithTextAndValidity) {
    const BtAddress address(std::string("00:12:ab:34:cd:56"));
    EXPECT_EQ(address.raw(), L"0012AB34CD56");
    EXPECT_TRUE(address.isValid());
    EXPECT_FALSE(BtAddress().isValid());
    EXPECT_EQ(errorOf(L""), "Detected invalid BT Address: ");

    const std::pair<const wchar_t*, bool> texts[] = {
        {L"0012AB34CD56", true},   {L"00 12 ab 34 cd 56", true},
        {L"0:012AB34CD5:6", true}, {L"0012AB34CD57", false},
        {L"0012AB34CDG6", false},  {L"00-12-AB-34-CD-56", false},
        {L"0012AB34CD5", false},   {L"", false},
    };
    for (const auto& [text, equal] : texts) {
        EXPECT_EQ(equal, address == std::wstring(text));
        EXPECT_EQ(!equal, address != std::wstring(text));
    }
    EXPECT_TRUE(BtAddress() != std::wstring(L""));
    EXPECT_LT(BtAddress(std::wstring(L"00:00:00:00:00:09")), BtAddress(std::wstring(L"00:00:00:00:00:0A")));
}

TEST(HeadsetInfo, NewRecordAndSetters) {
    HeadsetInfo info;
    EXPECT_TRUE(info.aiTypeValid);
    EXPECT_FALSE(info.headsetIdValid);
    EXPECT_EQ(info.aiType, 0);
    info.setHeadsetId("HS-1");
    info.setBluetoothAddress(std::string("00:1a:7d:da:71:13"));
    EXPECT_TRUE(info.headsetIdValid);
    EXPECT_TRUE(info.bluetoothAddressValid);
    EXPECT_EQ(info.bluetoothAddress.digits(), L"001A7DDA7113");
}

} // namespace
