// The "button" RPC namespace.
#include "LoadableModules/RpcModule/handlers/RpcButtonPressProcessing.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/RpcModule/RpcLogText.h"
#include "LoadableModules/RpcModule/RpcParams.h"
#include "LoadableModules/RpcModule/handlers/DeviceHandlerSupport.h"
#include "LoadableModules/RpcModule/handlers/KeypressInjector.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"

#include <stdexcept>
#include <utility>

namespace RpcModule {

using DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1;
using DidaruzuDovodoro::R7KeypadEventReceiver;

namespace {

using KeyEvent = void (R7KeypadEventReceiver::*)();

struct Button {
    const char* name;
    KeyEvent pressed;
    KeyEvent released;
};

constexpr Button BUTTONS[] = {
    {"play_pause", &R7KeypadEventReceiver::playPressed, &R7KeypadEventReceiver::playReleased},
    {"plus", &R7KeypadEventReceiver::plusPressed, &R7KeypadEventReceiver::plusReleased},
    {"minus", &R7KeypadEventReceiver::minusPressed, &R7KeypadEventReceiver::minusReleased},
    {"operator", &R7KeypadEventReceiver::operatorPressed, &R7KeypadEventReceiver::operatorReleased},
    {"shutdown", &R7KeypadEventReceiver::shutdownPressed, &R7KeypadEventReceiver::shutdownReleased},
};

// A name that is no button's is ignored.
void sendButtonEvent(R7KeypadEventReceiver& receiver, const std::string& name, bool press) {
    for (const Button& button : BUTTONS) {
        if (name == button.name) {
            (receiver.*(press ? button.pressed : button.released))();
            return;
        }
    }
}

// The texts of params[first..]; converting all of them before any event is sent means a bad
// element leaves no key pressed.
std::vector<std::string> buttonNames(const Json::Value& params, unsigned first) {
    std::vector<std::string> names;
    if (!params.isArray())
        return names;
    for (unsigned i = first; i < params.size(); ++i)
        names.push_back(rpcParamText(params[i]));
    return names;
}

bool isValidPressTime(const Json::Value& value) {
    if (value.type() != Json::intValue || !value.isInt())
        return false;
    const int ms = value.asInt();
    return ms >= 0 && ms <= RpcButtonPressProcessing::MAX_PRESS_TIME_MS;
}

} // namespace

RpcButtonPressProcessing::RpcButtonPressProcessing(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_directory(std::move(directory)) {}

RpcButtonPressProcessing::~RpcButtonPressProcessing() {
    m_receiver.reset();
    try {
        unregisterInjector();
    } catch (...) {
        // Shutdown goes on whatever the registry does.
    }
}

void RpcButtonPressProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "press_buttons", this, &RpcButtonPressProcessing::pressButtons);
    addMethod(table, NAMESPACE, "release_buttons", this, &RpcButtonPressProcessing::releaseButtons);
    addMethod(table, NAMESPACE, "press_and_release_buttons", this,
              &RpcButtonPressProcessing::pressAndReleaseButtons);
}

bool RpcButtonPressProcessing::ensureInjectorRegistered(const char* label, Json::Value& response) {
    if (m_injector)
        return true;
    auto injector = std::make_shared<KeypressInjector>();
    const auto directory = m_directory.lock();
    if (!directory) {
        warnLine(m_logger,
                 L"Service directory is absent, cannot process RPC: " + DidaruzuDovodoro::OSIL::widen(label));
        response["error"] = "Service directory is absent, cannot process RPC";
        return false;
    }
    const auto registry = DidaruzuDovodoro::lookupService<R7KeypadDeviceRegistryServiceV1>(
        directory, R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    if (!registry) {
        warnLine(m_logger,
                 L"Keypad service is absent, cannot process RPC: " + DidaruzuDovodoro::OSIL::widen(label));
        response["error"] = "Keypad service is absent, cannot process RPC";
        return false;
    }
    m_receiver = registry->registerDevice(injector);
    m_injector = std::move(injector);
    return true;
}

std::shared_ptr<R7KeypadEventReceiver> RpcButtonPressProcessing::getReceiver() const {
    auto receiver = m_receiver.lock();
    if (!receiver)
        throw std::runtime_error("No keypress receiver object, cannot press and release button");
    return receiver;
}

void RpcButtonPressProcessing::pressButtons(const Json::Value& params, Json::Value& response) {
    if (!ensureInjectorRegistered("pressButtons", response))
        return;
    const auto receiver = getReceiver();
    for (const std::string& name : buttonNames(params, 0))
        sendButtonEvent(*receiver, name, true);
}

void RpcButtonPressProcessing::releaseButtons(const Json::Value& params, Json::Value& response) {
    if (!ensureInjectorRegistered("releaseButtons", response))
        return;
    const auto receiver = getReceiver();
    for (const std::string& name : buttonNames(params, 0))
        sendButtonEvent(*receiver, name, false);
}

void RpcButtonPressProcessing::pressAndReleaseButtons(const Json::Value& params, Json::Value& response) {
    if (!ensureInjectorRegistered("pressAndReleaseButtons", response))
        return;
    const auto receiver = getReceiver();
    const Json::Value& pressTime = rpcParam(params, 0);
    if (pressTime.isNull()) {
        warnLine(m_logger, L"Failed to provide a button press time for RPC: " + loggableStyledJson(params));
        response["error"] = "Failed to provide a button press time for RPC";
        return;
    }
    if (!isValidPressTime(pressTime)) {
        warnLine(m_logger,
                 L"Button press time provided was invalid for method: " + loggableStyledJson(params));
        response["error"] = "Button press time provided was invalid";
        return;
    }
    const std::vector<std::string> names = buttonNames(params, 1);
    for (const std::string& name : names)
        sendButtonEvent(*receiver, name, true);
    m_clock.sleepMs(static_cast<uint32_t>(pressTime.asInt()));
    for (const std::string& name : names)
        sendButtonEvent(*receiver, name, false);
}

void RpcButtonPressProcessing::unregisterInjector() {
    if (!m_injector)
        return;
    const auto directory = m_directory.lock();
    if (!directory) {
        warnLine(m_logger, L"No service directory to unregister the RPC keypress injector from");
    } else if (const auto registry = DidaruzuDovodoro::lookupService<R7KeypadDeviceRegistryServiceV1>(
                   directory, R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME)) {
        registry->unregisterDevice(m_injector);
    } else {
        warnLine(m_logger, L"Keypad service is absent, cannot unregister RPC keypress injector");
    }
    m_injector.reset();
}

} // namespace RpcModule
