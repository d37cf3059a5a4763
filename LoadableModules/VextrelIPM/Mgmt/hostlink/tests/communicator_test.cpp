// The communicators against the fake management server: the transfer status of every kind of
// reply and failure, HTTPS trust, the reply handed back, the proxy's half-close protocol with its
// time-out, and aborting a transfer in progress.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/HostLinkTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "lib_vextrel/COMM/CommInternal.h"

#include <fstream>

namespace {

using DidaruzuDovodoro::OSIL::widen;

const auto& g_root = testsupport::processDataRoot();

const std::string DOCUMENT =
    "<?xml version=\"1.0\"?>\n<terminalCommand serialNumber=\"S1\" commandID=\"7\">\n"
    "    <command>\n        <getTeamList/>\n    </command>\n</terminalCommand>\n";

// A port nothing listens on.
uint16_t closedPort() {
    auto probe = testsupport::run(
        {"python3", "-c",
         "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])"});
    return static_cast<uint16_t>(std::stoi(probe.output));
}

class CommunicatorTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        set(L"UsePingForHostReachable", L"2");
        Vextrel::Comm::resetReachability();
    }
    void TearDown() override {
        Vextrel::Comm::resetReachability();
        HostLinkTest::TearDown();
    }
    std::unique_ptr<Vextrel::HTTPCommunicator> http(uint16_t port, const std::string& path,
                                                    bool https = false,
                                                    const std::wstring& host = L"127.0.0.1") {
        return std::make_unique<Vextrel::HTTPCommunicator>(host, port, widen(path), logger, https);
    }
    // Runs the transfer on a thread of its own, aborting it once the server has had that many
    // requests.
    int32_t sendAndAbort(Vextrel::Communicator& communicator, const testsupport::FakeMgmtServer& fake,
                         size_t requests = 1) {
        struct Sender : DidaruzuDovodoro::OSIL::Thread {
            Sender(Vextrel::Communicator& c, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
                : Thread(std::move(logger), "test sender"), communicator(c) {}
            uint32_t run() override {
                std::string reply;
                status = communicator.sendCommand(DOCUMENT, reply);
                return 0;
            }
            Vextrel::Communicator& communicator;
            int32_t status = 0;
        } sender(communicator, logger);
        sender.resume();
        EXPECT_EQ(requests, fake.awaitRequests(requests).size());
        communicator.abortTransfers();
        EXPECT_TRUE(sender.join(10000));
        return sender.status;
    }
};

TEST_F(CommunicatorTest, HttpStatusesMapToTransferStatuses) {
    testsupport::FakeMgmtServer fake = startServer();
    ASSERT_TRUE(fake.ready());
    set(L"HCCommunicationTimeoutSeconds", L"1");
    set(L"HCLowSpeedLimitBytes", L"1000");
    struct Case {
        const char* query;
        int32_t status;
    };
    const Case cases[] = {
        {"status=200&body=ok", Vextrel::TRANSFER_SUCCESS},
        {"status=204", Vextrel::TRANSFER_FILE_NOT_FOUND_ERR},
        {"status=403&body=no", Vextrel::TRANSFER_FORBIDDEN},
        {"status=404&body=gone", Vextrel::TRANSFER_FILE_NOT_FOUND_ERR},
        {"status=408", Vextrel::TRANSFER_TIMEOUT_ERR},
        {"status=503", Vextrel::TRANSFER_TIMEOUT_ERR},
        {"status=500", Vextrel::TRANSFER_SYSTEM_ERR},
        {"status=302&body=elsewhere", Vextrel::TRANSFER_SYSTEM_ERR},
        {"delay=30", Vextrel::TRANSFER_TIMEOUT_ERR},
        {"stall=30&size=1000&stallAfter=10", Vextrel::TRANSFER_TIMEOUT_ERR},
        {"status=200&size=100&truncate=10", Vextrel::TRANSFER_SYSTEM_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto communicator = http(fake.port, std::string("/Harborstaple/Tmgr?") + c.query);
        std::string reply;
        // The second transfer reuses the handle of the first.
        EXPECT_EQ(c.status, communicator->sendCommand(DOCUMENT, reply)) << logger->dump();
        EXPECT_EQ(c.status, communicator->sendCommand(DOCUMENT, reply));
    }
    // Every request was a POST of the document.
    for (const std::string& line : fake.requests()) {
        EXPECT_NE(std::string::npos, line.find("\"method\": \"POST\"")) << line;
        EXPECT_NE(std::string::npos, line.find("\"command\": \"getTeamList\"")) << line;
    }
    EXPECT_TRUE(logger->contains(L"[sendCommand]Received Unknown HTTP_STATUS :404"));
    EXPECT_TRUE(logger->contains(L"[sendCommand]Set TRANSFER_FILE_NOT_FOUND"));
}

TEST_F(CommunicatorTest, TheReplyComesBackWhateverTheCode) {
    testsupport::FakeMgmtServer fake = startServer();
    ASSERT_TRUE(fake.ready());
    auto communicator = http(fake.port, "/x");
    std::string reply;
    EXPECT_EQ(Vextrel::TRANSFER_FILE_NOT_FOUND_ERR, communicator->sendCommand(DOCUMENT, reply));
    // The default reply of an unknown path is an empty 404; a 404 body is handed back.
    auto withBody = http(fake.port, "/x?status=404&body=not%20here");
    EXPECT_EQ(Vextrel::TRANSFER_FILE_NOT_FOUND_ERR, withBody->sendCommand(DOCUMENT, reply));
    EXPECT_EQ("not here", reply);
    // A reply over the cap is refused.
    set(L"HCMaxReplyBytes", L"1000");
    auto capped = http(fake.port, "/x?size=1001");
    reply = "kept";
    EXPECT_EQ(Vextrel::TRANSFER_SYSTEM_ERR, capped->sendCommand(DOCUMENT, reply));
    EXPECT_EQ("kept", reply);
    auto fits = http(fake.port, "/x?size=1000");
    EXPECT_EQ(Vextrel::TRANSFER_SUCCESS, fits->sendCommand(DOCUMENT, reply));
    EXPECT_EQ(1000u, reply.size());
}

TEST_F(CommunicatorTest, FailuresBeforeAnyConnection) {
    testsupport::FakeMgmtServer fake = startServer();
    ASSERT_TRUE(fake.ready());
    std::string reply;
    for (int port : {0, 70000}) {
        Vextrel::HTTPCommunicator communicator(L"127.0.0.1", port, L"/x", logger, false);
        environment->set(L"Radio.MediaConnectStatus", L"disconnected");
        EXPECT_EQ(Vextrel::TRANSFER_SYSTEM_ERR, communicator.sendCommand(DOCUMENT, reply));
        EXPECT_TRUE(logger->contains(L"[sendCommand] Invalid HTTP port :" + std::to_wstring(port)));
    }
    // The radio is down: a server elsewhere is not tried.
    EXPECT_EQ(Vextrel::TRANSFER_HOST_NOT_REACHABLE,
              http(fake.port, "/x", false, L"192.0.2.1")->sendCommand(DOCUMENT, reply));
    EXPECT_TRUE(logger->contains(L"[sendCommand]Transfer Failed, Host Not Reachable (Network Disconnected)"));
    Vextrel::ProxyCommunicator proxy(fake.port, logger);
    EXPECT_EQ(Vextrel::TRANSFER_HOST_NOT_REACHABLE, proxy.sendCommand(DOCUMENT, reply));
    EXPECT_TRUE(fake.requests().empty());
    environment->set(L"Radio.MediaConnectStatus", L"connected");
    // Down: nothing listens.
    EXPECT_EQ(Vextrel::TRANSFER_HOST_NOT_REACHABLE, http(closedPort(), "/x")->sendCommand(DOCUMENT, reply));
    EXPECT_EQ(Vextrel::TRANSFER_HOST_NOT_REACHABLE,
              http(fake.port, "/x", false, L"no-such-host.invalid")->sendCommand(DOCUMENT, reply));
}

// A machine with no adapter but loopback: the radio counts as disconnected, yet a server on the
// machine itself is reached.
TEST_F(CommunicatorTest, AServerOnThisMachineIsReachedWhileTheRadioIsDown) {
    testsupport::FakeMgmtServer fake = startServer();
    ASSERT_TRUE(fake.ready());
    environment->set(L"Radio.MediaConnectStatus", L"disconnected");
    std::string reply;
    size_t sent = 0;
    for (const wchar_t* host : {L"127.0.0.1", L"localhost"}) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(host));
        EXPECT_EQ(Vextrel::TRANSFER_SUCCESS,
                  http(fake.port, "/x?body=ok", false, host)->sendCommand(DOCUMENT, reply));
        EXPECT_EQ("ok", reply);
        EXPECT_EQ(++sent, fake.requests().size());
    }
    EXPECT_FALSE(logger->contains(L"Network Disconnected")) << logger->dump();
}

// The host of a URL as libcurl gives it, for the foundation's loopback predicate.
TEST(HostLinkLoopback, UrlHostsForTheLoopbackPredicate) {
    EXPECT_EQ("127.0.0.1", Vextrel::HostLink::urlHost("http://127.0.0.1:8080/Harborstaple/Tmgr?a=b"));
    EXPECT_TRUE(DidaruzuDovodoro::OSIL::isLoopbackHost(Vextrel::HostLink::urlHost("https://[::1]:443/x")));
    EXPECT_TRUE(DidaruzuDovodoro::OSIL::isLoopbackHost(Vextrel::HostLink::urlHost("http://LOCALHOST/x")));
    EXPECT_EQ("files.example", Vextrel::HostLink::urlHost("https://user@files.example/x"));
    EXPECT_EQ("", Vextrel::HostLink::urlHost("not a url"));
}

TEST_F(CommunicatorTest, HttpsTrustsOnlyVerifiedPeers) {
    hostlinktest::HttpsPeers peers(dir.str());
    ASSERT_TRUE(peers.ready());
    const testsupport::FakeMgmtServer& fake = peers.trusted;
    const testsupport::FakeMgmtServer& wrongHost = peers.wrongHost;
    std::string reply;
    EXPECT_EQ(Vextrel::TRANSFER_SYSTEM_ERR,
              http(fake.port, "/x?body=hi", true)->sendCommand(DOCUMENT, reply));
    // Plain HTTP to the TLS port is no way around it.
    EXPECT_NE(Vextrel::TRANSFER_SUCCESS, http(fake.port, "/x?body=hi", false)->sendCommand(DOCUMENT, reply));
    set(L"HCCaFile", widen(fake.certificate()));
    EXPECT_EQ(Vextrel::TRANSFER_SUCCESS, http(fake.port, "/x?body=hi", true)->sendCommand(DOCUMENT, reply));
    EXPECT_EQ("hi", reply);
    set(L"HCCaFile", widen(wrongHost.certificate()));
    EXPECT_EQ(Vextrel::TRANSFER_SYSTEM_ERR,
              http(wrongHost.port, "/x?body=hi", true)->sendCommand(DOCUMENT, reply));
}

TEST_F(CommunicatorTest, AbortEndsATransferInProgressAndEveryLaterOne) {
    testsupport::FakeMgmtServer fake = startServer();
    ASSERT_TRUE(fake.ready());
    auto communicator = http(fake.port, "/x?delay=60");
    EXPECT_EQ(Vextrel::TRANSFER_ABORTED, sendAndAbort(*communicator, fake));
    std::string reply;
    EXPECT_EQ(Vextrel::TRANSFER_ABORTED, communicator->sendCommand(DOCUMENT, reply));
    EXPECT_EQ(1u, fake.requests().size());
}

class ProxyTest : public CommunicatorTest {
protected:
    testsupport::FakeMgmtServer proxyPeer(const std::string& scenario) {
        const std::string path = dir / "proxy.json";
        std::ofstream(path) << scenario;
        testsupport::FakeMgmtServer::Options options;
        options.scenario = path;
        options.more = {"--proxy"};
        return startServer(options);
    }
};

TEST_F(ProxyTest, ReplyUntilTheProxyCloses) {
    auto peer = proxyPeer(R"({"commands": {"getTeamList": {"body": "<reply commandID=\"{commandID}\"/>"}}})");
    ASSERT_TRUE(peer.ready());
    Vextrel::ProxyCommunicator proxy(peer.port, logger);
    std::string reply;
    EXPECT_EQ(Vextrel::TRANSFER_SUCCESS, proxy.sendCommand(DOCUMENT, reply));
    EXPECT_EQ("<reply commandID=\"7\"/>", reply);
    const auto requests = peer.awaitRequests(1);
    ASSERT_EQ(1u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("\"command\": \"getTeamList\""));
    // A refused connection.
    Vextrel::ProxyCommunicator refused(closedPort(), logger);
    EXPECT_EQ(Vextrel::TRANSFER_FAILURE, refused.sendCommand(DOCUMENT, reply));
    EXPECT_TRUE(logger->contains(L"[sendCommand] TRANSFER_FAILURE, Socket Connect = -1"));
}

TEST_F(ProxyTest, ASilentProxyTimesOutAndAbortEndsTheWait) {
    auto peer = proxyPeer(R"({"default": {"stall": 60}})");
    ASSERT_TRUE(peer.ready());
    set(L"HCCommunicationTimeoutSeconds", L"1");
    Vextrel::ProxyCommunicator proxy(peer.port, logger);
    std::string reply;
    EXPECT_EQ(Vextrel::TRANSFER_TIMEOUT_ERR, proxy.sendCommand(DOCUMENT, reply));
    set(L"HCCommunicationTimeoutSeconds", L"60");
    Vextrel::ProxyCommunicator patient(peer.port, logger);
    EXPECT_EQ(Vextrel::TRANSFER_ABORTED, sendAndAbort(patient, peer, 2));
    EXPECT_EQ(Vextrel::TRANSFER_ABORTED, patient.sendCommand(DOCUMENT, reply));
}

} // namespace
