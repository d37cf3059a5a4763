// A peer program driven by lines: commands written to its standard input, its lines read from its
// standard output, each within a bound; bytes travel in the lines as hexadecimal text.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LineReader.h"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

class LinePeer {
public:
    // Starts the program; its end is awaited (at most bound) when the peer goes.
    LinePeer(const std::vector<std::string>& argv, std::chrono::milliseconds bound) : m_bound(bound) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ChildOptions options;
        options.input = Redirect::descriptor(in[0]);
        options.output = Redirect::descriptor(out[1]);
        m_child = ChildProcess::start(argv, options);
        ::close(in[0]);
        ::close(out[1]);
        m_toChild = in[1];
        m_fromChild = out[0];
        m_lines.setDescriptor(m_fromChild);
    }
    ~LinePeer() {
        ::close(m_toChild);
        m_child.wait(m_bound);
        ::close(m_fromChild);
    }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(m_toChild, text.data(), text.size()) != ssize_t(text.size()))
            throw std::runtime_error("peer input");
    }
    // The next line, within the peer's bound or the one given.
    std::optional<std::string> next() { return m_lines.next(m_bound); }
    std::optional<std::string> next(std::chrono::milliseconds bound) { return m_lines.next(bound); }

private:
    std::chrono::milliseconds m_bound;
    ChildProcess m_child;
    int m_toChild = -1, m_fromChild = -1;
    LineReader m_lines;
};

} // namespace testsupport
