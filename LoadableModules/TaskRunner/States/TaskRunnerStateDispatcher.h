// Holds the runner context and the current state, and turns each request into a call of the
// current state's operation of the same name. A state-changing request (read the state, call it,
// store the state it returns) is one step; two such steps never interleave.
//
// The end of a load (completeTaskPackageLoad, cancelTaskPackageLoad) comes from the load thread.
// Arriving during a step on another thread, it waits for that step to store its state, so a load
// that ends at once is judged in the loading state, and the load callback hears of the end only
// once the state has changed. Two steps are not waited for: a shutdown, which joins the load thread,
// and a step of the load thread's own; an end arriving during one of them is judged right after it,
// and what it is refused with then is logged, there being no caller left to reach. Nor does any
// state-changing request wait for a shutdown under way on another thread (the shutdown may be
// waiting for the requesting thread, a load callback's): it is judged at once as the shut-down
// state judges it, which calls nothing on the context. The queries read the current state without
// waiting for a step.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

class TaskRunnerStateDispatcher {
public:
    // Starts in the start-up state.
    explicit TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context);
    // The logger receives the refusals of load ends judged after a step (ERROR).
    TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context, DidaruzuDovodoro::LoggerPtr logger);
    // Starts in the given state (not null: std::invalid_argument).
    TaskRunnerStateDispatcher(std::shared_ptr<TaskRunner> context, DidaruzuDovodoro::LoggerPtr logger,
                              TaskRunnerState* initialState);
    ~TaskRunnerStateDispatcher();
    TaskRunnerStateDispatcher(const TaskRunnerStateDispatcher&) = delete;
    TaskRunnerStateDispatcher& operator=(const TaskRunnerStateDispatcher&) = delete;

    // A refusal throws ActionRequestedNotValidInThisStateException and keeps the state; a state
    // that returns none throws std::runtime_error "Attempt to change to NULL task runner state".
    void loadPersistedTaskPackage();
    void sleep();
    void wakeup();
    void goInactive();
    // Signals the shutdown-done event once the state change is made.
    void shutdown();
    void loadTaskPackage(const TaskPackage& package, std::shared_ptr<TaskPackageLoadCallback> callback);
    void completeTaskPackageLoad();
    void cancelTaskPackageLoad();
    void unloadTaskPackage();
    void deleteCurrentTaskPackage();

    // These leave the state as it is.
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback);
    void getTaskPackage(TaskPackage& package);
    bool canUnloadTaskPackage();
    void enableUnloadProhibitor();
    void disableUnloadProhibitor();
    void getAllVocab(std::set<std::wstring>& words);
    void getActiveVocab(std::set<std::wstring>& words);
    bool injectVocabWord(const std::wstring& word);
    bool handleButton0();
    bool handleButton1();
    bool handleButton2();
    bool handleButton3();
    void notifyOperatorLoaded();

    // True once shutdown's state change has been made; waits at most timeoutMs (UINT32_MAX: no
    // limit).
    bool waitForShutdownDone(uint32_t timeoutMs);
    TaskRunnerState* currentState() const;
    const std::shared_ptr<TaskRunner>& context() const;

private:
    using StateChange = TaskRunnerState* (TaskRunnerState::*)();

    enum class LoadEnds { WAIT, DEFER };

    // Runs one state-changing operation as a step; DEFER: a load end arriving meanwhile does not
    // wait for it.
    template <typename Operation> void step(Operation operation, LoadEnds loadEnds = LoadEnds::WAIT);
    // Stores a next state; a null one throws and keeps the current state.
    void store(TaskRunnerState* next);
    // The end of a load: judged now, after the step under way, or deferred to its end.
    void endLoad(StateChange change);
    // Under the gate: judges the load ends that arrived during the step, in their order.
    void judgeDeferredLoadEnds();
    TaskRunnerState* current() const { return m_current.load(std::memory_order_acquire); }

    const std::shared_ptr<TaskRunner> m_context;
    const DidaruzuDovodoro::LoggerPtr m_logger;
    std::atomic<TaskRunnerState*> m_current;
    // Guards the members below; never held across a call into the context.
    DidaruzuDovodoro::OSIL::Mutex m_gate;
    // Steps under way on the step thread (a context calling back into the dispatcher nests them);
    // a step, and a load end, wait on m_stepFree until none runs elsewhere.
    int m_stepDepth = 0;
    std::condition_variable_any m_stepFree;
    // From a shutdown's request until its step has ended.
    bool m_shutdownRequested = false;
    pthread_t m_stepThread{};
    bool m_deferLoadEnds = false;
    std::vector<StateChange> m_deferredLoadEnds;
    DidaruzuDovodoro::OSIL::Event m_shutdownDone{true, false};
};
