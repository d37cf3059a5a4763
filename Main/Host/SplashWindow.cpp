// The splash window without a picture: show reports nothing shown, progress goes to the log.
#include "Main/Host/SplashWindow.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <mutex>

namespace DidaruzuDovodoro {

namespace {

std::mutex g_mutex;
std::shared_ptr<Logger> g_progressLogger;
} // namespace

// The window shows the program's "SPLASH" picture; without one there is nothing to show.
bool showSplash(unsigned) {
    return false;
}

void setProgress(unsigned position, unsigned maximum) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        logger = g_progressLogger;
    }
    BRONTHEIM_LOG(logger, debug, fmt::format(L"Progress {} of {}", position, maximum));
}

void hideSplash() {}

void setSplashProgressLogger(std::shared_ptr<Logger> logger) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_progressLogger = std::move(logger);
}

} // namespace DidaruzuDovodoro
