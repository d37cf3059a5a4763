// The site survey over real PMS nodes and a speech node played by the test: menu levels and
// rows, ratings and sizes, the statistics refusal without a driver interface (and the statistics
// with one the test gives), the throughput test against a `socat` echo and a corrupting Python
// echo, an unreachable echo host, and the ping test to 127.0.0.1 and to a pinger that never answers.
#include "lib_vextrel/SITESURVEY/SURVEY.h"
#include "lib_vextrel/SITESURVEY/SurveyInternal.h"

#include "LoadableModules/VextrelIPM/tests/library/COMMutils/UtilsTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/SITESURVEY/Speaker.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using surveytest::Speaker;

// True once something accepts connections on the loopback port (bounded).
bool listening(uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = testsupport::loopbackAddress(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::yield();
    }
    return false;
}

// An echo that flips one byte of every packet past its header.
constexpr const char* CORRUPTING_ECHO = R"(
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(4)
while True:
    peer, _ = server.accept()
    data = b""
    while True:
        chunk = peer.recv(65536)
        if not chunk:
            break
        data += chunk
        while len(data) >= 8:
            size = int.from_bytes(data[0:4], "little")
            if len(data) < size:
                break
            packet = bytearray(data[:size])
            packet[size - 1] ^= 0xFF
            peer.sendall(bytes(packet))
            data = data[size:]
    peer.close()
)";

class SurveyTest : public utilstest::UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        Survey::resetMenus();
        speaker = std::make_unique<Speaker>();
    }
    void TearDown() override {
        SURVEY_stopThroughput();
        SURVEY_stopPing();
        EXPECT_TRUE(Survey::waitTestsEnded(15000));
        SURVEY_stopStatistics();
        Survey::stopSpeakNotifier();
        Survey::setDriverStatsSource(nullptr);
        Survey::setEchoSender(nullptr);
        speaker.reset();
        UtilsTest::TearDown();
    }
    void useEcho(uint16_t port) {
        environment->set(L"Radio.MediaConnectStatus", L"Connected"); // hosts are checked only then
        setParam(L"SiteSurvey_Throughput_HostID", L"127.0.0.1");
        setParam(L"SiteSurvey_Throughput_Port", std::to_wstring(port));
    }

    std::unique_ptr<Speaker> speaker;
};

TEST_F(SurveyTest, MenuLevelsStopAtFiveAndTheMainMenuHasNoWayBack) {
    static const SURVEY_MENU_ITEM ONE_ROW[] = {{"row", nullptr, nullptr, nullptr, nullptr},
                                               {nullptr, nullptr, nullptr, nullptr, nullptr}};
    for (int level = 1; level <= 5; ++level)
        EXPECT_STREQ(SURVEY_pushMenu(ONE_ROW, "help"), "help") << level;
    EXPECT_EQ(SURVEY_pushMenu(ONE_ROW, "sixth"), nullptr);
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tUnable to call menu <sixth>")) << fieldDebug->dump();
    EXPECT_EQ(Survey::menuDepth(), 5);
    for (int level = 1; level <= 5; ++level)
        SURVEY_popMenu();
    const char* mainHelp = SURVEY_popMenu();
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tAttempt to return from main menu"));
    EXPECT_EQ(std::string(mainHelp).rfind("Main Menu, ", 0), 0u);
    EXPECT_STREQ(SURVEY_currentRowName(), "Site Diagnostics");

    // Yellow in the main menu does nothing; plus and minus wrap over its two rows.
    const PMS_MSG_HEADER yellow{0, 0, 6000, 0, 0};
    SURVEY_handleButton(&yellow, nullptr);
    EXPECT_EQ(Survey::menuDepth(), 0);
    const PMS_MSG_HEADER plus{0, 0, 6001, 0, 0};
    const PMS_MSG_HEADER minus{0, 0, 6002, 0, 0};
    const PMS_MSG_HEADER operatorButton{0, 0, 6003, 0, 0};
    SURVEY_handleButton(&plus, nullptr);
    EXPECT_STREQ(SURVEY_currentRowName(), "Site Survey");
    SURVEY_handleButton(&plus, nullptr);
    EXPECT_STREQ(SURVEY_currentRowName(), "Site Diagnostics");
    SURVEY_handleButton(&minus, nullptr);
    EXPECT_STREQ(SURVEY_currentRowName(), "Site Survey");
    SURVEY_handleButton(&minus, nullptr);
    // The operator opens the diagnostics menu, whose minus wraps to its last row.
    SURVEY_handleButton(&operatorButton, nullptr);
    EXPECT_EQ(Survey::menuDepth(), 1);
    SURVEY_handleButton(&minus, nullptr);
    EXPECT_STREQ(SURVEY_currentRowName(), "Ping Test");
    SURVEY_handleButton(&yellow, nullptr);
    EXPECT_EQ(Survey::menuDepth(), 0);
    const PMS_MSG_HEADER other{0, 0, 6005, 0, 0};
    SURVEY_handleButton(&other, nullptr);
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tUnhandled PMS Message (6005)"));
}

// An output stream at 11025 Hz whose blocks play after two more looks at it; it notes how many
// texts the speech node had heard when each block came and when the last one had played.
class PlayingStream : public bridgetest::FakeOutputStream {
public:
    explicit PlayingStream(Speaker& speaker) : FakeOutputStream(16, 2048), m_speaker(speaker) {}
    int32_t getSampleRate() override { return 11025; }
    int32_t getNumPendingBuffers() override {
        if (m_pending > 0 && --m_pending == 0)
            heardWhenPlayed = static_cast<int>(m_speaker.texts().size());
        return m_pending;
    }
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        heardWhenGiven.push_back(m_speaker.texts().size());
        m_pending = 3;
        FakeOutputStream::receiveAudio(std::move(token));
    }
    std::vector<size_t> heardWhenGiven;
    int heardWhenPlayed = -1;

private:
    Speaker& m_speaker;
    int m_pending = 0;
};

TEST_F(SurveyTest, ASessionPlaysSilenceToTheEndBeforeItsWelcome) {
    auto stream = std::make_shared<PlayingStream>(*speaker);
    record->outputAudioStream = stream;
    ASSERT_EQ(0, SPK_speechOutInitialize());
    SURVEY_start();
    EXPECT_TRUE(speaker->waitFor("^Welcome to the Bron theim are F Analysis Tool, Main Menu, "))
        << speaker->dump();
    // 255 bytes of 16-bit samples at the stream's own rate: 127 zero samples in one block, given
    // and played before the welcome was asked for.
    ASSERT_EQ(stream->written.size(), 1u);
    const auto& bytes = downcastToRawPacket(stream->written[0])->data.buffer;
    EXPECT_EQ(bytes, std::vector<uint8_t>(254, 0));
    EXPECT_EQ(stream->heardWhenGiven, std::vector<size_t>{0});
    EXPECT_EQ(stream->heardWhenPlayed, 0);
    SPK_speechOutCleanUp();
}

TEST_F(SurveyTest, RatingsAndSizeTexts) {
    const SURVEY_THRESHOLDS descending{1, 30, 20, 10};
    const struct {
        int32_t value;
        const char* rating;
    } ratings[] = {{35, "Great"}, {30, "Great"}, {20, "Good"}, {15, "Fair"}, {10, "Fair"}, {5, "Poor"}};
    for (const auto& r : ratings)
        EXPECT_STREQ(SURVEY_rating(&descending, r.value), r.rating) << r.value;
    const SURVEY_THRESHOLDS invalid{0, 30, 20, 10};
    EXPECT_STREQ(SURVEY_rating(&invalid, 35), "");
    const SURVEY_THRESHOLDS throughput{1, 50, 35, 10};
    EXPECT_STREQ(SURVEY_rating(&throughput, 40), "Good");

    // Seven presses of plus from the menu's start.
    SURVEY_openThroughputMenu();
    std::vector<std::string> sizes;
    for (int press = 0; press < 7; ++press)
        sizes.push_back(SURVEY_nextThroughputSize());
    EXPECT_EQ(sizes, (std::vector<std::string>{"16 kay bytes", "64 kay bytes", "128 bytes", "256 bytes",
                                               "512 bytes", "1 kay bytes", "4 kay bytes"}));
    EXPECT_STREQ(SURVEY_previousThroughputSize(), "1 kay bytes");
}

TEST_F(SurveyTest, StatisticsAreRefusedWithoutADriverInterface) {
    setParam(L"SiteSurvey_Background", L"1");
    SURVEY_backgroundReport();
    EXPECT_TRUE(
        fieldDebug->contains(L"SURVEY:\tCan not enable driver statistics, radio type is not supported"))
        << fieldDebug->dump();
    // Once the gatherer found no interface the report has nothing to say.
    fieldDebug->clear();
    SURVEY_backgroundReport();
    EXPECT_EQ(fieldDebug->count(L"SURVEY:"), 0u) << fieldDebug->dump();

    EXPECT_STREQ(SURVEY_openDriverStatistics(),
                 "Can not enable driver statistics, radio type is not supported");
    EXPECT_EQ(Survey::menuDepth(), 0);
    EXPECT_EQ(SURVEY_startStatistics(0x20, SURVEY_MODE_BACKGROUND), 0); // no statistic bit
}

// A driver interface with every operation, answering fixed figures.
int32_t apText(char* buffer, int32_t size) {
    std::snprintf(buffer, static_cast<size_t>(size), "AP-7");
    return 1;
}
int32_t strength(int32_t* percent, int32_t* value) {
    *percent = 40;
    *value = 1;
    return 1;
}
int32_t single(int32_t* value) {
    *value = 12;
    return 1;
}
const RADIO_DRIVER_STATS_INTERFACE FULL_DRIVER{nullptr, nullptr, apText, strength, single, single, single};

TEST_F(SurveyTest, WithADriverTheStatisticsMaskDefaultsToAllAndTheBackgroundReportRuns) {
    Survey::setDriverStatsSource([] { return &FULL_DRIVER; });
    setParam(L"SiteSurvey_DriverStats_Mask1", L"32"); // 0x20: no statistic bit, taken as 0x1F
    setParam(L"SiteSurvey_Background", L"1");
    SURVEY_backgroundReport();
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tStarting Radio Statistics Report")) << fieldDebug->dump();
    for (uint32_t bit = SURVEY_STAT_ACCESS_POINT; bit <= SURVEY_STAT_SNR; bit <<= 1)
        EXPECT_EQ(SURVEY_isStatisticEnabled(bit), 1) << bit;
    SURVEY_backgroundReport();
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tAccess Point:\t AP-7")) << fieldDebug->dump();
    setParam(L"SiteSurvey_Background", L"0");
    SURVEY_backgroundReport();
    EXPECT_TRUE(fieldDebug->contains(L"SURVEY:\tStopping Radio Statistics Report"));
    EXPECT_EQ(SURVEY_isStatisticEnabled(SURVEY_STAT_ALL), 0);
}

TEST_F(SurveyTest, ThroughputAgainstAnEchoSpeaksTheRatingUntilStopped) {
    const uint16_t port = testsupport::freeLoopbackPort();
    auto echo = testsupport::ChildProcess::start(
        {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "PIPE"}, {});
    ASSERT_TRUE(listening(port));
    useEcho(port);
    SURVEY_openThroughputMenu();
    EXPECT_STREQ(SURVEY_startThroughput(), "Starting Throughput Test");
    // Loopback is far above the default thresholds (50, 35, 10 kilobytes per second).
    EXPECT_TRUE(speaker->waitFor("^Packet size 4 kay bytes Great$")) << speaker->dump();
    EXPECT_TRUE(fieldDebug->waitFor(L"Transferred ")) << fieldDebug->dump();

    // A new size is applied by the operator button while the test runs.
    SURVEY_nextThroughputSize();
    EXPECT_STREQ(SURVEY_startThroughput(), "Packet Size Saved");
    EXPECT_TRUE(speaker->waitFor("^Packet size 16 kay bytes Great$")) << speaker->dump();

    EXPECT_EQ(SURVEY_throughputBack(), nullptr); // stops the running test, says nothing
    EXPECT_TRUE(speaker->waitFor("^Threw put Test Complete$")) << speaker->dump();
    EXPECT_TRUE(Survey::waitTestsEnded(15000));
    for (const std::string& text : speaker->texts())
        EXPECT_EQ(text.find("Data Corruption"), std::string::npos);
}

TEST_F(SurveyTest, ThroughputWithoutThresholdsSpeaksTheRateItself) {
    const uint16_t port = testsupport::freeLoopbackPort();
    auto echo = testsupport::ChildProcess::start(
        {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "PIPE"}, {});
    ASSERT_TRUE(listening(port));
    useEcho(port);
    setParam(L"SiteSurvey_Throughput_Good", L"60"); // not below great: not valid
    SURVEY_openThroughputMenu();
    SURVEY_startThroughput();
    EXPECT_TRUE(speaker->waitFor("^Packet size 4 kay bytes [0-9]+\\.[0-9] kay$")) << speaker->dump();
}

TEST_F(SurveyTest, ACorruptingEchoIsHeard) {
    const uint16_t port = testsupport::freeLoopbackPort();
    auto echo =
        testsupport::ChildProcess::start({"python3", "-c", CORRUPTING_ECHO, std::to_string(port)}, {});
    ASSERT_TRUE(listening(port));
    useEcho(port);
    SURVEY_openThroughputMenu();
    SURVEY_startThroughput();
    EXPECT_TRUE(speaker->waitFor("^Data Corruption$")) << speaker->dump();
}

TEST_F(SurveyTest, AnUnreachableEchoHostFailsAndIsTriedAgain) {
    // A port held bound without listening: connections to it are refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    useEcho(ntohs(address.sin_port));
    SURVEY_openThroughputMenu();
    SURVEY_startThroughput();
    EXPECT_TRUE(speaker->waitFor("^Packet size 4 kay bytes Connect Failure$")) << speaker->dump();
    EXPECT_TRUE(speaker->waitFor("^Connecting$")) << speaker->dump();
    EXPECT_TRUE(speaker->waitFor("^Connect Failure$")) << speaker->dump();
    SURVEY_stopThroughput();
    EXPECT_TRUE(Survey::waitTestsEnded(15000));
    ::close(held);
}

TEST_F(SurveyTest, PingOfLoopbackAnswersAtTheFirstTry) {
    setParam(L"SiteSurvey_Ping_HostID", L"127.0.0.1");
    EXPECT_EQ(std::string(SURVEY_openPingMenu()).rfind("Ping Test Menu", 0), 0u);
    EXPECT_STREQ(SURVEY_startPing(), "Starting Ping Test");
    EXPECT_TRUE(speaker->waitFor("^Packet Size 512 bytes$")) << speaker->dump();
    EXPECT_TRUE(speaker->waitFor("^Ping Response first try$")) << speaker->dump();
    // The largest size, applied while the test runs.
    SURVEY_nextPingSize();
    EXPECT_STREQ(SURVEY_nextPingSize(), "2 kay bytes");
    EXPECT_STREQ(SURVEY_startPing(), "Packet Size Saved");
    EXPECT_TRUE(speaker->waitFor("^Packet Size 2 kay bytes$")) << speaker->dump();
    EXPECT_TRUE(speaker->waitForCount("^Ping Response first try$", 3)) << speaker->dump();
    EXPECT_STREQ(SURVEY_pingBack(), "Stopping Ping Test");
    EXPECT_TRUE(speaker->waitFor("^Ping test complete$")) << speaker->dump();
}

TEST_F(SurveyTest, APingHostThatNeverAnswersFailsAfterTheRetries) {
    setParam(L"SiteSurvey_Ping_HostID", L"127.0.0.1");
    auto attempts = std::make_shared<std::atomic<int>>(0);
    Survey::setEchoSender([attempts](uint32_t, const void*, size_t, uint32_t) {
        ++*attempts;
        return false;
    });
    SURVEY_openPingMenu();
    SURVEY_startPing();
    EXPECT_TRUE(speaker->waitFor("^Ping Fail$")) << speaker->dump();
    // The thread waits a second after speaking before the next series.
    EXPECT_EQ(attempts->load(), 5);
}

} // namespace
