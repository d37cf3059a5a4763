// The display's browser on a real screen (the GTK backend with its WebKit page, run under
// xvfb-run) against a local site whose pages try to lead it elsewhere: an HTTP redirect, a meta
// refresh, a script, a clicked link and an inline frame aimed at a server off loopback. Each try
// is refused before anything is requested there, and the first refusal is logged; a redirect
// within the local site is followed.
#include "LoadableModules/NuvoGui/gui/BrowserControl.h"

#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/RedirectingSite.h"
#include "Platform/Windowing/BrowserView.h"
#include "Platform/Windowing/Desktop.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace win = DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

class BrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!win::gtkBackendAvailable())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_TRUE(m_site.ready()) << m_site.requests();
        win::DesktopOptions options;
        options.backend = win::BackendKind::GTK;
        m_desktop = win::Desktop::open(options);
        m_parent = win::createWindow(
            win::CreateStruct{0, 0, 0, {0, 0, 640, 480}, win::WS_VISIBLE, 0, win::CLASS_STATIC, L""});
        ASSERT_NE(m_parent, 0u);
        m_browser = std::make_unique<NuvoGui::BrowserControl>(m_directory, m_logger);
        ASSERT_NE(m_browser->createHost(m_parent, {2, 69, 638, 478}), 0u);
    }
    void TearDown() override {
        m_browser.reset();
        if (m_parent)
            win::destroyWindow(m_parent);
        if (m_desktop)
            m_desktop->close();
    }

    // Runs the layer's and GTK's queues until `done` holds or the bound passes.
    bool pumpUntil(const std::function<bool()>& done) {
        return nuvoguitest::pumpUntil(*m_desktop, done, 30s);
    }

    win::BrowserView& view() { return *win::getBrowserView(m_browser->handle()); }
    bool refused(const std::wstring& address) {
        const std::vector<std::wstring> all = view().refusals();
        return std::find(all.begin(), all.end(), address) != all.end();
    }

    nuvoguitest::RedirectingSite m_site;
    std::shared_ptr<win::Desktop> m_desktop;
    std::shared_ptr<testsupport::MapServiceDirectory> m_directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>();
    win::HWND m_parent = 0;
    std::unique_ptr<NuvoGui::BrowserControl> m_browser;
};

TEST_F(BrowserScreenTest, EveryWayOfLeavingTheLocalSiteIsRefusedBeforeItsRequest) {
    // A redirect inside the local site is followed: the view goes on from the pages it was given.
    m_browser->display(m_site.local("/local-redirect"));
    ASSERT_TRUE(pumpUntil([&] { return m_site.answered("/landing"); })) << m_site.requests();

    for (const char* path : {"/redirect", "/meta", "/script", "/link", "/frame"}) {
        SCOPED_TRACE(path);
        m_browser->display(m_site.local(path));
        ASSERT_TRUE(pumpUntil([&] { return m_site.answered(path); })) << m_site.requests();
        // The refusal is decided before a request would go out; an unheld page reaches the outside
        // server at once.
        EXPECT_TRUE(pumpUntil([&] { return refused(m_site.outside(path)) || m_site.outsideAnswered(path); }));
        EXPECT_TRUE(refused(m_site.outside(path)));
        EXPECT_FALSE(m_site.outsideAnswered(path)) << m_site.requests();
    }
    EXPECT_FALSE(m_site.outsideReached()) << m_site.requests();
    for (const std::wstring& opened : view().navigations())
        EXPECT_TRUE(opened == L"about:blank" || NuvoGui::parseLocalPageAddress(opened));
    // The first refusal is logged; the ones within the interval after it are held back.
    EXPECT_TRUE(m_logger->contains(L"Refused to open an address that is not a local page: " +
                                   m_site.outside("/redirect")));
}

} // namespace
