// A logger for tests that keeps every record and lets a test wait for one to arrive.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::testing {

class CapturingLogger : public Logger {
public:
    struct Record {
        LogLevel level;
        std::wstring text;
    };

    explicit CapturingLogger(bool enabled = true) : m_enabled(enabled) {}

    std::wstring getName() const override { return L"capture"; }
    std::shared_ptr<Logger> getSubLogger(const std::wstring&) override { return nullptr; }
    bool isLoggingEnabled() override { return m_enabled; }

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

    std::vector<Record> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    // Records of one level, in order.
    std::vector<std::wstring> texts(LogLevel level) const
    {
        std::vector<std::wstring> result;
        for (const Record& record : records()) {
            if (record.level == level)
                result.push_back(record.text);
        }
        return result;
    }

    // Waits up to two seconds for a record containing the text.
    bool waitForText(const std::wstring& part, std::chrono::milliseconds bound = std::chrono::seconds(2))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_added.wait_for(lock, bound, [&] {
            for (const Record& record : m_records) {
                if (record.text.find(part) != std::wstring::npos)
                    return true;
            }
            return false;
        });
    }

private:
    void add(LogLevel level, std::wstring text)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(Record{level, std::move(text)});
        }
        m_added.notify_all();
    }

    const bool m_enabled;
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Record> m_records;
};

} // namespace DidaruzuDovodoro::testing
