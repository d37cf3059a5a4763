// Tonewright::Callable: a handle of a Python callable.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <string>

namespace Tonewright {

class Callable : public PythonBackedObject {
public:
    // The callable that the expression gives in __main__ (a dotted module and function name among
    // others); a value that is not callable leaves ValueError pending and throws PythonException.
    explicit Callable(const std::string& name);
    // As the base; an object that is not callable (null included) throws PythonException with
    // TypeError pending.
    Callable(PyObject* object, bool steal);
    Callable(const Callable& other) = default;
    Callable& operator=(const Callable& other) = default;
    ~Callable() override;

    // Calls it without arguments; the handle holds the result.
    PythonBackedObject call() const;
};

} // namespace Tonewright
