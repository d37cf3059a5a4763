// Tonewright::PyUnicode: wide text to and from Python text objects.
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

namespace Tonewright {

// Converts between std::wstring and Python text, with the base class owning the reference.
// Constructors that receive an existing object build the base first and then check it, so a
// rejected object is released by the base destructor. Reading copies the characters out, and an
// empty handle reads as empty text.
PyUnicode::PyUnicode(const std::wstring& text) : PythonBackedObject(nullptr, false) {
    GilStateGuard guard;
    PyObject* object = PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (object == nullptr) {
        throw PythonException("failed to create PyUnicode object");
    }
    // The handle counts its own reference, so the creating one is dropped next.
    setImpl(object);
    Py_DECREF(object);
}

PyUnicode::PyUnicode(PyObject* object, bool steal) : PythonBackedObject(object, steal) {
    requireText();
}

PyUnicode::PyUnicode(const PythonBackedObject& other) : PythonBackedObject(other) {
    requireText();
}

void PyUnicode::requireText() const {
    GilStateGuard guard;
    // Null is tested first because PyUnicode_Check reads the object's type.
    if (getImpl() == nullptr || !PyUnicode_Check(getImpl())) {
        throw PythonException(PyExc_ValueError, "PyUnicode initialized on non-PyUnicode object.");
    }
}

PyUnicode::~PyUnicode() = default;

std::wstring PyUnicode::toWString() const {
    if (getImpl() == nullptr) {
        return {};
    }
    GilStateGuard guard;
    Py_ssize_t size = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(getImpl(), &size);
    if (characters == nullptr) {
        throw PythonException("failed to read PyUnicode object");
    }
    // Copied with the full size, then the buffer is freed, as it belongs to the caller.
    std::wstring result(characters, static_cast<size_t>(size));
    PyMem_Free(characters);
    // Text with an embedded zero is cut there: five characters "ab", zero, "cd" give "ab".
    const size_t zero = result.find(L'\0');
    if (zero != std::wstring::npos) {
        result.resize(zero);
    }
    return result;
}

} // namespace Tonewright
