// The Bluetooth discoverability manager over the real maintenance mode service and recording
// fakes of the configuration, environment, recognizer, Bluetooth and management services: the
// decision table, what it applies and reports, and when it re-evaluates.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgrImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/services/MaintModeServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "testing/dialogue/CallRecorder.h"
#include "testing/dialogue/FakeMgmt.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

const wchar_t* const PARAM = L"Bluetooth_IsDiscoverable";
const wchar_t* const WEB_SERVER = L"WebServer.Available";

// A radio whose discoverable state follows the requests, or (pcStack) the PC stack's no-op that
// always answers false. It fails the test when two evaluations reach it at once.
class Radio : public VextrelTest::IdleBluetoothMgmtService, public dialoguetest::CallRecorder {
public:
    bool isDiscoverable() override {
        Inside inside(*this);
        return discoverable;
    }
    void enableDiscovery() override {
        Inside inside(*this);
        record("enableDiscovery");
        discoverable = !pcStack;
    }
    void disableDiscovery() override {
        Inside inside(*this);
        record("disableDiscovery");
        discoverable = false;
    }
    // The last request, if any.
    std::optional<bool> lastRequest() const {
        const auto all = calls();
        if (all.empty())
            return std::nullopt;
        return all.back() == "enableDiscovery";
    }

    bool pcStack = false;
    std::atomic<bool> overlapped{false};

private:
    struct Inside {
        explicit Inside(Radio& radio) : radio(radio) {
            if (radio.busy.exchange(true))
                radio.overlapped = true;
        }
        ~Inside() { radio.busy = false; }
        Radio& radio;
    };
    std::atomic<bool> busy{false};
};

class Discoverable : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override { BtDiscoverableMgrImpl::resetLastDiscoverableSetting(); }

    // New services in a new directory.
    void fresh() {
        BtDiscoverableMgrImpl::resetLastDiscoverableSetting();
        logger = std::make_shared<testsupport::CapturingLogger>();
        directory = std::make_shared<testsupport::MapServiceDirectory>();
        maintenance = std::make_shared<VextrelApplication::MaintModeServiceImpl>(nullptr);
        config = std::make_shared<ConfigParamSvcStub>();
        radio = std::make_shared<Radio>();
        environment = std::make_shared<bridgetest::FakeEnvironment>();
        recognizer = std::make_shared<dialoguetest::FakeRecognizer>();
        mgmt = std::make_shared<dialoguetest::FakeMgmt>();
        add(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME, maintenance);
        add(ConfigParamSvcV1::REGISTRATION_NAME, config);
        add(BluetoothMgmtServiceV1::REGISTRATION_NAME, radio);
        add(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        add(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        add(VoiceClientMgmtServiceV1::REGISTRATION_NAME, mgmt);
    }

    void add(const std::wstring& name, std::shared_ptr<DidaruzuDovodoro::Service> service) {
        directory->registerService(name, std::move(service));
    }
    void remove(const std::wstring& name) { directory->deregisterServiceName(name); }
    void setTraining(bool required) { recognizer->setResult("hasUntrainedWords", required ? 1 : 0); }
    std::shared_ptr<BtDiscoverableMgr> create() { return BtDiscoverableMgr::create(directory, logger); }
    size_t evaluations() const { return radio->count("enableDiscovery") + radio->count("disableDiscovery"); }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<VextrelApplication::MaintModeServiceImpl> maintenance =
        std::make_shared<VextrelApplication::MaintModeServiceImpl>(nullptr);
    std::shared_ptr<ConfigParamSvcStub> config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<Radio> radio = std::make_shared<Radio>();
    std::shared_ptr<bridgetest::FakeEnvironment> environment =
        std::make_shared<bridgetest::FakeEnvironment>();
    std::shared_ptr<dialoguetest::FakeRecognizer> recognizer =
        std::make_shared<dialoguetest::FakeRecognizer>();
    std::shared_ptr<dialoguetest::FakeMgmt> mgmt = std::make_shared<dialoguetest::FakeMgmt>();
};

struct DecisionCase {
    const char* name;
    bool maintenance;
    std::optional<std::wstring> param;
    std::optional<std::wstring> webServer;
    // Empty: no recognizer service.
    std::optional<bool> training;
    bool discoverable;
    // The info line of the decision; empty in maintenance mode, which writes none.
    std::wstring decisionLine;
    bool webServerDebugLine;
};

TEST_F(Discoverable, TheFirstEvaluationInTheConstructorDecidesByTheTable) {
    const std::wstring USER = L"User explicitly setting BT discoverable state to: ";
    const std::wstring AUTO = L"Auto setting BT discoverable state to: ";
    const std::vector<DecisionCase> cases = {
        {"parameter TRUE wins over everything", false, L"TRUE", std::nullopt, false, true, USER + L"1",
         false},
        {"parameter true", false, L"true", L"false", std::nullopt, true, USER + L"1", false},
        {"parameter empty", false, L"", L"true", true, false, USER + L"0", false},
        {"parameter a digit", false, L"1", L"true", true, false, USER + L"0", false},
        {"parameter another word", false, L"yes", L"true", true, false, USER + L"0", false},
        {"auto: web server and training", false, std::nullopt, L"true", true, true, AUTO + L"1", false},
        {"auto: web server in capitals", false, std::nullopt, L"True", true, true, AUTO + L"1", false},
        {"auto: nothing to train", false, std::nullopt, L"true", false, false, AUTO + L"0", false},
        {"auto: no recognizer", false, std::nullopt, L"true", std::nullopt, false, AUTO + L"0", false},
        {"auto: no web server value", false, std::nullopt, std::nullopt, true, false, AUTO + L"0", true},
        {"auto: web server off", false, std::nullopt, L"false", true, false, AUTO + L"0", true},
        {"maintenance beats the parameter", true, L"true", L"true", true, false, L"", false},
        {"maintenance beats auto", true, std::nullopt, L"true", true, false, L"", false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.maintenance)
            maintenance->enterMaintenanceMode();
        if (c.param)
            config->params[PARAM] = *c.param;
        if (c.webServer)
            environment->set(WEB_SERVER, *c.webServer);
        if (c.training)
            setTraining(*c.training);
        else
            remove(RecognizerServiceV1::REGISTRATION_NAME);

        const auto manager = create();
        ASSERT_EQ(1u, evaluations());
        EXPECT_EQ(c.discoverable, radio->lastRequest());
        const bool userLine = logger->countContaining(LOG_LEVEL_INFO, L"User explicitly setting") > 0;
        const bool autoLine = logger->countContaining(LOG_LEVEL_INFO, L"Auto setting") > 0;
        if (c.decisionLine.empty())
            EXPECT_FALSE(userLine || autoLine) << logger->dump();
        else
            EXPECT_EQ(1u, logger->count(LOG_LEVEL_INFO, c.decisionLine)) << logger->dump();
        EXPECT_EQ(c.webServerDebugLine,
                  logger->has(LOG_LEVEL_DEBUG, L"Web server not enabled, not auto setting BT discoverable"))
            << logger->dump();
    }
}

TEST_F(Discoverable, MaintenanceModeChangesReEvaluateAtOnce) {
    config->params[PARAM] = L"true";
    const auto manager = create();
    EXPECT_EQ(true, radio->lastRequest());

    maintenance->enterMaintenanceMode();
    EXPECT_EQ(false, radio->lastRequest());
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"Checking BT Discoverable state due to entering maintenance mode"));

    maintenance->exitMaintenanceMode();
    EXPECT_EQ(true, radio->lastRequest());
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO, L"Checking BT Discoverable state due to exiting maintenance mode"));
    EXPECT_EQ(3u, evaluations());
}

TEST_F(Discoverable, EveryEvaluationAppliesButOnlyARealChangeIsReported) {
    config->params[PARAM] = L"true";
    const auto manager = create();
    EXPECT_EQ(1u, mgmt->count("notifyBluetoothChange"));
    // Same decision again: applied again, nothing to report.
    manager->updateDiscoverable();
    EXPECT_EQ(2u, radio->count("enableDiscovery"));
    EXPECT_EQ(1u, mgmt->count("notifyBluetoothChange"));
    config->params[PARAM] = L"false";
    manager->updateDiscoverable();
    EXPECT_EQ(2u, mgmt->count("notifyBluetoothChange"));

    // The PC stack never changes its answer, so it is never reported.
    radio->pcStack = true;
    config->params[PARAM] = L"true";
    manager->updateDiscoverable();
    EXPECT_EQ(true, radio->lastRequest());
    EXPECT_EQ(2u, mgmt->count("notifyBluetoothChange"));

    // A change without a management service is told to the log.
    radio->pcStack = false;
    remove(VoiceClientMgmtServiceV1::REGISTRATION_NAME);
    manager->updateDiscoverable();
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                            L"Unable to send Bluetooth properties to Harborstaple.  No VCMS available."));
}

TEST_F(Discoverable, MissingServicesAreLoggedAndSurvived) {
    remove(BluetoothMgmtServiceV1::REGISTRATION_NAME);
    remove(ConfigParamSvcV1::REGISTRATION_NAME);
    const auto manager = create();
    manager->updateDiscoverable();
    EXPECT_EQ(2u,
              logger->count(LOG_LEVEL_WARN, L"No Bluetooth mgmt service, cannot update discoverable state"));
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_WARN,
                                L"No config param service, cannot fetch discoverable config param"));
    EXPECT_EQ(0u, mgmt->count("notifyBluetoothChange"));

    // No maintenance service: nothing evaluates at construction.
    remove(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME);
    logger->clear();
    const auto second = create();
    EXPECT_EQ(0u, logger->size()) << logger->dump();
    directory.reset();
    second->updateDiscoverable();
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_WARN,
                                L"No config param service, cannot fetch discoverable config param"));
}

TEST_F(Discoverable, OnlyAChangeOfTheParameterReEvaluates) {
    const auto manager = create();
    const std::wstring prefix =
        L"Checking BT Discoverable state since the BT Discoverable config param is now ";
    struct Step {
        std::optional<std::wstring> param;
        // Empty: no re-evaluation.
        std::wstring reason;
    };
    const std::vector<Step> steps = {
        {std::nullopt, L""}, // the first notification only remembers
        {std::nullopt, L""}, // unchanged
        {L"no", L"false"},   // absent to a value other than "true"
        {L"off", L""},       // another false value is no change
        {L"TRUE", L"true"},  {L"true", L""}, {std::nullopt, L"absent"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.param ? DidaruzuDovodoro::OSIL::narrow(*step.param) : "absent");
        if (step.param)
            config->params[PARAM] = *step.param;
        else
            config->params.erase(PARAM);
        logger->clear();
        const size_t before = evaluations();
        config->notifyListeners();
        EXPECT_EQ(step.reason.empty() ? before : before + 1, evaluations());
        if (!step.reason.empty())
            EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, prefix + step.reason)) << logger->dump();
        else
            EXPECT_EQ(0u, logger->countContaining(LOG_LEVEL_INFO, prefix)) << logger->dump();
    }
}

TEST_F(Discoverable, TheManagerLeavesTheServicesWhenItGoes) {
    auto manager = create();
    ASSERT_EQ(1u, config->listeners.size());
    manager.reset();
    EXPECT_TRUE(config->listeners.empty());
    const size_t before = evaluations();
    maintenance->enterMaintenanceMode();
    config->notifyListeners();
    EXPECT_EQ(before, evaluations());
}

// The configuration manager tells its listeners holding its own lock, which reading a parameter
// takes too: a stub with such a lock, whose reader gives up after a bound and says so.
class LockingConfig : public ConfigParamSvcStub {
public:
    bool getParam(std::wstring name, std::wstring& value) override {
        const uint32_t self = DidaruzuDovodoro::OSIL::getCurrentThreadId();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_holder != 0 && m_holder != self) {
                m_readerWaiting = true;
                m_changed.notify_all();
                if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_holder == 0; }))
                    readerGaveUp = true;
            }
        }
        return ConfigParamSvcStub::getParam(std::move(name), value);
    }
    // Holds the manager's lock, sets the parameter, waits until another thread waits to read,
    // then tells the listeners before releasing the lock.
    void changeWhileAnotherThreadReads(const std::wstring& name, const std::wstring& value) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_holder = DidaruzuDovodoro::OSIL::getCurrentThreadId();
            params[name] = value;
            m_changed.notify_all();
            EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_readerWaiting; }));
        }
        notifyListeners();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holder = 0;
        m_changed.notify_all();
    }
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_holder != 0; });
    }

    std::atomic<bool> readerGaveUp{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The thread holding the manager's lock; 0 when none.
    uint32_t m_holder = 0;
    bool m_readerWaiting = false;
};

TEST(DiscoverableConcurrency, AConfigurationChangeNeverWaitsForARunningEvaluation) {
    BtDiscoverableMgrImpl::resetLastDiscoverableSetting();
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    auto config = std::make_shared<LockingConfig>();
    auto radio = std::make_shared<Radio>();
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, config);
    directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME, radio);
    const auto manager = BtDiscoverableMgr::create(directory, logger);
    config->notifyListeners(); // remembers "absent"
    {
        testsupport::TestThread writer("config writer",
                                       [&] { config->changeWhileAnotherThreadReads(PARAM, L"true"); });
        ASSERT_TRUE(config->waitUntilHolding());
        // Holds the manager's lock while it waits for the configuration's.
        manager->updateDiscoverable();
    }
    EXPECT_FALSE(config->readerGaveUp);
    // The evaluation that ran, then the one the change asked for.
    EXPECT_EQ(2u, radio->count("enableDiscovery"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_INFO,
                    L"Checking BT Discoverable state since the BT Discoverable config param is now true"));
    BtDiscoverableMgrImpl::resetLastDiscoverableSetting();
}

TEST(DiscoverableConcurrency, EvaluationsFromSeveralThreadsNeverInterleave) {
    BtDiscoverableMgrImpl::resetLastDiscoverableSetting();
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    auto maintenance = std::make_shared<VextrelApplication::MaintModeServiceImpl>(nullptr);
    auto radio = std::make_shared<Radio>();
    directory->registerService(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME, maintenance);
    directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME, radio);
    const auto manager = BtDiscoverableMgr::create(directory, nullptr);
    {
        testsupport::TestThread states("bt states", [&] {
            for (int i = 0; i < 300; ++i)
                manager->updateDiscoverable();
        });
        testsupport::TestThread maint("bt maintenance", [&] {
            for (int i = 0; i < 150; ++i) {
                maintenance->enterMaintenanceMode();
                maintenance->exitMaintenanceMode();
            }
        });
    }
    EXPECT_FALSE(radio->overlapped);
    EXPECT_EQ(1u + 300u + 300u, radio->count("enableDiscovery") + radio->count("disableDiscovery"));
}

} // namespace
