// The task runner's contact with the recognizer: hands every recognizer event to the attached task
// on the recognizer's thread, and runs the speech-wait timer on the thread "Task Event Processor",
// which raises the runner's sleep event after a whole period without a recognition.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class StateChangeRequestReceiver;
class RecognizerServiceCallbackV1Impl;

namespace TaskExecution {
class Task;
}

class TaskEventProcessor : public RecognizerServiceCallbackV1 {
public:
    static constexpr const char* THREAD_NAME = "Task Event Processor";
    static constexpr uint32_t DEFAULT_SPEECH_WAIT_SECS = 240;

    enum Command : int32_t {
        // Wake the thread: it reads the timer state again and, when the timer runs, starts a
        // fresh period.
        COMMAND_REEVALUATE = 0,
        COMMAND_STOP = 1,
    };

    // Keeps weak references to the event delivery and the recognizer. Starts no thread and
    // registers nothing.
    TaskEventProcessor(const std::shared_ptr<StateChangeRequestReceiver>& eventDelivery,
                       const std::shared_ptr<RecognizerServiceV1>& recognizer,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                       std::shared_ptr<TaskEventClock> clock = TaskEventClock::system());
    ~TaskEventProcessor() override;
    TaskEventProcessor(const TaskEventProcessor&) = delete;
    TaskEventProcessor& operator=(const TaskEventProcessor&) = delete;

    // Starts the thread (a thread object held before is deleted first).
    void startThread();
    // Unregisters the callback, stops the thread and waits for it; nothing when it is not running.
    // A recognizer that refuses the unregistration (one already shut down) is logged; the thread
    // stops all the same.
    void stopThread();

    // Both stop the speech-wait timer. After either returns, no event is being delivered to the
    // task that was attached before.
    void attachTask(std::shared_ptr<TaskExecution::Task> task);
    void detachTask();

    // Nothing when the recognizer service is gone.
    void registerRecognizerCallback();
    void unregisterRecognizerCallback();

    // Applies from the next period. 0 turns the timer off, and so do values above INT32_MAX (a
    // negative "SpeechWaitSecs" handed over unsigned).
    void setSpeechWaitSecs(uint32_t seconds);
    void startSpeechWaitTimer();
    void stopSpeechWaitTimer();

    // On the caller's thread: a recognition restarts the speech-wait period; every event goes to
    // the attached task. Never throws.
    void onRecognizerEvent(const RecognitionEvent& event) override;

    // The object registered with the recognizer service.
    std::shared_ptr<RecognizerServiceCallbackV1> getCallbackObject() const;

private:
    friend class RecognizerServiceCallbackV1Impl;

    // unregisterRecognizerCallback for stopThread and the destructor, which must finish whatever
    // the recognizer answers: a failure is logged, never thrown.
    void leaveRecognizer() noexcept;
    // onRecognizerEvent with the delivery mutex already held.
    void deliver(const RecognitionEvent& event);
    uint32_t run();
    bool processNextCommand(uint32_t seconds);
    void raiseSleepEvent();
    void post(int32_t code);
    // Without a time limit.
    int32_t waitForCommand();
    // False when timeoutMs passed without a command.
    bool waitForCommand(uint32_t timeoutMs, int32_t& code);
    bool takeCommand(int32_t& code);

    std::atomic<uint32_t> m_speechWaitSecs{DEFAULT_SPEECH_WAIT_SECS};
    std::shared_ptr<TaskExecution::Task> m_task; // under the callback object's delivery mutex
    std::weak_ptr<StateChangeRequestReceiver> m_eventDelivery;
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<TaskEventProcessor>> m_thread;
    std::atomic<bool> m_timerRunning{false};
    // A recognition restarts the period without waking the thread: it notes its tick, and the
    // thread, at the end of a period, waits on from the last recognition when one came.
    std::atomic<uint32_t> m_lastRecognitionTick{0};
    std::atomic<uint32_t> m_recognitions{0};
    std::deque<int32_t> m_commands;
    DidaruzuDovodoro::OSIL::Mutex m_queueMutex;
    DidaruzuDovodoro::OSIL::Event m_queueEvent{false, false};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<RecognizerServiceCallbackV1Impl> m_callback;
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
    std::shared_ptr<TaskEventClock> m_clock;
};
