// Service "PelterdockConfigServiceV1": the charger's configuration over the serial configuration
// link. Its presence gives that link "COM1:" in maintenance mode.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

class PelterdockConfigServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"PelterdockConfigServiceV1";

    // After a response of the management server.
    virtual void notifyResponseReceived() = 0;
    // True when the charger's configuration data is not valid.
    virtual bool isConfigBad() = 0;
    // The virtual channel of the link ("SerialConfig").
    virtual void setCommChannelName(const std::wstring& name) = 0;
};
