// Log uploads through the main thread to the fake server: the live batches from a fake ring
// (cleaned, well-formed CDATA, resent whole after a failure) and the stored log files (types,
// content up to a zero byte, removal after acceptance, three tries, empty or missing files
// dropped, one that cannot be read kept for a later pass); and the cleaning of one message.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <deque>
#include <filesystem>

namespace {

using DidaruzuDovodoro::OSIL::widen;
using hostlinktest::countCommand;
using hostlinktest::MainThreadTest;

const auto& g_root = testsupport::processDataRoot();

TEST(CleanLogLine, ControlCharactersBracketsAndTheLineEnd) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"abc", L"abc\r\n"},
        {L"", L"\r\n"},
        {L"\x01\x02", L"\r\n"},
        {L"a]]b", L"a..b"
                  L"\r\n"},
        {L"a]]]b", L"a..]b\r\n"},
        {L"tab\there", L"tab.here\r\n"},
        {L"two\r\nlines\r\n", L"two\r\nlines\r\n"},
        {L"end]]", L"end..\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> buffer(c.in.begin(), c.in.end());
        buffer.resize(Vextrel::HCSendLogData::MESSAGE_CHARS, L'\0');
        const size_t length = Vextrel::HCSendLogData::cleanLogLine(buffer.data());
        EXPECT_EQ(c.out, std::wstring(buffer.data(), length));
    }
    // A long non-ASCII message is cut at a character boundary, never dropped.
    std::vector<wchar_t> wide(Vextrel::HCSendLogData::MESSAGE_CHARS, L'\0');
    std::fill_n(wide.begin(), 511, L'\u00e9');
    std::string batch;
    Vextrel::HCSendLogData::appendCleaned(batch, wide.data());
    ASSERT_EQ(2 + 2 * 255u, batch.size());
    EXPECT_EQ("\r\n", batch.substr(batch.size() - 2));
    EXPECT_EQ("\xc3\xa9", batch.substr(batch.size() - 4, 2));
}

// Checks the recorded uploads with Python: every body well-formed, and what the script asserts.
std::string checkUploads(const std::string& record, const std::string& script) {
    const std::string program = "import json, xml.etree.ElementTree as ET\n"
                                "posts = [json.loads(l) for l in open('" +
                                record +
                                "')]\n"
                                "ups = [p for p in posts if p['command'] == 'sendLogMessages']\n"
                                "docs = [ET.fromstring(p['body'].encode('utf-8')) for p in ups]\n"
                                "body = [d.find('command/sendLogMessages') for d in docs]\n"
                                "data = [b.find('logData').text or '' for b in body]\n" +
                                script + "\nprint('OK')\n";
    return testsupport::run({"python3", "-c", program}).output;
}

class LogUploadTest : public MainThreadTest {
protected:
    void TearDown() override {
        Vextrel::HCSendLogData::destroyInstance();
        Vextrel::HCSendLogData::setMessageSourceForTesting(nullptr);
        Vextrel::HCSendLogData::setCommandPosterForTesting(nullptr);
        Vextrel::HCSendLogData::setTimingForTesting(1000, 120000);
        Vextrel::HCSendLogFile::destroyInstance();
        Vextrel::HCSendLogFile::setStoreForTesting({});
        Vextrel::HCSendLogFile::setCommandPosterForTesting(nullptr);
        MainThreadTest::TearDown();
    }
    static bool postToHostLink(std::shared_ptr<Vextrel::TerminalCommand> command) {
        return Vextrel::postTerminalCommand(std::move(command), PMS_INVALID_ID_NUM) == 0;
    }
};

TEST_F(LogUploadTest, BatchesFromTheRingAreCleanAndResentWholeAfterAFailure) {
    std::mutex mutex;
    std::deque<std::wstring> ring{L"plain", L"tab\there", L"a]]]b ]]> c", std::wstring(600, L'\u00e9')};
    Vextrel::HCSendLogData::setMessageSourceForTesting([&](wchar_t* buffer, unsigned size) -> unsigned {
        std::lock_guard<std::mutex> lock(mutex);
        if (ring.empty())
            return 0;
        std::wstring message = ring.front().substr(0, 511);
        ring.pop_front();
        const unsigned count = std::min<unsigned>(static_cast<unsigned>(message.size()), size - 1);
        std::wmemcpy(buffer, message.data(), count);
        buffer[count] = L'\0';
        return count;
    });
    Vextrel::HCSendLogData::setCommandPosterForTesting(postToHostLink);
    Vextrel::HCSendLogData::setTimingForTesting(20, 10000);
    start("\"sendLogMessages\": [{\"status\": 500}, {\"status\": 200}]", "{\"body\": \"\"}");
    Vextrel::HCSendLogData* sender = Vextrel::HCSendLogData::getInstance(logger);
    ASSERT_TRUE(sender->enable("PK1", 1));
    // A second enable changes nothing.
    ASSERT_TRUE(sender->enable("PK2", 60));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countCommand(server->requests(), "sendLogMessages") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ring.push_back(L"later");
    }
    while (countCommand(server->requests(), "sendLogMessages") < 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("OK\n", checkUploads(server->recordPath(), R"(
assert len(ups) == 3, len(ups)
for b in body:
    assert b.get('logPK') == 'PK1', b.get('logPK')
    assert b.find('logType').get('code') == '0' and b.find('logType').text == 'standard'
first = data[0].split('\n')
assert first[0] == 'plain' and first[1] == 'tab.here' and first[2] == 'a..]b ..> c', first
assert first[3] == '\u00e9' * 255, len(first[3])
assert data[1] == data[0], 'the failed batch is resent whole'
assert data[2] == 'later\n', repr(data[2])
)"));
    // The sender stops before the fake ring goes.
    Vextrel::HCSendLogData::destroyInstance();
    EXPECT_TRUE(logger->contains(L"[HCSendLogData] Got Send Failure Event "));
    EXPECT_TRUE(logger->contains(L"[HCSendLogData] Got Send Successful Event"));
    // No upload shows up in the XML trace.
    EXPECT_FALSE(logger->contains(L"<<    <command>\n        <sendLogMessages"));
    EXPECT_EQ(std::wstring::npos, logger->dump().find(L"tab.here"));
}

TEST_F(LogUploadTest, APostThatFailsIsAFailedUpload) {
    std::mutex mutex;
    std::deque<std::wstring> ring{L"kept for the next cycle"};
    Vextrel::HCSendLogData::setMessageSourceForTesting([&](wchar_t* buffer, unsigned size) -> unsigned {
        std::lock_guard<std::mutex> lock(mutex);
        if (ring.empty())
            return 0;
        const std::wstring message = ring.front();
        ring.pop_front();
        const unsigned count = std::min<unsigned>(static_cast<unsigned>(message.size()), size - 1);
        std::wmemcpy(buffer, message.data(), count);
        buffer[count] = L'\0';
        return count;
    });
    std::atomic<int> posts{0};
    Vextrel::HCSendLogData::setCommandPosterForTesting(
        [&](std::shared_ptr<Vextrel::TerminalCommand> command) {
            return ++posts > 1 && postToHostLink(std::move(command));
        });
    Vextrel::HCSendLogData::setTimingForTesting(20, 10000);
    start("\"sendLogMessages\": {\"status\": 200}", "{\"body\": \"\"}");
    ASSERT_TRUE(Vextrel::HCSendLogData::getInstance(logger)->enable("PK", 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countCommand(server->requests(), "sendLogMessages") < 1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Vextrel::HCSendLogData::destroyInstance();
    EXPECT_EQ("OK\n", checkUploads(server->recordPath(), R"(
assert len(ups) == 1 and data[0] == 'kept for the next cycle\n', data
)"));
    EXPECT_TRUE(logger->contains(L"[HCSendLogData] Got Send Failure Event "));
}

TEST_F(LogUploadTest, StoredFilesGoOutOneByOneAndLeaveTheStore) {
    std::mutex mutex;
    std::vector<std::wstring> stored;
    const auto add = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        stored.push_back(widen(dir / name));
    };
    add("empty.SNP", "");
    stored.push_back(widen(dir / "missing.SNP"));
    add("first.SNP", std::string("hello\0world", 11));
    add("second_cap.SNP", "QkFTRTY0");
    Vextrel::HCSendLogFile::setStoreForTesting({[&] {
                                                    std::lock_guard<std::mutex> lock(mutex);
                                                    return stored.empty() ? std::wstring() : stored.front();
                                                },
                                                [&](const std::wstring& path) {
                                                    std::lock_guard<std::mutex> lock(mutex);
                                                    std::filesystem::remove(
                                                        DidaruzuDovodoro::OSIL::narrow(path));
                                                    return std::erase(stored, path) == 1;
                                                }});
    Vextrel::HCSendLogFile::setCommandPosterForTesting(postToHostLink);
    Vextrel::HCSendLogFile::setDelaysForTesting(0, 10, 10000);
    start("\"sendLogMessages\": {\"status\": 200}", "{\"body\": \"\"}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countCommand(server->requests(), "sendLogMessages") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logger->contains(L"[HCSendLogFile] Sending file to Harbor Staple, number characters = 5"));
    EXPECT_EQ("OK\n", checkUploads(server->recordPath(), R"(
assert len(ups) == 2, len(ups)
assert body[0].find('logType').get('code') == '2' and body[0].find('logType').text == 'snapshot'
assert body[0].get('encoding') is None and body[0].get('logPK') is None
assert data[0] == 'hello', repr(data[0])
assert body[1].find('logType').get('code') == '3' and body[1].get('encoding') == 'base64'
assert data[1] == 'QkFTRTY0'
)"));
    Vextrel::HCSendLogFile::destroyInstance();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(stored.empty());
}

TEST_F(LogUploadTest, AFileThatCannotBeReadStaysAndHoldsThePassUntilItCan) {
    std::mutex mutex;
    std::vector<std::wstring> stored{widen(dir / "Held.SNP"), widen(dir / "after.SNP")};
    // The terminal library finds names in any case; the sender opens the name as given, so the
    // file is seen with its size but cannot be opened until it carries the listed name.
    std::ofstream(dir / "held.snp") << "held text";
    std::ofstream(dir / "after.SNP") << "after text";
    Vextrel::HCSendLogFile::setStoreForTesting({[&] {
                                                    std::lock_guard<std::mutex> lock(mutex);
                                                    return stored.empty() ? std::wstring() : stored.front();
                                                },
                                                [&](const std::wstring& path) {
                                                    std::lock_guard<std::mutex> lock(mutex);
                                                    return std::erase(stored, path) == 1;
                                                }});
    Vextrel::HCSendLogFile::setCommandPosterForTesting(postToHostLink);
    Vextrel::HCSendLogFile::setDelaysForTesting(0, 10, 10000);
    start("\"sendLogMessages\": {\"status\": 200}", "{\"body\": \"\"}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logger->contains(L"[HCSendLogFile] Unable to read file into memory") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(logger->contains(L"[HCSendLogFile] CreateFileForMapping failed")) << logger->dump();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(2u, stored.size()) << "nothing is removed that was not sent";
    }
    EXPECT_EQ(0u, countCommand(server->requests(), "sendLogMessages"));

    // Readable again: the next trigger sends both, in the store's order.
    std::filesystem::rename(dir / "held.snp", dir / "Held.SNP");
    Vextrel::HCSendLogFile::existingInstance()->triggerSend();
    while (countCommand(server->requests(), "sendLogMessages") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("OK\n", checkUploads(server->recordPath(), R"(
assert data == ['held text', 'after text'], data
)"));
    Vextrel::HCSendLogFile::destroyInstance();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(stored.empty());
}

TEST_F(LogUploadTest, AFileIsTriedThreeTimesAndStays) {
    std::vector<std::wstring> stored;
    std::ofstream(dir / "kept.SNP") << "text";
    stored.push_back(widen(dir / "kept.SNP"));
    Vextrel::HCSendLogFile::setStoreForTesting(
        {[&] { return stored.front(); },
         [&](const std::wstring& path) { return std::erase(stored, path) == 1; }});
    Vextrel::HCSendLogFile::setCommandPosterForTesting(postToHostLink);
    Vextrel::HCSendLogFile::setDelaysForTesting(0, 10, 10000);
    start("\"sendLogMessages\": {\"status\": 500}", "{\"body\": \"\"}");
    // Each try ends as a failure: refused by the server, or not posted at all while the host link
    // is still starting (then it never reaches the server).
    const std::wstring failure = L"[HCSendLogFile] Got log file send failure event ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (logger->count(failure) < 3) {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Vextrel::HCSendLogFile* sender = Vextrel::HCSendLogFile::existingInstance();
    ASSERT_NE(nullptr, sender);
    sender->shutdown();
    EXPECT_TRUE(sender->join(10000));
    EXPECT_EQ(3u, logger->count(failure));
    const size_t requests = countCommand(server->requests(), "sendLogMessages");
    EXPECT_GE(requests, 1u);
    EXPECT_LE(requests, 3u);
    Vextrel::HCSendLogFile::destroyInstance();
    EXPECT_EQ(1u, stored.size());
}

} // namespace
