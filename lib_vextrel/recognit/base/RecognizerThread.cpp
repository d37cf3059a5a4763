// Engine threads over the foundation's named threads; the routine runs through the base's body,
// so a thread left to finish after a bounded join never touches a deleted object.
#include "lib_vextrel/recognit/base/RecognizerThread.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"

#include <stdexcept>

namespace Recognizer {

RecognizerThread::RecognizerThread(RecognizerThreadRoutine routine, void* argument, const char* name,
                                   int priority)
    : DidaruzuDovodoro::OSIL::Thread(std::make_shared<DidaruzuDovodoro::NullLogger>(L"Null Logger"), name,
                                     priority),
      routine(routine), argument(argument) {
    setBody([routine, argument]() -> uint32_t { return routine ? routine(argument) : 0; });
    resume();
}

RecognizerThread::~RecognizerThread() = default;

uint32_t RecognizerThread::run() {
    return routine ? routine(argument) : 0;
}

bool RecognizerThread::joinOrDetach(uint32_t timeoutMs) {
    if (join(timeoutMs))
        return true;
    FLDBUG_printfA("RECOG: thread {} did not end within {} ms\n", getName(), timeoutMs);
    return false;
}

RecognizerThread* RecognizerThread_create(RecognizerThreadRoutine routine, void* argument, const char* name,
                                          int priority) {
    RecognizerThread* thread = nullptr;
    try {
        thread = new RecognizerThread(routine, argument, name, priority);
    } catch (const std::exception& e) {
        FLDBUG_printfA("RECOG: failed to create thread {}: {}\n", name ? name : "", e.what());
        return nullptr;
    }
    PROFILER_registerThread(thread);
    return thread;
}

bool RecognizerThread_stopAndDelete(RecognizerThread* thread, uint32_t timeoutMs) {
    if (!thread)
        return true;
    const bool ended = thread->joinOrDetach(timeoutMs);
    PROFILER_unregisterThread(thread->getId());
    // A stuck thread: the base's destructor waits its own bound once more, then detaches it.
    delete thread;
    return ended;
}

RaiseThreadPriorityHelper::RaiseThreadPriorityHelper(DidaruzuDovodoro::OSIL::Thread* thread,
                                                     int targetPriority) {
    if (!thread)
        return;
    const int current = thread->getPriority();
    if (current < targetPriority) {
        savedPriority = current;
        thread->setPriority(targetPriority);
        this->thread = thread;
        raised = true;
    }
}

RaiseThreadPriorityHelper::~RaiseThreadPriorityHelper() {
    if (raised && thread)
        thread->setPriority(savedPriority);
}

} // namespace Recognizer
