// Registering and unregistering the host's own appenders.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class AppenderBase;
class AppenderRegistryServiceV1;

namespace HostAppenders {

// Names the appender, sets its threshold (a level name), runs beforeRegistering (when given) and
// registers it; an appender the registry refuses is closed and the exception passed on.
void install(AppenderRegistryServiceV1& services, const std::shared_ptr<AppenderBase>& appender,
             const wchar_t* name, const std::wstring& threshold,
             const std::function<void(AppenderBase&)>& beforeRegistering = {});
// Closes and unregisters the appender.
void uninstall(AppenderRegistryServiceV1& services, std::shared_ptr<AppenderBase> appender);

} // namespace HostAppenders

} // namespace DidaruzuDovodoro
