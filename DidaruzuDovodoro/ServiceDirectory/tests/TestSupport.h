// Test helpers: a logger that records its lines, a logger registry handing it out, a temporary folder.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace DidaruzuDovodoro::testing {

struct LogLine {
    LogLevel level;
    std::wstring text;
    bool operator==(const LogLine&) const = default;
};

class CapturingLogger : public Logger {
public:
    std::wstring getName() const override { return L"ServiceDirectoryV1"; }

    void fatal(const wchar_t* text) override { add(LOG_LEVEL_FATAL, text); }
    void fatal(const std::wstring& text) override { add(LOG_LEVEL_FATAL, text); }
    void error(const wchar_t* text) override { add(LOG_LEVEL_ERROR, text); }
    void error(const std::wstring& text) override { add(LOG_LEVEL_ERROR, text); }
    void perf(const wchar_t* text) override { add(LOG_LEVEL_PERF, text); }
    void perf(const std::wstring& text) override { add(LOG_LEVEL_PERF, text); }
    void warn(const wchar_t* text) override { add(LOG_LEVEL_WARN, text); }
    void warn(const std::wstring& text) override { add(LOG_LEVEL_WARN, text); }
    void info(const wchar_t* text) override { add(LOG_LEVEL_INFO, text); }
    void info(const std::wstring& text) override { add(LOG_LEVEL_INFO, text); }
    void debug(const wchar_t* text) override { add(LOG_LEVEL_DEBUG, text); }
    void debug(const std::wstring& text) override { add(LOG_LEVEL_DEBUG, text); }

    std::shared_ptr<Logger> getSubLogger(const std::wstring&) override { return nullptr; }
    bool isLoggingEnabled() override { return enabled; }

    std::vector<LogLine> takeLines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lines, {});
    }

    bool enabled = true;
    // Runs on every line, on the logging thread, before the line is stored.
    std::function<void(const LogLine&)> onLine;

private:
    void add(LogLevel level, std::wstring text) {
        LogLine line{level, std::move(text)};
        if (onLine)
            onLine(line);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

class FakeLoggerRegistry : public LoggerRegistryServiceV1 {
public:
    explicit FakeLoggerRegistry(std::shared_ptr<Logger> logger) : m_logger(std::move(logger)) {}

    std::shared_ptr<Logger> getLogger(const std::wstring& name) override {
        requestedNames.push_back(name);
        return m_logger;
    }

    std::vector<std::wstring> requestedNames;

private:
    std::shared_ptr<Logger> m_logger;
};

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "svcdir-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder as wide text ending with '/'.
    std::wstring folder() const { return m_path.wstring() + L"/"; }

private:
    std::filesystem::path m_path;
};

} // namespace DidaruzuDovodoro::testing
