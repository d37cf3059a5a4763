// Tonewright::GlobalWord: a handle of one of the application's global word objects (attributes
// "word", "target", "echo", "enabled").
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <string>

namespace Tonewright {

class GlobalWord : public PythonBackedObject {
public:
    GlobalWord(PyObject* object, bool steal);
    // The object another handle holds.
    explicit GlobalWord(const PythonBackedObject& other);
    GlobalWord(const GlobalWord& other) = default;
    GlobalWord& operator=(const GlobalWord& other) = default;
    ~GlobalWord() override;

    std::wstring word() const;
    // The target as a callable; PythonException when it is not one.
    Callable target() const;
    bool hasCallableTarget() const;
    bool echo() const;
    bool enabled() const;
};

} // namespace Tonewright
