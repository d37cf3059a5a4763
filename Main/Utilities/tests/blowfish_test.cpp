// Blowfish against the published test vectors, in both byte orders, and ECB encoding.
#include "Main/Utilities/Blowfish.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using DidaruzuDovodoro::EncryptionUtils::BigEndian;
using DidaruzuDovodoro::EncryptionUtils::Blowfish;
using DidaruzuDovodoro::EncryptionUtils::EndianOrder;
using DidaruzuDovodoro::EncryptionUtils::LittleEndian;

namespace {

// Takes two digits at a time; the bound i + 1 < size drops an odd last digit, so "F0E" would give
// the single byte F0. A pair that does not start with a hex digit makes std::stoul throw.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each 4-byte half reversed: a standard block seen in little-endian order.
std::vector<uint8_t> swapHalves(std::vector<uint8_t> block) {
    // Works on whole groups of four only, so a shorter rest stays as it is. 01234567 89ABCDEF
    // becomes 67452301 EFCDAB89.
    for (size_t i = 0; i + 4 <= block.size(); i += 4)
        std::reverse(block.begin() + i, block.begin() + i + 4);
    return block;
}

// All three members are hex text. plain and cipher are one 8-byte block, while keys run from 1 to
// 24 bytes.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published vectors of the cipher (big-endian block order), including short and long keys.
const Vector VECTORS[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// Returns a cipher ready for use. The key bytes are a local vector that is gone when the caller
// gets the cipher, so the cipher must not depend on them after initialize.
Blowfish keyed(EndianOrder order, const std::string& keyHex) {
    Blowfish cipher(order);
    const std::vector<uint8_t> key = hex(keyHex);
    cipher.initialize(key.data(), static_cast<uint32_t>(key.size()));
    return cipher;
}

} // namespace

TEST(BlowfishTest, PublishedVectorsInBothByteOrders) {
    for (const Vector& v : VECTORS) {
        SCOPED_TRACE(v.key);
        const std::vector<uint8_t> plain = hex(v.plain);
        const std::vector<uint8_t> cipher = hex(v.cipher);

        const Blowfish big = keyed(BigEndian, v.key);
        std::vector<uint8_t> out(8);
        big.encode(plain.data(), out.data(), 8);
        EXPECT_EQ(out, cipher);
        big.decode(cipher.data(), out.data(), 8);
        EXPECT_EQ(out, plain);

        // The same vector serves the other byte order: with each half reversed, a little-endian
        // read yields the same two 32-bit numbers, so the result is the published cipher text with
        // its halves reversed too.
        const Blowfish little = keyed(LittleEndian, v.key);
        const std::vector<uint8_t> plainLe = swapHalves(plain);
        little.encode(plainLe.data(), out.data(), 8);
        EXPECT_EQ(out, swapHalves(cipher));
        little.decode(swapHalves(cipher).data(), out.data(), 8);
        EXPECT_EQ(out, plainLe);
    }
}

TEST(BlowfishTest, BlockFunctionsWorkOnHalvesInPlace) {
    // Same key and block as the fifth published vector, here as two numbers: left is the first
    // four bytes, right the last four. Both are changed by reference, and decryptBlock must bring
    // them back.
    const Blowfish cipher = keyed(BigEndian, "FEDCBA9876543210");
    uint32_t left = 0x01234567, right = 0x89ABCDEF;
    cipher.encryptBlock(left, right);
    EXPECT_EQ(left, 0x0ACEAB0Fu);
    EXPECT_EQ(right, 0xC6A0A28Du);
    cipher.decryptBlock(left, right);
    EXPECT_EQ(left, 0x01234567u);
    EXPECT_EQ(right, 0x89ABCDEFu);
}

TEST(BlowfishTest, EncodePadsPartialBlockWithZerosAndIsEcb) {
    const Blowfish cipher = keyed(LittleEndian, "F0E1D2C3B4A596");
    // 13 bytes: one full block, then 5 bytes completed with zeros.
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The output needs room for whole blocks: 13 input bytes produce 16.
    std::vector<uint8_t> out(16, 0xEE);
    cipher.encode(data.data(), out.data(), 13);

    // The second block written out by hand with its zeros. Encoding it as a full block must give
    // the same bytes as the padded end of the 13-byte call.
    std::vector<uint8_t> tail = {9, 10, 11, 12, 13, 0, 0, 0};
    std::vector<uint8_t> expectedTail(8);
    cipher.encode(tail.data(), expectedTail.data(), 8);
    EXPECT_TRUE(std::equal(expectedTail.begin(), expectedTail.end(), out.begin() + 8));

    // No chaining: the first block is the same on its own.
    std::vector<uint8_t> head(8);
    cipher.encode(data.data(), head.data(), 8);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));

    std::vector<uint8_t> back(16);
    cipher.decode(out.data(), back.data(), 16);
    // decode does not remove the padding, so the expected data is extended by three zeros. A
    // caller that needs the true length must keep it elsewhere.
    data.resize(16, 0);
    EXPECT_EQ(back, data);
}

TEST(BlowfishTest, LittleEndianEncodesInPlace) {
    const Blowfish cipher = keyed(LittleEndian, "0123456789ABCDEF");
    std::vector<uint8_t> buffer = {'s', 'e', 'c', 'r', 'e', 't', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> separate(16);
    // The separate result has to be made first, because the next call overwrites its own input.
    // Length 10 covers one full block and two bytes of the second, so all 16 bytes are written,
    // partial block included.
    cipher.encode(buffer.data(), separate.data(), 10);
    cipher.encode(buffer.data(), buffer.data(), 10);
    EXPECT_EQ(buffer, separate);
}

TEST(BlowfishTest, BigEndianSameDestinationIsReportedAndStillEncodes) {
    std::vector<std::wstring> reports;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    const Blowfish cipher = keyed(BigEndian, "FEDCBA9876543210");
    std::vector<uint8_t> buffer = hex("0123456789ABCDEF");
    // Source and destination are the same buffer in big-endian order: this raises the SameDest
    // assertion, which reports and lets the call go on.
    cipher.encode(buffer.data(), buffer.data(), 8);
    // Reset before the first ASSERT, which leaves the test on failure and would otherwise keep a
    // sink that refers to a destroyed vector.
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(L"OSIL_Assert(SameDest == 0): FILE: Blowfish"), std::wstring::npos);
    EXPECT_EQ(buffer, hex("0ACEAB0FC6A0A28D"));
}

TEST(BlowfishTest, UnknownEndianOrderThrows) {
    // The value 2 is neither of the two orders. Construction and initialize accept it; the error
    // comes first from encode and decode, each with its own message.
    Blowfish cipher(static_cast<EndianOrder>(2));
    const uint8_t key[] = {1, 2, 3, 4};
    cipher.initialize(key, 4);
    uint8_t in[8] = {}, out[8] = {};
    try {
        cipher.encode(in, out, 8);
        // FAIL returns from the test, so decode is not tried if encode let the value pass.
        FAIL() << "encode did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown endian order provided for encode");
    }
    try {
        cipher.decode(in, out, 8);
        FAIL() << "decode did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown endian order provided for decode");
    }
}

TEST(BlowfishTest, EmptyKeyIsRejected) {
    Blowfish cipher(LittleEndian);
    const uint8_t key[1] = {0};
    // Two separate conditions: a valid pointer with length 0, and a null pointer with a length
    // that would be fine.
    EXPECT_THROW(cipher.initialize(key, 0), std::invalid_argument);
    EXPECT_THROW(cipher.initialize(nullptr, 4), std::invalid_argument);
}
