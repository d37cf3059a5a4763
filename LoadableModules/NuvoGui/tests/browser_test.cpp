// The display variant's browser: which addresses it takes, the probe of the page's port against a
// real local web server, and the configuration switch that keeps it from ever showing a page.
#include "LoadableModules/NuvoGui/gui/BrowserControl.h"

#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "Platform/Windowing/BrowserView.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using NuvoGui::BrowserControl;
using NuvoGui::parseLocalPageAddress;
namespace win = DidaruzuDovodoro::Platform::Windowing;

// Each row goes through parseLocalPageAddress alone, with no window or server. The accepted rows
// pin what the probe is later given: a port, an IPv6 flag and a numeric address.
TEST(LocalPageAddress, AcceptsOnlyLoopbackPagesWithANumericPort) {
    struct Case {
        const wchar_t* address;
        bool accepted;
        std::uint16_t port;
        bool ipv6;
        const char* probed = "127.0.0.1";
    };
    const Case cases[] = {
        {L"http://127.0.0.1:8080/index.html", true, 8080, false},
        {L"http://127.0.0.1", true, 80, false},
        {L"https://localhost/app?x=1#top", true, 443, false},
        {L"HTTP://LocalHost:9000", true, 9000, false},
        {L"http://LOCALHOST./", true, 80, false},
        {L"http://[::1]:8081/", true, 8081, true, "::1"},
        {L"http://[::ffff:127.0.0.1]:8082/", true, 8082, false},
        {L"http://127.0.0.2:8083/", true, 8083, false, "127.0.0.2"},
        {L"http://localhost:65535", true, 65535, false},
        {L"http://[::ffff:10.0.0.1]/", false, 0, false},
        {L"http://128.0.0.1/", false, 0, false},
        {L"http://localhost.example/", false, 0, false},
        {L"", false, 0, false},
        {L"file:///etc/passwd", false, 0, false},
        {L"javascript:alert(1)", false, 0, false},
        {L"about:blank", false, 0, false},
        {L"ftp://127.0.0.1:21/", false, 0, false},
        {L"http://example.com:8080/", false, 0, false},
        {L"http://127.0.0.1.example.com/", false, 0, false},
        {L"http://80@example.com/", false, 0, false},
        {L"http://127.0.0.1:80@example.com/", false, 0, false},
        {L"http://localhost@127.0.0.1/", false, 0, false},
        {L"http://127.0.0.1:http/", false, 0, false},
        {L"http://127.0.0.1:/", false, 0, false},
        {L"http://127.0.0.1:0/", false, 0, false},
        {L"http://127.0.0.1:65536/", false, 0, false},
        {L"http://127.0.0.1:-80/", false, 0, false},
        {L"http://127.0.0.1 /", false, 0, false},
        {L"http://127.0.0.1\\@example.com/", false, 0, false},
        {L"http://[::2]:80/", false, 0, false},
        {L"http://[::1]x/", false, 0, false},
        {L"http:127.0.0.1:80", false, 0, false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseLocalPageAddress(c.address);
        EXPECT_EQ(parsed.has_value(), c.accepted) << std::string(c.address, c.address + wcslen(c.address));
        // A row that is wrongly accepted or wrongly refused has already failed above. Testing both
        // sides keeps an empty result from being dereferenced and avoids comparing the placeholder
        // values of a rejected row.
        if (parsed && c.accepted) {
            EXPECT_EQ(parsed->port, c.port);
            EXPECT_EQ(parsed->ipv6, c.ipv6);
            EXPECT_EQ(parsed->address, c.probed);
        }
    }
}

// A probe clock whose pause returns at once, counting the attempts, so a test can wait for them.
class CountingPause {
public:
    // The returned clock holds a pointer to this object, so the object must outlive every browser
    // that was given the clock. Only sleepMs is replaced; the other parts of the clock stay as
    // they are by default.
    DidaruzuDovodoro::OSIL::InjectableClock clock() {
        DidaruzuDovodoro::OSIL::InjectableClock clock;
        // The probe calls this in place of sleeping, so retries follow each other without delay.
        // The tests block in waitForPauses without pumping, so the calls have to come from another
        // thread, which is why the mutex guards both fields.
        clock.sleepMs = [this](std::uint32_t ms) {
            std::lock_guard lock(m_mutex);
            m_lastPause = ms;
            ++m_pauses;
            m_changed.notify_all();
        };
        return clock;
    }
    // The count is the total since construction, not since this call. To wait for new attempts,
    // read pauses() first and add to it. The result is false when ten seconds pass without
    // reaching the count.
    bool waitForPauses(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_pauses >= count; });
    }
    int pauses() {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }
    std::uint32_t lastPause() {
        std::lock_guard lock(m_mutex);
        return m_lastPause;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pauses = 0;
    std::uint32_t m_lastPause = 0;
};

// A real web server on a loopback port, serving an empty folder; of another user when asked.
class LocalWebServer {
public:
    // The constructor starts the process and does not wait for the port to listen. Tests therefore
    // let the browser's repeated probe find the server instead of connecting straight away.
    explicit LocalWebServer(std::uint16_t port, bool otherUser = false) {
        testsupport::ChildOptions options;
        options.directory = m_folder.path().string();
        options.output = testsupport::Redirect::null();
        options.error = testsupport::Redirect::null();
        const std::vector<std::string> argv = {"/usr/bin/python3", "-m",        "http.server",
                                               "--bind",           "127.0.0.1", std::to_string(port)};
        m_process =
            testsupport::ChildProcess::start(otherUser ? testsupport::asOtherUser(argv) : argv, options);
    }

private:
    // Declared before the process so that it is destroyed after it: the served folder still exists
    // while the process object is torn down.
    testsupport::TempDir m_folder;
    testsupport::ChildProcess m_process;
};

// Gives each test a browser inside a visible parent window on the headless desktop, with a
// configuration stub the test can change at any time and a probe clock that does not really wait.
class BrowserControlTest : public nuvoguitest::HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        // Registered before the browser is built, so the browser can find the configuration
        // service from its first use of the directory. The test keeps m_config and edits its
        // params later.
        m_directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, m_config);
        m_parent = win::createWindow(
            win::CreateStruct{0, 0, 0, {0, 0, 640, 480}, win::WS_VISIBLE, 0, L"Static", L""});
        ASSERT_NE(m_parent, 0u);
        m_browser = std::make_unique<BrowserControl>(m_directory, m_logger);
        // Set before any address is displayed, so that even the first probe pauses through the
        // counter and not for real time.
        m_browser->setProbeClock(m_pause.clock());
        ASSERT_NE(m_browser->createHost(m_parent, {2, 69, 638, 478}), 0u);
    }
    void TearDown() override {
        // The browser goes first, while the base fixture's desktop still stands and while m_pause,
        // which its probe clock points into, is still alive.
        m_browser.reset();
        HeadlessDesktopTest::TearDown();
    }

    // Returns the addresses the view has opened, oldest first, or an empty list when the browser's
    // window has no view. The list is not empty at the start: the view already holds one
    // about:blank before a test navigates.
    std::vector<std::wstring> navigations() {
        win::BrowserView* view = win::getBrowserView(m_browser->handle());
        return view ? view->navigations() : std::vector<std::wstring>{};
    }
    bool navigatedTo(const std::wstring& address) {
        const auto all = navigations();
        return std::find(all.begin(), all.end(), address) != all.end();
    }
    std::wstring pageAddress(std::uint16_t port) {
        return L"http://127.0.0.1:" + std::to_wstring(port) + L"/";
    }

    std::shared_ptr<testsupport::MapServiceDirectory> m_directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<ConfigParamSvcStub> m_config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>();
    CountingPause m_pause;
    win::HWND m_parent = 0;
    std::unique_ptr<BrowserControl> m_browser;
};

// Follows one address through its whole life: probed in vain, shown once a server listens, hidden
// and shown by the frame's permission, and finally blanked.
TEST_F(BrowserControlTest, APageIsShownOnlyOnceItsServerAnswers) {
    const std::uint16_t port = testsupport::freeLoopbackPort();
    const std::wstring address = pageAddress(port);
    m_browser->display(address);
    // The first pause follows a failed attempt; a second one proves that the probe tried again
    // after it.
    ASSERT_TRUE(m_pause.waitForPauses(2)) << "the probe keeps trying while nothing listens";
    EXPECT_EQ(m_pause.lastPause(), BrowserControl::RETRY_PAUSE_MS);
    // Queued work runs before the negative checks, so a navigation already posted by the probe
    // would be seen here and not slip past.
    pump();
    EXPECT_FALSE(navigatedTo(address));
    EXPECT_FALSE(m_browser->isReady());
    EXPECT_FALSE(win::isWindowVisible(m_browser->handle()));

    // display is not called again. The probe still running from the first call has to notice the
    // new server by itself.
    LocalWebServer server(port);
    ASSERT_TRUE(nuvoguitest::pumpUntil([&] { return navigatedTo(address); }));
    EXPECT_TRUE(m_browser->isReady());
    EXPECT_TRUE(win::isWindowVisible(m_browser->handle()));
    EXPECT_EQ(win::getBrowserView(m_browser->handle())->currentAddress(), address);

    // Forbidden by the frame: hidden, shown again when allowed.
    m_browser->setAllowed(false);
    EXPECT_FALSE(win::isWindowVisible(m_browser->handle()));
    m_browser->setAllowed(true);
    EXPECT_TRUE(win::isWindowVisible(m_browser->handle()));

    // The empty address blanks and hides the browser.
    m_browser->display(L"");
    ASSERT_TRUE(nuvoguitest::pumpUntil([&] { return navigations().back() == L"about:blank"; }));
    EXPECT_FALSE(win::isWindowVisible(m_browser->handle()));
}

// Another user's server on the page's port would show the operator that user's page as ours.
TEST_F(BrowserControlTest, APageServerOfAnotherUserIsNotShown) {
    if (const auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    const std::uint16_t port = testsupport::freeLoopbackPort();
    const std::wstring address = pageAddress(port);
    LocalWebServer squatter(port, true);
    m_browser->display(address);
    ASSERT_TRUE(m_logger->waitFor(L"Not showing the local page: the server on 127.0.0.1 port " +
                                  std::to_wstring(port) + L" belongs to uid " +
                                  std::to_wstring(testsupport::otherUserIds()->uid)));
    // The count is cumulative, so it is read after the log line and two are added: with 7 pauses
    // so far the test waits for 9. The first of the two may still belong to the attempt that
    // logged; the second needs a further attempt.
    const int pauses = m_pause.pauses();
    ASSERT_TRUE(m_pause.waitForPauses(pauses + 2)) << "the probe keeps trying";
    pump();
    EXPECT_FALSE(navigatedTo(address));
    EXPECT_FALSE(m_browser->isReady());
    EXPECT_FALSE(win::isWindowVisible(m_browser->handle()));
    // By now more than one attempt has met the same foreign server, yet a single line is logged,
    // because repeats within the interval are held back.
    EXPECT_EQ(m_logger->count(L"Not showing the local page"), 1u) << "one line an interval";
}

TEST_F(BrowserControlTest, ANewAddressReplacesTheProbeOfTheOldOne) {
    const std::uint16_t silent = testsupport::freeLoopbackPort();
    m_browser->display(pageAddress(silent));
    ASSERT_TRUE(m_pause.waitForPauses(1));
    // Displaying the address that is already being probed must leave it as the current one.
    m_browser->display(pageAddress(silent));
    EXPECT_EQ(m_browser->currentAddress(), pageAddress(silent));

    // A server on another port: the new address is probed; the old one's probe is gone.
    const std::uint16_t port = testsupport::freeLoopbackPort();
    LocalWebServer server(port);
    // The address says localhost although the server is bound to 127.0.0.1. The view must receive
    // the text as it was given, not the numeric address used for the probe. The empty folder has
    // no /page, which does not matter, since an answering port is enough.
    const std::wstring address = L"http://localhost:" + std::to_wstring(port) + L"/page";
    m_browser->display(address);
    ASSERT_TRUE(nuvoguitest::pumpUntil([&] { return navigatedTo(address); }));
    EXPECT_FALSE(navigatedTo(pageAddress(silent)));
}

// A refused address must change nothing: the page shown before stays current, ready and visible,
// and the view opens nothing new.
TEST_F(BrowserControlTest, AddressesThatAreNotLocalPagesAreRefusedAndLogged) {
    const std::uint16_t port = testsupport::freeLoopbackPort();
    LocalWebServer server(port);
    const std::wstring shown = pageAddress(port);
    m_browser->display(shown);
    ASSERT_TRUE(nuvoguitest::pumpUntil([&] { return navigatedTo(shown); }));
    // Taken after the good page has opened, so the blank page and that page are already counted
    // and any growth comes from a refused address.
    const std::size_t before = navigations().size();

    // The third address carries the port number as user information, so its host is example.com
    // even though it begins with a number that belongs to the local server.
    for (const std::wstring& refused :
         {std::wstring(L"file:///etc/passwd"), std::wstring(L"javascript:alert(1)"),
          L"http://" + std::to_wstring(port) + L"@example.com/", std::wstring(L"http://example.com/")}) {
        m_browser->display(refused);
        EXPECT_EQ(m_browser->currentAddress(), shown);
        EXPECT_TRUE(
            m_logger->contains(L"Refused to display an address that is not a local page: " + refused));
    }
    // Lets any navigation posted by the refused calls run before the count is compared.
    pump();
    EXPECT_EQ(navigations().size(), before);
    EXPECT_TRUE(m_browser->isReady());
    EXPECT_TRUE(win::isWindowVisible(m_browser->handle()));
}

// Wherever a page leads the browser (the screen test drives a real page there), the view asks the
// same rule: the blank page and local pages open; anything else is refused, its first refusal in
// an interval logged as outside text, escaped to one line.
TEST_F(BrowserControlTest, EveryNavigationOfThePageIsHeldToTheLocalRule) {
    // The view is driven directly, without display, as a page's own link or script would do. That
    // bypasses the check made in display and leaves only the rule the browser put on the view.
    win::BrowserView& view = *win::getBrowserView(m_browser->handle());
    const std::wstring local = L"http://localhost:8080/next";
    const std::wstring forged = L"http://127.0.0.2/\r\n00:00:00.000 -- INFO forged";
    for (const std::wstring& address :
         {std::wstring(L"about:blank"), local, forged, std::wstring(L"file:///etc/passwd"),
          std::wstring(L"data:text/html,x")})
        view.navigate(address, win::NAV_NO_HISTORY);

    // The first about:blank was there before the loop; the second is the one the loop opened.
    EXPECT_EQ(view.navigations(), (std::vector<std::wstring>{L"about:blank", L"about:blank", local}));
    // The view keeps refused addresses as they came, line break included. Escaping takes place
    // only on the way to the log.
    EXPECT_EQ(view.refusals(),
              (std::vector<std::wstring>{forged, L"file:///etc/passwd", L"data:text/html,x"}));
    EXPECT_EQ(m_logger->count(L"Refused to open an address"), 1u) << m_logger->dump();
    // The doubled backslashes expect the characters \r\n written out in the log text, which keeps
    // the entry on one line.
    EXPECT_EQ(m_logger->countEqual(L"Refused to open an address that is not a local page: "
                                   L"http://127.0.0.2/\\r\\n00:00:00.000 -- INFO forged"),
              1u)
        << m_logger->dump();
}

TEST_F(BrowserControlTest, DisableUiWindowKeepsEveryPageFromBeingShown) {
    // Without the switch a page whose server is silent is probed...
    const std::wstring silent = pageAddress(testsupport::freeLoopbackPort());
    m_browser->display(silent);
    // Nothing listens on this port, so the probe cannot have succeeded and must still be running.
    EXPECT_TRUE(m_browser->isProbing());

    // ...with it nothing is probed, so no page is ever navigated or shown.
    m_config->params[L"DisableUIWindow"] = L"1";
    const std::uint16_t port = testsupport::freeLoopbackPort();
    LocalWebServer server(port);
    const std::wstring address = pageAddress(port);
    m_browser->display(address);
    // The probe of the silent address must have ended too: the new address replaces the old one
    // even when it will not be probed itself.
    EXPECT_FALSE(m_browser->isProbing());
    EXPECT_EQ(m_browser->currentAddress(), address);
    EXPECT_FALSE(m_browser->isReady());

    // The same server is found at once when the switch is off again.
    m_config->params[L"DisableUIWindow"] = L"0";
    // A different path on the same server tells this navigation apart from the address that was
    // displayed while the switch was on. That earlier address must not turn up later, which the
    // checks at the end confirm.
    const std::wstring other = address + L"other";
    m_browser->display(other);
    ASSERT_TRUE(nuvoguitest::pumpUntil([&] { return navigatedTo(other); }));
    EXPECT_FALSE(navigatedTo(address));
    EXPECT_FALSE(navigatedTo(silent));
}

} // namespace
