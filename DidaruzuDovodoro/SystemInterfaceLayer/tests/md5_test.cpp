// MD5 of buffers and files: RFC 1321 test suite, block boundaries, chunked reads.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// Checks MD5 results against published and precomputed digests, and against each other when the
// same bytes arrive by another route. Buffer tests go through digestOf, which runs the one-call
// digest and turns its 16 bytes into hexadecimal text. File tests write their bytes into a
// temporary folder through the Md5File fixture and read them back by path. Two tests drive the
// init, update and final calls on a context directly, in that order, to reach piecewise input and
// the bit counter.
std::string digestOf(const std::string& data) {
    unsigned char digest[16];
    md5Digest(data.data(), data.size(), digest);
    return md5Hex(digest);
}

class Md5File : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& data) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    // The digest starts as zeros because md5FileDigest leaves its output alone when the file
    // cannot be read; a failed read then shows up as 32 zero digits, not as stale stack bytes.
    std::string fileDigest(const std::string& path) {
        unsigned char digest[16] = {};
        md5FileDigest(widen(path), digest);
        return md5Hex(digest);
    }

    testsupport::TempDir m_temp{"md5_test"};
    // Members are initialised in the order they are declared, so m_temp has to stand above m_dir,
    // which asks it for its path.
    const std::string m_dir = m_temp.str();
};

struct Vector {
    std::string input;
    const char* digest;
};

// The last two inputs are 62 and 80 bytes long, so with padding they take two 64-byte blocks; the
// shorter ones fit in one.
const Vector RFC_1321_SUITE[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

} // namespace

TEST(Md5, Rfc1321SuiteFromBuffers) {
    for (const auto& v : RFC_1321_SUITE)
        EXPECT_EQ(digestOf(v.input), v.digest) << '"' << v.input << '"';
}

// Padding adds one marker byte and an 8-byte length. 55 bytes make 55 + 1 + 8 = 64 and fill one
// block exactly, while 56 bytes push the length into a second block.
TEST(Md5, PaddingAtBlockBoundaries) {
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {{55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
                 {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
                 {65, "c743a45e0d2e6a95cb859adae0248435"}, {1000000, "7707d6ae4e027c70eea2a935c2296f21"}};
    for (const auto& c : cases)
        EXPECT_EQ(digestOf(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, UpdatesInPiecesEqualOneUpdate) {
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    const std::string whole = digestOf(data);
    // Sizes just below, at and above 64 leave a partly filled block between updates in different
    // ways. The last piece is cut to what remains: with 127, seven pieces cover 889 bytes and the
    // eighth has 111.
    for (size_t piece : {1, 3, 63, 64, 65, 127, 500}) {
        MD5_CTX context;
        MD5Init(&context);
        for (size_t at = 0; at < data.size(); at += piece)
            MD5Update(&context, data.data() + at, std::min(piece, data.size() - at));
        unsigned char digest[16];
        MD5Final(digest, &context);
        EXPECT_EQ(md5Hex(digest), whole) << "pieces of " << piece;
    }
}

TEST(Md5, BitCountIsLowWordFirstAndCarries) {
    MD5_CTX context;
    MD5Init(&context);
    const std::string data(300, 'x');
    MD5Update(&context, data.data(), data.size());
    // 300 bytes are 300 * 8 = 2400 bits, which fit in the low word.
    EXPECT_EQ(context.count[0], 2400u);
    EXPECT_EQ(context.count[1], 0u);

    context.count[0] = 0xFFFFFFF8u; // one byte short of 2^32 bits (a multiple of 64 bytes)
    // Two bytes add 16 bits: 0xFFFFFFF8 + 16 is 2^32 + 8, so the low word wraps to 8 and the high
    // word takes the carry.
    MD5Update(&context, data.data(), 2);
    EXPECT_EQ(context.count[0], 8u);
    EXPECT_EQ(context.count[1], 1u);
}

TEST_F(Md5File, Rfc1321SuiteFromFiles) {
    int n = 0;
    for (const auto& v : RFC_1321_SUITE)
        EXPECT_EQ(fileDigest(write("v" + std::to_string(n++), v.input)), v.digest) << '"' << v.input << '"';
}

TEST_F(Md5File, ChunkSizedFilesMatchBufferDigest) {
    // The sizes lie around multiples of 1024, and 5000 ends in a partial stretch of 904 bytes.
    // Mixing in i >> 8 makes every 256-byte stretch differ, so a chunk lost, repeated or swapped
    // changes the digest.
    for (size_t size : {1023, 1024, 1025, 2048, 5000}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 31) ^ (i >> 8));
        EXPECT_EQ(fileDigest(write("f" + std::to_string(size), data)), digestOf(data)) << size;
    }
}

TEST_F(Md5File, BackslashesInPathAreSeparators) {
    write("abc", "abc");
    // On POSIX a backslash is an ordinary character in a file name, so this path finds the file
    // only if the digest call converts it.
    std::string path = m_dir + "\\abc";
    EXPECT_EQ(fileDigest(path), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5File, UnreadableFileLeavesOutputUnchanged) {
    for (const std::string& path : {m_dir + "/missing", m_dir}) { // a folder opens but cannot be read
        unsigned char digest[16];
        // The filler makes any write visible, including one that merely clears the digest.
        std::fill(digest, digest + 16, 0xEE);
        md5FileDigest(widen(path), digest);
        for (unsigned char b : digest)
            ASSERT_EQ(b, 0xEE) << path;
    }
}

TEST(Md5Hex, RecognisesTheHexadecimalFormOfADigest) {
    struct Case {
        const char* text;
        bool isDigest;
    };
    for (const Case& c :
         {Case{"900150983cd24fb0d6963f7d28e17f72", true}, Case{"900150983CD24FB0D6963F7D28E17F72", true},
          Case{"900150983cd24fb0d6963f7d28e17f7", false}, Case{"900150983cd24fb0d6963f7d28e17f72a", false},
          Case{"900150983cd24fb0d6963f7d28e17f7g", false}, Case{"xml missing", false}, Case{"", false}})
        EXPECT_EQ(isMd5Hex(c.text), c.isDigest) << c.text;
}
