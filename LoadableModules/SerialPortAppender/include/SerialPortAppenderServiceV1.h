// Service "SerialPortAppenderServiceV1": names the comm channel that the serial log goes to.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

class SerialPortAppenderServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"SerialPortAppenderServiceV1";

    ~SerialPortAppenderServiceV1() override = default;
    // A virtual channel name of the comm channel manager ("Debug"); any thread may call it.
    virtual void setCommChannelName(const std::wstring& name) = 0;
};
