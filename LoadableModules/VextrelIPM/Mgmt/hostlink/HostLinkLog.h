// Log lines of the host link: composed only when the logger is there and logging is enabled.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <memory>
#include <sstream>
#include <string>

namespace Vextrel::HostLink {

enum class Level { Debug, Info, Warn, Error };

template <class... Parts>
void log(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, Level level, const Parts&... parts) {
    if (!DidaruzuDovodoro::isLoggingOn(logger))
        return;
    std::ostringstream text;
    (text << ... << parts);
    const std::wstring line = DidaruzuDovodoro::OSIL::widen(text.str());
    switch (level) {
    case Level::Debug:
        logger->debug(line);
        break;
    case Level::Info:
        logger->info(line);
        break;
    case Level::Warn:
        logger->warn(line);
        break;
    case Level::Error:
        logger->error(line);
        break;
    }
}

} // namespace Vextrel::HostLink
