// The web server module: its settings, the service registered while it runs and removed at
// shutdown, and settings it refuses.
#include "Platform/WebServer/WebServerModule.h"
#include "Platform/WebServer/tests/WebServerTestSupport.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestDataRoot.h"

namespace {

using namespace webservertest;
using DidaruzuDovodoro::Platform::WebServer::WebServerModule;

// Binding this reference calls processDataRoot() during static initialisation, ahead of the test
// bodies that use getConfigMgr(). Nothing reads the name afterwards, hence maybe_unused.
[[maybe_unused]] auto& g_dataRoot = testsupport::processDataRoot();

class WebServerModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameter overrides the item passed to configure(), so a leftover WebServerPort would
        // silently replace the port a test chooses.
        getConfigMgr()->deleteParamFromAllSources(L"WebServerPort");
        m_module.setLogger(m_logger);
        m_module.setServiceDirectory(m_directory);
    }
    // Runs after a failed ASSERT too, so the "nope" that one test sets can't reach the next.
    void TearDown() override { getConfigMgr()->deleteParamFromAllSources(L"WebServerPort"); }

    std::shared_ptr<WS::WebServerProxyServiceV1> lookup() {
        return DidaruzuDovodoro::lookupService<WS::WebServerProxyServiceV1>(
            m_directory, WS::WebServerProxyServiceV1::REGISTRATION_NAME);
    }

    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>(
        testsupport::CapturingLogger::Options{.subLoggers = testsupport::CapturingLogger::SubLoggers::Self});
    std::shared_ptr<testsupport::MapServiceDirectory> m_directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    // Declared last, so it is destroyed first, while the fixture still holds the logger and the
    // directory.
    WebServerModule m_module;
};

TEST_F(WebServerModuleTest, TheServiceIsRegisteredWhileTheModuleRunsAndServes) {
    // Port 0 lets the system choose a free port, so the test can't collide with another listener;
    // the real number comes from getPort() below.
    m_module.configure({{L"WebServerPort", L"0"}, {L"WebServerAddress", L"127.0.0.1"}});
    m_module.registerServices();
    auto service = lookup();
    ASSERT_NE(service, nullptr) << m_logger->dump();
    ASSERT_EQ(service, m_module.getService());
    const uint16_t port = m_module.getService()->getPort();
    EXPECT_TRUE(m_logger->contains(L"Web server listening on 127.0.0.1:" + std::to_wstring(port)));

    PageFolder pages;
    ASSERT_FALSE(
        service->addStaticContentDirectory(L"/app", L"Pages", L"", pages.wideFolder(), true).empty());
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/app/").body, "<html>index</html>");

    m_module.shutdown();
    EXPECT_EQ(lookup(), nullptr);
    // Stricter than the lookup above: shutdown() must leave no entry under some other name either.
    EXPECT_TRUE(m_directory->services.empty());
    // With no connection curl prints 000 as its code, which becomes 0; -1 would instead mean that
    // curl did not end in time.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/app/").status, 0) << "no longer listening";
}

TEST_F(WebServerModuleTest, PortSettings) {
    // -1 stands for "no value". Blanks around the number are accepted, while an empty text, a
    // sign, trailing letters or anything above 65535 is refused: 65535 passes, 65536 does not.
    const std::pair<std::wstring, int> cases[] = {
        {L"0", 0},   {L" 8080 ", 8080}, {L"65535", 65535}, {L"65536", -1},
        {L"-1", -1}, {L"80x", -1},      {L"", -1},         {L"123456", -1},
    };
    for (const auto& [text, expected] : cases) {
        const auto port = WebServerModule::parsePort(text);
        EXPECT_EQ(port ? *port : -1, expected);
    }
}

TEST_F(WebServerModuleTest, RefusedSettingsLeaveTheServiceUnregistered) {
    m_module.configure({{L"WebServerPort", L"70000"}});
    m_module.registerServices();
    EXPECT_EQ(lookup(), nullptr);
    EXPECT_TRUE(m_logger->contains(L"Web server not configured: WebServerPort 70000 is not a port number"));

    // A configuration parameter overrides the item.
    ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"WebServerPort", L"nope"), 0);
    WebServerModule other;
    other.setLogger(m_logger);
    other.setServiceDirectory(m_directory);
    // The item alone would be valid here, so a message that names "nope" proves the parameter was
    // the value used.
    other.configure({{L"WebServerPort", L"0"}});
    other.registerServices();
    EXPECT_EQ(lookup(), nullptr);
    EXPECT_TRUE(m_logger->contains(L"WebServerPort nope is not a port number"));

    WebServerModule open;
    open.setLogger(m_logger);
    open.setServiceDirectory(m_directory);
    // Without this the module would stop at the bad port and never reach the address check.
    getConfigMgr()->deleteParamFromAllSources(L"WebServerPort");
    // An address off loopback needs a secret and none is given, so the settings parse but start()
    // returns false.
    open.configure({{L"WebServerAddress", L"0.0.0.0"}});
    open.registerServices();
    EXPECT_EQ(lookup(), nullptr);
    EXPECT_TRUE(m_logger->contains(L"Web server not registered: it did not start"));
    // shutdown() also has to cope with a module whose server never started.
    open.shutdown();
}

} // namespace
