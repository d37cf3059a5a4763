// Set-time and profile-load actions: the clock held and applied on the offset clock, the profile
// downloaded from the fake management server into config.vrg with its restart request seen by a
// node standing for event control, the writer's progress and the profile retry policy.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadFileWriter.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadRetry.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/SetTimeActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"

#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/Files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using actionstest::ActionItemTest;
using actionstest::Report;
using Vextrel::ActionItem;
using Vextrel::LoadFirmwareActionItem;

namespace {

constexpr int32_t NEW = ActionItem::STATUS_NEW;
constexpr int32_t IN_PROGRESS = ActionItem::STATUS_IN_PROGRESS;
constexpr int32_t HOLDING = ActionItem::STATUS_HOLDING;
constexpr int32_t COMPLETED = ActionItem::STATUS_COMPLETED;
constexpr int32_t FAILED = ActionItem::STATUS_FAILED;

std::string queueOf(const std::string& items) {
    return "<actionQueue>" + items + "</actionQueue>";
}

class TimeProfileTest : public ActionItemTest {
protected:
    void SetUp() override {
        ActionItemTest::SetUp();
        eventtest::setPowerState(TermSleep);
        environment->values.erase(L"Device.DcPowerSupply");
    }
    void TearDown() override {
        eventtest::setPowerState(TermNotRunning);
        ActionItemTest::TearDown();
    }
    void setParameter(const wchar_t* name, int value) {
        const int32_t status = getConfigMgr()->setParamValue(2, name, std::to_wstring(value));
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    bool logged(const std::wstring& text) const {
        return ActionItemTest::logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO, text) +
                   ActionItemTest::logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, text) >
               0;
    }
    RTC_TIME terminalTime() {
        RTC_TIME now{};
        EXPECT_EQ(0, RTC_GetTime(&now));
        return now;
    }
};

// ---- Set time ------------------------------------------------------------------------------

// 2009-03-07 in the fixture's EST5EDT zone: standard time, one day before the change.
const std::string ZONE = "<timezone><dst>0</dst><utbias>300</utbias><standardbias>0</standardbias>"
                         "<standarddate>00-11-00-01</standarddate><standardtime>02:00</standardtime>"
                         "<daylightbias>-60</daylightbias><daylightdate>00-03-00-02</daylightdate>"
                         "<daylighttime>02:00</daylighttime></timezone>";

std::string setTimeItem(int id, const std::string& status, bool asynch, const std::string& time) {
    return "<actionItem id=\"" + std::to_string(id) + "\" type=\"setTime\"><status>" + status +
           "</status><setTime" + (asynch ? " asynchTimeSupported=\"true\"" : "") +
           "><date>2009-03-07</date><time>" + time + "</time>" + ZONE + "</setTime></actionItem>";
}

using SetTimeTest = TimeProfileTest;

TEST_F(SetTimeTest, AsynchronousItemIsHeldOutOfTheChargerAndAppliedAsTerminalTimePlusOffset) {
    // The terminal reads 08:05:09; the server says 10:05:09.
    mergeAndExecute(queueOf(setTimeItem(3, "new", true, "10:05:09")));
    EXPECT_EQ((std::vector<Report>{{3, HOLDING, 303}}), reports());
    EXPECT_TRUE(logged(L"[execute]setTime placed into hold state, time is off by 7200 seconds"))
        << ActionItemTest::logger->dump();
    EXPECT_EQ(8, terminalTime().hour);

    // Ten minutes later, still out of the charger: nothing changes.
    clock.minute = 15;
    queue.execute();
    EXPECT_TRUE(reports().empty());

    // In the charger the held difference is added to the terminal's time of now.
    eventtest::setPowerState(TermInCharger);
    queue.execute();
    EXPECT_EQ((std::vector<Report>{{3, COMPLETED, 50}}), reports());
    const RTC_TIME now = terminalTime();
    EXPECT_EQ(10, now.hour);
    EXPECT_EQ(15, now.minute);
    EXPECT_EQ(9, now.second);
    EXPECT_EQ(7, now.day);
    EXPECT_TRUE(logged(L"[execute] set date = 209-3-7"));
    EXPECT_TRUE(logged(L"[execute] set time = 10:15:9"));

    // Re-sent while queued, even as cancelRequested: only kept.
    mergeAndExecute(queueOf(setTimeItem(3, "cancelRequested", true, "11:00:00")));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(10, terminalTime().hour);
}

TEST_F(SetTimeTest, PowerConditionDecidesBetweenSettingAndHolding) {
    const struct {
        uint32_t state;
        bool dcPower;
        int32_t code;
    } cases[] = {
        {TermInCharger, false, 50}, {TermSleep, false, 303}, {TermSleep, true, 50},
        {TermOn, true, 303},        {TermOn, false, 303},
    };
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " dc " << c.dcPower);
        eventtest::setPowerState(c.state);
        if (c.dcPower)
            environment->set(L"Device.DcPowerSupply", L"true");
        else
            environment->values.erase(L"Device.DcPowerSupply");
        EXPECT_EQ(c.code == 50, Vextrel::SetTimeActionItem::canSetTimeNow());
        Vextrel::MasterQueue fresh; // no held item of an earlier case
        fresh.mergeActionQueue(parseItems(queueOf(setTimeItem(++id, "new", true, "09:05:09"))), nullptr);
        fresh.execute();
        const auto made = reports();
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(c.code, made[0].code);
    }
}

TEST_F(SetTimeTest, WithoutAsynchronousTimeTheClockAndZoneAreSetAtOnce) {
    eventtest::setPowerState(TermOn);
    mergeAndExecute(queueOf(setTimeItem(4, "new", false, "23:59:58")));
    EXPECT_EQ((std::vector<Report>{{4, COMPLETED, 50}}), reports());
    EXPECT_EQ(23, terminalTime().hour);
    TIME_ZONE_INFORMATION zone{};
    RTC_readTimeZoneInfo(&zone);
    EXPECT_EQ(300, zone.Bias);
    EXPECT_EQ(11, zone.StandardDate.month);
    EXPECT_EQ(-60, zone.DaylightBias);
}

TEST_F(SetTimeTest, ItemWithoutDataFailsAndLeavesZoneAndClock) {
    const RTC_TIME before = terminalTime();
    for (const bool asynch : {false, true}) {
        SCOPED_TRACE(asynch);
        // No content element: the content comes from the type over an empty element.
        const std::string item =
            asynch ? "<actionItem id=\"6\" type=\"setTime\"><status>new</status>"
                     "<setTime asynchTimeSupported=\"true\"/></actionItem>"
                   : "<actionItem id=\"5\" type=\"setTime\"><status>new</status></actionItem>";
        mergeAndExecute(queueOf(item));
        const auto made = reports();
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(FAILED, made[0].status);
        EXPECT_EQ(51, made[0].code);
    }
    wchar_t stored[256] = {};
    CONFIG_getStringParamW(L"TimeZoneInfo", stored, L"none", 256);
    EXPECT_EQ(std::wstring(L"none"), stored);
    const RTC_TIME after = terminalTime();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

TEST_F(SetTimeTest, UnknownItemArrivingHoldingIsCompletedWithoutTouchingTheClock) {
    eventtest::setPowerState(TermInCharger);
    mergeAndExecute(queueOf(setTimeItem(8, "holding", true, "20:00:00")));
    EXPECT_EQ((std::vector<Report>{{8, COMPLETED, 50}}), reports());
    EXPECT_EQ(8, terminalTime().hour);
    EXPECT_TRUE(
        logged(L"[SetTimeActionItem::mergeItemWithMasterQueue] In holding state, setting to complete"));
}

TEST(SetTimeDifference, DaylightFlagsShiftByTheZonesBiases) {
    // The fixture-free zone: the system's, set to EST5EDT (daylight shift 60 minutes).
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    Vextrel::Rtc::resetForTest();
    const RTC_TIME standard{0, 0, 9, 7, 3, 9, 0};
    const RTC_TIME daylight{0, 0, 10, 7, 3, 9, 1};
    const RTC_TIME nextYear{0, 0, 9, 7, 3, 40, 0}; // 2040: past the 32-bit range of seconds
    int64_t seconds = -1;
    ASSERT_TRUE(Vextrel::SetTimeActionItem::timeDifference(daylight, standard, seconds));
    EXPECT_EQ(0, seconds);
    ASSERT_TRUE(Vextrel::SetTimeActionItem::timeDifference(standard, daylight, seconds));
    EXPECT_EQ(0, seconds);
    ASSERT_TRUE(Vextrel::SetTimeActionItem::timeDifference(nextYear, standard, seconds));
    EXPECT_EQ(int64_t{31} * 365 * 86400 + 8 * 86400, seconds);
    EXPECT_FALSE(Vextrel::SetTimeActionItem::timeDifference(RTC_TIME{}, standard, seconds));
    ::unsetenv("TZ");
    ::tzset();
    Vextrel::Rtc::resetForTest();
}

// ---- Profile load --------------------------------------------------------------------------

class Runner : public VextrelTest::NullTaskRunner {
public:
    bool canUnloadTaskPackage() override { return canUnload; }
    std::atomic<bool> canUnload{true};
};

class ProfileLoadTest : public TimeProfileTest {
protected:
    void SetUp() override {
        TimeProfileTest::SetUp();
        environment->set(L"Radio.MediaConnectStatus", L"connected");
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        LoadFirmwareActionItem::setPauses(0, 0);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_EVCTRL", 16, &eventControl));

        std::filesystem::create_directories(std::filesystem::path(configPath).parent_path());
        testsupport::writeFile(configPath, OLD_PROFILE);
        testsupport::writeFile(files / "config.vrg", profile);
        const std::string scenario = files / "scenario.json";
        testsupport::writeFile(scenario, R"({"paths": {
            "/profile/config.vrg": {"file": "config.vrg"},
            "/profile/truncated": {"file": "config.vrg", "truncate": 100},
            "/profile/busy": [{"status": 503}, {"status": 503}, {"file": "config.vrg"}],
            "/profile/missing": {"status": 404}}})");
        server = std::make_unique<testsupport::FakeMgmtServer>(testsupport::FakeMgmtServer::Options{
            .folder = files.str(), .scenario = scenario, .files = files.str()});
        ASSERT_TRUE(server->ready());
        const auto sum = testsupport::run({"md5sum", files / "config.vrg"});
        ASSERT_EQ(0, sum.exitCode);
        md5 = sum.output.substr(0, 32);
    }
    void TearDown() override {
        PMS_disconnect(eventControl);
        LoadFirmwareActionItem::setPauses(200, 5000);
        TimeProfileTest::TearDown();
    }

    std::string profileItem(int id, const std::string& status, const std::string& path,
                            const std::string& digest, long size = -1) const {
        return "<actionItem id=\"" + std::to_string(id) + "\" type=\"loadProfile\"><status>" + status +
               "</status><loadProfile><profile type=\"config\" url=\"" + server->url(path) + "\" size=\"" +
               std::to_string(size < 0 ? static_cast<long>(profile.size()) : size) + "\" md5=\"" + digest +
               "\"/></loadProfile></actionItem>";
    }
    // The messages to event control until the restart request, or all within the bound.
    std::vector<uint16_t> eventControlUntilRestart(uint32_t boundMs = 15000) {
        std::vector<uint16_t> types;
        PMS_MSG_HEADER header{};
        uint8_t data[16];
        while (PMS_receiveRaw(eventControl, &header, data, boundMs) == PMS_SUCCESS) {
            types.push_back(header.msgType);
            if (header.msgType == PMS_EVENT_RESET)
                break;
        }
        return types;
    }
    bool eventControlIdle() {
        PMS_MSG_HEADER header{};
        return PMS_peekMessage(eventControl, &header) != PMS_SUCCESS;
    }
    // Reports until one with a final status, within the bound.
    std::vector<Report> reportsUntilFinal(std::chrono::seconds bound = std::chrono::seconds(15)) {
        std::vector<Report> all;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Report& r : reports())
                all.push_back(r);
            if (!all.empty() && all.back().status >= ActionItem::STATUS_CANCELED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }
    std::string configVrg() const { return testsupport::readFile(configPath); }

    static constexpr const char* OLD_PROFILE = "[HKEY_LOCAL_MACHINE\\Old]\n\"Marker\"=\"old\"\n";
    const std::string configPath = LoadFirmwareActionItem::configFilePath();
    std::string profile = [] {
        std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Profile]\n";
        for (int i = 0; i < 400; ++i)
            text += "\"Key" + std::to_string(i) + "\"=\"value " + std::to_string(i * 7) + "\"\n";
        return text;
    }();
    testsupport::TempDir files{"profile-load"};
    std::unique_ptr<testsupport::FakeMgmtServer> server;
    std::string md5;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<Runner> runner = std::make_shared<Runner>();
    uint16_t eventControl = PMS_INVALID_ID_NUM;
};

TEST_F(ProfileLoadTest, InTheChargerTheProfileReplacesConfigVrgAndThePlatformRestartsOnce) {
    eventtest::setPowerState(TermInCharger);
    {
        Vextrel::MasterQueue before; // the master queue of the life before the restart
        before.setLogger(ActionItemTest::logger);
        before.mergeActionQueue(parseItems(queueOf(profileItem(7, "new", "/profile/config.vrg", md5))),
                                nullptr);
        before.execute();
        EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_FIRMWARE_LOAD, PMS_EVENT_RESET}),
                  eventControlUntilRestart());
        EXPECT_EQ((std::vector<Report>{{7, HOLDING, 101},
                                       {7, IN_PROGRESS, 102},
                                       {7, IN_PROGRESS, 114},
                                       {7, IN_PROGRESS, 300},
                                       {7, IN_PROGRESS, 110}}),
                  reports());
        EXPECT_EQ(0, testsupport::run({"cmp", configPath, files / "config.vrg"}).exitCode);
        before.execute();
        EXPECT_TRUE(logged(L"[execute] It has already been executed"));
    } // the worker's wait for the restart ends with its item
    EXPECT_TRUE(eventControlIdle());

    // After the restart the server lists the item inProgress; its digest in upper case still matches.
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mergeAndExecute(queueOf(profileItem(7, "inProgress", "/profile/config.vrg", upper)));
    EXPECT_EQ((std::vector<Report>{{7, COMPLETED, 105}}), reports());
    EXPECT_EQ(1u, server->requests().size());
}

TEST_F(ProfileLoadTest, FailedDownloadOrCheckLeavesConfigVrgAndDoesNotRestart) {
    setParameter(L"ResourceMgrRetryTimeout", 0);
    setParameter(L"ResourceMgrNumRetries", 3);
    const std::string wrong = "0123456789abcdef0123456789abcdef";
    const struct {
        const char* what;
        std::string path;
        std::string digest;
        long size;
        int32_t code;
    } cases[] = {
        {"wrong digest", "/profile/config.vrg", wrong, -1, 108},
        {"shorter than announced in the item", "/profile/config.vrg", md5,
         static_cast<long>(profile.size()) + 10, 108},
        {"truncated body", "/profile/truncated", md5, -1, 106},
        {"not found", "/profile/missing", md5, -1, 106},
        {"negative size", "/profile/config.vrg", md5, -5, 106},
    };
    eventtest::setPowerState(TermInCharger);
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long size = c.size == -5 ? -5 : c.size;
        std::string item = profileItem(++id, "new", c.path, c.digest, size < 0 && size != -5 ? -1 : size);
        if (size == -5) {
            const auto at = item.find("size=\"");
            item.replace(at, item.find('"', at + 6) - at + 1, "size=\"-5\"");
        }
        mergeAndExecute(queueOf(item));
        const auto made = reportsUntilFinal();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ((Report{id, HOLDING, 101}), made.front());
        EXPECT_EQ((Report{id, FAILED, c.code}), made.back());
        EXPECT_EQ(OLD_PROFILE, configVrg());
        EXPECT_TRUE(eventControlIdle());
    }
}

// The item's address and digest, both the server's, reach the log escaped on one line each.
TEST_F(ProfileLoadTest, TheServersAddressAndDigestAreLoggedEscapedOnOneLine) {
    setParameter(L"ResourceMgrRetryTimeout", 0);
    setParameter(L"ResourceMgrNumRetries", 1);
    const std::string hostile = "&#13;&#10;12:00:00.000 -- FATAL forged&#27;[2J";
    const std::wstring shown = L"\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J";
    eventtest::setPowerState(TermInCharger);
    mergeAndExecute(queueOf(profileItem(60, "new", "/profile/config.vrg?x=" + hostile, "ab" + hostile)));
    const auto made = reportsUntilFinal();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(FAILED, made.back().status);
    EXPECT_TRUE(logged(L"[ExecuteProfileLoadForKestrin] firmware url = " +
                       DidaruzuDovodoro::OSIL::widen(server->url("/profile/config.vrg?x=")) + shown))
        << ActionItemTest::logger->dump();
    EXPECT_TRUE(logged(L"[ExecuteProfileLoadForKestrin] firmware md5 = ab" + shown))
        << ActionItemTest::logger->dump();
    for (const auto& line : ActionItemTest::logger->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << ActionItemTest::logger->dump();
    EXPECT_EQ(OLD_PROFILE, configVrg());
}

TEST_F(ProfileLoadTest, BusyServerIsRetriedUntilTheProfileArrives) {
    setParameter(L"ResourceMgrRetryTimeout", 0);
    eventtest::setPowerState(TermInCharger);
    mergeAndExecute(queueOf(profileItem(30, "new", "/profile/busy", md5)));
    EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_FIRMWARE_LOAD, PMS_EVENT_RESET}), eventControlUntilRestart());
    EXPECT_EQ(profile, configVrg());
    EXPECT_EQ(3u, server->requests().size());
}

TEST_F(ProfileLoadTest, ComparisonDecidesBeforeAnyDownload) {
    testsupport::writeFile(configPath, profile); // config.vrg already holds the profile
    const struct {
        const char* what;
        std::string item;
        Report report;
    } cases[] = {
        {"new, matching", profileItem(40, "new", "/profile/config.vrg", md5), {40, COMPLETED, 111}},
        {"inProgress, matching",
         profileItem(41, "inProgress", "/profile/config.vrg", md5),
         {41, COMPLETED, 105}},
        {"inProgress, different",
         profileItem(42, "inProgress", "/profile/config.vrg", "ffffffffffffffffffffffffffffffff"),
         {42, FAILED, 106}},
        {"no usable element",
         "<actionItem id=\"43\" type=\"loadProfile\"><status>new</status><loadProfile>"
         "<profile type=\"config\" url=\"u\" size=\"1\"/></loadProfile></actionItem>",
         {43, COMPLETED, 111}},
        {"unknown type next to config",
         "<actionItem id=\"44\" type=\"loadProfile\"><status>new</status><loadProfile>"
         "<a type=\"config\" url=\"u\" size=\"1\" md5=\"" +
             md5 + "\"/><b type=\"bbi\" url=\"u\" size=\"1\" md5=\"x\"/></loadProfile></actionItem>",
         {44, HOLDING, 101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mergeAndExecute(queueOf(c.item));
        EXPECT_EQ(std::vector<Report>{c.report}, reports());
    }
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(profile, configVrg());
}

TEST_F(ProfileLoadTest, StartConditionFollowsPowerAllowanceDcSupplyAndTheTaskRunner) {
    const struct {
        uint32_t state;
        int allowed;
        bool dcPower;
        bool canUnload;
        bool starts;
    } cases[] = {
        {TermInCharger, 0, false, true, true}, {TermSleep, 0, false, true, false},
        {TermSleep, 1, false, true, true},     {TermSleep, 0, true, true, true},
        {TermOn, 1, true, true, false},        {TermInCharger, 0, false, false, false},
    };
    auto item = parseItems(queueOf(profileItem(50, "new", "/profile/config.vrg", md5)));
    auto content = std::dynamic_pointer_cast<LoadFirmwareActionItem>(item->front()->getContent());
    ASSERT_TRUE(content);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " allowed " << c.allowed << " dc "
                                        << c.dcPower << " unload " << c.canUnload);
        eventtest::setPowerState(c.state);
        setParameter(L"EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", c.allowed);
        if (c.dcPower)
            environment->set(L"Device.DcPowerSupply", L"true");
        else
            environment->values.erase(L"Device.DcPowerSupply");
        runner->canUnload = c.canUnload;
        EXPECT_EQ(c.starts, content->canStartProfileLoad());
    }
}

TEST(ProfileElements, ChildrenNeedAllFourAttributes) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS,
              document.Parse("<loadProfile><x type=\"config\" url=\"http://a\" size=\"12abc\" md5=\"\"/>"
                             "<y type=\"rri\" url=\"\" size=\"x\" md5=\"m\"/><z type=\"Config\" url=\"u\" "
                             "size=\"1\" md5=\"m\"/>"
                             "<w url=\"u\" size=\"1\" md5=\"m\"/></loadProfile>"));
    const LoadFirmwareActionItem content(*document.RootElement());
    const auto& elements = content.elements();
    ASSERT_EQ(3u, elements.size());
    EXPECT_EQ(LoadFirmwareActionItem::CONFIG, elements[0].type);
    EXPECT_EQ(12, elements[0].size);
    EXPECT_EQ("http://a", elements[0].url);
    EXPECT_EQ(LoadFirmwareActionItem::RRI, elements[1].type);
    EXPECT_EQ(0, elements[1].size);
    EXPECT_EQ(LoadFirmwareActionItem::UNKNOWN, elements[2].type);
}

// ---- Writer and retry ----------------------------------------------------------------------

using ProfileWriterTest = TimeProfileTest;

TEST_F(ProfileWriterTest, ProgressEveryTwoThousandBlocksFromAllBytesSoFar) {
    const auto items = parseItems(queueOf("<actionItem id=\"60\" type=\"loadProfile\"><status>new</status>"
                                          "<loadProfile/></actionItem>"));
    auto content = std::dynamic_pointer_cast<LoadFirmwareActionItem>(items->front()->getContent());
    ASSERT_TRUE(content);
    Vextrel::ProfileLoadFileWriter writer(8000, BridgeTest::logger, content.get());
    const char byte = 'p';
    for (int i = 0; i < 1999; ++i)
        ASSERT_EQ(1u, writer.write(&byte, 1));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(0u, BridgeTest::logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                                      L"[load profile]: Received"));
    writer.write(&byte, 1); // 2000 bytes of 8000
    EXPECT_EQ((std::vector<Report>{{60, IN_PROGRESS, 225}}), reports());
    const std::string block(3, 'q');
    for (int i = 0; i < 2000; ++i)
        writer.write(block.data(), block.size()); // 8000 bytes: 100 % is not reported here
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(1u, BridgeTest::logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                            L"[load profile]: Received 8000 from Harbor Staple"))
        << BridgeTest::logger->dump();

    // An empty profile has no percentage: the line only.
    Vextrel::ProfileLoadFileWriter empty(0, BridgeTest::logger, content.get());
    for (int i = 0; i < 2000; ++i)
        empty.write(&byte, 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(1u, BridgeTest::logger->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                            L"[load profile]: Received 0 from Harbor Staple"));
}

TEST(ProfileWriter, EachAttemptStartsFromAZeroFilledBuffer) {
    Vextrel::ProfileLoadFileWriter writer(16, nullptr, nullptr);
    ASSERT_EQ(10u, writer.write("abcdefghij", 10));
    writer.beginAttempt();
    ASSERT_EQ(2u, writer.write("xy", 2));
    EXPECT_EQ(2, writer.getBytesWritten());
    EXPECT_EQ(std::string("xy\0\0\0\0\0\0\0\0\0\0", 12),
              std::string(reinterpret_cast<const char*>(writer.getData()), 12));
}

using ProfileRetryTest = TimeProfileTest;

TEST_F(ProfileRetryTest, RetriesOnlyBusyRefusedAndTimedOutAttempts) {
    const struct {
        int32_t http;
        int32_t result;
        bool again;
    } cases[] = {
        {200, 0, false}, {503, 0, true}, {99, 7, true},   {99, 28, true},
        {404, 0, false}, {99, 6, false}, {500, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.http << "/" << c.result);
        Vextrel::ProfileLoadRetry retry(BridgeTest::logger);
        EXPECT_EQ(30, retry.retryTimeoutSeconds());
        EXPECT_EQ(500, retry.numberOfRetries());
        std::vector<uint32_t> pauses;
        retry.setPauseFunction([&](uint32_t ms) { pauses.push_back(ms); });
        EXPECT_EQ(c.again, retry.retry(c.http, c.result));
        EXPECT_EQ(c.again ? std::vector<uint32_t>{30000} : std::vector<uint32_t>{}, pauses);
    }
    // 200 is no failure; the others that are not retried are logged.
    EXPECT_EQ(3u, BridgeTest::logger->count(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                            L"[retry] Max retry attempts reached or unsupported status"));
}

TEST_F(ProfileRetryTest, CountAndCancelEndTheRetries) {
    setParameter(L"ResourceMgrNumRetries", 2);
    setParameter(L"ResourceMgrRetryTimeout", 4);
    Vextrel::ProfileLoadRetry retry(BridgeTest::logger);
    std::vector<uint32_t> pauses;
    retry.setPauseFunction([&](uint32_t ms) { pauses.push_back(ms); });
    EXPECT_TRUE(retry.retry(503, 0));
    EXPECT_TRUE(retry.retry(99, 28));
    EXPECT_FALSE(retry.retry(503, 0));
    EXPECT_EQ((std::vector<uint32_t>{4000, 4000}), pauses);

    setParameter(L"ResourceMgrNumRetries", 0);
    Vextrel::ProfileLoadRetry none(BridgeTest::logger);
    EXPECT_FALSE(none.retry(503, 0));

    // A cancel during the pause ends the download; the real pause (30 s) returns at once.
    Vextrel::ProfileLoadRetry cancelled(BridgeTest::logger);
    cancelled.setPauseFunction([&](uint32_t) { cancelled.cancelRetries(); });
    EXPECT_FALSE(cancelled.retry(503, 0));
    Vextrel::ProfileLoadRetry unpaused(BridgeTest::logger);
    unpaused.cancelRetries();
    EXPECT_FALSE(unpaused.retry(503, 0));
}

} // namespace
