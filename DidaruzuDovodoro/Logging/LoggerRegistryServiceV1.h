// Service "DidaruzuDovodoro::LoggerRegistryServiceV1": loggers by name.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class LoggerRegistryServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::LoggerRegistryServiceV1";

    ~LoggerRegistryServiceV1() override = default;
    // The registry's logger of that name, created on first request.
    virtual std::shared_ptr<Logger> getLogger(const std::wstring& name) = 0;
};

} // namespace DidaruzuDovodoro
