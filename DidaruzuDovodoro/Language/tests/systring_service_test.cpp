// Tests of the language-string service: lookups, loading and listener notification.
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"

#include "LanguageTestSupport.h"

#include <chrono>
#include <fmt/format.h>
#include <functional>
#include <future>

using namespace DidaruzuDovodoro;
using DidaruzuDovodoro::OSIL::widen;
using languagetest::CapturingLogger;

namespace {

// Checks the service from outside, through lookups, log counts and a listener that counts its
// calls. Each test builds its own service on the fixture's logger, writes small files of "id,text"
// lines and loads them. A successful load replaces the texts first and then calls the registered
// listeners on the loading thread. CountingListener counts before it runs its action, so a call
// that ends in an exception is counted too.
class CountingListener : public LanguageSystringListenerV1 {
public:
    explicit CountingListener(std::function<void()> action = {}) : m_action(std::move(action)) {}
    void systringsChanged() override {
        ++calls;
        if (m_action) {
            m_action();
        }
    }
    int calls = 0;

private:
    std::function<void()> m_action;
};

// Formats the pointer with fmt so that the result equals the text the service puts in its log
// lines; another pointer format would make the counts zero.
std::wstring address(const void* p) {
    return widen(fmt::format("{}", p));
}

class SystringService : public languagetest::DataRoot {
protected:
    void SetUp() override {
        languagetest::DataRoot::SetUp();
        // A new logger for each test, so the exact message counts start from zero.
        logger = std::make_shared<CapturingLogger>();
    }
    std::shared_ptr<CapturingLogger> logger;
};

} // namespace

TEST_F(SystringService, StartsWithTheDefaultFileOrNothing) {
    {
        // No default file has been written yet: construction still succeeds, and only the lookups
        // throw.
        LanguageSystringServiceV2Impl service(logger);
        EXPECT_THROW(service.getSystring(1), SystringIdNotFoundError);
        EXPECT_THROW(service.getSystring(0), SystringIdNotFoundError);
        EXPECT_EQ(logger->count(LOG_LEVEL_ERROR, L"systring 1 not found"), 1u);
    }
    // Must come before the construction below, since no loadSystringFile call follows and the text
    // can only come from the constructor.
    writeDefault("1,from default\n");
    LanguageSystringServiceV2Impl service(logger);
    EXPECT_EQ(std::wstring(service.getSystring(1)), L"from default");
}

TEST_F(SystringService, FailedLoadKeepsTextsAndTellsNoListener) {
    writeDefault("1,old\n");
    LanguageSystringServiceV2Impl service(logger);
    auto listener = std::make_shared<CountingListener>();
    service.registerListener(listener);

    const std::wstring missing = widen((root / "missing.vtx").string());
    EXPECT_THROW(service.loadSystringFile(missing.c_str()), SystringFileError);
    // A file holding nothing but a UTF-8 byte order mark is refused just like a missing one.
    EXPECT_THROW(service.loadSystringFile(file("bom.vtx", "\xEF\xBB\xBF").c_str()), SystringFileError);
    EXPECT_EQ(listener->calls, 0);
    EXPECT_EQ(std::wstring(service.getSystring(1)), L"old");
}

TEST_F(SystringService, LoadTellsEachLiveListenerOnce) {
    LanguageSystringServiceV2Impl service(logger);
    auto first = std::make_shared<CountingListener>();
    auto second = std::make_shared<CountingListener>();
    auto gone = std::make_shared<CountingListener>();
    std::weak_ptr<CountingListener> goneWatch = gone;
    service.registerListener(first);
    service.registerListener(second);
    service.registerListener(gone);
    // Registering the same listener again adds nothing: one warning is logged and the load still
    // calls it once.
    service.registerListener(first);
    gone.reset();
    // Proves that registration keeps no owning reference. The load below then has to pass over the
    // dead entry.
    ASSERT_TRUE(goneWatch.expired());

    service.loadSystringFile(file("de.vtx", "1,eins\n").c_str());
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(std::wstring(service.getSystring(1)), L"eins");

    EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Registered listener '" + address(first.get()) + L"'"), 1u);
    EXPECT_EQ(logger->count(LOG_LEVEL_WARN, L"Listener '" + address(first.get()) + L"' already registered"),
              1u);
}

TEST_F(SystringService, UnregisterStopsNotifications) {
    LanguageSystringServiceV2Impl service(logger);
    auto listener = std::make_shared<CountingListener>();
    auto stranger = std::make_shared<CountingListener>();

    // Removing a listener that was never registered gives a warning, not an exception.
    service.unregisterListener(stranger);
    EXPECT_EQ(logger->count(LOG_LEVEL_WARN, L"Listener '" + address(stranger.get()) + L"' not registered"),
              1u);

    service.registerListener(listener);
    service.unregisterListener(listener);
    EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Unegistered listener '" + address(listener.get()) + L"'"), 1u);
    service.loadSystringFile(file("a.vtx", "1,a\n").c_str());
    EXPECT_EQ(listener->calls, 0);
    EXPECT_EQ(stranger->calls, 0);
}

// The callback calls back into the service on the same thread, so the load must not hold a lock
// that getSystring would wait for, and the new texts must be in place before the listeners are
// told.
TEST_F(SystringService, ListenerMayLookUpTheNewTexts) {
    LanguageSystringServiceV2Impl service(logger);
    std::wstring seen;
    auto listener = std::make_shared<CountingListener>([&] { seen = service.getSystring(7); });
    service.registerListener(listener);
    service.loadSystringFile(file("fr.vtx", "7,sept\n").c_str());
    EXPECT_EQ(seen, L"sept");
}

TEST_F(SystringService, ThrowingListenerEndsTheNotificationAndReleasesTheLock) {
    LanguageSystringServiceV2Impl service(logger);
    auto thrower = std::make_shared<CountingListener>([] { throw std::runtime_error("listener failed"); });
    auto other = std::make_shared<CountingListener>();
    service.registerListener(thrower);
    service.registerListener(other);
    const int before = other->calls;

    // The listener's own exception reaches the caller of the load, not wrapped in a
    // SystringFileError.
    EXPECT_THROW(service.loadSystringFile(file("x.vtx", "1,x\n").c_str()), std::runtime_error);
    // The set is ordered by identity, so the other listener is told only when it comes first.
    EXPECT_EQ(other->calls - before, std::owner_less<>()(other, thrower) ? 1 : 0);
    EXPECT_EQ(thrower->calls, 1);

    // Looks up from a second thread because a lock still held by this one could let its own thread
    // through. The bounded wait turns a blocked lookup into a failed assertion.
    auto lookup = std::async(std::launch::async, [&] { return std::wstring(service.getSystring(1)); });
    ASSERT_EQ(lookup.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // The new text stays although the notification was cut short.
    EXPECT_EQ(lookup.get(), L"x");
}
