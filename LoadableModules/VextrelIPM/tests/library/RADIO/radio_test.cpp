// The radio API over the device environment's radio facts: buffer edges, absent facts, the
// association and media tests, the status report's change line and the TCP statistics.
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/RADIO/RadioInternal.h"

#include "LoadableModules/VextrelIPM/tests/library/COMMutils/UtilsTestSupport.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class RadioTest : public utilstest::UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        // The last reported address outlives a test. Left in place, it could make the first
        // address of the next test count as a change.
        Radio::resetLastReportedIp();
    }
    void TearDown() override {
        // The source is also kept outside the fixture, and the status test points it at paths
        // under its own folder, so it is replaced before that test's setup is taken down.
        Radio::setTcpStatisticsSource("");
        UtilsTest::TearDown();
    }
};

TEST_F(RadioTest, TextFactsFitTheirBufferWithTheTerminatorOrAreRefused) {
    environment->set(L"Radio.AdapterName", L"WLAN0");
    environment->set(L"Radio.MACAddress", L"00:11:22:33:44:55");
    environment->set(L"Radio.IPAddress", L"10.1.2.3");
    // The sizes in the refusals leave out the terminator: WLAN0 has 5 characters, so a buffer of 6
    // is accepted and one of 5 refused. A null refusal means that no log line is checked for that
    // getter.
    const struct {
        int32_t (*get)(char*, int32_t);
        const char* value;
        const wchar_t* refusal;
    } facts[] = {
        {RADIO_getAdapterName, "WLAN0", L"RADIO: iBufferSize of 5 cannot hold adapter size of 5"},
        {RADIO_getMacAddress, "00:11:22:33:44:55",
         L"RADIO: iBufferSize of 17 cannot hold macAddress size of 17"},
        {RADIO_getIpAddress, "10.1.2.3", nullptr},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.value);
        const auto length = static_cast<int32_t>(std::strlen(fact.value));
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(1, fact.get(buffer, length + 1));
        EXPECT_STREQ(buffer, fact.value);
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(0, fact.get(buffer, length)); // no room for the terminator
        // The fill is still there, so a refusal leaves the start of the buffer alone instead of
        // storing a cut-off text.
        EXPECT_EQ(buffer[0], '#');
        if (fact.refusal) {
            EXPECT_TRUE(fieldDebug->contains(fact.refusal)) << fieldDebug->dump();
        }
    }
}

TEST_F(RadioTest, AbsentFactsAndTheNullAddressGiveNothing) {
    char buffer[64];
    EXPECT_EQ(0, RADIO_getAdapterName(buffer, sizeof buffer));
    EXPECT_EQ(0, RADIO_getMacAddress(buffer, sizeof buffer));
    EXPECT_EQ(0, RADIO_getIpAddress(buffer, sizeof buffer));
    // An address of all zeros counts as no address and gives the same answer as an absent fact.
    environment->set(L"Radio.IPAddress", L"0.0.0.0");
    EXPECT_EQ(0, RADIO_getIpAddress(buffer, sizeof buffer));
    EXPECT_EQ(nullptr, RADIO_getDriverStatsInterface());
    wchar_t name[RADIO_DEVICE_NAME_CHARS];
    // Starts at a value that is neither answer, so the 0 below must have been written by the call.
    // The name is filled in even though the open fails.
    int32_t opened = 7;
    environment->set(L"Radio.AdapterName", L"WLAN0");
    EXPECT_EQ(0, RADIO_openDevice(name, &opened)); // no radio device here
    EXPECT_EQ(opened, 0);
    EXPECT_STREQ(name, L"WLAN0");
}

TEST_F(RadioTest, AssociationAndMediaFollowTheEnvironment) {
    // The null row has to come first: the environment keeps a value from row to row, and this test
    // never removes one.
    const struct {
        const wchar_t* bssId;
        int32_t unassociated;
    } cases[] = {{nullptr, 1}, {L"", 1}, {L"0.0.0.0", 1}, {L"00:0b:86:aa:bb:cc", 0}};
    for (const auto& c : cases) {
        if (c.bssId)
            environment->set(L"Radio.BssId", c.bssId);
        // The return value tells only that the query worked; the answer comes through the pointer.
        // Starting at -1 shows that it was written.
        int32_t unassociated = -1;
        EXPECT_EQ(1, RADIO_isUnassociated(&unassociated));
        EXPECT_EQ(unassociated, c.unassociated)
            << (c.bssId ? DidaruzuDovodoro::OSIL::narrow(c.bssId) : "unset");
    }
    int32_t connected = -1;
    EXPECT_EQ(1, RADIO_getMediaConnectStatus(&connected));
    EXPECT_EQ(connected, 0);
    environment->set(L"Radio.MediaConnectStatus", L"Connected");
    EXPECT_EQ(1, RADIO_getMediaConnectStatus(&connected));
    EXPECT_EQ(connected, 1);
}

TEST_F(RadioTest, StatusReportLogsAnAddressChangeOnlyAfterAFirstAddress) {
    const std::string snmp = base + "snmp";
    // Each protocol has a line of names followed by a line of values, as in Linux's
    // /proc/net/snmp. CurrEstab is the ninth Tcp name and the ninth value is 7, the count the
    // report must show.
    testsupport::writeFile(snmp,
                           "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
                           "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
                           "EstabResets CurrEstab InSegs\nTcp: 1 200 120000 -1 10 20 0 0 7 100\n");
    Radio::setTcpStatisticsSource(snmp);
    const std::wstring changed = L"IP address has changed since the last radio status message";

    RADIO_reportStatus(); // no address yet
    EXPECT_TRUE(fieldDebug->contains(L"Hardware (MAC) Address: Unavailable")) << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"IP Address: Unavailable"));
    EXPECT_TRUE(fieldDebug->contains(L"Media Connect Status: Disconnected"));
    EXPECT_TRUE(fieldDebug->contains(L"Currently Established Connections: 7"));

    environment->set(L"Radio.IPAddress", L"10.1.2.3");
    // Going from no address to a first one is not a change, and neither is the same address again,
    // so the count stays at 0.
    RADIO_reportStatus(); // the first address
    RADIO_reportStatus(); // the same again
    EXPECT_EQ(fieldDebug->count(changed), 0u) << fieldDebug->dump();
    environment->set(L"Radio.IPAddress", L"10.1.2.4");
    RADIO_reportStatus();
    // The new address became the one to compare with in the report before, so this report adds no
    // second line. The count covers the whole test, as the log is not cleared in between.
    RADIO_reportStatus();
    EXPECT_EQ(fieldDebug->count(changed), 1u) << fieldDebug->dump();

    // A source that cannot be read must still give a report that says so.
    Radio::setTcpStatisticsSource(base + "missing");
    RADIO_reportStatistics();
    EXPECT_TRUE(fieldDebug->contains(L"TCP Statistics are Unavailable"));
    EXPECT_TRUE(fieldDebug->contains(L"Complete Statistics not available on this platform."));
}

TEST_F(RadioTest, AdapterOperationsOfOtherPlatformsSayTheyAreNotSupported) {
    // These calls take and return nothing, so the log is the only evidence. Each text names its
    // own function, which keeps a line left by an earlier row from satisfying a later one.
    const struct {
        void (*call)();
        const wchar_t* text;
    } cases[] = {
        {RADIO_BindAdapter, L"RADIO_BindAdapter():  Not Supported on this platform"},
        {RADIO_Disassociate, L"RADIO_Disassociate():  Not Supported on this platform"},
        {RADIO_RebindAdapter, L"RADIO_RebindAdapter():  Not Supported on this platform"},
        {RADIO_ReportIPStatus, L"RADIO_ReportIPStatus():  Not Supported on this platform"},
        {RADIO_ResetSSID, L"RADIO_ResetSSID():  Not Supported on this platform"},
        {RADIO_SetInfrastructureMode, L"RADIO_SetInfrastructureMode():  Not Supported on this platform"},
        {RADIO_UnbindAdapter, L"RADIO_UnbindAdapter():  Not Supported on this platform"},
    };
    for (const auto& c : cases) {
        c.call();
        EXPECT_TRUE(fieldDebug->contains(c.text)) << fieldDebug->dump();
    }
}

} // namespace
