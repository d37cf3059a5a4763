// The engine's threads: a plain routine with one argument run on a named foundation thread, and
// the scoped helper that raises a thread's priority for a while.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <stdint.h>

namespace Recognizer {

// Thread priorities (the foundation's values).
enum : int {
    RECOG_THREAD_PRIORITY_LOWEST = 0,
    RECOG_THREAD_PRIORITY_BELOW_NORMAL = 1,
    RECOG_THREAD_PRIORITY_NORMAL = 2,
    RECOG_THREAD_PRIORITY_ABOVE_NORMAL = 3,
    RECOG_THREAD_PRIORITY_HIGHEST = 4,
    RECOG_THREAD_PRIORITY_TIME_CRITICAL = 5,
};

// The bound every engine thread's stop waits for its thread to end.
inline constexpr uint32_t RECOG_THREAD_JOIN_TIMEOUT_MS = 5000;

typedef uint32_t (*RecognizerThreadRoutine)(void* argument);

// Runs routine(argument) at once on a thread of that name and priority; the base's own log
// lines go to a null logger. Stop it by a message on its queue, then join with a bound
// (joinOrDetach) and delete it.
class RecognizerThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    RecognizerThread(RecognizerThreadRoutine routine, void* argument, const char* name, int priority);
    ~RecognizerThread() override;

    // Joins within timeoutMs; a thread still running then is logged ("RECOG: thread <name> did
    // not end within <n> ms") and left to finish on its own. True when it ended.
    bool joinOrDetach(uint32_t timeoutMs = RECOG_THREAD_JOIN_TIMEOUT_MS);

protected:
    uint32_t run() override;

private:
    RecognizerThreadRoutine routine;
    void* argument;
};

// Creates and starts the thread and registers it with the profiler; null (nothing started)
// when it cannot be created.
RecognizerThread* RecognizerThread_create(RecognizerThreadRoutine routine, void* argument, const char* name,
                                          int priority);
// Joins with the bound (logging and detaching a stuck thread), unregisters it from the profiler
// and deletes it; null does nothing. True when the thread had ended.
bool RecognizerThread_stopAndDelete(RecognizerThread* thread,
                                    uint32_t timeoutMs = RECOG_THREAD_JOIN_TIMEOUT_MS);

// Raises a thread below the target priority to the target for the helper's life.
class RaiseThreadPriorityHelper {
public:
    RaiseThreadPriorityHelper() = default;
    RaiseThreadPriorityHelper(DidaruzuDovodoro::OSIL::Thread* thread, int targetPriority);
    virtual ~RaiseThreadPriorityHelper();
    RaiseThreadPriorityHelper(const RaiseThreadPriorityHelper&) = delete;
    RaiseThreadPriorityHelper& operator=(const RaiseThreadPriorityHelper&) = delete;

    bool isRaised() const { return raised; }

private:
    bool raised = false;
    int savedPriority = RECOG_THREAD_PRIORITY_NORMAL;
    DidaruzuDovodoro::OSIL::Thread* thread = nullptr;
};

} // namespace Recognizer
