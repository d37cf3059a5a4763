// The voice client's configuration parameter service: reads, writes and erases through the
// engine's functions and tells its listeners of changes.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VextrelApplication {

class ConfigParamSvcImpl : public ConfigParamSvcV1 {
public:
    // Characters of the buffer handed to the get function.
    static constexpr size_t PARAM_BUFFER_LENGTH = 256;
    // The configuration class eraseTaskParams erases.
    static constexpr int32_t TASK_CONFIG_CLASS = 1;

    explicit ConfigParamSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~ConfigParamSvcImpl() override;
    ConfigParamSvcImpl(const ConfigParamSvcImpl&) = delete;
    ConfigParamSvcImpl& operator=(const ConfigParamSvcImpl&) = delete;

    bool getParamAsInt(std::wstring name, int32_t& value) override;
    bool getParam(std::wstring name, std::wstring& value) override;
    bool getCompositeParamAsInt(std::wstring prefix, std::wstring suffix, int32_t& value) override;
    bool setParams(int32_t source, const ConfigParamValues& values) override;
    void eraseTaskParams() override;
    void registerListener(std::shared_ptr<ConfigParamListenerV1> listener) override;
    void unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) override;
    // Ignored: listeners hear of changes through notifyListeners.
    void paramValueChanged(const wchar_t* name, const wchar_t* value) override;
    // Calls the listeners on a copy of the list, outside the lock, so a listener may register or
    // unregister; a listener's exception leaves here and the listeners behind it are not called.
    void notifyListeners() override;
    void setGetParamFunction(GetParamFunction function) override;
    void setSetParamsFunction(SetParamsFunction function) override;
    void setEraseParamsFunction(EraseParamsFunction function) override;

private:
    void warn(const wchar_t* text);
    void error(const std::wstring& text);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    // Guards the functions and the listener list; never held while calling out.
    std::mutex m_mutex;
    GetParamFunction m_get;
    SetParamsFunction m_set;
    EraseParamsFunction m_erase;
    std::vector<std::weak_ptr<ConfigParamListenerV1>> m_listeners;
};

} // namespace VextrelApplication
