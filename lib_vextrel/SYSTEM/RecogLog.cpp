// The recognizer log queue and its delivering thread.
#include "lib_vextrel/SYSTEM/RecogLog.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace DidaruzuDovodoro {

// The thread that hands queued lines to the callback.
class LogCallbackThread : public OSIL::Thread {
public:
    LogCallbackThread()
        : OSIL::Thread(std::make_shared<NullLogger>(L"Null Logger"), "RECOG Logging Callback",
                       OSIL::Thread::NORMAL),
          m_finished(true, false) {}
    ~LogCallbackThread() override = default;

    void requestStop() { m_stop = 1; }
    bool waitFinished(uint32_t timeoutMs) { return m_finished.waitForSingle(timeoutMs); }

protected:
    uint32_t run() override;

private:
    std::atomic<unsigned char> m_stop{0};
    OSIL::Event m_finished;
};

} // namespace DidaruzuDovodoro

namespace {

constexpr uint32_t LINE_WAIT_MS = 100;
constexpr uint32_t STOP_WAIT_MS = 1000;

struct LogQueue {
    std::mutex mutex;
    std::deque<std::string> lines;
    OSIL::Event notEmpty{true, false};
    bool threaded = true;
    RECOG_LOG_CALLBACK callback = nullptr;
    std::unique_ptr<DidaruzuDovodoro::LogCallbackThread> thread;
    std::mutex threadMutex; // starting and stopping the thread; never taken under mutex
};

LogQueue& queue() {
    static LogQueue* q = new LogQueue; // the delivering thread may outlive static destruction
    return *q;
}

std::string withoutTrailingLineFeeds(std::string line) {
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

void deliver(RECOG_LOG_CALLBACK callback, const std::string& line) {
    if (callback)
        callback(withoutTrailingLineFeeds(line).c_str());
}

// Takes the front line for delivery; false when none waits.
bool takeFront(std::string& line, RECOG_LOG_CALLBACK& callback) {
    LogQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.lines.empty()) {
        q.notEmpty.reset();
        return false;
    }
    line = std::move(q.lines.front());
    q.lines.pop_front();
    if (q.lines.empty())
        q.notEmpty.reset();
    callback = q.callback;
    return true;
}

void startThreadLocked(LogQueue& q) {
    if (q.thread)
        return;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.thread.reset(new DidaruzuDovodoro::LogCallbackThread);
    }
    q.thread->resume();
}

void stopThreadLocked(LogQueue& q) {
    std::unique_ptr<DidaruzuDovodoro::LogCallbackThread> thread;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        thread = std::move(q.thread);
    }
    if (!thread)
        return;
    thread->requestStop();
    thread->waitFinished(STOP_WAIT_MS);
}

} // namespace

uint32_t DidaruzuDovodoro::LogCallbackThread::run() {
    LogQueue& q = queue();
    while (!m_stop) {
        if (!q.notEmpty.waitForSingle(LINE_WAIT_MS))
            continue;
        std::string line;
        RECOG_LOG_CALLBACK callback = nullptr;
        if (takeFront(line, callback))
            deliver(callback, line);
    }
    m_finished.set();
    return 0;
}

namespace Vextrel::RecogLog {

void postMessage(const char* message, size_t length) {
    char prefix[PREFIX_BYTES];
    RECOG_formatLogPrefix(prefix, sizeof prefix);
    std::string line = std::string(prefix) + "   " + std::string(message, length);
    if (line.size() > LINE_BYTES - 1)
        line.resize(LINE_BYTES - 1);
    RECOG_postLogLine(line.c_str());
}

size_t queuedLines() {
    LogQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.lines.size();
}

} // namespace Vextrel::RecogLog

extern "C" {

void RECOG_formatLogPrefix(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const OSIL::SystemTime now = OSIL::getSystemLocalTime();
    const auto result = fmt::format_to_n(buffer, size - 1, "{}-{}-{} {}:{:02}:{:02}.{:03} TID:{:x}", now.year,
                                         now.month, now.day, now.hour, now.minute, now.second,
                                         now.milliseconds, OSIL::getCurrentThreadId());
    buffer[std::min(result.size, size - 1)] = '\0';
}

void RECOG_postLogLine(const char* line) {
    if (!line)
        return;
    LogQueue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.threaded) {
        const RECOG_LOG_CALLBACK callback = q.callback;
        lock.unlock();
        deliver(callback, line);
        return;
    }
    if (!q.thread && q.lines.size() >= Vextrel::RecogLog::UNDELIVERED_LIMIT)
        q.lines.pop_front();
    q.lines.emplace_back(line);
    q.notEmpty.set();
}

void RECOG_setLogCallback(RECOG_LOG_CALLBACK callback) {
    LogQueue& q = queue();
    std::lock_guard<std::mutex> threadLock(q.threadMutex);
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.callback = callback;
    }
    if (!callback)
        stopThreadLocked(q);
    else
        startThreadLocked(q);
}

void RECOG_setLogThreadMode(bool on) {
    LogQueue& q = queue();
    std::lock_guard<std::mutex> threadLock(q.threadMutex);
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.threaded == on)
            return;
        q.threaded = on;
    }
    if (on) {
        startThreadLocked(q);
        return;
    }
    stopThreadLocked(q);
    std::lock_guard<std::mutex> lock(q.mutex);
    for (const std::string& line : q.lines)
        deliver(q.callback, line);
    q.lines.clear();
    q.notEmpty.reset();
}

} // extern "C"
