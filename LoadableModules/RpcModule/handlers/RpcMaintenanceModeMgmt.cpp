// The "maintenance_mode" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcMaintenanceModeMgmt.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/RpcModule/handlers/DeviceHandlerSupport.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::MaintenanceModeServiceV1;

RpcMaintenanceModeMgmt::RpcMaintenanceModeMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcMaintenanceModeMgmt::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "enable", this, &RpcMaintenanceModeMgmt::enable);
    addMethod(table, NAMESPACE, "disable", this, &RpcMaintenanceModeMgmt::disable);
    addMethod(table, NAMESPACE, "is_enabled", this, &RpcMaintenanceModeMgmt::isEnabled);
}

std::shared_ptr<MaintenanceModeServiceV1> RpcMaintenanceModeMgmt::acquireService() const {
    auto service = DidaruzuDovodoro::lookupService<MaintenanceModeServiceV1>(
        m_directory.lock(), MaintenanceModeServiceV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Could not acquire valid Maintenace Mode Mgmt service");
    return service;
}

void RpcMaintenanceModeMgmt::enable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->enterMaintenanceMode();
    if (!waitForState(
            m_clock, [&] { return service->isMaintenanceModeActive(); }, true))
        response["error"] = "Entering Maintenance Mode exceeded time limit";
}

void RpcMaintenanceModeMgmt::disable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->exitMaintenanceMode();
    if (!waitForState(
            m_clock, [&] { return service->isMaintenanceModeActive(); }, false))
        response["error"] = "Exiting Maintenance Mode exceeded time limit";
}

void RpcMaintenanceModeMgmt::isEnabled(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService()->isMaintenanceModeActive();
}

} // namespace RpcModule
