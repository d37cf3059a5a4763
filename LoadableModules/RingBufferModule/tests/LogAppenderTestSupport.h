// Shared helpers of the log appender tests: a private data root per test process, console line
// capture, events with a chosen time, and file helpers.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggingEvent.h"
#include "testing/support/Files.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace appendertest {

// The data root of this test process ($BRONTHEIM_HOME, set before main), ending with '/'.
const std::string& dataRoot();
// A fresh empty folder below the data root, ending with '/'.
std::string makeFolder(const std::string& name);

using testsupport::readFile;
using testsupport::writeFile;

// An event at the given local time.
struct TimedEvent {
    TimedEvent(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms, uint32_t tick, int level,
               const std::wstring& message);
    DidaruzuDovodoro::OSIL::SystemTime time;
    std::wstring text;
    DidaruzuDovodoro::LoggingEvent event;
};

// Captures the framework's console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    size_t count(const std::string& part);
    // Waits until at least times lines contain the text.
    bool waitFor(const std::string& part, size_t times = 1,
                 std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
    std::string dump();

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_lines;
};

} // namespace appendertest
