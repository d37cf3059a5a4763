/*
 * Sets an appender up completely before the registry receives it, and closes it before the
 * registry lets it go.
 */
#include "Main/Host/HostAppenders.h"

#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"

namespace DidaruzuDovodoro::HostAppenders {

void install(AppenderRegistryServiceV1& services, const std::shared_ptr<AppenderBase>& appender,
             const wchar_t* name, const std::wstring& threshold,
             const std::function<void(AppenderBase&)>& beforeRegistering) {
    appender->setName(name);
    appender->setThreshold(Logger::translateStringToLogLevel(threshold, LOG_LEVEL_OFF));
    try {
        if (beforeRegistering)
            beforeRegistering(*appender);
        services.addAppender(appender);
    } catch (...) {
        // An exception from beforeRegistering lands here too, so the appender is closed even when
        // the registry never saw it.
        appender->close();
        throw;
    }
}

void uninstall(AppenderRegistryServiceV1& services, std::shared_ptr<AppenderBase> appender) {
    appender->close();
    services.removeAppender(appender);
}

} // namespace DidaruzuDovodoro::HostAppenders
