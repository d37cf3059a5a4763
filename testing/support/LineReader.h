// Lines from a descriptor (a child's output pipe, a socket), each read within a bound.
#pragma once

#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace testsupport {

class LineReader {
public:
    explicit LineReader(int fd = -1) : m_fd(fd) {}
    void setDescriptor(int fd) { m_fd = fd; }

    // The next line without its newline; none when the bound passes or the descriptor ends first.
    std::optional<std::string> next(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

} // namespace testsupport
