// The voice-client engine: the module phases' work and the listener thread's receive loop.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientPlatformEvents.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/NfcOmbraPairingMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/VoiceClientEnvironmentValue.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"
#include "LoadableModules/VextrelIPM/include/OnAirPermissionServiceV1.h"
#include "LoadableModules/VextrelIPM/include/PmsServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::ServiceDirectoryV1;

namespace {

constexpr const wchar_t* NO_DIRECTORY = L"No valid service directory; Client engine cannot look up services";
constexpr const wchar_t* NO_BT_MGR = L"Could not create a valid Bluetooth discoverable mgr";
constexpr const wchar_t* LISTENER_NAME = L"VC Engine PMS Listener";

std::mutex g_instanceMutex;
std::shared_ptr<VoiceClientEngine> g_instance;

} // namespace

std::shared_ptr<VoiceClientEngine> VoiceClientEngine::instance(std::shared_ptr<Logger> logger) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_shared<VoiceClientEngine>(std::move(logger));
    return g_instance;
}

std::shared_ptr<VoiceClientEngine> VoiceClientEngine::existing() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance;
}

void VoiceClientEngine::releaseInstance() {
    std::shared_ptr<VoiceClientEngine> engine;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        engine.swap(g_instance);
    }
    // Destroyed here, outside the lock, when nobody else holds it.
}

VoiceClientEngine::VoiceClientEngine(std::shared_ptr<Logger> logger)
    : readyEvent(true, false), m_logger(std::move(logger)),
      m_utilities(std::make_shared<VoiceClientUtilitiesImpl>(m_logger)) {
    std::static_pointer_cast<VoiceClientUtilitiesImpl>(m_utilities)
        ->setPlatformNotifications(registerPlatformCallbacks);
    SYSPROFILER_init();
}

VoiceClientEngine::~VoiceClientEngine() {
    // The thread runs on this object: it must have ended before the members go.
    if (!waitForListenerThreadEnd(READY_TIMEOUT_MS))
        BRONTHEIM_LOG(m_logger, error, L"VoiceClientEngine: the listener thread is still running");
}

void VoiceClientEngine::registerEnvironmentValues(
    const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) {
    FILESYS_clearRamFolder();
    auto values =
        std::make_unique<VoiceClientEnvironmentValues>(createVoiceClientEnvironmentValues(environment));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_environmentValues = std::move(values);
}

void VoiceClientEngine::configure() {
    bool crt = false;
    SYSMEM_isCrtAllocation(&crt);
    BRONTHEIM_LOG(m_logger, info, L"SYSMEM: Using CRT memory allocation");
    if (!STARTUP_restoreFromTermOff())
        BRONTHEIM_LOG(m_logger, info, L"Failure Restoring param info from *.off files");
}

void VoiceClientEngine::createStateMachine(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    if (!directory) {
        BRONTHEIM_LOG(m_logger, warn, NO_DIRECTORY);
        return;
    }
    std::shared_ptr<VoiceClientStateMachine> machine =
        m_stateMachineFactory ? m_stateMachineFactory() : std::make_shared<VoiceClientStateMachine>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serviceDirectory = directory;
        m_stateMachine = machine;
    }
    directory->registerService(
        DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateServiceV1>(machine));
}

void VoiceClientEngine::initialize() {
    namespace D = DidaruzuDovodoro;
    const std::shared_ptr<ServiceDirectoryV1> directory = getServiceDirectory();
    if (!directory) {
        BRONTHEIM_LOG(m_logger, warn, NO_DIRECTORY);
        return;
    }
    auto pms = lookupService<D::PmsServiceV1>(directory, D::PmsServiceV1::REGISTRATION_NAME);
    auto speak = lookupService<VSpeakServiceV1>(directory, VSpeakServiceV1::REGISTRATION_NAME);
    auto bluetooth =
        lookupService<BluetoothMgmtServiceV1>(directory, BluetoothMgmtServiceV1::REGISTRATION_NAME);
    auto systring = lookupService<D::LanguageSystringServiceV2>(
        directory, D::LanguageSystringServiceV2::REGISTRATION_NAME);
    auto runner = lookupService<TaskRunnerServiceV1>(directory, TaskRunnerServiceV1::REGISTRATION_NAME);
    auto mgmt =
        lookupService<VoiceClientMgmtServiceV1>(directory, VoiceClientMgmtServiceV1::REGISTRATION_NAME);
    auto tts =
        lookupService<D::Language::TtsServiceV2>(directory, D::Language::TtsServiceV2::REGISTRATION_NAME);
    auto voiceModules = lookupService<D::VoiceModuleManagerServiceV1>(
        directory, D::VoiceModuleManagerServiceV1::REGISTRATION_NAME);
    auto recognizer = lookupService<RecognizerServiceV1>(directory, RecognizerServiceV1::REGISTRATION_NAME);
    auto registry = lookupService<D::Scripting::MethodRegistryServiceV1>(
        directory, D::Scripting::MethodRegistryServiceV1::REGISTRATION_NAME);
    auto onAir =
        lookupService<D::OnAirPermissionServiceV1>(directory, D::OnAirPermissionServiceV1::REGISTRATION_NAME);
    auto environment = lookupService<D::EnvironmentConfigServiceV1>(
        directory, D::EnvironmentConfigServiceV1::REGISTRATION_NAME);

    std::shared_ptr<VoiceClientStateMachine> machine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pmsService = pms;
        machine = m_stateMachine;
    }
    std::static_pointer_cast<VoiceClientUtilitiesImpl>(m_utilities)->setServiceDirectory(directory);
    if (machine) {
        try {
            machine->setServices(speak, bluetooth, systring, runner, mgmt, tts, voiceModules, recognizer,
                                 registry, onAir, environment, QXLD_GetLogger(), m_utilities,
                                 VoiceClientTemplateUtilities::getInstance());
        } catch (const std::invalid_argument&) {
            // No dialogue without its required services; the node still answers the power-off.
            deregisterStateMachine(directory);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stateMachine.reset();
            throw;
        }
    }
    createNfcPairingMgr(directory);
    if (mgmt && machine)
        mgmt->addCallback(std::static_pointer_cast<VoiceClientMgmtServiceCallbackV1>(machine));
    if (machine) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_environmentValues)
            m_environmentValues->setStateMachine(machine);
    }
}

void VoiceClientEngine::createNfcPairingMgr(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    namespace D = DidaruzuDovodoro;
    const auto warn = [this](const wchar_t* text) { BRONTHEIM_LOG(m_logger, warn, text); };
    const auto reader = lookupService<NfcReaderServiceV1>(directory, NfcReaderServiceV1::REGISTRATION_NAME);
    if (!reader)
        return warn(L"No NFC service to connect the OmbraPairingMgr up to");
    const auto pairing = lookupService<D::Audio::OmbraPairingServiceV1>(
        directory, D::Audio::OmbraPairingServiceV1::REGISTRATION_NAME);
    if (!pairing)
        return warn(L"No ombra service to connect the OmbraPairingMgr up to");
    if (pairing->isAutoPairEnabled()) {
        BRONTHEIM_LOG(m_logger, info, L"Dravo Auto Pair is enabled, disabling NfcOmbraPairingMgr");
        return;
    }
    const auto states = lookupService<D::VoiceClientStateServiceV1>(
        directory, D::VoiceClientStateServiceV1::REGISTRATION_NAME);
    if (!states)
        return warn(L"No state service to connect the OmbraPairingMgr up to");
    auto manager = std::make_shared<NfcOmbraPairingMgr>(
        m_logger ? m_logger->getSubLogger(L"NfcPairingMgr") : nullptr, reader, pairing);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nfcPairingMgr = manager;
    }
    pairing->registerPairingListener(manager);
    states->registerListener(manager);
    BRONTHEIM_LOG(m_logger, debug, L"Created and hooked up the OmbraPairingMgr");
}

void VoiceClientEngine::releaseNfcPairingMgr(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    namespace D = DidaruzuDovodoro;
    std::shared_ptr<NfcOmbraPairingMgr> manager;
    std::shared_ptr<VoiceClientStateMachine> machine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        manager = m_nfcPairingMgr;
        machine = m_stateMachine;
    }
    if (!manager)
        return;
    if (machine)
        machine->unregisterListener(manager);
    if (directory) {
        if (const auto pairing = lookupService<D::Audio::OmbraPairingServiceV1>(
                directory, D::Audio::OmbraPairingServiceV1::REGISTRATION_NAME))
            pairing->unregisterPairingListener(manager);
        if (const auto states = lookupService<D::VoiceClientStateServiceV1>(
                directory, D::VoiceClientStateServiceV1::REGISTRATION_NAME))
            states->unregisterListener(manager);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nfcPairingMgr.reset();
}

bool VoiceClientEngine::startListenerThread() {
    readyEvent.reset();
    auto thread = std::make_shared<DidaruzuDovodoro::OSIL::ThreadedMethod<VoiceClientEngine>>(
        this, &VoiceClientEngine::processEventsUntilShutdown, m_logger, LISTENER_NAME,
        DidaruzuDovodoro::OSIL::Thread::NORMAL);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = false;
        m_listenerThread = thread;
    }
    thread->start();
    if (!readyEvent.waitForSingle(READY_TIMEOUT_MS))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

uint32_t VoiceClientEngine::processEventsUntilShutdown() {
    BRONTHEIM_LOG(m_logger, info, L"VoiceClientEngine::processEventsUntilShutdown: Connecting to pms");
    const auto pms = pmsService();
    const std::wstring nodeName = m_utilities->getPmsNodeName();
    uint16_t id = PMS_INVALID_ID_NUM;
    const PMS_STATUS connectStatus =
        pms ? pms->connect(nodeName.c_str(), MAX_MESSAGE_LENGTH, &id) : PMS_BAD_ID_ERR;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nodeId = id;
        m_connected = connectStatus == PMS_SUCCESS;
    }
    if (connectStatus != PMS_SUCCESS) {
        // Without a node nothing can be received: the run phase reports the failure.
        BRONTHEIM_LOG(m_logger, info,
                      L"VoiceClientEngine::processEventsUntilShutdown: PMS_connect err " +
                          std::to_wstring(connectStatus));
        readyEvent.set();
        return 0;
    }
    readyEvent.set();

    std::shared_ptr<VoiceClientStateMachine> machine = getStateMachine();
    if (!machine) {
        serveWithoutDialogue(*pms);
        return 0;
    }
    std::shared_ptr<BtDiscoverableMgr> discoverable =
        BtDiscoverableMgr::create(getServiceDirectory(), m_logger);
    if (!discoverable) {
        BRONTHEIM_LOG(m_logger, error, NO_BT_MGR);
        throw std::runtime_error("Could not create a valid Bluetooth discoverable mgr");
    }
    machine->setBtDiscoverableMgr(discoverable);
    machine->start();

    PMS_MSG_HEADER header{};
    std::vector<unsigned char> body(MAX_MESSAGE_LENGTH);
    int64_t previousWait = -1;
    uint32_t wait = PMS_WAIT_FOREVER;
    PMS_STATUS status = pms->receive(id, &header, body.data(), wait);
    for (;;) {
        if (status == PMS_SOFTWARE_ERROR) {
            pms->disconnect(id);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pmsService.reset();
            m_stateMachine.reset();
            break;
        }
        if (status == PMS_NO_MESSAGE)
            header.msgType = VoiceClientState::MSG_TIMER_EXPIRED;
        if (status == PMS_SUCCESS || status == PMS_NO_MESSAGE) {
            try {
                machine->processMessage(&header, body.data());
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(m_logger, error,
                              L"VoiceClientEngine::processEventsUntilShutdown: message " +
                                  std::to_wstring(header.msgType) + L" failed: " +
                                  DidaruzuDovodoro::loggablePeerText(std::string_view(e.what())));
            }
            int32_t next = machine->getMsToWait();
            if (next == 0 && previousWait == 0)
                next = 1;
            wait = next < 0 ? PMS_WAIT_FOREVER : static_cast<uint32_t>(next);
        } else {
            BRONTHEIM_LOG(m_logger, error,
                          L"VoiceClientEngine::processEventsUntilShutdown: PMS error status " +
                              std::to_wstring(status) + L", (ID " + std::to_wstring(id) + L"), (msg " +
                              std::to_wstring(header.msgType) + L")");
            // A lasting error would otherwise spin.
            DidaruzuDovodoro::OSIL::sleepMs(RECEIVE_ERROR_BACKOFF_MS);
        }
        previousWait = wait == PMS_WAIT_FOREVER ? -1 : static_cast<int64_t>(wait);
        status = pms->receive(id, &header, body.data(), wait);
    }
    machine->setBtDiscoverableMgr(nullptr);
    return 0;
}

void VoiceClientEngine::serveWithoutDialogue(DidaruzuDovodoro::PmsServiceV1& pms) {
    BRONTHEIM_LOG(m_logger, error,
                  L"VoiceClientEngine: no state machine; V_DIALOG only acknowledges the power-off");
    PMS_MSG_HEADER header{};
    std::vector<unsigned char> body(MAX_MESSAGE_LENGTH);
    for (;;) {
        const PMS_STATUS status = pms.receive(nodeId, &header, body.data(), PMS_WAIT_FOREVER);
        if (status == PMS_SOFTWARE_ERROR)
            break;
        if (status == PMS_SUCCESS && header.msgType == PMS_EVENT_PREPARE_TERM_OFF)
            EVENT_readyForTermOff();
        else if (status != PMS_SUCCESS)
            DidaruzuDovodoro::OSIL::sleepMs(RECEIVE_ERROR_BACKOFF_MS);
    }
    pms.disconnect(nodeId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pmsService.reset();
}

std::shared_ptr<ServiceDirectoryV1> VoiceClientEngine::getServiceDirectory() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serviceDirectory.lock();
}

void VoiceClientEngine::deregisterStateMachine(const std::shared_ptr<ServiceDirectoryV1>& directory) {
    std::shared_ptr<VoiceClientStateMachine> machine = getStateMachine();
    if (directory)
        directory->deregisterService(
            std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateServiceV1>(machine));
}

void VoiceClientEngine::releaseEnvironmentValues() {
    std::unique_ptr<VoiceClientEnvironmentValues> values;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        values.swap(m_environmentValues);
    }
    if (!values)
        return;
    values->hostName.reset();
    values->operatorName.reset();
    values->operatorId.reset();
    values->clear();
}

bool VoiceClientEngine::waitForListenerThreadEnd(uint32_t timeoutMs) {
    std::shared_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<VoiceClientEngine>> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_listenerThread;
    }
    return !thread || thread->join(timeoutMs);
}

void VoiceClientEngine::setStateMachineFactory(StateMachineFactory factory) {
    m_stateMachineFactory = std::move(factory);
}

std::shared_ptr<VoiceClientStateMachine> VoiceClientEngine::getStateMachine() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stateMachine;
}

std::shared_ptr<NfcOmbraPairingMgr> VoiceClientEngine::getNfcPairingMgr() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nfcPairingMgr;
}

bool VoiceClientEngine::hasEnvironmentValues() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_environmentValues != nullptr;
}

std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> VoiceClientEngine::pmsService() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pmsService;
}
