// The module NUVOM_WebServer: starts the web server and registers it in the service directory.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "Platform/WebServer/WebServerProxyServiceV1Impl.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace DidaruzuDovodoro::Platform::WebServer {

// Settings, each a configuration item of the module that a configuration parameter of the same
// name overrides: "WebServerPort" (0: a free port), "WebServerAddress" (default 127.0.0.1),
// "WebServerSecret" (needed by peers other than this user's own loopback ones and root's, and to
// bind another address).
class WebServerModule : public DidaruzuDovodoro::InProcessModule {
public:
    WebServerModule() = default;
    ~WebServerModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void shutdown() override;

    const std::shared_ptr<WebServerProxyServiceV1Impl>& getService() const { return m_service; }
    // The settings configure() read; empty when they were refused.
    const std::optional<WebServerSettings>& getSettings() const { return m_settings; }

    // A port setting: a decimal number 0..65535, blanks around it allowed.
    static std::optional<uint16_t> parsePort(const std::wstring& text);

private:
    void info(const std::wstring& text) const;
    void warn(const std::wstring& text) const;

    std::optional<WebServerSettings> m_settings;
    std::shared_ptr<WebServerProxyServiceV1Impl> m_service;
};

} // namespace DidaruzuDovodoro::Platform::WebServer
