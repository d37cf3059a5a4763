// The network adapter watcher: which adapter stands for the radio, what is published when the
// table changes, and how the watcher ends.
#include "ConfigurationMgr/ConfigMgr.h"
#include "Main/Environment/EnvironmentServiceV1Impl.h"
#include "Main/Environment/tests/EnvironmentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DidaruzuDovodoro;
using envtest::adapter;

namespace {

// Builds a real EnvironmentServiceV1Impl on a fake adapter table and a capturing logger, then
// compares the Radio.* values and the log records with literal texts. A test starts a new table
// read either by changeTable, which also signals a change, or by a re-read interval of 1 ms. It
// then waits on the fake's request count, because the notification request comes after the
// refresh: request 1 follows the first read, request 2 the refresh after the first change. Values
// read before the awaited request may still be the old ones.
constexpr uint32_t PPP = 23;
// Neither PPP nor LOOPBACK is accepted as an ordinary adapter. A PPP row can still be chosen
// through the VPN name; the loopback rows are passed over.
constexpr uint32_t LOOPBACK = 24;

struct Published {
    std::wstring name, ip, mac, status;
};

// Owns all that the service works on, so a test can change the table or the rules while the
// watcher runs. The readRules callback holds a pointer to this object, and the mutex member rules
// out copying or moving it, which would leave that pointer stale.
class WatcherFixture {
public:
    // The first table read is finished when this returns, so tests read the first values without
    // waiting. The default interval of 60000 ms keeps timed re-reads out of a short test; tests
    // that want them pass 1. A tableResult other than 0 makes the table read fail.
    explicit WatcherFixture(std::vector<AdapterInfo> table, AdapterRules rules = {},
                            uint32_t intervalMs = 60000, uint32_t tableResult = 0) {
        // Must come before the service is built, because the service reads the table during its
        // construction.
        source->setTable(std::move(table), tableResult);
        AdapterWatcherOptions options;
        options.source = source;
        options.rereadIntervalMs = intervalMs;
        // Runs whenever the watcher reads the table, possibly while the test edits rules_, so it
        // takes the lock and returns a copy.
        options.readRules = [this] {
            std::lock_guard<std::mutex> lock(rulesMutex);
            return rules_;
        };
        // Fresh flags for this fixture: records meant to appear once would otherwise depend on
        // which tests ran before.
        options.onceFlags = flags;
        // Needs no lock, since no watcher exists yet. The callback above looks at rules_ when it
        // is called, not when it is created, so it sees this assignment.
        rules_ = std::move(rules);
        service = std::make_unique<EnvironmentServiceV1Impl>(registry, std::move(options));
    }

    // The marker tells a key that is absent from one that is present with an empty text. An
    // expected L"" therefore also proves that the key exists.
    std::wstring value(const std::wstring& key) {
        std::wstring text = L"<missing>";
        service->getValue(key, text);
        return text;
    }

    // Four separate lookups, not one atomic snapshot. Call it after the awaited refresh has ended,
    // or old and new values may mix.
    Published published() {
        return {value(L"Radio.AdapterName"), value(L"Radio.IPAddress"), value(L"Radio.MACAddress"),
                value(L"Radio.MediaConnectStatus")};
    }

    // Counts whole-text matches at one level, so a changed wording or a changed level both give 0.
    size_t count(LogLevel level, const std::wstring& text) {
        const auto texts = registry->logger->texts(level);
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }

    // Searches the records of all levels and adds at most one per record, however often the part
    // occurs in it.
    size_t countContaining(const std::wstring& part) {
        size_t n = 0;
        for (const auto& record : registry->logger->records())
            n += record.text.find(part) != std::wstring::npos ? 1 : 0;
        return n;
    }

    std::mutex rulesMutex;
    AdapterRules rules_;
    std::shared_ptr<envtest::FakeAdapterTableSource> source =
        std::make_shared<envtest::FakeAdapterTableSource>();
    std::shared_ptr<envtest::CapturingLoggerRegistry> registry =
        std::make_shared<envtest::CapturingLoggerRegistry>();
    std::shared_ptr<AdapterLogOnceFlags> flags = std::make_shared<AdapterLogOnceFlags>();
    // Declared last so that it is destroyed first: its watcher may call readRules until it stops,
    // and that callback uses rulesMutex and rules_.
    std::unique_ptr<EnvironmentServiceV1Impl> service;
};

// The first three arguments are all strings, so their order matters: excluded IP prefix, excluded
// name, designated IP prefix. The default VPN name matches the one the configuration gives when
// nothing is set.
AdapterRules rulesWith(std::string excludedIp, std::string excludedName, std::string designated,
                       std::string vpn = "L2TP LINE 0") {
    AdapterRules rules;
    rules.excludedIpPrefix = std::move(excludedIp);
    rules.excludedName = std::move(excludedName);
    rules.designatedIpPrefix = std::move(designated);
    rules.vpnAdapterName = std::move(vpn);
    return rules;
}

// Eight bytes, of which the first six appear in the expected text, as A0:0B:C0:0D:E0:0F. The last
// two are not zero, so a text that ran past the sixth byte would differ. Bytes such as 0x0B also
// check the leading zero and the capital letters.
const std::array<uint8_t, 8> MAC_B{0xA0, 0x0B, 0xC0, 0x0D, 0xE0, 0x0F, 0x11, 0x22};

// The order of the rows in table is part of a case, since the choice depends on which acceptable
// adapter comes first.
struct ChoiceCase {
    const char* title;
    std::vector<AdapterInfo> table;
    AdapterRules rules;
    Published expected; // all empty and "disconnected" when no adapter qualifies
};

// The three empty texts are values the watcher publishes, not absent keys; an absent key would
// read as "<missing>" in the fixture.
const Published NONE{L"", L"", L"", L"disconnected"};

std::vector<ChoiceCase> choiceCases() {
    // Same text as the default description of adapter(), spelled out where a row has to pass the
    // address argument that follows it.
    const std::string ETH = "Intel(R) PRO/1000";
    return {
        {"one Ethernet adapter",
         {adapter("eth0", 6, "10.0.0.5")},
         {},
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"wireless adapter",
         {adapter("wlan0", ADAPTER_TYPE_IEEE80211, "192.168.4.20", "iwlwifi", MAC_B)},
         {},
         {L"wlan0", L"192.168.4.20", L"A0:0B:C0:0D:E0:0F", L"connected"}},
        {"Bluetooth PAN by name comes first",
         {adapter("BTPAN1", 6, "192.168.50.1"), adapter("eth0", 6, "10.0.0.5", ETH, MAC_B)},
         {},
         {L"eth0", L"10.0.0.5", L"A0:0B:C0:0D:E0:0F", L"connected"}},
        {"Bluetooth PAN by description, any case",
         {adapter("bnep0", 6, "192.168.50.1", "bluetooth device (personal area network) #2"),
          adapter("eth1", 6, "10.0.0.9")},
         {},
         {L"eth1", L"10.0.0.9", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"VMware adapter skipped",
         {adapter("vmnet1", 6, "172.16.1.1", "VMware Virtual Ethernet Adapter for VMnet1"),
          adapter("eth0", 6, "10.0.0.5")},
         {},
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"other types are not examined",
         {adapter("lo", LOOPBACK, "127.0.0.1"), adapter("eth0", 6, "10.0.0.5")},
         {},
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"only other types", {adapter("lo", LOOPBACK, "127.0.0.1")}, {}, NONE},
        {"every IP is 0.0.0.0", {adapter("eth0", 6, "0.0.0.0"), adapter("wlan0", 71, "0.0.0.0")}, {}, NONE},
        {"empty IP text skipped",
         {adapter("eth0", 6, ""), adapter("eth1", 6, "10.0.0.9")},
         {},
         {L"eth1", L"10.0.0.9", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"excluded name is the only adapter",
         {adapter("eth0", 6, "10.0.0.5")},
         rulesWith("", "eth0", ""),
         NONE},
        {"excluded name is exact and case-sensitive",
         {adapter("eth0", 6, "10.0.0.5"), adapter("ETH0", 6, "10.0.0.6")},
         rulesWith("", "ETH0", ""),
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"excluded IP prefix",
         {adapter("eth0", 6, "192.168.0.3"), adapter("eth1", 6, "10.1.1.1")},
         rulesWith("192.168.", "", ""),
         {L"eth1", L"10.1.1.1", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"designated adapter after an acceptable one loses",
         {adapter("A", 6, "172.16.0.2"), adapter("B", 6, "10.0.0.7")},
         rulesWith("", "", "10."),
         {L"A", L"172.16.0.2", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"designated adapter bypasses the skip rules",
         {adapter("BTPAN1", 6, "10.0.0.7"), adapter("eth0", 6, "172.16.0.2")},
         rulesWith("10.", "", "10."),
         {L"BTPAN1", L"10.0.0.7", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"VPN adapter after an accepted one is taken",
         {adapter("eth0", 6, "10.0.0.5"), adapter("L2TP LINE 0", PPP, "172.20.0.9", "WAN Miniport", MAC_B)},
         {},
         {L"L2TP LINE 0", L"172.20.0.9", L"A0:0B:C0:0D:E0:0F", L"connected"}},
        {"VPN name is a prefix, compared without case",
         {adapter("eth0", 6, "10.0.0.5"), adapter("l2tp line 0 #2", PPP, "172.20.0.9")},
         {},
         {L"l2tp line 0 #2", L"172.20.0.9", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"VPN adapter before the first accepted one is not taken",
         {adapter("L2TP LINE 0", PPP, "172.20.0.9"), adapter("eth0", 6, "10.0.0.5")},
         {},
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"configured VPN name",
         {adapter("eth0", 6, "10.0.0.5"), adapter("tun0", PPP, "10.8.0.2")},
         rulesWith("", "", "", "TUN"),
         {L"tun0", L"10.8.0.2", L"00:1B:2C:3D:4E:5F", L"connected"}},
        {"empty VPN name matches the first accepted adapter",
         {adapter("eth0", 6, "10.0.0.5"), adapter("L2TP LINE 0", PPP, "172.20.0.9")},
         rulesWith("", "", "", ""),
         {L"eth0", L"10.0.0.5", L"00:1B:2C:3D:4E:5F", L"connected"}},
    };
}

TEST(AdapterWatcherChoice, TableOfCases) {
    for (const ChoiceCase& c : choiceCases()) {
        SCOPED_TRACE(c.title);
        // A new service, log and set of flags for each case, so the count of error records below
        // starts at zero.
        WatcherFixture watcher(c.table, c.rules);
        const Published got = watcher.published();
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.ip, c.expected.ip);
        EXPECT_EQ(got.mac, c.expected.mac);
        EXPECT_EQ(got.status, c.expected.status);
        // In these cases the table was read without an error but held no usable row, which is
        // recorded as one error.
        if (c.expected.name.empty()) {
            EXPECT_EQ(watcher.count(LOG_LEVEL_ERROR, L"No valid ethernet adapters found in table"), 1u);
        }
    }
}

TEST(AdapterWatcherChoice, FailedTableReadPublishesNoAdapter) {
    // The source gets a usable eth0 together with a failing result, and the outcome must follow
    // the result: nothing of eth0 is published.
    WatcherFixture watcher({adapter("eth0", 6, "10.0.0.5")}, {}, 60000, ADAPTER_ERROR_NO_DATA);
    const Published got = watcher.published();
    EXPECT_EQ(got.name, L"");
    EXPECT_EQ(got.ip, L"");
    EXPECT_EQ(got.mac, L"");
    EXPECT_EQ(got.status, L"disconnected");
    EXPECT_EQ(watcher.count(LOG_LEVEL_WARN, L"No network adapter but loopback: the radio is disconnected"),
              1u);
    // This result is a warning alone. The error about no valid adapters belongs to a table that
    // was read, and must not be added here.
    EXPECT_TRUE(watcher.registry->logger->texts(LOG_LEVEL_ERROR).empty());
}

// A lasting failure is one record however often the table is re-read; it is written again when it
// comes back after an adapter was chosen.
TEST(AdapterWatcherRecords, LastingFailureIsOneRecordUntilItChanges) {
    // A result other than 0 stands for a failed read. The level and the record say how that
    // failure is expected to be logged.
    struct Case {
        const char* title;
        std::vector<AdapterInfo> table;
        uint32_t result;
        LogLevel level;
        std::wstring record;
    };
    // Three ways to end without an adapter: the no-data result, which is a warning; another
    // result, whose number 87 shows up in the record; and a successful read whose one row has no
    // address.
    const Case cases[] = {
        {"no adapter but loopback",
         {},
         ADAPTER_ERROR_NO_DATA,
         LOG_LEVEL_WARN,
         L"No network adapter but loopback: the radio is disconnected"},
        {"other table error", {}, 87, LOG_LEVEL_ERROR, L"Error getting Adapter Info size: '87'"},
        {"no usable adapter",
         {adapter("eth0", 6, "0.0.0.0")},
         0,
         LOG_LEVEL_ERROR,
         L"No valid ethernet adapters found in table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // With 1 ms between reads the same failure is met again and again without any signal.
        WatcherFixture watcher(c.table, {}, 1, c.result);
        // Eight requests mean at least eight refreshes with the same failure, enough to show that
        // repeats are not logged.
        ASSERT_TRUE(watcher.source->waitForRequests(8));
        EXPECT_EQ(watcher.count(c.level, c.record), 1u);
        // Counts the errors of any wording, so a second, different error record for the same
        // failure would be noticed too.
        const size_t errors = watcher.registry->logger->texts(LOG_LEVEL_ERROR).size();
        EXPECT_EQ(errors, c.level == LOG_LEVEL_ERROR ? 1u : 0u);

        watcher.source->changeTable({adapter("eth0", 6, "10.0.0.5")});
        // The gap after "from:" is the old address, which is empty because no adapter was chosen
        // before.
        ASSERT_TRUE(watcher.registry->logger->waitForText(L"Detected IP address change from:  to: 10.0.0.5"));
        // The next request follows the end of that refresh.
        ASSERT_TRUE(watcher.source->waitForRequests(watcher.source->requests() + 1));
        EXPECT_EQ(watcher.value(L"Radio.MediaConnectStatus"), L"connected");
        // The same failure as at the start, now after a working adapter, so it counts as new and
        // is recorded once more.
        watcher.source->changeTable(c.table, c.result);
        ASSERT_TRUE(watcher.registry->logger->waitForText(L"AP MON: MEDIA_CONNECT = Disconnected"));
        // Taken after the loss was logged; the six further requests then cover repeated reads of
        // the failing table. The count of 2 is one record from the start and one from the return
        // of the failure.
        const unsigned seen = watcher.source->requests();
        ASSERT_TRUE(watcher.source->waitForRequests(seen + 6));
        EXPECT_EQ(watcher.count(c.level, c.record), 2u);
        EXPECT_EQ(watcher.value(L"Radio.AdapterName"), L"");
    }
}

TEST(AdapterWatcherRecords, RuleRecordsAppearOncePerProcessAndZeroAddressesAtEveryRead) {
    WatcherFixture watcher({adapter("BTPAN1", 6, "192.168.50.1", "Bluetooth Device (Personal Area Network)"),
                            adapter("eth0", 6, "0.0.0.0"), adapter("eth1", 6, "10.0.0.5")});
    // The same table again: the signal forces a second read, so records made at each read can be
    // told from those made once. With the long interval these are the two reads of this test.
    watcher.source->changeTable(
        {adapter("BTPAN1", 6, "192.168.50.1", "Bluetooth Device (Personal Area Network)"),
         adapter("eth0", 6, "0.0.0.0"), adapter("eth1", 6, "10.0.0.5")});
    ASSERT_TRUE(watcher.source->waitForRequests(2));
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO,
                            L"Ignoring Bluetooth adapter: BTPAN1 desc: Bluetooth Device (Personal Area "
                            L"Network) type: 6 ip: 192.168.50.1"),
              1u);
    // One record from the read during construction and one from the read after the signal.
    EXPECT_EQ(watcher.count(LOG_LEVEL_DEBUG, L"Skipping IP:  ip: 0.0.0.0"), 2u);
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO, L"Network adapter thread wait got network changed signal"), 1u);
}

// Runs two services one after the other on the same flags but with separate logs. A record written
// by the first must be missing from the second.
TEST(AdapterWatcherRecords, OnceFlagsAreSharedBetweenWatchers) {
    auto flags = std::make_shared<AdapterLogOnceFlags>();
    for (int i = 0; i < 2; ++i) {
        auto source = std::make_shared<envtest::FakeAdapterTableSource>();
        source->setTable({adapter("eth0", 6, "10.0.0.5")});
        auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
        AdapterWatcherOptions options;
        options.source = source;
        options.rereadIntervalMs = 60000;
        options.readRules = [] { return rulesWith("", "eth0", "10.0"); };
        options.onceFlags = flags;
        EnvironmentServiceV1Impl service(registry, std::move(options));
        // Read without waiting, as the record belongs to the first table read, which the
        // constructor waits for.
        const auto info = registry->logger->texts(LOG_LEVEL_INFO);
        const bool designated = std::any_of(info.begin(), info.end(), [](const std::wstring& t) {
            return t == L"Using designated adapter: eth0 desc: Intel(R) PRO/1000 type: 6 ip: 10.0.0.5";
        });
        // True for the first watcher, false for the second, which finds the flag already set.
        EXPECT_EQ(designated, i == 0) << "watcher " << i;
    }
}

TEST(AdapterWatcherChanges, AddressLossAndReturn) {
    WatcherFixture watcher({adapter("eth0", 6, "10.0.0.5")});
    // The row stays in the table and only its address is gone. That makes eth0 unusable, so its
    // name and MAC address are cleared along with the IP address.
    watcher.source->changeTable({adapter("eth0", 6, "0.0.0.0")});
    ASSERT_TRUE(watcher.source->waitForRequests(2));
    Published got = watcher.published();
    EXPECT_EQ(got.name, L"");
    EXPECT_EQ(got.ip, L"");
    EXPECT_EQ(got.mac, L"");
    EXPECT_EQ(got.status, L"disconnected");
    EXPECT_EQ(watcher.count(LOG_LEVEL_DEBUG, L"AP MON: MEDIA_CONNECT = Disconnected"), 1u);

    watcher.source->changeTable({adapter("eth0", 6, "10.0.0.5")});
    // Request 1 belonged to the start and request 2 to the loss, so request 3 marks the end of the
    // refresh that brings eth0 back.
    ASSERT_TRUE(watcher.source->waitForRequests(3));
    got = watcher.published();
    EXPECT_EQ(got.name, L"eth0");
    EXPECT_EQ(got.ip, L"10.0.0.5");
    EXPECT_EQ(got.mac, L"00:1B:2C:3D:4E:5F");
    EXPECT_EQ(got.status, L"connected");
    // Two identical records: at the start and at the return the previous name was empty. The
    // address and status records below come in pairs for the same reason.
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO, L"Detected radio adapter name change from:  to: eth0"), 2u);
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO, L"Detected IP address change from:  to: 10.0.0.5"), 2u);
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO, L"Detected MAC address change from:  to: 00:1B:2C:3D:4E:5F"), 2u);
    EXPECT_EQ(watcher.count(LOG_LEVEL_DEBUG, L"AP MON: MEDIA_CONNECT = Connected"), 2u);
}

TEST(AdapterWatcherChanges, OnlyWhatChangedIsPublished) {
    WatcherFixture watcher({adapter("eth0", 6, "10.0.0.5")});
    // Counted after construction, so the first publication of the Radio keys is already included.
    const size_t before =
        watcher.countContaining(L"Adding static environment key/value pair.  key = <Radio.");
    watcher.source->changeTable({adapter("eth0", 6, "10.0.0.6")});
    ASSERT_TRUE(watcher.source->waitForRequests(2));
    EXPECT_EQ(watcher.countContaining(L"Adding static environment key/value pair.  key = <Radio."),
              before + 1);
    EXPECT_EQ(watcher.count(LOG_LEVEL_INFO, L"Detected IP address change from: 10.0.0.5 to: 10.0.0.6"), 1u);
    EXPECT_EQ(watcher.value(L"Radio.IPAddress"), L"10.0.0.6");
    EXPECT_EQ(watcher.countContaining(L"MEDIA_CONNECT"), 1u) << "still connected: no new status";
}

TEST(AdapterWatcherChanges, PeriodicRereadWithoutChangeIsSilent) {
    WatcherFixture watcher({adapter("eth0", 6, "10.0.0.5")}, {}, 1);
    // Once the watcher asks for notifications its start is logged; the passes after it are silent.
    ASSERT_TRUE(watcher.source->waitForRequests(1));
    const size_t recordsAfterFirstRead = watcher.registry->logger->records().size();
    ASSERT_TRUE(watcher.source->waitForRequests(6));
    // A read comes before its request, so six requests imply at least six reads.
    EXPECT_GE(watcher.source->reads(), 6u);
    // Records written meanwhile can only be the ones of the next pass (none is expected).
    EXPECT_EQ(watcher.registry->logger->records().size(), recordsAfterFirstRead);

    // A change found by a re-read alone is published without a signal.
    watcher.source->setTable({adapter("eth0", 6, "10.0.0.8")});
    // A pass under way may have read the old table before it was replaced, and its request would
    // be seen + 1. The pass behind seen + 2 has started later and must have found 10.0.0.8.
    const unsigned seen = watcher.source->requests();
    ASSERT_TRUE(watcher.source->waitForRequests(seen + 2));
    EXPECT_EQ(watcher.value(L"Radio.IPAddress"), L"10.0.0.8");
    EXPECT_EQ(watcher.countContaining(L"network changed signal"), 0u);
}

TEST(AdapterWatcherChanges, RulesAreReadAgainAtEachRead) {
    WatcherFixture watcher({adapter("eth0", 6, "10.0.0.5"), adapter("eth1", 6, "10.0.0.9")});
    EXPECT_EQ(watcher.value(L"Radio.AdapterName"), L"eth0");
    {
        // The watcher's callback takes the same mutex. The lock ends with this block, before the
        // change is signalled; held through the wait below, it would block the refresh being
        // waited for.
        std::lock_guard<std::mutex> lock(watcher.rulesMutex);
        watcher.rules_.excludedName = "eth0";
    }
    // The table is unchanged, so a different choice can come only from the new rule.
    watcher.source->changeTable({adapter("eth0", 6, "10.0.0.5"), adapter("eth1", 6, "10.0.0.9")});
    ASSERT_TRUE(watcher.source->waitForRequests(2));
    EXPECT_EQ(watcher.value(L"Radio.AdapterName"), L"eth1");
    EXPECT_EQ(watcher.count(LOG_LEVEL_DEBUG, L"Config parameter instructed us to ignore adapter named: eth0"),
              1u);
}

TEST(AdapterWatcherEnd, StopsOnTheServicesStopEvent) {
    auto watcher = std::make_unique<WatcherFixture>(std::vector<AdapterInfo>{adapter("eth0", 6, "10.0.0.5")});
    auto logger = watcher->registry->logger;
    // Destroying the service stops the watcher. The log is read right after with no wait, so the
    // destructor must not return before the shutdown record is written.
    watcher->service.reset();
    const auto info = logger->texts(LOG_LEVEL_INFO);
    EXPECT_EQ(std::count(info.begin(), info.end(), L"Network adapter thread wait got shutdown signal"), 1);
    EXPECT_TRUE(logger->texts(LOG_LEVEL_WARN).empty());
}

// The constructor must return even when the watcher fails before its first read.
TEST(AdapterWatcherEnd, NotificationThatCannotBeOpenedDoesNotHangTheConstructor) {
    auto source = std::make_shared<envtest::FakeAdapterTableSource>();
    source->setTable({adapter("eth0", 6, "10.0.0.5")});
    // Set before the service is built, since the watcher opens the notification before its first
    // read. The 12 comes back in the expected record.
    source->openError = 12;
    auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
    AdapterWatcherOptions options;
    options.source = source;
    options.readRules = [] { return AdapterRules{}; };
    EnvironmentServiceV1Impl service(registry, std::move(options));

    EXPECT_EQ(source->reads(), 0u);
    const auto errors = registry->logger->texts(LOG_LEVEL_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), L"Failed to create adapter table event. Err: 12");
    // Waited for rather than read at once, because this second record may be written after the
    // constructor has returned.
    EXPECT_TRUE(registry->logger->waitForText(L"  Description: CreateEvent returned an error"));
    std::wstring text;
    // The status is present even though no table was read, while the adapter name has no key at
    // all, not an empty one. The file system keys do not depend on the watcher.
    EXPECT_TRUE(service.getValue(L"Radio.MediaConnectStatus", text));
    EXPECT_EQ(text, L"disconnected");
    EXPECT_FALSE(service.getValue(L"Radio.AdapterName", text));
    EXPECT_TRUE(service.getValue(L"FileSystem.FlashRoot", text));
}

TEST(AdapterWatcherEnd, FailedNotificationRequestEndsTheWatcherAndKeepsTheKeys) {
    auto source = std::make_shared<envtest::FakeAdapterTableSource>();
    source->setTable({adapter("eth0", 6, "10.0.0.5")});
    source->requestError = 5;
    auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
    AdapterWatcherOptions options;
    options.source = source;
    options.rereadIntervalMs = 1;
    options.readRules = [] { return AdapterRules{}; };
    EnvironmentServiceV1Impl service(registry, std::move(options));

    EXPECT_TRUE(registry->logger->waitForText(L"  Description: NotifyAddrChange returned an error"));
    EXPECT_EQ(registry->logger->texts(LOG_LEVEL_ERROR).front(), L"NotifyAddrChange returned an error: 5");
    // One request and no second attempt, although the 1 ms interval would have allowed many by
    // now.
    EXPECT_EQ(source->requests(), 1u);
    source->changeTable({adapter("eth0", 6, "10.0.0.6")});
    std::wstring text;
    EXPECT_TRUE(service.getValue(L"Radio.IPAddress", text));
    EXPECT_EQ(text, L"10.0.0.5");
    EXPECT_EQ(source->reads(), 1u);
}

TEST(AdapterRulesFromConfiguration, DefaultsAndSetValues) {
    // Read before this test sets anything, so these are the defaults: three empty rules and a VPN
    // name.
    AdapterRules rules = readAdapterRulesFromConfiguration();
    EXPECT_EQ(rules.excludedIpPrefix, "");
    EXPECT_EQ(rules.excludedName, "");
    EXPECT_EQ(rules.designatedIpPrefix, "");
    EXPECT_EQ(rules.vpnAdapterName, "L2TP LINE 0");

    // The parameters are set in the temporary source, and the rules are then read again, because
    // the structure returned earlier does not follow later changes.
    auto config = getConfigMgr();
    config->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"TestingIpExcludeAddressOctet"),
                          std::wstring(L"169.254"));
    config->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"TestingExcludeAdapterName"),
                          std::wstring(L"eth\u00e9"));
    config->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"TestingIpDesignatedAddressOctet"),
                          std::wstring(L"10."));
    config->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"VpnAdapterName"), std::wstring(L"tun"));
    rules = readAdapterRulesFromConfiguration();
    EXPECT_EQ(rules.excludedIpPrefix, "169.254");
    // The rules hold UTF-8 bytes: the single wide character U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(rules.excludedName, "eth\xc3\xa9");
    EXPECT_EQ(rules.designatedIpPrefix, "10.");
    EXPECT_EQ(rules.vpnAdapterName, "tun");
    // Drops the values set above so they do not reach later tests in this process. The checks
    // before it are EXPECT, which carry on after a failure, so this line is still reached.
    config->deleteSource(CONFIG_SOURCE_CONFIG_TEMP);
}

} // namespace
