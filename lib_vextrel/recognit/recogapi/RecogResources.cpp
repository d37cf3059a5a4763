// Resource monitor: adaptation is suspended when the heap or the RAM file system reaches its
// reserve and resumed only once the shortage has gone by the collect reserve (hysteresis); the
// synchronous suspension waits, bounded, until the background threads are idle.
#include "lib_vextrel/recognit/recogapi/RecogResources.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/adaptation/ADAPT.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/training/TRAIN.h"

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Turns reports of free heap and file system space into adaptation pauses and restarts. A single
// Monitor record, guarded by its lock, holds the last report, the extra allocations to deduct and
// the shortage flags; evaluate updates it and returns an action, which act applies to the current
// recognizer. Until RECOG_enableResourceMonitor has run, reports are stored but decide nothing,
// and the availability queries answer false until the first monitored evaluation. A suspension
// blocks its caller while the engine's threads wind down, whether the monitor or another caller
// asked for it.
constexpr const char* SOURCE = "recog resources";
constexpr uint32_t SUSPEND_WAIT_MS = 30000;
constexpr uint32_t SUSPEND_POLL_MS = 1000;

struct Monitor {
    OSIL::Mutex lock; // recursive: the setters evaluate while they hold it
    RECOG_RESOURCE_STATUS last{};
    uint32_t heapAvailable = 0;
    uint32_t fileSystemAvailable = 0;
    uint32_t extraHeapAllocation = 0;
    uint32_t extraFileSystemAllocation = 0;
    uint32_t collectFileSystemReserve = 0;
    uint32_t collectHeapReserve = 0;
    uint32_t trainHeapReserve = 0;
    bool monitoring = false;
    // Set by the first evaluation made with monitoring on; until then the reserves are 0 and the
    // availability queries return false.
    bool started = false;
    // The shortage flags are latched: evaluate sets them at the reserve and clears them only above
    // reserve plus collect reserve, so a lasting shortage yields one suspension, not one per
    // report.
    bool heapShort = false;
    bool fileSystemShort = false;
};

Monitor& monitor() {
    static Monitor m;
    return m;
}

uint32_t readReserve(uint32_t index) {
    // Starts at 0, so a read that leaves value untouched counts as no reserve; a negative setting
    // also becomes 0, since the cast would turn -1 into 4294967295.
    int value = 0;
    SYSPARAM_getInt(index, &value, false);
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

// Deducts without wrapping: 100 less 150 gives 0, not a huge unsigned number that would hide a
// shortage.
uint32_t lessOrZero(uint32_t value, uint32_t minus) {
    return value > minus ? value - minus : 0u;
}

void logResourceLines(const Monitor& m) {
    FLDBUG_printfA("RECOG: resources: Heap Reserve:                      {} (bytes).\n", m.last.heapReserved);
    FLDBUG_printfA("RECOG: resources: Adapt Collect Heap Reserve:        {} (bytes).\n",
                   m.collectHeapReserve);
    FLDBUG_printfA("RECOG: resources: Adapt Train Heap Reserve:          {} (bytes).\n", m.trainHeapReserve);
    FLDBUG_printfA("RECOG: resources: Extra Heap Allocation:             {} (bytes).\n",
                   m.extraHeapAllocation);
    FLDBUG_printfA("RECOG: resources: File System Reserve:               {} (bytes).\n",
                   m.last.ramFileSystemReserved);
    FLDBUG_printfA("RECOG: resources: Adapt Collect File System Reserve: {} (bytes).\n",
                   m.collectFileSystemReserve);
    FLDBUG_printfA("RECOG: resources: Extra File System Allocation:      {} (bytes).\n",
                   m.extraFileSystemAllocation);
}

enum class Action { None, Suspend, Resume };

// Steps A.1 to A.6 over the stored record; the caller holds the lock.
Action evaluate(Monitor& m) {
    m.heapAvailable = lessOrZero(m.last.heapAvailable, m.extraHeapAllocation);
    m.fileSystemAvailable = lessOrZero(m.last.ramFileSystemAvailable, m.extraFileSystemAllocation);
    if (!m.monitoring)
        return Action::None;
    const uint32_t heapReserved = m.last.heapReserved;
    const uint32_t fileSystemReserved = m.last.ramFileSystemReserved;
    // The reserves are read once, at the first monitored evaluation; a changed setting reaches the
    // monitor only after a reset and a new enable.
    if (!m.started) {
        m.collectFileSystemReserve =
            readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptCollectFileSystemReserve);
        m.collectHeapReserve = readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptCollectHeapReserve);
        m.trainHeapReserve = readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptTrainHeapReserve);
        logResourceLines(m);
    }
    Action action = Action::None;
    // Reaching the reserve counts as short: with 1000 reserved, 1000 available suspends and 1001
    // does not. The flag test keeps a lasting shortage from suspending again.
    if (!m.heapShort && m.heapAvailable <= heapReserved) {
        m.heapShort = true;
        action = Action::Suspend;
        FLDBUG_printfA("RECOG: Resources: insufficient heap -- suspending adaptation.\n");
    }
    if (!m.fileSystemShort && m.fileSystemAvailable <= fileSystemReserved) {
        m.fileSystemShort = true;
        action = Action::Suspend;
        FLDBUG_printfA("RECOG: Resources: insufficient file system -- suspending adaptation.\n");
    }
    if (action == Action::None) {
        // The first evaluation has no shortage to recover from, so being above the plain reserves
        // is enough to resume; the collect reserves do not count yet.
        if (!m.started) {
            if (m.heapAvailable > heapReserved && m.fileSystemAvailable > fileSystemReserved) {
                action = Action::Resume;
                FLDBUG_printfA(
                    "RECOG: Resources: sufficient resources are available -- resuming adaptation.\n");
            }
        } else if (m.heapShort || m.fileSystemShort) {
            // 64-bit sums: a reserve near 2^31 plus the platform's must not wrap.
            bool heapSatisfied = !m.heapShort;
            // Each resource recovers by itself and keeps its cleared flag while the other is still
            // short. With 1000 reserved and a collect reserve of 500, 1500 available is still
            // short and 1501 clears it.
            if (m.heapShort && uint64_t(m.heapAvailable) > uint64_t(heapReserved) + m.collectHeapReserve) {
                m.heapShort = false;
                heapSatisfied = true;
            }
            bool fileSystemSatisfied = !m.fileSystemShort;
            if (m.fileSystemShort &&
                uint64_t(m.fileSystemAvailable) > uint64_t(fileSystemReserved) + m.collectFileSystemReserve) {
                m.fileSystemShort = false;
                fileSystemSatisfied = true;
            }
            // A resource that is not short, or recovered in an earlier evaluation, counts as
            // satisfied, so the last one to recover triggers the single resume.
            if (heapSatisfied && fileSystemSatisfied)
                action = Action::Resume;
        }
    }
    m.started = true;
    return action;
}

// Applies a decision to the one instance, or drops it when there is none. The statuses of both
// calls are ignored, and a suspension asks for collected data to be deleted.
void act(Action action) {
    RECOG_HANDLE recog = RECOG_getRecognizer();
    if (recog == RECOG_INVALID_HANDLE)
        return;
    if (action == Action::Suspend)
        RECOG_suspendAdaptation(recog, true);
    else if (action == Action::Resume)
        RECOG_resumeAdaptation(recog);
}

} // namespace

void RECOG_updateResourceStatus(RECOG_RESOURCE_STATUS status) {
    Monitor& m = monitor();
    Action action;
    {
        OSIL::Guard guard(m.lock);
        m.last = status;
        action = evaluate(m);
    }
    // Acts after the guard's block has ended: a suspension can wait for about 30 s, and other
    // threads can still report or query meanwhile.
    act(action);
}

void RECOG_enableResourceMonitor(void) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    m.monitoring = true;
}

// Also switches monitoring off, so enabling has to come again; the next monitored evaluation then
// counts as the first and reads the reserves anew.
void RECOG_resetResourceMonitor(void) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    m.last = RECOG_RESOURCE_STATUS{};
    m.heapAvailable = m.fileSystemAvailable = 0;
    m.extraHeapAllocation = m.extraFileSystemAllocation = 0;
    m.collectFileSystemReserve = m.collectHeapReserve = m.trainHeapReserve = 0;
    m.monitoring = m.started = m.heapShort = m.fileSystemShort = false;
}

void RECOG_setExtraHeapAllocation(uint32_t bytes) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    m.extraHeapAllocation = bytes;
    logResourceLines(m);
    act(evaluate(m));
}

void RECOG_setExtraFileSystemAllocation(uint32_t bytes) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    m.extraFileSystemAllocation = bytes;
    logResourceLines(m);
    act(evaluate(m));
}

// Latches the heap as short although the last report may still show enough, so resuming takes a
// later evaluation above reserve plus collect reserve. Before the first monitored evaluation it
// does nothing.
void RECOG_reportTrainingHeapShortage(void) {
    Monitor& m = monitor();
    {
        OSIL::Guard guard(m.lock);
        if (!m.started)
            return;
        m.heapShort = true;
        FLDBUG_printfA("RECOG: Resources: insufficient heap for training -- suspending adaptation.\n");
    }
    if (RECOG_HANDLE recog = RECOG_getRecognizer())
        RECOG_suspendAdaptation(recog, true);
}

bool RECOG_isFileSystemAvailable(void) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    return m.started && !m.fileSystemShort && m.fileSystemAvailable > m.last.ramFileSystemReserved;
}

bool RECOG_isTrainHeapAvailable(void) {
    Monitor& m = monitor();
    OSIL::Guard guard(m.lock);
    // Training needs its own margin above the platform's reserve: with 1000 reserved and 4000 for
    // training, 5000 available is refused and 5001 is enough.
    return m.started && !m.heapShort &&
           uint64_t(m.heapAvailable) > uint64_t(m.last.heapReserved) + m.trainHeapReserve;
}

bool RECOG_mayTrain(void) {
    return RECOG_isFileSystemAvailable() && RECOG_isTrainHeapAvailable();
}

bool RECOG_mayCollect(void) {
    return true;
}

// Reads the settings afresh instead of using the Monitor's copies, so it does not depend on
// monitoring having started. A missing host interface or controller makes it do nothing.
void RECOG_handOverAdaptationReserves(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE || !hRecog->hostInterfaces)
        return;
    auto controller = hRecog->hostInterfaces->getAdaptationController();
    if (!controller)
        return;
    controller->setResourceReserves(
        readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptCollectFileSystemReserve),
        readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptCollectHeapReserve),
        readReserve(SysParamInt::GreyFalcon_Recog_ResourceAdaptTrainHeapReserve));
}

RECOG_STATUS RECOG_resumeAdaptation(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE) {
        OSIL::OSIL_Assert("hRecog != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    return ADAPT_resume(hRecog) == RECOG_SUCCESS ? RECOG_SUCCESS : RECOG_FAILURE;
}

namespace {

// The busy states the synchronous suspension waits on: each 0 when idle, -1 without its thread.
struct BusyStates {
    int adaptation = -1;
    int training = -1;
    int helper = -1;
    // A missing thread's -1 counts as idle. The mode must be idle too, so a running recognition
    // keeps the suspension waiting even with the threads quiet.
    bool idle(int32_t mode) const {
        return adaptation <= 0 && training <= 0 && helper <= 0 && mode == RECOG_MODE_IDLE;
    }
};

BusyStates busyStates(RECOG_HANDLE hRecog) {
    BusyStates states;
    states.adaptation = ADAPT_getBusyState(hRecog);
    // The training states are read together under the training lock; a state counts only while its
    // thread exists, otherwise the -1 stays.
    if (TRAIN_SYSTEM* training = hRecog->training) {
        OSIL::Guard guard(training->lock);
        if (training->thread != nullptr)
            states.training = training->state;
        if (training->helperThread != nullptr)
            states.helper = training->helperBusy;
    }
    return states;
}

} // namespace

RECOG_STATUS RECOG_suspendAdaptation(RECOG_HANDLE hRecog, bool deleteCollectedData) {
    if (hRecog == RECOG_INVALID_HANDLE) {
        OSIL::OSIL_Assert("hRecog != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    // The request goes out before the wait, and its status is what the caller gets even if the
    // wait runs out; only the final log line shows what was still busy.
    const RECOG_STATUS status = ADAPT_suspend(hRecog, deleteCollectedData ? 1 : 0);
    // The threads still busy are raised to normal priority while they finish; the raises end in
    // the reverse order (adaptation, helper, training).
    TRAIN_SYSTEM* training = hRecog->training;
    Recognizer::RaiseThreadPriorityHelper raiseTraining(training != nullptr ? training->thread : nullptr,
                                                        Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    Recognizer::RaiseThreadPriorityHelper raiseHelper(training != nullptr ? training->helperThread : nullptr,
                                                      Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    Recognizer::RaiseThreadPriorityHelper raiseAdaptation(ADAPT_getThread(hRecog),
                                                          Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    const uint32_t start = OSIL::getTickCount();
    BusyStates states = busyStates(hRecog);
    FLDBUG_printfA("RSA: iTS a={}, t={}, th={}, r={}", states.adaptation, states.training, states.helper,
                   RECOG_getMode(hRecog));
    // The states are taken before the first sleep, so an idle engine returns at once. Otherwise
    // they are read again after each sleep of a second, and the 30 s limit is checked only between
    // sleeps, so the wait can overrun it by about one poll.
    while (!states.idle(RECOG_getMode(hRecog)) && OSIL::getTickCount() - start < SUSPEND_WAIT_MS) {
        OSIL::sleep(SUSPEND_POLL_MS);
        states = busyStates(hRecog);
        FLDBUG_printfA("RSA: uTS a={}, t={}, th={}, r={}", states.adaptation, states.training, states.helper,
                       RECOG_getMode(hRecog));
    }
    FLDBUG_printfA("RSA: fTS a={}, t={}, th={}, r={}, te={}", states.adaptation, states.training,
                   states.helper, RECOG_getMode(hRecog), OSIL::getTickCount() - start);
    return status;
}
