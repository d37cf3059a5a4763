// Tonewright::Callable: lookup in __main__ and the call.
#include "LoadableModules/TaskRunner/Tonewright/Callable.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/PythonException.h"

#include <stdexcept>

namespace Tonewright {

Callable::Callable(const std::string& name) : PythonBackedObject(nullptr, false) {
    GilStateGuard guard;
    PyObject* mainModule = PyImport_AddModule("__main__");
    if (mainModule == nullptr) {
        throw PythonException(PyExc_RuntimeError, "unable to find __main__ module");
    }
    PyObject* globals = PyModule_GetDict(mainModule);
    if (globals == nullptr) {
        throw PythonException("unable to get __main__ module dictionary");
    }
    PyObject* value = PyRun_StringFlags(name.c_str(), Py_eval_input, globals, globals, nullptr);
    if (value == nullptr) {
        throw PythonException("callable name not found");
    }
    if (PyCallable_Check(value) == 0) {
        Py_DECREF(value);
        // At most 200 characters of the name, counted as characters.
        PyObject* nameText =
            PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
        if (nameText != nullptr) {
            PyErr_Format(PyExc_ValueError, "name '%.200U' is not callable", nameText);
            Py_DECREF(nameText);
        }
        throw PythonException("not callable");
    }
    setImpl(value);
    Py_DECREF(value);
}

Callable::Callable(PyObject* object, bool steal) : PythonBackedObject(object, steal) {
    GilStateGuard guard;
    if (getImpl() == nullptr || PyCallable_Check(getImpl()) == 0) {
        throw PythonException(PyExc_TypeError, "Callable object must be a Python callable");
    }
}

Callable::~Callable() = default;

PythonBackedObject Callable::call() const {
    if (getImpl() == nullptr) {
        throw std::invalid_argument("Tonewright::Callable::call(): call on empty object.");
    }
    GilStateGuard guard;
    PyObject* result = PyObject_CallObject(getImpl(), nullptr);
    if (result == nullptr) {
        throw PythonException("failed to call callable");
    }
    return PythonBackedObject(result, true);
}

} // namespace Tonewright
