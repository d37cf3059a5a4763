// A probe module for the display's host tests: enters its item "Device.Type" into the host's
// environment before the display's module reads it, so that the host shows the frame of that
// device type (nothing in the shipped data root names one).
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "testing/support/ProbeModule.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace {

class DeviceType : public testsupport::ProbeModule {
public:
    // Every module's services are registered before any module runs: the display reads the
    // device type in its run phase.
    void registerServices() override {
        using DidaruzuDovodoro::EnvironmentConfigServiceV1;
        const auto environment = DidaruzuDovodoro::lookupService<EnvironmentConfigServiceV1>(
            getServiceDirectory(), EnvironmentConfigServiceV1::REGISTRATION_NAME);
        if (!environment) {
            m_report.add("no environment");
            return;
        }
        environment->addStaticValue(L"Device.Type", item(L"Device.Type"));
        m_report.add("device type " + DidaruzuDovodoro::OSIL::narrow(item(L"Device.Type")));
    }

protected:
    // Its work is done by then.
    void probe() override {}
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(DeviceType);
