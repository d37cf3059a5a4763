// The record of platform references through which the bridge functions reach every service, and
// the process-wide access to its one instance.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace DidaruzuDovodoro {
class DataEncryptionServiceV1;
class EnvironmentServiceV1;
class InProcessModuleLoaderServiceV2;
class IndicatorServiceV1;
class LanguageSystringServiceV2;
class Logger;
class LoggerControlServiceV1;
class MaintenanceModeServiceV1;
class NetworkPrinterStatusServiceV1;
class OmbraPowerMgmtServiceV1;
class PowerMgmtServiceV1;
class R7KeypadServiceV1;
class ServiceDirectoryV1;
class SmartBatteryDataServiceV1;
class SystemMessageNotificationServiceV1;
class TrainingServiceV1;
class TrainingServiceV2;
class TtpServiceV1;
class VoiceModuleManagerServiceV1;
namespace Audio {
class AudioInterfaceServiceV1;
class AudioPathControlServiceV1;
class InputAudioStream;
class InputGainServiceV2;
class InputServiceV1;
class MicMonitorServiceV1;
class OmbraPairingServiceV1;
class OutputAudioStream;
class OutputServiceV1;
class OutputServiceV2;
class SidetoneServiceV2;
class SupervisorAudioServiceV1;
class VolumeServiceV2;
} // namespace Audio
namespace Language {
class TtsServiceV2;
}
namespace ResourceMonitor {
class NotificationServiceV1;
}
namespace Scripting {
class MethodRegistryServiceV1;
}
} // namespace DidaruzuDovodoro

class BacklightServiceV1;
class BluetoothMgmtServiceV1;
class BluetoothPanMgmtServiceV1;
class BuiltInScannerInterfaceServiceV1;
class CommChannelMgmtCfgServiceV1;
class CommChannelMgmtServiceV1;
class ConfigParamSvcV1;
class MgmtSvcHeadsetConnectShim;
class PelterdockConfigServiceV1;
class PrintInterfaceServiceV1;
class RecognizerServiceCallbackV1;
class RfidScannerInterfaceServiceV1;
class RingBufferServiceV2;
class ScannerInterfaceServiceV1;
class SerialPortAppenderServiceV1;
class SerialPortMgmtServiceV1;
class SerialScannerInterfaceServiceV1;
class SocketSendServiceV1;
class SpeechPerformanceTrackingServiceV1;
class VSpeakServiceV1;
class VoiceClientEngine;
class VoiceClientMgmtServiceV1;

namespace Recognizer {
class RecognizerAIChangeEventListenerV1Impl;
} // namespace Recognizer

namespace VextrelApplication {

class AudioInputReceiverQXLD;
class AudioMsgHandlerQXLD;
class BluetoothListenerQXLD;
class KeypadHandlerQXLD;
class MaintModeListenerQXLD;
class NetworkPrinterStatusListenerQXLD;
class OmbraPowerMgmtEventHandlerQXLD;
class PowerMgmtEventHandlerQXLD;
class PrintEventHandlerQXLD;
class ResourceMonitorListenerQXLD;
class SysMsgHandlerQXLD;
class TtsEventHandlerQXLD;

// An owning reference that one thread may replace while others copy it. (g++ 12's
// std::atomic<std::shared_ptr> unlocks its load with relaxed order, a data race with the next
// replacement; a lock that readers share has none.)
template <class T> class ReplaceableShared {
public:
    ReplaceableShared() = default;
    explicit ReplaceableShared(std::shared_ptr<T> ref) : m_ref(std::move(ref)) {}
    ReplaceableShared(const ReplaceableShared&) = delete;
    ReplaceableShared& operator=(const ReplaceableShared&) = delete;

    ReplaceableShared& operator=(std::shared_ptr<T> ref) {
        exchange(std::move(ref)); // the previous one goes outside the lock
        return *this;
    }
    std::shared_ptr<T> load() const {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_ref;
    }
    // The previous reference, which the caller releases outside the lock.
    std::shared_ptr<T> exchange(std::shared_ptr<T> ref) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_ref.swap(ref);
        return ref;
    }
    void reset() { exchange(nullptr); }

private:
    mutable std::shared_mutex m_mutex;
    std::shared_ptr<T> m_ref;
};

// A weak reference that one thread may replace while others lock it (the entries rewritten at run
// time). Used like a std::weak_ptr: lock() for each use, assign to replace.
template <class T> class ReplaceableWeak {
public:
    ReplaceableWeak() = default;
    ReplaceableWeak(const ReplaceableWeak&) = delete;
    ReplaceableWeak& operator=(const ReplaceableWeak&) = delete;

    ReplaceableWeak& operator=(std::weak_ptr<T> ref) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_ref.swap(ref);
        return *this;
    }
    std::shared_ptr<T> lock() const {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_ref.lock();
    }
    bool expired() const { return lock() == nullptr; }
    void reset() { *this = std::weak_ptr<T>(); }

private:
    mutable std::shared_mutex m_mutex;
    std::weak_ptr<T> m_ref;
};

// The platform references of the voice-client module, filled by the module's start-up phases.
// Service and listener entries are weak: the record never keeps a service alive. Entries are
// written on the host's main thread before the module's thread starts, except the ones held as
// Replaceable* and the flags, which change at run time (audio-interface activation, the bridge's
// input set-up and text-to-speech registration). A reader locks one entry per call and copes with
// an empty one.
struct ApiInterface {
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory;
    std::weak_ptr<VoiceClientEngine> voiceClientEngine;
    std::weak_ptr<DidaruzuDovodoro::TrainingServiceV1> trainingService;
    std::weak_ptr<DidaruzuDovodoro::TrainingServiceV2> trainingServiceV2;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environmentService;
    std::weak_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> voiceModuleManagerService;
    std::weak_ptr<VoiceClientMgmtServiceV1> mgmtService;
    std::weak_ptr<DidaruzuDovodoro::InProcessModuleLoaderServiceV2> moduleLoaderService;
    std::weak_ptr<DidaruzuDovodoro::IndicatorServiceV1> indicatorService;
    std::weak_ptr<RingBufferServiceV2> ringBufferService;
    std::weak_ptr<DidaruzuDovodoro::Logger> logger;
    std::weak_ptr<DidaruzuDovodoro::Logger> fieldDebugLogger;
    std::weak_ptr<DidaruzuDovodoro::R7KeypadServiceV1> keypadService;
    std::weak_ptr<KeypadHandlerQXLD> keypadHandler;
    std::weak_ptr<DidaruzuDovodoro::DataEncryptionServiceV1> dataEncryptionService;
    std::weak_ptr<ScannerInterfaceServiceV1> scannerInterfaceService;
    std::weak_ptr<SpeechPerformanceTrackingServiceV1> speechPerformanceTrackingService;
    // The Wrenlet notifier as a recognizer callback: the bridge hands it injected words.
    std::weak_ptr<RecognizerServiceCallbackV1> wrenletRecogEventNotifier;
    std::weak_ptr<BuiltInScannerInterfaceServiceV1> builtInScannerService;
    std::weak_ptr<RfidScannerInterfaceServiceV1> rfidScannerService;
    std::weak_ptr<SerialScannerInterfaceServiceV1> serialScannerService;
    std::weak_ptr<PrintInterfaceServiceV1> printInterfaceService;
    std::weak_ptr<PrintEventHandlerQXLD> printEventHandler;
    std::weak_ptr<DidaruzuDovodoro::SystemMessageNotificationServiceV1> systemMessageService;
    std::weak_ptr<SysMsgHandlerQXLD> sysMsgHandler;
    std::weak_ptr<AudioMsgHandlerQXLD> audioMsgHandler;
    std::weak_ptr<DidaruzuDovodoro::PowerMgmtServiceV1> powerMgmtService;
    std::weak_ptr<PowerMgmtEventHandlerQXLD> powerMgmtEventHandler;
    std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> maintenanceModeService;
    std::weak_ptr<MaintModeListenerQXLD> maintModeListener;
    std::weak_ptr<DidaruzuDovodoro::LoggerControlServiceV1> loggerControlService;
    std::weak_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> audioPathControlService;
    // Looked up again at each audio-interface activation.
    ReplaceableWeak<DidaruzuDovodoro::Audio::InputServiceV1> inputService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::OutputServiceV1> outputService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::OutputServiceV2> outputServiceV2;
    // Registered as "DidaruzuDovodoro::Audio::MixedOutputServiceV1".
    ReplaceableWeak<DidaruzuDovodoro::Audio::OutputServiceV2> mixedOutputService;
    // Registered as "DidaruzuDovodoro::Audio::MixedAudioVolumeServiceV1".
    ReplaceableWeak<DidaruzuDovodoro::Audio::VolumeServiceV2> mixedAudioVolumeService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::SupervisorAudioServiceV1> supervisorAudioService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::AudioInterfaceServiceV1> audioInterfaceService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::InputGainServiceV2> inputGainService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::MicMonitorServiceV1> micMonitorService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::SidetoneServiceV2> sidetoneService;
    std::weak_ptr<BacklightServiceV1> backlightService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::VolumeServiceV2> volumeService;
    std::weak_ptr<DidaruzuDovodoro::SmartBatteryDataServiceV1> smartBatteryDataService;
    std::weak_ptr<CommChannelMgmtServiceV1> commChannelMgmtService;
    std::weak_ptr<CommChannelMgmtCfgServiceV1> commChannelMgmtCfgService;
    std::weak_ptr<SerialPortAppenderServiceV1> serialPortAppenderService;
    // Registered as "BluetoothManagmentServiceV1".
    std::weak_ptr<BluetoothMgmtServiceV1> bluetoothMgmtService;
    std::weak_ptr<BluetoothListenerQXLD> bluetoothListener;
    std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusServiceV1> networkPrinterStatusService;
    std::weak_ptr<ConfigParamSvcV1> configParamService;
    std::weak_ptr<VSpeakServiceV1> vspeakService;
    std::weak_ptr<SocketSendServiceV1> socketSendService;
    std::weak_ptr<NetworkPrinterStatusListenerQXLD> networkPrinterStatusListener;
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService;
    std::weak_ptr<DidaruzuDovodoro::Language::TtsServiceV2> ttsService;
    // Owned here; replaced when the terminal registers its text-to-speech callbacks.
    ReplaceableShared<TtsEventHandlerQXLD> ttsEventHandler;
    ReplaceableWeak<DidaruzuDovodoro::TtpServiceV1> ttpService;
    std::weak_ptr<SerialPortMgmtServiceV1> serialPortMgmtService;
    // Registered as "BluetoothPanManagmentServiceV1".
    std::weak_ptr<BluetoothPanMgmtServiceV1> bluetoothPanMgmtService;
    ReplaceableWeak<DidaruzuDovodoro::Audio::OutputAudioStream> outputAudioStream;
    ReplaceableWeak<DidaruzuDovodoro::Audio::InputAudioStream> inputAudioStream;
    // Present only for the wireless-headset and sound-card interfaces.
    ReplaceableWeak<DidaruzuDovodoro::Audio::InputAudioStream> auxInputAudioStream;
    std::weak_ptr<AudioInputReceiverQXLD> audioInputReceiver;
    // Registered as "DidaruzuDovodoro::OmbraPairingServiceV1".
    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> ombraPairingService;
    // Registered as "DidaruzuDovodoro::DravoPowerMgmtServiceV1".
    std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtServiceV1> ombraPowerMgmtService;
    std::weak_ptr<OmbraPowerMgmtEventHandlerQXLD> ombraPowerMgmtEventHandler;
    // True while the bridge has input audio started.
    std::atomic<bool> audioInputActive{false};
    std::weak_ptr<PelterdockConfigServiceV1> pelterdockConfigService;
    std::weak_ptr<DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1> resourceMonitorService;
    std::weak_ptr<ResourceMonitorListenerQXLD> resourceMonitorListener;
    // Registered as "DidaruzuDovodoro::Scripting::RegistryServiceV1".
    std::weak_ptr<DidaruzuDovodoro::Scripting::MethodRegistryServiceV1> methodRegistryService;
    // True once a recognizer training operation has been started through the bridge.
    std::atomic<bool> trainingStarted{false};
    // Environment value "DeviceTypeQualifier"; empty when the environment has none.
    std::wstring deviceTypeQualifier;
    // Environment value "InputGainAdjustment" in dB, 0 when the environment has none.
    float inputGainAdjustment = 0.0f;
    // Owned here; released first by the module's shutdown.
    // Released by shutdown while the bridge may link them on another thread.
    ReplaceableShared<MgmtSvcHeadsetConnectShim> headsetConnectShim;
    ReplaceableShared<Recognizer::RecognizerAIChangeEventListenerV1Impl> recognizerAIChangeListener;
};

// The library's one record, or empty before getModule and from the middle of the module's
// shutdown on. The strong copy keeps the record alive while a call uses it.
std::shared_ptr<ApiInterface> currentApiInterface();
// Makes the record the library's one record (the module factory).
void setCurrentApiInterface(std::shared_ptr<ApiInterface> record);

} // namespace VextrelApplication

// Empties the library's record reference; calls that start afterwards see no record. A second
// call does nothing.
extern "C" void QXLD_releaseApiInterface();
