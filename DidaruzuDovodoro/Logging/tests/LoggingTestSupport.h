// Test helpers: console capture, a synchronous capturing appender and an asynchronous one
// whose writes can be held back.
#pragma once

#include "DidaruzuDovodoro/Logging/AppenderBase.h"
#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::loggingtest {

// "LEVEL|logger|message"
inline std::string describe(const LoggingEvent& e) {
    return OSIL::narrow(Logger::translateLogLevelToString(e.getLevel())) + "|" +
           OSIL::narrow(e.getLoggerName()) + "|" + OSIL::narrow(e.getMessage());
}

// Captures the console lines of the logging framework for the lifetime of the object.
class ConsoleCapture {
public:
    ConsoleCapture() {
        setConsoleLineSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
            m_added.notify_all();
        });
    }
    ~ConsoleCapture() { setConsoleLineSink({}); }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    size_t count(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& l : m_lines) {
            n += l == line ? 1 : 0;
        }
        return n;
    }
    size_t countContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& l : m_lines) {
            n += l.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // Waits (bounded) until a line containing part has been written.
    bool waitContaining(const std::string& part, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_added.wait_for(lock, bound, [&] {
            for (const auto& l : m_lines) {
                if (l.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_lines;
};

// Records every event it is handed, synchronously; may throw on demand.
class CapturingAppender : public AppenderBase {
public:
    explicit CapturingAppender(std::wstring name = L"Capture") { setName(std::move(name)); }
    ~CapturingAppender() override { m_bClosed = true; }

    void doAppend(const LoggingEvent& event) override {
        if (event.getLevel() < getThreshold()) {
            return;
        }
        if (throwOnAppend) {
            throw std::runtime_error("appender failure");
        }
        append(event);
    }
    void flush() override { ++flushCount; }
    void close() override { m_bClosed = true; }
    void append(const LoggingEvent& event) override {
        records.push_back(describe(event));
        threadIds.push_back(event.getThreadId());
        tickCounts.push_back(event.getTickCount());
    }

    std::vector<std::string> records;
    std::vector<uint32_t> threadIds;
    std::vector<uint32_t> tickCounts;
    int flushCount = 0;
    bool throwOnAppend = false;
};

// An asynchronous appender that records what its worker writes. While the gate is closed the
// worker blocks inside append, so the test controls how full the queue is.
class GatedAsyncAppender : public AsyncAppenderBase {
public:
    explicit GatedAsyncAppender(uint32_t queueLength, std::wstring name = L"Gated")
        : AsyncAppenderBase(queueLength) {
        setName(std::move(name));
    }
    ~GatedAsyncAppender() override {
        openGate();
        close();
    }

    void append(const LoggingEvent& event) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_gateOpen; });
        if (describe(event).find("|boom") != std::string::npos) {
            throw std::runtime_error("boom");
        }
        m_records.push_back(describe(event));
        m_changed.notify_all();
    }

    void closeGate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = true;
        m_changed.notify_all();
    }
    // Waits (bounded) until the worker has entered append n times in all.
    bool waitEntered(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entered >= n; });
    }
    // Waits (bounded) until n records have been written.
    bool waitRecords(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_records.size() >= n; });
    }
    std::vector<std::string> records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    int m_entered = 0;
    std::vector<std::string> m_records;
};

// A stack event for feeding appenders directly.
struct TestEvent {
    TestEvent(int level, std::wstring message, std::wstring logger = L"TEST")
        : message(std::move(message)), logger(std::move(logger)),
          event(1234, 42, level, this->message.c_str(), this->logger.c_str()) {}
    std::wstring message;
    std::wstring logger;
    LoggingEvent event;
};

} // namespace DidaruzuDovodoro::loggingtest
