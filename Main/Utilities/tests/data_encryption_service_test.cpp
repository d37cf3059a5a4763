// The data encryption service: Base64 text of the UTF-16LE stream, lengths, the service
// without encryptor, its log lines and use from several threads.
#include "Main/Utilities/Base64Utils.h"
#include "Main/Utilities/DataEncryptionServiceImpl.h"
#include "Main/Utilities/tests/TestDataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using DidaruzuDovodoro::DataEncryptionServiceImpl;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using testsupport::CapturingLogger;

namespace {

// Device and label both go into the choice of key, so the fixed Base64 texts below hold for this
// pair and the fixture's phrases only. Changing any of them means computing the texts again.
const std::wstring DEVICE = L"TERM-0042";
const std::wstring LABEL = L"VXA2100_V3.1.4";

// The label has a row of its own, found by exact match. The edition row is reached through a
// prefix and the part after the last "_" of a label.
DidaruzuDovodoro::EncryptionUtils::PassPhraseTables fixtureTables() {
    DidaruzuDovodoro::EncryptionUtils::PassPhraseTables tables;
    tables.versionPassPhrases = {{LABEL, L"alpha-phrase"}};
    tables.editionPassPhrases = {{L"TW_V2.0", L"tw-phrase"}};
    tables.editionPrefixes = {L"TW", L"VXA"};
    return tables;
}

// Starts from old text, so a call that appended to the output or left it alone would show up in
// the comparison.
std::wstring encrypted(DidaruzuDovodoro::DataEncryptionServiceV1& service, const std::wstring& text) {
    std::wstring out = L"stale";
    service.encryptToBase64(text, out);
    return out;
}

} // namespace

// The data root's pass phrase file may be read by others (the test data root holds it 0644).
TEST(DataEncryptionServiceTest, APassPhraseFileOthersMayReadIsWarnedAbout) {
    auto logger = std::make_shared<CapturingLogger>();
    // Without a tables argument the service reads the pass phrase file of the data root; the tests
    // that pass fixtureTables() do not depend on that file.
    DataEncryptionServiceImpl service(logger, DEVICE, LABEL);
    const std::wstring file =
        DidaruzuDovodoro::OSIL::widen(hostpartstest::testDataRoot()) + L"/Common/encryption-phrases.txt";
    // The whole list of warnings is compared, so the message must appear exactly once. The mode is
    // part of the text: the file has to be 0644 on disk for this test to pass.
    EXPECT_EQ(
        logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN),
        std::vector<std::wstring>{L"Pass phrase file <" + file +
                                  L"> holds secrets and can be read by its group and others (mode 0644); "
                                  L"make it readable by its owner only: chmod 600 " +
                                  file});
    EXPECT_NE(encrypted(service, L"abc"), DataEncryptionServiceImpl::NO_ENCRYPTOR_TEXT)
        << "the tables were used";
}

TEST(DataEncryptionServiceTest, MatchesIndependentImplementation) {
    DataEncryptionServiceImpl service(nullptr, DEVICE, LABEL, fixtureTables());
    // Even an empty text gives an 8-byte stream, because its length is stored too: 12 characters
    // with one pad.
    EXPECT_EQ(encrypted(service, L""), L"6s0a/x8eVjI=");
    EXPECT_EQ(encrypted(service, L"Hello"), L"sQjiMxXdh3hN7laLTohBbQ==");
    EXPECT_EQ(encrypted(service, L"Gr\u00fc\u00dfe \u20ac"), L"DDUebIZ3cWC3CuDS08bI9V5K0se9fJOt");

    // This label has no row of its own. Its start matches the prefix TW and the part after the
    // last "_" is V2.0, which leads to the row TW_V2.0.
    DataEncryptionServiceImpl byEdition(nullptr, DEVICE, L"TW9_x_V2.0", fixtureTables());
    EXPECT_EQ(encrypted(byEdition, L"Hello"), L"UJ4i8fRjStwpvV08XtzssA==");
}

TEST(DataEncryptionServiceTest, OutputLengthFollowsTheStreamLength) {
    DataEncryptionServiceImpl service(nullptr, DEVICE, LABEL, fixtureTables());
    // Two bytes per character plus 4, rounded up to 8, then four characters for every three bytes
    // begun. For 7 characters: 14 + 4 = 18, rounded to 24 bytes, 32 characters. For 100: 204,
    // rounded to 208 bytes, 70 groups, 280 characters.
    const std::pair<size_t, size_t> cases[] = {{0, 12}, {1, 12}, {2, 12},   {3, 24},
                                               {6, 24}, {7, 32}, {100, 280}};
    for (const auto& [characters, base64Length] : cases) {
        SCOPED_TRACE(characters);
        EXPECT_EQ(encrypted(service, std::wstring(characters, L'x')).size(), base64Length);
    }
}

TEST(DataEncryptionServiceTest, TextDecryptsBackWithTheSameKey) {
    DataEncryptionServiceImpl service(nullptr, DEVICE, LABEL, fixtureTables());
    const std::wstring text = L"operator 1234 password hunter2";
    const std::wstring base64 = encrypted(service, text);

    std::vector<uint8_t> stream(Base64Utils::decodedSize(base64));
    // The count from decode, not the buffer size, is the stream length, since the buffer may
    // include room for pad bytes.
    const uint32_t length = Base64Utils::decode(base64, stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<uint8_t> plain;
    DidaruzuDovodoro::EncryptionUtils::Encryptor(DEVICE, LABEL, fixtureTables())
        .decrypt(stream.data(), plain, length);
    EXPECT_EQ(DidaruzuDovodoro::OSIL::fromUtf16LEBytes(std::string(plain.begin(), plain.end())), text);
}

TEST(DataEncryptionServiceTest, UnknownVersionGivesNoEncryptorText) {
    // An unknown label does not make the constructor throw, although Encryptor itself does. The
    // service stays usable and answers with a fixed text, whose ">" and spaces cannot occur in
    // Base64.
    DataEncryptionServiceImpl service(nullptr, L"unknown", L"unknown");
    const std::wstring out = encrypted(service, L"anything");
    EXPECT_EQ(out, L">No Encryptor Available");
    EXPECT_EQ(out.size(), 23u);
}

TEST(DataEncryptionServiceTest, UsesTheDataRootTables) {
    // The test data root's file holds the fixture's label row.
    DataEncryptionServiceImpl service(nullptr, DEVICE, LABEL);
    // Same text as with the fixture tables, so the row read from the file leads to the same key.
    EXPECT_EQ(encrypted(service, L"Hello"), L"sQjiMxXdh3hN7laLTohBbQ==");
}

TEST(DataEncryptionServiceTest, LogsConstructionAndDestructionWhenEnabled) {
    auto logger = std::make_shared<CapturingLogger>();
    {
        DataEncryptionServiceImpl service(logger, L"unknown", L"unknown");
        EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG),
                  std::vector<std::wstring>{L"Initializing Data Encryption Service Implementation"});
    }
    // The inner scope has ended, so the destructor's line follows the constructor's. The extra
    // parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG),
              (std::vector<std::wstring>{L"Initializing Data Encryption Service Implementation",
                                         L"Destroying Data Encryption Service Implementation"}));

    auto disabled = std::make_shared<CapturingLogger>(false);
    { DataEncryptionServiceImpl service(disabled, DEVICE, LABEL, fixtureTables()); }
    EXPECT_TRUE(disabled->records().empty());
}

TEST(DataEncryptionServiceTest, ConcurrentCallsAgree) {
    DataEncryptionServiceImpl service(nullptr, DEVICE, LABEL, fixtureTables());
    const std::wstring expected = encrypted(service, L"Hello");
    // One counter for each thread, so no two threads write the same element and no lock is needed.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (encrypted(service, L"Hello") != expected)
                    ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
