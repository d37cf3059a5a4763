// Thrown by the runner context when it cannot wake the task.
#pragma once

#include <stdexcept>

class RunnerNotReadyException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
