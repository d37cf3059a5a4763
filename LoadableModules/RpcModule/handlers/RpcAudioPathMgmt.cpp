// The "audio_path" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcAudioPathMgmt.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/DeviceHandlerSupport.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::Audio::AudioInterfaceServiceV1;

namespace {

std::shared_ptr<AudioInterfaceServiceV1>
acquireService(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    auto service = DidaruzuDovodoro::lookupService<AudioInterfaceServiceV1>(
        directory.lock(), AudioInterfaceServiceV1::REGISTRATION_NAME);
    if (!service)
        throw std::runtime_error("Could not acquire audio interface service");
    return service;
}

} // namespace

RpcAudioPathMgmt::RpcAudioPathMgmt(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

void RpcAudioPathMgmt::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "simulate_headset_connect", this, &RpcAudioPathMgmt::simulateHeadsetConnect);
    addMethod(table, NAMESPACE, "simulate_headset_disconnect", this,
              &RpcAudioPathMgmt::simulateHeadsetDisconnect);
}

void RpcAudioPathMgmt::simulateHeadsetConnect(const Json::Value& params, Json::Value& response) {
    if (hasNoParams(params)) {
        warnLine(m_logger, L"No param provided to simulate headset connect: " + loggableStyledJson(params));
        response["error"] = "No param provided to simulate headset connect";
        return;
    }
    const auto service = acquireService(m_directory);
    const std::string id = rpcParamText(rpcParam(params, 0));
    service->setFakeHeadsetId(id.c_str());
}

void RpcAudioPathMgmt::simulateHeadsetDisconnect(const Json::Value&, Json::Value&) {
    acquireService(m_directory)->setFakeHeadsetId("");
}

} // namespace RpcModule
