// A TCP listener of another local user on a loopback port, for tests of the links this process
// makes to servers on this machine: a forked copy of the test drops to OTHER_USER, binds the port
// (reused at once after the last holder) and takes every connection, keeping what each sends; the
// test hears of each connection and of its bytes through a pipe. It can speak as a server taking
// the port would: a greeting on each connection, an answer to every line, a reply to a request's
// head (bytes up to a blank line). Skip where otherUserUnavailable() says why.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LineReader.h"
#include "testing/support/OtherUser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class OtherUserListener {
public:
    // What it sends, each when not empty.
    struct Answers {
        std::string greeting{};  // at the accept
        std::string everyLine{}; // after each line end received
        std::string afterHead{}; // once, after the first blank line (an HTTP request's head)
    };

    // port 0: a free one.
    explicit OtherUserListener(uint16_t port = 0) : OtherUserListener(port, Answers()) {}
    OtherUserListener(uint16_t port, const Answers& answers) {
        const std::optional<OtherUserIds> ids = otherUserIds();
        int pipe[2];
        if (!ids || ::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        m_child = ChildProcess::fork([&] {
            ::close(pipe[0]);
            return serve(*ids, port, answers, pipe[1]);
        });
        ::close(pipe[1]);
        m_reports = pipe[0];
        m_lines.setDescriptor(m_reports);
        const std::optional<std::string> first = m_lines.next(std::chrono::seconds(10));
        if (first && first->rfind("L ", 0) == 0)
            m_port = static_cast<uint16_t>(std::stoi(first->substr(2)));
    }
    ~OtherUserListener() {
        m_child.kill();
        if (m_reports >= 0)
            ::close(m_reports);
    }
    OtherUserListener(const OtherUserListener&) = delete;
    OtherUserListener& operator=(const OtherUserListener&) = delete;

    // 0 when it could not listen.
    uint16_t port() const { return m_port; }
    // Connections taken so far, and those of them that have ended.
    unsigned connections() {
        drain();
        return m_connections;
    }
    unsigned ended() {
        drain();
        return m_ended;
    }
    // Everything received so far, the connections' bytes one after the other: all of a connection's
    // once it has ended.
    std::string received() {
        drain();
        return m_received;
    }
    // True once at least count connections were taken, within the bound.
    bool awaitConnections(unsigned count, std::chrono::milliseconds bound) {
        return awaitReports([&] { return m_connections >= count; }, bound);
    }
    // True once at least count connections have ended (by their peer), within the bound.
    bool awaitEnded(unsigned count, std::chrono::milliseconds bound) {
        return awaitReports([&] { return m_ended >= count; }, bound);
    }
    // Gives the port up (the listener ends).
    void stop() { m_child.kill(); }

private:
    // The forked copy: from here on only system calls, on fixed buffers.
    static int serve(const OtherUserIds& ids, uint16_t port, const Answers& answers, int out) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
            ::setresuid(ids.uid, ids.uid, ids.uid) != 0)
            return 3;
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 4;
        char line[2 * 4096 + 8];
        int used = ::snprintf(line, sizeof line, "L %u\n", unsigned(ntohs(address.sin_port)));
        if (::write(out, line, static_cast<size_t>(used)) != used)
            return 5;
        struct Open {
            int fd;
            bool answered;
            char tail[4]; // the last bytes seen, for a blank line across reads
        };
        std::vector<Open> open;
        open.reserve(256);
        std::vector<pollfd> entries;
        entries.reserve(257);
        for (;;) {
            entries.assign({{listener, POLLIN, 0}});
            for (const Open& connection : open)
                entries.push_back({connection.fd, POLLIN, 0});
            if (::poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR)
                return 6;
            for (std::size_t i = open.size(); i-- > 0;) {
                if (entries[i + 1].revents == 0)
                    continue;
                char data[4096];
                const ssize_t got = ::recv(open[i].fd, data, sizeof data, 0);
                if (got <= 0) {
                    ::close(open[i].fd);
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                    if (::write(out, "E\n", 2) != 2)
                        return 7;
                    continue;
                }
                static const char* DIGITS = "0123456789abcdef";
                line[0] = 'B';
                line[1] = ' ';
                for (ssize_t b = 0; b < got; ++b) {
                    line[2 + 2 * b] = DIGITS[static_cast<unsigned char>(data[b]) >> 4];
                    line[3 + 2 * b] = DIGITS[static_cast<unsigned char>(data[b]) & 15];
                }
                line[2 + 2 * got] = '\n';
                if (::write(out, line, static_cast<size_t>(3 + 2 * got)) < 0)
                    return 7;
                for (ssize_t b = 0; b < got; ++b) {
                    std::memmove(open[i].tail, open[i].tail + 1, 3);
                    open[i].tail[3] = data[b];
                    if (data[b] == '\n')
                        sendText(open[i].fd, answers.everyLine);
                    if (!open[i].answered && std::memcmp(open[i].tail, "\r\n\r\n", 4) == 0) {
                        open[i].answered = true;
                        sendText(open[i].fd, answers.afterHead);
                    }
                }
            }
            if ((entries[0].revents & POLLIN) != 0) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd >= 0) {
                    open.push_back({fd, false, {}});
                    if (::write(out, "C\n", 2) != 2)
                        return 7;
                    sendText(fd, answers.greeting);
                }
            }
        }
    }

    static void sendText(int fd, const std::string& text) {
        if (!text.empty()) {
            [[maybe_unused]] const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
    }

    bool readReport(std::chrono::milliseconds bound) {
        const std::optional<std::string> line = m_lines.next(bound);
        if (!line)
            return false;
        if (*line == "C")
            ++m_connections;
        else if (*line == "E")
            ++m_ended;
        else if (line->rfind("B ", 0) == 0)
            for (std::size_t i = 2; i + 1 < line->size(); i += 2)
                m_received.push_back(static_cast<char>(std::stoi(line->substr(i, 2), nullptr, 16)));
        return true;
    }
    template <class Done> bool awaitReports(const Done& done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readReport(left))
                break;
        }
        return done();
    }
    // The reports written so far (LineReader reads only within a bound of a millisecond or more).
    void drain() {
        while (readReport(std::chrono::milliseconds(5))) {
        }
    }

    ChildProcess m_child;
    int m_reports = -1;
    LineReader m_lines;
    uint16_t m_port = 0;
    unsigned m_connections = 0;
    unsigned m_ended = 0;
    std::string m_received;
};

} // namespace testsupport
