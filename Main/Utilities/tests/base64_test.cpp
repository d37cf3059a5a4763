// Base64: RFC 4648 vectors, decode sizes and counts, parameter errors and reports of bad text.
#include "Main/Utilities/Base64Utils.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs the callable and turns a std::runtime_error into its message, so one comparison checks both
// that it throws and the text. Another exception type is not caught here and fails the test; no
// exception gives a marker that matches none of the expected messages.
template <typename F> std::string runtimeErrorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no exception>";
}

// Captures the assertion reports of one call.
template <typename F> std::vector<std::wstring> reportsOf(F&& f) {
    std::vector<std::wstring> reports;
    // The sink writes into the local vector by reference, so it is replaced by an empty one before
    // the vector is returned.
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    f();
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});
    return reports;
}

} // namespace

TEST(Base64Test, AlphabetHasSixtyFiveCharacters) {
    const std::wstring& a = Base64Utils::alphabet();
    // 64 digits followed by the pad at index 64. The indexes checked below are the range starts:
    // 26 capitals, then 26 small letters from 26, then ten digits from 52.
    ASSERT_EQ(a.size(), 65u);
    EXPECT_EQ(a.front(), L'A');
    EXPECT_EQ(a[26], L'a');
    EXPECT_EQ(a[52], L'0');
    EXPECT_EQ(a.substr(62), L"+/=");
}

TEST(Base64Test, Rfc4648VectorsRoundTrip) {
    struct Case {
        const char* data;
        const wchar_t* text;
        uint32_t decodedCount;
    };
    // Covers each remainder of length modulo 3. For "fo" the 16 bits 01100110 01101111 split into
    // 25, 38 and 60 (the last filled with two zero bits), giving Z, m, 8 and one pad.
    const Case cases[] = {
        {"", L"", 0},
        {"f", L"Zg==", 1},
        {"fo", L"Zm8=", 2},
        {"foo", L"Zm9v", 3},
        {"foob", L"Zm9vYg==", 4},
        {"fooba", L"Zm9vYmE=", 5},
        {"foobar", L"Zm9vYmFy", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const std::vector<uint8_t> data = bytes(c.data);
        // Old content shows that encode replaces the string and does not append to it.
        std::wstring out = L"previous";
        const uint8_t none = 0;
        // data() of an empty vector may be null, and encode refuses null even for zero bytes, so
        // the empty case passes the address of a real byte with count 0.
        Base64Utils::encode(data.empty() ? &none : data.data(), static_cast<uint32_t>(data.size()), out);
        EXPECT_EQ(out, c.text);

        // One byte more than decodedSize asks for; it stays 0xCC unless decode writes beyond that
        // size.
        std::vector<uint8_t> decoded(Base64Utils::decodedSize(out) + 1, 0xCC);
        const uint32_t count =
            Base64Utils::decode(out, decoded.data(), static_cast<uint32_t>(decoded.size()));
        EXPECT_EQ(count, c.decodedCount);
        // Only the first count bytes are data. With pads, decode can write more bytes than it
        // counts.
        EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + count), data);
        EXPECT_EQ(decoded.back(), 0xCC); // nothing written past the room decode needs
    }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
    std::vector<uint8_t> data(256);
    for (int i = 0; i < 256; ++i)
        data[i] = static_cast<uint8_t>(255 - i);
    std::wstring text;
    Base64Utils::encode(data.data(), 256, text);
    // 256 is 85 * 3 + 1, so there are 86 groups of four characters, 344 in all, the last with two
    // pads.
    EXPECT_EQ(text.size(), 4u * 86);
    EXPECT_EQ(text.find_first_not_of(Base64Utils::alphabet()), std::wstring::npos);
    std::vector<uint8_t> back(Base64Utils::decodedSize(text));
    EXPECT_EQ(Base64Utils::decode(text, back.data(), static_cast<uint32_t>(back.size())), 256u);
    // Drops room beyond the 256 counted bytes before the whole vectors are compared.
    back.resize(256);
    EXPECT_EQ(back, data);
}

TEST(Base64Test, OnePadGroupWritesThreeBytesAndCountsTwo) {
    uint8_t out[3] = {0xCC, 0xCC, 0xCC};
    EXPECT_EQ(Base64Utils::decode(L"Zm8=", out, 3), 2u);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1], 'o');
    EXPECT_EQ(out[2], 0); // the pad's zero bits, written as well
}

TEST(Base64Test, ParameterErrors) {
    std::wstring out = L"kept";
    EXPECT_EQ(runtimeErrorOf([&] { Base64Utils::encode(nullptr, 0, out); }), "Invalid parameter");
    // The check comes before any change to the output, so a refused call leaves the caller's
    // string alone.
    EXPECT_EQ(out, L"kept");

    uint8_t buffer[8];
    EXPECT_EQ(runtimeErrorOf([&] { Base64Utils::decode(L"Zm9v", nullptr, 8); }), "Invalid parameter");
    EXPECT_EQ(runtimeErrorOf([&] { Base64Utils::decode(L"Zm9vY", buffer, 8); }),
              "Invalid source, size is not a multiple of 4");
    // One group needs room for three bytes; two are refused up front.
    EXPECT_EQ(runtimeErrorOf([&] { Base64Utils::decode(L"Zm9v", buffer, 2); }), "Invalid parameter");
    EXPECT_EQ(runtimeErrorOf([&] { Base64Utils::decodedSize(L"abc"); }),
              "Invalid source, size is not a multiple of 4");
    EXPECT_EQ(Base64Utils::decodedSize(L""), 0u);
    EXPECT_EQ(Base64Utils::decodedSize(L"Zm9vYmFy"), 6u);
    EXPECT_EQ(Base64Utils::decode(L"", buffer, 0), 0u);
}

TEST(Base64Test, BadCharactersAreReportedWithTheirCondition) {
    struct Case {
        std::wstring source;
        const wchar_t* condition;
    };
    // Three kinds of bad character: codes above 0x7f, ASCII characters outside the alphabet, and a
    // pad in the first or second place, where its value exceeds 63. The last case of the first
    // kind needs a 32-bit wchar_t, so that U+1F600 is one character and the source keeps its
    // length of four.
    const Case cases[] = {
        {std::wstring(L"\u00e9m9v"), L"0 <= in1 && in1 <= 0x7f"},
        {std::wstring(L"Z\u20ac9v"), L"0 <= in2 && in2 <= 0x7f"},
        {std::wstring(L"Zm\u00ffv"), L"0 <= in1 && in3 <= 0x7f"},
        {std::wstring(L"Zm9\U0001F600"), L"0 <= in2 && in4 <= 0x7f"},
        {L"*m9v", L"in1 != 0xff"},
        {L"Z-9v", L"in2 != 0xff"},
        {L"Zm v", L"in3 != 0xff"},
        {L"Zm9!", L"in4 != 0xff"},
        {L"=m9v", L"0 <= in1 && in1 <= 63"},
        {L"Z=9v", L"0 <= in2 && in2 <= 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        uint8_t out[3];
        const auto reports = reportsOf([&] { Base64Utils::decode(c.source, out, 3); });
        // Exactly one report: decode does not throw here, and the bad character must not trip a
        // second check as well.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(std::wstring(L"OSIL_Assert(") + c.condition + L"): FILE: Base64Utils"),
                  std::wstring::npos)
            << reports[0];
    }
    // Pads in the last two places are valid.
    uint8_t out[3];
    EXPECT_TRUE(reportsOf([&] { Base64Utils::decode(L"Zg==", out, 3); }).empty());
}
