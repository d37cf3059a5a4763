// The module object's construction, its setLogger, setupEnvironment, configure and initialize
// phases; the members the bridge calls are in VextrelInProcessModule_Platform.cpp.
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessageBrowserQueue.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule_Parts.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>

namespace VextrelApplication {

using DidaruzuDovodoro::FunctionTrace;
using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::ServiceDirectoryV1;

namespace {

// Stores what the directory has under the name, as T, into a record entry (empty when absent or
// of another type), with the optional "Looking up" line first.
template <class T, class Entry>
void lookUp(const std::shared_ptr<Logger>& logger, const std::shared_ptr<ServiceDirectoryV1>& directory,
            const wchar_t* name, Entry& entry, const wchar_t* logPrefix = nullptr) {
    // Without a prefix nothing is logged, so a caller that passes no prefix may pass an empty
    // logger too, as lookUpAudioServices does.
    if (logPrefix)
        BRONTHEIM_LOG(logger, debug, std::wstring(logPrefix) + name);
    // The entry is weak: the record does not keep a service alive. The strong pointer from the
    // lookup ends with this statement, so a user has to lock the entry and cope with an empty
    // result each time.
    entry = std::weak_ptr<T>(DidaruzuDovodoro::lookupService<T>(directory, name));
}

} // namespace

// Makes the handlers that need neither a logger nor the module. Those that do are made in
// setLogger or initialize, so their members are still empty after construction.
VextrelInProcessModule::VextrelInProcessModule(std::shared_ptr<ApiInterface> record)
    : keypadHandler(std::make_shared<KeypadHandlerQXLD>()),
      sysMsgHandler(std::make_shared<SysMsgHandlerQXLD>()),
      ombraPowerMgmtEventHandler(std::make_shared<OmbraPowerMgmtEventHandlerQXLD>()),
      apiInterface(std::move(record)), bluetoothListener(std::make_shared<BluetoothListenerQXLD>()),
      networkPrinterStatusListener(std::make_shared<NetworkPrinterStatusListenerQXLD>()),
      resourceMonitorListener(std::make_shared<ResourceMonitorListenerQXLD>()) {}

VextrelInProcessModule::~VextrelInProcessModule() = default;

// Does more than store a logger: it makes the remaining handlers, publishes them in the record and
// obtains the engine. The later phases use configParamService and engine, so this has to run
// before them; those that test for a null engine simply skip its part.
void VextrelInProcessModule::setLogger(std::shared_ptr<Logger> logger) {
    InProcessModule::setLogger(logger);
    powerMgmtEventHandler = std::make_shared<PowerMgmtEventHandlerQXLD>(logger);
    maintModeListener = std::make_shared<MaintModeListenerQXLD>(this);
    printEventHandler = std::make_shared<PrintEventHandlerQXLD>();
    configParamService = std::make_shared<ConfigParamSvcImpl>(logger);
    // The configuration manager is optional. When there is one, it gets the module's own parameter
    // service, before the three access functions below are set.
    if (const auto manager = getConfigMgr())
        manager->setConfigParamService(configParamService);

    // The strong copy keeps the record alive while this method writes through the reference. Other
    // methods here hold it in the same way, so do not shorten this to a reference taken from a
    // temporary.
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    api.keypadHandler = keypadHandler;
    api.sysMsgHandler = sysMsgHandler;
    api.powerMgmtEventHandler = powerMgmtEventHandler;
    api.maintModeListener = maintModeListener;
    api.bluetoothListener = bluetoothListener;
    api.networkPrinterStatusListener = networkPrinterStatusListener;
    api.printEventHandler = printEventHandler;
    api.resourceMonitorListener = resourceMonitorListener;
    // The member is of the implementation type and the record speaks of the interface, hence the
    // explicit weak pointer. The module stays the owner.
    api.configParamService = std::weak_ptr<ConfigParamSvcV1>(configParamService);

    BRONTHEIM_LOG(logger, info, L"VextrelIPM directly acquiring Vextrel methods");
    // The engine is a shared instance, not one made for this module; releaseModule gives it up
    // separately, after the module.
    engine = VoiceClientEngine::instance(logger);
    api.voiceClientEngine = engine;
    // The service reaches the parameters through these three functions, for reading, writing and
    // erasing. Until they are set it has no way to the Vextrel configuration, so they follow
    // directly once the engine exists.
    configParamService->setGetParamFunction(&YARV_getConfigString);
    configParamService->setSetParamsFunction(&YARV_setConfigParamList);
    configParamService->setEraseParamsFunction(&CONFIG_deleteClass);
    BRONTHEIM_LOG(logger, info, L"VextrelIPM done acquiring Vextrel methods");
}

void VextrelInProcessModule::setupEnvironment(
    std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) {
    // Stored even when null, and read again in initialize, which locks it before adding the value
    // for template creation.
    environmentConfigService = environment;
    if (!environment)
        return;
    addConfigParamToEnvironment(*environment, L"AUDIO_INPUT_SAMPLERATE");
    addConfigParamToEnvironment(*environment, L"EnableWiredHeadset");
    // The url is passed on just when the management service does not work in file mode.
    if (!useFileModeMgmtService())
        addConfigParamToEnvironment(*environment, L"HarborstapleUrl");
    // The engine exists only after setLogger; if that has not run, its values are left out without
    // a message.
    if (engine)
        engine->registerEnvironmentValues(environment);
    // Set in every case with an environment, independent of the configuration.
    environment->addStaticValue(L"SoftwareType", L"VoiceMeridane");
}

// The map passed in is not used. This phase gets the environment service, clears files that must
// not survive a configuration change and then configures the engine.
void VextrelInProcessModule::configure(const std::map<std::wstring, std::wstring>&) {
    const std::shared_ptr<Logger>& logger = getLogger();
    if (!logger)
        DidaruzuDovodoro::OSIL::OSIL_Assert("getLogger()", "VextrelInProcessModule", 335);
    FunctionTrace trace(logger, L"VextrelInProcessModule::configure()");
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    // One sub-logger serves both the module and the record, so field debug lines from either end
    // up under the same name.
    fieldDebugLogger = logger ? logger->getSubLogger(L"FLDBUG") : nullptr;
    api.logger = logger;
    api.fieldDebugLogger = fieldDebugLogger;

    BRONTHEIM_LOG(logger, debug,
                  std::wstring(L"Acquiring environment service") +
                      DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    // Looked up here and not with the other services in initialize, because the decision about the
    // temp files below needs it already.
    lookUp<DidaruzuDovodoro::EnvironmentServiceV1>(logger, directory(),
                                                   DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                                   api.environmentService);
    if (const auto environment = api.environmentService.lock()) {
        std::wstring updated;
        // The result is not checked: when the value is missing the string stays empty and counts
        // as not updated. The comparison is exact, so "True" or "1" would not clear anything
        // either.
        environment->getValue(L"ConfigFileHasBeenUpdated", updated);
        if (updated == L"true") {
            // The paths are fetched once, so the folders named in the log are the ones deleted.
            const std::wstring persistent = getPersistentDir();
            const std::wstring nonPersistent = getNonPersistentDir();
            BRONTHEIM_LOG(logger, info, L"The config file has been updated; Clearing QXLD temp files");
            BRONTHEIM_LOG(logger, info, L"Deleting persistent: " + persistent);
            BRONTHEIM_LOG(logger, info, L"Deleting non-persistent: " + nonPersistent);
            DidaruzuDovodoro::OSIL::deleteDirectoryTree(persistent, true);
            DidaruzuDovodoro::OSIL::deleteDirectoryTree(nonPersistent, true);
        }
    } else
        BRONTHEIM_LOG(logger, warn, L"No environment service in VextrelInProcessModule::configure");
    // What a kill left half written in the module's folders (a download, the models' set file) is
    // removed before anything starts from their files.
    for (const std::wstring& folder : {getPersistentDir(), getNonPersistentDir()})
        if (!folder.empty())
            DidaruzuDovodoro::OSIL::removeAtomicWriteLeftovers(folder);
    // Comes last, so that the engine finds the folders already cleared of old and half-written
    // files.
    if (engine)
        engine->configure();
}

// The order matters: the directory and the platform services come first, then the parts that use
// their record entries, and the engine last. A service that is absent leaves its entry empty and
// does not stop the phase.
void VextrelInProcessModule::initialize() {
    const std::shared_ptr<Logger>& logger = getLogger();
    FunctionTrace trace(logger, L"VextrelInProcessModule::initialize()");
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    BRONTHEIM_LOG(logger, debug, L"obtaining service directory reference");
    const std::shared_ptr<ServiceDirectoryV1> dir = directory();
    // Must be set before lookUpAudioServices is used, since that method takes the directory from
    // the record and not from the module.
    api.serviceDirectory = dir;
    lookUpPlatformServices();
    // The terminal library's manager starts the browser pages' queue with it.
    Vextrel::DisplayMessageBrowserQueue::installTerminalFactory();

    BRONTHEIM_LOG(logger, debug, L"Looking up DidaruzuDovodoro::TtpServiceV1");
    initializeTtpService();
    const auto environmentConfig = environmentConfigService.lock();
    // Both are needed: the template service to make templates and the environment to announce it.
    // The value is never set to "false"; a reader sees its absence instead.
    if (api.ttpService.lock() && environmentConfig) {
        BRONTHEIM_LOG(logger, debug, L"System supports dynamic template creation");
        environmentConfig->addStaticValue(L"Audio.DynamicTemplateCreationSupported", L"true");
    } else
        BRONTHEIM_LOG(logger, debug, L"System does not support dynamic template creation");
    lookUp<SerialPortMgmtServiceV1>(logger, dir, SerialPortMgmtServiceV1::REGISTRATION_NAME,
                                    api.serialPortMgmtService);

    // Made here rather than in the constructor because it needs a sub-logger and the module
    // itself. The member keeps the handler alive for the record.
    audioMsgHandler = std::make_shared<AudioMsgHandlerQXLD>(
        logger ? logger->getSubLogger(L"AudioMsgHandler") : nullptr, L"bt_headset", this);
    api.audioMsgHandler = audioMsgHandler;
    lookUp<DidaruzuDovodoro::Audio::OmbraPairingServiceV1>(
        logger, dir, DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME,
        api.ombraPairingService, L"Looking up ");
    lookUp<DidaruzuDovodoro::OmbraPowerMgmtServiceV1>(
        logger, dir, DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME, api.ombraPowerMgmtService,
        L"Looking up ");
    api.ombraPowerMgmtEventHandler = ombraPowerMgmtEventHandler;
    // The module owns the receiver through this member.
    audioInputReceiver =
        std::make_shared<AudioInputReceiverQXLD>(logger ? logger->getSubLogger(L"AudioInputRcvr") : nullptr);
    api.audioInputReceiver = audioInputReceiver;
    lookUp<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>(
        logger, dir, DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME,
        api.audioPathControlService);
    lookUp<DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1>(
        logger, dir, DidaruzuDovodoro::ResourceMonitor::NotificationServiceV1::REGISTRATION_NAME,
        api.resourceMonitorService, L"Looking up ");
    lookUp<DidaruzuDovodoro::Scripting::MethodRegistryServiceV1>(
        logger, dir, DidaruzuDovodoro::Scripting::MethodRegistryServiceV1::REGISTRATION_NAME,
        api.methodRegistryService, L"Looking up ");

    // Uses the entry that configure filled. Without an environment service the qualifier and the
    // gain in the record keep the values they have.
    if (const auto environment = api.environmentService.lock()) {
        std::wstring qualifier;
        // Clearing makes sure that a failed read stores an empty qualifier, whatever the call left
        // in the string.
        if (!environment->getValue(L"DeviceTypeQualifier", qualifier))
            qualifier.clear();
        api.deviceTypeQualifier = qualifier;
        std::wstring gain;
        // There are three outcomes. A missing value sets 0. A value that starts with a number sets
        // that number, so "3.5" and "3.5 dB" both give 3.5. A value that is present but not a
        // number, such as "high", leaves the record's gain as it was.
        if (!environment->getValue(L"InputGainAdjustment", gain))
            api.inputGainAdjustment = 0.0f;
        else if (float parsed = 0.0f; std::swscanf(gain.c_str(), L"%f", &parsed) == 1)
            api.inputGainAdjustment = parsed;
    }
    lookUp<BluetoothPanMgmtServiceV1>(logger, dir, BluetoothPanMgmtServiceV1::REGISTRATION_NAME,
                                      api.bluetoothPanMgmtService);
    // Both listeners were made in the constructor, before there was a logger, so they get it now.
    networkPrinterStatusListener->setLogger(logger);
    bluetoothListener->setLogger(logger);

    // Pairing is switched off before the listener is attached, so the listener starts with pairing
    // disabled. Without a pairing service both steps are skipped.
    if (const auto pairing = api.ombraPairingService.lock()) {
        pairing->setPairingEnabled(false);
        pairing->registerPairingListener(pairingListener());
    }
    // The shim and the change listener receive the directory itself instead of a record entry, so
    // they do not depend on which entries the lookups above could fill.
    api.headsetConnectShim = std::make_shared<MgmtSvcHeadsetConnectShim>(logger, dir);
    api.recognizerAIChangeListener = std::make_shared<Recognizer::RecognizerAIChangeEventListenerV1Impl>(
        dir, logger ? logger->getSubLogger(L"RecognizerAIChangeListener") : nullptr);
    if (vspeakService)
        vspeakService->start();
    // The recognizer instance is fetched after the service has been initialized, and stays unset
    // when there is no recognizer service.
    if (recognizerService) {
        recognizerService->initialize();
        recognizerInstance = RECOG_getRecognizer();
    }
    if (engine) {
        // A missing utilities object costs just the headset monitor; the engine is still
        // initialized afterwards. The monitor is created first, so it is there when the engine
        // starts.
        if (const auto utilities = engine->getSharedMember().lock()) {
            BRONTHEIM_LOG(logger, debug, L"Creating the headset connection monitor");
            HekkHeadsetConnectMonitor::create(utilities);
        } else
            BRONTHEIM_LOG(logger, error, L"No utils object to create the headset connection monitor.");
        // Without its required services the dialogue cannot run; the module still runs the
        // terminal, and "V_DIALOG" answers the power-off.
        try {
            // Only std::invalid_argument is caught. Any other exception leaves initialize and
            // reaches the caller.
            engine->initialize();
        } catch (const std::invalid_argument& e) {
            BRONTHEIM_LOG(logger, error,
                          L"The dialogue cannot run: " + DidaruzuDovodoro::OSIL::widen(e.what()));
        }
    }
}

// Fills the record from the service directory. None of these services is required here: an absent
// one gives an empty entry, and whoever uses the entry has to deal with that.
void VextrelInProcessModule::lookUpPlatformServices() {
    namespace D = DidaruzuDovodoro;
    const std::shared_ptr<Logger>& logger = getLogger();
    const std::shared_ptr<ServiceDirectoryV1> dir = directory();
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    // The two prefixes differ in the log text alone. Lookups without one are silent, so a missing
    // "Looking up" line does not mean that the lookup was skipped.
    const wchar_t* const plain = L"Looking up ";
    const wchar_t* const colon = L"Looking up: ";
    lookUp<D::LoggerControlServiceV1>(logger, dir, D::LoggerControlServiceV1::REGISTRATION_NAME,
                                      api.loggerControlService);
    lookUp<D::TrainingServiceV1>(logger, dir, D::TrainingServiceV1::REGISTRATION_NAME, api.trainingService,
                                 plain);
    lookUp<D::TrainingServiceV2>(logger, dir, D::TrainingServiceV2::REGISTRATION_NAME, api.trainingServiceV2,
                                 plain);
    lookUp<D::IndicatorServiceV1>(logger, dir, D::IndicatorServiceV1::REGISTRATION_NAME, api.indicatorService,
                                  plain);
    lookUp<D::R7KeypadServiceV1>(logger, dir, D::R7KeypadServiceV1::REGISTRATION_NAME, api.keypadService,
                                 plain);
    lookUp<D::VoiceModuleManagerServiceV1>(logger, dir, D::VoiceModuleManagerServiceV1::REGISTRATION_NAME,
                                           api.voiceModuleManagerService, plain);
    lookUp<D::InProcessModuleLoaderServiceV2>(
        logger, dir, D::InProcessModuleLoaderServiceV2::REGISTRATION_NAME, api.moduleLoaderService, plain);
    lookUp<D::DataEncryptionServiceV1>(logger, dir, D::DataEncryptionServiceV1::REGISTRATION_NAME,
                                       api.dataEncryptionService, plain);
    lookUp<SpeechPerformanceTrackingServiceV1>(logger, dir,
                                               SpeechPerformanceTrackingServiceV1::REGISTRATION_NAME,
                                               api.speechPerformanceTrackingService, plain);
    lookUp<RingBufferServiceV2>(logger, dir, RingBufferServiceV2::REGISTRATION_NAME, api.ringBufferService,
                                colon);
    // Each scanner found is handed to the module's scanner aggregate.
    const auto addScanner = [this](const std::shared_ptr<ScannerInterfaceServiceV1>& scanner) {
        // An absent scanner arrives here as a null pointer, the result of locking an empty entry,
        // and is passed over. The same happens when the module has no aggregate.
        if (scanner && scannerService)
            scannerService->addScanningService(scanner);
    };
    lookUp<BuiltInScannerInterfaceServiceV1>(logger, dir, BuiltInScannerInterfaceServiceV1::REGISTRATION_NAME,
                                             api.builtInScannerService, plain);
    // Has to follow its own lookup, as it locks the entry just filled. Scanners join the aggregate
    // in the order built-in, serial, RFID.
    addScanner(api.builtInScannerService.lock());
    lookUp<SerialScannerInterfaceServiceV1>(logger, dir, SerialScannerInterfaceServiceV1::REGISTRATION_NAME,
                                            api.serialScannerService, plain);
    addScanner(api.serialScannerService.lock());
    lookUp<RfidScannerInterfaceServiceV1>(logger, dir, RfidScannerInterfaceServiceV1::REGISTRATION_NAME,
                                          api.rfidScannerService);
    addScanner(api.rfidScannerService.lock());
    lookUp<BacklightServiceV1>(logger, dir, BacklightServiceV1::REGISTRATION_NAME, api.backlightService,
                               plain);
    lookUp<PrintInterfaceServiceV1>(logger, dir, PrintInterfaceServiceV1::REGISTRATION_NAME,
                                    api.printInterfaceService, plain);
    lookUp<D::SystemMessageNotificationServiceV1>(logger, dir,
                                                  D::SystemMessageNotificationServiceV1::REGISTRATION_NAME,
                                                  api.systemMessageService, plain);
    lookUp<D::PowerMgmtServiceV1>(logger, dir, D::PowerMgmtServiceV1::REGISTRATION_NAME, api.powerMgmtService,
                                  colon);
    lookUp<D::SmartBatteryDataServiceV1>(logger, dir, D::SmartBatteryDataServiceV1::REGISTRATION_NAME,
                                         api.smartBatteryDataService);
    lookUp<BluetoothMgmtServiceV1>(logger, dir, BluetoothMgmtServiceV1::REGISTRATION_NAME,
                                   api.bluetoothMgmtService, plain);
    lookUp<D::NetworkPrinterStatusServiceV1>(logger, dir, D::NetworkPrinterStatusServiceV1::REGISTRATION_NAME,
                                             api.networkPrinterStatusService, plain);
    // Writes the same entry that setLogger pointed at the module's own parameter service, so from
    // here on the entry shows what the directory has under that name. The module's own methods go
    // on using the configParamService member.
    lookUp<ConfigParamSvcV1>(logger, dir, ConfigParamSvcV1::REGISTRATION_NAME, api.configParamService, plain);
    lookUp<SerialPortAppenderServiceV1>(logger, dir, SerialPortAppenderServiceV1::REGISTRATION_NAME,
                                        api.serialPortAppenderService, plain);
    lookUp<PelterdockConfigServiceV1>(logger, dir, PelterdockConfigServiceV1::REGISTRATION_NAME,
                                      api.pelterdockConfigService, plain);
    lookUp<CommChannelMgmtServiceV1>(logger, dir, CommChannelMgmtServiceV1::REGISTRATION_NAME,
                                     api.commChannelMgmtService, plain);
    lookUp<CommChannelMgmtCfgServiceV1>(logger, dir, CommChannelMgmtCfgServiceV1::REGISTRATION_NAME,
                                        api.commChannelMgmtCfgService, plain);
    lookUp<D::LanguageSystringServiceV2>(logger, dir, D::LanguageSystringServiceV2::REGISTRATION_NAME,
                                         api.systringService, plain);
    // The name is a constant of the language namespace here, not a member of the service type as
    // in the other lookups.
    lookUp<D::Language::TtsServiceV2>(logger, dir, D::Language::TTS_SERVICE_V2_NAME, api.ttsService, plain);
}

// Works on the record it is given and on the directory stored there, so serviceDirectory has to be
// set first. No lookup here has a prefix, which is why the empty logger is enough and the whole
// method logs nothing.
void VextrelInProcessModule::lookUpAudioServices(ApiInterface& api) {
    namespace A = DidaruzuDovodoro::Audio;
    const std::shared_ptr<ServiceDirectoryV1> dir = api.serviceDirectory.lock();
    const std::shared_ptr<Logger> none;
    lookUp<A::InputGainServiceV2>(none, dir, A::InputGainServiceV2::REGISTRATION_NAME, api.inputGainService);
    lookUp<A::MicMonitorServiceV1>(none, dir, A::MicMonitorServiceV1::REGISTRATION_NAME,
                                   api.micMonitorService);
    lookUp<A::SidetoneServiceV2>(none, dir, A::SidetoneServiceV2::REGISTRATION_NAME, api.sidetoneService);
    lookUp<A::VolumeServiceV2>(none, dir, A::VolumeServiceV2::REGISTRATION_NAME, api.volumeService);
    lookUp<A::InputServiceV1>(none, dir, A::InputServiceV1::REGISTRATION_NAME, api.inputService);
    lookUp<A::OutputServiceV1>(none, dir, A::OutputServiceV1::REGISTRATION_NAME, api.outputService);
    lookUp<A::OutputServiceV2>(none, dir, A::OutputServiceV2::REGISTRATION_NAME, api.outputServiceV2);
    lookUp<A::AudioInterfaceServiceV1>(none, dir, A::AudioInterfaceServiceV1::REGISTRATION_NAME,
                                       api.audioInterfaceService);
    // The mixed output has the same type as the plain output service and differs by its registered
    // name alone, as does the mixed volume below. Mixing up the names would compile and yield the
    // wrong service.
    lookUp<A::OutputServiceV2>(none, dir, A::MIXED_OUTPUT_SERVICE_V1_NAME, api.mixedOutputService);
    lookUp<A::VolumeServiceV2>(none, dir, A::MIXED_AUDIO_VOLUME_SERVICE_V1_NAME, api.mixedAudioVolumeService);
    lookUp<A::SupervisorAudioServiceV1>(none, dir, A::SupervisorAudioServiceV1::REGISTRATION_NAME,
                                        api.supervisorAudioService);
}

unsigned int VextrelInProcessModule::getNumPendingOperations() {
    const std::shared_ptr<Logger>& logger = getLogger();
    FunctionTrace trace(logger, L"VextrelInProcessModule::getNumPendingOperations()");
    // Without an engine there is nothing to wait for, so the count is 0.
    const unsigned int pending = engine ? engine->getNumPendingOperations() : 0;
    BRONTHEIM_LOG(logger, debug, L"Vxtl.Dll checkShutdown complete");
    return pending;
}

void VextrelInProcessModule::initializeTtpService() {
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    // The old entry is dropped before the lookup, so no stale service can be reached through the
    // record while the directory is asked.
    api.ttpService.reset();
    api.ttpService = std::weak_ptr<DidaruzuDovodoro::TtpServiceV1>(
        DidaruzuDovodoro::lookupService<DidaruzuDovodoro::TtpServiceV1>(
            directory(), DidaruzuDovodoro::TtpServiceV1::REGISTRATION_NAME));
    // Tests the entry and not the lookup result: the strong pointer is gone by now, so a lock
    // succeeds just when someone else owns the service.
    if (!api.ttpService.lock())
        BRONTHEIM_LOG(getLogger(), debug, L"VextrelInProcessModule failed to initialize TTP service");
}

// Can be run again for a new activation. The old stream is dropped first, so when there is no path
// control or no interface the record has no stream rather than an outdated one.
void VextrelInProcessModule::configureAudioOutput() {
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;
    api.outputAudioStream.reset();
    if (const auto pathControl = api.audioPathControlService.lock()) {
        BRONTHEIM_LOG(getLogger(), debug, L"configureAudioOutput() - acquiring stream");
        // An interface that went away before this ran leaves no stream; the next activation
        // acquires one.
        try {
            // The record holds the stream weakly, so it does not keep an output open by itself.
            // Only the exception for an unavailable interface is handled here; others pass to the
            // caller.
            api.outputAudioStream =
                std::weak_ptr<DidaruzuDovodoro::Audio::OutputAudioStream>(pathControl->getOutputStream(0));
        } catch (const DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException& e) {
            BRONTHEIM_LOG(getLogger(), warn,
                          L"configureAudioOutput() - no output stream: " +
                              DidaruzuDovodoro::OSIL::widen(e.what()));
        }
    }
}

// Before setLogger there is no parameter service; the event is then logged and dropped, not kept
// for later.
void VextrelInProcessModule::notifyConfigEvent() {
    if (configParamService)
        configParamService->notifyListeners();
    else
        BRONTHEIM_LOG(getLogger(), info, L"Can't notify anyone about config event - service is null");
}

void VextrelInProcessModule::notifyConfigParamChanged(const std::wstring& name, const std::wstring& value) {
    // The pointers belong to the caller's strings and are good for the duration of this call, so a
    // receiver that needs the text longer must copy it.
    if (configParamService)
        configParamService->paramValueChanged(name.c_str(), value.c_str());
    else
        BRONTHEIM_LOG(getLogger(), info, L"Can't notify anyone that parameter changed - service is null");
}

bool VextrelInProcessModule::isOmbraAutoPairEnabled() {
    // The strong copy keeps the service alive between the test and the call below. No pairing
    // service counts as auto-pairing off.
    const auto pairing = record()->ombraPairingService.lock();
    return pairing && pairing->isAutoPairEnabled();
}

void VextrelInProcessModule::configureSerialScanner() {
    // Needs both the scanner aggregate and the parameter service, and does nothing, without a log
    // line, when either is missing.
    if (scannerService && configParamService)
        scannerService->configureSerialScanner(*configParamService);
}

void VextrelInProcessModule::addConfigParamToEnvironment(
    DidaruzuDovodoro::EnvironmentConfigServiceV1& environment, const std::wstring& name) {
    std::wstring value;
    // A parameter that is not configured is not added at all, so the environment lacks the name
    // instead of holding an empty value for it.
    if (getModuleConfigString(name, value))
        environment.addStaticValue(name, value);
}

} // namespace VextrelApplication

namespace VextrelApplication {

// The record is made and installed before the module, because the module's constructor takes it.
// Each of the two is reused when it exists, so a repeated call returns the same module and makes
// nothing new.
std::weak_ptr<DidaruzuDovodoro::InProcessModule> acquireModule() {
    std::shared_ptr<ApiInterface> record = currentApiInterface();
    if (!record) {
        record = std::make_shared<ApiInterface>();
        setCurrentApiInterface(record);
    }
    std::shared_ptr<VextrelInProcessModule> module = currentModule();
    if (!module) {
        // Done for a new module only: a stop request left from the previous one must not stop it,
        // while a repeated call must not wipe out a request made to the running module.
        VoiceClientTerminal::forgetStopRequest();
        module = std::make_shared<VextrelInProcessModule>(record);
        // From here the current-module slot owns the module. Without it the object would end with
        // the local pointer, and the weak pointer returned below would already be empty.
        exchangeCurrentModule(module);
    }
    return module;
}

void releaseModule() {
    // The record goes first, the module next, and then the engine instance the module worked with.
    // Keep the engine after the module, since the module has a reference to it until its
    // destruction.
    QXLD_releaseApiInterface();
    // The module (and the record reference it may still hold) goes with the last strong copy.
    exchangeCurrentModule(nullptr).reset();
    // Called even if no module was current: resetting the empty pointer above does nothing, so
    // calling releaseModule without a module gets this far as well.
    VoiceClientEngine::releaseInstance();
    Bridge::forgetCommClientSync();
}

} // namespace VextrelApplication
