// The "dravo" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcDravoMgr.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/DeviceHandlerSupport.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;

namespace {

std::shared_ptr<OmbraPairingServiceV1>
acquireService(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    auto service = DidaruzuDovodoro::lookupService<OmbraPairingServiceV1>(
        directory.lock(), OmbraPairingServiceV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Could not acquire valid Ombra pairing service");
    return service;
}

} // namespace

RpcDravoMgr::RpcDravoMgr(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcDravoMgr::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "get_bluetooth_address", this, &RpcDravoMgr::getBluetoothAddress);
    addMethod(table, NAMESPACE, "set_bluetooth_address", this, &RpcDravoMgr::setBluetoothAddress);
    addMethod(table, NAMESPACE, "get_headband_id", this, &RpcDravoMgr::getHeadbandId);
    addMethod(table, NAMESPACE, "clear_pairing", this, &RpcDravoMgr::clearPairing);
    addMethod(table, NAMESPACE, "is_enabled", this, &RpcDravoMgr::isEnabled);
    addMethod(table, NAMESPACE, "set_enabled", this, &RpcDravoMgr::setEnabled);
    addMethod(table, NAMESPACE, "is_connected", this, &RpcDravoMgr::isConnected);
}

void RpcDravoMgr::getBluetoothAddress(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService(m_directory)->getHeadsetId();
}

void RpcDravoMgr::setBluetoothAddress(const Json::Value& params, Json::Value& response) {
    const auto service = acquireService(m_directory);
    if (hasNoParams(params)) {
        warnLine(m_logger, L"No Bluetooth address provided to set: " + loggableStyledJson(params));
        response["error"] = "No Bluetooth address provided to set";
        return;
    }
    service->setPairedHeadset(rpcParamWideText(params, 0), OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                              L"unknown");
}

void RpcDravoMgr::getHeadbandId(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService(m_directory)->getHeadbandId();
}

void RpcDravoMgr::clearPairing(const Json::Value&, Json::Value&) {
    acquireService(m_directory)->clearPairing();
}

void RpcDravoMgr::isEnabled(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService(m_directory)->isPairingEnabled();
}

void RpcDravoMgr::setEnabled(const Json::Value& params, Json::Value& response) {
    const auto service = acquireService(m_directory);
    if (hasNoParams(params)) {
        warnLine(m_logger, L"No status provided to setEnabled: " + loggableStyledJson(params));
        response["error"] = "No status provided to setEnabled";
        return;
    }
    service->setPairingEnabled(rpcParam(params, 0).asBool());
}

void RpcDravoMgr::isConnected(const Json::Value&, Json::Value& response) {
    response["result"] = acquireService(m_directory)->isHeadsetConnected();
}

} // namespace RpcModule
