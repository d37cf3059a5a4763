// The on-air permission service and its two rules: maintenance mode and the application's focus.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/include/OnAirPermissionServiceV1.h"

#include <map>
#include <memory>
#include <string>

namespace VextrelApplication {

class SysMsgHandlerQXLD;

class OnAirPermissionServiceV1Impl : public DidaruzuDovodoro::OnAirPermissionServiceV1 {
public:
    explicit OnAirPermissionServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    OnAirPermissionServiceV1Impl(const OnAirPermissionServiceV1Impl&) = delete;
    OnAirPermissionServiceV1Impl& operator=(const OnAirPermissionServiceV1Impl&) = delete;

    void addRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule> rule,
                 const std::wstring& refusalText) override;
    void removeRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule> rule) override;
    // Drops the entries of rules that are gone.
    bool isOnAirPermitted() override;

private:
    using RuleRef = std::weak_ptr<DidaruzuDovodoro::OnAirPermissionRule>;

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    // Keyed by the rule's ownership, so one rule has one entry whatever reference added it.
    std::map<RuleRef, std::wstring, std::owner_less<RuleRef>> m_rules;
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
};

// Refuses while maintenance mode is active; allows once the service is gone.
class MaintenanceModeOnAirPermissionRule : public DidaruzuDovodoro::OnAirPermissionRule {
public:
    explicit MaintenanceModeOnAirPermissionRule(
        const std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>& service);
    bool isOnAirPermitted() override;
    std::wstring getRuleName() const { return L"MaintenanceModeOnAirPermissionRule"; }

private:
    std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> m_service;
};

// Refuses while the application has lost the display's focus; allows once the adapter is gone.
class AppFocusOnAirPermissionRule : public DidaruzuDovodoro::OnAirPermissionRule {
public:
    explicit AppFocusOnAirPermissionRule(const std::shared_ptr<SysMsgHandlerQXLD>& handler);
    bool isOnAirPermitted() override;
    std::wstring getRuleName() const { return L"AppFocusOnAirPermissionRule"; }

private:
    std::weak_ptr<SysMsgHandlerQXLD> m_handler;
};

} // namespace VextrelApplication
