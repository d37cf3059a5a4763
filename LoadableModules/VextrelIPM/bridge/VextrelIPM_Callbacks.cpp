// Callback registration in the listener adapters, buttons and focus.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Callbacks.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/KeypadHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/MaintModeListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/ResourceMonitorListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/SysMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1.h"

using namespace VextrelApplication::Bridge;

QXLD_API void QXLD_SetupButtonNotification(QXLD_ButtonCallback callback) {
    bridgeCall("QXLD_SetupButtonNotification", [callback](ApiInterface& api) {
        const auto keypad = api.keypadService.lock();
        const auto handler = api.keypadHandler.lock();
        if (!keypad) {
            log(api, LogLevel::Info,
                L"Attempt to register button notification when keypad service is not available");
            return;
        }
        if (!handler) {
            log(api, LogLevel::Info,
                L"Attempt to register button notification when keypad handler is not present");
            return;
        }
        log(api, LogLevel::Debug, L"Registering Vextrel keypad handler with QXLD keypad handler");
        handler->setCallback(callback);
        if (!keypad->areKeysEnabled()) {
            log(api, LogLevel::Debug, L"Enabling keys within Keypad Service");
            keypad->enableKeys();
        }
    });
}

QXLD_API bool QXLD_IsButtonPressed(int button) {
    return bridgeCall("QXLD_IsButtonPressed", false, [button](ApiInterface& api, bool& pressed) {
        const auto keypad = lockEntry(api, api.keypadService, LogLevel::Info,
                                      L"Button query recieved by no keypad service exists.  returning false");
        if (!keypad)
            return;
        switch (button) {
        case QXLD_BUTTON_PLAY:
            pressed = keypad->isPlayPressed();
            break;
        case QXLD_BUTTON_PLUS:
            pressed = keypad->isPlusPressed();
            break;
        case QXLD_BUTTON_MINUS:
            pressed = keypad->isMinusPressed();
            break;
        case QXLD_BUTTON_OPERATOR:
            pressed = keypad->isOperatorPressed();
            break;
        default:
            log(api, LogLevel::Info, L"Invalid button query received");
            DidaruzuDovodoro::OSIL::OSIL_Assert("0", "VextrelIPM", __LINE__);
        }
    });
}

QXLD_API void QXLD_SetupBatteryNotification(QXLD_BatteryCallback callback) {
    bridgeCall("QXLD_SetupBatteryNotification", [callback](ApiInterface& api) {
        const auto handler =
            lockEntry(api, api.powerMgmtEventHandler, LogLevel::Info,
                      L"Attempt to register power manager event notification when service is not present");
        if (!handler)
            return;
        log(api, LogLevel::Debug, L"Registering battery callback");
        handler->setCallback(callback);
    });
}

QXLD_API void QXLD_SetupBluetoothNotification(QXLD_BluetoothCallback callback) {
    bridgeCall("QXLD_SetupBluetoothNotification", [callback](ApiInterface& api) {
        const bool serviceThere = !api.bluetoothMgmtService.expired();
        const auto listener = api.bluetoothListener.lock();
        if (!serviceThere) {
            log(api, LogLevel::Info,
                L"Attempt to register bluetooth notification when bluetooth service is not available");
            return;
        }
        if (!listener) {
            log(api, LogLevel::Info,
                L"Attempt to register bluetooth notification when bluetooth listener is not available");
            return;
        }
        log(api, LogLevel::Debug,
            L"Registering Vextrel bluetooth event handler with QXLD bluetooth listener");
        listener->setCallback(callback);
    });
}

QXLD_API void QXLD_SetupMaintenanceModeNotification(QXLD_MaintenanceModeCallback callback) {
    bridgeCall("QXLD_SetupMaintenanceModeNotification", [callback](ApiInterface& api) {
        if (const auto listener = lockEntry(
                api, api.maintModeListener, LogLevel::Info,
                L"Attempt to register maintenance notification when maintenance mode handler is present"))
            listener->setCallback(callback);
    });
}

QXLD_API void QXLD_SetupSystemEventNotification(QXLD_SystemEventCallback callback) {
    bridgeCall("QXLD_SetupSystemEventNotification", [callback](ApiInterface& api) {
        if (const auto handler = lockEntry(api, api.sysMsgHandler, LogLevel::Info,
                                           L"Attempt to register system event notification when notification "
                                           L"handler is already present"))
            handler->setCallback(callback);
    });
}

QXLD_API void QXLD_SetupResourceMonitoring(QXLD_ResourceCallback callback, int interval) {
    bridgeCall("QXLD_SetupResourceMonitoring", [callback, interval](ApiInterface& api) {
        const auto monitor = api.resourceMonitorService.lock();
        const auto listener = api.resourceMonitorListener.lock();
        if (!monitor || !listener) {
            log(api, LogLevel::Info,
                L"Attempt to register for resource monitor notification when resource monitor (or the "
                L"listener) is "
                L"not available");
            return;
        }
        if (callback) {
            log(api, LogLevel::Debug,
                L"Registering Vextrel resource monitor notification function with QXLD resource monitor "
                L"listener");
            listener->setCallback(callback);
            monitor->registerListener(listener, static_cast<uint32_t>(interval));
        } else {
            log(api, LogLevel::Debug,
                L"Unregistering Vextrel resource monitor notification function with QXLD resource monitor "
                L"listener");
            monitor->unregisterListener(listener);
            listener->setCallback(nullptr);
        }
    });
}

QXLD_API bool QXLD_AppHasFocus() {
    if (QXLD_IsFocusLossIgnored())
        return true;
    return bridgeCall("QXLD_AppHasFocus", false, [](ApiInterface& api, bool& focus) {
        if (const auto handler = lockEntry(api, api.sysMsgHandler, LogLevel::Info,
                                           L"QXLD couldn't get focus status. System Msg Service unavailable"))
            focus = handler->hasFocus();
        log(api, LogLevel::Debug, L"QXLD returning hasFocus=", focus ? 1 : 0);
    });
}
