// The host's table of built-in modules: the names of the modules compiled into the host and
// the operations that create and release them.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class InProcessModule;
}

// Create gives a weak reference to a module object owned elsewhere; destroy releases it.
struct BuiltinModuleFactory {
    std::function<std::weak_ptr<DidaruzuDovodoro::InProcessModule>()> create;
    std::function<void()> destroy;
};

enum class BuiltinModuleKind {
    Utilities, // "PSUtils"
    Voice,     // every "VoiceModule_*" row: the host's one voice module object
};

struct BuiltinModuleName {
    const wchar_t* name;
    BuiltinModuleKind kind;
};

// The 96 built-in module names in lookup order.
const std::vector<BuiltinModuleName>& builtinModuleNames();

class BuiltinModuleTable {
public:
    // utilities serves "PSUtils", voice serves every voice module row. The table is constant
    // afterwards and needs no lock.
    BuiltinModuleTable(BuiltinModuleFactory utilities, BuiltinModuleFactory voice);

    // The row whose name equals name without case, first in table order. An empty or unknown
    // name logs FATAL (when the logger exists and logging is on) and throws std::runtime_error.
    std::weak_ptr<DidaruzuDovodoro::InProcessModule>
    createBuiltinModule(const std::wstring& name,
                        const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) const;
    void destroyBuiltinModule(const std::wstring& name,
                              const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) const;

    bool isBuiltinModule(const std::wstring& name) const;

private:
    const BuiltinModuleFactory* find(const std::wstring& name) const;

    BuiltinModuleFactory m_utilities;
    BuiltinModuleFactory m_voice;
};
