// The Linux adapter table source: procfs TCP counters, sysfs adapter types, and a real network
// namespace with a veth pair whose address changes reach the watcher by the routing socket.
#include "Main/Environment/EnvironmentServiceV1Impl.h"
#include "Main/Environment/SystemAdapterTableSource.h"
#include "Main/Environment/tests/EnvironmentTestSupport.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace DidaruzuDovodoro;

namespace {

// Tries the adapter source on made-up text and folders, then on the live system, and last in a
// private network namespace. The namespace tests come in pairs: an outer test starts this same
// executable again under unshare, with a filter naming one disabled inner test, and judges it by
// exit code and printed summary. An environment variable tells the two processes apart, so outer
// tests skip inside and inner ones fail outside. Inside, a source that counts its notification
// requests is handed to the service, and the waits wake on that count instead of sleeping.
const char* const SNMP_SAMPLE = "Ip: Forwarding DefaultTTL InReceives\n"
                                "Ip: 1 64 12345\n"
                                "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens "
                                "AttemptFails EstabResets CurrEstab InSegs\n"
                                "Tcp: 1 200 120000 -1 52 9 3 1 17 9876\n"
                                "Udp: InDatagrams NoPorts\n"
                                "Udp: 5 0\n";

TEST(SnmpCounters, ParsesTheEstablishedColumn) {
    struct Case {
        const char* title;
        std::string text;
        bool ok;
        uint32_t count;
    };
    // In the sample CurrEstab is the ninth name after "Tcp:" and the ninth value is 17. In the
    // "zero" row it is the first, so a parser with a fixed column would fail one of the two.
    const Case cases[] = {
        {"sample", SNMP_SAMPLE, true, 17},
        {"no Tcp lines", "Ip: Forwarding\nIp: 1\n", false, 0},
        {"header only", "Tcp: RtoAlgorithm CurrEstab\n", false, 0},
        {"no CurrEstab column", "Tcp: RtoAlgorithm InSegs\nTcp: 1 2\n", false, 0},
        {"value line too short", "Tcp: RtoAlgorithm CurrEstab\nTcp: 1\n", false, 0},
        {"not a number", "Tcp: CurrEstab\nTcp: x12\n", false, 0},
        {"zero", "Tcp: CurrEstab\nTcp: 0\n", true, 0},
    };
    for (const Case& c : cases) {
        // No row expects 999, so a parse that reports success without storing a count is caught.
        uint32_t count = 999;
        EXPECT_EQ(SystemAdapterTableSource::parseEstablishedConnections(c.text, count), c.ok) << c.title;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.title;
        }
    }
}

TEST(SnmpCounters, ReadsTheFileAndReportsFailures) {
    const std::string path = envtest::dataRoot() + "/snmp";
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before the source opens it.
    std::ofstream(path) << SNMP_SAMPLE;
    uint32_t count = 0;
    EXPECT_EQ(SystemAdapterTableSource("/sys/class/net", path).readEstablishedConnections(count), 0u);
    EXPECT_EQ(count, 17u);
    // A missing file gives 2 and a file without the counters gives 13, so the two failures stay
    // distinct.
    EXPECT_EQ(SystemAdapterTableSource("/sys/class/net", path + ".missing").readEstablishedConnections(count),
              2u);
    std::ofstream(path) << "garbage\n";
    EXPECT_EQ(SystemAdapterTableSource("/sys/class/net", path).readEstablishedConnections(count), 13u);
    EXPECT_EQ(SystemAdapterTableSource().readEstablishedConnections(count), 0u) << "this system's counters";
}

// The loopback interface dressed up by a sysfs tree of the test's own: its type file decides.
TEST(SystemAdapterTable, SysfsTypeAndWirelessEntriesDecide) {
    const std::string root = envtest::dataRoot() + "/sysfs-net";
    std::filesystem::create_directories(root + "/lo/wireless");
    std::ofstream(root + "/lo/type") << "1\n";
    std::vector<AdapterInfo> table;
    ASSERT_EQ(SystemAdapterTableSource(root).readTable(table), 0u);
    const auto lo =
        std::find_if(table.begin(), table.end(), [](const AdapterInfo& a) { return a.name == "lo"; });
    ASSERT_NE(lo, table.end());
    EXPECT_EQ(lo->type, ADAPTER_TYPE_IEEE80211);
    EXPECT_EQ(lo->ipAddress, "127.0.0.1");
    EXPECT_FALSE(lo->description.empty());

    // The type file still says 1, so the wireless folder alone makes the difference between the
    // two adapter types.
    std::filesystem::remove_all(root + "/lo/wireless");
    ASSERT_EQ(SystemAdapterTableSource(root).readTable(table), 0u);
    EXPECT_EQ(
        std::find_if(table.begin(), table.end(), [](const AdapterInfo& a) { return a.name == "lo"; })->type,
        ADAPTER_TYPE_ETHERNET);

    // Either result is accepted, because whether other rows remain depends on the interfaces of
    // the machine.
    std::ofstream(root + "/lo/type") << "772\n";
    const uint32_t result = SystemAdapterTableSource(root).readTable(table);
    EXPECT_TRUE(result == 0 || result == ADAPTER_ERROR_NO_DATA);
    // The vector still held lo from the read before, so this also shows that a read leaves no
    // earlier rows behind.
    EXPECT_EQ(std::find_if(table.begin(), table.end(), [](const AdapterInfo& a) { return a.name == "lo"; }),
              table.end());
    std::filesystem::remove_all(root);
}

TEST(SystemAdapterTable, RealTableHoldsOnlyEthernetTypes) {
    std::vector<AdapterInfo> table;
    const uint32_t result = SystemAdapterTableSource().readTable(table);
    ASSERT_TRUE(result == 0 || result == ADAPTER_ERROR_NO_DATA) << result;
    // Comparing the two conditions checks both directions: no rows without the no-data code, and
    // no such code with rows.
    EXPECT_EQ(table.empty(), result == ADAPTER_ERROR_NO_DATA);
    for (const AdapterInfo& entry : table) {
        EXPECT_TRUE(entry.type == ADAPTER_TYPE_ETHERNET || entry.type == ADAPTER_TYPE_IEEE80211)
            << entry.name;
        EXPECT_FALSE(entry.ipAddress.empty()) << entry.name;
        EXPECT_NE(entry.name, "lo");
    }
}

// ---- The network namespace test: this program runs itself under "unshare -rnm". ----

const char* const INNER_MARK = "BRONTHEIM_ENVTEST_NETNS_INNER";

// Exit code of the command; its output and errors go to output, or nowhere when it is null.
int run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {},
        std::string* output = nullptr) {
    testsupport::ChildOptions options{.environment = environment};
    if (output == nullptr) {
        options.output = testsupport::Redirect::null();
        options.error = testsupport::Redirect::null();
    }
    testsupport::RunResult result = testsupport::run(command, options);
    if (output != nullptr)
        *output = std::move(result.output);
    return result.exitCode;
}

// Counts the notification requests, which follow each finished refresh.
class CountingSystemSource : public SystemAdapterTableSource {
public:
    // The count changes under the mutex and before the notify, so a waiter cannot miss it. The
    // lock is released before the base call, which leaves waiters free to run however long that
    // call takes.
    uint32_t requestChangeNotification() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests;
        }
        m_changed.notify_all();
        return SystemAdapterTableSource::requestChangeNotification();
    }
    // Re-checks the condition after each refresh, for at most five seconds.
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested once before any waiting, so a change already made returns at
        // once. It runs with m_mutex held and must not call this object's own methods, since the
        // mutex is not recursive.
        return m_changed.wait_for(lock, std::chrono::seconds(5), done);
    }
    // Waits for n more refreshes than those done so far.
    bool waitForMoreRefreshes(unsigned n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The target is fixed under the lock: with 7 requests so far and n = 20 it is 27, so
        // refreshes already done do not count.
        const unsigned target = m_requests + n;
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_requests >= target; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_requests = 0;
};

// Runs one test of NetworkNamespaceInner in a namespace of its own; skips when there can be none.
void runInNamespace(const std::string& innerTest) {
    // GTEST_SKIP and the ASSERT macros return from this function only, so a caller should have
    // nothing after the call that relies on it having run through.
    if (std::getenv(INNER_MARK) != nullptr)
        GTEST_SKIP() << "inside the namespace already";
    if (run({"unshare", "-rnm", "true"}) != 0)
        GTEST_SKIP() << "unprivileged network namespaces (unshare -rnm) are not available here";
    // Each probe has a namespace of its own that ends with the command, so the links made here
    // need no removal.
    if (run({"unshare", "-rnm", "ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}) != 0)
        GTEST_SKIP() << "veth links cannot be created in a user network namespace here";

    char self[4096];
    // readlink writes no terminator. One byte is held back, so length is at most 4095 and the
    // terminator stays inside the array.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    std::string output;
    // The resolved path is passed because /proc/self/exe, when opened by unshare, would name
    // unshare itself. The DISABLED_ prefix keeps the inner tests out of ordinary runs, and the
    // extra flag lets the filter reach them.
    const int status = run({"unshare", "-rnm", self, "--gtest_also_run_disabled_tests",
                            "--gtest_filter=NetworkNamespaceInner.DISABLED_" + innerTest},
                           {std::string(INNER_MARK) + "=1"}, &output);
    EXPECT_EQ(status, 0) << output;
    // A run whose filter matches nothing, or whose test is skipped, can also exit with 0, so the
    // summary must show one test passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(NetworkNamespace, VethAdapterIsPublishedAndAddressChangesArriveByNotification) {
    runInNamespace("VethAdapter");
}

TEST(NetworkNamespace, LoopbackOnlyIsOneRecordUntilAnAdapterComesAndGoes) {
    runInNamespace("LoopbackOnly");
}

// Runs only inside the namespace, started by the test above.
TEST(NetworkNamespaceInner, DISABLED_VethAdapter) {
    ASSERT_NE(std::getenv(INNER_MARK), nullptr) << "started by NetworkNamespace.* only";
    // A sysfs of this namespace, so the interface folders are those of our links.
    ASSERT_EQ(::mount("none", "/sys", "sysfs", 0, nullptr), 0) << errno;
    ASSERT_EQ(run({"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "veth0", "address", "00:1b:2c:3d:4e:5f"}), 0);
    ASSERT_EQ(run({"ip", "addr", "add", "10.0.0.5/24", "dev", "veth0"}), 0);
    // A veth end has carrier only while its peer is up as well, so both ends are raised.
    ASSERT_EQ(run({"ip", "link", "set", "veth0", "up"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "veth1", "up"}), 0);
    // The TCP connection made further down runs over loopback, which starts out down in a new
    // namespace.
    ASSERT_EQ(run({"ip", "link", "set", "lo", "up"}), 0);

    std::vector<AdapterInfo> table;
    ASSERT_EQ(SystemAdapterTableSource().readTable(table), 0u);
    ASSERT_EQ(table.size(), 2u) << "loopback is not of an Ethernet type";
    // The peer end is created first and so comes first in the table.
    const auto veth0 =
        std::find_if(table.begin(), table.end(), [](const AdapterInfo& a) { return a.name == "veth0"; });
    const auto veth1 =
        std::find_if(table.begin(), table.end(), [](const AdapterInfo& a) { return a.name == "veth1"; });
    ASSERT_NE(veth0, table.end());
    ASSERT_NE(veth1, table.end());
    EXPECT_EQ(veth0->type, ADAPTER_TYPE_ETHERNET);
    EXPECT_EQ(veth0->ipAddress, "10.0.0.5");
    EXPECT_EQ(veth0->description, "veth");
    // The field has eight bytes: the six of the MAC address come first and the last two stay zero.
    EXPECT_EQ(veth0->address, (std::array<uint8_t, 8>{0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0, 0}));
    EXPECT_EQ(veth1->ipAddress, "0.0.0.0");
    // Subtracting begin() gives each row's position. Comparing the two orderings holds whichever
    // end got the lower index.
    EXPECT_EQ(veth1 - table.begin() < veth0 - table.begin(),
              ::if_nametoindex("veth1") < ::if_nametoindex("veth0"))
        << "table order is interface index order";

    auto source = std::make_shared<CountingSystemSource>();
    auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
    AdapterWatcherOptions options;
    options.source = source;
    // Ten minutes, against waits of five seconds, so the timer cannot pass for a notification.
    options.rereadIntervalMs = 600000; // changes must come by notification
    options.readRules = [] { return AdapterRules{}; };
    EnvironmentServiceV1Impl service(registry, std::move(options));
    auto value = [&](const wchar_t* key) {
        // If getValue leaves the text alone it stays "<missing>", which cannot be taken for the
        // empty values awaited below.
        std::wstring text = L"<missing>";
        service.getValue(key, text);
        return text;
    };
    // Both ends are in the table, yet the values are those of veth0, the only one with an address.
    EXPECT_EQ(value(L"Radio.AdapterName"), L"veth0");
    EXPECT_EQ(value(L"Radio.IPAddress"), L"10.0.0.5");
    EXPECT_EQ(value(L"Radio.MACAddress"), L"00:1B:2C:3D:4E:5F");
    EXPECT_EQ(value(L"Radio.MediaConnectStatus"), L"connected");

    // Two ends of one loopback connection are established in this namespace alone.
    EXPECT_EQ(value(L"Radio.EstablishedConnections"), L"0");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one; getsockname then writes it into address for
    // the connect.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the connection from the listen backlog, so connect returns before
    // accept is called and one thread can play both ends.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    // The client and the accepted socket count one each and the listener none. No refresh is
    // awaited, so the number has to be current when it is asked for.
    EXPECT_EQ(value(L"Radio.EstablishedConnections"), L"2");
    ::close(accepted);
    ::close(client);
    ::close(listener);

    // The re-read interval is far away: only the routing socket can bring these changes.
    ASSERT_EQ(run({"ip", "addr", "del", "10.0.0.5/24", "dev", "veth0"}), 0);
    EXPECT_TRUE(source->waitUntil([&] {
        return value(L"Radio.AdapterName").empty() && value(L"Radio.IPAddress").empty() &&
               value(L"Radio.MACAddress").empty() && value(L"Radio.MediaConnectStatus") == L"disconnected";
    }));
    ASSERT_EQ(run({"ip", "addr", "add", "10.0.0.7/24", "dev", "veth0"}), 0);
    EXPECT_TRUE(source->waitUntil([&] {
        return value(L"Radio.IPAddress") == L"10.0.0.7" &&
               value(L"Radio.MediaConnectStatus") == L"connected" &&
               value(L"Radio.MACAddress") == L"00:1B:2C:3D:4E:5F";
    }));
    EXPECT_TRUE(registry->logger->waitForText(L"Network adapter thread wait got network changed signal"));
}

// Runs only inside the namespace, started by the test above: loopback alone, re-read every 1 ms.
TEST(NetworkNamespaceInner, DISABLED_LoopbackOnly) {
    ASSERT_NE(std::getenv(INNER_MARK), nullptr) << "started by NetworkNamespace.* only";
    // The mount covers /sys in this mount namespace only.
    ASSERT_EQ(::mount("none", "/sys", "sysfs", 0, nullptr), 0) << errno;
    ASSERT_EQ(run({"ip", "link", "set", "lo", "up"}), 0);
    std::vector<AdapterInfo> table;
    ASSERT_EQ(SystemAdapterTableSource().readTable(table), ADAPTER_ERROR_NO_DATA);

    auto source = std::make_shared<CountingSystemSource>();
    auto registry = std::make_shared<envtest::CapturingLoggerRegistry>();
    AdapterWatcherOptions options;
    options.source = source;
    // Many refreshes with the same outcome follow quickly, so a record written per refresh would
    // soon show up as a count above 1.
    options.rereadIntervalMs = 1;
    options.readRules = [] { return AdapterRules{}; };
    EnvironmentServiceV1Impl service(registry, std::move(options));
    const std::wstring record = L"No network adapter but loopback: the radio is disconnected";
    auto records = [&] {
        const auto texts = registry->logger->texts(LOG_LEVEL_WARN);
        return std::count(texts.begin(), texts.end(), record);
    };
    ASSERT_TRUE(source->waitForMoreRefreshes(20));
    EXPECT_EQ(records(), 1);
    EXPECT_TRUE(registry->logger->texts(LOG_LEVEL_ERROR).empty());

    ASSERT_EQ(run({"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}), 0);
    ASSERT_EQ(run({"ip", "addr", "add", "10.0.0.5/24", "dev", "veth0"}), 0);
    // The old address is empty, hence the two spaces after "from:". Without this wait the link
    // could come and go between two refreshes, and no second record would be due.
    ASSERT_TRUE(registry->logger->waitForText(L"Detected IP address change from:  to: 10.0.0.5"));
    // Deleting one end of a veth pair removes the other too, so loopback is alone again.
    ASSERT_EQ(run({"ip", "link", "del", "veth0"}), 0);
    ASSERT_TRUE(registry->logger->waitFor(record, 2));
    ASSERT_TRUE(source->waitForMoreRefreshes(20));
    EXPECT_EQ(records(), 2);
    // Before its address came, and while it went (its address gone before the link), the new link
    // was an adapter without one: at most one error for each of these two moments.
    const auto errors = registry->logger->texts(LOG_LEVEL_ERROR);
    // An upper bound only, since a refresh may miss either moment: 0, 1 and 2 errors are all
    // valid.
    EXPECT_LE(errors.size(), 2u);
    for (const auto& text : errors)
        EXPECT_EQ(text, L"No valid ethernet adapters found in table");
}

} // namespace
