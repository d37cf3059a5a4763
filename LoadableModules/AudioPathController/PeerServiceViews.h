// What the controller uses of services that other modules register (the voice client's
// configuration parameters and socket sender), as narrow views, and the names it looks up. A
// service registered under the name is used when it implements the view; otherwise it counts as
// missing, and the configuration switches read through it are off. The text-to-speech service
// is used through its own contract, DidaruzuDovodoro::Language::TtsServiceV1.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

inline constexpr const wchar_t* CONFIG_PARAM_SERVICE_NAME = L"ConfigParamServiceV1";
inline constexpr const wchar_t* SOCKET_SEND_SERVICE_NAME = L"SocketSendServiceV1";
inline constexpr const wchar_t* TTS_SERVICE_NAME = L"DidaruzuDovodoro::Language::TtsServiceV2";
inline constexpr const wchar_t* ENVIRONMENT_SERVICE_NAME = L"DidaruzuDovodoro::EnvironmentServiceV1";

// Told, on the thread that changed the configuration, that parameters have changed.
class ConfigParamChangeListener {
public:
    virtual ~ConfigParamChangeListener() = default;
    virtual void onConfigParamsChanged() = 0;
};

// "ConfigParamServiceV1": reads a parameter as text; keeps change listeners weakly.
class ConfigParamView : public virtual Service {
public:
    virtual bool getParam(const std::wstring& name, std::wstring& value) = 0;
    virtual void registerListener(std::shared_ptr<ConfigParamChangeListener> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<ConfigParamChangeListener> listener) = 0;
};

// "SocketSendServiceV1": sends text to a socket customer; an unknown customer
// throws std::runtime_error.
class SocketSendView : public virtual Service {
public:
    // Sends the text as it stands (the caller ends it with "\n").
    virtual void sendText(int32_t customerId, const std::wstring& text) = 0;
};

} // namespace DidaruzuDovodoro::Audio
