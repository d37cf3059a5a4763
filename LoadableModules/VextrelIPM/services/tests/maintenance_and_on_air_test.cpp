// Maintenance mode service and the on-air permission service with its maintenance rule.
#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/services/MaintModeServiceImpl.h"
#include "LoadableModules/VextrelIPM/services/OnAirPermissionServiceV1Impl.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VextrelApplication;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using testsupport::CapturingLogger;

namespace {

// Records each notification with the flag the service reports at that moment.
class RecordingMaintListener : public DidaruzuDovodoro::MaintModeListener {
public:
    explicit RecordingMaintListener(DidaruzuDovodoro::MaintenanceModeServiceV1* service = nullptr)
        : service(service) {}
    void onMaintenanceModeEntered() override { calls.push_back(text(L"entered")); }
    void onMaintenanceModeExited() override { calls.push_back(text(L"exited")); }
    std::wstring text(const wchar_t* what) const {
        if (!service)
            return what;
        return std::wstring(what) + (service->isMaintenanceModeActive() ? L"/active" : L"/normal");
    }
    DidaruzuDovodoro::MaintenanceModeServiceV1* service;
    std::vector<std::wstring> calls;
};

class MaintModeTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<MaintModeServiceImpl> service = std::make_shared<MaintModeServiceImpl>(logger);
};

TEST_F(MaintModeTest, ListenerHearsTheCurrentStateOnRegistrationAndEachChangeOnce) {
    EXPECT_FALSE(service->isMaintenanceModeActive());
    auto first = std::make_shared<RecordingMaintListener>(service.get());
    service->registerListener(first);
    EXPECT_EQ((std::vector<std::wstring>{L"exited/normal"}), first->calls);
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Setting initial state to normal"));

    service->enterMaintenanceMode();
    service->enterMaintenanceMode();
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_INFO, L"Received request to enter maintenance mode"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Already in Maintenance Mode - Ignoring enter request"));

    // Registered while active: told before registerListener returns.
    auto second = std::make_shared<RecordingMaintListener>(service.get());
    service->registerListener(second);
    EXPECT_EQ((std::vector<std::wstring>{L"entered/active"}), second->calls);
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Setting initial state to maintenance mode"));

    service->exitMaintenanceMode();
    service->exitMaintenanceMode();
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Maintenance Mode not active - Ignoring exit request"));
    // The flag has changed before the listeners are told.
    EXPECT_EQ((std::vector<std::wstring>{L"exited/normal", L"entered/active", L"exited/normal"}),
              first->calls);
    EXPECT_EQ((std::vector<std::wstring>{L"entered/active", L"exited/normal"}), second->calls);
}

TEST_F(MaintModeTest, DuplicatesExpiredListenersAndUnregistration) {
    auto twice = std::make_shared<RecordingMaintListener>();
    auto gone = std::make_shared<RecordingMaintListener>();
    auto last = std::make_shared<RecordingMaintListener>();
    service->registerListener(twice);
    service->registerListener(gone);
    service->registerListener(twice);
    service->registerListener(last);
    gone.reset();
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Registering Listener " +
                                                 std::to_wstring(reinterpret_cast<uintptr_t>(last.get()))));

    service->enterMaintenanceMode();
    EXPECT_EQ((std::vector<std::wstring>{L"exited", L"exited", L"entered", L"entered"}), twice->calls);
    EXPECT_EQ((std::vector<std::wstring>{L"exited", L"entered"}), last->calls);

    // One unregistration removes both entries; the other listener is still told.
    service->unregisterListener(twice);
    service->unregisterListener(nullptr); // drops the expired entry
    service->exitMaintenanceMode();
    EXPECT_EQ(4u, twice->calls.size());
    EXPECT_EQ((std::vector<std::wstring>{L"exited", L"entered", L"exited"}), last->calls);
}

class OnAirTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<MaintModeServiceImpl> maintenance = std::make_shared<MaintModeServiceImpl>(nullptr);
    std::shared_ptr<OnAirPermissionServiceV1Impl> service =
        std::make_shared<OnAirPermissionServiceV1Impl>(logger);
};

// A rule whose answer the test sets.
class FixedRule : public DidaruzuDovodoro::OnAirPermissionRule {
public:
    bool isOnAirPermitted() override {
        ++asked;
        return permitted;
    }
    bool permitted = false;
    int asked = 0;
};

TEST_F(OnAirTest, RefusedDuringMaintenanceModeAndAllowedAfterIt) {
    EXPECT_TRUE(service->isOnAirPermitted());
    EXPECT_TRUE(logger->records().empty());

    auto rule = std::make_shared<MaintenanceModeOnAirPermissionRule>(maintenance);
    EXPECT_EQ(L"MaintenanceModeOnAirPermissionRule", rule->getRuleName());
    service->addRule(rule, L"MaintenanceModeActive");
    EXPECT_TRUE(service->isOnAirPermitted());
    maintenance->enterMaintenanceMode();
    EXPECT_FALSE(service->isOnAirPermitted());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Unable to go on-air: MaintenanceModeActive"));
    maintenance->exitMaintenanceMode();
    EXPECT_TRUE(service->isOnAirPermitted());

    // A rule whose service is gone allows going on air.
    maintenance->enterMaintenanceMode();
    maintenance.reset();
    EXPECT_TRUE(service->isOnAirPermitted());
}

TEST_F(OnAirTest, RefusedWithoutFocusWhileTheFocusRuleIsInstalled) {
    auto handler = std::make_shared<SysMsgHandlerQXLD>();
    auto rule = std::make_shared<AppFocusOnAirPermissionRule>(handler);
    EXPECT_EQ(L"AppFocusOnAirPermissionRule", rule->getRuleName());
    service->addRule(rule, L"AppLostFocus");
    EXPECT_TRUE(service->isOnAirPermitted()); // the adapter starts with the focus
    handler->onFocusLost();
    EXPECT_FALSE(service->isOnAirPermitted());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Unable to go on-air: AppLostFocus"));
    handler->onHibernate();
    EXPECT_FALSE(service->isOnAirPermitted());
    handler->onFocusGained();
    EXPECT_TRUE(service->isOnAirPermitted());
    handler->onFocusLost();
    handler.reset(); // a rule whose adapter is gone allows going on air
    EXPECT_TRUE(service->isOnAirPermitted());
}

TEST_F(OnAirTest, OneEntryPerRuleAndReleasedRulesDropOut) {
    auto rule = std::make_shared<FixedRule>();
    service->addRule(rule, L"first");
    std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule> sameRule = rule;
    service->addRule(sameRule, L"second");
    EXPECT_FALSE(service->isOnAirPermitted());
    EXPECT_EQ(1, rule->asked);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Unable to go on-air: second"));
    EXPECT_FALSE(logger->has(LOG_LEVEL_INFO, L"Unable to go on-air: first"));

    service->removeRule(rule);
    EXPECT_TRUE(service->isOnAirPermitted());
    EXPECT_EQ(1, rule->asked);

    auto allowing = std::make_shared<FixedRule>();
    allowing->permitted = true;
    service->addRule(rule, L"refuses");
    service->addRule(allowing, L"allows");
    EXPECT_FALSE(service->isOnAirPermitted());
    rule.reset();
    sameRule.reset();
    EXPECT_TRUE(service->isOnAirPermitted());
}

} // namespace
