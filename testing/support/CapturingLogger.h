// A logger for tests that keeps every line (level, text and the name of the logger that wrote it),
// can be switched off, can hand out sub-loggers writing into the same lines, and lets a test wait
// for a line to arrive.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct LogLine {
    DidaruzuDovodoro::LogLevel level;
    std::wstring text;
    std::wstring logger{}; // getName() of the logger that wrote the line
    // Level and text only, so that expected lines can be written as {level, text}.
    bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

class CapturingLogger : public DidaruzuDovodoro::Logger,
                        public std::enable_shared_from_this<CapturingLogger> {
public:
    using Record = LogLine;

    // What getSubLogger hands out.
    enum class SubLoggers {
        None,   // nullptr
        Self,   // this logger
        Shared, // a logger named "<name>.<suffix>" writing into this logger's lines
    };

    struct Options {
        std::wstring name = L"capture";
        bool enabled = true;
        SubLoggers subLoggers = SubLoggers::None;
    };

    explicit CapturingLogger(bool enabled = true) : CapturingLogger(Options{.enabled = enabled}) {}
    explicit CapturingLogger(Options options)
        : enabled(options.enabled), m_name(std::move(options.name)), m_subLoggers(options.subLoggers),
          m_store(std::make_shared<Store>()) {}

    std::wstring getName() const override { return m_name; }
    bool isLoggingEnabled() override { return enabled; }
    std::shared_ptr<DidaruzuDovodoro::Logger> getSubLogger(const std::wstring& suffix) override {
        switch (m_subLoggers) {
        case SubLoggers::Self:
            return shared_from_this();
        case SubLoggers::Shared: {
            const std::wstring name = m_name + L"." + suffix;
            {
                std::lock_guard<std::mutex> lock(m_store->mutex);
                m_store->childNames.push_back(name);
            }
            return namedLogger(name);
        }
        case SubLoggers::None:
            break;
        }
        return nullptr;
    }

    // A logger of that name writing into this logger's lines, handing out sub-loggers as this one does.
    std::shared_ptr<CapturingLogger> namedLogger(const std::wstring& name) {
        return std::shared_ptr<CapturingLogger>(new CapturingLogger(name, m_subLoggers, m_store));
    }

    void fatal(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_FATAL, text); }
    void fatal(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_FATAL, text); }
    void error(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_ERROR, text); }
    void error(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_ERROR, text); }
    void perf(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_PERF, text); }
    void perf(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_PERF, text); }
    void warn(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_WARN, text); }
    void warn(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_WARN, text); }
    void info(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_INFO, text); }
    void info(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_INFO, text); }
    void debug(const wchar_t* text) override { add(DidaruzuDovodoro::LOG_LEVEL_DEBUG, text); }
    void debug(const std::wstring& text) override { add(DidaruzuDovodoro::LOG_LEVEL_DEBUG, text); }

    // Every line so far, in order.
    std::vector<LogLine> records() const {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return m_store->lines;
    }
    // Every line so far; forgets them.
    std::vector<LogLine> takeLines() {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return std::exchange(m_store->lines, {});
    }
    // Texts of the lines at one level, in order.
    std::vector<std::wstring> texts(DidaruzuDovodoro::LogLevel level) const {
        std::vector<std::wstring> result;
        for (const LogLine& line : records()) {
            if (line.level == level)
                result.push_back(line.text);
        }
        return result;
    }
    // True when some line at the level equals text.
    bool has(int level, const std::wstring& text) const { return count(level, text) > 0; }
    // True when some line at any level contains the fragment.
    bool contains(const std::wstring& fragment) const { return count(fragment) > 0; }
    // Every line so far as "LEVEL text" (level names as the log files write them, unpadded).
    std::vector<std::wstring> lines() const {
        std::vector<std::wstring> result;
        for (const LogLine& line : records())
            result.push_back(DidaruzuDovodoro::Logger::translateLogLevelToString(line.level) + L" " +
                             line.text);
        return result;
    }
    // Lines that, as "LEVEL text", contain the fragment.
    size_t countLines(const std::wstring& fragment) const {
        size_t n = 0;
        for (const std::wstring& line : lines())
            n += line.find(fragment) != std::wstring::npos;
        return n;
    }
    bool containsLine(const std::wstring& fragment) const { return countLines(fragment) > 0; }
    // True when some line reads "LEVEL text" whole.
    bool has(const std::wstring& levelAndText) const {
        for (const std::wstring& line : lines())
            if (line == levelAndText)
                return true;
        return false;
    }
    // Lines at the level equal to text.
    size_t count(int level, const std::wstring& text) const {
        size_t n = 0;
        for (const LogLine& line : records())
            n += line.level == level && line.text == text;
        return n;
    }
    // Lines at the level containing the fragment.
    size_t countContaining(int level, const std::wstring& fragment) const {
        size_t n = 0;
        for (const LogLine& line : records())
            n += line.level == level && line.text.find(fragment) != std::wstring::npos;
        return n;
    }
    // Lines at any level equal to text.
    size_t countEqual(const std::wstring& text) const {
        size_t n = 0;
        for (const LogLine& line : records())
            n += line.text == text;
        return n;
    }
    // Lines at any level containing the fragment.
    size_t count(const std::wstring& fragment) const {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return containing(fragment);
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return m_store->lines.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        m_store->lines.clear();
    }
    // All texts, one a line, for failure messages.
    std::wstring dump() const {
        std::wstring out;
        for (const LogLine& line : records())
            out += line.text + L"\n";
        return out;
    }
    // Names of the sub-loggers handed out (SubLoggers::Shared), in order.
    std::vector<std::wstring> loggerNames() const {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return m_store->childNames;
    }

    // Waits until at least `times` lines contain the fragment.
    bool waitFor(const std::wstring& fragment, size_t times = 1,
                 std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
        std::unique_lock<std::mutex> lock(m_store->mutex);
        return m_store->added.wait_for(lock, bound, [&] { return containing(fragment) >= times; });
    }
    // Waits (two seconds unless told) for a line containing the fragment.
    bool waitForText(const std::wstring& fragment,
                     std::chrono::milliseconds bound = std::chrono::seconds(2)) {
        return waitFor(fragment, 1, bound);
    }

    std::atomic<bool> enabled;
    // Runs on every line, on the logging thread, before the line is stored.
    std::function<void(const LogLine&)> onLine;

private:
    struct Store {
        std::mutex mutex;
        std::condition_variable added;
        std::vector<LogLine> lines;
        std::vector<std::wstring> childNames;
    };

    CapturingLogger(std::wstring name, SubLoggers subLoggers, std::shared_ptr<Store> store)
        : enabled(true), m_name(std::move(name)), m_subLoggers(subLoggers), m_store(std::move(store)) {}

    // Caller holds the store's mutex.
    size_t containing(const std::wstring& fragment) const {
        size_t n = 0;
        for (const LogLine& line : m_store->lines)
            n += line.text.find(fragment) != std::wstring::npos;
        return n;
    }

    void add(DidaruzuDovodoro::LogLevel level, std::wstring text) {
        LogLine line{level, std::move(text), m_name};
        if (onLine)
            onLine(line);
        {
            std::lock_guard<std::mutex> lock(m_store->mutex);
            m_store->lines.push_back(std::move(line));
        }
        m_store->added.notify_all();
    }

    const std::wstring m_name;
    const SubLoggers m_subLoggers;
    std::shared_ptr<Store> m_store;
};

} // namespace testsupport
