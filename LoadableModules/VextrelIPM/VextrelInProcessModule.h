// The voice-client module object: owns the listener adapters and the module's own services, fills
// the ApiInterface record through the host's start-up phases, runs the terminal and withdraws
// everything again at shutdown.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/adapters/ModuleEventHandlers.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VoiceClientTemplateUtilities;
struct RECOG_INSTANCE;

namespace Recognizer {
class RecognizerServiceImplProxy;
class WrenletRecogEventNotifier;
} // namespace Recognizer

namespace DidaruzuDovodoro {
class PmsServiceImpl;
} // namespace DidaruzuDovodoro

namespace VextrelApplication {

class AppFocusOnAirPermissionRule;
class ConfigParamSvcImpl;
class DisplayDialogServiceV1Impl;
class MaintModeServiceImpl;
class MaintenanceModeOnAirPermissionRule;
class OnAirPermissionServiceV1Impl;
class ScannerInterfaceServiceImpl;
class SocketSendServiceImpl;
class SpeechPerformanceTrackingServiceImpl;

class VextrelInProcessModule : public DidaruzuDovodoro::InProcessModule,
                               public std::enable_shared_from_this<VextrelInProcessModule>,
                               public DidaruzuDovodoro::Audio::OmbraPairingListenerV1,
                               public ModuleEventHandlers {
public:
    using ApiInterface = VextrelApplication::ApiInterface;

    // Registry key of the device-specific configuration, under HKEY_LOCAL_MACHINE.
    static constexpr const wchar_t* DEVICE_CONFIG_KEY =
        L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific\\ActualCfgParams";
    // Pairing event code of an unpaired headset.
    static constexpr uint32_t PAIRING_CODE_UNPAIRED = 101;

    explicit VextrelInProcessModule(std::shared_ptr<ApiInterface> apiInterface);
    ~VextrelInProcessModule() override;
    VextrelInProcessModule(const VextrelInProcessModule&) = delete;
    VextrelInProcessModule& operator=(const VextrelInProcessModule&) = delete;

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) override;
    void
    setupEnvironment(std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) override;
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    unsigned long run() override;
    // Safe to call from any thread, once effective; a second call does nothing.
    void shutdown() override;
    unsigned int getNumPendingOperations() override;

    // Platform events handed over by the adapters, on the notifying service's thread.
    void onAudioInterfaceActivated(int audioInterfaceType) override;
    void onMaintenanceModeEntered() override;
    void onMaintenanceModeExited() override;
    void onHeadsetConnected(const HeadsetInfo& headset) override;
    void onHeadsetDisconnected(int audioInterfaceType) override;
    void onHeadsetFound() override;
    void onHeadsetSearchCompleted(const std::vector<FoundHeadset>& headsets) override;
    // The headset pairing service's notifications; only the unpairing code matters.
    void pairingStatusChanged(uint32_t code) override;
    void pairingInfoUpdated() override {}

    // Configuration parameters of the voice client.
    static bool getModuleConfigString(const std::wstring& name, std::wstring& value);
    // The parameter as "%i" reads it; true with value unchanged (and a warning on logger) when the
    // text is no number, false when the parameter is missing.
    static bool getModuleConfigInt(const std::wstring& name, int& value,
                                   const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);
    bool getModuleConfigInt(const std::wstring& name, int& value) {
        return getModuleConfigInt(name, value, getLogger());
    }
    static bool setModuleConfigValue(int origin, const std::wstring& name, const std::wstring& value);
    // Configuration source number (0 to 8) -> text.
    using OriginValues = std::map<unsigned, std::wstring>;
    // The parameter's effective value under the number of the source that supplies it: the map
    // emptied and given that one entry. False, map untouched, when no source holds it.
    static bool getConfigParamWithOrigin(const std::wstring& name, OriginValues& values);
    // Display name of a configuration source: 0 "DCM", 1 "Harborstaple", 2 "manual", 3 and 4
    // "taskVCF", 5 and 6 "operatorVCF", 7 "cciConfig", 8 "TEMP_STORAGE", any other "Unknown".
    static const wchar_t* getConfigOriginName(unsigned source);
    // Display name of an origin code, the code setModuleConfigValue takes: 0 "Harborstaple",
    // 1 and 4 "manual", 2 "cciConfig", 3 "GUI", any other "Unknown".
    static const wchar_t* getConfigTypeName(int origin);
    static bool deleteModuleConfigValue(const std::wstring& name);
    // True when the management service works from local files.
    static bool useFileModeMgmtService();
    static void addConfigParamToEnvironment(DidaruzuDovodoro::EnvironmentConfigServiceV1& environment,
                                            const std::wstring& name);

    // REG_SZ values under DEVICE_CONFIG_KEY. A missing value counts as deleted.
    static bool readDeviceConfigRegistryValue(const std::wstring& name, std::wstring& value);
    static bool writeDeviceConfigRegistryValue(const std::wstring& name, const std::wstring& value);
    static bool deleteDeviceConfigRegistryValue(const std::wstring& name);

    // Stores the output stream of the active interface into the record.
    void configureAudioOutput();
    void initializeTtpService();
    void notifyConfigEvent();
    void notifyConfigParamChanged(const std::wstring& name, const std::wstring& value);
    bool isOmbraAutoPairEnabled();
    // Hands the "Barcode" client's scanner settings to the serial scanners of the aggregate.
    void configureSerialScanner();

    bool isShuttingDown() const { return shuttingDown.load(); }
    // The module's own reference to the record; empty once shutdown has ended.
    std::shared_ptr<ApiInterface> record() const { return apiInterface.load(); }

private:
    // The service directory as a shared copy, or empty.
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory() const { return getServiceDirectory(); }
    void registerService(const std::wstring& name, std::shared_ptr<DidaruzuDovodoro::Service> service);
    void deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service);
    void lookUpPlatformServices();
    void lookUpAudioServices(ApiInterface& api);
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> pairingListener() {
        return std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>(shared_from_this(), this);
    }
    void sendHeadsetPsKeys();
    void registerAdapters();
    void shutdownSteps();
    // Shuts the recognizer down, then the engine instance it ran on and the system audio.
    void shutdownRecognizer();

    std::shared_ptr<VoiceClientEngine> engine;
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities;
    std::shared_ptr<KeypadHandlerQXLD> keypadHandler;
    std::shared_ptr<SysMsgHandlerQXLD> sysMsgHandler;
    std::shared_ptr<AudioMsgHandlerQXLD> audioMsgHandler;
    std::shared_ptr<PowerMgmtEventHandlerQXLD> powerMgmtEventHandler;
    std::shared_ptr<OmbraPowerMgmtEventHandlerQXLD> ombraPowerMgmtEventHandler;
    // Replaced only at the end of shutdown, while event handlers may still read it.
    ReplaceableShared<ApiInterface> apiInterface;
    std::shared_ptr<DidaruzuDovodoro::Logger> fieldDebugLogger;
    std::shared_ptr<MaintModeServiceImpl> maintenanceModeService;
    std::shared_ptr<ConfigParamSvcImpl> configParamService;
    std::shared_ptr<DisplayDialogServiceV1Impl> displayDialogService;
    std::shared_ptr<VSpeakServiceV1> vspeakService;
    std::shared_ptr<SocketSendServiceImpl> socketSendService;
    std::shared_ptr<SpeechPerformanceTrackingServiceImpl> speechPerformanceTrackingService;
    std::shared_ptr<Recognizer::RecognizerServiceImplProxy> recognizerService;
    // The engine instance the recognizer initialised on; null before or when that failed.
    RECOG_INSTANCE* recognizerInstance = nullptr;
    std::shared_ptr<MaintModeListenerQXLD> maintModeListener;
    std::shared_ptr<BluetoothListenerQXLD> bluetoothListener;
    std::shared_ptr<NetworkPrinterStatusListenerQXLD> networkPrinterStatusListener;
    std::shared_ptr<PrintEventHandlerQXLD> printEventHandler;
    std::shared_ptr<ResourceMonitorListenerQXLD> resourceMonitorListener;
    std::shared_ptr<AudioInputReceiverQXLD> audioInputReceiver;
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pmsService;
    std::shared_ptr<ScannerInterfaceServiceImpl> scannerService;
    std::shared_ptr<VoiceClientMgmtServiceV1> mgmtService;
    std::shared_ptr<Recognizer::WrenletRecogEventNotifier> wrenletRecogEventNotifier;
    std::shared_ptr<OnAirPermissionServiceV1Impl> onAirPermissionService;
    std::shared_ptr<MaintenanceModeOnAirPermissionRule> maintenanceModeRule;
    std::shared_ptr<AppFocusOnAirPermissionRule> appFocusRule;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> environmentConfigService;
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> shutdownStarted{false};
    // Held by run's registrations and by shutdown: a shutdown that comes while run registers
    // waits for it, and a run that comes after shutdown registers nothing.
    std::mutex runShutdownMutex;
};

// The library's module object, or empty before getModule and after freeModule.
std::shared_ptr<VextrelInProcessModule> currentModule();
// Replaces the library's module reference; returns the previous one (the factory's own use).
std::shared_ptr<VextrelInProcessModule> exchangeCurrentModule(std::shared_ptr<VextrelInProcessModule> module);
// getModule: creates the record and the module on the first call only.
std::weak_ptr<DidaruzuDovodoro::InProcessModule> acquireModule();
// freeModule: drops the library's references to the record and the module.
void releaseModule();

} // namespace VextrelApplication

// Asks the training thread (PMS node "V_TRAIN") to abort its operation; nothing when there is none.
extern "C" __attribute__((visibility("default"))) void QXLD_StopTraining();
