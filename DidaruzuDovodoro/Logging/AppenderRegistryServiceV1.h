// Service "DidaruzuDovodoro::AppenderRegistryServiceV1": adds and removes appenders.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderBase.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>

namespace DidaruzuDovodoro {

class AppenderRegistryServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::AppenderRegistryServiceV1";
    ~AppenderRegistryServiceV1() override = default;
    // Throws std::runtime_error "Max appender number exceeded" or "Attempt to add NULL appender".
    virtual void addAppender(std::shared_ptr<AppenderBase> appender) = 0;
    virtual void removeAppender(std::shared_ptr<AppenderBase> appender) = 0;
};

} // namespace DidaruzuDovodoro
