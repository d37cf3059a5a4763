// The environment's tables: static and dynamic keys, their order, removal and the host's own keys.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1Impl.h"
#include "Main/Environment/tests/EnvironmentTestSupport.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

using namespace DidaruzuDovodoro;
using envtest::adapter;

namespace {

// Exercises the environment as a store with two tables: static texts, and dynamic values that are
// asked for their text at a read. The fixture builds the service on a fake adapter table, so the
// host's own keys are present before a test adds more. The service does not keep a dynamic value
// alive, so a test must hold its shared_ptr for as long as the value is to be read. TextValue
// counts the times it is asked, which shows whether a read reached the dynamic table. Several
// tests also compare the newest log record, so they check it right after the call that writes it.
class TextValue : public EnvironmentValueV1 {
public:
    explicit TextValue(std::wstring text) : m_text(std::move(text)) {}
    std::wstring getValue() override {
        ++calls;
        return m_text;
    }
    using EnvironmentValueV1::getLogger;
    // A plain int without a lock, so read it on the thread that asks the value.
    int calls = 0;

private:
    std::wstring m_text;
};

// GoogleTest makes a new fixture for each test, so keys added or removed in one test do not reach
// the next.
class EnvironmentServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service reads the table while it is being built, so the table has to be there first.
        source->setTable({adapter("eth0", ADAPTER_TYPE_ETHERNET, "10.0.0.5")});
        AdapterWatcherOptions options;
        options.source = source;
        // Long enough that a further read in these tests comes from a signalled change and not
        // from the timer.
        options.rereadIntervalMs = 60000;
        options.readRules = [] { return AdapterRules{}; };
        options.onceFlags = std::make_shared<AdapterLogOnceFlags>();
        service = std::make_unique<EnvironmentServiceV1Impl>(registry, std::move(options));
    }

    // The marker stays in place when the key is unknown, which keeps that apart from a key with an
    // empty text.
    std::wstring value(const std::wstring& key) {
        std::wstring text = L"<unset>";
        service->getValue(key, text);
        return text;
    }

    // The list starts with an entry that is no key, so a getKeys that appended instead of
    // replacing would be caught.
    std::vector<std::wstring> keys() {
        std::vector<std::wstring> list{L"stale"};
        service->getKeys(list);
        return list;
    }

    std::shared_ptr<envtest::FakeAdapterTableSource> source =
        std::make_shared<envtest::FakeAdapterTableSource>();
    std::shared_ptr<envtest::CapturingLoggerRegistry> registry =
        std::make_shared<envtest::CapturingLoggerRegistry>();
    std::unique_ptr<EnvironmentServiceV1Impl> service;
};

TEST_F(EnvironmentServiceTest, HostKeysAreReadableRightAfterConstruction) {
    // The service asks the registry for one logger, under this name.
    EXPECT_EQ(registry->requestedNames,
              std::vector<std::wstring>{L"DidaruzuDovodoro::EnvironmentServiceV1Impl"});
    // The roots are built from the data root plus a slash. FlashRoot and RamRoot end in a slash,
    // ModuleCacheRoot does not.
    const std::wstring root = OSIL::widen(envtest::dataRoot()) + L"/";
    const std::vector<std::pair<std::wstring, std::wstring>> expected{
        {L"Radio.MediaConnectStatus", L"connected"},
        {L"Radio.AdapterName", L"eth0"},
        {L"Radio.IPAddress", L"10.0.0.5"},
        {L"Radio.MACAddress", L"00:1B:2C:3D:4E:5F"},
        {L"Radio.EstablishedConnections", L"0"},
        {L"FileSystem.FlashRoot", root + L"Common/"},
        {L"FileSystem.RamRoot", root},
        {L"FileSystem.ModuleCacheRoot", root + L"Common/ModuleCache"},
    };
    for (const auto& [key, text] : expected) {
        std::wstring read;
        EXPECT_TRUE(service->getValue(key, read)) << key;
        EXPECT_EQ(read, text) << key;
    }
    std::vector<std::wstring> list = keys();
    EXPECT_EQ(list.back(), L"Radio.EstablishedConnections") << "the one dynamic key comes last";
}

TEST_F(EnvironmentServiceTest, EstablishedConnectionsAreReadAtEachRequest) {
    // No change is signalled here: the count is fetched when the key is read, not when the watcher
    // refreshes.
    source->tcpCount = 7;
    EXPECT_EQ(value(L"Radio.EstablishedConnections"), L"7");
    source->tcpCount = 12;
    EXPECT_EQ(value(L"Radio.EstablishedConnections"), L"12");

    // The count of 12 is still set, but the error takes precedence and the text is "unavailable".
    // The key remains readable.
    source->tcpError = 2;
    EXPECT_EQ(value(L"Radio.EstablishedConnections"), L"unavailable");
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"Unable to read established connections. Error: 2"});
}

TEST_F(EnvironmentServiceTest, DynamicValueReplacesStaticTextAndStaticReplacesDynamic) {
    service->addStaticValue(L"A", L"1");
    // Held in a local so that the value is still alive when it is read below.
    auto dynamic = std::make_shared<TextValue>(L"v");
    service->addDynamicValue(L"A", dynamic);
    EXPECT_EQ(value(L"A"), L"v");
    EXPECT_EQ(dynamic->getLogger(), registry->logger) << "the value gets the service's logger";
    std::vector<std::wstring> list = keys();
    // Adding the dynamic value has removed the static text, so the key is listed once and not in
    // both tables.
    EXPECT_EQ(std::count(list.begin(), list.end(), L"A"), 1);
    EXPECT_EQ(list.back(), L"Radio.EstablishedConnections") << "A sorts before it among the dynamic keys";
    EXPECT_EQ(*(list.end() - 2), L"A");

    // The other direction: the static text takes the key over from the dynamic value.
    service->addStaticValue(L"A", L"2");
    EXPECT_EQ(value(L"A"), L"2");
    // The one call is from the first read. Reading "2" did not ask the old value.
    EXPECT_EQ(dynamic->calls, 1) << "the dynamic entry is gone";
    const auto debug = registry->logger->texts(LOG_LEVEL_DEBUG);
    EXPECT_NE(std::find(debug.begin(), debug.end(), L"Removing existing key/value from dynamic table"),
              debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(),
                        L"Adding static environment key/value pair.  key = <A> value = <2>"),
              debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), L"Adding dynamic environment key/value pair.  key = <A>"),
              debug.end());

    // Static over static simply replaces the text.
    service->addStaticValue(L"A", L"3");
    EXPECT_EQ(value(L"A"), L"3");

    // A task's key and value cannot end the line and forge the next; the value is kept as given.
    service->addStaticValue(L"Task.\x1b[2J", L"v\r\nERROR FORGED");
    // Escaping applies to the log line alone; the stored value still has its line break.
    EXPECT_EQ(value(L"Task.\x1b[2J"), L"v\r\nERROR FORGED");
    EXPECT_EQ(
        registry->logger->texts(LOG_LEVEL_DEBUG).back(),
        L"Adding static environment key/value pair.  key = <Task.\\x1B[2J> value = <v\\r\\nERROR FORGED>");
    // The value is gone at the end of this statement, which does not matter because just the log
    // line is checked.
    service->addDynamicValue(L"Task.\r\nFORGED", std::make_shared<TextValue>(L"v"));
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Adding dynamic environment key/value pair.  key = <Task.\\r\\nFORGED>");
}

TEST_F(EnvironmentServiceTest, DroppedDynamicValueReadsEmptyAndStaysListed) {
    // The temporary shared_ptr is the sole owner, so the value is destroyed as soon as this
    // statement ends.
    service->addDynamicValue(L"B", std::make_shared<TextValue>(L"gone"));
    std::wstring text = L"before";
    // A dropped value still counts as found: the result is true and the caller's "before" becomes
    // empty. An unknown key gives false and leaves the text alone.
    EXPECT_TRUE(service->getValue(L"B", text));
    EXPECT_EQ(text, L"");
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_INFO).back(),
              L"Environment value: 'B' deleted.  Returning empty string.");
    // A peer's key reaches the line escaped.
    service->addDynamicValue(L"B\x1b[2J", std::make_shared<TextValue>(L"gone"));
    EXPECT_TRUE(service->getValue(L"B\x1b[2J", text));
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_INFO).back(),
              L"Environment value: 'B\\x1B[2J' deleted.  Returning empty string.");
    std::vector<std::wstring> list = keys();
    EXPECT_NE(std::find(list.begin(), list.end(), L"B"), list.end());
}

TEST_F(EnvironmentServiceTest, UnknownKeysLeaveTheCallersText) {
    // Key lookup respects case: "radio.IPAddress" and "Radio.IPADDRESS" both miss the existing
    // Radio.IPAddress.
    for (const std::wstring key : {L"nothing", L"radio.IPAddress", L"Radio.IPADDRESS", L""}) {
        std::wstring text = L"default";
        EXPECT_FALSE(service->getValue(key, text)) << key;
        EXPECT_EQ(text, L"default");
        EXPECT_EQ(registry->logger->texts(LOG_LEVEL_DEBUG).back(),
                  L"Unable to find value for key: '" + key + L"'");
    }
    // A peer's key cannot end the line and forge the next.
    std::wstring text;
    EXPECT_FALSE(service->getValue(L"x\r\nERROR FORGED", text));
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_DEBUG).back(),
              L"Unable to find value for key: 'x\\r\\nERROR FORGED'");
}

TEST_F(EnvironmentServiceTest, KeysListStaticThenDynamicEachAscending) {
    // Clears the host's keys too, so the list below holds just the keys of this test.
    service->removeAll();
    EXPECT_EQ(keys(), std::vector<std::wstring>{});
    auto zero = std::make_shared<TextValue>(L"0");
    auto c = std::make_shared<TextValue>(L"c");
    service->addStaticValue(L"b", L"");
    service->addDynamicValue(L"c", c);
    service->addStaticValue(L"a", L"");
    service->addDynamicValue(L"0", zero);
    // Each table is sorted on its own and the static one comes first. In a single sorted list "0"
    // would stand before "a".
    EXPECT_EQ(keys(), (std::vector<std::wstring>{L"a", L"b", L"0", L"c"}));
}

TEST_F(EnvironmentServiceTest, RemoveAllDropsHostKeysUntilTheWatcherSeesAChange) {
    // Empties the tables but not the watcher's memory of what it last published, which is why the
    // next signal with the same address brings nothing back.
    service->removeAll();
    std::wstring text;
    EXPECT_FALSE(service->getValue(L"Radio.EstablishedConnections", text));
    EXPECT_FALSE(service->getValue(L"Radio.IPAddress", text));
    EXPECT_FALSE(service->getValue(L"FileSystem.RamRoot", text));

    // An address change without a new address publishes nothing.
    source->changeTable({adapter("eth0", ADAPTER_TYPE_ETHERNET, "10.0.0.5")});
    ASSERT_TRUE(source->waitForRequests(2));
    EXPECT_FALSE(service->getValue(L"Radio.IPAddress", text));

    source->changeTable({adapter("eth0", ADAPTER_TYPE_ETHERNET, "10.0.0.6")});
    // Request 1 followed construction and request 2 the unchanged table, so request 3 ends the
    // refresh with the new address.
    ASSERT_TRUE(source->waitForRequests(3));
    EXPECT_EQ(value(L"Radio.IPAddress"), L"10.0.0.6");
    EXPECT_FALSE(service->getValue(L"Radio.AdapterName", text)) << "only what changed comes back";
}

// A value may read the environment again from its own getValue (the lock lets its holder in).
TEST_F(EnvironmentServiceTest, DynamicValueMayReadTheEnvironment) {
    class EchoValue : public EnvironmentValueV1 {
    public:
        explicit EchoValue(EnvironmentServiceV1& environment) : m_environment(environment) {}
        std::wstring getValue() override {
            std::wstring text;
            // Runs inside the outer getValue on the same thread. If the lookup failed, text would
            // stay empty and the result would be just "via ".
            m_environment.getValue(L"Radio.AdapterName", text);
            return L"via " + text;
        }

    private:
        EnvironmentServiceV1& m_environment;
    };
    auto echo = std::make_shared<EchoValue>(*service);
    service->addDynamicValue(L"Echo", echo);
    EXPECT_EQ(value(L"Echo"), L"via eth0");
}

// A value's owner may hold its own lock while it writes to the environment (the dialogue publishes
// its state so), and the value may need that lock: the value is asked without the environment's
// lock, so another thread's write goes through while getValue runs.
TEST_F(EnvironmentServiceTest, AnotherThreadWritesWhileADynamicValueIsAsked) {
    // Starts a writer thread from inside getValue and reports whether that thread's write got
    // through while the read was still going on.
    class WaitingValue : public EnvironmentValueV1 {
    public:
        explicit WaitingValue(EnvironmentServiceV1Impl& environment) : m_environment(environment) {}
        std::wstring getValue() override {
            // A promise hands out its future once, so this value can be asked a single time; a
            // second call would throw.
            auto done = m_written.get_future();
            // Joined by the test after the read: a writer blocked by a held lock must not be joined here.
            writer = std::make_unique<testsupport::TestThread>("env writer", [this] {
                m_environment.addStaticValue(L"Written", L"yes");
                // Set after addStaticValue has returned, so a ready future proves that the write
                // was completed and not merely begun.
                m_written.set_value();
            });
            // The time limit turns a blocked writer into the text "blocked" and a failed check,
            // not a test that hangs.
            return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? L"written"
                                                                                       : L"blocked";
        }
        std::unique_ptr<testsupport::TestThread> writer;

    private:
        EnvironmentServiceV1Impl& m_environment;
        std::promise<void> m_written;
    };
    auto waiting = std::make_shared<WaitingValue>(*service);
    service->addDynamicValue(L"Waiting", waiting);
    EXPECT_EQ(value(L"Waiting"), L"written");
    // Ends the writer before waiting is destroyed. The thread uses m_written, which is declared
    // after writer and would otherwise be destroyed before it.
    waiting->writer.reset();
    EXPECT_EQ(value(L"Written"), L"yes");
}

TEST(EnvironmentServiceLogging, NothingIsLoggedWhileLoggingIsOff) {
    auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
    // A logger that is switched off but still captures whatever is written to it, so a record made
    // without asking first would show.
    registry->logger = std::make_shared<envtest::CapturingLogger>(false);
    auto source = std::make_shared<envtest::FakeAdapterTableSource>();
    // The row without an address, the connection error and the missing key below each lead to a
    // record when logging is on.
    source->setTable({adapter("eth0", ADAPTER_TYPE_ETHERNET, "0.0.0.0")});
    source->tcpError = 5;
    AdapterWatcherOptions options;
    options.source = source;
    options.rereadIntervalMs = 60000;
    options.readRules = [] { return AdapterRules{}; };
    {
        // Lives in an inner block so that the watcher's shutdown, which also logs, is over before
        // the records are checked.
        EnvironmentServiceV1Impl service(registry, std::move(options));
        std::wstring text;
        service.getValue(L"missing", text);
        service.getValue(L"Radio.EstablishedConnections", text);
        EXPECT_EQ(text, L"unavailable");
    }
    EXPECT_TRUE(registry->logger->records().empty());
}

TEST(EnvironmentServiceLogging, WorksWithoutLoggerRegistry) {
    auto source = std::make_shared<envtest::FakeAdapterTableSource>();
    source->setTable({adapter("wlan0", ADAPTER_TYPE_IEEE80211, "192.168.4.20")});
    AdapterWatcherOptions options;
    options.source = source;
    options.readRules = [] { return AdapterRules{}; };
    // Without a registry there is no logger to fetch, and construction, the first table read and
    // the lookups must still work.
    EnvironmentServiceV1Impl service(nullptr, std::move(options));
    std::wstring text;
    EXPECT_TRUE(service.getValue(L"Radio.AdapterName", text));
    EXPECT_EQ(text, L"wlan0");
}

} // namespace
