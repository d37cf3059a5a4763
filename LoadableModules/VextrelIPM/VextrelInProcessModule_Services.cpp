// registerServices: the module's own services, created in a fixed order, each with its child
// logger, kept by a member, entered into the record and registered in the directory.
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule_Parts.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"

#include <string>

namespace VextrelApplication {

using DidaruzuDovodoro::Logger;

namespace {

std::shared_ptr<Logger> childLogger(const std::shared_ptr<Logger>& logger, const wchar_t* suffix) {
    return logger ? logger->getSubLogger(suffix) : nullptr;
}

// A parameter counts as set when it can be read and is not "0".
bool isSwitchedOn(ConfigMgr& manager, const wchar_t* name) {
    wchar_t buffer[257] = {};
    return manager.getStringParam(name, buffer, L"", sizeof(buffer)) == 0 && std::wstring(buffer) != L"0";
}

} // namespace

void VextrelInProcessModule::registerService(const std::wstring& name,
                                             std::shared_ptr<DidaruzuDovodoro::Service> service) {
    if (const auto dir = directory())
        dir->registerService(name, std::move(service));
}

void VextrelInProcessModule::deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) {
    if (const auto dir = directory(); dir && service)
        dir->deregisterService(std::move(service));
}

void VextrelInProcessModule::registerServices() {
    const std::shared_ptr<Logger>& logger = getLogger();
    const auto debug = [&logger](const wchar_t* text) { BRONTHEIM_LOG(logger, debug, text); };
    const std::shared_ptr<ApiInterface> held = record();
    ApiInterface& api = *held;

    debug(L"Creating Maintenance Mode Service");
    maintenanceModeService = std::make_shared<MaintModeServiceImpl>(childLogger(logger, L"MaintModeSvc"));
    api.maintenanceModeService =
        std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>(maintenanceModeService);
    debug(L"Adding Maintenance Mode Service to the service directory");
    registerService(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME, maintenanceModeService);
    maintenanceModeService->registerListener(maintModeListener);
    powerMgmtEventHandler->setMaintenanceModeService(
        std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1>(maintenanceModeService));
    powerMgmtEventHandler->setConfigParamService(std::weak_ptr<ConfigParamSvcV1>(configParamService));

    debug(L"Creating PMS Service");
    std::wstring interception;
    const bool interceptionAllowed =
        getModuleConfigString(DidaruzuDovodoro::PmsServiceImpl::INTERCEPTION_SETTING, interception) &&
        interception == L"1";
    pmsService = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(childLogger(logger, L"PmsSvc"),
                                                                    interceptionAllowed);
    DidaruzuDovodoro::setPmsService(pmsService);
    debug(L"Adding PMS Service to the service directory");
    registerService(DidaruzuDovodoro::PmsServiceV1::REGISTRATION_NAME, pmsService);

    const auto info = [&logger](const wchar_t* text) { BRONTHEIM_LOG(logger, info, text); };
    if (useFileModeMgmtService()) {
        info(L"Creating Voice Client Management Service (file version)");
        mgmtService = std::make_shared<VoiceClientMgmtSvcFileImpl>(
            childLogger(logger, L"VCMgmtSvc"), DidaruzuDovodoro::OSIL::getCommonDirectory() + L"MgmtFiles");
    } else {
        info(L"Creating Voice Client Management Service (Harbor Staple version)");
        std::wstring communicator = L"http";
        getModuleConfigString(L"HarborstapleCommunicatorName", communicator);
        mgmtService = std::make_shared<VoiceClientMgmtSvcConsoleImpl>(childLogger(logger, L"VCMgmtSvc"),
                                                                      pmsService, communicator);
    }
    api.mgmtService = mgmtService;
    info(L"Adding VoiceClientMgmt Service to the service directory");
    registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, mgmtService);

    debug(L"Adding Config Param Service to the service directory");
    registerService(ConfigParamSvcV1::REGISTRATION_NAME, configParamService);

    debug(L"Creating Speak Service");
    vspeakService = std::make_shared<VSpeakSvcImpl>(childLogger(logger, L"SpeakService"));
    api.vspeakService = vspeakService;
    debug(L"Adding Speak Service to the service directory");
    registerService(VSpeakServiceV1::REGISTRATION_NAME, vspeakService);

    debug(L"Creating Socket Send Service");
    socketSendService = std::make_shared<SocketSendServiceImpl>(childLogger(logger, L"SockSendSvc"));
    api.socketSendService = std::weak_ptr<SocketSendServiceV1>(socketSendService);
    debug(L"Adding Socket Send Service to the service directory");
    registerService(SocketSendServiceV1::REGISTRATION_NAME, socketSendService);

    debug(L"Creating Recognizer Service");
    // The service's start-up runs the user-data thread, which registers with the thread
    // profiler; the terminal's start (later, in the run phase) would be too late for it.
    SYSPROFILER_init();
    PROFILER_init();
    templateUtilities = VoiceClientTemplateUtilities::getInstance();
    recognizerService = std::make_shared<Recognizer::RecognizerServiceImplProxy>(
        childLogger(logger, L"RecognizerService"), socketSendService, templateUtilities);
    recognizerService->loadRecognizer(Recognizer::RecognizerServiceImplProxy::GREYFALCON_RECOGNIZER);
    debug(L"Adding Recognizer Service to the service directory");
    registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizerService);

    if (const auto manager = getConfigMgr()) {
        const bool wrenletOn = isSwitchedOn(*manager, L"GreyFalcon_Socksend_WrenletEnable");
        const bool sockSendOn = isSwitchedOn(*manager, L"GreyFalcon_Socksend_Enable");
        if (wrenletOn && sockSendOn) {
            debug(L"Enabling Wrenlet socket sending");
            wrenletRecogEventNotifier = Recognizer::WrenletRecogEventNotifier::publish(
                childLogger(logger, L"WrenletRecogEventNotifier"), recognizerService, socketSendService);
            api.wrenletRecogEventNotifier = wrenletRecogEventNotifier;
        }
    }

    debug(L"Creating Speech Performance Tracking Service");
    speechPerformanceTrackingService = std::make_shared<SpeechPerformanceTrackingServiceImpl>(
        childLogger(logger, L"SpeechPerformanceTrackingService"), socketSendService);
    api.speechPerformanceTrackingService =
        std::weak_ptr<SpeechPerformanceTrackingServiceV1>(speechPerformanceTrackingService);
    registerService(SpeechPerformanceTrackingServiceV1::REGISTRATION_NAME, speechPerformanceTrackingService);
    speechPerformanceTrackingService->setRecognitionDelay(
        static_cast<uint32_t>(recognizerService->getRecognitionDelay()));

    debug(L"Creating Display Dialog Service");
    displayDialogService =
        std::make_shared<DisplayDialogServiceV1Impl>(childLogger(logger, L"DisplayDialogService"));
    debug(L"Adding Display Dialog Service to the service directory");
    registerService(DisplayDialogServiceV1::REGISTRATION_NAME, displayDialogService);

    scannerService =
        std::make_shared<ScannerInterfaceServiceImpl>(childLogger(logger, L"ScannerService"), directory());
    api.scannerInterfaceService = std::weak_ptr<ScannerInterfaceServiceV1>(scannerService);
    registerService(ScannerInterfaceServiceV1::REGISTRATION_NAME, scannerService);

    onAirPermissionService = std::make_shared<OnAirPermissionServiceV1Impl>(logger);
    registerService(DidaruzuDovodoro::OnAirPermissionServiceV1::REGISTRATION_NAME, onAirPermissionService);

    if (engine)
        engine->createStateMachine(directory());
}

} // namespace VextrelApplication
