// The process-wide logging state behind every logger: the appender list (at most 10), the
// logging switch and the appender lock that serialises every log call of the process.
#pragma once

#include <memory>
#include <vector>

namespace DidaruzuDovodoro {

class AppenderBase;

class LoggingState {
public:
    // Throws std::runtime_error "Max appender number exceeded" / "Attempt to add NULL appender";
    // an appender already registered is reported on the console and not added again.
    static void addAppender(const std::shared_ptr<AppenderBase>& appender);
    // Neither flushes nor closes the appender; its owner does that.
    static void removeAppender(const std::shared_ptr<AppenderBase>& appender);
    // Flushes every appender in registration order; all log calls wait meanwhile.
    static void flushAllAppenders();
    static std::vector<std::shared_ptr<AppenderBase>> getAppenders();

    static bool isLoggingEnabled();
    static void setLoggingEnabled(bool enabled);
};

} // namespace DidaruzuDovodoro
