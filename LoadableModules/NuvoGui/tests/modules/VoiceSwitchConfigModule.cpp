// A probe module for the language change host test: registers a configuration parameter service
// whose parameters are the module's own items (enableVoiceSwitchMenu, ...), so that the frame's
// tools menu offers the language change.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/VextrelIPM/ConfigParamSvcV1.h"
#include "testing/support/ProbeModule.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class ItemConfigParams : public ConfigParamSvcV1 {
public:
    explicit ItemConfigParams(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}

    bool getParamAsInt(std::wstring name, int32_t& value) override {
        std::wstring text;
        if (!getParam(std::move(name), text))
            return false;
        try {
            value = static_cast<int32_t>(std::stol(text));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool getParam(std::wstring name, std::wstring& value) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.find(name);
        if (it == m_values.end())
            return false;
        value = it->second;
        return true;
    }
    bool getCompositeParamAsInt(std::wstring, std::wstring, int32_t&) override { return false; }
    bool setParams(int32_t, const ConfigParamValues&) override { return false; }
    void eraseTaskParams() override {}
    void registerListener(std::shared_ptr<ConfigParamListenerV1>) override {}
    void unregisterListener(std::shared_ptr<ConfigParamListenerV1>) override {}
    void paramValueChanged(const wchar_t*, const wchar_t*) override {}
    void notifyListeners() override {}
    void setGetParamFunction(GetParamFunction) override {}
    void setSetParamsFunction(SetParamsFunction) override {}
    void setEraseParamsFunction(EraseParamsFunction) override {}

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_values;
};

class VoiceSwitchConfig : public testsupport::ProbeModule {
public:
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        ProbeModule::configure(items);
        m_service = std::make_shared<ItemConfigParams>(items);
    }
    // Before the display's module looks for it.
    void registerServices() override {
        getServiceDirectory()->registerService(ConfigParamSvcV1::REGISTRATION_NAME, m_service);
    }
    void shutdown() override {
        if (m_service)
            getServiceDirectory()->deregisterService(m_service);
    }

protected:
    void probe() override { m_report.add("registered"); }

private:
    std::shared_ptr<ItemConfigParams> m_service;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(VoiceSwitchConfig);
