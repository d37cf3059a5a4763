// Service "DidaruzuDovodoro::LoggerControlServiceV1": the logging switch and flushing.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

namespace DidaruzuDovodoro {

class LoggerControlServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::LoggerControlServiceV1";

    ~LoggerControlServiceV1() override = default;
    // OFF switches logging off, any other level switches it on; thresholds are untouched.
    virtual void setLoggingLevel(int level) = 0;
    virtual void flushAllAppenders() = 0;
};

} // namespace DidaruzuDovodoro
