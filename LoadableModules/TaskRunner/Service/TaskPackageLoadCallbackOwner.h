// How the load callback's wrapper tells the service that a load ended, on the thread "Task Load".
#pragma once

class TaskPackageLoadCallbackOwner {
public:
    virtual void completeTaskPackageLoad() = 0;
    virtual void cancelTaskPackageLoad() = 0;

protected:
    ~TaskPackageLoadCallbackOwner() = default;
};
