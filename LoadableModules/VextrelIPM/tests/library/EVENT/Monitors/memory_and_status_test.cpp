// The memory monitor (restart limit, display lines, low-flash warning) against a fixture meminfo
// file and a fake disk-space source and restart, and the status report's log, channel 12 and
// diagnostics-link events.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CIA/tests/HeardCiaEvents.h"
#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <fmt/xchar.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using VextrelTest::ModuleTestHost;
using Phase = VextrelTest::ModuleTestHost::Phase;
namespace monitors = Vextrel::EventMonitors;

// The diagnostics events the monitors report, for the whole process.
ciatest::HeardCiaEvents g_ciaEvents;

const auto& g_root = testsupport::processDataRoot();

void setParam(const std::wstring& name, const std::wstring& value) {
    ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, name, value), 0);
}

void deleteParams(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names)
        getConfigMgr()->deleteParamFromAllSources(name);
}

// The diagnostics-link events heard since the last clear, as "id=0x<id> values=<number of fields of
// the formatted text>".
std::vector<std::wstring> ciaEvents() {
    std::vector<std::wstring> events;
    for (const auto& event : g_ciaEvents.events()) {
        const std::string& fields = event.text;
        const size_t count = fields.empty() ? 0 : 1 + std::count(fields.begin(), fields.end(), '|');
        events.push_back(fmt::format(L"id=0x{:04x} values={}", event.id, count));
    }
    return events;
}

// Channel 12's zero-terminated texts with the leading "<tick>: " replaced by "T: ".
std::vector<std::string> channelTexts(const std::string& bytes) {
    static const std::regex tick("^[0-9]+: ");
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        texts.push_back(std::regex_replace(bytes.substr(start, end - start), tick, "T: "));
    if (start < bytes.size())
        texts.push_back("unterminated: " + bytes.substr(start));
    return texts;
}

const wchar_t* const MONITOR_PARAMS[] = {L"RestartOnRamUsagePercentage", L"MemoryUsageDisplayEnabled",
                                         L"LowFlashWarningThreshold", L"LowFlashThreshold"};

class MemoryMonitorTest : public ::testing::Test {
protected:
    struct Space {
        bool ok = true;
        uint64_t available = 0;
        uint64_t total = 0;
    };

    void SetUp() override {
        host.platform.registerAll(*host.directory);
        host.startUpTo(Phase::Initialize);
        for (const wchar_t* name : MONITOR_PARAMS)
            getConfigMgr()->deleteParamFromAllSources(name);
        Vextrel::Sysmem::setMeminfoPath(meminfo);
        setLoad(50);
        monitors::resetMemoryMonitorForTesting();
        monitors::setPlatformForTesting(
            {[this](uint32_t location, uint64_t* available, uint64_t* total, uint64_t* free) {
                 const Space& space = location == 0 ? flash : ram;
                 if (!space.ok)
                     return false;
                 *available = space.available;
                 *total = space.total;
                 *free = space.available;
                 return true;
             },
             [this] { ++restarts; }});
        g_ciaEvents.clear();
    }
    void TearDown() override {
        monitors::setPlatformForTesting({});
        monitors::resetMemoryMonitorForTesting();
        Vextrel::Sysmem::setMeminfoPath("");
        for (const wchar_t* name : MONITOR_PARAMS)
            getConfigMgr()->deleteParamFromAllSources(name);
    }
    // Physical memory of 100 KB with (100 - load) KB available.
    void setLoad(unsigned load) {
        testsupport::writeFile(meminfo,
                               "MemTotal:         100 kB\nMemAvailable:     " + std::to_string(100 - load) +
                                   " kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    }
    size_t logged(const std::wstring& text) const { return host.log->countEqual(text); }
    size_t loggedContaining(const std::wstring& fragment) const { return host.log->count(fragment); }

    ModuleTestHost host;
    const std::string meminfo = g_root.path() + "/monitor-meminfo";
    Space ram{true, 5000, 8000};
    Space flash{true, 2 * 1024 * 1024, 10 * 1024 * 1024};
    int restarts = 0;
};

TEST_F(MemoryMonitorTest, RestartsOnlyAboveAValidLimitAndThenReportsNothing) {
    const struct {
        std::optional<std::wstring> limit; // "RestartOnRamUsagePercentage"; none: the default 100
        unsigned load;
        int restarts;
        int loggedLimit;
    } cases[] = {
        {std::nullopt, 100, 0, 0}, {L"85", 86, 1, 85}, {L"85", 85, 0, 0},  {L"0", 100, 0, 0},
        {L"150", 91, 1, 90},       {L"150", 90, 0, 0}, {L"-1", 91, 1, 90}, {L"100", 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "limit " << (c.limit ? DidaruzuDovodoro::OSIL::narrow(*c.limit) : "none") << " load "
                     << c.load);
        if (c.limit)
            setParam(L"RestartOnRamUsagePercentage", *c.limit);
        else
            deleteParams({L"RestartOnRamUsagePercentage"});
        setLoad(c.load);
        host.log->clear();
        restarts = 0;
        EVENT_memoryMonitor();
        EXPECT_EQ(c.restarts, restarts);
        const std::wstring crossed = L"RAM(heap) usage value(" + std::to_wstring(c.load) +
                                     L"%) has crossed threshold value(" + std::to_wstring(c.loggedLimit) +
                                     L"%). Gracefully restarting device";
        EXPECT_EQ(static_cast<size_t>(c.restarts), logged(crossed)) << host.log->dump();
        // A restart stops the run: no report lines.
        EXPECT_EQ(c.restarts == 0, loggedContaining(L"RAM (heap): Load ") == 1) << host.log->dump();
    }
}

TEST_F(MemoryMonitorTest, ReportsHeapRamFileSystemAndFlashOnLogChannel12AndTheLink) {
    socksendtest::SockSendPeer peer{{SOCKSEND_CUSTOMER_WRENLET}};
    setLoad(86);
    g_ciaEvents.clear();
    EVENT_memoryMonitor();
    EXPECT_EQ(1u, logged(L"RAM (heap): Load 86%, Avail 14K, Used 86K")) << host.log->dump();
    EXPECT_EQ(1u, logged(L"RAM (file system): Avail 5000, Used 3000"));
    EXPECT_EQ(1u, logged(L"FLASH: Avail(Clean) 2048KB, Used 8192KB"));
    EXPECT_EQ(0u, loggedContaining(L"Memory headroom")) << "no headroom here";
    EXPECT_EQ(
        (std::vector<std::wstring>{L"id=0x0602 values=2", L"id=0x0603 values=2", L"id=0x0604 values=2"}),
        ciaEvents());
    const auto bytes = peer.drain();
    EXPECT_EQ((std::vector<std::string>{"T: RAM (heap): Load 86%, Avail 14K, Used 86K\n",
                                        "T: RAM (file system): Avail 5000, Used 3000\n"}),
              channelTexts(bytes.count(12) ? bytes.at(12) : std::string()));

    // Failed disk-space reads skip their lines.
    host.log->clear();
    g_ciaEvents.clear();
    ram.ok = flash.ok = false;
    EVENT_memoryMonitor();
    EXPECT_EQ(1u, loggedContaining(L"RAM (heap): Load 86%"));
    EXPECT_EQ(0u, loggedContaining(L"RAM (file system)"));
    EXPECT_EQ(0u, loggedContaining(L"FLASH: "));
    EXPECT_EQ(std::vector<std::wstring>{L"id=0x0602 values=2"}, ciaEvents());
}

TEST_F(MemoryMonitorTest, TheDisplayFlagIsReadOnceAndZeroSwitchesTheReportOff) {
    setParam(L"MemoryUsageDisplayEnabled", L"0");
    EVENT_memoryMonitor();
    setParam(L"MemoryUsageDisplayEnabled", L"1");
    EVENT_memoryMonitor();
    EXPECT_EQ(0u, loggedContaining(L"RAM (heap)")) << host.log->dump();
    EXPECT_TRUE(ciaEvents().empty());

    monitors::resetMemoryMonitorForTesting();
    EVENT_memoryMonitor();
    setParam(L"MemoryUsageDisplayEnabled", L"0");
    EVENT_memoryMonitor();
    EXPECT_EQ(2u, loggedContaining(L"RAM (heap): Load 50%")) << "read once, at the first run";
}

TEST_F(MemoryMonitorTest, WarnsAtEveryRunWhileFreeFlashIsUnderTheSumOfBothThresholds) {
    const struct {
        std::optional<std::wstring> warning, low; // none: the defaults 262144 and 1048576
        uint64_t free;
        bool warned;
    } cases[] = {
        {std::nullopt, std::nullopt, 1310719, true},
        {std::nullopt, std::nullopt, 1310720, false},
        {std::nullopt, std::nullopt, 0, true},
        {L"1000", L"2000", 2999, true},
        {L"1000", L"2000", 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "free " << c.free);
        deleteParams({L"LowFlashWarningThreshold", L"LowFlashThreshold"});
        if (c.warning)
            setParam(L"LowFlashWarningThreshold", *c.warning);
        if (c.low)
            setParam(L"LowFlashThreshold", *c.low);
        monitors::resetMemoryMonitorForTesting();
        flash.available = c.free;
        host.log->clear();
        EVENT_memoryMonitor();
        EVENT_memoryMonitor();
        const std::wstring warning =
            L"EVCTRL -- WARNING!  " + std::to_wstring(c.free) + L" flash bytes free!";
        EXPECT_EQ(c.warned ? 2u : 0u, logged(warning)) << host.log->dump();
    }

    // The limit is computed once; the display flag does not matter; a failed read warns of nothing.
    setParam(L"MemoryUsageDisplayEnabled", L"0");
    deleteParams({L"LowFlashWarningThreshold", L"LowFlashThreshold"});
    monitors::resetMemoryMonitorForTesting();
    flash.available = 1310719;
    EVENT_memoryMonitor();
    setParam(L"LowFlashThreshold", L"1");
    EVENT_memoryMonitor();
    EXPECT_EQ(2u, logged(L"EVCTRL -- WARNING!  1310719 flash bytes free!"));
    flash.ok = false;
    host.log->clear();
    EVENT_memoryMonitor();
    EXPECT_EQ(0u, loggedContaining(L"EVCTRL -- WARNING!"));
}

// --- Status report ---------------------------------------------------------------------------

// One Ethernet adapter, whatever the machine has: the report's radio lines are the test's own.
class OneAdapterSource : public DidaruzuDovodoro::AdapterTableSource {
public:
    uint32_t readTable(std::vector<DidaruzuDovodoro::AdapterInfo>& table) override {
        DidaruzuDovodoro::AdapterInfo adapter;
        adapter.name = "eth0";
        adapter.description = "Ethernet";
        adapter.address = {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01, 0, 0};
        adapter.type = DidaruzuDovodoro::ADAPTER_TYPE_ETHERNET;
        adapter.ipAddress = "192.0.2.2";
        table = {adapter};
        return 0;
    }
    DidaruzuDovodoro::OSIL::OSHandle openChangeNotification(uint32_t& error) override {
        error = 0;
        return m_never.getHandle();
    }
    uint32_t requestChangeNotification() override { return 0; }
    uint32_t readEstablishedConnections(uint32_t& count) override {
        count = 0;
        return 0;
    }

private:
    DidaruzuDovodoro::OSIL::Event m_never{false, false};
};

DidaruzuDovodoro::AdapterWatcherOptions oneAdapter() {
    DidaruzuDovodoro::AdapterWatcherOptions options;
    options.source = std::make_shared<OneAdapterSource>();
    return options;
}

class StatusReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.platform.registerAll(*host.directory);
        host.environment->addStaticValue(L"Device.Id", L"SN-7");
        host.environment->addStaticValue(L"Radio.AdapterName", L"WLAN-A");
        host.environment->addStaticValue(L"SwVersion.Displayed", L"4.2.1");
        host.environment->addStaticValue(L"Device.HardwareType", HARDWARE);
        host.environment->addStaticValue(L"Device.TerminalModel", L"");
        host.startUpTo(Phase::Initialize);
        deleteParams({L"OperPath", L"OperName"});
        peer.emplace(std::vector<uint32_t>{SOCKSEND_CUSTOMER_WRENLET});
        g_ciaEvents.clear();
    }
    void TearDown() override {
        peer.reset();
        deleteParams({L"OperPath", L"OperName"});
    }

    size_t logged(const std::wstring& text) const { return host.log->countEqual(text); }
    std::vector<std::string> sent() {
        const auto bytes = peer->drain();
        return channelTexts(bytes.count(12) ? bytes.at(12) : std::string());
    }

    // Longer than a quarter of the 3086-byte property buffer.
    const std::wstring HARDWARE = std::wstring(200, L'h');
    ModuleTestHost host{oneAdapter()};
    std::optional<socksendtest::SockSendPeer> peer;
};

TEST_F(StatusReportTest, IdentityTimeAndTaskReachTheLogChannel12AndTheLink) {
    setParam(L"SiteSurvey_Background", L"1"); // the survey's report then says it has no statistics
    EVENT_statusReport(L"Start");
    const std::wregex timestamp(L"Start TIMESTAMP - \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (DST|STD)\n?");
    size_t stamps = 0;
    for (const std::wstring& line : host.log->texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
        stamps += std::regex_match(line, timestamp);
    EXPECT_EQ(1u, stamps) << host.log->dump();
    EXPECT_EQ(1u, logged(L"Radio Type = WLAN-A"));
    EXPECT_EQ(1u, logged(L"Hardware Type = " + HARDWARE)) << "cut to the buffer's size";
    EXPECT_EQ(1u, logged(L"Terminal Model = Unknown"));
    EXPECT_EQ(1u, logged(L"Code Version = 4.2.1."));
    EXPECT_EQ(1u, logged(L"Task Name = No Task Loaded (UNKNOWN), Revision =")) << "the empty revision";
    EXPECT_EQ(1u, logged(L"Terminal SN = SN-7      No Operator Loaded"));
    EXPECT_EQ((std::vector<std::string>{
                  "T: Radio Type = WLAN-A\r\n", "T: Code Version = 4.2.1.\r\n",
                  "T: Task Name = No Task Loaded\r\n", "T: Terminal SN = SN-7      No Operator Loaded\r\n",
                  "T: Hardware (MAC) Address: 02:FC:00:00:00:01\r\n", "T: IP Address: 192.0.2.2\n",
                  "T: Media Connect Status: Connected\r\n"}),
              sent());
    EXPECT_EQ((std::vector<std::wstring>{L"id=0x0608 values=7", L"id=0x060b values=2", L"id=0x060a values=2",
                                         L"id=0x0609 values=2"}),
              ciaEvents());
    EXPECT_EQ(1u, host.log->count(L"Can not enable driver statistics, radio type is not supported"));
    EXPECT_EQ(1u, host.log->count(L"Media Connect Status: Connected")) << host.log->dump();

    host.log->clear();
    EVENT_statusReport(nullptr);
    size_t unprefixed = 0;
    const std::wregex bare(L" TIMESTAMP - .*");
    for (const std::wstring& line : host.log->texts(DidaruzuDovodoro::LOG_LEVEL_INFO))
        unprefixed += std::regex_match(line, bare);
    EXPECT_EQ(1u, unprefixed) << host.log->dump();
}

TEST_F(StatusReportTest, TheOperatorLinesFollowTheIdAndName) {
    const struct {
        const wchar_t* name; // "OperName"; "OperPath" is always "ops/op42/"
        std::wstring log;
        std::vector<std::string> sent;
    } cases[] = {
        {L"Ada Lovelace",
         L"Terminal SN = SN-7      Current Operator ID = op42,  Current Operator Name = Ada Lovelace",
         {"T: Terminal SN = SN-7      Current Operator ID = op42\r\n",
          "T: Terminal SN = SN-7      Current Operator Name = Ada Lovelace\r\n"}},
        {L"",
         L"Terminal SN = SN-7      Current Operator ID = op42",
         {"T: Terminal SN = SN-7      Current Operator ID = op42\r\n"}},
    };
    setParam(L"OperPath", L"ops/op42/");
    for (const auto& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.log));
        setParam(L"OperName", c.name);
        sent();
        host.log->clear();
        EVENT_statusReport(nullptr);
        EXPECT_EQ(1u, logged(c.log)) << host.log->dump();
        std::vector<std::string> operatorLines;
        for (const std::string& text : sent())
            if (text.find("Terminal SN") != std::string::npos)
                operatorLines.push_back(text);
        EXPECT_EQ(c.sent, operatorLines);
    }
}

} // namespace
