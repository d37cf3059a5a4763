// Device inquiries on the simulated stack with a stepped clock: criteria, match limits, nameless
// devices, the search spacing, cancellation from another thread, refused and failing inquiries.
#include "LoadableModules/BluetoothMgmt/WsaLookupServiceNextException.h"
#include "LoadableModules/BluetoothMgmt/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace servicetest;
using BluetoothMgmt::MsBluetoothMgmtServiceImpl;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;
using testsupport::LogLine;

namespace {

// Runs device searches through MsBluetoothMgmtServiceImpl and checks three views of each one: the
// count findDevices returns, the calls its listener receives, and the lines in the log. A test
// writes a JSON device file, builds a service whose stack factory reads that file, then searches
// with a RecordingSearchListener. findDevices blocks until the search ends, so most tests read the
// results straight after it, and the cancellation test runs it on a second thread. The fixture's
// clock is moved by hand, which lets the spacing between searches be checked in exact
// milliseconds.
const char* const SPP = "00001101-0000-1000-8000-00805F9B34FB";
const char* const HEADSET = "8560CA18-623F-4A77-9F5E-3C526668051A";

// Three devices: a named scanner with the serial port profile, a nameless headset, a printer.
std::string devices(const std::string& lastDelay = "0") {
    // The order here is the order the tests expect in listener calls and results. lastDelay goes
    // in without quotes as a JSON number and slows only the printer, so a search can find two
    // devices and then wait on the third. SPP stands on two devices and HEADSET on one, which is
    // why the service cases expect two matches and one.
    return std::string(R"("devices": [
        {"address": "001A7DDA7113", "name": "Scanner-1", "services": [{"uuid": ")") +
           SPP + R"(", "channel": 1}]},
        {"address": "0017E9ABCDEF", "services": [{"uuid": ")" +
           HEADSET + R"(", "channel": 2}]},
        {"address": "00112233AABB", "name": "Printer", "inquiryDelayMs": )" +
           lastDelay + R"(, "services": [{"uuid": ")" + SPP + R"(", "channel": 1}]}])";
}

// Holds what a service needs while it runs. The tests keep the service in a local variable, so it
// is destroyed before the folder, logger and clock it was built on.
class DiscoveryTest : public ::testing::Test {
protected:
    // A service on a simulator whose device file holds the given JSON members.
    std::unique_ptr<MsBluetoothMgmtServiceImpl> serviceWith(const std::string& members) {
        const std::string file = folder / "devices.json";
        // The members are pasted between the local address and the closing brace, so they must be
        // separated by commas with none at the end. A test adds a fault by putting its own members
        // and a comma in front of devices().
        testsupport::writeFile(file, "{\"localAddress\": \"0017E9000001\", " + members + "}");
        // The factory copies the path, because the local string is gone once this function returns
        // and the service keeps the factory.
        return std::make_unique<MsBluetoothMgmtServiceImpl>(
            logger, [file] { return DidaruzuDovodoro::Platform::Bluetooth::createBtStack("sim", file); },
            clock.clock());
    }
    // With the defaults no search in this file is cut short: 10 is above the three devices, and 8
    // lies within the legal 1..60.
    static BtSearchCriteria criteria(uint32_t maxMatches = 10) {
        BtSearchCriteria c;
        c.maxMatches = maxMatches;
        c.inquiryTimeout = 8;
        return c;
    }
    // Keeps the order of the records, so comparing the result also checks the order in which
    // devices were found.
    static std::vector<std::wstring> addresses(const std::vector<BtDeviceRecord>& records) {
        std::vector<std::wstring> out;
        for (const auto& record : records)
            out.push_back(record.address);
        return out;
    }
    // Needs the same level and the whole text, but ignores position and count. It looks through
    // everything logged since the test began, so a line from an earlier search in the same test
    // also satisfies it.
    bool logged(DidaruzuDovodoro::LogLevel level, const std::wstring& text) {
        for (const auto& line : logger->records())
            if (line == LogLine{level, text})
                return true;
        return false;
    }

    testsupport::TempDir folder{"bt-discovery"};
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    SteppedClock clock;
};

TEST_F(DiscoveryTest, EveryDeviceWithItsTextsAndTheNamelessOneNamedByItsAddress) {
    auto service = serviceWith(devices());
    RecordingSearchListener listener;
    EXPECT_EQ(service->findDevices(criteria(), listener), 3u);
    EXPECT_EQ(listener.calls,
              (std::vector<std::wstring>{L"started", L"found 001A7DDA7113", L"found 0017E9ABCDEF",
                                         L"found 00112233AABB", L"complete"}));
    ASSERT_EQ(listener.final.size(), 3u);
    EXPECT_EQ(listener.final[0].name, L"Scanner-1");
    EXPECT_EQ(listener.final[0].colonAddress, L"00:1A:7D:DA:71:13");
    // The made-up name is a space followed by the address, not the bare address.
    EXPECT_EQ(listener.final[1].name, L" 0017E9ABCDEF");
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"Headset DeviceName is empty.Creating DeviceName from BT Address."));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Added device: 001A7DDA7113 named: Scanner-1 to list of matches"));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"OS has declared BT search complete"));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Client search complete"));
}

TEST_F(DiscoveryTest, CriteriaSelectTheMatches) {
    // An empty names list, an empty prefix and service 0 each switch their own test off; the tests
    // that remain must all pass.
    struct Case {
        const char* what;
        std::vector<std::wstring> names;
        std::wstring addressPrefix;
        int32_t service;
        std::vector<std::wstring> expected;
    };
    // The first case lists Print before Scan yet expects the scanner first: results follow the
    // order of the devices, not of the criteria.
    const Case cases[] = {
        {"name prefixes", {L"Print", L"Scan"}, L"", 0, {L"001A7DDA7113", L"00112233AABB"}},
        {"names are case-sensitive", {L"scan"}, L"", 0, {}},
        {"address prefix", {}, L"0017", 0, {L"0017E9ABCDEF"}},
        {"a colon prefix never matches", {}, L"00:1A", 0, {}},
        {"serial port profile", {}, L"", 3, {L"001A7DDA7113", L"00112233AABB"}},
        {"any other service value is the headset's", {}, L"", 7, {L"0017E9ABCDEF"}},
        {"all three tests", {L"Scanner"}, L"001A", 3, {L"001A7DDA7113"}},
    };
    auto service = serviceWith(devices());
    for (const Case& c : cases) {
        RecordingSearchListener listener;
        // Starts from fresh criteria each time, so no filter from the previous case stays in
        // force.
        BtSearchCriteria search = criteria();
        search.names = c.names;
        search.addressPrefix = c.addressPrefix;
        search.service = c.service;
        EXPECT_EQ(service->findDevices(search, listener), c.expected.size()) << c.what;
        EXPECT_EQ(addresses(listener.final), c.expected) << c.what;
        // A search that matches nothing still ends with complete, not with failed.
        EXPECT_EQ(listener.calls.back(), L"complete") << c.what;
    }
    // The loop has finished, so these lines come from different cases: this one from the colon
    // prefix, the later ones from the service and name cases.
    EXPECT_TRUE(
        logged(LOG_LEVEL_DEBUG, L"Device: 001A7DDA7113 doesn't meet BT search criteria for address: 00:1A"));
    EXPECT_TRUE(
        logged(LOG_LEVEL_DEBUG, L"Device: 0017E9ABCDEF doesn't meet BT search criteria for service."));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG,
                       L"Device: 001A7DDA7113 doesn't meet BT search criteria for device name: scan"));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO,
                       L"Device: 001A7DDA7113 named: Scanner-1 failed to match search criteria. Continuing"));
}

TEST_F(DiscoveryTest, MaxMatchesEndsTheSearch) {
    auto service = serviceWith(devices());
    {
        RecordingSearchListener listener;
        EXPECT_EQ(service->findDevices(criteria(1), listener), 1u);
        // Reaching the limit is a normal end: the listener hears complete, and the two devices
        // left are never reported.
        EXPECT_EQ(listener.calls,
                  (std::vector<std::wstring>{L"started", L"found 001A7DDA7113", L"complete"}));
        EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Reached search criteria limit of: 1 stopping search."));
    }
    {
        // 0: a first step without a match ends the search at once...
        RecordingSearchListener listener;
        // The scanner comes first and fails the name test, so the count is still 0 and equals the
        // limit. The search stops there, before it reaches the printer that would have matched.
        BtSearchCriteria search = criteria(0);
        search.names = {L"Printer"};
        EXPECT_EQ(service->findDevices(search, listener), 0u);
        EXPECT_EQ(listener.calls, (std::vector<std::wstring>{L"started", L"complete"}));
    }
    {
        // ...one with a match never meets the count again and runs to the end.
        RecordingSearchListener listener;
        EXPECT_EQ(service->findDevices(criteria(0), listener), 3u);
    }
}

TEST_F(DiscoveryTest, SearchesStartAtLeast3000MsApart) {
    auto service = serviceWith(devices());
    RecordingSearchListener first, second, third;
    service->findDevices(criteria(), first);
    // One millisecond short of the spacing. The wait is the full 3000 ms, not the 1 ms that
    // remains.
    clock.now += 2999;
    service->findDevices(criteria(), second); // sleeps the full 3000 ms
    clock.now += 3000;
    service->findDevices(criteria(), third); // no sleep
    // One entry for three searches also shows that the first and the third did not sleep.
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{3000u});
}

TEST_F(DiscoveryTest, InquiryTimeoutOutsideOneToSixtyThrowsBeforeTheListener) {
    auto service = serviceWith(devices());
    // 0 and 61 lie just outside the two ends of the range, and -1 covers negative values.
    for (const int32_t timeout : {0, 61, -1}) {
        RecordingSearchListener listener;
        BtSearchCriteria search = criteria();
        search.inquiryTimeout = timeout;
        try {
            service->findDevices(search, listener);
            // Records the failure without leaving the loop, so the remaining timeouts are still
            // tried.
            ADD_FAILURE() << timeout << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "inquiryTimeout parameter outside legal range");
        }
        EXPECT_TRUE(listener.calls.empty()) << timeout;
    }
    EXPECT_TRUE(
        logged(LOG_LEVEL_ERROR, L"findDevices - inquiryTimeoutparameter outside legal range of 1..60"));
    // The service is idle again.
    service->stopFind(1);
    // This line is written only when no search is marked as running, so it shows that the throw
    // left no such mark behind.
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"No headset search in progress... No need to stop"));
    RecordingSearchListener listener;
    EXPECT_EQ(service->findDevices(criteria(), listener), 3u);
}

TEST_F(DiscoveryTest, ARefusedInquiryEndsWithSearchFailed) {
    // The inquiry fails before any device is seen. Unlike an error midway, this is reported
    // through the listener and a return value of 0, without an exception.
    auto service = serviceWith("\"refuseInquiry\": \"ENETDOWN\", " + devices());
    RecordingSearchListener listener;
    EXPECT_EQ(service->findDevices(criteria(), listener), 0u);
    EXPECT_EQ(listener.calls, (std::vector<std::wstring>{L"started", L"failed"}));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"WSALookupFailed with err code: " + std::to_wstring(ENETDOWN)));
    EXPECT_TRUE(logged(LOG_LEVEL_WARN, L"Could not initBluetooth query. Exiting search"));
}

TEST_F(DiscoveryTest, AStackErrorMidwayEndsWithSearchFailedThenThrows) {
    // Lets one device through before the error, so the test can see that a match already made is
    // kept.
    auto service = serviceWith("\"failInquiryAfter\": 1, \"failInquiryError\": \"EIO\", " + devices());
    RecordingSearchListener listener;
    try {
        service->findDevices(criteria(), listener);
        ADD_FAILURE() << "no exception";
    } catch (const BluetoothMgmt::WsaLookupServiceNextException& e) {
        EXPECT_STREQ(e.what(), "WSALookupServiceNext failed");
        EXPECT_EQ(e.getErrorCode(), EIO);
    }
    EXPECT_EQ(listener.calls, (std::vector<std::wstring>{L"started", L"found 001A7DDA7113", L"failed"}));
    // The list handed over with failed still holds the device found before the error.
    EXPECT_EQ(addresses(listener.final), std::vector<std::wstring>{L"001A7DDA7113"});
    EXPECT_TRUE(logged(LOG_LEVEL_ERROR, L"Unknown error for WSALookupServiceNext: " + std::to_wstring(EIO) +
                                            L" (Input/output error)"));
    service->stopFind(1);
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"No headset search in progress... No need to stop"));
}

TEST_F(DiscoveryTest, StopFindFromAnotherThreadCancelsTheRunningSearch) {
    // The last device answers only after a minute: the search waits in its inquiry.
    auto service = serviceWith(devices("60000"));
    RecordingSearchListener listener;
    // A value that no search here returns, so the later check for 2 proves that the thread stored
    // its result.
    uint32_t count = 99;
    {
        // The block ends before count and the listener are read. Those reads take no lock, so they
        // rely on the search thread having finished by then.
        BtSearchCriteria search = criteria();
        search.inquiryTimeout = 60; // long enough for the minute
        testsupport::TestThread searcher("bt search",
                                         [&] { count = service->findDevices(search, listener); });
        // Waits until the second device is logged, so the search is known to be running and has
        // only the slow printer ahead. A stopFind that came too early would find nothing to stop.
        ASSERT_TRUE(logger->waitFor(L"Added device: 0017E9ABCDEF", 1, std::chrono::seconds(10)));
        service->stopFind(10);
    }
    // Matches made before the cancellation are still counted and delivered.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(listener.calls.back(), L"cancelled");
    EXPECT_EQ(addresses(listener.final), (std::vector<std::wstring>{L"001A7DDA7113", L"0017E9ABCDEF"}));
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG, L"stopFind(), cancelling in-progress search"));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Client cancelled find in progress"));
    EXPECT_TRUE(logged(LOG_LEVEL_INFO, L"Successfully stopped search"));

    // The cancellation ended with that search: the next one runs to its end.
    RecordingSearchListener next;
    // The limit of 2 is met at the headset, so this search completes without waiting a minute for
    // the printer.
    EXPECT_EQ(service->findDevices(criteria(2), next), 2u);
    EXPECT_EQ(next.calls.back(), L"complete");
}

TEST_F(DiscoveryTest, StopFindWithoutASearchReturnsAtOnce) {
    auto service = serviceWith(devices());
    service->stopFind(0);
    service->stopFind(5);
    // Compares the whole log, so building the service and both calls wrote nothing else, whichever
    // argument was given.
    EXPECT_EQ(logger->records(),
              (std::vector<LogLine>{{LOG_LEVEL_DEBUG, L"No headset search in progress... No need to stop"},
                                    {LOG_LEVEL_DEBUG, L"No headset search in progress... No need to stop"}}));
}

} // namespace
