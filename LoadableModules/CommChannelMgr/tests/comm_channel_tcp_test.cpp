// Tests of the network printer channel against loopback printer peers: printing, address and
// wi-fi failures, bounded connects and writes, detection probes and status listeners.
#include "LoadableModules/CommChannelMgr/CommChannelTcp.h"
#include "LoadableModules/CommChannelMgr/TcpClientSocket.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/tests/CommTestSupport.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>

using namespace DidaruzuDovodoro;
using commtest::LoopbackPrinter;

namespace {

// Checks the network printer channel against real loopback sockets. The fixture supplies a fake
// environment for the wi-fi state and registers a StatusRecorder, which keeps statuses in order of
// arrival: 0 unknown, 1 reachable, 2 unreachable. A typical test sets an address through
// configure(), which makes the channel check the printer within the same call, and then prints or
// probes. Results are read from return values or exception texts, from the status and type, from
// the recorded sequence and from the bytes the peer received.
class StatusRecorder : public NetworkPrinterStatusListenerV1 {
public:
    void onStatusChanged(int status) override {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(status);
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
    std::mutex mutex;
    std::vector<int> statuses;
};

// Returns the message of a failed send. A send that succeeds gives a text that matches none of the
// expected errors, and an exception of another type passes through to fail the test.
std::string transmissionError(CommChannelMgr::CommChannelTcp& channel, const std::string& data) {
    try {
        channel.send(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    } catch (const CommChannelTransmissionError& e) {
        return e.what();
    }
    return "(no error)";
}

class TcpChannelTest : public ::testing::Test {
protected:
    TcpChannelTest() {
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        // The channel does not keep its listeners alive, so the fixture's own pointer is what
        // keeps the recorder registered.
        channel.registerListener(recorder);
    }

    // Builds a further channel on the same logger and directory but with its own time limits. The
    // recorder is not registered with it, so its status changes do not show up in seen().
    std::shared_ptr<CommChannelMgr::CommChannelTcp> makeChannel(CommChannelMgr::TcpChannelTimeouts timeouts) {
        return std::make_shared<CommChannelMgr::CommChannelTcp>(logger, directory, L"", timeouts);
    }

    // Passes host and port in one call, so that the channel sees one complete address change.
    void configure(const std::wstring& host, const std::wstring& port) {
        channel.setConfig({{L"Tcp_Hostname", host}, {L"Tcp_Port", port}});
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = commtest::makeRecordingLogger();
    std::shared_ptr<ServiceDirectoryV1> directory = commtest::makeServiceDirectory();
    std::shared_ptr<commtest::FakeEnvironment> environment = std::make_shared<commtest::FakeEnvironment>();
    std::shared_ptr<StatusRecorder> recorder = std::make_shared<StatusRecorder>();
    // The probe's answer may be late on a loaded machine (the suite runs in parallel): a printer that
    // answers must be heard; only the silent printer waits the whole time.
    CommChannelMgr::TcpChannelTimeouts shortTimeouts{1000, 1000, 2000};
    // Declared last because it is built from the logger, directory and timeouts above, and is
    // destroyed before them.
    CommChannelMgr::CommChannelTcp channel{logger, directory, L"", shortTimeouts};
};

TEST_F(TcpChannelTest, SendDeliversEveryByteOnItsOwnConnection) {
    LoopbackPrinter printer(LoopbackPrinter::Mode::Sink);
    configure(L"127.0.0.1", printer.portText());
    ASSERT_TRUE(printer.waitForConnections(1)) << "the new address is checked without probes";

    std::string job = "^XA^FO50,50^FDHello^FS^XZ";
    // A NUL inside the job shows that the length decides what is sent, not a terminator. The
    // 100000 bytes after it take the peer many reads of at most 4096 bytes.
    job.push_back('\0');
    job += std::string(100000, '\x7F');
    const int result =
        channel.send(reinterpret_cast<const unsigned char*>(job.data()), static_cast<int>(job.size()));
    EXPECT_EQ(result, static_cast<int>(job.size()));
    // An empty job is no error: it still opens a connection, sends nothing and returns 0.
    EXPECT_EQ(channel.send(nullptr, 0), 0);

    // One connection for the address check and one for each of the two sends.
    ASSERT_TRUE(printer.waitForConnections(3));
    const auto received = printer.received();
    EXPECT_EQ(received[0], "") << "the check sends nothing";
    EXPECT_EQ(received[1], job);
    EXPECT_EQ(received[2], "");
    EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_REACHABLE);
    // Neither the address check nor a print sends probes, so the type stays undetected.
    EXPECT_EQ(channel.getPrinterType(), NETWORK_PRINTER_TYPE_UNDETECTED);
    // setConfig: unknown, then reachable; each print reports reachable again.
    EXPECT_EQ(recorder->seen(), (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(TcpChannelTest, InvalidAddressFailsEverySendWithStatusUnreachable) {
    // Ports 0 and 65536 lie just outside the valid range of 1 to 65535, while 91x0 starts with
    // digits but is not a number as a whole.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"127.0.0.1", L"0"}, {L"127.0.0.1", L"65536"}, {L"127.0.0.1", L"91x0"},
        {L"127.0.0.1", L""},  {L"127.0.0.1", L"-1"},    {L"", L"9100"},
    };
    for (const auto& [host, port] : cases) {
        SCOPED_TRACE(std::string(host.begin(), host.end()) + ":" + std::string(port.begin(), port.end()));
        // An invalid address is stored without an exception; the failure shows in the status here
        // and as an error on each send.
        configure(host, port);
        EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE) << "the check fails too";
        EXPECT_EQ(channel.getPrinterType(), NETWORK_PRINTER_TYPE_UNDETECTED);
        EXPECT_EQ(transmissionError(channel, "x"), "unable to parse network printer address");
        EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE);
    }
    EXPECT_TRUE(logger->contains(L"Unable to print; invalid network printer address 127.0.0.1:65536."));
}

TEST(TcpAddress, DottedHostsAndNamesBuildTheSameAddress) {
    sockaddr_in dotted{}, named{};
    // 65535 and 1 are the two ends of the accepted port range. The fields hold network byte order,
    // so ntohs is needed before comparing.
    ASSERT_TRUE(CommChannelMgr::buildPrinterAddress(L"127.0.0.1", L"65535", dotted));
    ASSERT_TRUE(CommChannelMgr::buildPrinterAddress(L"localhost", L"1", named));
    EXPECT_EQ(dotted.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(named.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(dotted.sin_port), 65535);
    EXPECT_EQ(ntohs(named.sin_port), 1);
    // Control bytes are written as hex codes and printable ones stay as they are, so 1B, v, 0A
    // gives one code, the letter and another code.
    EXPECT_EQ(CommChannelMgr::bytesAsText(reinterpret_cast<const unsigned char*>("\x1Bv\n"), 3),
              L"<0x1B>v<0x0A>");
}

TEST_F(TcpChannelTest, WifiDownFailsThePrintAndLeavesThePrinterUnchecked) {
    LoopbackPrinter printer(LoopbackPrinter::Mode::Sink);
    // Set before the address, because the check made by configure() already depends on the media
    // status.
    environment->setMediaStatus(L"disconnected");
    configure(L"127.0.0.1", printer.portText());
    EXPECT_EQ(transmissionError(channel, "job"), "wi-fi network unavailable for TCP printing channel.");
    EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_UNKNOWN);
    EXPECT_EQ(channel.checkPrinter(), NETWORK_PRINTER_TYPE_NOT_CHECKED);
    // Setting the address reports unknown twice, once for the new address and once for the check
    // that could not run. The failed print and checkPrinter() add one report each, which makes
    // four.
    EXPECT_EQ(recorder->seen(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(printer.connectionCount(), 0);

    // Upper case counts as connected too, like the lower-case default of the fake environment.
    environment->setMediaStatus(L"CONNECTED");
    EXPECT_EQ(channel.send(reinterpret_cast<const unsigned char*>("job"), 3), 3);
    // The check skipped while wi-fi was down is not made up for, so the job is the first
    // connection the peer sees, at index 0.
    ASSERT_TRUE(printer.waitForConnections(1));
    EXPECT_EQ(printer.received()[0], "job");
}

TEST_F(TcpChannelTest, MissingEnvironmentServiceCountsAsNoNetwork) {
    directory->deregisterServiceName(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    // No peer is needed at this port, since the channel gives up before it tries to connect.
    configure(L"127.0.0.1", L"9100");
    EXPECT_EQ(transmissionError(channel, "job"), "wi-fi network unavailable for TCP printing channel.");
}

TEST_F(TcpChannelTest, RefusedConnectionFailsWithStatusUnreachable) {
    configure(L"127.0.0.1", std::to_wstring(commtest::closedLoopbackPort()));
    EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE);
    EXPECT_EQ(transmissionError(channel, "job"), "unable to connect to network printer.");
    EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE);
    // Undetected rather than not checked: a connection was tried and failed, whereas with wi-fi
    // down no attempt is made.
    EXPECT_EQ(channel.checkPrinter(), NETWORK_PRINTER_TYPE_UNDETECTED);
}

TEST_F(TcpChannelTest, PrinterThatStopsReadingFailsTheJobWithinTheSendBound) {
    LoopbackPrinter printer(LoopbackPrinter::Mode::NeverRead);
    // Long enough that scheduling noise on a busy machine stays well inside the 2x margin below.
    const int budgetMs = 1000;
    auto bounded = makeChannel({1000, budgetMs, 300});
    bounded->setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}});
    // Waits for the accept, because this mode never records a finished connection. The peer stays
    // with this first connection, the address check, so the job's connection is completed by the
    // kernel's listen queue and its data only fills socket buffers.
    ASSERT_TRUE(printer.waitForAccepted(1));
    // Far more than the loopback socket buffers hold.
    const std::string job(64 * 1024 * 1024, 'P');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transmissionError(*bounded, job), "transmit failed to network printer.");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The budget runs from the last progress, not anew after every partial send.
    EXPECT_GE(elapsed, std::chrono::milliseconds(budgetMs));
    // With a budget of 1000 ms the send has to fail between 1000 and 2000 ms after the start.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2 * budgetMs));
    EXPECT_EQ(bounded->getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE);

    const std::wstring prefix = L"Unable to print; transmit failed to network printer at 127.0.0.1:" +
                                printer.portText() + L" (sent ";
    // The number of bytes sent varies from run to run, so the line is found by its fixed
    // beginning; rfind with position 0 matches only at the start of the text.
    const auto errors = logger->texts(LOG_LEVEL_ERROR);
    const auto line = std::find_if(errors.begin(), errors.end(),
                                   [&](const std::wstring& text) { return text.rfind(prefix, 0) == 0; });
    ASSERT_NE(line, errors.end()) << "no transmit failure logged";
    // stoll stops at the first character that is not a digit, which leaves the count alone. Its
    // length in digits then tells where the fixed rest of the line begins.
    const long long sent = std::stoll(line->substr(prefix.size()));
    // Some bytes fitted into the buffers but not all, so the failure came in the middle of the
    // job.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<long long>(job.size()));
    // 64 * 1024 * 1024 is 67108864, the full size of the job.
    EXPECT_EQ(line->substr(prefix.size() + std::to_wstring(sent).size()), L" of 67108864 bytes).");
}

TEST_F(TcpChannelTest, SameAddressAgainDoesNotCheckThePrinter) {
    LoopbackPrinter printer(LoopbackPrinter::Mode::Sink);
    configure(L"127.0.0.1", printer.portText());
    ASSERT_TRUE(printer.waitForConnections(1));
    // Cleared so that only the messages of the second setConfig() are compared.
    logger->clear();

    // Host and port are unchanged and the extra key is not part of the address, so no new check
    // may start.
    channel.setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}, {L"Other", L"x"}});
    EXPECT_EQ(logger->texts(LOG_LEVEL_INFO),
              std::vector<std::wstring>{L"Configuring and Checking Network Printer "});
    // Still just the unknown and reachable reports from the first configuration.
    EXPECT_EQ(recorder->seen().size(), 2u);

    CommChannelConfig out{{L"Baud", L"9600"}, {L"Tcp_Port", L"1"}};
    // Writes the two address keys over the caller's map: Baud stays, Tcp_Port changes from 1 to
    // the real port, and Tcp_Hostname is added.
    channel.getConfig(out);
    EXPECT_EQ(out,
              (CommChannelConfig{
                  {L"Baud", L"9600"}, {L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}}));

    channel.resetConfig();
    channel.getConfig(out);
    EXPECT_EQ(out[L"Tcp_Hostname"], L"");
    EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_REACHABLE) << "reset leaves the status";
}

TEST_F(TcpChannelTest, ReceiveIsUnsupported) {
    unsigned char buffer[8];
    // The caller gets 0 bytes and no exception; the refusal appears only in the log.
    EXPECT_EQ(channel.receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(logger->texts(LOG_LEVEL_ERROR),
              std::vector<std::wstring>{
                  L"CommChannelTcp::receive called; TCP comm channels do not support receive()."});
    EXPECT_FALSE(channel.purge());
}

struct ProbeCase {
    LoopbackPrinter::Mode mode;
    int expectedType;
    // Everything the peer reads on the probing connection, so both probes joined together when the
    // first one gets no answer.
    std::string expectedBytes;
};

TEST_F(TcpChannelTest, ProbesDetectThePrinterType) {
    // The explicit length keeps the trailing NUL, which a plain literal would lose: ESC, v and NUL
    // make 3 bytes.
    const std::string zebra("\x1Bv\0", 3);
    // The tags are sent as literal text, three times five characters, and the trailing NUL makes
    // 16 bytes.
    const std::string kelvaron("<STX><ENQ><ETX>\0", 16);
    const std::vector<ProbeCase> cases = {
        {LoopbackPrinter::Mode::AnswerFirst, NETWORK_PRINTER_TYPE_ZEBRA, zebra},
        {LoopbackPrinter::Mode::AnswerSecond, NETWORK_PRINTER_TYPE_KELVARON_LABEL, zebra + kelvaron},
        {LoopbackPrinter::Mode::Silent, NETWORK_PRINTER_TYPE_UNDETECTED, zebra + kelvaron},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.expectedType);
        LoopbackPrinter printer(c.mode);
        configure(L"127.0.0.1", printer.portText());
        // Waits for the address check to end first, so that it takes index 0 and the probing
        // connection index 1.
        ASSERT_TRUE(printer.waitForConnections(1));
        // Cleared in each round, so the log checks after the loop see only the last case, the
        // silent printer.
        logger->clear();

        EXPECT_EQ(channel.checkPrinter(), c.expectedType);
        EXPECT_EQ(channel.getStatus(), NETWORK_PRINTER_STATUS_REACHABLE)
            << "a printer that does not answer is reachable";
        ASSERT_TRUE(printer.waitForConnections(2));
        EXPECT_EQ(printer.received()[1], c.expectedBytes);
    }
    EXPECT_TRUE(logger->contains(L"Network Printer could not be detected"));
    EXPECT_TRUE(logger->contains(L"SOCKET: Timeout attempting to read from socket "));
}

TEST_F(TcpChannelTest, ProbeAnswerIsLoggedEscaped) {
    LoopbackPrinter printer(LoopbackPrinter::Mode::AnswerFirst);
    configure(L"127.0.0.1", printer.portText());
    EXPECT_EQ(channel.checkPrinter(), NETWORK_PRINTER_TYPE_ZEBRA);
    EXPECT_TRUE(logger->contains(L"Trying to detect ZEBRA printer by sending command <0x1B>v"));
    // The peer's four bytes, 02, O, K and 03, appear with the control bytes as hex codes, so the
    // log line stays readable.
    EXPECT_TRUE(logger->contains(L"Data received from the printer is <0x02>OK<0x03>"));
    EXPECT_TRUE(logger->contains(L"Found Network Printer TYPE - ZEBRA"));
}

TEST_F(TcpChannelTest, ListenersAreKeptOnceAndExpiredOnesDropped) {
    auto second = std::make_shared<StatusRecorder>();
    auto gone = std::make_shared<StatusRecorder>();
    channel.registerListener(recorder); // again: still one entry
    channel.registerListener(second);
    channel.registerListener(gone);
    // Observes the listener without owning it, to show later that the channel did not keep it
    // alive.
    std::weak_ptr<StatusRecorder> goneRef = gone;
    gone.reset();
    channel.unregisterListener(second);

    // Port 0 fails without a peer and gives a fixed sequence, unknown and then unreachable. A
    // recorder registered twice would have seen each of them twice.
    configure(L"127.0.0.1", L"0");
    EXPECT_EQ(recorder->seen(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(second->seen().empty());
    EXPECT_TRUE(goneRef.expired());
}

TEST_F(TcpChannelTest, ConnectToAnUnresponsiveHostIsBounded) {
    // A listener whose accept queue is full drops further connection requests, so the connect
    // waits for the bound.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    // A backlog of 0 keeps the accept queue as short as possible, so a few connections fill it.
    ASSERT_EQ(::listen(fd, 0), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::vector<CommChannelMgr::TcpClientSocket> fillers(4);
    for (auto& filler : fillers) {
        ASSERT_TRUE(filler.create());
        // The result is ignored, since the attempts beyond the queue are expected to time out
        // after 100 ms. The sockets stay in the vector until the test ends, which keeps the queue
        // full.
        filler.connect(address, 100);
    }

    auto bounded = makeChannel({200, 1000, 300});
    const auto start = std::chrono::steady_clock::now();
    // The address check connects within this call, so the measured time covers the whole connect
    // attempt.
    bounded->setConfig(
        {{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", std::to_wstring(ntohs(address.sin_port))}});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(bounded->getStatus(), NETWORK_PRINTER_STATUS_UNREACHABLE);
    // The lower limit sits a little under the 200 ms connect bound to allow for timer slack, and
    // shows that the connect waited instead of being refused at once. The upper one leaves room
    // for a busy machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    ::close(fd);
}

} // namespace
