// Console diagnostic lines: one write(2) per line, or a sink installed by tests.
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {
// Guards the pointer in sink(); the flag below lets writeConsoleLine() skip the lock when no sink
// is installed.
std::mutex g_sinkMutex;
std::atomic<bool> g_hasSink{false};

using Sink = std::function<void(const std::string&)>;

std::shared_ptr<Sink>& sink() {
    // Allocated once and never deleted, so lines can still be written while static objects are
    // destroyed.
    static auto* s = new std::shared_ptr<Sink>();
    return *s;
}
} // namespace

void setConsoleLineSink(std::function<void(const std::string&)> newSink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // Must test newSink before the next line moves from it.
    g_hasSink.store(static_cast<bool>(newSink));
    sink() = newSink ? std::make_shared<Sink>(std::move(newSink)) : nullptr;
}

void discardConsoleLines() {
    setConsoleLineSink([](const std::string&) {});
}

void writeConsoleLine(std::string_view text) {
    if (g_hasSink.load(std::memory_order_acquire)) {
        std::shared_ptr<Sink> current;
        {
            // Only the copy is made under the lock. The sink runs outside it, so it may itself
            // write a line or replace the sink, and the copy keeps it alive meanwhile.
            std::lock_guard<std::mutex> lock(g_sinkMutex);
            current = sink();
        }
        // Null when the sink was removed after the flag was read; the line then goes to standard
        // output.
        if (current) {
            (*current)(std::string(text));
            return;
        }
    }
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace DidaruzuDovodoro
