// COMM utilities against independent tools: Base64 and MD5 against Python and md5sum, the Base64
// file decoded again, ZIP extraction of archives made by `zip` and hostile ones made by Python's
// zipfile, the transfer-data log and the transfer-failure watch with a real FTP client node.
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/COMMutils/CommUtilsInternal.h"

#include "LoadableModules/VextrelIPM/tests/library/COMMutils/UtilsTestSupport.h"
#include "lib_vextrel/COMMworkers/COMMWORKERS.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

// Runs a short Python program as the independent side of a comparison. The input goes through a
// file, so zero bytes and line ends reach the program unchanged. A failed run is reported by
// EXPECT, not thrown, and the caller still gets whatever output there was.
std::string pythonOut(const std::string& program, const std::string& input = "") {
    testsupport::ChildOptions options;
    // The process id keeps test processes running at the same time from sharing one input file.
    // Within a process each call writes the file, uses it and removes it before returning.
    const std::string inputFile = fs::temp_directory_path() / ("commutils-in-" + std::to_string(::getpid()));
    testsupport::writeFile(inputFile, input);
    options.input = testsupport::Redirect::file(inputFile);
    options.error = testsupport::Redirect::null();
    const auto result = testsupport::run({"python3", "-c", program}, options);
    fs::remove(inputFile);
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

std::string base64(const std::string& bytes) {
    // Base64 gives four characters for each started group of three bytes, plus one for the ending
    // zero: 2 bytes need 4 * ((2 + 2) / 3) + 1 = 5. The '#' fill means the zero that ends the
    // returned string has to come from the encoder, since nothing in the buffer supplies one
    // beforehand.
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, '#');
    COMM_base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), out.data());
    return out.data();
}

TEST(CommBase64Test, MatchesAnIndependentEncoderForEveryRemainder) {
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once. The last three bytes, fb 3e 3f, encode to "+z4/", so the two symbols of the
    // alphabet that are neither letters nor digits are covered as well.
    const std::string sample("\x00\xff\x10\x80\x7f\xfe\xfb\x3e\x3f", 9);
    // Lengths 0 to 9 meet each remainder modulo 3 several times, and so the endings with no, two
    // and one '='.
    for (size_t length = 0; length <= 9; ++length) {
        const std::string data = sample.substr(0, length);
        const std::string expected = pythonOut(
            "import base64,sys; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())", data);
        EXPECT_EQ(base64(data), expected) << length;
    }
    // Fixed answers that hold without Python: nothing for empty input, one '=' for two bytes, two
    // for one byte.
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("ab"), "YWI=");
    EXPECT_EQ(base64("a"), "YQ==");
}

TEST(CommMd5Test, HexAndStepwiseDigestsMatchMd5sum) {
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 7);
    testsupport::TempDir dir("commutils-md5");
    // Sizes around MD5's padding. With 55 bytes, the 0x80 marker and the 8-byte length just fill
    // one 64-byte block (55 + 1 + 8); with 56 the length no longer fits and a second block is
    // needed. 64 is exactly one full block of data, and 0 tests padding alone.
    const struct { size_t length; } cases[] = {{0}, {1}, {55}, {56}, {64}, {1000}};
    for (const auto& c : cases) {
        const std::string part = data.substr(0, c.length);
        testsupport::writeFile(dir / "data", part);
        // md5sum prints 32 hex digits and then the file name, so only the digits are kept.
        const std::string expected = testsupport::run({"md5sum", dir / "data"}).output.substr(0, 32);

        char hex[33];
        COMM_md5Hex(reinterpret_cast<const unsigned char*>(part.data()), static_cast<uint32_t>(part.size()),
                    hex);
        EXPECT_EQ(hex, expected) << c.length;

        // In uneven pieces through the context.
        COMM_MD5_CTX context;
        COMM_md5Init(&context);
        // 13 does not divide 64, so pieces straddle block ends: the fifth covers bytes 52 to 64
        // and its last byte belongs to the second block. The context therefore has to carry a part
        // block between calls. For length 0 the loop does not run and the digest comes from init
        // and final alone.
        for (size_t at = 0; at < part.size(); at += 13)
            COMM_md5Update(&context, reinterpret_cast<const unsigned char*>(part.data()) + at,
                           static_cast<uint32_t>(std::min<size_t>(13, part.size() - at)));
        unsigned char digest[16];
        COMM_md5Final(digest, &context);
        char stepwise[33];
        // Each write puts two digits and a zero, and the next one overwrites that zero. The last
        // lands at index 32, hence the 33 characters.
        for (int i = 0; i < 16; ++i)
            std::snprintf(stepwise + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(stepwise, expected) << c.length;
    }
}

TEST(CommMd5Test, TransformOfOnePaddedBlockGivesTheDigest) {
    // "abc" padded by hand into one block: the chaining words after one transform are the digest.
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // Three bytes are 24 bits. The rest of the 64-bit length stays zero from the initialiser.
    block[56] = 24; // bit count, little-endian
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    COMM_md5Transform(state, block);
    char hex[33];
    // Digest bytes are the state words read low byte first: i = 5 takes bits 8 to 15 of state[1].
    // For the expected text to begin 90015098, state[0] must end as 0x98500190.
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned>((state[i / 4] >> (8 * (i % 4))) & 0xFF));
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

class CommFileTest : public utilstest::UtilsTest {};

TEST_F(CommFileTest, Base64FileDecodesToTheDataAndItsAddedZeroByte) {
    // The added zero byte counts towards the line length. 374 bytes become 375, which encode to
    // exactly 500 characters, one full line; 375 become 376 and need 504, so a second line starts.
    // Size 0 still yields a file, holding the zero byte alone.
    const struct { size_t size; } cases[] = {{0}, {1}, {374}, {375}, {376}, {5000}};
    for (const auto& c : cases) {
        std::string data;
        for (size_t i = 0; i < c.size; ++i)
            data += static_cast<char>((i * 31 + 5) & 0xFF);
        const std::string source = base + "source.cap";
        // The source is given by its full path under the data root, while the target is a bare
        // name that ends up in the RAM folder.
        testsupport::writeFile(source, data);
        ASSERT_EQ(0, COMM_encodeFileBase64(widen(source).c_str(), L"out.SNP")) << c.size;
        const std::string text = testsupport::readFile(ram + "out.SNP");
        // Lines of at most 500 characters, each ending in CR LF.
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            // This has to be an ASSERT: with npos, end + 2 would wrap round to 1 and the loop
            // would scan the text again without end.
            ASSERT_NE(end, std::string::npos) << c.size;
            EXPECT_LE(end - at, 500u) << c.size;
            at = end + 2;
        }
        const std::string decoded =
            pythonOut("import base64,sys; "
                      "sys.stdout.buffer.write(base64.b64decode(sys.stdin.read().replace('\\r\\n','')))",
                      text);
        EXPECT_EQ(decoded, data + std::string(1, '\0')) << c.size;
    }
    // A source that cannot be opened must fail without leaving an empty target behind.
    EXPECT_EQ(-100, COMM_encodeFileBase64(widen(base + "missing.cap").c_str(), L"none.SNP"));
    EXPECT_FALSE(testsupport::fileExists(ram + "none.SNP"));
    EXPECT_TRUE(fieldDebug->contains(L"COMM: Unable to open file")) << fieldDebug->dump();
}

// A file name a task chose reaches the log escaped: one line, no control byte.
TEST_F(CommFileTest, Base64FileNamesAreLoggedEscapedOnOneLine) {
    const std::string hostile = "x\r\n12:00:00.000 -- FATAL forged\x1b[2J";
    const std::wstring shown = L"x\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J";
    // The name is used first as a missing source and then, below, as a target that is really
    // created, because the two paths write different log lines.
    EXPECT_EQ(-100, COMM_encodeFileBase64(widen(base + hostile).c_str(), L"none.SNP"));
    testsupport::writeFile(base + "source.cap", "data");
    EXPECT_EQ(0, COMM_encodeFileBase64(widen(base + "source.cap").c_str(), widen(hostile).c_str()));
    EXPECT_TRUE(fieldDebug->contains(L"COMM: Unable to open file " + widen(base) + shown + L", Error = "))
        << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"COMM: Opening File = " + shown + L" for writing"))
        << fieldDebug->dump();
    // The 4 data bytes and the added zero make 5, which encode to 8 characters; with CR LF, 10
    // bytes are written.
    EXPECT_TRUE(fieldDebug->contains(L"COMM: Successfully wrote 10 bytes to file " + shown + L", size = 8"))
        << fieldDebug->dump();
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
    std::filesystem::remove(ram + hostile);
}

class CommZipTest : public utilstest::UtilsTest {
protected:
    // Builds an archive with the ZIP_MAKER script, straight into the RAM folder, and returns the
    // bare file name, since COMM_extractZip takes the location separately. The archive is named
    // after its kind, so cases of the same kind use the same path.
    std::string makeZip(const std::string& kind, const std::string& name = "") {
        const std::string out = ram + kind + ".zip";
        const auto result = testsupport::run({"python3", ZIP_MAKER, out, kind, name});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return kind + ".zip";
    }
    // Collects the extracted names in list order. The cast from node to COMM_EXTRACTED_FILE relies
    // on the list node being at the start of that structure.
    static std::vector<std::string> names(LIST& list) {
        std::vector<std::string> result;
        for (LIST_NODE* node = LIST_getFirst(&list); node; node = LIST_getNext(node))
            result.push_back(narrow(reinterpret_cast<COMM_EXTRACTED_FILE*>(node)->fileName));
        return result;
    }
};

TEST_F(CommZipTest, ArchiveMadeByZipIsExtractedIntoTheLocationWithItsList) {
    testsupport::TempDir work("commutils-zip");
    testsupport::writeFile(work / "one.txt", "one\n");
    testsupport::writeFile(work / "dir/two.txt", std::string(100000, 'x'));
    // Running zip inside the work folder keeps the stored names relative. With -r it also stores
    // an entry for the folder "dir/" itself, yet the list expected below holds files only.
    const auto made = testsupport::run({"zip", "-q", "-r", ram + "real.zip", "one.txt", "dir"},
                                       testsupport::ChildOptions{.directory = work.str()});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    LIST list;
    LIST_init(&list, COMM_freeExtractedFileNode);
    ASSERT_EQ(0, COMM_extractZip(L"real.zip", FILESYS_LOCATION_RAM, &list)) << fieldDebug->dump();
    EXPECT_EQ(names(list), (std::vector<std::string>{"one.txt", "dir/two.txt"}));
    EXPECT_EQ(testsupport::readFile(ram + "one.txt"), "one\n");
    EXPECT_EQ(testsupport::readFile(ram + "dir/two.txt"), std::string(100000, 'x'));
    LIST_deleteAll(&list);
}

TEST_F(CommZipTest, HostileMembersAreRefusedAndNothingLandsOutsideTheLocation) {
    // Each path tries another way out of the folder: parent steps, an absolute path, backslashes,
    // a drive letter, and parent steps hidden behind a subfolder. "a/../../escaped.txt" goes down
    // one level and up two, so from the RAM folder it would land in the data root, where the check
    // below looks.
    const struct {
        const char* kind;
        const char* member;
    } cases[] = {
        {"member", "../escaped.txt"},
        {"member", "/tmp/commutils-absolute.txt"},
        {"member", "..\\escaped.txt"},
        {"member", "C:/escaped.txt"},
        {"member", "a/../../escaped.txt"},
        {"symlink", "link.txt"},
        {"huge", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.member);
        const std::string zip = makeZip(c.kind, c.member);
        LIST list;
        LIST_init(&list, COMM_freeExtractedFileNode);
        EXPECT_EQ(-100, COMM_extractZip(widen(zip).c_str(), FILESYS_LOCATION_RAM, &list));
        EXPECT_EQ(LIST_getCount(&list), 0);
        EXPECT_FALSE(testsupport::fileExists(base + "escaped.txt"));
        EXPECT_FALSE(testsupport::fileExists("/tmp/commutils-absolute.txt"));
        // is_symlink looks at the link itself, so even a link whose target does not exist would be
        // noticed.
        EXPECT_FALSE(fs::is_symlink(ram + "link.txt"));
        EXPECT_FALSE(testsupport::fileExists(ram + "big.bin"));
        LIST_deleteAll(&list);
    }
}

// A member named with control characters is refused as one that leaves the folder is, and the
// refusal names it escaped.
TEST_F(CommZipTest, MembersNamedWithControlCharactersAreRefusedAndLoggedEscaped) {
    testsupport::TempDir work("commutils-zip");
    const std::string member = "notes\r\nforged \x1b[31m.txt";
    testsupport::writeFile(work / "ok.txt", "ok\n");
    testsupport::writeFile(work / member, "payload");
    const auto made = testsupport::run({"zip", "-q", ram + "names.zip", "ok.txt", member},
                                       testsupport::ChildOptions{.directory = work.str()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    LIST list;
    LIST_init(&list, COMM_freeExtractedFileNode);
    // One refused member fails the whole call, although the ordinary ok.txt is in the same
    // archive.
    EXPECT_EQ(-100, COMM_extractZip(L"names.zip", FILESYS_LOCATION_RAM, &list));
    LIST_deleteAll(&list);
    EXPECT_FALSE(testsupport::fileExists(ram + member));
    EXPECT_TRUE(fieldDebug->contains(L"ZIP EXTRACTION: refusing member outside the folder = "
                                     L"notes\\r\\nforged \\x1B[31m.txt"))
        << fieldDebug->dump();
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
}

TEST_F(CommZipTest, AFolderLinkAlreadyInTheLocationIsNotFollowed) {
    fs::create_directories(base + "elsewhere");
    // The member name "dir/two.txt" is harmless as text; it leads outside only because "dir" in
    // the RAM folder is already a link. Checking names alone would let it through, so this case
    // depends on the state of the disk.
    fs::create_directory_symlink(base + "elsewhere", ram + "dir");
    testsupport::TempDir work("commutils-zip");
    testsupport::writeFile(work / "dir/two.txt", "two");
    ASSERT_EQ(0, testsupport::run({"zip", "-q", "-r", ram + "linked.zip", "dir"},
                                  testsupport::ChildOptions{.directory = work.str()})
                     .exitCode);
    EXPECT_EQ(-100, COMM_extractZip(L"linked.zip", FILESYS_LOCATION_RAM, nullptr));
    EXPECT_FALSE(testsupport::fileExists(base + "elsewhere/two.txt"));
}

class CommDataLogTest : public utilstest::UtilsTest {};

TEST_F(CommDataLogTest, LinesOfSixtyWithMarkersAndTheFirstLineOnlyMode) {
    // 58 letters with CR and LF make exactly 60 bytes, the first log line. The ten 'b' and the
    // zero byte form the second.
    const std::string data = std::string(58, 'a') + "\r\n" + std::string(10, 'b') + std::string(1, '\0');
    // No printOdrLutData is set yet, as SetUp cleared the configuration, and both lines are
    // expected.
    COMM_print_ODR_LUT_Data(data.data(), static_cast<uint32_t>(data.size()), "BSD: Data Sent", 0);
    EXPECT_TRUE(fieldDebug->contains(L"BSD: Data Sent: " + std::wstring(58, L'a') + L"<CR><LF>"))
        << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"BSD: Data Sent: " + std::wstring(10, L'b') + L"<NULL>"));

    // Mode 0 logs the first line only, or nothing when quiet is 1. Mode 2 logs nothing even with
    // quiet 0, and mode 1 logs both lines even with quiet 1.
    const struct {
        const wchar_t* mode;
        int32_t quiet;
        size_t lines;
    } cases[] = {{L"0", 0, 1}, {L"0", 1, 0}, {L"2", 0, 0}, {L"1", 1, 2}};
    for (const auto& c : cases) {
        // Without clearing, lines from the previous case would be counted too.
        fieldDebug->clear();
        setParam(L"printOdrLutData", c.mode);
        COMM_print_ODR_LUT_Data(data.data(), static_cast<uint32_t>(data.size()), "P", c.quiet);
        EXPECT_EQ(fieldDebug->count(L"P: "), c.lines) << fieldDebug->dump();
        if (c.lines == 1) {
            EXPECT_TRUE(fieldDebug->contains(L"<CR><LF>  ...")) << fieldDebug->dump();
        }
    }
}

// Control characters of the data other than CR, LF and NUL are escaped, so that the data cannot
// write terminal escapes into the log.
TEST_F(CommDataLogTest, OtherControlCharactersOfTheDataAreEscaped) {
    // The backslash in the data must come out doubled, so that a literal "\x1B" in the data can be
    // told from an escaped control byte.
    const std::string data = "esc\x1b[2J bell\a back\\slash\r\n";
    COMM_print_ODR_LUT_Data(data.data(), static_cast<uint32_t>(data.size()), "BSD: Data Received", 0);
    EXPECT_TRUE(fieldDebug->contains(L"BSD: Data Received: esc\\x1B[2J bell\\x07 back\\\\slash<CR><LF>"))
        << fieldDebug->dump();
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b\a"), std::wstring::npos) << fieldDebug->dump();
}

class CommWatchTest : public utilstest::UtilsTest {
protected:
    // The base fixture comes first because connect needs the message service it starts. The
    // replaced pause returns at once, so waiting loops in the code under test take no real time.
    void SetUp() override {
        UtilsTest::SetUp();
        CommUtils::resetFailureWatch();
        CommUtils::setPause([](uint32_t) {});
        ftp = connect("FTP_CLIENT");
    }
    void TearDown() override {
        // The pause and the watch's counts live outside the fixture object, so they are put back
        // here to keep them from reaching the next test.
        CommUtils::setPause(nullptr);
        CommUtils::resetFailureWatch();
        UtilsTest::TearDown();
    }
    // Empties the FTP client's queue without waiting and counts the logout messages. Other
    // messages are taken off as well, so each call reports only what arrived since the one before.
    size_t logouts() {
        size_t count = 0;
        PMS_MSG_HEADER header{};
        unsigned char data[300];
        while (PMS_receiveRaw(ftp, &header, data, 0) == PMS_SUCCESS)
            count += header.msgType == PMS_MSG_FTP_LOGOUT;
        return count;
    }
    uint16_t ftp = PMS_INVALID_ID_NUM;
};

TEST_F(CommWatchTest, RepeatedFailuresLogOutOfTheFtpServerAndASuccessStartsAgain) {
    // With a limit of 3, the count goes 1, 2, back to 0 on the success, 1 for -105, unchanged for
    // -999 and 2 for -107. Only -115 reaches 3 and causes the logout. If the success did not
    // reset, -105 would already do so; if -999 counted, -107 would.
    setParam(L"PCMCIAResetCount", L"3");
    COMM_countTransferResult(-102);
    COMM_countTransferResult(-104);
    COMM_countTransferResult(1); // starts the count again
    COMM_countTransferResult(-105);
    COMM_countTransferResult(-999); // not counted
    COMM_countTransferResult(-107);
    EXPECT_EQ(logouts(), 0u);
    COMM_countTransferResult(-115);
    EXPECT_EQ(logouts(), 1u);
    EXPECT_EQ(CommUtils::failureWatchResets(), 1);
    EXPECT_TRUE(fieldDebug->contains(L"COMM: Transfer Success, resetting count to 0")) << fieldDebug->dump();
}

TEST_F(CommWatchTest, TestModeCountsSuccessesAndOffCountsNothing) {
    // Two resets from four results in the first row fit a limit of two with successes and failures
    // both counted: 1 and -113 make the first, 1 and 1 the second. A limit of 0 turns the watch
    // off, however many failures follow.
    const struct {
        const wchar_t* resetCount;
        std::vector<int32_t> results;
        int resets;
    } cases[] = {
        {L"-2", {1, -113, 1, 1}, 2},
        {L"0", {-102, -102, -102, -102}, 0},
    };
    for (const auto& c : cases) {
        // Both the running count and the number of resets outlast a row, so each row starts from
        // zero.
        CommUtils::resetFailureWatch();
        setParam(L"PCMCIAResetCount", c.resetCount);
        for (int32_t result : c.results)
            COMM_countTransferResult(result);
        EXPECT_EQ(CommUtils::failureWatchResets(), c.resets) << narrow(c.resetCount);
        EXPECT_EQ(logouts(), static_cast<size_t>(c.resets)) << narrow(c.resetCount);
    }
}

TEST_F(CommWatchTest, ABusyFtpClientIsNotLoggedOut) {
    SDSTRUCT* commDm = nullptr;
    void* block = nullptr;
    // The test opens the COMM_DM block itself and sets a byte in it to play a busy FTP client;
    // COMM_resetFtpSession is expected to see the change through shared data.
    ASSERT_EQ(0, PLOX_VsOpenSharedData(L"COMM_DM", 20, &commDm, &block));
    const uint8_t busy = 1;
    ASSERT_EQ(0, PLOX_VsWriteSharedData(commDm, 1, &busy, 1));
    COMM_resetFtpSession(1); // waits its 50 polls, then gives up
    EXPECT_EQ(logouts(), 0u);
    const uint8_t idle = 0;
    // Once the byte is cleared the logout is sent, which shows that the busy state alone held it
    // back before.
    ASSERT_EQ(0, PLOX_VsWriteSharedData(commDm, 1, &idle, 1));
    COMM_resetFtpSession(0);
    EXPECT_EQ(logouts(), 1u);
    PLOX_VsCloseSharedData(commDm);
}

} // namespace
