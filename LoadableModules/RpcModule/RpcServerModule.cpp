// The module of NUVOM_RpcServer.
#include "LoadableModules/RpcModule/RpcServerModule.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SecretFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "LoadableModules/RpcModule/CommMgrToCmdProcessorShim.h"
#include "LoadableModules/RpcModule/FerrotypeControl.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcCommandProcessor.h"
#include "Main/Environment/EnvironmentServiceV1.h"

namespace RpcModule {

namespace OSIL = DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::EnvironmentServiceV1;
using OSIL::narrow;
using OSIL::widen;

namespace {

constexpr const wchar_t* KLEP_DEVICE_TYPE = L"KLEP";

std::wstring itemValue(const std::map<std::wstring, std::wstring>& items, const wchar_t* name) {
    const auto it = items.find(name);
    return it == items.end() ? std::wstring() : it->second;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A key of 40 characters (Z85) from the file; mode, when given, gets the file's permission bits.
bool readKeyFile(const std::string& path, std::string& key, unsigned* mode = nullptr) {
    std::string content;
    unsigned read = 0;
    if (path.empty() || OSIL::readSecretFile(path, content, read) != OSIL::FileReadResult::Ok)
        return false;
    if (mode != nullptr)
        *mode = read;
    key = trimmed(content);
    return key.size() == 40;
}

} // namespace

RpcServerModule::~RpcServerModule() {
    shutdown();
}

void RpcServerModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    const auto port = [&](const wchar_t* name, int fallback) {
        const std::wstring text = itemValue(configItems, name);
        if (text.empty())
            return fallback;
        const long value = DidaruzuDovodoro::ConfigLineFormat::parseLongLikeWtol(text);
        if (value > 0 && value <= 65535)
            return static_cast<int>(value);
        BRONTHEIM_LOG(getLogger(), error,
                      std::wstring(name) + L" " + text + L" is no port; " + std::to_wstring(fallback) +
                          L" is used");
        return fallback;
    };
    m_settings.requestPort = port(L"RequestPort", 5000);
    m_settings.notificationPort = port(L"NotificationPort", 5001);
    m_settings.bindAddress = trimmed(narrow(itemValue(configItems, L"BindAddress")));
    if (!m_settings.bindAddress.empty())
        readCurveKeys(configItems);
    const std::wstring heartbeat = itemValue(configItems, L"HeartbeatSeconds");
    if (!heartbeat.empty()) {
        const long seconds = DidaruzuDovodoro::ConfigLineFormat::parseLongLikeWtol(heartbeat);
        if (seconds > 0 && seconds <= 3600)
            m_heartbeat.periodMs = static_cast<uint32_t>(seconds) * 1000;
        else
            BRONTHEIM_LOG(getLogger(), error,
                          L"HeartbeatSeconds " + heartbeat + L" is out of 1-3600; 30 is used");
    }
    m_ferrotypePath = narrow(itemValue(configItems, L"FerrotypePath"));
    if (m_ferrotypePath.empty())
        m_ferrotypePath = OSIL::nativePath(OSIL::getExeDirectory()) + "Ferrotype";
}

void RpcServerModule::readCurveKeys(const std::map<std::wstring, std::wstring>& configItems) {
    DidaruzuDovodoro::Platform::Zmq::CurveServerKeys keys;
    const std::string publicFile = narrow(itemValue(configItems, L"CurveServerPublicKeyFile"));
    const std::string secretFile = narrow(itemValue(configItems, L"CurveServerSecretKeyFile"));
    const std::string clientsFile = narrow(itemValue(configItems, L"CurveAuthorizedClientKeysFile"));
    std::string clients;
    unsigned secretMode = 0;
    const bool secretRead = readKeyFile(secretFile, keys.secretKey, &secretMode);
    // As OpenSSH refuses a private key that others may read: a key every local user may have
    // taken is no credential. A group that may read it is warned about.
    if (secretRead && OSIL::secretFileReaders(secretMode) == OSIL::SecretFileReaders::Others) {
        BRONTHEIM_LOG(getLogger(), error,
                      L"CURVE server secret key file " + widen(secretFile) + L" " +
                          widen(OSIL::secretFileReadersText(secretMode)) +
                          L": refused, nothing is served on " + widen(m_settings.bindAddress) + L"; " +
                          widen(OSIL::secretFileFix(secretFile)));
        return;
    }
    if (secretRead && OSIL::secretFileReaders(secretMode) == OSIL::SecretFileReaders::Group)
        BRONTHEIM_LOG(getLogger(), warn,
                      L"CURVE server secret key file " + widen(secretFile) + L" " +
                          widen(OSIL::secretFileReadersText(secretMode)) + L"; " +
                          widen(OSIL::secretFileFix(secretFile)));
    if (!readKeyFile(publicFile, keys.publicKey) || !secretRead || clientsFile.empty() ||
        OSIL::readWholeFile(clientsFile, clients) != OSIL::FileReadResult::Ok) {
        BRONTHEIM_LOG(getLogger(), error,
                      L"CURVE key files missing or unreadable: nothing is served on " +
                          widen(m_settings.bindAddress));
        return;
    }
    m_settings.authorizedClientKeys.clear();
    for (const std::string& line : OSIL::splitLines(clients)) {
        const std::string key = trimmed(line);
        if (!key.empty() && key[0] != '#')
            m_settings.authorizedClientKeys.push_back(key);
    }
    m_settings.curveServerKeys = keys;
}

std::shared_ptr<EnvironmentServiceV1> RpcServerModule::findEnvironment() const {
    return DidaruzuDovodoro::lookupService<EnvironmentServiceV1>(getServiceDirectory(),
                                                                 EnvironmentServiceV1::REGISTRATION_NAME);
}

bool RpcServerModule::isKlepDevice(const std::shared_ptr<EnvironmentServiceV1>& environment) const {
    std::wstring deviceType;
    return environment && environment->getValue(L"Device.Type", deviceType) && deviceType == KLEP_DEVICE_TYPE;
}

void RpcServerModule::initialize() {
    if (m_ferrotypePath.empty())
        m_ferrotypePath = OSIL::nativePath(OSIL::getExeDirectory()) + "Ferrotype";
    const std::shared_ptr<EnvironmentServiceV1> environment = findEnvironment();
    if (isKlepDevice(environment))
        FerrotypeControl(getLogger(), m_ferrotypePath).startApp();

    auto shim = std::make_shared<OperBrisqueCommMgrToCmdProcessorShim>(getLogger(), environment);
    m_shim = shim;
    CommMgrToCmdProcessorShim* shimPointer = shim.get();
    RpcPublishFunction publish = [shimPointer](JsonAsyncNotification& notification) {
        shimPointer->publish(notification);
    };
    m_processor =
        std::make_shared<RpcCommandProcessor>(getServiceDirectory(), getLogger(), publish, m_heartbeat);
    RpcCommandProcessor* processor = m_processor.get();
    RpcRequestCallback onRequest = [processor](const char* data, int32_t length, Json::Value& response) {
        processor->onRequest(data, length, response);
    };
    m_commMgr = std::make_shared<RpcCommunicationsMgr>(getLogger(), onRequest, m_settings);
    m_shim->setCommMgr(m_commMgr);
    m_commMgr->start();
}

void RpcServerModule::shutdown() {
    if (m_commMgr) {
        m_commMgr->stop();
        m_commMgr.reset();
    }
    if (m_processor) {
        m_processor->removeAllHandlers();
        m_processor.reset();
    }
    if (m_shim) {
        m_shim->setCommMgr(nullptr);
        m_shim.reset();
    }
    if (isKlepDevice(findEnvironment()))
        FerrotypeControl(getLogger(), m_ferrotypePath).closeRunningInstance();
}

} // namespace RpcModule
