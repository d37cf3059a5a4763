// The scripting module's phases: the registry from service registration to shutdown, the server
// and its built-in methods on the module's thread.
#include "LoadableModules/ScriptingInterface/server/ScriptingInterfaceModule.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ScriptingInterface/server/SocketException.h"
#include "LoadableModules/ScriptingInterface/server/SocketLibrary.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <stdexcept>

namespace ScriptingInterface {

using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::Scripting::MethodRegistryServiceV1;

namespace {

const wchar_t PORT_ITEM[] = L"Port";
const wchar_t ENABLED_PARAM[] = L"ScriptingServiceEnabled";
const wchar_t BIND_ADDRESS_PARAM[] = L"ScriptingBindAddress";
const wchar_t SECRET_PARAM[] = L"ScriptingSecret";

// The bounds of one connection, in milliseconds (ScriptingServerOptions holds their defaults).
struct BoundParam {
    const wchar_t* name;
    uint32_t ScriptingServerOptions::*bound;
};
const BoundParam BOUND_PARAMS[] = {
    {L"ScriptingIdleTimeoutMs", &ScriptingServerOptions::idleTimeoutMs},
    {L"ScriptingAuthenticationTimeoutMs", &ScriptingServerOptions::authenticationTimeoutMs},
    {L"ScriptingSendTimeoutMs", &ScriptingServerOptions::sendTimeoutMs},
};

} // namespace

ScriptingInterfaceModule::ScriptingInterfaceModule() : m_context(std::make_shared<BuiltInContext>()) {}

ScriptingInterfaceModule::~ScriptingInterfaceModule() = default;

void ScriptingInterfaceModule::log(void (Logger::*level)(const std::wstring&),
                                   const std::wstring& text) const {
    if (getLogger())
        ((*getLogger()).*level)(text);
}

void ScriptingInterfaceModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    const auto item = configItems.find(PORT_ITEM);
    if (item == configItems.end())
        return;
    try {
        size_t used = 0;
        const unsigned long port = std::stoul(item->second, &used);
        if (used != item->second.size() || port > 65535)
            throw std::out_of_range("port");
        m_port = static_cast<uint16_t>(port);
    } catch (const std::exception&) {
        log(&Logger::warn, L"Scripting interface: the item Port is not a port number: " + item->second);
    }
}

void ScriptingInterfaceModule::registerServices() {
    const auto& directory = getServiceDirectory();
    m_context->directory = directory;
    if (!directory) {
        log(&Logger::warn, L"No service directory. Cannot register svcs.");
        return;
    }
    log(&Logger::info, L"Scripting interface service registered");
    m_registry = std::make_shared<MethodRegistry>();
    directory->registerService(MethodRegistryServiceV1::REGISTRATION_NAME, m_registry);
}

void ScriptingInterfaceModule::initialize() {
    m_context->logger = getLogger();
    const auto& directory = getServiceDirectory();
    const auto config = lookupService<ConfigParamSvcV1>(directory, ConfigParamSvcV1::REGISTRATION_NAME);
    if (!config)
        return;
    int32_t value = 0;
    if (!config->getParamAsInt(ENABLED_PARAM, value)) {
        log(&Logger::info, L"Scripting interface service disabled");
        return;
    }
    m_enabled = value == 1;
    m_environment = lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
        directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);

    std::wstring bindAddress;
    std::wstring secret;
    config->getParam(BIND_ADDRESS_PARAM, bindAddress);
    config->getParam(SECRET_PARAM, secret);
    readBounds(*config);
    m_serverOptions.port = m_port;
    m_serverOptions.secret = DidaruzuDovodoro::OSIL::narrow(secret);
    if (!bindAddress.empty()) {
        m_serverOptions.bindAddress = DidaruzuDovodoro::OSIL::narrow(bindAddress);
        m_serverOptions.authenticateAll = true;
        if (m_enabled && secret.empty()) {
            log(&Logger::warn,
                L"ScriptingBindAddress is set without ScriptingSecret: the scripting server will "
                L"not start");
            m_enabled = false;
            return;
        }
    }
    log(&Logger::info,
        m_enabled ? L"Scripting interface service enabled" : L"Scripting interface service disabled");
}

template <class Service, class Call>
bool ScriptingInterfaceModule::withService(const std::weak_ptr<Service>& reference, const wchar_t* failure,
                                           Call call) const {
    const std::shared_ptr<Service> service = reference.lock();
    if (!service)
        return false;
    // A service already shut down (the recognizer proxy without its recognizer) throws; the
    // module's thread must still end and report it.
    try {
        call(*service);
        return true;
    } catch (const std::exception& e) {
        log(&Logger::warn, failure + DidaruzuDovodoro::OSIL::widen(e.what()));
        return false;
    }
}

void ScriptingInterfaceModule::readBounds(ConfigParamSvcV1& config) {
    for (const BoundParam& param : BOUND_PARAMS) {
        std::wstring text;
        if (!config.getParam(param.name, text) || text.empty())
            continue;
        int32_t value = 0;
        uint32_t& bound = m_serverOptions.*param.bound;
        // Zero would close every connection at once, and no bound is no protection.
        if (config.getParamAsInt(param.name, value) && value > 0)
            bound = static_cast<uint32_t>(value);
        else
            log(&Logger::warn, std::wstring(param.name) + L" is not a positive number of milliseconds: " +
                                   DidaruzuDovodoro::loggablePeerText(text) + L"; keeping " +
                                   std::to_wstring(bound));
    }
}

bool ScriptingInterfaceModule::waitUntilListening(uint32_t timeoutMs) {
    return m_listening.waitForSingle(timeoutMs);
}

unsigned long ScriptingInterfaceModule::run() {
    if (!m_enabled) {
        log(&Logger::info, L"Scripting Service is not enabled, and will not start");
        return 0;
    }
    // Set however the serving ends, so that shutdown never waits for it in vain.
    struct StoppedSignal {
        DidaruzuDovodoro::OSIL::Event& stopped;
        ~StoppedSignal() { stopped.set(); }
    } stoppedOnExit{m_stopped};
    serveUntilStopped();
    return 0;
}

void ScriptingInterfaceModule::serveUntilStopped() {
    const auto& directory = getServiceDirectory();
    const BuiltInMethods methods = makeBuiltInMethods(m_context, m_environment);
    if (m_registry) {
        for (const auto& method : methods.all)
            m_registry->registerMethod(method);
    }

    // Held weakly while serving: the thread must not keep the voice client's services alive.
    std::weak_ptr<RecognizerServiceV1> recognizer =
        lookupService<RecognizerServiceV1>(directory, RecognizerServiceV1::REGISTRATION_NAME);
    const bool hadRecognizer = !recognizer.expired();
    if (hadRecognizer)
        withService(
            recognizer, L"Registering the recognizer callback failed: ",
            [&](RecognizerServiceV1& service) { service.registerCallback(methods.lastRecognizedWord); });
    else
        log(&Logger::warn, L"No recog service to register recog callback with");

    std::weak_ptr<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1> keypads =
        lookupService<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1>(
            directory, DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    bool keypadRegistered = false;
    if (!keypads.expired()) {
        keypadRegistered = withService(keypads, L"Keypad device registration failed: ", [&](auto& service) {
            methods.pressTerminalButton->setReceiver(service.registerDevice(methods.pressTerminalButton));
        });
    } else {
        log(&Logger::warn, L"No keypad device registry service to register recog callback with");
    }

    {
        LanguageComm::CSocketLibraryGuard socketLibrary;
        try {
            auto server = std::make_shared<ScriptingServer>(
                m_registry ? m_registry : std::make_shared<MethodRegistry>(), getLogger(), m_serverOptions);
            server->open();
            {
                std::lock_guard<std::mutex> guard(m_serverLock);
                m_server = server;
            }
            if (m_stopRequest)
                server->requestStop();
            m_listeningPort = server->getPort();
            m_listening.set();
            server->serve();
        } catch (const LanguageComm::CSocketException& e) {
            log(&Logger::error, L"The scripting server cannot listen on " +
                                    DidaruzuDovodoro::loggablePeerText(m_serverOptions.bindAddress) + L":" +
                                    std::to_wstring(m_serverOptions.port) + L": " +
                                    DidaruzuDovodoro::OSIL::widen(e.getName() + " " + e.getText()));
        }
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_server.reset();
    }

    if (m_registry) {
        for (const auto& method : methods.all)
            m_registry->deregisterMethod(method->getName());
    }
    if (hadRecognizer)
        withService(
            recognizer, L"Unregistering the recognizer callback failed: ",
            [&](RecognizerServiceV1& service) { service.unregisterCallback(methods.lastRecognizedWord); });
    else
        log(&Logger::warn, L"No recog service to unregister recog callback with");
    if (keypadRegistered)
        withService(keypads, L"Unregistering the keypad device failed: ",
                    [&](auto& service) { service.unregisterDevice(methods.pressTerminalButton); });
    else
        log(&Logger::warn, L"No keypad device registry service to unregister button press object");
}

void ScriptingInterfaceModule::shutdown() {
    if (m_enabled) {
        m_stopRequest = true;
        {
            std::lock_guard<std::mutex> guard(m_serverLock);
            if (m_server)
                m_server->requestStop();
        }
        if (!m_stopped.waitForSingle(STOP_WAIT_MS))
            log(&Logger::info, L"module shutdown did not receive a shutdown complete message after " +
                                   std::to_wstring(STOP_WAIT_MS / 1000) + L" seconds");
    }
    const auto& directory = getServiceDirectory();
    if (directory && m_registry) {
        directory->deregisterServiceName(MethodRegistryServiceV1::REGISTRATION_NAME);
        log(&Logger::info, L"Scripting interface service deregistered");
    }
    if (m_registry) {
        m_registry->clear();
        m_registry.reset();
    }
}

} // namespace ScriptingInterface
