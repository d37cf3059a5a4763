// The pages over the real loopback web server, with curl as the browser: the long-polled page
// request, the page data with its headers, the static pages and icons, an expired hold.
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessageBrowserQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/tests/WebTestSupport.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "Platform/WebServer/tests/WebServerTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <filesystem>
#include <fstream>

namespace {

using Vextrel::DisplayMessageBrowserQueue;
using webservertest::Curl;
using webservertest::fetch;

// Runs the browser queue against the real web server on the loopback address and checks what an
// HTTP client receives. SetUp fills a module folder with the installed pages, makes the module the
// current one and gives the record a service directory. The start helper then brings up the
// server, registers it in that directory and only afterwards creates the queue, so that the queue
// can find it. A test usually holds a page request, then posts a message or lets the hold run out,
// and reads the reply. TearDown goes the other way: queue, server, module.
class PagesHttpTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        environment->set(L"Device.Id", L"SN-42");
        useEnvironment(bridgetest::Mode::Normal);
        // The module folder holds the pages as the build installs them.
        std::filesystem::copy(VEXTREL_WEB_PAGES, moduleFolder / "html",
                              std::filesystem::copy_options::recursive);
        module = std::make_shared<VextrelApplication::VextrelInProcessModule>(record);
        const std::wstring folder = DidaruzuDovodoro::OSIL::widen(moduleFolder.str() + "/");
        module->setDirectories(folder, folder, folder, folder);
        VextrelApplication::exchangeCurrentModule(module);
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
    }
    void TearDown() override {
        // The queue goes first, so its thread can withdraw the pages while the server is still
        // running.
        queue.reset();
        // There is no server when a test ends before start has made one.
        if (server)
            server->stop();
        VextrelApplication::exchangeCurrentModule(nullptr);
        BridgeTest::TearDown();
    }
    void start(DidaruzuDovodoro::Platform::WebServer::WebServerSettings settings = {}) {
        server = std::make_shared<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl>(
            logger, settings);
        ASSERT_TRUE(server->start()) << logger->dump();
        directory->registerService(DidaruzuDovodoro::WebServer::WebServerProxyServiceV1::REGISTRATION_NAME,
                                   server);
        // The port is asked for only after the server has started.
        base = "http://127.0.0.1:" + std::to_string(server->getPort());
        queue = std::make_shared<DisplayMessageBrowserQueue>(logger);
        queue->start();
        // Registration runs on the queue's own thread, so a request sent straight after the start
        // could come before its page exists.
        ASSERT_TRUE(logger->waitForText(L"Registered dynamic content directory at url /displaydialog/data"))
            << logger->dump();
    }
    // A long-polled page request from the display page, once the queue holds it.
    std::unique_ptr<Curl> heldPageRequest(size_t heldBefore = 0) {
        // The page parameter names what the browser shows at the moment, and the answer depends on
        // it: from the display page the next message gives a refresh.
        auto curl =
            std::make_unique<Curl>(base + "/displaydialog/html?page=/displaydialog/display/display.html");
        // The log line carries the number of held requests, so with none held before, the text to
        // wait for ends in "1 in total".
        EXPECT_TRUE(logger->waitFor(L"ContentProvider extracted a request to /html, " +
                                        std::to_wstring(heldBefore + 1) + L" in total",
                                    1, std::chrono::seconds(10)))
            << logger->dump();
        return curl;
    }

    testsupport::TempDir moduleFolder{"web-module"};
    std::shared_ptr<VextrelApplication::VextrelInProcessModule> module;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl> server;
    std::shared_ptr<DisplayMessageBrowserQueue> queue;
    std::string base;
};

TEST_F(PagesHttpTest, APageRequestIsHeldUntilAMessageArrives) {
    start();
    auto curl = heldPageRequest();
    // The client is still waiting, so no reply has been sent before the message is posted.
    EXPECT_TRUE(curl->running());
    queue->postMessage({L"Go to aisle <b>4</b>", 1});
    const auto reply = curl->finish();
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("display/display/refresh", reply.body);
    EXPECT_EQ("text/plain; charset=UTF-8", reply.header("Content-Type"));
    EXPECT_EQ("no-cache", reply.header("Cache-Control"));

    // The data page answers straight away, so a plain fetch will do where the page request needed
    // a running client.
    const auto data = fetch(base + "/displaydialog/data");
    EXPECT_EQ(200, data.status);
    EXPECT_EQ("text/javascript; charset=UTF-8", data.header("Content-Type"));
    EXPECT_EQ("no-cache", data.header("Pragma"));
    EXPECT_EQ("no-cache", data.header("Cache-Control"));
    EXPECT_EQ("0", data.header("Expires"));
    testsupport::TempDir folder("web-json");
    std::ofstream(folder / "data.json") << data.body;
    // Python's parser serves as an independent check: it exits with an error when the body is not
    // valid JSON.
    const auto tool = testsupport::run({"python3", "-m", "json.tool", folder / "data.json"});
    EXPECT_EQ(0, tool.exitCode) << tool.output << data.body;
    // The search runs on the tool's output because the tool sets its own spacing after the colon,
    // whatever spacing the body has.
    EXPECT_NE(std::string::npos, tool.output.find("\"serialnumber\": \"SN-42\"")) << tool.output;
    // The markup in the posted text must arrive as character references: "<b>" becomes
    // "&lt;b&gt;". The raw body is searched as well, so that no unescaped copy slips by elsewhere.
    EXPECT_NE(std::string::npos, tool.output.find("Go to aisle &lt;b&gt;4&lt;/b&gt;")) << tool.output;
    EXPECT_EQ(std::string::npos, data.body.find("<b>")) << data.body;
}

TEST_F(PagesHttpTest, StaticPagesAndIconsAreServedAndNothingOutsideTheirFolder) {
    start();
    struct Case {
        const char* path;
        int status;
        const char* contentType; // null: not checked
    };
    const Case cases[] = {
        {"/displaydialog/display/display.html", 200, "text/html; charset=UTF-8"},
        {"/templatetraining/training/loading.html", 200, "text/html; charset=UTF-8"},
        {"/templatetraining/training/training.html", 200, "text/html; charset=UTF-8"},
        {"/displaydialog/pages.js", 200, "text/javascript; charset=UTF-8"},
        {"/displaydialog/images/display-dialog.png", 200, "image/png"},
        {"/templatetraining/images/template-training.png", 200, "image/png"},
        {"/displaydialog/", 200, "text/html; charset=UTF-8"},
        {"/displaydialog/../templatetraining/index.html", 0, nullptr},
        {"/displaydialog/nothing.html", 404, nullptr},
    };
    for (const Case& c : cases) {
        // Adds the path to each failure message, since all cases share the same checks.
        SCOPED_TRACE(c.path);
        const auto reply = fetch(base + c.path);
        // A status of 0 in the table means that any error status will do: the path that climbs out
        // of its folder must be refused, but the exact code is left open.
        if (c.status == 0) {
            EXPECT_GE(reply.status, 400);
            continue;
        }
        EXPECT_EQ(c.status, reply.status);
        if (c.contentType) {
            EXPECT_EQ(c.contentType, reply.header("Content-Type"));
        }
    }
}

TEST_F(PagesHttpTest, AnExpiredHoldIsClosedWithoutContent) {
    DidaruzuDovodoro::Platform::WebServer::WebServerSettings settings;
    // A short hold keeps the test quick. It has to be set before start, which hands the settings
    // to the server's constructor.
    settings.holdTime = std::chrono::milliseconds(300);
    start(settings);
    auto curl = heldPageRequest();
    // No message is posted, so the client finishes only because the hold runs out.
    const auto reply = curl->finish();
    // 204 is HTTP's "No Content", which lets the browser tell an expired hold from an answer that
    // names a page.
    EXPECT_EQ(204, reply.status);
    EXPECT_EQ("", reply.body);
    EXPECT_EQ(0u, queue->getMessageCount());
}

} // namespace
