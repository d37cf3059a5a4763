// The headset-connect shim: "Headset.Type" and the headset record for the management service.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/MgmtSvcHeadsetConnectShim.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <utility>

namespace {

constexpr const wchar_t* HEADSET_TYPE_KEY = L"Headset.Type";
constexpr const wchar_t* UNKNOWN_HEADSET = L"Unknown";
constexpr const wchar_t* LINK_FAILURE = L"Cannot link the headset connect and the Mgmt Svc.";
constexpr const wchar_t* NO_ENVIRONMENT =
    L"Cannot insert headset information into environment - no EnvironmentConfig Service";

} // namespace

MgmtSvcHeadsetConnectShim::MgmtSvcHeadsetConnectShim(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {
    using DidaruzuDovodoro::lookupService;
    if (!audioPathControl())
        return;
    const auto services = m_directory.lock();
    m_mgmtService =
        lookupService<VoiceClientMgmtServiceV1>(services, VoiceClientMgmtServiceV1::REGISTRATION_NAME);
    m_environment = lookupService<DidaruzuDovodoro::EnvironmentConfigServiceV1>(
        services, DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME);
}

std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>
MgmtSvcHeadsetConnectShim::audioPathControl() const {
    using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;
    return DidaruzuDovodoro::lookupService<AudioPathControlServiceV1>(
        m_directory.lock(), AudioPathControlServiceV1::REGISTRATION_NAME);
}

void MgmtSvcHeadsetConnectShim::warn(const wchar_t* text) const {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void MgmtSvcHeadsetConnectShim::linkToAudioPathControl() {
    if (!audioPathControl()) {
        warn(LINK_FAILURE);
        return;
    }
    if (const auto environment = m_environment.lock())
        environment->addStaticValue(HEADSET_TYPE_KEY, UNKNOWN_HEADSET);
    if (const auto service = audioPathControl()) {
        HeadsetInfo current;
        if (service->getHeadsetInfo(current))
            onHeadsetConnect(current);
    } else {
        warn(L"Cannot send current headset info to mgmt svc - no APC service");
    }
    if (const auto service = audioPathControl())
        service->registerListener(shared_from_this());
}

void MgmtSvcHeadsetConnectShim::unbindAudioPathControl() {
    if (const auto service = audioPathControl())
        service->unregisterListener(shared_from_this());
    else
        warn(LINK_FAILURE);
}

void MgmtSvcHeadsetConnectShim::onAiChange(int32_t) {}

void MgmtSvcHeadsetConnectShim::onHeadsetConnect(HeadsetInfo& headsetInfo) {
    publishHeadsetType(headsetInfo);
    reportHeadsetInfo(headsetInfo);
}

void MgmtSvcHeadsetConnectShim::onHeadsetDisconnect(int32_t) {
    if (const auto environment = m_environment.lock())
        environment->addStaticValue(HEADSET_TYPE_KEY, UNKNOWN_HEADSET);
    else
        warn(NO_ENVIRONMENT);
}

std::wstring
MgmtSvcHeadsetConnectShim::headsetTypeText(const HeadsetInfo& headsetInfo,
                                           const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (headsetInfo.aiType == DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG)
        return L"Wired";
    if (headsetInfo.aiType == DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET) {
        switch (headsetInfo.headsetKind) {
        case 1:
            return L"DRAVO";
        case 2:
            return L"DRAVO2";
        default:
            return L"DRAVO-SL";
        }
    }
    BRONTHEIM_LOG(logger, warn,
                  L"Unexpected headset type " + std::to_wstring(static_cast<uint32_t>(headsetInfo.aiType)) +
                      L" when adding headset info to environment.");
    return UNKNOWN_HEADSET;
}

void MgmtSvcHeadsetConnectShim::publishHeadsetType(const HeadsetInfo& headsetInfo) {
    const auto environment = m_environment.lock();
    if (!environment) {
        warn(NO_ENVIRONMENT);
        return;
    }
    environment->addStaticValue(HEADSET_TYPE_KEY, headsetTypeText(headsetInfo, m_logger));
}

void MgmtSvcHeadsetConnectShim::reportHeadsetInfo(const HeadsetInfo& headsetInfo) {
    if (const auto mgmtService = m_mgmtService.lock())
        mgmtService->sendHeadsetInfo(headsetInfo);
}
