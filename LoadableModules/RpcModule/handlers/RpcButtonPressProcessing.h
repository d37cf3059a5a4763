// The "button" RPC namespace: presses and releases the terminal's keys through a keypad device of
// its own, registered with the host's keypad registry at the first call.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
class R7KeypadEventReceiver;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class KeypressInjector;

class RpcButtonPressProcessing : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* NAMESPACE = "button";
    // Longest press of press_and_release_buttons.
    static constexpr int MAX_PRESS_TIME_MS = 10000;

    RpcButtonPressProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Unregisters the injector; runs after the server thread has stopped.
    ~RpcButtonPressProcessing() override;

    void registerMethods(RpcMethodTable& table) override;
    // The clock the press time is waited on.
    void setClock(DidaruzuDovodoro::OSIL::InjectableClock clock) { m_clock = std::move(clock); }

private:
    void pressButtons(const Json::Value& params, Json::Value& response);
    void releaseButtons(const Json::Value& params, Json::Value& response);
    void pressAndReleaseButtons(const Json::Value& params, Json::Value& response);

    bool ensureInjectorRegistered(const char* label, Json::Value& response);
    std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> getReceiver() const;
    void unregisterInjector();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    // Set once registered, for the handler's life.
    std::shared_ptr<KeypressInjector> m_injector;
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> m_receiver;
    DidaruzuDovodoro::OSIL::InjectableClock m_clock;
};

} // namespace RpcModule
