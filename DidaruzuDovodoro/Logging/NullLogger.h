// A logger that discards everything, for threads that must not log.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class NullLogger : public Logger {
public:
    explicit NullLogger(std::wstring name) : m_name(std::move(name)) {}

    std::wstring getName() const override { return m_name; }

    void fatal(const wchar_t*) override {}
    void fatal(const std::wstring&) override {}
    void error(const wchar_t*) override {}
    void error(const std::wstring&) override {}
    void perf(const wchar_t*) override {}
    void perf(const std::wstring&) override {}
    void warn(const wchar_t*) override {}
    void warn(const std::wstring&) override {}
    void info(const wchar_t*) override {}
    void info(const std::wstring&) override {}
    void debug(const wchar_t*) override {}
    void debug(const std::wstring&) override {}

    // A new null logger named by this name, a dot and the suffix; not entered in the registry.
    std::shared_ptr<Logger> getSubLogger(const std::wstring& suffix) override {
        return std::make_shared<NullLogger>(m_name + L"." + suffix);
    }

    bool isLoggingEnabled() override { return false; }

    // Level tests of a null logger: all false.
    virtual bool isFatalEnabled() { return false; }
    virtual bool isErrorEnabled() { return false; }
    virtual bool isPerfEnabled() { return false; }
    virtual bool isWarnEnabled() { return false; }
    virtual bool isInfoEnabled() { return false; }
    virtual bool isDebugEnabled() { return false; }

private:
    const std::wstring m_name;
};

} // namespace DidaruzuDovodoro
