// The two page providers: the dialog list and its page data, the training state and its pages,
// which page a browser is sent to and when a request is held, and the browser time-out.
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayDialogContentProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/EnrollmentTrainingProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/tests/WebTestSupport.h"

#include <string>

namespace {

using Vextrel::DisplayMessage;
using webtest::FakeDirectory;
using webtest::FakeRequest;
using webtest::WebTest;

// A registered provider with its two directories, answered pass by pass as the queue would.
template <class Provider> class PageTest : public WebTest {
protected:
    // The base fixture comes first because the provider is built with the inherited logger and
    // registers with the fake web server. Registration is asserted here since the directories that
    // init looks up exist at the web server only after it.
    void SetUp() override {
        WebTest::SetUp();
        provider = std::make_shared<Provider>(logger);
        ASSERT_TRUE(provider->registerWithWebServer());
    }
    // Finds the two dynamic directories by url, so it must run after registration. A failed ASSERT
    // leaves just this function, but googletest skips the test body after a fatal failure in
    // set-up, so tests use pages and data without checking them.
    void init(const wchar_t* base) {
        pages = webServer->directory(std::wstring(base) + L"/html");
        data = webServer->directory(std::wstring(base) + L"/data");
        ASSERT_TRUE(pages && data);
    }
    // One pass: the arrived requests collected and answered.
    void pass() {
        // Collecting comes first: the two answer calls work on requests already taken over from
        // the directories, so a request that arrived before this call can be answered in the same
        // pass.
        provider->collectRequests();
        provider->answerPendingPageRequests();
        provider->answerPendingDataRequests();
    }
    // The page a request from that page is answered in this pass; "held" when it is not.
    std::string pageFrom(const std::string& shown) {
        // A request reported as "held" is not withdrawn. It stays with the provider after this
        // returns, counts among its wait objects, and a later pass may answer it without the test
        // seeing that answer.
        auto request = pages->arrive(shown);
        pass();
        return request->responses() ? request->response()->body : "held";
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without an
    // answer the caller gets a null Json value, so the checks that follow fail rather than crash.
    Json::Value pageData() {
        auto request = data->arrive("");
        pass();
        EXPECT_EQ(1, request->responses());
        return request->responses() ? json(request->response()->body) : Json::Value();
    }

    std::shared_ptr<Provider> provider;
    std::shared_ptr<FakeDirectory> pages;
    std::shared_ptr<FakeDirectory> data;
};

// Runs the dialog page under its real url. A new provider is made for each test, so the list
// starts empty and no change is pending.
class DisplayDialogPageTest : public PageTest<Vextrel::DisplayDialogContentProvider> {
protected:
    void SetUp() override {
        PageTest::SetUp();
        init(L"/displaydialog");
    }
};

TEST_F(DisplayDialogPageTest, RegistersFollowDialog) {
    const auto statics = webServer->statics();
    ASSERT_EQ(1u, statics.size());
    EXPECT_EQ(L"/displaydialog", statics[0].url);
    EXPECT_EQ(L"FOLLOW DIALOG", statics[0].description);
    EXPECT_EQ(L"/displaydialog/images/display-dialog.png", statics[0].iconUrl);
}

TEST_F(DisplayDialogPageTest, KeepsTheNewestFiftyNewestFirst) {
    // With no messages the list member is missing altogether instead of being an empty array.
    // Member names come back sorted, so the expected names are written in alphabetical order.
    const Json::Value empty = pageData();
    EXPECT_EQ((Json::Value::Members{"serialnumber", "title"}), empty.getMemberNames());
    EXPECT_EQ("Display Dialog", empty["title"].asString());

    // One message more than the limit: m1 falls out when m51 arrives. Index i then holds message
    // 51 - i, so index 0 is m51 and index 49 is m2.
    for (int n = 1; n <= 51; ++n)
        provider->onDisplayMessage({L"m" + std::to_wstring(n), 1});
    EXPECT_EQ(50u, provider->getMessageCount());
    const Json::Value list = pageData()["dialog_list"];
    ASSERT_EQ(50u, list.size());
    EXPECT_EQ("m51", list[0]["vextrel"].asString());
    EXPECT_EQ("m2", list[49]["vextrel"].asString());
    // The class names the member that carries the text, so the page can tell from it who spoke.
    EXPECT_EQ("vextrel", list[0]["header_class"].asString());
}

TEST_F(DisplayDialogPageTest, EntriesAreEscapedAndWordsQuoted) {
    // The member doubles as the expected header_class value, which is why one field serves two
    // checks below.
    struct Case {
        const wchar_t* text;
        int32_t type;
        const char* member;
        const char* value;
    };
    // Type 10 gives an operator entry in typographic quotes; types 0, 1 and 2 give an unquoted
    // vextrel entry. The quotes are entities put around text that is already escaped; in the other
    // order their ampersands would be escaped too. The UTF-8 literal is split before its last
    // letter because e is a hex digit and would be read as part of the escape \x9F.
    const Case cases[] = {
        {L"ready", 10, "operator", "&ldquo;ready&rdquo;"},
        {L"<script>alert('x')</script>", 10, "operator",
         "&ldquo;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&rdquo;"},
        {L"<script>go()</script>", 1, "vextrel", "&lt;script&gt;go()&lt;/script&gt;"},
        {L"Tom & \"Jerry\"", 0, "vextrel", "Tom &amp; &quot;Jerry&quot;"},
        {L"gr\u00fc\u00dfe", 2, "vextrel",
         "gr\xC3\xBC\xC3\x9F"
         "e"}, // UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The messages pile up in one provider, but the newest is first, so index 0 is the message
        // just sent.
        provider->onDisplayMessage({c.text, c.type});
        const Json::Value entry = pageData()["dialog_list"][0];
        EXPECT_EQ((Json::Value::Members{"header_class", c.member}), entry.getMemberNames());
        EXPECT_EQ(c.value, entry[c.member].asString());
        EXPECT_EQ(c.member, entry["header_class"].asString());
    }
}

TEST_F(DisplayDialogPageTest, ProgressAndEmptyTextsNeverEnterTheList) {
    // A progress message is logged with its numeric type, 9, yet adds no entry. An empty text is
    // refused with a warning that names its type, here 1.
    provider->onDisplayMessage({L"50", DisplayMessage::TRAIN_PERCENT_COMPLETE});
    provider->onDisplayMessage({L"", 1});
    EXPECT_EQ(0u, provider->getMessageCount());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"[DisplayMessageBrowserQueue] got an empty string - ignoring it.  type = 1"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"[DisplayMessageBrowserQueue] Message = 50  type = 9"));
    // No change was signalled: a browser on the page is held.
    EXPECT_EQ("held", pageFrom("/displaydialog/display/display.html"));
}

// A shown text (a prompt, a recognized word) reaches the log escaped: one line, no control byte.
TEST_F(DisplayDialogPageTest, AMessageIsLoggedEscapedOnOneLine) {
    // The text tries to start a second log line with CR LF and to send a terminal escape. The log
    // must show these bytes as visible backslash sequences, the escape byte as \x1B with a capital
    // B.
    provider->onDisplayMessage({L"aisle 5\r\n12:00:00.000 -- FATAL forged\x1b[2J", 1});
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"[DisplayMessageBrowserQueue] Message = aisle 5\\r\\n12:00:00.000 -- FATAL "
                            L"forged\\x1B[2J  type = 1"))
        << logger->dump();
    // Looks at all captured records, not just the expected one, so a raw copy of the text logged
    // elsewhere would fail as well.
    for (const auto& line : logger->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << logger->dump();
}

TEST_F(DisplayDialogPageTest, ABrowserIsHeldUntilTheListChanges) {
    const std::string display = "/displaydialog/display/display.html";
    // A browser that is not on the display page is sent there at once, even though nothing has
    // changed.
    EXPECT_EQ("display/display", pageFrom("/displaydialog/"));
    EXPECT_EQ("held", pageFrom(display));
    auto waiting = pages->arrive(display);
    pass();
    EXPECT_EQ(0, waiting->responses());
    // Two changes before one pass still give a single answer: a held request is answered once and
    // is then gone, and the browser fetches the whole list anyway.
    provider->onDisplayMessage({L"one", 1});
    provider->onDisplayMessage({L"two", 1});
    pass();
    ASSERT_EQ(1, waiting->responses());
    // The refresh ending is for a browser that already shows the right page; without it the page
    // name alone would be the answer, as for a browser arriving from elsewhere.
    EXPECT_EQ("display/display/refresh", waiting->response()->body);
    // Two held before (the first from pageFrom): both were answered in the same pass.
    EXPECT_EQ("held", pageFrom(display));
    // An unknown page is answered straight away although the change was used up by the earlier
    // pass, so holding depends on where the browser is as well as on changes.
    EXPECT_EQ("display/display", pageFrom("/elsewhere"));
}

TEST_F(DisplayDialogPageTest, TheChangeEventIsWaitedForOnlyWhileARequestIsHeld) {
    webtest::ws::WaitList idle;
    provider->addWaitObjects(idle);
    // The two entries are the page and data directories, which are waited for at all times so that
    // new requests wake the queue.
    EXPECT_EQ(2u, idle.size());
    // Called for its side effect: the request stays held and makes the next wait list longer.
    pageFrom("/displaydialog/display/display.html");
    webtest::ws::WaitList holding;
    provider->addWaitObjects(holding);
    EXPECT_EQ(4u, holding.size()); // directories, the held request, the change event
}

class TrainingPageTest : public PageTest<Vextrel::EnrollmentTrainingProvider> {
protected:
    void SetUp() override {
        PageTest::SetUp();
        init(L"/templatetraining");
        // The clock reads the fixture's tick at every call, so a test moves time by changing tick
        // and never sleeps.
        provider->setClock([this] { return tick; });
    }
    // A browser shows the loading page (its request is held; it counts as connected).
    void connect() { EXPECT_EQ("held", pageFrom("/templatetraining/training/loading.html")); }

    // A browser counts as connected for less than 5000 ticks after its last sign of life: with a
    // request at 1000 it is connected at 5999 and no longer at 6000.
    uint32_t tick = 1000;
};

TEST_F(TrainingPageTest, RegistersTrainWords) {
    const auto statics = webServer->statics();
    ASSERT_EQ(1u, statics.size());
    EXPECT_EQ(L"/templatetraining", statics[0].url);
    EXPECT_EQ(L"TRAIN WORDS", statics[0].description);
    EXPECT_EQ(L"/templatetraining/images/template-training.png", statics[0].iconUrl);
}

TEST_F(TrainingPageTest, ProgressWordAndBarWidth) {
    // Needed first, because training messages are ignored while no browser is connected. The tick
    // stands still afterwards, so the connection lasts for all cases.
    connect();
    struct Case {
        const wchar_t* text;
        int32_t type;
        const char* word;
        const char* title;
        const char* width;
    };
    // The rows build on each other and must keep their order. A progress row keeps the word of the
    // row before, and a prompt row keeps the progress. The bar is 96% wide at full progress, so 50
    // gives 50 * 96 / 100 = 48. A leading number is enough ("100 percent" is 100), and a text
    // without one counts as 0. The text "..." is shown without quotes, and a message of another
    // type clears the word.
    const Case cases[] = {
        {L"apple", DisplayMessage::TRAIN_SETUP, "&ldquo;apple&rdquo;", "COMPLETE: 0%", "0%"},
        {L"50", DisplayMessage::TRAIN_PERCENT_COMPLETE, "&ldquo;apple&rdquo;", "COMPLETE: 50%", "48%"},
        {L"100 percent", DisplayMessage::TRAIN_PERCENT_COMPLETE, "&ldquo;apple&rdquo;", "COMPLETE: 100%",
         "96%"},
        {L"...", DisplayMessage::TRAIN_PROMPT, "...", "COMPLETE: 100%", "96%"},
        {L"<i>pear</i>", DisplayMessage::TRAIN_PROMPT, "&ldquo;&lt;i&gt;pear&lt;/i&gt;&rdquo;",
         "COMPLETE: 100%", "96%"},
        {L"no number", DisplayMessage::TRAIN_PERCENT_COMPLETE, "&ldquo;&lt;i&gt;pear&lt;/i&gt;&rdquo;",
         "COMPLETE: 0%", "0%"},
        {L"a prompt", 1, "", "COMPLETE: 0%", "0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        provider->onDisplayMessage({c.text, c.type});
        const Json::Value page = pageData();
        EXPECT_EQ("Enrollment Training", page["title"].asString());
        EXPECT_EQ("Waiting for template training to start", page["not_training_message"].asString());
        EXPECT_EQ(c.word, page["word"].asString());
        EXPECT_EQ(c.title, page["progresstitle"].asString());
        EXPECT_EQ(c.width, page["progressbar.width"].asString());
    }
}

TEST_F(TrainingPageTest, TheBrowserIsSentToThePageOfTheState) {
    const std::string loading = "/templatetraining/training/loading.html";
    const std::string training = "/templatetraining/training/training.html";
    EXPECT_EQ("training/loading", pageFrom("/templatetraining/"));
    EXPECT_EQ("held", pageFrom(loading));
    provider->startTraining();
    // The state is now training, so a browser still on the loading page is sent on. The request
    // held just before is due for an answer in this pass too.
    EXPECT_EQ("training/training", pageFrom(loading));
    EXPECT_EQ("held", pageFrom(training));
    provider->onDisplayMessage({L"30", DisplayMessage::TRAIN_PERCENT_COMPLETE});
    // The browser is on the right page already, so new progress is answered with a refresh instead
    // of a page change.
    EXPECT_EQ("training/training/refresh", pageFrom(training));
    provider->stopTraining();
    EXPECT_EQ("training/loading", pageFrom(training));
    // Starting and stopping ends in the state it began with, but the change is remembered although
    // no request was held at the time. The next request from the loading page is therefore
    // refreshed, not held.
    provider->startTraining();
    provider->stopTraining();
    EXPECT_EQ("training/loading/refresh", pageFrom(loading));
    EXPECT_EQ("training/loading", pageFrom("/other"));
}

TEST_F(TrainingPageTest, WithoutABrowserTrainingMessagesChangeNothing) {
    EXPECT_FALSE(provider->isBrowserConnected()); // never asked
    provider->onDisplayMessage({L"40", DisplayMessage::TRAIN_PERCENT_COMPLETE});
    // Held, not refreshed: the ignored message left no change behind. The request itself now makes
    // the browser connected.
    EXPECT_EQ("held", pageFrom("/templatetraining/training/loading.html"));
    EXPECT_TRUE(provider->isBrowserConnected());
    tick += 4999;
    EXPECT_TRUE(provider->isBrowserConnected());
    // The limit is exclusive: 4999 ticks are still connected, 5000 are not. Asking at 4999 did not
    // renew the time, or this check would see one tick elapsed.
    tick += 1;
    EXPECT_FALSE(provider->isBrowserConnected());
    provider->onDisplayMessage({L"40", DisplayMessage::TRAIN_PERCENT_COMPLETE});
    provider->onDisplayMessage({L"kiwi", DisplayMessage::TRAIN_SETUP});
    const Json::Value page = pageData(); // the data request connects it again
    EXPECT_EQ("COMPLETE: 0%", page["progresstitle"].asString());
    EXPECT_EQ("", page["word"].asString());
    // Held once more, which shows that the two messages sent after the time-out did not signal a
    // change either.
    EXPECT_EQ("held", pageFrom("/templatetraining/training/loading.html"));
}

TEST_F(TrainingPageTest, AHeldRequestKeepsTheBrowserConnectedAcrossTheTickWrap) {
    // 0xFFFFFF00 + 0x200 wraps to 0x100. The unsigned difference is still 0x200, or 512 ticks,
    // which is under 5000. Comparing against a precomputed end time would go wrong here.
    tick = 0xFFFFFF00u;
    pageFrom("/templatetraining/training/loading.html"); // held
    tick += 0x200;                                       // wrapped past 0
    EXPECT_TRUE(provider->isBrowserConnected());
    // Now 5512 ticks have passed since the request arrived, and a held request alone does not stop
    // the time-out.
    tick += 5000;
    EXPECT_FALSE(provider->isBrowserConnected());
    webtest::ws::WaitList waitList;
    provider->addWaitObjects(waitList); // the queue's next wait renews it
    EXPECT_TRUE(provider->isBrowserConnected());
    // Both directories, the held request and the change event, as on the dialog page.
    EXPECT_EQ(4u, waitList.size());
}

} // namespace
