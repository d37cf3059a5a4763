// A probe module for the language change host test: registers a configuration parameter service
// whose parameters are the module's own items (enableVoiceSwitchMenu, ...), so that the frame's
// tools menu offers the language change.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "testing/support/ProbeModule.h"

#include <map>
#include <memory>
#include <string>

namespace {

class VoiceSwitchConfig : public testsupport::ProbeModule {
public:
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        ProbeModule::configure(items);
        // Read only after start-up, from one thread at a time.
        m_service = std::make_shared<ConfigParamSvcStub>();
        m_service->params = items;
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
    std::shared_ptr<ConfigParamSvcStub> m_service;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(VoiceSwitchConfig);
