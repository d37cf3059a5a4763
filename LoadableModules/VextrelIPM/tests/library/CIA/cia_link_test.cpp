// The diagnostics link against a fake PC tool in Python on loopback: the connect handshake, the
// PC's configuration of levels, events and queriable answers in their packets, queries and a file
// upload whose CRC the tool computes on its own, captured speech, and malformed PC input.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/CIA/CiaInternal.h"
#include "lib_vextrel/CIA/tests/CiaPcTool.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace {

using ciatest::PcTool;
using ciatest::Record;
const auto& g_root = testsupport::processDataRoot();

using ciatest::le16;
using ciatest::query;

// Answers with the files the test names; nothing else.
class TestQueriables : public CIAQueriablesInterface {
public:
    void getSoftwareVersion(char* buffer, size_t size) override {
        std::snprintf(buffer, size, "%s", "9.8.7");
    }
    // The link's thread asks on a query that the PC tool relays: ordered by a peer ThreadSanitizer
    // cannot see, so the name is kept under a lock.
    void getTaskPackageFile(char* buffer, size_t size) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!taskPackage.empty())
            std::snprintf(buffer, size, "%s", taskPackage.c_str());
    }
    void setTaskPackage(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        taskPackage = path;
    }
    void getTaskEmbeddedFile(char*, size_t) override {}
    void getTaskConfigurationFile(char*, size_t) override {}
    void getCurrentOperator(char*, size_t) override {}
    // Named files as the library finds them: in the module's RAM folder, else its flash folder.
    void getNamedFile(const char* name, char* buffer, size_t size) override {
        library.getNamedFile(name, buffer, size);
    }
    void getSecondNamedFile(const char*, char* buffer, size_t size) override {
        std::snprintf(buffer, size, "%s", "");
    }
    void getInputGainAdjustment(float* gain) override { *gain = 1.5f; }
    void getRadioFacts(char*, size_t, char*, size_t, char*, size_t) override {}
    VextrelCIAQueriablesInterfaceImpl library;

private:
    std::mutex mutex;
    std::string taskPackage;
};

class CiaLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(0, SYSSOCKET_Startup());
        queriables = std::make_shared<TestQueriables>();
        ciatest::startLink(tool, queriables);
    }
    void TearDown() override {
        ciatest::stopLink();
        SYSSOCKET_Shutdown();
        DidaruzuDovodoro::setPmsService(nullptr);
    }

    std::vector<Record> recordsUntil(const std::string& type, uint16_t id) {
        return ciatest::recordsUntil(tool, type, id);
    }

    PcTool tool;
    std::shared_ptr<TestQueriables> queriables;
};

TEST_F(CiaLinkTest, EventsTravelByLevelWithTheirFormattedValuesAndLongTextsWhole) {
    const std::string longText(60, 'x');
    EXPECT_EQ(0, CIA_ReportEvent(0x0601));
    EXPECT_EQ(0, CIA_ReportEvent(0x0206, 7, -3));
    const uint32_t suppressedBefore = Vextrel::Cia::systemRecord().tables[2]->entries[7].suppressed;
    EXPECT_EQ(0, CIA_ReportEvent(0x0207, 1, 2)) << "level 0: counted, not sent";
    EXPECT_EQ(0, CIA_ReportEvent(0x1234, 1)) << "an invalid id is ignored";
    CIA_Error("%s", longText.c_str());

    // The link's own parameter reads report too (0x0706 for the transmit interval): left out.
    std::vector<Record> got;
    for (const Record& r : recordsUntil("a2", CIA_ERROR_EVENT))
        if (r.id != SYSPARAM_EVENT_INT)
            got.push_back(r);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(0x0601, got[0].id);
    EXPECT_EQ("", got[0].text);
    EXPECT_EQ(0x0206, got[1].id);
    EXPECT_EQ("7|-3", got[1].text);
    EXPECT_EQ(CIA_ERROR_EVENT, got[2].id);
    EXPECT_EQ(longText, got[2].text) << "a text of 53 or more characters travels as a heap copy";
    EXPECT_LE(got[0].tick, got[2].tick);
    EXPECT_EQ(suppressedBefore + 1, Vextrel::Cia::systemRecord().tables[2]->entries[7].suppressed);
    tool.command("ack");
}

TEST_F(CiaLinkTest, TextsAroundTheInlineLimitArriveWholeAndLongOnesCutTo255) {
    // Fewer than 53 characters travel inside the message, the others as a heap copy.
    const struct { size_t length, arrives; } cases[] = {{52, 52}, {53, 53}, {255, 255}, {300, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CIA_Error("%s", std::string(c.length, 'a' + char(c.length % 26)).c_str());
        const std::vector<Record> got = recordsUntil("a2", CIA_ERROR_EVENT);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(std::string(c.arrives, 'a' + char(c.length % 26)), got.back().text);
    }
}

TEST_F(CiaLinkTest, QueriesAreAnsweredAndAFileGoesOutInChunksWithTheCrcOfTheWholeFile) {
    testsupport::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 2615; ++i)
        bytes.push_back(char((i * 7 + i / 13) & 0xFF));
    const std::string taskPackage = (dir.path() / "task.tas").string();
    std::ofstream(taskPackage, std::ios::binary) << bytes;
    queriables->setTaskPackage(taskPackage);

    tool.send(query(0x0520, 7));
    ASSERT_TRUE(tool.waitFor("rxack d3"));
    const std::vector<Record> answer = recordsUntil("a3", 0x0520);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(7, answer.back().tag);
    const std::string text = answer.back().text;
    ASSERT_EQ(taskPackage + "|", text.substr(0, text.size() - 4));
    const std::string answeredCrc = text.substr(text.size() - 4);

    tool.send(query(0x0521, 9));
    const auto file = tool.waitFor("file task.tas ");
    ASSERT_TRUE(file);
    std::istringstream fields(*file);
    int tag = 0, chunks = 0;
    size_t size = 0;
    std::string reported, computed, hex;
    fields >> tag >> chunks >> reported >> computed >> size >> hex;
    EXPECT_EQ(9, tag);
    EXPECT_EQ(3, chunks) << "1307, 1307 and 1 bytes";
    EXPECT_EQ(computed, reported) << "the CRC the tool computed itself";
    for (char& c : reported)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(answeredCrc, reported);
    EXPECT_EQ(2615u, size);
    EXPECT_EQ(bytes, ciatest::fromHex(hex));

    // The answer of a queriable that does not exist, and of an event: the error event only.
    for (uint16_t id : {uint16_t(0x0601), uint16_t(0x0E01), uint16_t(0x0299)}) {
        SCOPED_TRACE(id);
        tool.send(query(id, 1));
        const std::vector<Record> error = recordsUntil("a2", CIA_ERROR_EVENT);
        ASSERT_FALSE(error.empty());
        EXPECT_NE(std::string::npos, error.back().text.find("Event instead of queriable"))
            << error.back().text;
    }
}

TEST_F(CiaLinkTest, TheVersionMessageCarriesTheFixedBytesTheSerialNumberTheTickAndTheLocalTime) {
    std::string bytes;
    for (const std::string& line : tool.seen())
        if (line.rfind("versionbytes ", 0) == 0)
            bytes = ciatest::fromHex(line.substr(13));
    ASSERT_GE(bytes.size(), 4u + 1 + 4 + 1);
    EXPECT_EQ(std::string("\xA1\x30\x02\x02", 4), bytes.substr(0, 4));
    const size_t serialEnd = bytes.find('\0', 4);
    ASSERT_NE(std::string::npos, serialEnd);
    EXPECT_LE(serialEnd - 4, 123u);
    const std::string time = bytes.substr(serialEnd + 5);
    ASSERT_FALSE(time.empty());
    EXPECT_EQ('\0', time.back()) << "the time text ends with its NUL";
    EXPECT_TRUE(
        std::regex_match(time.substr(0, time.size() - 1),
                         std::regex(R"([0-9]{1,2}:[0-9]{2}:[0-9]{2}  [0-9]{1,2}/[0-9]{1,2}/[0-9]{4})")))
        << time;
}

TEST_F(CiaLinkTest, CaptureBlocksCarryRawFramesAndFeatureFramesAsLaidOut) {
    const auto word = [](const std::string& b, size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
        return v;
    };
    const auto half = [](const std::string& b, size_t at) {
        return uint16_t(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
    };
    const auto nextCapture = [&]() {
        const auto line = tool.waitFor("packet a4 ");
        if (!line)
            return std::string();
        std::istringstream fields(*line);
        int sequence = 0;
        std::string hex;
        fields >> sequence >> hex;
        return ciatest::fromHex(hex);
    };
    // Mode 0: every raw frame goes out, each as its 20-byte header and its samples.
    int16_t samples[130];
    for (int i = 0; i < 130; ++i)
        samples[i] = int16_t(i - 65);
    {
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(Vextrel::Cia::systemRecord().lock);
        CIA_AddAudioFrame(samples, 130, 41, 0x01020304, 0xBEEF, 130);
        CIA_AddAudioFrame(samples, 130, 42, 7, 8, 130);
    }
    const std::string raw = nextCapture();
    ASSERT_EQ(1u + 2 * (20 + 260), raw.size());
    EXPECT_EQ('\xF0', raw[0]);
    for (size_t n = 0; n < 2; ++n) {
        const size_t at = 1 + n * 280;
        EXPECT_EQ(41 + n, word(raw, at)) << "frame number";
        EXPECT_EQ(n == 0 ? 0x01020304u : 7u, word(raw, at + 4));
        EXPECT_EQ(1u, word(raw, at + 8)) << "marked for sending";
        EXPECT_EQ(n == 0 ? 0xBEEF : 8, half(raw, at + 16));
        EXPECT_EQ(130, half(raw, at + 18));
        EXPECT_EQ(-65, int16_t(half(raw, at + 20)));
        EXPECT_EQ(64, int16_t(half(raw, at + 20 + 2 * 129)));
    }

    // Feature frames wait for 15; a packet carries as many whole 100-byte entries as fit (14).
    uint32_t words[25];
    for (uint32_t frame = 0; frame < 15; ++frame) {
        for (uint32_t i = 0; i < 25; ++i)
            words[i] = frame * 100 + i;
        CIA_AddPreprocessedFrame(words);
    }
    const std::string features = nextCapture();
    ASSERT_EQ(1u + 14 * 100, features.size());
    EXPECT_EQ('\xF1', features[0]);
    for (uint32_t frame = 0; frame < 14; ++frame) {
        EXPECT_EQ(frame * 100, word(features, 1 + frame * 100));
        EXPECT_EQ(frame * 100 + 24, word(features, 1 + frame * 100 + 96));
    }
}

TEST_F(CiaLinkTest, CapturedSpeechGoesOutInEntriesOfAtMost260Samples) {
    std::vector<int16_t> samples(600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i);
    CIA_NextTtsPrompt();
    EXPECT_EQ(0, CIA_AddTtsFrames(samples.data(), uint32_t(samples.size()), 42));
    std::vector<int> counts;
    while (counts.size() < 3) {
        const auto line = tool.waitFor("packet a4 ");
        ASSERT_TRUE(line);
        std::istringstream fields(*line);
        int sequence = 0;
        std::string hex;
        fields >> sequence >> hex;
        const std::string payload = ciatest::fromHex(hex);
        ASSERT_EQ('\xF2', payload[0]);
        const auto byte = [&](size_t i) { return unsigned(static_cast<unsigned char>(payload[i])); };
        EXPECT_EQ(0u, byte(1) | byte(2) << 8 | byte(3) << 16 | byte(4) << 24) << "the first prompt";
        EXPECT_EQ(42u, byte(5));
        const int count = int(byte(9) | byte(10) << 8);
        EXPECT_EQ(size_t(1 + 10 + 2 * count), payload.size());
        EXPECT_EQ(int(counts.size() * 260), int(int16_t(byte(11) | byte(12) << 8))) << "samples in order";
        counts.push_back(count);
    }
    EXPECT_EQ((std::vector<int>{260, 260, 80}), counts);
}

TEST_F(CiaLinkTest, MalformedPcInputIsSkippedOrDroppedAndTheLinkGoesOn) {
    const std::string cases[] = {
        std::string("\x77\xD2"),                        // an unknown byte is skipped
        std::string("\xD0\x77\xD2"),                    // an unknown acknowledged type is the next message
        std::string("\xD2\xD3\x20\x05\x07\xFF\xFF", 7), // query data past the read: dropped
        std::string("\xD2\xD1\x00\x00\xFF\xFF", 6),     // level entries past the read: dropped
        std::string("\xD2\xD1\xFF\xFF\x00\x00\x00", 7), // extra bytes past the read: dropped
        std::string("\xD2\xD0", 2),                     // a cut acknowledgement
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(ciatest::toHex(bytes));
        tool.send(bytes);
        ASSERT_TRUE(tool.waitFor("rxack d2"));
    }
    EXPECT_EQ(0, CIA_ReportEvent(0x0601));
    EXPECT_FALSE(recordsUntil("a2", 0x0601).empty()) << "the connection still carries events";
}

TEST_F(CiaLinkTest, AtMost255PacketsAwaitAnAcknowledgementAndAnAckOpensTheWindowAgain) {
    // One event a packet: each waits for its packet before the next is reported.
    int sequence = -1;
    for (const std::string& line : tool.seen())
        if (line.rfind("packet a2 ", 0) == 0)
            sequence = std::stoi(line.substr(10));
    const int first = sequence + 1;
    const auto nextEventPacket = [&]() -> bool {
        const auto line = tool.waitFor("packet a2 ");
        if (!line)
            return false;
        sequence = std::stoi(*line);
        return true;
    };
    // The link's own parameter reports may take a packet of their own now and then.
    for (int expected = first; expected < 255; ++expected) {
        if (sequence < expected) {
            ASSERT_EQ(0, CIA_ReportEvent(0x0601));
        }
        ASSERT_TRUE(nextEventPacket()) << expected;
        ASSERT_EQ(expected, sequence) << "numbered from 0 after the connect, one by one";
    }
    // The window is full: the next event waits and the terminal asks for an acknowledgement.
    const size_t seenBefore = tool.seen().size();
    ASSERT_EQ(0, CIA_ReportEvent(0x0601));
    ASSERT_TRUE(tool.waitFor("reqack"));
    EXPECT_TRUE(std::none_of(tool.seen().begin() + long(seenBefore), tool.seen().end(),
                             [](const std::string& line) { return line.rfind("packet", 0) == 0; }))
        << "nothing is sent while 255 packets wait";
    tool.send(std::string("\xD0\xA2\x0A", 3));
    ASSERT_TRUE(nextEventPacket());
    EXPECT_EQ(255, sequence) << "the waiting event goes out once sequence 10 is acknowledged";
}

TEST_F(CiaLinkTest, ThePcsAudioModeSetsTheWindowsAndSpeechMarksTheFramesToSend) {
    const struct {
        uint16_t mode;
        uint8_t pre, post;
        uint16_t preFrames, postFrames;
        bool sendAll;
    } cases[] = {
        {1, 2, 1, 169, 84, false},
        {1, 5, 6, 254, 84, false}, // 11 seconds or more: the defaults
        {0, 3, 0, 254, 0, true},
    };
    Vextrel::Cia::SystemRecord& r = Vextrel::Cia::systemRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.pre * 10 + c.post);
        tool.send("\xD1" + le16(0) + le16(0) + le16(0) + le16(c.mode) + std::string(1, char(c.pre)) +
                  std::string(1, char(c.post)));
        ASSERT_TRUE(tool.waitFor("rxack d1"));
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock);
        EXPECT_EQ(c.mode, r.audioMode);
        EXPECT_EQ(c.preFrames, r.preWindowFrames);
        EXPECT_EQ(c.postFrames, r.postWindowFrames);
        EXPECT_EQ(c.sendAll, r.speechTransmit);
    }

    // Mode 1: frames before speech wait unmarked; speech marks them all, and after its end only the
    // post window's frames are marked.
    tool.send("\xD1" + le16(0) + le16(0) + le16(0) + le16(1) + std::string(1, '\0') +
              std::string(1, char(1)));
    ASSERT_TRUE(tool.waitFor("rxack d1"));
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock); // holds back the transmit ticks
    const int16_t samples[130] = {};
    const auto marks = [&] {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < r.raw.size(); ++i)
            out.push_back(Vextrel::Cia::get32(r.raw.at(i) + 8));
        return out;
    };
    CIA_AddAudioFrame(samples, 130, 1, 0, 0, 130);
    CIA_AddAudioFrame(samples, 130, 2, 0, 0, 130);
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), marks());
    CIA_SetSpeechDetectedState(true, 3);
    CIA_AddAudioFrame(samples, 130, 3, 0, 0, 130);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1}), marks());
    CIA_SetSpeechDetectedState(false, 4);
    for (uint32_t frame = 4; frame < 4 + 84 + 2; ++frame)
        CIA_AddAudioFrame(samples, 130, frame, 0, 0, 130);
    const std::vector<uint32_t> after = marks();
    ASSERT_EQ(size_t(3 + 86), after.size());
    EXPECT_EQ(size_t(3 + 84), size_t(std::count(after.begin(), after.end(), 1u))) << "84 post-window frames";
    EXPECT_EQ(0u, after.back());
    EXPECT_EQ(0u, r.postWindowStart) << "the window closed";
}

// The link on a module whose flash and RAM folders the test fills.
class CiaLinkModuleTest : public CiaLinkTest {
protected:
    void SetUp() override {
        record->logger = std::make_shared<DidaruzuDovodoro::NullLogger>(L"VextrelIPM");
        record->fieldDebugLogger = std::make_shared<DidaruzuDovodoro::NullLogger>(L"VextrelIPM.FLDBUG");
        // A serial number of 124 bytes whose last character takes two.
        environment->set(L"Device.Id", std::wstring(122, L'7') + L"\u00e9");
        record->environmentService = environment;
        VextrelApplication::setCurrentApiInterface(record);
        VextrelApplication::acquireModule();
        std::filesystem::create_directories(flash);
        std::filesystem::create_directories(ram);
        VextrelApplication::currentModule()->setDirectories(
            DidaruzuDovodoro::OSIL::widen(flash.string() + "/"),
            DidaruzuDovodoro::OSIL::widen(ram.string() + "/"),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Unpack/").string()),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Modules/").string()));
        CiaLinkTest::SetUp();
    }
    void TearDown() override {
        CiaLinkTest::TearDown();
        VextrelApplication::releaseModule();
        QXLD_releaseApiInterface();
    }
    // The model-list answers (0x0904 and the closing 0x0903) to one query, as "tag text" lines.
    std::vector<std::string> modelList(uint8_t tag, const std::string& prefix) {
        tool.send(query(0x0903, tag, prefix));
        std::vector<std::string> out;
        for (const Record& r : recordsUntil("a3", 0x0903))
            if (r.id == 0x0904 || r.id == 0x0903)
                out.push_back(std::to_string(r.tag) + " " + std::to_string(r.id) + " " + r.text);
        return out;
    }

    testsupport::TempDir base;
    std::filesystem::path flash = base.path() / "Flash";
    std::filesystem::path ram = base.path() / "Ram";
    std::shared_ptr<bridgetest::FakeEnvironment> environment =
        std::make_shared<bridgetest::FakeEnvironment>();
    std::shared_ptr<VextrelApplication::ApiInterface> record =
        std::make_shared<VextrelApplication::ApiInterface>();
};

TEST_F(CiaLinkModuleTest, TheModelListNamesTheOperatorsModelFilesOfEveryKindWithTheirCrcsThenCounts) {
    // Kind 0 (".bt1") only in flash, kind 1 (".bt2") in RAM, where flash's copy is not looked at.
    std::ofstream(flash / "opA_old.bt1") << "123456789";
    std::ofstream(ram / "opA_one.bt2") << "";
    std::ofstream(ram / "opA_two.BT2") << "123456789";
    std::ofstream(flash / "opA_flash.bt2") << "x";
    std::ofstream(ram / "opB_other.bt2") << "x";
    std::ofstream(ram / "opA_note.txt") << "x";
    std::filesystem::create_directories(ram / "sub");
    std::ofstream(ram / "sub" / "opA_inner.bt2") << "x";
    std::ofstream(base.path() / "opA_outside.bt2") << "x";

    // 0x0904 is 2308, 0x0903 2307.
    EXPECT_EQ((std::vector<std::string>{"5 2308 opA_|opA_old.bt1|FEE8", "5 2308 opA_|opA_one.bt2|0000",
                                        "5 2308 opA_|opA_two.BT2|FEE8", "5 2307 3"}),
              modelList(5, "opA_"));
    EXPECT_EQ((std::vector<std::string>{"6 2307 -1"}), modelList(6, "nobody_"))
        << "no model file under the prefix";
    for (const std::string& outside :
         {std::string("../opA_"), std::string("sub/opA_"), std::string("sub\\opA_")}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ((std::vector<std::string>{"7 2307 -1"}), modelList(7, outside))
            << "a prefix naming a folder finds nothing";
    }
}

TEST_F(CiaLinkModuleTest, AnOverlongSerialNumberIsCutTo123BytesBeforeACharacterThatWouldNotFitWhole) {
    std::string serial;
    for (const std::string& line : tool.seen())
        if (line.rfind("versionbytes ", 0) == 0) {
            const std::string bytes = ciatest::fromHex(line.substr(13));
            serial = bytes.substr(4, bytes.find('\0', 4) - 4);
        }
    EXPECT_EQ(std::string(122, '7'), serial);
}

} // namespace
