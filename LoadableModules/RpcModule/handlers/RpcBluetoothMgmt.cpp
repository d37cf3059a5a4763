// The "bluetooth" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcBluetoothMgmt.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/RpcModule/handlers/DeviceHandlerSupport.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

RpcBluetoothMgmt::RpcBluetoothMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcBluetoothMgmt::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "enable", this, &RpcBluetoothMgmt::enable);
    addMethod(table, NAMESPACE, "disable", this, &RpcBluetoothMgmt::disable);
    addMethod(table, NAMESPACE, "is_enabled", this, &RpcBluetoothMgmt::isEnabled);
    addMethod(table, NAMESPACE, "force_discoverable", this, &RpcBluetoothMgmt::forceDiscoverable);
    addMethod(table, NAMESPACE, "force_undiscoverable", this, &RpcBluetoothMgmt::forceUndiscoverable);
    addMethod(table, NAMESPACE, "is_discoverable", this, &RpcBluetoothMgmt::isDiscoverable);
}

std::shared_ptr<BluetoothMgmtServiceV1> RpcBluetoothMgmt::acquireService() const {
    auto service = DidaruzuDovodoro::lookupService<BluetoothMgmtServiceV1>(
        m_directory.lock(), BluetoothMgmtServiceV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Could not acquire valid Bluetooth Mgmt service");
    return service;
}

void RpcBluetoothMgmt::enable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->enable(false);
    if (!waitForState(
            m_clock, [&] { return service->isEnabled(); }, true))
        response["error"] = "Enabling stack exceeded time limit";
}

void RpcBluetoothMgmt::disable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->disable();
    if (!waitForState(
            m_clock, [&] { return service->isEnabled(); }, false))
        response["error"] = "Disabling stack exceeded time limit";
}

void RpcBluetoothMgmt::isEnabled(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService()->isEnabled();
}

void RpcBluetoothMgmt::forceDiscoverable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->enableDiscovery();
    if (!waitForState(
            m_clock, [&] { return service->isDiscoverable(); }, true))
        response["error"] = "Enabling BT discoverable exceeded time limit";
}

void RpcBluetoothMgmt::forceUndiscoverable(const Json::Value&, Json::Value& response) {
    const auto service = acquireService();
    service->disableDiscovery();
    if (!waitForState(
            m_clock, [&] { return service->isDiscoverable(); }, false))
        response["error"] = "Disabling BT discoverable exceeded time limit";
}

void RpcBluetoothMgmt::isDiscoverable(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService()->isDiscoverable();
}

} // namespace RpcModule
