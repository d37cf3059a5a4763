// The logging services over the process-wide logging state.
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"

#include "DidaruzuDovodoro/Logging/LoggerImpl.h"
#include "DidaruzuDovodoro/Logging/LoggingState.h"

namespace DidaruzuDovodoro {

// Forwards the service calls to LoggingState and LoggerImpl and keeps no data of its own, so two
// instances act on the same state. Only setLoggingLevel adds logic: it uses the level as a mere
// on/off switch.
void LoggingServicesImpl::addAppender(std::shared_ptr<AppenderBase> appender) {
    LoggingState::addAppender(appender);
}

void LoggingServicesImpl::removeAppender(std::shared_ptr<AppenderBase> appender) {
    LoggingState::removeAppender(appender);
}

std::shared_ptr<Logger> LoggingServicesImpl::getLogger(const std::wstring& name) {
    return LoggerImpl::getLogger(name);
}

void LoggingServicesImpl::setLoggingLevel(int level) {
    // Read before the switch changes, so that repeating the current state logs nothing.
    const bool wasEnabled = LoggingState::isLoggingEnabled();
    if (level != LOG_LEVEL_OFF) {
        LoggingState::setLoggingEnabled(true);
        if (!wasEnabled) {
            LoggerImpl::getLogger(L"GLOBAL")->info(L"Logging Enabled.");
        }
    } else {
        // Mirrors the branch above: the message goes out while logging is still on.
        if (wasEnabled) {
            LoggerImpl::getLogger(L"GLOBAL")->info(L"Logging Disabled.");
        }
        LoggingState::setLoggingEnabled(false);
    }
}

void LoggingServicesImpl::flushAllAppenders() {
    LoggingState::flushAllAppenders();
}

} // namespace DidaruzuDovodoro
