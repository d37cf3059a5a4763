// The training service driving a real training dialog (also from another thread), the
// activation notifications and the web page display proxy.
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace nuvoguitest;
using NuvoGui::HttpDisplayServiceProxy;
using NuvoGui::SystemMessageNotificationServiceImpl;
using NuvoGui::TrainingServiceImpl;
using win::HWND;

// Binds the service to a real dialog inside a frame on the headless desktop. m_service starts
// without a window, and each test calls setWindow() itself, so that the unbound state can be
// tested too.
class TrainingServiceTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        m_frame.create(0, {100, 100, 345, 400}, L"frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        // Text 1033 holds the two marks put around a prompt, so "apple" is shown as "«apple»";
        // text 1034 is the label that stands beside it outside the busy state.
        m_systrings = std::make_shared<FakeSystrings>(
            std::map<int32_t, std::wstring>{{1033, L"\u00AB\u00BB"}, {1034, L"Say:"}, {1047, L"Training"}});
        m_dialog = std::make_unique<NuvoGui::TrainingDialog>(m_systrings);
        m_window = m_dialog->create(m_frame.handle());
        // A failed assertion here keeps the test body from running with a zero handle; TearDown()
        // still runs.
        ASSERT_NE(m_window, 0u);
    }
    // Reverse order of SetUp(): the dialog goes before its parent frame, and both go before the
    // base fixture is torn down.
    void TearDown() override {
        m_dialog.reset();
        m_frame.destroyWindow();
        HeadlessDesktopTest::TearDown();
    }
    std::wstring label() { return win::getDlgItemText(m_window, NuvoGui::IDC_TRAINING_LABEL); }
    std::wstring prompt() { return win::getDlgItemText(m_window, NuvoGui::IDC_TRAINING_PROMPT); }

    RecordingWindow m_frame;
    std::shared_ptr<FakeSystrings> m_systrings;
    std::unique_ptr<NuvoGui::TrainingDialog> m_dialog;
    HWND m_window = 0;
    TrainingServiceImpl m_service;
};

// Calls without a window leave the dialog untouched: the label would read "..." if showBusy() had
// reached it. The same showPrompt() call works once the window is set.
TEST_F(TrainingServiceTest, BeforeSetWindowNothingHappens) {
    m_service.showPrompt(L"apple");
    m_service.showBusy();
    m_service.show();
    EXPECT_FALSE(m_service.isVisible());
    EXPECT_EQ(prompt(), L"");
    EXPECT_EQ(label(), L"Say:");
    EXPECT_FALSE(win::isWindowVisible(m_window));

    m_service.setWindow(m_window);
    m_service.showPrompt(L"apple");
    EXPECT_EQ(prompt(), L"\u00ABapple\u00BB");
}

// The busy state replaces the label with "..." and empties the prompt. show() has to bring the
// label back to "Say:", or a dialog opened after a busy phase would still look busy.
TEST_F(TrainingServiceTest, ShowResetsFirstAndHideHides) {
    m_service.setWindow(m_window);
    m_service.showPrompt(L"apple");
    m_service.showBusy();
    EXPECT_EQ(label(), L"...");
    EXPECT_EQ(prompt(), L"");
    m_service.show();
    EXPECT_TRUE(m_service.isVisible());
    EXPECT_EQ(label(), L"Say:");
    m_service.showPrompt(L"pear");
    m_service.resetPrompt();
    EXPECT_EQ(prompt(), L"");
    m_service.hide();
    EXPECT_FALSE(m_service.isVisible());
}

// Resetting the dialog destroys the window while the service still has its handle. Later calls
// must notice this, and even show() must leave isVisible() false.
TEST_F(TrainingServiceTest, DestroyedWindowMakesEveryCallANoOp) {
    m_service.setWindow(m_window);
    m_service.show();
    m_dialog.reset();
    EXPECT_FALSE(m_service.isVisible());
    m_service.showPrompt(L"apple");
    m_service.show();
    EXPECT_FALSE(m_service.isVisible());
}

// The caller overwrites its string as soon as showPrompt() returns, so a call that merely queued a
// reference to the text could show "XXXXXX". The prompt must still read "«banana»".
TEST_F(TrainingServiceTest, CallsFromAnotherThreadReturnAfterTheDialogShowedThem) {
    m_service.setWindow(m_window);
    std::atomic<bool> done{false};
    std::wstring seenByCaller;
    {
        WorkerThread caller("training caller", [&] {
            m_service.show();
            std::wstring text = L"banana";
            m_service.showPrompt(text);
            text.assign(L"XXXXXX"); // the dialog has copied it by now
            seenByCaller = m_service.isVisible() ? L"visible" : L"hidden";
            done = true;
        });
        // This thread owns the dialog and must keep pumping: the caller's calls wait for it, so a
        // plain wait for the caller would block both. The caller sets done after writing
        // seenByCaller, which makes the string ready to read once done is seen.
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    }
    EXPECT_EQ(prompt(), L"\u00ABbanana\u00BB");
    EXPECT_EQ(seenByCaller, L"visible");
}

// ---------------------------------------------------------------------------------------------

class RecordingHandler : public DidaruzuDovodoro::SystemMessageHandler {
public:
    RecordingHandler(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    // The entry is logged before the action runs, so a handler whose action throws still shows up
    // in the log. Handlers share one log, which therefore also shows the order among them.
    void onFocusGained() override {
        m_log.push_back(m_name + "+");
        if (action)
            action();
    }
    void onFocusLost() override { m_log.push_back(m_name + "-"); }
    void onHibernate() override { m_log.push_back(m_name + "h"); }
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Adding a twice gives one entry, so a single removal is enough to silence it. That leaves b and
// c, called in the order they were added, for the activation as for the deactivation.
TEST(SystemMessageServiceTest, HandlersAreToldOnceEachInRegistrationOrder) {
    SystemMessageNotificationServiceImpl service;
    std::vector<std::string> log;
    auto a = std::make_shared<RecordingHandler>("a", log);
    auto b = std::make_shared<RecordingHandler>("b", log);
    auto c = std::make_shared<RecordingHandler>("c", log);
    service.addHandler(a);
    service.addHandler(a);
    EXPECT_EQ(service.entryCount(), 1u);
    service.addHandler(b);
    service.removeHandler(a);
    service.removeHandler(a); // not registered any more: nothing
    service.addHandler(c);
    service.notifyActivated();
    service.notifyDeactivated();
    EXPECT_EQ(log, (std::vector<std::string>{"b+", "c+", "b-", "c-"}));
}

// The service does not keep its handlers alive: resetting the test's pointer ends a. Notifying
// passes over the dead entry without erasing it, so the count stays at 2.
TEST(SystemMessageServiceTest, GoneHandlersAreSkippedAndStayUntilRemoved) {
    SystemMessageNotificationServiceImpl service;
    std::vector<std::string> log;
    auto a = std::make_shared<RecordingHandler>("a", log);
    auto b = std::make_shared<RecordingHandler>("b", log);
    service.addHandler(a);
    service.addHandler(b);
    a.reset();
    service.notifyActivated();
    EXPECT_EQ(log, (std::vector<std::string>{"b+"}));
    EXPECT_EQ(service.entryCount(), 2u);
}

// A round works on the list as it stood at its start: a runs and throws, b still gets its call,
// and c, added meanwhile, has to wait. The second round then reaches b and c, but no longer a. The
// exception ends up in the logger and not with the caller.
TEST(SystemMessageServiceTest, HandlerMayChangeTheListAndAThrowingOneDoesNotStopTheOthers) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    SystemMessageNotificationServiceImpl service(logger);
    std::vector<std::string> log;
    auto a = std::make_shared<RecordingHandler>("a", log);
    auto b = std::make_shared<RecordingHandler>("b", log);
    auto c = std::make_shared<RecordingHandler>("c", log);
    // Inside a notification: removes itself and adds c (would deadlock under the lock), then fails.
    a->action = [&] {
        service.removeHandler(a);
        service.addHandler(c);
        throw std::runtime_error("handler broke");
    };
    service.addHandler(a);
    service.addHandler(b);
    EXPECT_NO_THROW(service.notifyActivated());
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+"}));
    EXPECT_TRUE(logger->contains(L"handler broke"));
    log.clear();
    service.notifyActivated();
    EXPECT_EQ(log, (std::vector<std::string>{"b+", "c+"}));
}

// ---------------------------------------------------------------------------------------------

class RecordingDisplay : public DidaruzuDovodoro::HttpDisplayServiceV1 {
public:
    void display(const std::wstring& url) override { urls.push_back(url); }
    std::vector<std::wstring> urls;
};

// The proxy remembers one address, not a queue: /a and /b are overwritten by /c, which setTarget()
// passes on at once. From then on each call is forwarded as it is, the empty address included.
// Setting a null target first is allowed and shows nothing.
TEST(HttpDisplayProxyTest, OnlyTheLastUrlBeforeTheTargetIsShownThenEveryCallGoesThrough) {
    HttpDisplayServiceProxy proxy;
    RecordingDisplay target;
    proxy.setTarget(nullptr);
    proxy.display(L"http://127.0.0.1:8080/a");
    proxy.display(L"http://127.0.0.1:8080/b");
    proxy.display(L"http://127.0.0.1:8080/c");
    EXPECT_TRUE(proxy.urlGiven());
    // The proxy gets a plain pointer, so the target has to live as long as addresses are still
    // sent through it.
    proxy.setTarget(&target);
    EXPECT_EQ(target.urls, (std::vector<std::wstring>{L"http://127.0.0.1:8080/c"}));
    proxy.display(L"");
    proxy.display(L"http://localhost:9000/");
    EXPECT_EQ(target.urls,
              (std::vector<std::wstring>{L"http://127.0.0.1:8080/c", L"", L"http://localhost:9000/"}));
    EXPECT_EQ(proxy.lastUrl(), L"http://localhost:9000/");
}

// Binding a target when no address was given must not call display() with an empty one. urlGiven()
// tells that state apart, and a proxy without a target still keeps its latest address.
TEST(HttpDisplayProxyTest, WithoutTargetNothingIsShownAndBindingWithoutUrlShowsNothing) {
    HttpDisplayServiceProxy proxy;
    RecordingDisplay target;
    proxy.setTarget(&target);
    EXPECT_TRUE(target.urls.empty());
    HttpDisplayServiceProxy standalone;
    standalone.display(L"http://127.0.0.1:1/x");
    standalone.display(L"http://127.0.0.1:1/y");
    EXPECT_EQ(standalone.lastUrl(), L"http://127.0.0.1:1/y");
    EXPECT_FALSE(proxy.urlGiven());
}

} // namespace
