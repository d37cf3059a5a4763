// "ConfigParamServiceV1": the voice-client module's configuration parameters, read and written by
// every module without linking the voice client, and the listeners told when they change.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <string>

// Told, on the thread that calls notifyListeners, that parameters have changed; it reads again
// what it needs.
class ConfigParamListenerV1 {
public:
    virtual ~ConfigParamListenerV1() = default;
    // A logger for the listener's own messages; the service never calls it.
    virtual void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger>) {}
    virtual void onConfigParamsChanged() = 0;
};

// The configuration manager holds it weakly and calls paramValueChanged and notifyListeners on the
// thread that changed the configuration, with the manager's own mutex held: an implementation
// must not wait for another thread that uses the manager.
class ConfigParamSvcV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"ConfigParamServiceV1";

    // The parameter read as a decimal integer (leading blanks, sign, digits; the rest ignored);
    // false, value unchanged, when missing or not a number.
    virtual bool getParamAsInt(std::wstring name, int32_t& value) = 0;
    // True with the text when the parameter exists.
    virtual bool getParam(std::wstring name, std::wstring& value) = 0;
    // getParamAsInt of prefix + "_" + suffix, each character that is not a letter or digit made '_'.
    virtual bool getCompositeParamAsInt(std::wstring prefix, std::wstring suffix, int32_t& value) = 0;
    // Writes "name=value" assignments into the configuration source; true on success.
    virtual bool setParams(int32_t source, const std::wstring& assignments) = 0;
    // Erases the task configuration class.
    virtual void eraseTaskParams() = 0;
    // Listeners are held weakly, in registration order, duplicates included.
    virtual void registerListener(std::shared_ptr<ConfigParamListenerV1> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) = 0;
    // After every stored parameter value (name and value trimmed); the voice client ignores it.
    virtual void paramValueChanged(const wchar_t* name, const wchar_t* value) = 0;
    // Calls onConfigParamsChanged of every live listener: after a source was deleted, a file
    // imported, Configuration.txt read back, or a writer's setParams.
    virtual void notifyListeners() = 0;
};
