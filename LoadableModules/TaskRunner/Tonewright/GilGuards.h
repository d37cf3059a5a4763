// Scope guards of the interpreter lock: GilStateGuard enters the interpreter from any thread,
// GilReleaseGuard leaves it for the length of a call into the task.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace Tonewright {

// Enters the interpreter (PyGILState_Ensure) for the scope; guards nest freely on one thread.
// A thread's first entry gets a thread state that PyGILState_Release would destroy again at the
// end of the scope; raising its counter from 1 to 2 keeps it, so every thread reuses one thread
// state from its first entry until finalization and scripts' thread-local data survives.
class GilStateGuard {
public:
    GilStateGuard() : m_state(PyGILState_Ensure()) {
        PyThreadState* threadState = PyGILState_GetThisThreadState();
        if (threadState != nullptr && threadState->gilstate_counter == 1) {
            threadState->gilstate_counter = 2;
        }
    }
    ~GilStateGuard() { PyGILState_Release(m_state); }

    GilStateGuard(const GilStateGuard&) = delete;
    GilStateGuard& operator=(const GilStateGuard&) = delete;

private:
    PyGILState_STATE m_state;
};

// Counts the interpreters that began to end in this process. A thread that left the interpreter
// for a call into the task and comes back after its interpreter began to end must not touch it
// again (its thread state is gone, and the interpreter would end the thread through C++ frames):
// it is parked for good.
class InterpreterGeneration {
public:
    static uint64_t current() { return counter().load(std::memory_order_acquire); }
    // Called once an interpreter begins to end, before it is finalized.
    static void end() { counter().fetch_add(1, std::memory_order_acq_rel); }
    [[noreturn]] static void park() {
        parked().fetch_add(1, std::memory_order_acq_rel);
        for (;;) {
            ::pause();
        }
    }
    // Threads parked in this process so far.
    static unsigned parkedThreadCount() { return parked().load(std::memory_order_acquire); }

private:
    static std::atomic<uint64_t>& counter() {
        static std::atomic<uint64_t> generation{0};
        return generation;
    }
    static std::atomic<unsigned>& parked() {
        static std::atomic<unsigned> count{0};
        return count;
    }
};

// Script threads given up on: they did not end on SystemExit, and run on in an interpreter that is
// never finalized, holding references into their task. Such a thread must not touch the task
// again: it is parked for good when it calls into the task or comes back from its script. Ids are
// those of the interpreter (PyThread_get_thread_ident); an abandoned thread never ends, so its id is
// never reused.
class AbandonedThreads {
public:
    static void add(unsigned long threadId) {
        State& state = get();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.ids.push_back(threadId);
        state.count.store(state.ids.size(), std::memory_order_release);
    }
    static bool isCurrentThreadAbandoned() {
        State& state = get();
        // The common case, on every call into the task, without the lock.
        if (state.count.load(std::memory_order_acquire) == 0) {
            return false;
        }
        const unsigned long self = PyThread_get_thread_ident();
        std::lock_guard<std::mutex> lock(state.mutex);
        return std::find(state.ids.begin(), state.ids.end(), self) != state.ids.end();
    }
    // Called without the interpreter lock.
    static void parkIfCurrentThreadAbandoned() {
        if (isCurrentThreadAbandoned()) {
            InterpreterGeneration::park();
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<unsigned long> ids;
        std::atomic<std::size_t> count{0};
    };
    // Never destroyed: an abandoned thread may ask after the process began to exit.
    static State& get() {
        static State* const state = new State();
        return *state;
    }
};

// Releases the interpreter lock held by this thread for the scope and takes it back at the end,
// also when an exception leaves the scope; parks the thread instead when its interpreter began to
// end meanwhile, or when the thread was abandoned.
class GilReleaseGuard {
public:
    GilReleaseGuard() : m_generation(InterpreterGeneration::current()), m_threadState(PyEval_SaveThread()) {
        AbandonedThreads::parkIfCurrentThreadAbandoned();
    }
    ~GilReleaseGuard() {
        if (InterpreterGeneration::current() != m_generation ||
            AbandonedThreads::isCurrentThreadAbandoned()) {
            InterpreterGeneration::park();
        }
        PyEval_RestoreThread(m_threadState);
    }

    GilReleaseGuard(const GilReleaseGuard&) = delete;
    GilReleaseGuard& operator=(const GilReleaseGuard&) = delete;

private:
    uint64_t m_generation;
    PyThreadState* m_threadState;
};

using InterpreterLockGuard = GilStateGuard;

} // namespace Tonewright
