// Wireless headset pairing, identity, enable decision and battery.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/OmbraPowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

namespace {

constexpr int32_t WIRED_ANALOG_AI_TYPE = 100;

// The pairing service when a search may start; logs why not otherwise.
std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1>
pairingServiceForSearch(const ApiInterface& api) {
    auto pairing =
        lockEntry(api, api.ombraPairingService, LogLevel::Info, L"Can't find DRAVO Pairing Service");
    // A missing service has already been logged by lockEntry and falls through to return null;
    // only a service that is present but disabled gets this second message. The enabled flag is
    // the one QXLD_UpdateOmbraEnabledState sets.
    if (pairing && !pairing->isPairingEnabled()) {
        log(api, LogLevel::Info, L"Can't Initiate DRAVO pairing.  Pairing service disabled");
        return nullptr;
    }
    return pairing;
}

} // namespace

QXLD_API bool QXLD_EnterOmbraPairingMode() {
    return bridgeCall("QXLD_EnterOmbraPairingMode", false, [](ApiInterface& api) {
        const auto pairing = pairingServiceForSearch(api);
        if (!pairing)
            return false;
        // The old pairing is dropped before the search begins, so a false from startSearch doesn't
        // bring it back. When the service is missing or disabled, the early return leaves the
        // pairing untouched.
        pairing->clearPairing();
        return pairing->startSearch(true);
    });
}

// Makes the same check as QXLD_EnterOmbraPairingMode but neither clears the pairing nor starts a
// search. A refusal still writes its reason to the log.
QXLD_API bool QXLD_canInitiateDravoPairing() {
    return bridgeCall("QXLD_canInitiateDravoPairing", false,
                      [](ApiInterface& api) { return pairingServiceForSearch(api) != nullptr; });
}

QXLD_API void QXLD_CancelOmbraPairingMode() {
    bridgeCall("QXLD_CancelOmbraPairingMode", [](ApiInterface& api) {
        // Doesn't ask whether pairing is enabled, so a running search can be stopped even after
        // the service was disabled.
        if (const auto pairing =
                lockEntry(api, api.ombraPairingService, LogLevel::Info, L"Can't find DRAVO Pairing Service"))
            pairing->stopSearch(5);
    });
}

QXLD_API void QXLD_stopDravoPairingSearch() {
    QXLD_CancelOmbraPairingMode();
}

// The returned pointer refers to a buffer owned by the calling thread: it is never null, must not
// be freed, and its text is overwritten by that thread's next call.
QXLD_API const char* QXLD_GetOmbraHeadsetID() {
    // Holds the longest identity the headset module reports (twelve digits) with room to spare.
    static thread_local char s_headsetId[64];
    // Emptied on each call, so without a pairing service the caller gets "" and not the ID of an
    // earlier call.
    s_headsetId[0] = '\0';
    bridgeCall("QXLD_GetOmbraHeadsetID", [](ApiInterface& api) {
        if (const auto pairing = api.ombraPairingService.lock())
            copyBoundedUtf8(s_headsetId, sizeof s_headsetId, std::string_view(pairing->getHeadsetId()));
    });
    return s_headsetId;
}

// True only if neither a wired nor a wireless headset ID is known and the pairing service itself
// allows it. A null ID counts the same as an empty one.
QXLD_API bool QXLD_CanOmbraAutoPair() {
    if (!currentModule())
        return false;
    return bridgeCall("QXLD_CanOmbraAutoPair", false, [](ApiInterface& api) {
        const auto pairing = api.ombraPairingService.lock();
        if (!pairing)
            return false;
        const char* wired = QXLD_GetAudioHeadsetID();
        if (wired && *wired)
            return false;
        const char* wireless = QXLD_GetOmbraHeadsetID();
        if (wireless && *wireless)
            return false;
        return pairing->isAutoPairAllowed();
    });
}

QXLD_API bool QXLD_IsOmbraHeadsetIdKnown() {
    return QXLD_CanOmbraAutoPair();
}

// Decides by the first condition that applies, so the order is the precedence. DRAVO support,
// Bluetooth being on and maintenance mode can each veto; after them supervisor audio forces true,
// and only then does a wired headset count.
QXLD_API bool QXLD_ShouldOmbraBeEnabled() {
    if (!QXLD_IsDravoSupported()) {
        log(LogLevel::Debug, L"QXLD disabling Ombra b/c DRAVO not supported");
        return false;
    }
    const auto api = currentRecord();
    if (!api)
        return false;
    const auto bluetooth = api->bluetoothMgmtService.lock();
    if (!bluetooth || !bluetooth->isEnabled())
        return false;
    if (const auto maintenance = api->maintenanceModeService.lock();
        maintenance && maintenance->isMaintenanceModeActive()) {
        log(*api, LogLevel::Debug, L"QXLD disabling Ombra b/c in maintenance mode");
        return false;
    }
    // Returns before the wired check, so with supervisor audio on the wireless headset stays
    // enabled even while a wired one is connected.
    if (const auto supervisor = api->supervisorAudioService.lock();
        supervisor && supervisor->getSupervisorAudioMode() != 0) {
        log(*api, LogLevel::Debug,
            L"Supervisor audio is on - skipping wired headset check for Ombra enabled");
        return true;
    }
    const auto audioPath = api->audioPathControlService.lock();
    // The service is only tested for presence; until it exists the answer is no, since the wired
    // headset can't be ruled out yet.
    if (!api->audioInterfaceService.lock()) {
        log(*api, LogLevel::Debug, L"Not enabling Ombra - no AI service yet");
        return false;
    }
    const std::string wired = QXLD_GetAudioHeadsetID();
    // All three must hold to disable: a known audio path service, the wired analog type active,
    // and a non-empty ID. An ID with another type active doesn't block.
    if (audioPath && audioPath->getActiveAiType() == WIRED_ANALOG_AI_TYPE && !wired.empty()) {
        log(*api, LogLevel::Debug, L"Disabling Ombra b/c wired headset: ",
            DidaruzuDovodoro::OSIL::widen(wired), L" is connected");
        return false;
    }
    return true;
}

// Pushes the decision into the pairing service, where pairingServiceForSearch later reads it. It
// has to be called again whenever an input changes, as the port allocation does after switching
// Bluetooth.
QXLD_API void QXLD_UpdateOmbraEnabledState() {
    const auto api = currentRecord();
    if (!api)
        return;
    if (const auto pairing = api->ombraPairingService.lock())
        pairing->setPairingEnabled(QXLD_ShouldOmbraBeEnabled());
}

QXLD_API unsigned short QXLD_ReadOmbraBatteryLevel() {
    return bridgeCall("QXLD_ReadOmbraBatteryLevel", static_cast<unsigned short>(0), [](ApiInterface& api) {
        const auto power = api.ombraPowerMgmtService.lock();
        // 0 also stands for a missing power service, so a caller can't tell that from an empty
        // battery.
        return power ? static_cast<unsigned short>(power->getBatteryLevel()) : static_cast<unsigned short>(0);
    });
}

QXLD_API int QXLD_ReadOmbraBatteryState() {
    return bridgeCall("QXLD_ReadOmbraBatteryState", 0, [](ApiInterface& api) {
        const auto power = api.ombraPowerMgmtService.lock();
        // The service's own state is translated by the event handler's function, so polling uses
        // the terminal's state values; without the service the result is 0.
        return power ? int(OmbraPowerMgmtEventHandlerQXLD::toTerminalBatteryState(power->getBatteryState()))
                     : 0;
    });
}

QXLD_API void QXLD_SetupOmbraBatteryNotification(QXLD_OmbraBatteryCallback callback) {
    bridgeCall("QXLD_SetupOmbraBatteryNotification", [&](ApiInterface& api) {
        // Without a handler the callback is dropped, not kept for later.
        if (const auto handler = api.ombraPowerMgmtEventHandler.lock())
            handler->setCallback(callback);
    });
}
