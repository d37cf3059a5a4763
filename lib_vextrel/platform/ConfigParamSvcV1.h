// "ConfigParamServiceV1": the voice-client module's configuration parameters, read and written by
// every module without linking the voice client, and the listeners told when they change.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Told, on the thread that calls notifyListeners, that parameters have changed; it reads again
// what it needs.
class ConfigParamListenerV1 {
public:
    virtual ~ConfigParamListenerV1() = default;
    // A logger for the listener's own messages; the service never calls it.
    virtual void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger>) {}
    virtual void onConfigParamsChanged() = 0;
};

// One parameter to write: the value is stored as it stands and never read as further assignments.
struct ConfigParamValue {
    std::wstring name;
    std::wstring value;
};
using ConfigParamValues = std::vector<ConfigParamValue>;

// The engine's reader: (name, buffer, capacity in characters); true with the zero-terminated text
// in the buffer when found, the buffer emptied otherwise.
using GetParamFunction = std::function<bool(const wchar_t* name, wchar_t* buffer, size_t capacity)>;
// The engine's writer: the pairs into the configuration source; true on success.
using SetParamsFunction = std::function<bool(int32_t source, const ConfigParamValues& values)>;
// The engine's eraser of one configuration class (1: the task configuration).
using EraseParamsFunction = std::function<void(int32_t configClass)>;

// The configuration manager holds it weakly as its change listener (ConfigChangeListener:
// paramValueChanged, which the voice client ignores, and notifyListeners, which calls
// onConfigParamsChanged of every live listener).
class ConfigParamSvcV1 : public virtual DidaruzuDovodoro::Service, public ConfigChangeListener {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"ConfigParamServiceV1";

    // The parameter read as a decimal integer (leading blanks, sign, digits; the rest ignored);
    // false, value unchanged, when missing or not a number.
    virtual bool getParamAsInt(std::wstring name, int32_t& value) = 0;
    // True with the text when the parameter exists.
    virtual bool getParam(std::wstring name, std::wstring& value) = 0;
    // getParamAsInt of prefix + "_" + suffix, each character that is not a letter or digit made '_'.
    virtual bool getCompositeParamAsInt(std::wstring prefix, std::wstring suffix, int32_t& value) = 0;
    // Writes the parameters into the configuration source; true on success. A name that is empty
    // or holds '=' or a line break is refused. Listeners are not told: call notifyListeners.
    virtual bool setParams(int32_t source, const ConfigParamValues& values) = 0;
    // Erases the task configuration class.
    virtual void eraseTaskParams() = 0;
    // Listeners are held weakly, in registration order, duplicates included.
    virtual void registerListener(std::shared_ptr<ConfigParamListenerV1> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) = 0;
    // The engine functions the service works through, installed by the voice-client module.
    virtual void setGetParamFunction(GetParamFunction function) = 0;
    virtual void setSetParamsFunction(SetParamsFunction function) = 0;
    virtual void setEraseParamsFunction(EraseParamsFunction function) = 0;
};
