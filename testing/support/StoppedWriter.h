// A writer of another process stopped in the middle of a file: a forked child that opened the
// foundation's temporary file beside a target (IncomingFile), wrote part of it and waits. Killed,
// it is a writer killed mid-write; left running, a live one.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "testing/support/ChildProcess.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace testsupport {

struct StoppedWriter {
    ChildProcess process;
    std::string temporary; // the child's temporary file; empty when it could not make one
};

inline StoppedWriter stopWriterMidFile(const std::string& target) {
    StoppedWriter stopped;
    int ends[2];
    if (::pipe(ends) != 0)
        return stopped;
    stopped.process = ChildProcess::fork([&] {
        ::close(ends[0]);
        DidaruzuDovodoro::OSIL::IncomingFile file = DidaruzuDovodoro::OSIL::IncomingFile::create(target);
        if (!file || !file.write("torn", 4))
            return 1;
        const std::string& path = file.receivingPath();
        if (::write(ends[1], path.data(), path.size()) != static_cast<ssize_t>(path.size()))
            return 1;
        ::close(ends[1]);
        for (;;)
            ::pause();
    });
    ::close(ends[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            stopped.temporary.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    return stopped;
}

} // namespace testsupport
