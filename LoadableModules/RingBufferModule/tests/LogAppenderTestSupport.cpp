// Shared helpers of the log appender tests.
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "testing/support/TestDataRoot.h"

namespace appendertest {

namespace {
// Made before main, so nothing of the process sees the real home folder.
const bool g_rootMade = (testsupport::processDataRoot({.stem = "logappenders-test", .unset = {}}), true);
} // namespace

// The root is made by g_rootMade during static initialisation, with its stem; this call passes no
// options and only asks for the folder of that root.
const std::string& dataRoot() {
    return testsupport::processDataRoot().folder();
}

std::string makeFolder(const std::string& name) {
    return testsupport::makeFreshFolder(dataRoot(), name);
}

// The event gets text.c_str() of the member, not of the parameter, so the characters live as long
// as the event. Members are initialised in declaration order, so time and text must stay declared
// before event.
TimedEvent::TimedEvent(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms, uint32_t tick, int level,
                       const std::wstring& message)
    : time{2024, 5, 3, 17, hour, minute, second, ms}, text(message),
      event(time, tick, 1, level, text.c_str(), L"TEST") {}

ConsoleCapture::ConsoleCapture() {
    // The sink holds this, so it must not outlive the object; the destructor replaces it with an
    // empty one.
    DidaruzuDovodoro::setConsoleLineSink([this](const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        }
        m_added.notify_all();
    });
}

ConsoleCapture::~ConsoleCapture() {
    DidaruzuDovodoro::setConsoleLineSink({});
}

size_t ConsoleCapture::count(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    // Adds 0 or 1 per line, so a line that holds the part twice counts once.
    for (const std::string& line : m_lines)
        n += line.find(part) != std::string::npos;
    return n;
}

bool ConsoleCapture::waitFor(const std::string& part, size_t times, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before the first wait, so lines captured earlier count too. It
    // repeats the loop of count(), which would lock the already held m_mutex again.
    return m_added.wait_for(lock, bound, [&] {
        size_t n = 0;
        for (const std::string& line : m_lines)
            n += line.find(part) != std::string::npos;
        return n >= times;
    });
}

std::string ConsoleCapture::dump() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

} // namespace appendertest
