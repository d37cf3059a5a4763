// How a task tells the runner the way it ended. Held weakly by tasks; does nothing once the runner
// context is gone.
#pragma once

namespace TaskExecution {

class TaskEndNotificationReceiver {
public:
    virtual ~TaskEndNotificationReceiver() = default;
    // The dialog stands at a node with no way out.
    virtual void notifyDeadEndNode() = 0;
    // The task stopped on an exception.
    virtual void notifyTaskException() = 0;
    virtual void notifyForcedExit() = 0;
};

} // namespace TaskExecution
