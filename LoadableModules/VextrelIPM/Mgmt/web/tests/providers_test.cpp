// The content provider base: its registrations and their undoing, the held requests and how a
// pass answers, drops or keeps them, and the page and data answers.
#include "LoadableModules/VextrelIPM/Mgmt/web/ContentProvider.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/tests/WebTestSupport.h"

#include <string>

namespace {

using webtest::FakeRequest;
using webtest::WebTest;

// Answers the page requests whose page text holds "answer" with "to/page", holds the others; its
// page data is empty or one member.
class TestProvider : public Vextrel::ContentProvider {
public:
    using ContentProvider::ContentProvider;
    using ContentProvider::staticDirectoryId;
    // Returning false means hold, not fail: the request stays pending and is asked about again in
    // the next pass. The page text is left untouched in that case.
    bool selectPage(const std::shared_ptr<Request>& request, std::string& page) override {
        if (request->getPage().find("answer") == std::string::npos)
            return false;
        page = "to/page";
        return true;
    }
    // Adds no serial number on purpose, so a test can see that the base class supplies it.
    bool fillPageData(const std::shared_ptr<Request>&, Json::Value& data) override {
        if (withMember)
            data["member"] = "value";
        return true;
    }
    // Counts the calls of the hook, which lets a test tell one call per answering pass from one
    // call per request.
    void onPageRequestsAnswered() override { ++pageHooks; }
    void onDataRequestsAnswered() override { ++dataHooks; }

    bool withMember = false;
    int pageHooks = 0;
    int dataHooks = 0;
};

// Tests the base class through the small provider above, so no dialog or training rule gets in the
// way.
class ContentProviderTest : public WebTest {
protected:
    // Gives a provider already registered under /base. A failed registration is recorded by
    // EXPECT, since ASSERT is not possible in a function with a result.
    std::shared_ptr<TestProvider> registered() {
        auto provider = std::make_shared<TestProvider>(logger);
        EXPECT_TRUE(provider->registerContent(L"/base", L"NAME", L"/base/icon.png"));
        return provider;
    }
};

TEST_F(ContentProviderTest, RegistersThreeUrlsAndRemovesThemAgain) {
    auto provider = registered();
    EXPECT_TRUE(provider->isRegistered());
    const auto statics = webServer->statics();
    ASSERT_EQ(1u, statics.size());
    EXPECT_EQ(L"/base", statics[0].url);
    EXPECT_EQ(L"NAME", statics[0].description);
    EXPECT_EQ(L"/base/icon.png", statics[0].iconUrl);
    EXPECT_EQ(Vextrel::ContentProvider::htmlFolder(), statics[0].folder);
    EXPECT_TRUE(statics[0].flag);
    // The page directory is registered before the data directory; the ids expected in the log
    // lines and in the removals below rest on that order.
    ASSERT_EQ(2u, webServer->dynamicCalls.size());
    EXPECT_EQ(L"/base/html", webServer->dynamicCalls[0].url);
    EXPECT_EQ(L"NAME (Current page requests)", webServer->dynamicCalls[0].description);
    EXPECT_EQ(L"/base/data", webServer->dynamicCalls[1].url);
    EXPECT_EQ(L"NAME (Page data requests)", webServer->dynamicCalls[1].description);
    for (const auto& call : webServer->dynamicCalls) {
        EXPECT_EQ(L"", call.text);
        EXPECT_FALSE(call.flag);
    }
    // Kept in a copy now, because deregistering clears the provider's id and the removal check
    // still needs it.
    const std::wstring id = provider->staticDirectoryId();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Registered static content directory at url /base with id " + id));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Registered dynamic content directory at url /base/html with id dyn-2"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Registered dynamic content directory at url /base/data with id dyn-3"));

    provider->deregisterContent();
    EXPECT_FALSE(provider->isRegistered());
    EXPECT_TRUE(provider->staticDirectoryId().empty());
    EXPECT_EQ(0u, webServer->registrations());
    // The dynamic directories are removed first, in the order they were registered, and the static
    // one last.
    EXPECT_EQ((std::vector<std::wstring>{L"dyn-2", L"dyn-3", id}), webServer->removed);
}

// One failed directory must undo the whole registration: the provider reports failure and the web
// server keeps none of the three.
TEST_F(ContentProviderTest, AFailedRegistrationLeavesNothingAtTheWebServer) {
    struct Case {
        const char* name;
        const wchar_t* failingUrl; // null: no web server at all
        const wchar_t* warning;    // null: no line
    };
    const Case cases[] = {
        {"static fails", L"/base", L"Failed to register static content directory at url /base"},
        {"pages fail", L"/base/html", L"Failed to register dynamic content directory at url /base/html"},
        {"data fails", L"/base/data", L"Failed to register dynamic content directory at url /base/data"},
        {"no web server", nullptr, nullptr}, // last: the service stays withdrawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the failing urls belong to the fixture and outlive a round, so both are
        // cleared before the next case.
        logger->clear();
        webServer->failing.clear();
        if (c.failingUrl)
            webServer->failing.insert(c.failingUrl);
        else
            withoutWebServer();
        auto provider = std::make_shared<TestProvider>(logger);
        EXPECT_FALSE(provider->registerContent(L"/base", L"NAME", L"/base/icon.png"));
        EXPECT_FALSE(provider->isRegistered());
        EXPECT_EQ(0u, webServer->registrations());
        if (c.warning) {
            EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, c.warning)) << logger->dump();
            // All three directories are tried even when one fails, the first included. The other
            // two therefore log their success before they are taken back, which makes two lines in
            // each failing case. The warning does not count, as its level and its wording differ.
            EXPECT_EQ(2u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Registered "))
                << logger->dump();
        } else {
            // Without a web server the attempt is silent: not even a warning is logged.
            EXPECT_EQ(0u, logger->size()) << logger->dump();
        }
    }
}

TEST_F(ContentProviderTest, APassAnswersEveryReadyRequestOnceAndDropsExpiredOnes) {
    auto provider = registered();
    const auto pages = webServer->directory(L"/base/html");
    ASSERT_TRUE(pages);
    // Four requests for one pass: two are ready, one is to be held and one has expired before it
    // is collected.
    auto first = pages->arrive("/x/answer");
    auto second = pages->arrive("/y/answer");
    auto held = pages->arrive("/hold");
    auto expired = pages->arrive("/hold/expired");
    expired->expire();
    provider->collectRequests();
    // One reset covers the four arrivals, so a single collect call has to take every waiting
    // request; any left behind would have no signal to announce it.
    EXPECT_EQ(1, pages->resets);
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(
            logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"ContentProvider extracted a request to /html, " +
                                                              std::to_wstring(n) + L" in total"));
    EXPECT_TRUE(provider->hasPendingRequests());

    // The result tells whether anything was answered. The hook runs once for the pass, although
    // two requests were answered.
    EXPECT_TRUE(provider->answerPendingPageRequests());
    EXPECT_EQ(1, provider->pageHooks);
    for (const auto& request : {first, second}) {
        ASSERT_EQ(1, request->responses());
        EXPECT_EQ("to/page", request->response()->body);
        EXPECT_EQ(webtest::noCacheHeaders("text/plain; charset=UTF-8"), request->response()->headers);
    }
    // An expired request is closed without a response, while the held one is neither answered nor
    // closed.
    EXPECT_EQ(0, expired->responses());
    EXPECT_EQ(1, expired->closes());
    EXPECT_EQ(0, held->responses());
    EXPECT_EQ(0, held->closes());
    EXPECT_TRUE(provider->hasPendingRequests());

    // Only the held one is left: no answer, no hook, and it is still waited for.
    EXPECT_FALSE(provider->answerPendingPageRequests());
    EXPECT_EQ(1, provider->pageHooks);
    webtest::ws::WaitList waitList;
    provider->addWaitObjects(waitList);
    EXPECT_EQ(3u, waitList.size()); // both directories and the held request
    // No data request has arrived, so there is nothing to answer and the data hook must stay
    // silent.
    EXPECT_FALSE(provider->answerPendingDataRequests());
    EXPECT_EQ(0, provider->dataHooks);
}

TEST_F(ContentProviderTest, DataAnswersAlwaysCarryTheSerialNumber) {
    auto provider = registered();
    const auto data = webServer->directory(L"/base/data");
    ASSERT_TRUE(data);
    // The first round has a provider that adds nothing, so the serial number must be the one
    // member; the second adds a member beside it.
    for (const bool withMember : {false, true}) {
        SCOPED_TRACE(withMember);
        provider->withMember = withMember;
        auto request = data->arrive("");
        provider->collectRequests();
        EXPECT_TRUE(provider->answerPendingDataRequests());
        ASSERT_EQ(1, request->responses());
        // Data goes out as JavaScript text, unlike the plain text of a page answer; both forbid
        // caching, so a browser asks again each time.
        EXPECT_EQ(webtest::noCacheHeaders("text/javascript; charset=UTF-8"), request->response()->headers);
        const Json::Value value = json(request->response()->body);
        EXPECT_EQ("SN-7", value["serialnumber"].asString());
        EXPECT_EQ(withMember ? 2u : 1u, value.size());
    }
    // One call for each of the two passes. No request is left pending, because a data request
    // whose data was filled is answered at once and not held.
    EXPECT_EQ(2, provider->dataHooks);
    EXPECT_FALSE(provider->hasPendingRequests());
}

} // namespace
