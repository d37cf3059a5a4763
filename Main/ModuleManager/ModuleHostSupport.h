// What the host hands the module loader besides the logger registry and the service directory:
// its socket start, its splash progress, its built-in modules, the run-thread join window and
// who hears of a failed run.
#pragma once

#include "Main/ModuleManager/BuiltinModuleTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

struct ModuleHostSupport {
    // Called once between the registerServices and initialize phases; its exceptions stop the
    // start-up. Empty: nothing to start.
    std::function<void()> startWinSock;
    // Start-up and shutdown progress of the splash window. Empty: not reported.
    std::function<void(unsigned position, unsigned maximum)> setProgress;
    // Modules whose descriptor names no library. Empty: every such module fails to bind.
    std::shared_ptr<const BuiltinModuleTable> builtinModules;
    // How long a stopped module's run thread is waited for before it is left running and its
    // library is kept loaded.
    uint32_t threadJoinTimeoutMs = 5000;
    // Called on a module's run thread when its run failed (a non-zero result or an exception),
    // with the module's name and what failed ("exit code 0x5", the exception's text), just
    // before the host's shutdown event is set. Empty: not reported.
    std::function<void(const std::wstring& module, const std::wstring& failure)> runFailed;
};

} // namespace DidaruzuDovodoro
