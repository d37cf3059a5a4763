// Platform events the adapters hand to the module: audio-interface activation (the audio entries
// looked up again), maintenance mode, headset connect, disconnect and search, and unpairing.
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule_Parts.h"
#include "lib_vextrel/TRAIN/TRAIN.h"

#include <string>

namespace VextrelApplication {

// The training thread's node; PMS_MSG_TRAINING_ABORT (TRAIN.h) makes it abort its operation.
constexpr const wchar_t* TRAINING_NODE_NAME = L"V_TRAIN";

void VextrelInProcessModule::onAudioInterfaceActivated(int audioInterfaceType) {
    const auto api = record();
    if (!api)
        return;
    const auto logger = getLogger();
    BRONTHEIM_LOG(logger, info, L"Activating AI type " + std::to_wstring(audioInterfaceType));
    QXLD_StopTraining();
    if (api->audioInputActive && !QXLD_AudioInputStop()) {
        BRONTHEIM_LOG(logger, info, L"Failed to stop input");
        api->audioInputActive = false;
    }
    lookUpAudioServices(*api);
    configureAudioOutput();
}

void VextrelInProcessModule::onMaintenanceModeEntered() {
    const auto api = record();
    if (!api)
        return;
    BRONTHEIM_LOG(getLogger(), debug, L"Maintenance mode activation notification");
    QXLD_UpdateOmbraEnabledState();
    if (const auto pan = api->bluetoothPanMgmtService.lock())
        pan->disable();
}

void VextrelInProcessModule::onMaintenanceModeExited() {
    const auto api = record();
    if (!api)
        return;
    BRONTHEIM_LOG(getLogger(), debug, L"Maintenance mode deactivation notification");
    QXLD_UpdateOmbraEnabledState();
    const auto pan = api->bluetoothPanMgmtService.lock();
    if (QXLD_IsBluetoothPanAllowed() && pan)
        pan->enable();
}

void VextrelInProcessModule::onHeadsetConnected(const HeadsetInfo& headset) {
    const auto logger = getLogger();
    BRONTHEIM_LOG(logger, debug,
                  L"QXLD detects headset connect. ID <" + DidaruzuDovodoro::OSIL::widen(headset.headsetId) +
                      L">");
    if (QXLD_GetAudioInterfaceType() == DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG) {
        BRONTHEIM_LOG(logger, debug, L"Analog headset connected. Disabling pairing svc");
        QXLD_UpdateOmbraEnabledState();
    }
}

void VextrelInProcessModule::onHeadsetDisconnected(int audioInterfaceType) {
    BRONTHEIM_LOG(getLogger(), debug,
                  L"QXLD received headset disconnect for AI: " + std::to_wstring(audioInterfaceType));
    if (audioInterfaceType != DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET)
        QXLD_UpdateOmbraEnabledState();
}

void VextrelInProcessModule::onHeadsetFound() {}

void VextrelInProcessModule::onHeadsetSearchCompleted(const std::vector<FoundHeadset>& headsets) {
    const auto api = record();
    if (!api)
        return;
    const auto pairing = api->ombraPairingService.lock();
    const auto handler = audioMsgHandler;
    if (!pairing || !handler || handler->searchMode != 1 || headsets.empty())
        return;
    const FoundHeadset& first = headsets.front();
    BRONTHEIM_LOG(getLogger(), debug,
                  L"Ombra pairing complete. Attempting to connect with BT Addr <" + first.address + L">");
    writeDeviceConfigRegistryValue(std::wstring(L"Headset") + L"Bt_Address", first.address);
    pairing->setPairing(first.address, 1, first.name);
}

void VextrelInProcessModule::pairingStatusChanged(uint32_t code) {
    if (code != PAIRING_CODE_UNPAIRED)
        return;
    BRONTHEIM_LOG(getLogger(), debug, L"VextrelInProcessModule got Ombra unpair notification");
    QXLD_ClearPairingConfigParams("Headset");
}

} // namespace VextrelApplication

extern "C" void QXLD_StopTraining() {
    const auto api = VextrelApplication::currentApiInterface();
    const auto logger = api ? api->logger.lock() : nullptr;
    uint16_t trainingId = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName(VextrelApplication::TRAINING_NODE_NAME, &trainingId) != 0) {
        BRONTHEIM_LOG(logger, debug, L"QXLD: Couldn't get Training PMS id");
        return;
    }
    PMS_send(PMS_INVALID_ID_NUM, trainingId, PMS_MSG_TRAINING_ABORT, nullptr, 0, 0);
    BRONTHEIM_LOG(logger, info, L"Stopping training");
}
