// Scope guards of the interpreter lock: GilStateGuard enters the interpreter from any thread,
// GilReleaseGuard leaves it for the length of a call into the task.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <unistd.h>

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
        for (;;) {
            ::pause();
        }
    }

private:
    static std::atomic<uint64_t>& counter() {
        static std::atomic<uint64_t> generation{0};
        return generation;
    }
};

// Releases the interpreter lock held by this thread for the scope and takes it back at the end,
// also when an exception leaves the scope; parks the thread instead when its interpreter began to
// end meanwhile.
class GilReleaseGuard {
public:
    GilReleaseGuard() : m_generation(InterpreterGeneration::current()), m_threadState(PyEval_SaveThread()) {}
    ~GilReleaseGuard() {
        if (InterpreterGeneration::current() != m_generation) {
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
