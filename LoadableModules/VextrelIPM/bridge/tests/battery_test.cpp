// Battery and power: the failure modes of the readers, the last-error protocol of the text
// readers, the headset thresholds and the battery-status prompt spoken and displayed.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BatteryStatus.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/SmartBatteryDataServiceV1.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "testing/support/MapServiceDirectory.h"

#include <functional>
#include <thread>
#include <utility>

using namespace bridgetest;

namespace {

class FakePower : public DidaruzuDovodoro::PowerMgmtServiceV1, public Recorder {
public:
    void registerEventHandler(std::shared_ptr<DidaruzuDovodoro::PowerMgmtEventHandler>) override {}
    void unregisterEventHandler(std::shared_ptr<DidaruzuDovodoro::PowerMgmtEventHandler>) override {}
    int32_t getBatteryState() override { return throwFor(mode), state; }
    float getBatteryVoltage() override { return throwFor(mode), 3.75f; }
    float getBatteryLevel() override { return throwFor(mode), 81.5f; }
    int32_t state = 2;
};

class FakeSmartBattery : public DidaruzuDovodoro::SmartBatteryDataServiceV1, public Recorder {
public:
    std::string getPartNumber() override { return throwFor(mode), "PN-4711"; }
    std::string getSerialNumber() override { return throwFor(mode), "SN-42"; }
    uint16_t getRunTime() override { return throwFor(mode), 321; }
};

class FakeCharger : public PelterdockConfigServiceV1, public Recorder {
public:
    void notifyResponseReceived() override {}
    bool isConfigBad() override { return throwFor(mode), true; }
    void setCommChannelName(const std::wstring&) override {}
};

class FakeHeadsetPower : public DidaruzuDovodoro::OmbraPowerMgmtServiceV1, public Recorder {
public:
    int32_t getBatteryState() override { return 0; }
    void registerPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>) override {}
    void unregisterPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>) override {
    }
    uint16_t getBatteryLevel() override { return 0; }
    void setBatteryReplacementThresholds(int32_t warning, int32_t critical) override {
        note("thresholds " + std::to_string(warning) + " " + std::to_string(critical));
    }
    int32_t getHeadsetGeneration() override { return 3; }
};

class FakeSystrings : public DidaruzuDovodoro::LanguageSystringServiceV2 {
public:
    const wchar_t* getSystring(int32_t id) override {
        const auto it = texts.find(id);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
    void loadSystringFile(const wchar_t*) override {}
    void registerListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    void unregisterListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    std::map<int32_t, std::wstring> texts;
};

struct BatteryCall {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
};

std::wstring batteryText(bool (*function)(char*, unsigned int*)) {
    char buffer[32] = "untouched";
    unsigned int size = sizeof buffer;
    const bool copied = function(buffer, &size);
    return std::wstring(copied ? L"true:" : L"false:") + DidaruzuDovodoro::OSIL::widen(buffer) + L":" +
           std::to_wstring(size) + L":" + std::to_wstring(DidaruzuDovodoro::OSIL::getLastError());
}

const std::vector<BatteryCall> CALLS = {
    {L"QXLD_ReadBatteryLevel", [] { return std::to_wstring(QXLD_ReadBatteryLevel()); }, L"0.000000",
     L"81.500000"},
    {L"QXLD_ReadBatteryVoltage", [] { return std::to_wstring(QXLD_ReadBatteryVoltage()); }, L"0.000000",
     L"3.750000"},
    {L"QXLD_ReadBatteryState", [] { return std::to_wstring(QXLD_ReadBatteryState()); }, L"255", L"2"},
    {L"QXLD_GetBatteryPartNumber", [] { return batteryText(QXLD_GetBatteryPartNumber); },
     L"false:untouched:32:31", L"true:PN-4711:8:0"},
    {L"QXLD_GetBatterySerialNumber", [] { return batteryText(QXLD_GetBatterySerialNumber); },
     L"false:untouched:32:31", L"true:SN-42:6:0"},
    {L"QXLD_GetBatteryRunTime", [] { return std::to_wstring(QXLD_GetBatteryRunTime()); }, L"65535", L"321"},
    {L"QXLD_IsConfigBad", [] { return std::to_wstring(QXLD_IsConfigBad()); }, L"0", L"1"},
};

class BatteryTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        Vextrel::Comm::setDisplayDialogQueue(displays);
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &speakNode));
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        systrings->texts = {{232, L"%h hour"},   {235, L"%h hour %m minutes"}, {239, L"%h hours %m minutes"},
                            {229, L"%m minute"}, {244, L"not available"},      {245, L"%p percent, %p"}};
    }
    void useServices(Mode mode) override {
        power->mode = battery->mode = charger->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->powerMgmtService = power;
            record->powerMgmtEventHandler = handler;
            record->smartBatteryDataService = battery;
            record->pelterdockConfigService = charger;
        }
    }
    void useSpeech() {
        record->serviceDirectory = directory;
        record->systringService = systrings;
    }
    void TearDown() override {
        Vextrel::Comm::setDisplayDialogQueue(nullptr);
        PMS_disconnect(speakNode);
        DidaruzuDovodoro::setPmsService(nullptr);
        FamilyTest::TearDown();
    }
    // The speech requests queued for "V_SPEAK" since the last call.
    std::vector<std::wstring> spoken() {
        std::vector<std::wstring> texts;
        PMS_MSG_HEADER header{};
        SPK_SPEAK_RECORD record{};
        while (PMS_receive(speakNode, &header, &record, 0) == PMS_SUCCESS)
            texts.push_back(L"flags=" + std::to_wstring(record.flags) + L" text=" +
                            Vextrel::Speak::recordText(record));
        return texts;
    }
    // The display dialogs queued since the last call.
    std::vector<std::wstring> shown() { return std::exchange(displays->queued, {}); }
    class DisplayRecorder : public Vextrel::Comm::DisplayDialogQueue {
    public:
        void start() override {}
        void stop(uint32_t) override {}
        void queue(const std::wstring& text, uint32_t type) override {
            queued.push_back(L"type=" + std::to_wstring(type) + L" text=" + text);
        }
        void setShown(bool) override {}
        bool isReady() override { return true; }
        std::vector<std::wstring> queued;
    };
    std::shared_ptr<DisplayRecorder> displays = std::make_shared<DisplayRecorder>();

    uint16_t speakNode = PMS_INVALID_ID_NUM;
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::shared_ptr<VextrelApplication::PowerMgmtEventHandlerQXLD> handler =
        std::make_shared<VextrelApplication::PowerMgmtEventHandlerQXLD>(logger);
    std::shared_ptr<FakeSmartBattery> battery = std::make_shared<FakeSmartBattery>();
    std::shared_ptr<FakeCharger> charger = std::make_shared<FakeCharger>();
    std::shared_ptr<FakeHeadsetPower> headsetPower = std::make_shared<FakeHeadsetPower>();
    std::shared_ptr<FakeSystrings> systrings = std::make_shared<FakeSystrings>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
};

TEST_F(BatteryTest, EveryReaderAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CALLS, [&](const BatteryCall& call, Mode mode) {
        EXPECT_EQ(mode == Mode::Normal ? call.normal : call.fallback, call.call());
        if (mode == Mode::Missing) {
            const bool logs = std::wstring(call.function) == L"QXLD_IsConfigBad";
            EXPECT_EQ(logs ? 1u : 0u, logger->size()) << logger->dump();
        }
        expectFailureLines(mode, call.function);
    });
}

TEST_F(BatteryTest, BatteryStatesOutsideTheTerminalsRangeAreUnknown) {
    useServices(Mode::Normal);
    for (const auto& [platform, terminal] :
         std::vector<std::pair<int32_t, int>>{{0, 0}, {3, 3}, {4, 255}, {7, 255}, {-1, 255}}) {
        power->state = platform;
        EXPECT_EQ(terminal, QXLD_ReadBatteryState()) << platform;
    }
    record->powerMgmtEventHandler.reset();
    power->state = 1;
    EXPECT_EQ(255, QXLD_ReadBatteryState());
}

TEST_F(BatteryTest, TextReadersTellTheSizeTheyNeed) {
    useServices(Mode::Normal);
    unsigned int size = 0;
    EXPECT_FALSE(QXLD_GetBatteryPartNumber(nullptr, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(122u, DidaruzuDovodoro::OSIL::getLastError());
    std::vector<char> buffer(size, '#');
    EXPECT_TRUE(QXLD_GetBatteryPartNumber(buffer.data(), &size));
    EXPECT_STREQ("PN-4711", buffer.data());
    EXPECT_EQ(0u, DidaruzuDovodoro::OSIL::getLastError());

    size = 7; // one short
    EXPECT_FALSE(QXLD_GetBatteryPartNumber(buffer.data(), &size));
    EXPECT_EQ(8u, size);

    EXPECT_FALSE(QXLD_GetBatteryPartNumber(buffer.data(), nullptr));
    EXPECT_EQ(31u, DidaruzuDovodoro::OSIL::getLastError());

    // The code is the calling thread's own.
    uint32_t otherThread = 99;
    std::thread([&] { otherThread = DidaruzuDovodoro::OSIL::getLastError(); }).join();
    EXPECT_EQ(0u, otherThread);
    EXPECT_EQ(31u, DidaruzuDovodoro::OSIL::getLastError());
}

TEST_F(BatteryTest, HeadsetThresholdsAreSentWhenKnownAndChanged) {
    record->ombraPowerMgmtService = headsetPower;
    QXLD_reapplyDravoBatteryDays(); // nothing known yet
    QXLD_applyDravoBatteryDays(30, 7);
    EXPECT_TRUE(headsetPower->log.get().empty());

    QXLD_setDravoBatteryDays(30, 7);
    QXLD_setDravoBatteryDays(30, 7);
    QXLD_SetDravoBatteryAges(30, 7);
    EXPECT_EQ(std::vector<std::string>{"thresholds 30 7"}, headsetPower->log.get());
    QXLD_reapplyDravoBatteryDays();
    QXLD_setDravoBatteryDays(40, 7);
    EXPECT_EQ((std::vector<std::string>{"thresholds 30 7", "thresholds 30 7", "thresholds 40 7"}),
              headsetPower->log.get());
    QXLD_setDravoBatteryDays(-1, -1); // stored, and nothing is sent while unknown
    QXLD_reapplyDravoBatteryDays();
    EXPECT_EQ(3u, headsetPower->log.get().size());
}

TEST_F(BatteryTest, HeadsetGenerationComesFromTheRegisteredHeadsetPowerService) {
    int generation = -1;
    EXPECT_FALSE(QXLD_GetHeadsetGeneration(&generation)); // no directory in the record
    record->serviceDirectory = directory;
    EXPECT_FALSE(QXLD_GetHeadsetGeneration(&generation)); // nothing registered
    EXPECT_EQ(-1, generation);
    directory->registerService(DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME, headsetPower);
    EXPECT_FALSE(QXLD_GetHeadsetGeneration(nullptr));
    EXPECT_TRUE(QXLD_GetHeadsetGeneration(&generation));
    EXPECT_EQ(3, generation);
}

TEST_F(BatteryTest, TimeToEmptyChoosesTheStringOfItsHoursAndMinutes) {
    useSpeech();
    using VextrelApplication::Bridge::batteryTimeToEmptyPrompt;
    EXPECT_EQ(L"1 hour 30 minutes", batteryTimeToEmptyPrompt(L"90"));
    EXPECT_EQ(L"1 hour", batteryTimeToEmptyPrompt(L"60"));
    EXPECT_EQ(L"2 hours 5 minutes", batteryTimeToEmptyPrompt(L"125"));
    EXPECT_EQ(L"1 minute", batteryTimeToEmptyPrompt(L" +1"));
    EXPECT_EQ(L"", batteryTimeToEmptyPrompt(L"0"));
    EXPECT_THROW(batteryTimeToEmptyPrompt(L"-5"), std::runtime_error);
    systrings->texts[235] = L"%m only";
    EXPECT_THROW(batteryTimeToEmptyPrompt(L"90"), std::runtime_error);
}

TEST_F(BatteryTest, StatusPromptIsSpokenAndShown) {
    useSpeech();
    struct Case {
        const wchar_t* tte; // null: no value
        const wchar_t* pct;
        std::wstring prompt;
    };
    const std::vector<Case> cases = {
        {L"90", L"55", L"1 hour 30 minutes"}, {L"", L"85", L"85 percent, %p"},
        {L"0", L"85", L"85 percent, %p"}, // no time left to tell: the percent speaks
        {L"", L"", L"not available"},         {L"90", nullptr, L"not available"},
        {nullptr, L"85", L"not available"},
    };
    for (const Case& c : cases) {
        environment->values.clear();
        if (c.tte)
            environment->set(L"Device.BatteryTimeRemaining", c.tte);
        if (c.pct)
            environment->set(L"Device.BatteryPercentRemaining", c.pct);
        QXLD_speakBatteryStatus();
        EXPECT_EQ(std::vector<std::wstring>{L"flags=2 text=" + c.prompt}, spoken());
        EXPECT_EQ(std::vector<std::wstring>{L"type=0 text=" + c.prompt}, shown());
    }
    EXPECT_EQ(2u, fieldDebug->count(
                      DidaruzuDovodoro::LOG_LEVEL_WARN,
                      L"Unable to access Device.BatteryTimeRemaining or Device.BatteryPercentRemaining"))
        << fieldDebug->dump();
}

TEST_F(BatteryTest, AStatusThatCannotBeToldIsLoggedAndNotSpoken) {
    useSpeech();
    environment->set(L"Device.BatteryTimeRemaining", L"-5");
    environment->set(L"Device.BatteryPercentRemaining", L"");
    QXLD_speakBatteryStatus();
    EXPECT_TRUE(spoken().empty());
    EXPECT_EQ((std::vector<std::wstring>{L"Unable to report battery status. TTE: -5 PercentCharge: ",
                                         L"Battery time-to-empty has unexpected negative value."}),
              fieldDebug->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR));

    releaseRecord();
    QXLD_speakBatteryStatus();
    EXPECT_EQ(std::vector<std::wstring>{L"flags=2 text="}, spoken());
}

} // namespace
