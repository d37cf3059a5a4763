// Codebook files: the reader over a byte span (bad headers, every truncation, counts and values
// outside the limits), a codebook written by an independent Python peer, the built-in codebook and
// its reproducible script, and loading through the file interface under a checked file name.
#include "lib_vextrel/recognit/vq/FEVQ.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/vq/tests/VqTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using vqtest::codebookBytes;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("vq-codebook-registry");

// Three delta enables, then the factor that spreads stream 3. The second enable is the long-term
// one, as the test with the recognizer record shows.
const FEVQ_LOAD_OPTIONS ALL_ON = {true, true, true, 1.1f};

// Values run from -10 to 9.375 in steps of 0.625. As 5 and 32 share no factor, 32 codewords differ
// in every element. Eight times a value is a whole number, so taking integers loses nothing unless
// stream 3 is spread. The cast to int comes before the subtraction, which would wrap around in
// unsigned arithmetic.
float pattern(uint32_t s, uint32_t k, uint32_t i) {
    return (float)((int)((k * 5 + i * 3 + s) % 32) - 16) * 0.625f;
}

// Holds one codebook for the whole test. It starts zeroed and is freed before each parse and at
// the end, so a test may parse many times; freeing therefore has to cope with an empty or refused
// codebook.
class CodebookTest : public configtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
    }
    void TearDown() override {
        FEVQ_freeCodebook(&codebook);
        ConfigTest::TearDown();
    }
    RECOG_STATUS parse(const std::vector<uint8_t>& bytes, const FEVQ_LOAD_OPTIONS& options = ALL_ON) {
        FEVQ_freeCodebook(&codebook);
        return FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options);
    }
    FEVQ_CODEBOOK codebook{};
};

TEST_F(CodebookTest, ReadsHeaderFloatsAndIntegerCodewords) {
    const auto bytes = codebookBytes(0x12345678, 32, pattern);
    // 16 bytes of header, four dimensions of 4 bytes, and 32 codewords of 13 + 26 + 13 + 4 = 56
    // floats: 16 + 16 + 7168.
    ASSERT_EQ(7200u, bytes.size());
    ASSERT_EQ(RECOG_SUCCESS, parse(bytes));
    EXPECT_TRUE(FEVQ_isCodebookLoaded(&codebook));
    EXPECT_EQ(0x12345678u, FEVQ_getCodebookTimestamp(&codebook));
    EXPECT_EQ(4u, FEVQ_getStreamCount(&codebook));
    EXPECT_EQ(32u, FEVQ_getCodewordCount(&codebook, 3));
    // Streams are numbered 0 to 3; a number past the end gives 0.
    EXPECT_EQ(0u, FEVQ_getCodewordCount(&codebook, 4));
    uint32_t* counts = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_getCodewordCounts(&counts, &codebook));
    EXPECT_EQ((std::vector<uint32_t>{32, 32, 32, 32}), std::vector<uint32_t>(counts, counts + 4));
    // The array of counts belongs to the caller, who releases it with free.
    free(counts);

    const uint32_t dims[4] = {13, 26, 13, 4};
    for (uint32_t s = 0; s < 4; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        ASSERT_EQ(dims[s], stream.dwDimension);
        for (uint32_t k = 0; k < 32; ++k) {
            EXPECT_EQ(0, stream.piCodewordCount[k]);
            for (uint32_t i = 0; i < dims[s]; ++i) {
                // Stream 3 is spread by 1.1 before the integers are taken: trunc(8 x value).
                const float f = s == 3 ? pattern(s, k, i) * 1.1f : pattern(s, k, i);
                ASSERT_EQ(f, stream.ppfCodewords[k][i]) << s << "/" << k << "/" << i;
                // The cast cuts towards zero: 0.625 in stream 3 becomes 0.6875, eight times that
                // is 5.5, and 5 is stored.
                ASSERT_EQ((int32_t)(8.0 * f), stream.ppiCodewords[k][i]) << s << "/" << k << "/" << i;
            }
        }
    }
}

// With every value 1 and no spreading, a kept element reads 8 as an integer and a zeroed one 0.
// Each enable governs one part of streams 1 and 2 and the matching element of stream 3: the first
// takes elements 0 to 12 and element 1, the second 13 to 25 and 3, the third all of stream 2 and
// 2.
TEST_F(CodebookTest, DeltaEnablesZeroTheirCodewordParts) {
    const auto bytes = codebookBytes(1, 4, [](uint32_t, uint32_t, uint32_t) { return 1.0f; });
    struct Case {
        FEVQ_LOAD_OPTIONS options;
        std::vector<int> zeroStream1; // element ranges [from, to) zeroed in stream 1
        bool zeroStream2;
        std::vector<uint32_t> zeroStream3;
    } cases[] = {
        {{false, true, true, 1.0f}, {0, 13}, false, {1}},
        {{true, false, true, 1.0f}, {13, 26}, false, {3}},
        {{true, true, false, 1.0f}, {}, true, {2}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RECOG_SUCCESS, parse(bytes, c.options));
        for (uint32_t k = 0; k < 4; ++k) {
            for (int i = 0; i < 26; ++i) {
                // An empty range means that stream 1 is untouched; the check for empty must come
                // first, as the bounds are read from the vector.
                const bool zero = !c.zeroStream1.empty() && i >= c.zeroStream1[0] && i < c.zeroStream1[1];
                EXPECT_EQ(zero ? 0 : 8, codebook.pStreams[1].ppiCodewords[k][i]);
            }
            for (int i = 0; i < 13; ++i)
                EXPECT_EQ(c.zeroStream2 ? 0 : 8, codebook.pStreams[2].ppiCodewords[k][i]);
            for (uint32_t i = 0; i < 4; ++i) {
                const bool zero =
                    std::find(c.zeroStream3.begin(), c.zeroStream3.end(), i) != c.zeroStream3.end();
                EXPECT_EQ(zero ? 0.0f : 1.0f, codebook.pStreams[3].ppfCodewords[k][i]);
            }
        }
    }
}

TEST_F(CodebookTest, BadFilesGiveOneAndNoCodebook) {
    const auto good = codebookBytes(7, 32, pattern);
    // Returns a copy of the good file with one 32-bit field overwritten, low byte first as in the
    // file. Offsets 0, 8 and 12 are magic, stream count and codeword count, 16 is the dimension of
    // stream 0, and its values begin at 20.
    const auto with = [&](size_t offset, uint32_t value) {
        auto bytes = good;
        for (int b = 0; b < 4; ++b)
            bytes[offset + b] = (uint8_t)(value >> (8 * b));
        return bytes;
    };
    const float nan = NAN;
    uint32_t nanBits;
    // The bits are copied unchanged, since converting the float to an integer would not keep its
    // pattern.
    memcpy(&nanBits, &nan, 4);
    // Eight times this is 2.4e9, above the largest 32-bit signed integer, 2147483647, so the value
    // has no integer codeword.
    const float huge = 3.0e8f;
    uint32_t hugeBits;
    memcpy(&hugeBits, &huge, 4);
    // The dimension field of stream 1 lies behind the header, the dimension of stream 0 and its 32
    // x 13 floats, at 1684.
    const size_t stream1 = 16 + 4 + 32 * 13 * 4;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", with(0, 0xA112A113)},
        {"three streams", with(8, 3)},
        {"five streams", with(8, 5)},
        {"no codewords", with(12, 0)},
        {"two codewords", with(12, 2)},
        {"33 codewords", with(12, 33)},
        {"huge count", with(12, 0xFFFFFFFF)},
        {"stream 1 of dimension 13", with(stream1, 13)},
        {"stream 0 of dimension 1000", with(16, 1000)},
        {"stream 3 of dimension 0", with(good.size() - 32 * 4 * 4 - 4, 0)},
        {"not a number", with(20, nanBits)},
        {"beyond the integer range", with(24, hugeBits)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RECOG_FAILURE, parse(c.bytes));
        EXPECT_FALSE(FEVQ_isCodebookLoaded(&codebook));
        // A refused file must leave no partly filled streams behind, even when the damage lies in
        // a late field such as the dimension of stream 3.
        EXPECT_EQ(nullptr, codebook.pStreams);
        EXPECT_EQ(0u, FEVQ_getStreamCount(&codebook));
    }
    uint32_t* counts = nullptr;
    // Without a codebook there is nothing to hand over: the call fails and the pointer stays null,
    // so nothing has to be freed.
    EXPECT_EQ(RECOG_FAILURE, FEVQ_getCodewordCounts(&counts, &codebook));
    EXPECT_EQ(nullptr, counts);
}

TEST_F(CodebookTest, EveryTruncationIsRefused) {
    const auto good = codebookBytes(7, 32, pattern);
    // Runs from 0 to 7199 bytes, so the cut falls inside every field and every float once.
    for (size_t size = 0; size < good.size(); ++size) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + size);
        ASSERT_EQ(RECOG_FAILURE, parse(cut)) << size;
        ASSERT_FALSE(FEVQ_isCodebookLoaded(&codebook)) << size;
    }
    // The full file still loads after all the refusals, so they leave nothing behind that spoils a
    // later parse.
    EXPECT_EQ(RECOG_SUCCESS, parse(good));
}

TEST_F(CodebookTest, CodebookWrittenByPythonLoadsAndQuantisesItsOwnCodewords) {
    testsupport::TempDir dir("vq-python");
    const std::string script = dir / "write_codebook.py";
    // The Python side knows only the file layout and its own value rule.
    testsupport::writeFile(script, R"(import struct, sys
dims = (13, 26, 13, 4)
n = 32
out = struct.pack('<4I', 0xA112A112, 0x5EED0001, 4, n)
for s, d in enumerate(dims):
    out += struct.pack('<I', d)
    for k in range(n):
        out += struct.pack('<%df' % d, *[((k * 5 + i * 3 + s) % 32 - 16) * 0.625 for i in range(d)])
open(sys.argv[1], 'wb').write(out)
)");
    const std::string file = dir / "peer.cb";
    const testsupport::RunResult written = testsupport::run({"/usr/bin/python3", script, file});
    ASSERT_EQ(0, written.exitCode) << written.output;
    const std::string text = testsupport::readFile(file);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    ASSERT_EQ(7200u, bytes.size());
    // The spreading factor is 1.0 here, otherwise the stream 3 codewords would no longer equal the
    // observations built from pattern().
    ASSERT_EQ(RECOG_SUCCESS, parse(bytes, {true, true, true, 1.0f}));
    EXPECT_EQ(0x5EED0001u, FEVQ_getCodebookTimestamp(&codebook));

    for (uint32_t s = 0; s < 4; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        for (uint32_t k = 0; k < 32; ++k) {
            // Built like the integer codewords, as eight times the value, so the distance to
            // codeword k is 0 while every other codeword is at least 5 away in each element.
            std::vector<int32_t> observation(stream.dwDimension);
            for (uint32_t i = 0; i < stream.dwDimension; ++i)
                observation[i] = (int32_t)(8 * pattern(s, k, i));
            FEVQ_PAIR pairs[3];
            FEVQ_quantiseStream(observation.data(), &stream, pairs);
            ASSERT_EQ((int)k, pairs[0].s8Codeword) << s;
            // The exact match takes the full weight; the two runners-up are still listed, with the
            // smallest weight seen here, 1.
            EXPECT_EQ(255, pairs[0].u8Weight);
            EXPECT_EQ(1, pairs[1].u8Weight);
            EXPECT_EQ(1, pairs[2].u8Weight);
        }
    }
}

TEST_F(CodebookTest, BuiltInCodebookIsTheCommittedDefaultFile) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    FEVQ_getBuiltinCodebook(&bytes, &size);
    // The sizes are checked first, because memcmp reads that many bytes from both sides.
    ASSERT_EQ(7200u, size);
    const std::string committed = testsupport::readFile(FEVQ_TEST_CODEBOOK_DIR "/default.cb");
    ASSERT_EQ(committed.size(), size);
    EXPECT_EQ(0, memcmp(committed.data(), bytes, size));

    ASSERT_EQ(RECOG_SUCCESS, FEVQ_parseCodebook(&codebook, bytes, size, &ALL_ON));
    // This timestamp is how the loading tests below recognise that the built-in codebook was
    // taken.
    EXPECT_EQ(0x6B26B1BFu, FEVQ_getCodebookTimestamp(&codebook));
    EXPECT_EQ(32u, codebook.dwNumCodewords);
}

// Adds a folder with a codebook of its own timestamp and 8 codewords instead of 32, so a loaded
// file cannot be mistaken for the built-in one.
class CodebookLoadTest : public CodebookTest {
protected:
    void SetUp() override {
        CodebookTest::SetUp();
        const auto bytes = codebookBytes(0xC0DEB00C, 8, pattern);
        testsupport::writeFile(files.dir / "site.cb", std::string(bytes.begin(), bytes.end()));
    }
    // Lists in opened the names it was asked for, which tells a name that was not found from one
    // that was refused earlier.
    vqtest::FolderFileIO files;
};

TEST_F(CodebookLoadTest, FileFromTheRamLocationOrElseTheBuiltInCodebook) {
    ASSERT_EQ(SYSPARAM_ADDED, SYSPARAM_setString(SysParamString::GreyFalcon_Codebook_FileName, "site.cb"));
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_loadCodebookFrom(&codebook, &files, &ALL_ON));
    EXPECT_EQ(0xC0DEB00Cu, FEVQ_getCodebookTimestamp(&codebook));
    EXPECT_EQ(8u, codebook.dwNumCodewords);
    EXPECT_EQ(1u, debugLinesHolding(L"Recog: using codebook file site.cb from filesystem"));

    // The default name is not there: the built-in codebook.
    ASSERT_EQ(SYSPARAM_UPDATED,
              SYSPARAM_setString(SysParamString::GreyFalcon_Codebook_FileName, "codebook.cb"));
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_loadCodebookFrom(&codebook, &files, &ALL_ON));
    EXPECT_EQ(0x6B26B1BFu, FEVQ_getCodebookTimestamp(&codebook));
    // The missing file was asked for before the built-in codebook was used.
    EXPECT_EQ((std::vector<std::string>{"site.cb", "codebook.cb"}), files.opened);

    // A damaged file is an error, not a silent fall-back.
    testsupport::writeFile(files.dir / "codebook.cb", "\x12\xA1\x12\xA1");
    // The four bytes are the right magic, low byte first, with nothing behind it. The file exists,
    // so the built-in codebook does not step in, and the one loaded before is gone as well.
    EXPECT_EQ(RECOG_FAILURE, FEVQ_loadCodebookFrom(&codebook, &files, &ALL_ON));
    EXPECT_FALSE(FEVQ_isCodebookLoaded(&codebook));
}

// Hands out the test's file interface; nothing else.
class FilesOnlyConfiguration : public Recognizer::RecognizerConfigurationInterface {
public:
    explicit FilesOnlyConfiguration(std::shared_ptr<Recognizer::RecognizerFileIOInterface> files)
        : m_files(files) {}
    const char* getGarbageModelExtension() override { return "gsz"; }
    const char* getTemplateExtensionSuffix() override { return "t"; }
    const char* getDeviceType() override { return nullptr; }
    const char* getPlatformText() override { return "PC"; }
    // Both the test and the configuration hold the file interface, so the test can go on using its
    // folder.
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> getFileIO() override { return m_files; }
    std::shared_ptr<Recognizer::RecognizerAdaptationControllerInterface> getAdaptationController() override {
        return nullptr;
    }
    std::shared_ptr<Recognizer::RecognizerAudioInputInterface> getAudioInput() override { return nullptr; }
    std::shared_ptr<Recognizer::RecognizerEventInterface> getEventInterface() override { return nullptr; }
    std::shared_ptr<Recognizer::MultiMicSpDetFactoryInterface> getMultiMicSpDetFactory() override {
        return nullptr;
    }

private:
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> m_files;
};

TEST_F(CodebookTest, RecognizerRecordGivesTheFilesAndTheDeltaEnables) {
    auto files = std::make_shared<vqtest::FolderFileIO>();
    const auto bytes = codebookBytes(0xAB, 4, [](uint32_t, uint32_t, uint32_t) { return 1.0f; });
    testsupport::writeFile(files->dir / "codebook.cb", std::string(bytes.begin(), bytes.end()));
    // The parameter replaces the factor that the other tests pass in the options: 1.0 x 2.0 x 8 =
    // 16 in stream 3.
    SYSPARAM_setFloat(SysParamFloat::GreyFalcon_Frontend_CodewordSpreadingFactor, 2.0f);
    RECOG_INSTANCE recognizer;
    recognizer.hostInterfaces = std::make_shared<FilesOnlyConfiguration>(files);
    // Turns off the second enable, so stream 1 is zero from element 13 on while element 12 keeps
    // its 8, and element 3 of stream 3 is zero.
    recognizer.longTermDeltaCepstraEnable = false;
    ASSERT_EQ(RECOG_SUCCESS, FEVQ_loadCodebook(&codebook, &recognizer));
    EXPECT_EQ(0xABu, FEVQ_getCodebookTimestamp(&codebook));
    EXPECT_EQ(8, codebook.pStreams[1].ppiCodewords[0][12]);
    EXPECT_EQ(0, codebook.pStreams[1].ppiCodewords[0][13]);
    EXPECT_EQ(
        (std::vector<int32_t>{16, 16, 16, 0}),
        std::vector<int32_t>(codebook.pStreams[3].ppiCodewords[3], codebook.pStreams[3].ppiCodewords[3] + 4));
    recognizer.hostInterfaces.reset();
}

// The configured name reaches the log escaped, without its control bytes (the configuration
// refuses line breaks).
TEST_F(CodebookLoadTest, TheNameIsLoggedEscaped) {
    const auto bytes = codebookBytes(0xC0DEB00C, 8, pattern);
    // The file name really contains the escape byte, so the first case opens a file and only the
    // log differs from the name.
    testsupport::writeFile(files.dir / "s\x1b[2J.cb", std::string(bytes.begin(), bytes.end()));
    const struct {
        const char* name;
        std::wstring line;
    } cases[] = {
        {"s\x1b[2J.cb", L"Recog: using codebook file s\\x1B[2J.cb from filesystem"},
        {"sub/s\x1b[2J.cb", L"Recog: refused codebook file name sub/s\\x1B[2J.cb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fieldDebug->clear();
        SYSPARAM_setString(SysParamString::GreyFalcon_Codebook_FileName, c.name);
        // Succeeds in both cases: the first name is opened, the second is refused for its folder
        // and the built-in codebook is used.
        ASSERT_EQ(RECOG_SUCCESS, FEVQ_loadCodebookFrom(&codebook, &files, &ALL_ON));
        EXPECT_EQ(1u, debugLinesHolding(c.line)) << fieldDebug->dump();
        // Every record is searched, not only the expected line, so the raw byte may not slip
        // through in another message.
        for (const auto& line : fieldDebug->records())
            EXPECT_EQ(line.text.find(L'\x1b'), std::wstring::npos) << fieldDebug->dump();
    }
}

TEST_F(CodebookLoadTest, NamesLeavingTheLocationAreRefusedBeforeOpening) {
    // Covers a parent folder, an absolute path, a subfolder, the bare parent name and backslashes;
    // any separator is enough for a refusal, even if the path would stay below the folder.
    for (const char* name : {"../site.cb", "/tmp/site.cb", "sub/site.cb", "..", "a\\..\\site.cb"}) {
        SCOPED_TRACE(name);
        files.opened.clear();
        fieldDebug->clear();
        SYSPARAM_setString(SysParamString::GreyFalcon_Codebook_FileName, name);
        ASSERT_EQ(RECOG_SUCCESS, FEVQ_loadCodebookFrom(&codebook, &files, &ALL_ON));
        // Still empty, so the name was judged before the file interface was asked at all.
        EXPECT_TRUE(files.opened.empty());
        EXPECT_EQ(0x6B26B1BFu, FEVQ_getCodebookTimestamp(&codebook));
        EXPECT_EQ(1u, debugLinesHolding(L"Recog: refused codebook file name"));
        // Opening directly, without the fall-back of the loader, gives null for such a name.
        EXPECT_EQ(nullptr, FEVQ_openCodebookFile(&files, 0));
    }
}

} // namespace
