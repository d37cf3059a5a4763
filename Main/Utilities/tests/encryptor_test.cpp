// The encryptor: pass-phrase selection, the stream format against independently computed
// streams (tests/make_vectors.py), corruption checks, the setting file and the flat interface.
#include "Main/Utilities/EncryptedStream.h"
#include "Main/Utilities/Encryptor.h"
#include "Main/Utilities/EncryptorApi.h"
#include "Main/Utilities/tests/TestDataRoot.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

using DidaruzuDovodoro::EncryptionUtils::Encryptor;
using DidaruzuDovodoro::EncryptionUtils::PassPhraseTables;

namespace {

// Holds one row for each way to a phrase: a label with "_", a label without, and editions keyed as
// prefix, "_" and version. QS is listed as a prefix but has no edition row.
PassPhraseTables fixtureTables() {
    PassPhraseTables tables;
    tables.versionPassPhrases = {{L"VXA2100_V3.1.4", L"alpha-phrase"}, {L"SPECIAL01", L"special"}};
    tables.editionPassPhrases = {{L"VXA_V3.1", L"edition-phrase"}, {L"TW_V2.0", L"tw-phrase"}};
    tables.editionPrefixes = {L"TW", L"VXA", L"QS"};
    return tables;
}

const std::wstring DEVICE = L"TERM-0042";
const std::wstring LABEL = L"VXA2100_V3.1.4";

// Reads two digits per byte and drops an odd last digit.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(PassPhraseTablesTest, SelectsByLabelThenByEditionKey) {
    const PassPhraseTables tables = fixtureTables();
    struct Case {
        const wchar_t* label;
        // nullopt stands for no matching phrase, which is distinct from an empty phrase.
        std::optional<std::wstring> phrase;
    };
    // An exact label row is tried first. Otherwise the label must start with a listed prefix and
    // have text after its last "_". VXA300_V3.1 has no row, starts with VXA and ends in V3.1, so
    // the key is VXA_V3.1; the 300 between them plays no part. For vxa300_V3.1 the key takes the
    // prefix as listed, which is why the small letters still find the row.
    const Case cases[] = {
        {L"VXA2100_V3.1.4", L"alpha-phrase"},
        {L"SPECIAL01", L"special"}, // a label row needs no "_"
        {L"VXA300_V3.1", L"edition-phrase"},
        {L"vxa300_V3.1", L"edition-phrase"}, // prefix part compared without case
        {L"Vxa9_V3.1", L"edition-phrase"},
        {L"TW9_x_V2.0", L"tw-phrase"},     // suffix after the last "_"
        {L"vxa2100_V3.1.4", std::nullopt}, // label rows are case-sensitive; edition VXA_V3.1.4 absent
        {L"NOUNDERSCORE", std::nullopt},
        {L"VXA300_", std::nullopt},
        {L"ZZZ300_V3.1", std::nullopt}, // no prefix matches
        {L"VXA300_V9.9", std::nullopt}, // edition key missing
        {L"T", std::nullopt},           // shorter than every prefix
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tables.selectPassPhrase(c.label), c.phrase);
    }
}

TEST(PassPhraseTablesTest, ParsesSectionsCommentsAndCrLf) {
    // Mixes both line endings and holds the awkward rows: a phrase with "=" in it, a repeated key,
    // a row without "=", an empty line and a phrase with outer spaces.
    std::istringstream in("# comment\r\n"
                          "[versions]\r\n"
                          "A_V1=phrase=with=equals\r\n"
                          "A_V1=second ignored\r\n"
                          "no equals sign\r\n"
                          "\r\n"
                          "[editions]\n"
                          "A_V2= spaced \n"
                          "[prefixes]\n"
                          "A\n"
                          "B2\n");
    const PassPhraseTables tables = PassPhraseTables::parse(in);
    // The split is at the first "=", the first row of a key wins, and a row without "=" is
    // skipped. The carriage return must go, or it would end up in the phrase and change the key
    // made from it.
    EXPECT_EQ(tables.versionPassPhrases,
              (std::map<std::wstring, std::wstring>{{L"A_V1", L"phrase=with=equals"}}));
    // Spaces around a phrase are part of it and must not be trimmed.
    EXPECT_EQ(tables.editionPassPhrases, (std::map<std::wstring, std::wstring>{{L"A_V2", L" spaced "}}));
    // A vector, not a set: the order of the file is kept.
    EXPECT_EQ(tables.editionPrefixes, (std::vector<std::wstring>{L"A", L"B2"}));
}

TEST(PassPhraseTablesTest, ShippedFileHoldsTheFullTables) {
    const PassPhraseTables tables = PassPhraseTables::readFile(SHIPPED_PASS_PHRASE_FILE);
    // These counts are tied to the shipped file, so adding or removing a row there means changing
    // them here.
    EXPECT_EQ(tables.versionPassPhrases.size(), 84u);
    EXPECT_EQ(tables.editionPassPhrases.size(), 84u);
    ASSERT_EQ(tables.editionPrefixes.size(), 17u);
    // The list repeats one prefix, and the parser keeps the repetition.
    EXPECT_EQ(tables.editionPrefixes[1], tables.editionPrefixes[9]);
    // Every edition key starts with a listed prefix, so every row is reachable.
    for (const auto& [key, phrase] : tables.editionPassPhrases) {
        SCOPED_TRACE(key);
        // Builds a label from the edition key by putting 100 before its first "_": VXA_V3.1 would
        // become VXA100_V3.1. The lookup must return this row's phrase, so a label row or another
        // prefix that catches the made-up label fails the test too.
        EXPECT_EQ(
            tables.selectPassPhrase(key.substr(0, key.find(L'_')) + L"100" + key.substr(key.find(L'_'))),
            phrase);
    }
    // A missing file is no error; it yields empty tables, with which no label finds a phrase.
    EXPECT_TRUE(PassPhraseTables::readFile("/nonexistent/encryption-phrases.txt").empty());
}

// Who besides the owner may read the file is kept for the service's warning.
TEST(PassPhraseTablesTest, AFileOthersMayReadIsNamedWithItsReaders) {
    const std::string file = hostpartstest::testDataRoot() + "/phrases-by-mode.txt";
    const struct {
        unsigned mode;
        const char* readers;
    } CASES[] = {
        {0600, ""},
        {0640, "can be read by its group (mode 0640)"},
        {0644, "can be read by its group and others (mode 0644)"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.mode);
        testsupport::writeFile(file, "[versions]\nA_V1=phrase\n");
        // Sets the mode explicitly, since the one given at creation depends on the process's
        // umask. It has to come before readFile, which records the mode.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const PassPhraseTables tables = PassPhraseTables::readFile(file);
        EXPECT_EQ(tables.selectPassPhrase(L"A_V1"), std::optional<std::wstring>(L"phrase"));
        // Empty when only the owner can read the file. Otherwise it is the wording, octal mode
        // included, that appears in the service's warning.
        EXPECT_EQ(tables.otherReaders, c.readers);
        EXPECT_EQ(tables.file, file);
    }
}

TEST(EncryptorTest, StreamsMatchIndependentImplementation) {
    const Encryptor encryptor(DEVICE, LABEL, fixtureTables());
    struct Case {
        std::string plain;
        const char* stream;
    };
    // Plain lengths 0 and 4 fit one 8-byte block together with the length field; 5 is the first
    // that needs a second block.
    const Case cases[] = {
        {"", "EACD1AFF1F1E5632"},
        {"abcd", "5AB720108B2D8EAC"},
        {"abcde", "93DD4743A4379070147468053682FDC6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const std::vector<uint8_t> plain = bytes(c.plain);
        // Old content in out, and in back below, must be replaced, whatever its size.
        std::vector<uint8_t> out = {0xAA};
        // For the empty case data() may be null, which encrypt has to accept with length 0. The
        // flat interface is stricter and refuses null there.
        const uint32_t length = encryptor.encrypt(plain.data(), out, static_cast<uint32_t>(plain.size()));
        // A fixed expected stream is possible because nothing random goes in: the same device,
        // label, phrase and text give the same bytes.
        EXPECT_EQ(out, hex(c.stream));
        EXPECT_EQ(length, out.size());

        std::vector<uint8_t> back = {1, 2, 3};
        // The result has the plain text's length, not the stream's: decrypt reads the length field
        // and leaves the padding out.
        encryptor.decrypt(out.data(), back, length);
        EXPECT_EQ(back, plain);
    }
}

TEST(EncryptorTest, StreamLengths) {
    // The length is n + 4 rounded up to a multiple of 8. So 4 gives 8, 5 gives 9 and thus 16, 12
    // gives exactly 16, and 13 gives 17 and thus 24.
    EXPECT_EQ(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(0), 8u);
    EXPECT_EQ(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(4), 8u);
    EXPECT_EQ(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(5), 16u);
    EXPECT_EQ(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(12), 16u);
    EXPECT_EQ(DidaruzuDovodoro::EncryptionUtils::encryptedStreamLength(13), 24u);
    EXPECT_EQ(EncryptorEncryptedSize(5), 16u);
    // 0xFFFFFFF8 is the largest multiple of 8 in 32 bits. One more plain byte would need 2^32,
    // which does not fit, so the result is 0; no real stream has that size, as the shortest takes
    // 8 bytes.
    EXPECT_EQ(EncryptorEncryptedSize(DidaruzuDovodoro::EncryptionUtils::MAX_PLAINTEXT_LENGTH), 0xFFFFFFF8u);
    EXPECT_EQ(EncryptorEncryptedSize(DidaruzuDovodoro::EncryptionUtils::MAX_PLAINTEXT_LENGTH + 1), 0u);
}

TEST(EncryptorTest, DecryptChecksTheLengthField) {
    const Encryptor encryptor(DEVICE, LABEL, fixtureTables());
    // 12 + 4 is exactly 16, so this stream has no padding and each byte added below is surplus.
    const std::vector<uint8_t> plain = bytes("twelve bytes"); // stream of 16 bytes
    std::vector<uint8_t> stream;
    ASSERT_EQ(encryptor.encrypt(plain.data(), stream, 12), 16u);

    // Up to 7 trailing bytes are ignored; 8 are not.
    for (size_t extra = 0; extra <= 8; ++extra) {
        SCOPED_TRACE(extra);
        std::vector<uint8_t> longer = stream;
        longer.resize(16 + extra, 0x5A);
        std::vector<uint8_t> out = {9};
        // The field says 12, which calls for 16 bytes. Lengths 16 to 23 are accepted because the
        // surplus is less than a block; 24 would hold a whole block that the field does not
        // account for.
        if (extra < 8) {
            encryptor.decrypt(longer.data(), out, static_cast<uint32_t>(longer.size()));
            EXPECT_EQ(out, plain);
        } else {
            EXPECT_THROW(encryptor.decrypt(longer.data(), out, static_cast<uint32_t>(longer.size())),
                         Encryptor::EncryptedStreamCorrupted);
            EXPECT_EQ(out, std::vector<uint8_t>{9}); // left as it was
        }
    }
    std::vector<uint8_t> out;
    // The first block is intact and its field still says 12, but 8 bytes cannot hold that much.
    EXPECT_THROW(encryptor.decrypt(stream.data(), out, 8),
                 Encryptor::EncryptedStreamCorrupted); // too short for n
    EXPECT_THROW(encryptor.decrypt(stream.data(), out, 7),
                 Encryptor::EncryptedStreamCorrupted); // below one block

    // Under another device's key the length field deciphers to an arbitrary value.
    const Encryptor other(L"OTHER-DEVICE", LABEL, fixtureTables());
    std::vector<uint8_t> foreign;
    other.encrypt(plain.data(), foreign, 12);
    // All inputs are fixed, so the wrongly deciphered length is the same on every run and the test
    // does not depend on chance.
    EXPECT_THROW(encryptor.decrypt(foreign.data(), out, 16), Encryptor::EncryptedStreamCorrupted);
}

TEST(EncryptorTest, UnknownVersionThrows) {
    // Each label fails at a different step: no "_", nothing after the "_", no listed prefix, and a
    // prefix whose edition has no row.
    for (const wchar_t* label : {L"NOUNDERSCORE", L"VXA300_", L"ZZZ_V1", L"VXA_V0.0"}) {
        SCOPED_TRACE(label);
        try {
            // The constructor itself throws, so an Encryptor without a phrase cannot exist.
            Encryptor encryptor(DEVICE, label, fixtureTables());
            FAIL() << "no exception";
        } catch (const Encryptor::UnknownSwVersionException& e) {
            EXPECT_STREQ(e.what(), "Unknown SW version specified");
        }
    }
}

// The flat interface over the process-wide tables of the test data root.
using EncryptorApiTest = ::testing::Test;

TEST_F(EncryptorApiTest, RoundTripAndResultCodes) {
    // EncryptorCreate takes no tables, so the handle below depends on this file having the label's
    // row.
    EXPECT_EQ(PassPhraseTables::defaultFile(),
              hostpartstest::testDataRoot() + "/Common/encryption-phrases.txt");

    EncryptorHandle handle = EncryptorCreate(DEVICE.c_str(), LABEL.c_str());
    ASSERT_NE(handle, nullptr);

    const uint8_t plain[] = {'a', 'b', 'c', 'd', 'e'};
    // 16 is the encrypted size of 5 bytes; the caller provides the room.
    uint8_t stream[16];
    uint32_t length = 0;
    ASSERT_EQ(EncryptorEncrypt(handle, plain, stream, 5, &length), ENCRYPTOR_OK);
    EXPECT_EQ(length, 16u);
    // Same stream as from the class with fixture tables, so the flat interface adds nothing to the
    // format.
    EXPECT_EQ(std::vector<uint8_t>(stream, stream + 16), hex("93DD4743A4379070147468053682FDC6"));

    // 12 is the longest plain text a 16-byte stream can carry: 16 less the 4 bytes of the length
    // field.
    uint8_t back[12];
    ASSERT_EQ(EncryptorDecrypt(handle, stream, back, 16, &length), ENCRYPTOR_OK);
    // length was overwritten by the decrypt call and is now 5, not 16.
    EXPECT_EQ(std::vector<uint8_t>(back, back + length), std::vector<uint8_t>(plain, plain + 5));

    EXPECT_EQ(EncryptorEncrypt(nullptr, plain, stream, 5, &length), ENCRYPTOR_INVALID_ARGUMENT);
    // A null pointer is refused even when there are no bytes to read.
    EXPECT_EQ(EncryptorEncrypt(handle, nullptr, stream, 0, &length), ENCRYPTOR_INVALID_ARGUMENT);
    EXPECT_EQ(EncryptorEncrypt(handle, plain, nullptr, 5, &length), ENCRYPTOR_INVALID_ARGUMENT);
    EXPECT_EQ(EncryptorDecrypt(handle, stream, back, 16, nullptr), ENCRYPTOR_INVALID_ARGUMENT);

    ::testing::internal::CaptureStdout();
    // The field says 5, which calls for 16 bytes; a stated length of 24 is a full block too many.
    const int corrupted = EncryptorDecrypt(handle, stream, back, 24, &length);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The exception does not leave the flat interface. It becomes a result code, and its text goes
    // to standard output, which is why the call runs under capture.
    EXPECT_EQ(corrupted, ENCRYPTOR_STD_EXCEPTION);
    EXPECT_EQ(printed, "std::exception thrown Encrypted byte stream has been corrupted\n");

    // The caller owns the handle from EncryptorCreate and has to give it back.
    EncryptorDestroy(handle);
}

TEST_F(EncryptorApiTest, CreateWithUnknownVersionPrintsAndReturnsNull) {
    ::testing::internal::CaptureStdout();
    EncryptorHandle handle = EncryptorCreate(DEVICE.c_str(), L"NOPE_V1");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Failure shows as a null handle with the label printed, so nothing needs to be destroyed
    // here.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(printed, "Unknown software version: NOPE_V1\n");
}
