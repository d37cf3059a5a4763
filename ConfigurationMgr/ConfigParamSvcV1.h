// The configuration-parameter service of the voice-client module, as the configuration manager
// sees it: the listener it tells about changed parameters.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

// Registered in the service directory under "ConfigParamServiceV1". The configuration manager
// holds it weakly and calls it on the thread that changed the configuration, with the manager's
// own mutex held: an implementation must not wait for another thread that uses the manager.
class ConfigParamSvcV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* SERVICE_NAME = L"ConfigParamServiceV1";

    // After every setParamValue that stored a value; name and value are trimmed.
    virtual void paramValueChanged(const wchar_t* name, const wchar_t* value) = 0;
    // After a source was deleted, a file imported, or Configuration.txt read back.
    virtual void configurationChanged() = 0;
};
