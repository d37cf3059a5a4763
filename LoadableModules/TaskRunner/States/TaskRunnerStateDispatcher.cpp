/*
 * Sorts requests into three paths. State changes go through step(), which admits one thread at a
 * time and holds m_gate only for its bookkeeping, so the operation itself runs with the gate free.
 * Load ends go through endLoad(), which either applies them under the gate or queues them for the
 * end of the running step. Queries and context actions skip both and call whatever state the
 * atomic pointer holds at that moment.
 */
#include "LoadableModules/TaskRunner/States/TaskRunnerStateDispatcher.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/States/ShutdownState.h"
#include "LoadableModules/TaskRunner/States/StartupState.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"

#include <mutex>
#include <stdexcept>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

constexpr const char* NULL_STATE = "Attempt to change to NULL task runner state";

} // namespace

TaskRunnerStateDispatcher::TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context)
    : TaskRunnerStateDispatcher(std::move(context), nullptr) {}

TaskRunnerStateDispatcher::TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context,
                                                     DidaruzuDovodoro::LoggerPtr logger)
    : TaskRunnerStateDispatcher(std::move(context), std::move(logger), StartupState::instance()) {}

// The other constructors delegate here, so this null check covers them too.
TaskRunnerStateDispatcher::TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context,
                                                     DidaruzuDovodoro::LoggerPtr logger,
                                                     TaskRunnerState* initialState)
    : m_context(std::move(context)), m_logger(std::move(logger)), m_current(initialState) {
    if (initialState == nullptr) {
        throw std::invalid_argument(NULL_STATE);
    }
}

TaskRunnerStateDispatcher::~TaskRunnerStateDispatcher() = default;

template <typename Operation> void TaskRunnerStateDispatcher::step(Operation operation, LoadEnds loadEnds) {
    {
        std::unique_lock<DidaruzuDovodoro::OSIL::Mutex> gate(m_gate);
        const pthread_t self = pthread_self();
        const auto ownsStep = [&] { return m_stepDepth != 0 && pthread_equal(m_stepThread, self); };
        const bool isShutdown = loadEnds == LoadEnds::DEFER;
        // The last term lets an ordinary request leave as soon as a shutdown is requested, even if
        // the step under way is still an earlier one. The shutdown itself has no such exit and
        // waits for its turn.
        m_stepFree.wait(
            gate, [&] { return m_stepDepth == 0 || ownsStep() || (m_shutdownRequested && !isShutdown); });
        if (m_stepDepth != 0 && !ownsStep()) {
            // A shutdown runs elsewhere and may be waiting for this thread.
            gate.unlock();
            // The returned state is dropped and no step is counted: the running step will store
            // its own result. By the state table sleep() throws here, while goInactive() returns
            // quietly.
            operation(ShutdownState::instance());
            return;
        }
        // A nested call raises the depth from 1 to 2 and keeps the recorded thread; only the
        // outermost step claims it.
        if (m_stepDepth++ == 0) {
            m_stepThread = self;
        }
        // Or-ed, so that an ordinary step nested in a shutdown does not switch deferral off; the
        // flag falls only when the depth is back at 0.
        m_deferLoadEnds = m_deferLoadEnds || isShutdown;
    }
    // Whichever way the step ends, the load ends that came meanwhile are judged after it.
    struct StepEnd {
        TaskRunnerStateDispatcher& dispatcher;
        // Runs on a throw as well, so a refused operation still gives up its turn.
        ~StepEnd() {
            Guard gate(dispatcher.m_gate);
            if (--dispatcher.m_stepDepth == 0) {
                // Judged with the gate still held and before the waiters are woken, so no other
                // step can slip in between the stored state and the load ends that belong to it.
                dispatcher.judgeDeferredLoadEnds();
                dispatcher.m_deferLoadEnds = false;
                dispatcher.m_stepFree.notify_all();
            }
        }
    } stepEnd{*this};
    TaskRunnerState* next = operation(current());
    // Declared after stepEnd and therefore released before it; the destructor above locks the same
    // gate again.
    Guard gate(m_gate);
    store(next);
}

// Callers hold m_gate.
void TaskRunnerStateDispatcher::store(TaskRunnerState* next) {
    if (next == nullptr) {
        throw std::runtime_error(NULL_STATE);
    }
    // Pairs with the acquire load in current(), which queries use without the gate.
    m_current.store(next, std::memory_order_release);
}

void TaskRunnerStateDispatcher::endLoad(StateChange change) {
    std::unique_lock<DidaruzuDovodoro::OSIL::Mutex> gate(m_gate);
    const pthread_t self = pthread_self();
    m_stepFree.wait(gate,
                    [&] { return m_stepDepth == 0 || m_deferLoadEnds || pthread_equal(m_stepThread, self); });
    if (m_stepDepth == 0) {
        store((current()->*change)());
        return;
    }
    // Reached only with a step still running; its StepEnd empties the queue.
    m_deferredLoadEnds.push_back(change);
}

void TaskRunnerStateDispatcher::judgeDeferredLoadEnds() {
    std::vector<StateChange> ends;
    // Empties the member first, so each end is judged once.
    ends.swap(m_deferredLoadEnds);
    for (StateChange change : ends) {
        try {
            // The state is read anew for each end: if the first one leaves the loading state, a
            // second is refused by the state that followed. The catch is inside the loop so that
            // this refusal does not stop the rest.
            store((current()->*change)());
        } catch (const std::exception& e) {
            try {
                TaskExecution::logExceptionText(m_logger, DidaruzuDovodoro::LOG_LEVEL_ERROR, L"", e);
            } catch (...) {
                // A failing logger must not end the step that judged the load end.
            }
        }
    }
}

void TaskRunnerStateDispatcher::loadPersistedTaskPackage() {
    step([this](TaskRunnerState* state) { return state->loadPersistedTaskPackage(m_context); });
}

void TaskRunnerStateDispatcher::sleep() {
    step([this](TaskRunnerState* state) { return state->sleep(m_context); });
}

void TaskRunnerStateDispatcher::wakeup() {
    step([this](TaskRunnerState* state) { return state->wakeup(m_context); });
}

void TaskRunnerStateDispatcher::goInactive() {
    step([this](TaskRunnerState* state) { return state->goInactive(m_context); });
}

// The context's shutdown joins the load thread: a load ending meanwhile must not wait for it.
void TaskRunnerStateDispatcher::shutdown() {
    {
        Guard gate(m_gate);
        // Set before the step is entered, because the requests already waiting must be let go
        // first.
        m_shutdownRequested = true;
        m_stepFree.notify_all();
    }
    struct RequestEnd {
        TaskRunnerStateDispatcher& dispatcher;
        ~RequestEnd() {
            Guard gate(dispatcher.m_gate);
            dispatcher.m_shutdownRequested = false;
        }
    } requestEnd{*this};
    step([this](TaskRunnerState* state) { return state->shutdown(m_context); }, LoadEnds::DEFER);
    // Skipped when the step throws, so waiters are not told of a shutdown that failed.
    m_shutdownDone.set();
}

void TaskRunnerStateDispatcher::loadTaskPackage(const TaskPackage& package,
                                                std::shared_ptr<TaskPackageLoadCallback> callback) {
    // Moving the callback is sound because step() calls the operation exactly once, on either of
    // its paths, and before it returns.
    step([&](TaskRunnerState* state) {
        return state->loadTaskPackage(m_context, package, std::move(callback));
    });
}

void TaskRunnerStateDispatcher::completeTaskPackageLoad() {
    endLoad(&TaskRunnerState::completeTaskPackageLoad);
}

void TaskRunnerStateDispatcher::cancelTaskPackageLoad() {
    endLoad(&TaskRunnerState::cancelTaskPackageLoad);
}

void TaskRunnerStateDispatcher::unloadTaskPackage() {
    step([this](TaskRunnerState* state) { return state->unloadTaskPackage(m_context); });
}

void TaskRunnerStateDispatcher::deleteCurrentTaskPackage() {
    step([this](TaskRunnerState* state) { return state->deleteCurrentTaskPackage(m_context); });
}

void TaskRunnerStateDispatcher::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                               std::shared_ptr<MessageCallback> callback) {
    // Takes no turn, so a step may replace the state while this call is still running in the old
    // one.
    current()->enqueueMessage(m_context, messageNumber, message, std::move(callback));
}

void TaskRunnerStateDispatcher::getTaskPackage(TaskPackage& package) {
    current()->getTaskPackage(m_context, package);
}

// The answer may be outdated by the time the caller acts on it; unloadTaskPackage() is judged
// again by the state current then.
bool TaskRunnerStateDispatcher::canUnloadTaskPackage() {
    return current()->canUnloadTaskPackage(m_context);
}

void TaskRunnerStateDispatcher::enableUnloadProhibitor() {
    current()->enableUnloadProhibitor(m_context);
}

void TaskRunnerStateDispatcher::disableUnloadProhibitor() {
    current()->disableUnloadProhibitor(m_context);
}

void TaskRunnerStateDispatcher::getAllVocab(std::set<std::wstring>& words) {
    current()->getAllVocab(m_context, words);
}

void TaskRunnerStateDispatcher::getActiveVocab(std::set<std::wstring>& words) {
    current()->getActiveVocab(m_context, words);
}

bool TaskRunnerStateDispatcher::injectVocabWord(const std::wstring& word) {
    return current()->injectVocabWord(m_context, word);
}

bool TaskRunnerStateDispatcher::handleButton0() {
    return current()->handleButton0(m_context);
}

bool TaskRunnerStateDispatcher::handleButton1() {
    return current()->handleButton1(m_context);
}

bool TaskRunnerStateDispatcher::handleButton2() {
    return current()->handleButton2(m_context);
}

bool TaskRunnerStateDispatcher::handleButton3() {
    return current()->handleButton3(m_context);
}

void TaskRunnerStateDispatcher::notifyOperatorLoaded() {
    current()->notifyOperatorLoaded(m_context);
}

// Waits on the event without m_gate, so it does not hold up the shutdown it waits for.
bool TaskRunnerStateDispatcher::waitForShutdownDone(uint32_t timeoutMs) {
    return m_shutdownDone.waitForSingle(timeoutMs);
}

TaskRunnerState* TaskRunnerStateDispatcher::currentState() const {
    return current();
}

const std::shared_ptr<TaskRunner>& TaskRunnerStateDispatcher::context() const {
    return m_context;
}
