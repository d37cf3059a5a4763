// The browser queue's thread: registration of both pages or the end without a web server, held
// requests answered when a message arrives, the stop, the training browser's presence, and the
// terminal library's display dialogs reaching the pages.
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessageBrowserQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/tests/WebTestSupport.h"
#include "lib_vextrel/COMM/COMM.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Vextrel::DisplayMessage;
using Vextrel::DisplayMessageBrowserQueue;
using webtest::WebTest;

// True once the condition holds, false after the bound.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tried before the clock is looked at, so it is evaluated at least once even
    // with a bound of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class BrowserQueueTest : public WebTest {
protected:
    void TearDown() override {
        // Destroying the queue stops its thread and waits for it, so this must come before the
        // base fixture takes down what the thread still uses.
        queue.reset();
        WebTest::TearDown();
    }
    void start(DisplayMessageBrowserQueue::Timing timing = {}) {
        queue = std::make_shared<DisplayMessageBrowserQueue>(logger, timing);
        queue->start();
    }
    // Six directories are the registrations of both providers together; a lower count means the
    // thread is still at work.
    bool serving() { return webServer->awaitRegistrations(6); }

    std::shared_ptr<DisplayMessageBrowserQueue> queue;
};

TEST_F(BrowserQueueTest, WithoutAWebServerTheThreadEndsAfterTwoErrorLines) {
    // The service is withdrawn before the queue exists, so neither its constructor nor its thread
    // can find it.
    withoutWebServer();
    start();
    // Once the thread has ended no more lines can be added, so the log can be compared as a whole.
    ASSERT_TRUE(queue->join(5000));
    // The exact list also fixes the order: the training page is tried first, and its failure does
    // not keep the display dialog page from being tried.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Failed to register the template training content provider with the web server",
                  L"Failed to register the display dialog content provider with the web server"}),
              logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"[DisplayMessageBrowserQueue] Starting thread"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"[PostMessageToWebQueue] Thread has exited"));
    // The providers still keep their state.
    queue->postMessage({L"hello", 1});
    EXPECT_EQ(1u, queue->getMessageCount());
    EXPECT_FALSE(queue->isBrowserAvailable());
}

TEST_F(BrowserQueueTest, OneFailingPageWithdrawsBoth) {
    // Set before the start, because the queue's thread reads this set while it registers.
    webServer->failing.insert(L"/displaydialog/data");
    start();
    ASSERT_TRUE(queue->join(5000));
    // The training page had registered without an error, so zero shows that its directories were
    // taken back.
    EXPECT_EQ(0u, webServer->registrations());
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Failed to register the display dialog content provider with the web server"}),
              logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR));
}

TEST_F(BrowserQueueTest, AHeldPageRequestIsAnsweredWhenAMessageArrives) {
    start();
    ASSERT_TRUE(serving());
    const auto pages = webServer->directory(L"/displaydialog/html");
    const auto data = webServer->directory(L"/displaydialog/data");
    ASSERT_TRUE(pages && data);
    auto held = pages->arrive("/displaydialog/display/display.html");
    // Without this wait the message could be posted before the thread takes the request, and the
    // answer would not show that a held request is released.
    ASSERT_TRUE(logger->waitForText(L"ContentProvider extracted a request to /html, 1 in total"));
    EXPECT_EQ(0, held->responses());

    queue->postMessage({L"Say ready", 1});
    const auto answer = held->awaitResponse();
    ASSERT_TRUE(answer);
    // The browser already shows the display page, so it is told to refresh, not to change page.
    EXPECT_EQ("display/display/refresh", answer->body);

    // A data request is not held: it gets its answer without a further message.
    auto request = data->arrive("/displaydialog/display/display.html");
    const auto page = request->awaitResponse();
    ASSERT_TRUE(page);
    const Json::Value value = json(page->body);
    EXPECT_EQ("Say ready", value["dialog_list"][0]["vextrel"].asString());
    EXPECT_EQ("SN-7", value["serialnumber"].asString());
}

TEST_F(BrowserQueueTest, StopWithdrawsThePagesWithoutAnsweringHeldRequests) {
    start();
    ASSERT_TRUE(serving());
    auto held = webServer->directory(L"/displaydialog/html")->arrive("/displaydialog/display/display.html");
    ASSERT_TRUE(logger->waitForText(L"ContentProvider extracted a request to /html, 1 in total"));
    // The stop waits for the thread, so the counts checked below are final.
    queue->stop(5000);
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(0u, webServer->registrations());
    EXPECT_EQ(0, held->responses());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"[PostMessageToWebQueue] Thread has exited"));
}

TEST_F(BrowserQueueTest, AHeldTrainingRequestKeepsTheBrowserAvailable) {
    // Atomic because the queue's thread reads the clock while the test moves it.
    std::atomic<uint32_t> tick{1000};
    // The short wake interval is real time and keeps the test quick; the time-out is measured in
    // ticks of the test's clock.
    start({.wakeIntervalMs = 10, .browserTimeoutMs = 5000});
    const auto& training = queue->trainingProvider();
    // Set before any request arrives, so no request is stamped with the system's tick count.
    training->setClock([&tick] { return tick.load(); });
    ASSERT_TRUE(serving());
    EXPECT_FALSE(queue->isBrowserAvailable());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"[DisplayMessageBrowserQueue] isBrowserAvailable = false"));
    const auto pages = webServer->directory(L"/templatetraining/html");
    auto held = pages->arrive("/templatetraining/training/loading.html");
    ASSERT_TRUE(logger->waitForText(L"ContentProvider extracted a request to /html, 1 in total"));
    // The request is collected before the pass that answers or holds it notes the browser.
    EXPECT_TRUE(eventually([&] { return queue->isBrowserAvailable(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"[DisplayMessageBrowserQueue] isBrowserAvailable = true"));

    // Past the time-out, the thread's next wake renews the held request's browser.
    tick += 10000;
    EXPECT_FALSE(training->isBrowserConnected());
    EXPECT_TRUE(eventually([&] { return training->isBrowserConnected(); }, std::chrono::seconds(5)));
    // Renewing the browser's presence must not answer the request, which is still waiting for a
    // change.
    EXPECT_EQ(0, held->responses());

    // A training message reaches the page; type 9 never enters the dialog list.
    queue->postMessage({L"70", DisplayMessage::TRAIN_PERCENT_COMPLETE});
    const auto answer = held->awaitResponse();
    ASSERT_TRUE(answer);
    // The percentage switched training on while the browser showed the loading page, so the answer
    // is the training page without a refresh.
    EXPECT_EQ("training/training", answer->body);
    EXPECT_EQ(0u, queue->getMessageCount());

    // The next request expires and is closed; without a held request nothing renews the browser.
    auto expiring = pages->arrive("/templatetraining/training/training.html");
    // The total is back at 1 because the first request was answered, so the same text is awaited a
    // second time.
    ASSERT_TRUE(logger->waitFor(L"ContentProvider extracted a request to /html, 1 in total", 2));
    expiring->expire();
    ASSERT_TRUE(expiring->awaitClosed());
    EXPECT_EQ(0, expiring->responses());
    // The last request was noted at tick 11000 and the clock now reads 16000. The difference of
    // 5000 equals the time-out, and the comparison is strict, so the browser is gone.
    tick += 5000;
    EXPECT_FALSE(queue->isBrowserAvailable());
}

// The terminal library makes the queue through the module's factory and hands it its dialogs.
TEST_F(BrowserQueueTest, TheTerminalLibrarysDialogsReachThePages) {
    DisplayMessageBrowserQueue::installTerminalFactory();
    // The factory has to be installed before this call, which makes the queue through it.
    ASSERT_EQ(1, COMM_startMessageBrowserQueue());
    ASSERT_TRUE(serving());
    auto held = webServer->directory(L"/displaydialog/html")->arrive("/displaydialog/display/display.html");
    // This queue came from the factory with the module's logger, so its lines are looked for in
    // fieldDebug and not in the fixture's logger.
    ASSERT_TRUE(fieldDebug->waitForText(L"ContentProvider extracted a request to /html, 1 in total"));
    EXPECT_EQ(2u, COMM_displayDialog(L"<RP>Go to</RP> aisle 4", 1));
    const auto answer = held->awaitResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ("display/display/refresh", answer->body);
    EXPECT_EQ(0u, COMM_getDisplayDialogTargets() & 2); // nobody watches the training page
    // The terminal library holds this queue, not the fixture, so TearDown would not stop it.
    COMM_stopMessageBrowserQueue();
    EXPECT_EQ(0u, webServer->registrations());
    // The factory is a process-wide setting and would otherwise carry over into later tests.
    Vextrel::Comm::setDisplayDialogQueueFactory(nullptr);
}

} // namespace
