// The three logging services in one object; all state is process-wide.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/LoggerControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"

namespace DidaruzuDovodoro {

class LoggingServicesImpl : public AppenderRegistryServiceV1,
                            public LoggerRegistryServiceV1,
                            public LoggerControlServiceV1 {
public:
    void addAppender(std::shared_ptr<AppenderBase> appender) override;
    void removeAppender(std::shared_ptr<AppenderBase> appender) override;

    std::shared_ptr<Logger> getLogger(const std::wstring& name) override;

    // Both transitions are logged at INFO through the logger "GLOBAL".
    void setLoggingLevel(int level) override;
    void flushAllAppenders() override;
};

} // namespace DidaruzuDovodoro
