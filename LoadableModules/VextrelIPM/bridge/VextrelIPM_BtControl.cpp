// Bluetooth enablement, headset manual pairing and scanning.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

namespace {

constexpr int32_t WIRED_ANALOG_AI_TYPE = 100;

struct SwitchTexts {
    const char* function;
    const wchar_t* parameter;
    const wchar_t* switchingOn;
    const wchar_t* switchingOff;
    const wchar_t* unchanged;
    const wchar_t* storedSuffix;
};

const SwitchTexts BLUETOOTH_SWITCH{"QXLD_SetBluetoothEnabled",
                                   L"Bluetooth_IsEnabled",
                                   L"Enabling Bluetooth",
                                   L"Disabling Bluetooth",
                                   L"Bluetooth enabled status hasn't changed... No need to reallocate.",
                                   L".  Re-configuring ports"};

const SwitchTexts MANUAL_PAIRING_SWITCH{
    "QXLD_SetHeadsetManualPairingEnabled",
    L"Bluetooth_IsHeadsetManualPairingEnabled",
    L"Enabling Bluetooth Headset Manual Pairing",
    L"Disabling Bluetooth Headset Manual Pairing",
    L"Bluetooth manual pairing enabled status hasn't changed... No need to reallocate.",
    L". Re-configuring ports"};

bool setSwitch(const SwitchTexts& texts, bool enabled, int origin) {
    return bridgeCall(texts.function, false, [&](ApiInterface& api) {
        if (!currentModule())
            return false;
        const std::wstring wanted = enabled ? L"true" : L"false";
        log(api, LogLevel::Debug, enabled ? texts.switchingOn : texts.switchingOff);
        std::wstring current;
        VextrelInProcessModule::getModuleConfigString(texts.parameter, current);
        if (current == wanted) {
            log(api, LogLevel::Debug, texts.unchanged);
            return true;
        }
        if (!VextrelInProcessModule::setModuleConfigValue(origin, texts.parameter, wanted))
            return false;
        log(api, LogLevel::Info, L"Stored global BT param ", texts.parameter, texts.storedSuffix);
        QXLD_AllocateCommPorts();
        return true;
    });
}

} // namespace

QXLD_API bool QXLD_SetBluetoothEnabled(bool enabled, int origin) {
    return setSwitch(BLUETOOTH_SWITCH, enabled, origin);
}

QXLD_API bool QXLD_SetHeadsetManualPairingEnabled(bool enabled, int origin) {
    return setSwitch(MANUAL_PAIRING_SWITCH, enabled, origin);
}

QXLD_API bool QXLD_isManualPairingEnabled() {
    return bridgeCall("QXLD_isManualPairingEnabled", false, [](ApiInterface& api) {
        if (!QXLD_IsBluetoothSupportedAndEnabled()) {
            log(api, LogLevel::Debug, L"Can't manual pair - Bluetooth not enabled");
            return false;
        }
        if (!QXLD_IsDravoSupported()) {
            log(api, LogLevel::Debug, L"Can't manual pair - Dravo not supported");
            return false;
        }
        if (!lockEntry(api, api.ombraPairingService, LogLevel::Debug,
                       L"Can't manual pair - No Ombra pairing service"))
            return false;
        if (!QXLD_isOmbraManualPairingEnabled()) {
            log(api, LogLevel::Debug, L"Can't manual pair - Manual pairing isn't enabled thru Ombra");
            return false;
        }
        if (const auto supervisor = api.supervisorAudioService.lock();
            supervisor && supervisor->getSupervisorAudioMode() != 0) {
            log(api, LogLevel::Debug, L"Supervisor audio is on - skipping wired headset check");
            return true;
        }
        if (const auto audioPath = api.audioPathControlService.lock()) {
            HeadsetInfo headset;
            if (audioPath->getActiveAiType() == WIRED_ANALOG_AI_TYPE && audioPath->getHeadsetInfo(headset)) {
                log(api, LogLevel::Debug, L"Disallowed manual pairing b/c wired headset: ",
                    DidaruzuDovodoro::OSIL::widen(headset.headsetId), L" is connected");
                return false;
            }
        }
        return true;
    });
}

QXLD_API bool QXLD_canManualPair() {
    return QXLD_isManualPairingEnabled();
}

QXLD_API void QXLD_StartScan() {
    bridgeCall("QXLD_StartScan", [](ApiInterface& api) {
        if (const auto scanner = api.scannerInterfaceService.lock())
            scanner->startScan();
    });
}

QXLD_API void QXLD_StopScan() {
    bridgeCall("QXLD_StopScan", [](ApiInterface& api) {
        if (const auto scanner = api.scannerInterfaceService.lock())
            scanner->stopScan();
    });
}
