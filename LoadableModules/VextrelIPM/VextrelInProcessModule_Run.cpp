// run: the adapters registered with the platform services, the headset configured, the on-air
// rules installed, then the terminal until it stops. shutdown: every registration withdrawn in a
// fixed order, the terminal stopped, the services deregistered and the record released.
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule_Parts.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TRAIN/TRAIN.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace VextrelApplication {

using DidaruzuDovodoro::FunctionTrace;
using DidaruzuDovodoro::Logger;

namespace {

struct PsKey {
    const wchar_t* parameter;
    uint16_t key;
};

constexpr PsKey HEADSET_PS_KEYS[] = {
    {L"DRAVO_MAX_VOLUME", 8},
    {L"DRAVO_LOW_BATTERY_LED_VOLTAGE", 9},
    {L"DRAVO_AUDIO_OUT_PREFILL_DELAY", 14},
    {L"DRAVO_AUDIO_OUT_PREFILL_SAMPLES", 15},
    {L"DRAVO_COMM_IN_HIGH_WATER", 16},
    {L"DRAVO_COMM_IN_LOW_WATER", 17},
};

// How long shutdown waits for the speech-output thread.
constexpr std::chrono::milliseconds SPEECH_THREAD_JOIN_BOUND{5000};
constexpr std::chrono::milliseconds TEMPLATE_SEND_STOP_BOUND{5000};
constexpr uint32_t LISTENER_END_BOUND_MS = 5000;

void debugLine(const std::shared_ptr<Logger>& logger, const wchar_t* text) {
    BRONTHEIM_LOG(logger, debug, text);
}

// Runs one withdrawal step; a std::exception is logged as prefix + its text and shutdown goes on.
template <class Step>
void guarded(const std::shared_ptr<Logger>& logger, const wchar_t* prefix, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(logger, error, prefix + DidaruzuDovodoro::OSIL::widen(e.what()));
    }
}

} // namespace

void VextrelInProcessModule::sendHeadsetPsKeys() {
    const auto pairing = record()->ombraPairingService.lock();
    if (!pairing)
        return;
    const std::shared_ptr<Logger>& logger = getLogger();
    for (const PsKey& entry : HEADSET_PS_KEYS) {
        int value = 0;
        std::wstring text;
        if (!getModuleConfigString(entry.parameter, text) || !getModuleConfigInt(entry.parameter, value))
            continue;
        if (value < 0 || value > 65535) {
            BRONTHEIM_LOG(logger, warn,
                          L"Invalid value " + std::to_wstring(value) + L" for DRAVO PS KEY value " +
                              entry.parameter + L"; ignoring.");
            continue;
        }
        pairing->setHeadsetPsKey(entry.key, static_cast<uint16_t>(value));
    }
}

unsigned long VextrelInProcessModule::run() {
    const std::shared_ptr<Logger>& logger = getLogger();
    FunctionTrace trace(logger, L"VextrelInProcessModule::run()");
    {
        std::lock_guard<std::mutex> lock(runShutdownMutex);
        if (shutdownStarted)
            return 0;
        registerAdapters();
    }
    // Returns at once when the terminal was shut down before it started.
    return static_cast<unsigned long>(YARV_startTerminal());
}

void VextrelInProcessModule::registerAdapters() {
    const std::shared_ptr<Logger>& logger = getLogger();
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;

    QXLD_ConfigureCommChannels();
    if (const auto keypad = api.keypadService.lock()) {
        debugLine(logger, L"Registering keypad receiver");
        keypad->registerReceiver(keypadHandler);
    }
    if (const auto messages = api.systemMessageService.lock()) {
        debugLine(logger, L"Registering system message service");
        messages->addHandler(sysMsgHandler);
    }
    if (const auto power = api.powerMgmtService.lock()) {
        debugLine(logger, L"Registering power management event handler");
        power->registerEventHandler(powerMgmtEventHandler);
    }
    if (const auto bluetooth = api.bluetoothMgmtService.lock()) {
        debugLine(logger, L"Registering bluetooth listener");
        bluetooth->registerListener(bluetoothListener);
    }
    if (const auto pan = api.bluetoothPanMgmtService.lock()) {
        debugLine(logger, L"Registering bluetooth PAN listener");
        pan->registerListener(bluetoothListener);
    }
    if (const auto pairing = api.ombraPairingService.lock()) {
        if (audioMsgHandler) {
            debugLine(logger, L"Registering audio path event as a DRAVO search listener");
            pairing->registerSearchListener(audioMsgHandler);
        }
        sendHeadsetPsKeys();
        QXLD_UpdateOmbraEnabledState();
        int persist = pairing->isAutoPairEnabled() ? 0 : 1;
        getModuleConfigInt(L"PersistDravoPairingAcrossPowerCycle", persist);
        if (persist == 0) {
            pairing->inhibitPairingPersistence();
            QXLD_ClearPairing("Headset");
        }
    }
    if (const auto headsetPower = api.ombraPowerMgmtService.lock()) {
        debugLine(logger, L"Registering DRAVO power management handler");
        headsetPower->registerPowerStatusListener(ombraPowerMgmtEventHandler);
    }
    if (const auto pathControl = api.audioPathControlService.lock(); pathControl && audioMsgHandler) {
        debugLine(logger, L"Registering audio path event handler");
        pathControl->registerListener(audioMsgHandler);
    }
    QXLD_InitializeCommPorts();
    if (const auto printers = api.networkPrinterStatusService.lock();
        printers && networkPrinterStatusListener) {
        debugLine(logger, L"Registering for network printer status events.");
        printers->registerListener(networkPrinterStatusListener);
    }
    maintenanceModeRule = std::make_shared<MaintenanceModeOnAirPermissionRule>(maintenanceModeService);
    if (onAirPermissionService)
        onAirPermissionService->addRule(maintenanceModeRule, L"MaintenanceModeActive");
    std::wstring ignoreFocusLoss;
    if (getModuleConfigString(L"IgnoreFocusLoss", ignoreFocusLoss) && ignoreFocusLoss == L"0") {
        appFocusRule = std::make_shared<AppFocusOnAirPermissionRule>(sysMsgHandler);
        if (onAirPermissionService)
            onAirPermissionService->addRule(appFocusRule, L"AppLostFocus");
    }
}

void VextrelInProcessModule::shutdown() {
    // The host's main thread calls it; anyone else calling it at the same time finds it begun.
    if (shutdownStarted.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(runShutdownMutex);
    shutdownSteps();
}

void VextrelInProcessModule::shutdownRecognizer() {
    const std::shared_ptr<Logger> logger = getLogger();
    if (recognizerService)
        guarded(logger, L"exception shutting down the recognizer: ", [&] { recognizerService->shutdown(); });
    // The service object leaves the engine and the system audio it started for a reloaded one;
    // the module takes them down. The engine's threads stop over PMS, which is still there, and
    // its audio input leaves the system audio before that stops. An instance destroyed or
    // replaced meanwhile is not this one's to destroy, nor is the system audio under it; without
    // any instance (the engine failed to start after the system audio came up) the system audio
    // is the module's alone.
    RECOG_INSTANCE* const instance = std::exchange(recognizerInstance, nullptr);
    RECOG_INSTANCE* const current = RECOG_getRecognizer();
    if (instance != nullptr && instance == current) {
        const RECOG_STATUS status = RECOG_destroyInstance(instance);
        if (status != RECOG_SUCCESS)
            BRONTHEIM_LOG(logger, error,
                          L"Recognizer instance did not shut down cleanly: status " +
                              std::to_wstring(status));
    } else if (current != nullptr) {
        return;
    }
    SYSAUDIO_shutdown();
}

void VextrelInProcessModule::shutdownSteps() {
    const std::shared_ptr<Logger> logger = getLogger();
    FunctionTrace trace(logger, L"VextrelInProcessModule::shutdown()");
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;

    if (const auto shim = api.headsetConnectShim.exchange(nullptr))
        shim->unbindAudioPathControl();
    if (const auto listener = api.recognizerAIChangeListener.exchange(nullptr))
        listener->unlinkFromAudioPathControl();
    if (wrenletRecogEventNotifier) {
        wrenletRecogEventNotifier->unpublish();
        wrenletRecogEventNotifier.reset();
    }
    shuttingDown = true;
    if (const auto manager = getConfigMgr())
        manager->setConfigParamService(nullptr);
    if (maintenanceModeRule) {
        if (onAirPermissionService)
            onAirPermissionService->removeRule(maintenanceModeRule);
        maintenanceModeRule.reset();
    }
    if (appFocusRule) {
        if (onAirPermissionService)
            onAirPermissionService->removeRule(appFocusRule);
        appFocusRule.reset();
    }
    if (bluetoothListener) {
        if (const auto bluetooth = api.bluetoothMgmtService.lock()) {
            debugLine(logger, L"Unregistering bluetooth listener");
            bluetooth->unregisterListener(bluetoothListener);
        }
    }
    if (keypadHandler) {
        guarded(logger, L"exception unregistering keypad handler: ", [&] {
            if (const auto keypad = api.keypadService.lock())
                keypad->unregisterReceiver(keypadHandler);
        });
        keypadHandler->setCallback(nullptr);
        keypadHandler.reset();
    }
    if (scannerService) {
        scannerService->shutdownScanners();
        deregisterService(scannerService);
        scannerService.reset();
    }
    if (sysMsgHandler) {
        guarded(logger, L"exception unregistering system message handler: ", [&] {
            if (const auto messages = api.systemMessageService.lock())
                messages->removeHandler(sysMsgHandler);
        });
        sysMsgHandler->setCallback(nullptr);
        sysMsgHandler.reset();
    }
    if (powerMgmtEventHandler) {
        guarded(logger, L"exception unregistering power mgr event handler: ", [&] {
            if (const auto power = api.powerMgmtService.lock())
                power->unregisterEventHandler(powerMgmtEventHandler);
        });
        powerMgmtEventHandler->setCallback(nullptr);
        powerMgmtEventHandler.reset();
    }
    if (maintenanceModeService) {
        if (maintModeListener) {
            maintenanceModeService->unregisterListener(maintModeListener);
            maintModeListener->setCallback(nullptr);
        }
        deregisterService(maintenanceModeService);
    }
    printEventHandler.reset();
    if (const auto pairing = api.ombraPairingService.lock()) {
        if (audioMsgHandler) {
            debugLine(logger, L"Unregistering audio path search handler from DRAVO Pairing service");
            pairing->unregisterSearchListener(audioMsgHandler);
        }
        pairing->unregisterPairingListener(pairingListener());
    }
    // The recognizer goes while the terminal library, the bridge, PMS and the speech output it
    // uses are still there; its users find it gone from the directory first.
    if (recognizerService)
        deregisterService(recognizerService);
    shutdownRecognizer();
    if (vspeakService)
        vspeakService->requestStop();
    VXTL_Shutdown();
    debugLine(logger, L"Vextrel shutdown complete");

    fieldDebugLogger.reset();
    QXLD_releaseApiInterface();

    if (onAirPermissionService) {
        deregisterService(onAirPermissionService);
        onAirPermissionService.reset();
    }
    if (configParamService) {
        configParamService->setGetParamFunction(nullptr);
        deregisterService(configParamService);
        configParamService.reset();
    }
    if (mgmtService) {
        deregisterService(mgmtService);
        mgmtService.reset();
    }
    if (vspeakService) {
        deregisterService(vspeakService);
        // Bounded: a hung speech thread must not hold the host's shutdown.
        if (!vspeakService->stopThread(SPEECH_THREAD_JOIN_BOUND))
            BRONTHEIM_LOG(logger, error, L"Speech output thread did not stop in time");
        vspeakService.reset();
    }
    if (socketSendService) {
        deregisterService(socketSendService);
        socketSendService.reset();
    }
    recognizerService.reset();
    // Template send starts with the recognizer service; it ends while the message system is up.
    if (!TSND_shutdown(uint32_t(TEMPLATE_SEND_STOP_BOUND.count())))
        BRONTHEIM_LOG(logger, error, L"Template send thread did not stop in time");
    // So does the user-data thread, which would otherwise wait on the message system past its end.
    if (!USERDATA_shutdown(uint32_t(TEMPLATE_SEND_STOP_BOUND.count())))
        BRONTHEIM_LOG(logger, error, L"User data thread did not stop in time");
    // The diagnostics link's threads wait on the message system as well; their joins are bounded.
    CIA_shutdown();
    if (speechPerformanceTrackingService) {
        deregisterService(speechPerformanceTrackingService);
        speechPerformanceTrackingService.reset();
    }
    if (displayDialogService) {
        deregisterService(displayDialogService);
        displayDialogService.reset();
    }
    // Detaches the process-wide instance and wakes any receiver still waiting.
    PMS_shutdown();
    // The dialogue's thread ends on the message system's end; it runs this library's code.
    if (engine && !engine->waitForListenerThreadEnd(LISTENER_END_BOUND_MS))
        BRONTHEIM_LOG(logger, error, L"Dialogue thread did not stop in time");
    if (pmsService) {
        deregisterService(pmsService);
        pmsService.reset();
    }
    if (const auto pathControl = api.audioPathControlService.lock(); pathControl && audioMsgHandler) {
        debugLine(logger, L"Unregistering audio path event handler");
        pathControl->unregisterListener(audioMsgHandler);
    }
    if (const auto pan = api.bluetoothPanMgmtService.lock()) {
        debugLine(logger, L"Unregistering bluetooth PAN listener");
        pan->unregisterListener(bluetoothListener);
    }
    debugLine(logger, L"Shutting down AudioStream");
    guarded(logger, L"exception stopping audio output: ", [&] {
        if (const auto output = api.outputAudioStream.lock())
            output->reset();
    });
    guarded(logger, L"exception unregistering audio input rcvr: ", [&] {
        const auto input = api.inputAudioStream.lock();
        if (input && audioInputReceiver && api.audioInputActive)
            input->stop(audioInputReceiver);
    });
    audioInputReceiver.reset();
    apiInterface.reset();
}

} // namespace VextrelApplication
