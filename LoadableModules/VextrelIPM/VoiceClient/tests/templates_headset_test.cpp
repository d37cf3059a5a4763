// The headset-connect shim ("Headset.Type", records for the management service) and the headset
// monitor (stored headset and headband ids, change detection) over a fake audio path service.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/HekkHeadsetConnectMonitorImpl.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/MgmtSvcHeadsetConnectShim.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "testing/dialogue/FakeMgmt.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

[[maybe_unused]] testsupport::TestDataRoot& g_root = testsupport::processDataRoot();

using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

// Holds the registered listeners and tells them of connects and disconnects; getHeadsetInfo
// answers the current record, or throws as without an active audio interface.
class FakeAudioPath : public DidaruzuDovodoro::Audio::AudioPathControlServiceV1 {
public:
    void registerListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1> l) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.push_back(std::move(l));
    }
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1> l) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_listeners, l);
    }
    int32_t getActiveAiType() override { return 0; }
    int32_t getActiveAiId() override { return 0; }
    bool getHeadsetInfo(HeadsetInfo& info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (noActiveInterface)
            throw DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException("getHeadsetInfo: no active AI");
        if (!current)
            return false;
        info = *current;
        return true;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    int32_t getSpeechOutDelay() override { return 0; }
    int32_t matchOutputSampleRate() override { return 0; }
    bool restartCurrentAiConnection() override { return true; }

    void connect(HeadsetInfo info) {
        for (const auto& l : listeners())
            l->onHeadsetConnect(info);
    }
    void disconnect() {
        for (const auto& l : listeners())
            l->onHeadsetDisconnect(101);
    }
    size_t listenerCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listeners.size();
    }

    std::optional<HeadsetInfo> current;
    bool noActiveInterface = false;

private:
    std::vector<std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1>> listeners() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listeners;
    }
    std::mutex m_mutex;
    std::vector<std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1>> m_listeners;
};

// Keeps the headset id of every record it is asked to report.
class ReportingMgmt : public dialoguetest::FakeMgmt {
public:
    void sendHeadsetInfo(const HeadsetInfo& info) override { reported.push_back(info.headsetId); }
    std::vector<std::string> reported;
};

HeadsetInfo headset(int32_t type, int32_t model, const std::string& address = "",
                    const std::string& band = "") {
    HeadsetInfo info;
    info.setAiType(type);
    info.setHeadsetKind(model);
    if (!address.empty())
        info.setHeadsetId(address);
    if (!band.empty())
        info.setHeadbandId(band);
    return info;
}

class HeadsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        getConfigMgr()->deleteAllSources();
        directory->registerService(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME,
                                   audioPath);
        directory->registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, mgmt);
        directory->registerService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
                                   environment);
    }
    std::shared_ptr<MgmtSvcHeadsetConnectShim> linkedShim() {
        auto shim = std::make_shared<MgmtSvcHeadsetConnectShim>(logger, directory);
        shim->linkToAudioPathControl();
        return shim;
    }
    std::shared_ptr<HekkHeadsetConnectMonitorImpl> boundMonitor() {
        auto monitor = std::make_shared<HekkHeadsetConnectMonitorImpl>(directory, logger);
        monitor->bind();
        return monitor;
    }
    std::wstring headsetType() const { return environment->value(L"Headset.Type").value_or(L"(none)"); }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<FakeAudioPath> audioPath = std::make_shared<FakeAudioPath>();
    std::shared_ptr<ReportingMgmt> mgmt = std::make_shared<ReportingMgmt>();
    std::shared_ptr<dialoguetest::FakeEnvironment> environment =
        std::make_shared<dialoguetest::FakeEnvironment>();
};

TEST_F(HeadsetTest, ConnectedHeadsetsPublishTheirTypeAndReachTheManagementService) {
    struct Case {
        int32_t type;
        int32_t model;
        const wchar_t* text;
    };
    const Case cases[] = {
        {100, 0, L"Wired"},    {101, 1, L"DRAVO"}, {101, 2, L"DRAVO2"},
        {101, 3, L"DRAVO-SL"}, {7, 1, L"Unknown"},
    };
    const auto shim = linkedShim();
    EXPECT_EQ(L"Unknown", headsetType());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.model);
        logger->clear();
        const std::string address = "HS-" + std::to_string(c.type) + "-" + std::to_string(c.model);
        audioPath->connect(headset(c.type, c.model, address));
        EXPECT_EQ(c.text, headsetType());
        EXPECT_EQ(address, mgmt->reported.back());
        EXPECT_EQ(c.type == 7,
                  logger->has(LOG_LEVEL_WARN, L"Unexpected headset type 7 when adding headset info to "
                                              L"environment."));
        audioPath->disconnect();
        EXPECT_EQ(L"Unknown", headsetType());
    }
    EXPECT_EQ(std::size(cases), mgmt->reported.size()) << "a disconnect is not reported";
}

TEST_F(HeadsetTest, LinkingReportsTheHeadsetAlreadyConnected) {
    audioPath->current = headset(101, 2, "HS-1");
    const auto shim = linkedShim();
    EXPECT_EQ((std::vector<std::wstring>{L"Headset.Type=Unknown", L"Headset.Type=DRAVO2"}),
              environment->staticWrites());
    EXPECT_EQ(std::vector<std::string>{"HS-1"}, mgmt->reported);
    EXPECT_EQ(1u, audioPath->listenerCount());
    shim->unbindAudioPathControl();
    EXPECT_EQ(0u, audioPath->listenerCount());
}

TEST_F(HeadsetTest, MissingServicesAreWarnedAbout) {
    // No environment: connects still reach the management service.
    directory->deregisterServiceName(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME);
    {
        const auto shim = linkedShim();
        audioPath->connect(headset(100, 0, "HS-W"));
        audioPath->disconnect();
        EXPECT_EQ(2u,
                  logger->count(LOG_LEVEL_WARN,
                                L"Cannot insert headset information into environment - no EnvironmentConfig "
                                L"Service"));
        EXPECT_EQ(std::vector<std::string>{"HS-W"}, mgmt->reported);
        shim->unbindAudioPathControl();
    }
    // No audio path service: nothing is registered, nothing bound.
    directory->deregisterServiceName(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME);
    logger->clear();
    const auto shim = linkedShim();
    shim->unbindAudioPathControl();
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_WARN, L"Cannot link the headset connect and the Mgmt Svc."));
    const auto monitor = boundMonitor();
    monitor->unbind();
    monitor->refreshHeadsetInfo();
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN,
                    L"Cannot bind the headset connect for the connection monitor - no audio path service"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Cannot unbind the headset connect for the connection monitor."));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Cannot send current headset info to mgmt svc - no APC service"));
    EXPECT_EQ(0u, audioPath->listenerCount());
}

TEST_F(HeadsetTest, WithoutAnActiveAudioInterfaceNeitherRegisters) {
    audioPath->noActiveInterface = true;
    auto shim = std::make_shared<MgmtSvcHeadsetConnectShim>(logger, directory);
    EXPECT_THROW(shim->linkToAudioPathControl(), DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException);
    auto monitor = std::make_shared<HekkHeadsetConnectMonitorImpl>(directory, logger);
    EXPECT_THROW(monitor->bind(), DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException);
    EXPECT_EQ(0u, audioPath->listenerCount());
}

TEST_F(HeadsetTest, TheMonitorComparesTheCurrentHeadsetWithTheStoredOne) {
    struct Case {
        const char* name;
        const wchar_t* storedAddress; // null: nothing stored
        const wchar_t* storedBand;
        std::string address;
        std::string band;
        bool changed;
        std::wstring line;
    };
    const Case cases[] = {
        {"same headset", L"HS-1", L"B-1", "HS-1", "B-1", false,
         L"Headset parameters haven't changed. Addr: HS-1 headband ID: B-1"},
        {"other headband", L"HS-1", L"B-1", "HS-1", "B-2", true,
         L"Headband ID has changed from: B-1 to: B-2"},
        {"other headset", L"HS-1", L"B-1", "HS-2", "B-1", true,
         L"Headset ID has changed since last task run, from : HS-1 to: HS-2"},
        {"both other", L"HS-1", L"B-1", "HS-2", "B-2", true,
         L"Headset ID has changed since last task run, from : HS-1 to: HS-2 and headband ID changed from: "
         L"B-1 to: "
         L"B-2"},
        {"letter case counts", L"hs-1", L"B-1", "HS-1", "B-1", true,
         L"Headset ID has changed since last task run, from : hs-1 to: HS-1"},
        {"nothing stored, a headset", nullptr, nullptr, "HS-1", "", true,
         L"Headset ID has changed since last task run, from :  to: HS-1"},
        {"nothing stored, no headset", nullptr, nullptr, "", "", false,
         L"Headset parameters haven't changed. Addr:  headband ID: "},
    };
    const auto monitor = boundMonitor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        getConfigMgr()->deleteAllSources();
        if (c.storedAddress) {
            getConfigMgr()->setParamValue(2, L"headsetIdConfigParam", c.storedAddress);
            getConfigMgr()->setParamValue(2, L"headbandIdConfigParam", c.storedBand);
        }
        logger->clear();
        audioPath->connect(headset(101, 2, c.address, c.band));
        EXPECT_EQ(c.changed, monitor->hasHeadsetChanged());
        EXPECT_EQ(std::vector<std::wstring>{c.line}, logger->texts(LOG_LEVEL_INFO));
        EXPECT_EQ(!c.address.empty(), monitor->hasStoredHeadsetInfo());
    }
}

TEST_F(HeadsetTest, StoringTheHeadsetEndsTheChangeAndADisconnectClearsIt) {
    audioPath->current = headset(101, 1, "HS-1", "B-1");
    const auto monitor = boundMonitor();
    EXPECT_EQ("HS-1", monitor->getHeadsetAddress()) << "bind takes the current headset";
    EXPECT_TRUE(monitor->hasHeadsetChanged());

    monitor->storeHeadsetInfo();
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Stored headset info"));
    std::wstring stored;
    getConfigMgr()->getStringParamFromSource(L"headsetIdConfigParam", 2, stored);
    EXPECT_EQ(L"HS-1", stored);
    getConfigMgr()->getStringParamFromSource(L"headbandIdConfigParam", 2, stored);
    EXPECT_EQ(L"B-1", stored);
    EXPECT_FALSE(monitor->hasHeadsetChanged());

    // After a disconnect the old address no longer counts; storing then writes empty values.
    audioPath->disconnect();
    EXPECT_EQ("", monitor->getHeadsetAddress());
    EXPECT_FALSE(monitor->hasStoredHeadsetInfo());
    EXPECT_TRUE(monitor->hasHeadsetChanged());
    monitor->storeHeadsetInfo();
    getConfigMgr()->getStringParamFromSource(L"headsetIdConfigParam", 2, stored, L"(missing)");
    EXPECT_EQ(L"", stored);
    EXPECT_FALSE(monitor->hasHeadsetChanged());
    monitor->unbind();
    EXPECT_EQ(0u, audioPath->listenerCount());
}

TEST_F(HeadsetTest, TheUtilitiesGetABoundMonitorLoggingUnderTheirLoggersChild) {
    auto parent = std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
        .name = L"VextrelIPM", .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared});
    auto utilities = std::make_shared<VoiceClientUtilitiesImpl>(parent);
    utilities->setServiceDirectory(directory);
    audioPath->current = headset(101, 2, "HS-9");

    HekkHeadsetConnectMonitor::create(utilities);

    const auto monitor = utilities->getHeadsetConnectMonitor();
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ("HS-9", utilities->getHeadsetAddress());
    EXPECT_EQ(1u, audioPath->listenerCount());
    monitor->storeHeadsetInfo();
    const auto records = parent->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const testsupport::LogLine& line) {
        return line.text == L"Stored headset info" && line.logger == L"VextrelIPM.HekkHeadsetConnMonitor";
    })) << parent->dump();
    utilities.reset();
    EXPECT_EQ(0u, audioPath->listenerCount()) << "the utilities unbind their monitor";
}

// Connect events on the audio path's thread while the dialogue's thread reads the address: every
// read sees one whole address or none.
TEST_F(HeadsetTest, AddressReadsRaceConnectEvents) {
    const auto monitor = boundMonitor();
    const std::string first(64, 'a');
    const std::string second(80, 'b');
    std::atomic<bool> done{false};
    std::thread events([&] {
        for (int i = 0; i < 2000; ++i) {
            audioPath->connect(headset(101, 2, i % 2 ? first : second));
            if (i % 7 == 0)
                audioPath->disconnect();
        }
        done = true;
    });
    while (!done) {
        const std::string address = monitor->getHeadsetAddress();
        EXPECT_TRUE(address.empty() || address == first || address == second) << address;
    }
    events.join();
    EXPECT_EQ(first, monitor->getHeadsetAddress());
}

} // namespace
