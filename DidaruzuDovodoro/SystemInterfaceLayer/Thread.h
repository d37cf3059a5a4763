// A named OS thread with a priority, created suspended and let go by resume; its body is run().
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {

struct ThreadImpl;

class Thread {
public:
    enum Priority : int {
        LOWEST = 0,
        BELOW_NORMAL = 1,
        NORMAL = 2,
        ABOVE_NORMAL = 3,
        HIGHEST = 4,
        TIME_CRITICAL = 5,
    };

    // Both create the OS thread at once, held until resume(). Throws std::runtime_error
    // "Thread::start() failed to create thread." when it cannot be created.
    Thread(std::shared_ptr<Logger> logger, const std::string& name, int priority = NORMAL);
    Thread(std::shared_ptr<Logger> logger, const std::wstring& name, int priority = NORMAL);
    Thread(std::shared_ptr<Logger> logger, const char* name, int priority = NORMAL)
        : Thread(std::move(logger), std::string(name), priority) {}
    Thread(std::shared_ptr<Logger> logger, const wchar_t* name, int priority = NORMAL)
        : Thread(std::move(logger), std::wstring(name), priority) {}

    // Waits up to the join window (5000 ms) for a started thread; a thread still running then
    // is logged and left to finish on its own (threads are never killed).
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets the thread run; call it after the most derived constructor has finished. Once only.
    void resume();
    // The same as resume(), for callers that start their threads by this name.
    void start() { resume(); }
    // True when the thread ended within the time-out (INFINITE_WAIT: no limit) or never started.
    bool join(uint32_t timeoutMs = INFINITE_WAIT);
    // True while a started thread has not ended.
    bool isRunning() const;
    // What run() returned; from another thread this first waits for the end.
    uint32_t getExitCode();

    // The kernel id; waits, the first time, until the new thread has been scheduled.
    uint32_t getId() const;
    Priority getPriority() const;
    // Values outside LOWEST..TIME_CRITICAL are logged and ignored.
    void setPriority(int priority);
    // Replaces the logger unless the new one is empty.
    void setLogger(std::shared_ptr<Logger> logger);
    std::string getName() const;

    // Signalled when the thread has ended; may join a waitForMultipleObjects list.
    OSHandle getHandle() const;
    pthread_t getNativeHandle() const;

    static uint32_t getCurrentThreadId();
    // Ends the calling thread with exit code 0 (stack objects are unwound).
    [[noreturn]] static void exitCurrentThread();

    // How long the destructor waits for a started thread (tests shorten it).
    static void setDestructorJoinTimeout(uint32_t timeoutMs);
    static uint32_t getDestructorJoinTimeout();

protected:
    virtual uint32_t run() = 0;

    // A body that needs nothing of this object: the thread calls it instead of run(), so it
    // stays valid when the object is destroyed while the thread runs. Set it before resume().
    void setBody(std::function<uint32_t()> body);

private:
    void createOsThread(int priority);
    static void* threadEntry(void* arg);
    static bool isValidPriority(int priority);
    static void applyNice(uint32_t threadId, int priority);
    void logInvalidPriority(int priority);

    std::shared_ptr<ThreadImpl> m_impl;
};

} // namespace DidaruzuDovodoro::OSIL
