// Why a task could not be built; the runner's load thread tells the kinds apart by type.
#pragma once

#include <stdexcept>
#include <string>

namespace TaskExecution {

class TaskLoadError : public std::runtime_error {
public:
    explicit TaskLoadError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace TaskExecution
