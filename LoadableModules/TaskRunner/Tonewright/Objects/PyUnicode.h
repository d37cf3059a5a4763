// Tonewright::PyUnicode: a handle of a Python text.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <string>

namespace Tonewright {

class PyUnicode : public PythonBackedObject {
public:
    // A new text object of the characters (embedded zeros included).
    explicit PyUnicode(const std::wstring& text);
    // As the base; an object that is not text (null included) throws PythonException with
    // ValueError pending.
    PyUnicode(PyObject* object, bool steal);
    // The object another handle holds, which must be text as above.
    explicit PyUnicode(const PythonBackedObject& other);
    PyUnicode(const PyUnicode& other) = default;
    PyUnicode& operator=(const PyUnicode& other) = default;
    ~PyUnicode() override;

    // The characters up to the first zero character.
    std::wstring toWString() const;

private:
    void requireText() const;
};

} // namespace Tonewright
