// The registry logger: every log call builds an event and hands it to every registered appender.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <atomic>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class LoggerImpl : public Logger {
public:
    // The process-wide registry: the same name always yields the same logger.
    static std::shared_ptr<Logger> getLogger(const std::wstring& name);

    std::wstring getName() const override;

    void fatal(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_FATAL, text); }
    void fatal(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_FATAL, text.c_str()); }
    void error(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_ERROR, text); }
    void error(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_ERROR, text.c_str()); }
    void perf(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_PERF, text); }
    void perf(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_PERF, text.c_str()); }
    void warn(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_WARN, text); }
    void warn(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_WARN, text.c_str()); }
    void info(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_INFO, text); }
    void info(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_INFO, text.c_str()); }
    void debug(const wchar_t* text) override { logIfEnabled(LOG_LEVEL_DEBUG, text); }
    void debug(const std::wstring& text) override { logIfEnabled(LOG_LEVEL_DEBUG, text.c_str()); }

    // The registry logger named by this name, a dot and the suffix.
    std::shared_ptr<Logger> getSubLogger(const std::wstring& suffix) override;

    bool isLoggingEnabled() override;

    // Delivers one event on the calling thread, under the process-wide appender lock.
    void log(int level, const wchar_t* text);

    // The process-wide logging switch. Written under the appender lock; read without it, so a
    // call with logging off costs one load.
    static inline std::atomic<bool> s_loggingEnabled{true};

    // Only the registry creates loggers; public for std::make_shared.
    struct RegistryToken {
        explicit RegistryToken() = default;
    };
    LoggerImpl(RegistryToken, std::wstring name);

private:
    void logIfEnabled(int level, const wchar_t* text) {
        if (s_loggingEnabled.load(std::memory_order_relaxed)) {
            log(level, text);
        }
    }

    const std::wstring m_name;
};

} // namespace DidaruzuDovodoro
