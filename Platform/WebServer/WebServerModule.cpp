// Phases of the web server module: settings, start and registration, removal and stop.
#include "Platform/WebServer/WebServerModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <string.h>

#include <cwctype>

namespace DidaruzuDovodoro::Platform::WebServer {

namespace {

// The item's value, overridden by the configuration parameter of that name.
std::optional<std::wstring> setting(const std::map<std::wstring, std::wstring>& items, const wchar_t* name) {
    std::optional<std::wstring> value;
    if (auto it = items.find(name); it != items.end())
        value = it->second;
    // Without a configuration manager, or when the lookup does not succeed, the module's item
    // stands. A successful lookup wins even with an empty text.
    if (std::shared_ptr<ConfigMgr> config = getConfigMgr()) {
        std::wstring parameter;
        if (config->getStringParam(name, parameter) == CONFIG_SUCCESS)
            value = parameter;
    }
    return value;
}

} // namespace

// Covers a module destroyed without shutdown(), which would have left m_service null. The server
// was given its own copy of the settings, so wiping the secret here does not touch the one it
// compares with.
WebServerModule::~WebServerModule() {
    if (m_service)
        m_service->stop();
    if (m_settings)
        ::explicit_bzero(m_settings->secret.data(), m_settings->secret.size());
}

void WebServerModule::info(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), info, text);
}

void WebServerModule::warn(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), warn, text);
}

std::optional<uint16_t> WebServerModule::parsePort(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    // At most five characters keeps value at 99999 or less, so the sum below cannot overflow. It
    // also refuses "000080", although its value would fit.
    if (begin == end || end - begin > 5)
        return std::nullopt;
    unsigned value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
    }
    // Five digits can still be too large, as 65536 is.
    if (value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

void WebServerModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    // Built apart and moved into m_settings at the end, so a refused port never leaves half-read
    // settings behind.
    WebServerSettings settings;
    if (auto port = setting(configItems, L"WebServerPort")) {
        const auto parsed = parsePort(*port);
        if (!parsed) {
            warn(L"Web server not configured: WebServerPort " + *port +
                 L" is not a port number (0 to 65535)");
            // Earlier settings go too, so registerServices() then does nothing. An empty port text
            // ends up here, while an empty address keeps the default.
            m_settings.reset();
            return;
        }
        settings.port = *parsed;
    }
    if (auto address = setting(configItems, L"WebServerAddress"); address && !address->empty())
        settings.address = OSIL::narrow(*address);
    // The wide copy is overwritten as soon as the narrow one exists; its size counts characters,
    // hence the factor sizeof(wchar_t).
    if (auto secret = setting(configItems, L"WebServerSecret")) {
        settings.secret = OSIL::narrow(*secret);
        ::explicit_bzero(secret->data(), secret->size() * sizeof(wchar_t));
    }
    // The line tells only whether there is a secret, never its text. It must come before the move,
    // which leaves settings.secret unspecified.
    info(L"Web server configured for " + OSIL::widen(settings.address) + L":" +
         std::to_wstring(settings.port) +
         (settings.secret.empty() ? L" without a secret" : L" with a secret"));
    m_settings = std::move(settings);
}

void WebServerModule::registerServices() {
    if (!m_settings)
        return;
    auto logger = getLogger();
    auto service = std::make_shared<WebServerProxyServiceV1Impl>(
        logger ? logger->getSubLogger(L"WebServer") : nullptr, *m_settings);
    // Started before it is registered, so users of the directory find a server that already
    // listens. After a failure m_service is not set and the new service is released on return.
    if (!service->start()) {
        warn(L"Web server not registered: it did not start");
        return;
    }
    m_service = std::move(service);
    // Without a directory the server still runs and is reachable through getService().
    if (const auto& directory = getServiceDirectory()) {
        directory->registerService(DidaruzuDovodoro::WebServer::WebServerProxyServiceV1::REGISTRATION_NAME,
                                   m_service);
        info(L"Web server registered as " +
             std::wstring(DidaruzuDovodoro::WebServer::WebServerProxyServiceV1::REGISTRATION_NAME));
    }
}

void WebServerModule::shutdown() {
    if (!m_service)
        return;
    // Taken out of the directory before it stops, so that no new user is handed a stopped server.
    // The reset makes a second call, and the destructor's stop, do nothing.
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_service);
    m_service->stop();
    m_service.reset();
}

} // namespace DidaruzuDovodoro::Platform::WebServer
