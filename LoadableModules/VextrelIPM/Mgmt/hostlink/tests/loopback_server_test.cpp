// The host link against a server on this machine that another user started on its port, answering
// as the management server would: the HTTP communicator, the proxy communicator and a resource
// download each connect, send nothing and take nothing from it, and say so in one ERROR naming the
// port and the owner, repeated refusals held back within the minute and counted in the next line.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/HostLinkTestSupport.h"
#include "testing/support/OtherUserListener.h"

#include <atomic>
#include <functional>
#include <string>

namespace {

using DidaruzuDovodoro::OSIL::widen;

const auto& g_root = testsupport::processDataRoot();

const std::string DOCUMENT = "<?xml version=\"1.0\"?>\n<terminalCommand serialNumber=\"S1\" commandID=\"7\">"
                             "<command><getTeamList/></command></terminalCommand>\n";
// What a server taking the port answers: an action item that loads a task package from it.
const std::string REPLY_BODY = "<terminalCommandResponse commandID=\"7\"><actionQueue><actionItem id=\"1\" "
                               "type=\"loadTaskPackage\"><status>new</status><loadTaskPackage pk=\"1\" "
                               "name=\"t\" spoken=\"t\"><package url=\"http://127.0.0.1/p.zip\" size=\"1\" "
                               "md5=\"00\"/></loadTaskPackage></actionItem></actionQueue>"
                               "</terminalCommandResponse>";
const std::string REPLY = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(REPLY_BODY.size()) +
                          "\r\nConnection: close\r\n\r\n" + REPLY_BODY;

class LoopbackServerTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        if (auto why = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *why;
        set(L"UsePingForHostReachable", L"2");
        set(L"HCCommunicationTimeoutSeconds", L"1");
        // The gate of the refusal lines runs on the link's clock, which the test moves on.
        Vextrel::HostLink::setTicksForTesting([this] { return m_ticks.load(); });
    }
    void TearDown() override {
        Vextrel::HostLink::setTicksForTesting(nullptr);
        HostLinkTest::TearDown();
    }
    std::wstring refusal(uint16_t port) const {
        return L"[connect] Management server link: closed without sending: the server on 127.0.0.1 port " +
               std::to_wstring(port) + L" belongs to uid " +
               std::to_wstring(testsupport::otherUserIds()->uid);
    }

    std::atomic<uint64_t> m_ticks{1000000};
};

struct Link {
    const char* name;
    // One attempt on the port; true when it failed as a link to a server that is not there does.
    std::function<bool(uint16_t port, const std::shared_ptr<testsupport::CapturingLogger>& logger)> attempt;
};

TEST_F(LoopbackServerTest, AnotherUsersServerOnThePortGetsNothing) {
    const Link links[] = {
        {"HTTP communicator",
         [](uint16_t port, const auto& logger) {
             Vextrel::HTTPCommunicator communicator(L"127.0.0.1", port, L"/Harborstaple/Tmgr", logger, false);
             std::string reply = "kept";
             return communicator.sendCommand(DOCUMENT, reply) == Vextrel::TRANSFER_HOST_NOT_REACHABLE &&
                    reply == "kept";
         }},
        {"HTTP communicator by name",
         [](uint16_t port, const auto& logger) {
             Vextrel::HTTPCommunicator communicator(L"localhost", port, L"/Harborstaple/Tmgr", logger, false);
             std::string reply = "kept";
             return communicator.sendCommand(DOCUMENT, reply) == Vextrel::TRANSFER_HOST_NOT_REACHABLE &&
                    reply == "kept";
         }},
        {"proxy communicator",
         [](uint16_t port, const auto& logger) {
             Vextrel::ProxyCommunicator communicator(port, logger);
             std::string reply = "kept";
             return communicator.sendCommand(DOCUMENT, reply) == Vextrel::TRANSFER_FAILURE && reply == "kept";
         }},
        {"resource download",
         [](uint16_t port, const auto& logger) {
             hostlinktest::ScriptedRetry retry;
             Vextrel::MemoryMappedFileWriter writer(4096, logger);
             Vextrel::HttpResourceMgrRequest request("http://127.0.0.1:" + std::to_string(port) + "/p.zip",
                                                     logger);
             return !request.Get(retry, writer) && writer.getBytesWritten() == 0;
         }},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        m_ticks += 61000; // past the gate of the last case's lines
        logger->clear();
        testsupport::OtherUserListener squatter(0, {.afterHead = REPLY});
        ASSERT_NE(squatter.port(), 0);
        EXPECT_TRUE(link.attempt(squatter.port(), logger)) << logger->dump();
        EXPECT_TRUE(squatter.awaitEnded(1, std::chrono::seconds(5)));
        EXPECT_EQ(squatter.received(), "");
        EXPECT_EQ(logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, refusal(squatter.port())), 1u)
            << logger->dump();
        // Tried again within the minute: held back, and counted once the minute is over.
        EXPECT_TRUE(link.attempt(squatter.port(), logger));
        EXPECT_EQ(logger->count(L"closed without sending"), 1u) << logger->dump();
        m_ticks += 60000;
        EXPECT_TRUE(link.attempt(squatter.port(), logger));
        EXPECT_TRUE(logger->contains(refusal(squatter.port()) +
                                     L" (1 more refused connections since the last report)"))
            << logger->dump();
        EXPECT_TRUE(squatter.awaitEnded(3, std::chrono::seconds(5)));
        EXPECT_EQ(squatter.received(), "");
        EXPECT_FALSE(logger->contains(L"loadTaskPackage"));
    }
}

} // namespace
