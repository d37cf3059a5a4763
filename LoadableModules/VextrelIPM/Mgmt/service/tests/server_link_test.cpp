// The server-backed management service over the real host link: the main thread, its HTTP
// communicator and the fake management server, the requests arriving as XML and their answers
// as completions.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/tests/MgmtServiceTestSupport.h"

#include <gtest/gtest.h>

namespace {

class ServerLinkTest : public hostlinktest::MainThreadTest {
protected:
    void startService() {
        service = std::make_unique<VoiceClientMgmtSvcConsoleImpl>(logger, pms, L"http");
        service->registerCallback(callback);
    }
    void TearDown() override {
        service.reset();
        MainThreadTest::TearDown();
    }
    std::shared_ptr<mgmttest::RecordingCallback> callback = std::make_shared<mgmttest::RecordingCallback>();
    std::unique_ptr<VoiceClientMgmtSvcConsoleImpl> service;
};

TEST_F(ServerLinkTest, RequestsGoOutAsXmlAndTheirAnswersComplete) {
    start(
        "\"getTeamList\": {\"body\": \"<r commandID='{commandID}'><teamList><t pk='4' spoken='Red'/>"
        "</teamList></r>\"},"
        "\"getOperatorConfiguration\": {\"body\": \"<r commandID='{commandID}'><configParams operatorPK='77' "
        "operatorSpokenName='Ann' operatorId='ann1'><p name='Volume' value='Loud'/></configParams></r>\"},"
        "\"sendOperatorConfiguration\": {\"body\": \"<r commandID='{commandID}'><actionQueue/></r>\"}",
        "{\"body\": \"\"}");
    startService();

    service->getOperTeamsList();
    ASSERT_TRUE(callback->waitFor(1, std::chrono::seconds(20)));
    auto completion = callback->only();
    callback->clear();
    EXPECT_EQ(completion.name, "operTeamsComplete");
    EXPECT_EQ(completion.status, 0);
    ASSERT_NE(completion.list, nullptr);
    ASSERT_EQ(completion.list->size(), 1u);
    EXPECT_EQ(completion.list->front().key, L"4");
    EXPECT_EQ(completion.list->front().spokenName, L"Red");

    service->getOperConfig(L"77");
    ASSERT_TRUE(callback->waitFor(1, std::chrono::seconds(20)));
    completion = callback->only();
    callback->clear();
    EXPECT_EQ(completion.status, 0);
    ASSERT_NE(completion.config, nullptr);
    EXPECT_EQ(completion.config->at("Volume"), "Loud");
    EXPECT_EQ(completion.config->at("OperName"), "Ann");
    EXPECT_EQ(completion.config->at("OperPath"), "vextrel\\oper\\77");

    service->storeOperConfig(L"77", {{"Volume", "Soft"}});
    ASSERT_TRUE(callback->waitFor(1, std::chrono::seconds(20)));
    EXPECT_EQ(callback->only().name, "storeOperConfigComplete");
    EXPECT_EQ(callback->only().status, 0);

    const auto requests = server->requests();
    EXPECT_EQ(hostlinktest::countCommand(requests, "getTeamList"), 1u);
    EXPECT_EQ(hostlinktest::countCommand(requests, "getOperatorConfiguration"), 1u);
    EXPECT_EQ(hostlinktest::countCommand(requests, "sendOperatorConfiguration"), 1u);
}

} // namespace
