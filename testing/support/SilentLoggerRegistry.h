// A logger registry handing out null loggers, for service directories whose own log a test does
// not read.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"

#include <memory>
#include <string>

namespace testsupport {

class SilentLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring& name) override {
        return std::make_shared<DidaruzuDovodoro::NullLogger>(name);
    }
};

} // namespace testsupport
