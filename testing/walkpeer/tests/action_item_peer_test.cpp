// The walk's action-item peer over a real PMS service: each order parks an item of the kind the
// dialogue unparks, posts its message to "V_DIALOG" with the token, and reports each status the
// item is given; malformed orders are refused; orders arrive over the loopback port.
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "testing/support/CapturingLogger.h"
#include "testing/walkpeer/ActionItemPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

namespace {

using DidaruzuDovodoro::LoggerRegistryServiceV1;
using DidaruzuDovodoro::PmsServiceV1;
using testsupport::CapturingLogger;
using walkpeer::ActionItemPeer;

class QuietLoggerRegistry : public LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring&) override {
        return std::make_shared<CapturingLogger>();
    }
};

struct ActionItemPeerTest : ::testing::Test {
    void SetUp() override {
        directory->registerService(PmsServiceV1::REGISTRATION_NAME, pms);
        DidaruzuDovodoro::setPmsService(pms);
        ASSERT_EQ(pms->connect(L"V_DIALOG", 64, &dialogue), PMS_SUCCESS);
    }
    void TearDown() override { DidaruzuDovodoro::setPmsService(nullptr); }

    // The token of a "posted TOKEN" answer; -1 for any other answer.
    static int32_t tokenOf(const std::string& answer) {
        std::smatch match;
        return std::regex_match(answer, match, std::regex("posted (\\d+)")) ? std::stoi(match[1]) : -1;
    }
    // The next message of the dialogue's node: its type and the token it carries.
    std::pair<uint16_t, int32_t> received() {
        PMS_MSG_HEADER header{};
        char body[64] = {};
        EXPECT_EQ(pms->receive(dialogue, &header, body, 5000), PMS_SUCCESS);
        int32_t token = -1;
        if (header.dataLen == sizeof token)
            std::memcpy(&token, body, sizeof token);
        return {header.msgType, token};
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory =
        std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(LoggerRegistryServiceV1::REGISTRATION_NAME,
                                                                   std::make_shared<QuietLoggerRegistry>());
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pms =
        std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(logger);
    uint16_t dialogue = 0;
    ActionItemPeer peer{logger, directory};
};

TEST_F(ActionItemPeerTest, EachOrderPostsItsMessageWithAnItemOfItsKindAndRecordsItsStatuses) {
    // Each kind: the order, its message, and the parked item's check and status setter.
    struct Case {
        std::string order;
        uint16_t type;
        std::function<std::function<void(int32_t)>(int32_t token)> unpark;
    };
    const Case cases[] = {
        {"operator 42 Olga", 1001,
         [](int32_t token) -> std::function<void(int32_t)> {
             auto item = PMS_UnparkAs<std::shared_ptr<Vextrel::OperatorLoadActionItem>>(token);
             EXPECT_EQ(item->getOperatorName(), "Olga");
             EXPECT_EQ(item->getOperatorPk(), 42);
             return [item](int32_t status) { item->setStatus(status); };
         }},
        {"task 7 picking http://127.0.0.1/task.zip 99", 1002,
         [](int32_t token) -> std::function<void(int32_t)> {
             auto item = PMS_UnparkAs<std::shared_ptr<Vextrel::LoadTaskActionItem>>(token);
             EXPECT_EQ(item->getTaskPk(), 7);
             EXPECT_EQ(item->getTaskName(), "picking");
             EXPECT_EQ(item->getUrl(), "http://127.0.0.1/task.zip");
             EXPECT_EQ(item->getSize(), 99);
             return [item](int32_t status) { item->setStatus(status); };
         }},
        {"voice VoiceModule_null_1.module 1053 0b86b49d299ba634f3c5d87b19951c86", 1073,
         [](int32_t token) -> std::function<void(int32_t)> {
             auto item = PMS_UnparkAs<std::shared_ptr<Vextrel::LoadVoiceModuleActionItem>>(token);
             EXPECT_EQ(item->getFileName(), "VoiceModule_null_1.module");
             EXPECT_EQ(item->getSize(), 1053);
             EXPECT_EQ(item->getMd5(), "0b86b49d299ba634f3c5d87b19951c86");
             return [item](int32_t status) { item->setStatus(status); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const int32_t token = tokenOf(peer.handle(c.order));
        ASSERT_GE(token, 0);
        const auto [type, carried] = received();
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(carried, token);
        const auto setStatus = c.unpark(token);
        const std::string prefix = "statuses " + std::to_string(token);
        EXPECT_EQ(peer.handle(prefix), prefix);
        setStatus(84);
        EXPECT_EQ(peer.handle(prefix), prefix + " 84");
        // A status set again unchanged is one status; each change is another.
        setStatus(84);
        setStatus(85);
        EXPECT_EQ(peer.handle(prefix), prefix + " 84 85");
    }
}

TEST_F(ActionItemPeerTest, MalformedOrdersAreRefusedAndPostNothing) {
    for (const char* order : {"operator Olga", "operator 1", "task 7 picking", "voice a.module x md5",
                              "statuses", "statuses 4999", "frobnicate", "Operator 1 Olga"}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(peer.handle(order).rfind("error ", 0), 0u) << peer.handle(order);
    }
    PMS_MSG_HEADER header{};
    EXPECT_EQ(pms->peekMessage(dialogue, &header, 0), PMS_NO_MESSAGE);
}

TEST_F(ActionItemPeerTest, WithoutAPmsServiceAnOrderFails) {
    directory->deregisterService(pms);
    EXPECT_EQ(peer.handle("operator 42 Olga"), "error no PMS service");
}

TEST_F(ActionItemPeerTest, OrdersArriveOverTheLoopbackPortOneALine) {
    ASSERT_TRUE(peer.listen());
    std::wsmatch match;
    const std::wregex listening(L"Action item peer: listening on 127\\.0\\.0\\.1:(\\d+)");
    const auto lines = logger->texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::wstring& text) {
        return std::regex_match(text, listening);
    });
    ASSERT_NE(line, lines.end()) << logger->dump();
    ASSERT_TRUE(std::regex_match(*line, match, listening));
    peer.resume();

    const int link = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(match[1].str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string order = "operator 9991922 Anna\r\n";
    ASSERT_EQ(::send(link, order.data(), order.size(), 0), static_cast<ssize_t>(order.size()));
    std::string answer;
    char c = 0;
    while (::recv(link, &c, 1, 0) == 1 && c != '\n')
        answer += c;
    ::close(link);

    const int32_t token = tokenOf(answer);
    ASSERT_GE(token, 0) << answer;
    EXPECT_EQ(received(), std::make_pair(uint16_t{1001}, token));
    peer.stop();
    EXPECT_TRUE(peer.join(10000));
}

} // namespace
