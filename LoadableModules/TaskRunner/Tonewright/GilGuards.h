// Scope guards of the interpreter lock: GilStateGuard enters the interpreter from any thread,
// GilReleaseGuard leaves it for the length of a call into the task.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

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

// Releases the interpreter lock held by this thread for the scope and takes it back at the end,
// also when an exception leaves the scope.
class GilReleaseGuard {
public:
    GilReleaseGuard() : m_threadState(PyEval_SaveThread()) {}
    ~GilReleaseGuard() { PyEval_RestoreThread(m_threadState); }

    GilReleaseGuard(const GilReleaseGuard&) = delete;
    GilReleaseGuard& operator=(const GilReleaseGuard&) = delete;

private:
    PyThreadState* m_threadState;
};

using InterpreterLockGuard = GilStateGuard;

} // namespace Tonewright
