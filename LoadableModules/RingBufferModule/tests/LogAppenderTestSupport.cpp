// Shared helpers of the log appender tests.
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace appendertest {

namespace {

// Created before main, so nothing of the process sees the real home folder.
struct PrivateRoot {
    PrivateRoot() {
        char pattern[] = "/tmp/logappenders-test.XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        root = std::string(pattern) + "/";
        ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (root + "registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("logappenders" + std::to_string(::getpid())).c_str(), 1);
    }
    ~PrivateRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

PrivateRoot& privateRoot() {
    static PrivateRoot root;
    return root;
}

const bool g_rootMade = (privateRoot(), true);

} // namespace

const std::string& dataRoot() {
    return privateRoot().root;
}

std::string makeFolder(const std::string& name) {
    const std::string path = dataRoot() + name + "/";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

TimedEvent::TimedEvent(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms, uint32_t tick, int level,
                       const std::wstring& message)
    : time{2024, 5, 3, 17, hour, minute, second, ms}, text(message),
      event(time, tick, 1, level, text.c_str(), L"TEST") {}

ConsoleCapture::ConsoleCapture() {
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
    for (const std::string& line : m_lines)
        n += line.find(part) != std::string::npos;
    return n;
}

bool ConsoleCapture::waitFor(const std::string& part, size_t times, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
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
