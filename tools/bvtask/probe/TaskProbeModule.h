// NUVOM_TaskProbe, a test module for the real host: once the modules before it are initialised it
// asks the task runner to load the remembered package (or the one named with "-f") and writes
// what the runner then holds into the host log, one "Task probe:" line each.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <map>
#include <string>

namespace taskprobe {

class TaskProbeModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}
    void initialize() override;

private:
    void info(const std::wstring& text);
};

} // namespace taskprobe
