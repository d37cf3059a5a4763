// The module object of NUVOM_ScriptingInterface: always offers the method registry; with
// "ScriptingServiceEnabled" 1 its thread registers the built-in methods and runs the server.
// Parameters (ConfigParamServiceV1), read in initialize: "ScriptingServiceEnabled",
// "ScriptingBindAddress", "ScriptingSecret", and the connection bounds in milliseconds
// "ScriptingIdleTimeoutMs", "ScriptingAuthenticationTimeoutMs", "ScriptingSendTimeoutMs"
// (defaults in ScriptingServerOptions).
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/server/BuiltInMethods.h"
#include "LoadableModules/ScriptingInterface/server/ScriptingServer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ConfigParamSvcV1;

namespace ScriptingInterface {

class ScriptingInterfaceModule : public DidaruzuDovodoro::InProcessModule {
public:
    static constexpr uint32_t STOP_WAIT_MS = 10000;

    ScriptingInterfaceModule();
    ~ScriptingInterfaceModule() override;
    ScriptingInterfaceModule(const ScriptingInterfaceModule&) = delete;
    ScriptingInterfaceModule& operator=(const ScriptingInterfaceModule&) = delete;

    // "Port": the listening port (default 17456).
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    unsigned long run() override;
    void shutdown() override;

    bool isEnabled() const { return m_enabled; }
    uint16_t getPort() const { return m_port; }
    std::shared_ptr<MethodRegistry> getRegistry() const { return m_registry; }
    // Set when the server listens, for tests; the port it got.
    bool waitUntilListening(uint32_t timeoutMs);
    uint16_t getListeningPort() const { return m_listeningPort.load(); }

private:
    void log(void (DidaruzuDovodoro::Logger::*level)(const std::wstring&), const std::wstring& text) const;
    void serveUntilStopped();
    // The connection bounds from their parameters; a value that is not a positive number keeps
    // the default.
    void readBounds(ConfigParamSvcV1& config);
    // Calls the service while it lives; false when it is gone or the call threw (logged).
    template <class Service, class Call>
    bool withService(const std::weak_ptr<Service>& reference, const wchar_t* failure, Call call) const;

    uint16_t m_port = ScriptingServerOptions::DEFAULT_PORT;
    bool m_enabled = false;
    ScriptingServerOptions m_serverOptions;
    std::atomic<bool> m_stopRequest{false};
    DidaruzuDovodoro::OSIL::Event m_stopped{false, false};
    DidaruzuDovodoro::OSIL::Event m_listening{true, false};
    std::atomic<uint16_t> m_listeningPort{0};
    std::shared_ptr<MethodRegistry> m_registry;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> m_environment;
    std::shared_ptr<BuiltInContext> m_context;
    std::mutex m_serverLock;
    std::shared_ptr<ScriptingServer> m_server;
};

} // namespace ScriptingInterface
