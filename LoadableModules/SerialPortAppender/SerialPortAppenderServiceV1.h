// Service "SerialPortAppenderServiceV1": names the comm channel that the serial log goes to.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

inline constexpr wchar_t SERIAL_PORT_APPENDER_SERVICE_NAME[] = L"SerialPortAppenderServiceV1";

class SerialPortAppenderServiceV1 : public DidaruzuDovodoro::Service {
public:
    ~SerialPortAppenderServiceV1() override = default;
    // A virtual channel name of the comm channel manager ("Debug"); any thread may call it.
    virtual void setCommChannelName(const std::wstring& name) = 0;
};
