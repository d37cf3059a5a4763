#include "LoadableModules/VextrelIPM/services/OnAirPermissionServiceV1Impl.h"

#include <utility>

namespace VextrelApplication {

OnAirPermissionServiceV1Impl::OnAirPermissionServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

void OnAirPermissionServiceV1Impl::addRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule> rule,
                                           const std::wstring& refusalText) {
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    m_rules[rule] = refusalText;
}

void OnAirPermissionServiceV1Impl::removeRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule> rule) {
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    m_rules.erase(rule);
}

bool OnAirPermissionServiceV1Impl::isOnAirPermitted() {
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end();) {
        const auto rule = it->first.lock();
        if (!rule) {
            it = m_rules.erase(it);
            continue;
        }
        if (!rule->isOnAirPermitted()) {
            BRONTHEIM_LOG(m_logger, info, L"Unable to go on-air: " + it->second);
            return false;
        }
        ++it;
    }
    return true;
}

MaintenanceModeOnAirPermissionRule::MaintenanceModeOnAirPermissionRule(
    const std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>& service)
    : m_service(service) {}

bool MaintenanceModeOnAirPermissionRule::isOnAirPermitted() {
    const auto service = m_service.lock();
    return !service || !service->isMaintenanceModeActive();
}

} // namespace VextrelApplication
