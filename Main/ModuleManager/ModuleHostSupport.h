// What the host hands the module loader besides the logger registry and the service directory:
// its socket start, its splash progress, its built-in modules and the run-thread join window.
#pragma once

#include "Main/ModuleManager/BuiltinModuleTable.h"

#include <cstdint>
#include <functional>
#include <memory>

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
};

} // namespace DidaruzuDovodoro
