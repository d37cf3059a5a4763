// Assertion report and the debugger-output sink.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {
// Formats failed assertions into one line of text and hands it to a single output path: the
// installed sink if there is one, otherwise a file named by the environment or standard error. The
// mutex covers both replacing the sink and calling it, so a sink is never swapped out while it
// runs.
std::mutex g_sinkMutex;
std::function<void(const std::wstring&)>& sink() {
    static std::function<void(const std::wstring&)> s;
    return s;
}
} // namespace

void setDebugOutputSink(std::function<void(const std::wstring&)> newSink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink() = std::move(newSink);
}

void writeDebugOutput(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (sink()) {
            // Runs with g_sinkMutex held, which is not recursive: a sink must not call
            // writeDebugOutput, setDebugOutputSink or OSIL_Assert.
            sink()(text);
            return;
        }
    }
    const std::string bytes = narrow(text);
    int fd = STDERR_FILENO;
    const char* path = std::getenv("BRONTHEIM_DEBUG_OUTPUT");
    if (path != nullptr && *path != '\0') {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file that cannot be opened does not lose the report; it goes to standard error.
            fd = STDERR_FILENO;
        }
    }
    // One write per report, so concurrent reports do not interleave.
    [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (fd != STDERR_FILENO) {
        ::close(fd);
    }
}

void OSIL_Assert(const char* expression, const char* file, int line) {
    char buffer[2048];
    const int needed = std::snprintf(buffer, sizeof buffer, "%lu: OSIL_Assert(%s): FILE: %s LINE: %d\r\n",
                                     static_cast<unsigned long>(getTickCount()), expression ? expression : "",
                                     file ? file : "", line);
    // snprintf returns the length the whole text needs, so 2048 or more means it was cut, with the
    // terminator at index 2047.
    if (needed >= static_cast<int>(sizeof buffer)) {
        // Cut to 2047 characters, but keep the line end so the report stays one line.
        buffer[sizeof buffer - 3] = '\r';
        buffer[sizeof buffer - 2] = '\n';
    }
    writeDebugOutput(widen(buffer));
}

} // namespace DidaruzuDovodoro::OSIL
