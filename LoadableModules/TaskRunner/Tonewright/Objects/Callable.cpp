// Tonewright::Callable: lookup in __main__ and the call.
#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Tonewright {

namespace {

// Turns a name or expression into a Python callable and calls it without arguments. Plain dotted
// names are split, checked part by part and resolved by dictionary and attribute lookups; other
// text is evaluated as an expression in __main__. Whatever comes out must pass the callable check
// before the handle keeps it. Failures leave as PythonException, whose one-argument form needs a
// Python error already pending, so each such throw follows a call that set one.
bool isIdentifierPart(const std::string& part) {
    if (part.empty() || (part[0] >= '0' && part[0] <= '9'))
        return false;
    for (const char c : part)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// "module.function" and other dotted ASCII names, looked up as evaluating them would (globals,
// then builtins, then one attribute after the other) without compiling an expression each time:
// a new reference, or null with the lookup's error set. Null without an error for any other
// text, which the caller evaluates.
PyObject* lookupDottedName(const std::string& name, PyObject* globals) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        // An empty part fails too, so "a..b" or "a." is left to the evaluation, as is "f(1)".
        if (!isIdentifierPart(parts.back()))
            return nullptr;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // Borrowed, and sets no error when the name is missing, so the builtins can be tried next.
    PyObject* value = PyDict_GetItemString(globals, parts[0].c_str());
    if (value == nullptr) {
        PyObject* builtins = PyEval_GetBuiltins();
        value = builtins != nullptr ? PyDict_GetItemString(builtins, parts[0].c_str()) : nullptr;
    }
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", parts[0].c_str());
        return nullptr;
    }
    // The dictionary's reference is borrowed; the loop below drops one reference per step and so
    // needs one of its own.
    Py_INCREF(value);
    // For "a.b.c" this gets b from a, then c from b, dropping each owner once its attribute is
    // held. A failed step ends the loop with null and the AttributeError pending.
    for (std::size_t i = 1; i < parts.size() && value != nullptr; ++i) {
        PyObject* next = PyObject_GetAttrString(value, parts[i].c_str());
        Py_DECREF(value);
        value = next;
    }
    return value;
}

} // namespace

Callable::Callable(const std::string& name) : PythonBackedObject(nullptr, false) {
    GilStateGuard guard;
    // Borrowed, like the dictionary taken from it, so neither is released here.
    PyObject* mainModule = PyImport_AddModule("__main__");
    if (mainModule == nullptr) {
        throw PythonException(PyExc_RuntimeError, "unable to find __main__ module");
    }
    PyObject* globals = PyModule_GetDict(mainModule);
    if (globals == nullptr) {
        throw PythonException("unable to get __main__ module dictionary");
    }
    PyObject* value = lookupDottedName(name, globals);
    // Only text that is not a dotted name is evaluated; after a failed lookup the pending error is
    // kept and reported.
    if (value == nullptr && !PyErr_Occurred())
        value = PyRun_StringFlags(name.c_str(), Py_eval_input, globals, globals, nullptr);
    if (value == nullptr) {
        throw PythonException("callable name not found");
    }
    if (PyCallable_Check(value) == 0) {
        Py_DECREF(value);
        // At most 200 characters of the name, counted as characters.
        PyObject* nameText =
            PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
        // If the decoding failed, its own error is pending and is the one the exception picks up.
        if (nameText != nullptr) {
            PyErr_Format(PyExc_ValueError, "name '%.200U' is not callable", nameText);
            Py_DECREF(nameText);
        }
        throw PythonException("not callable");
    }
    // setImpl takes a reference of its own, so the one from the lookup is dropped afterwards.
    setImpl(value);
    Py_DECREF(value);
}

Callable::Callable(PyObject* object, bool steal) : PythonBackedObject(object, steal) {
    GilStateGuard guard;
    // The base is complete by now, so on a throw its destructor drops the reference, a stolen one
    // included.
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
    // The call returned a new reference, which the handle takes over without counting again.
    return PythonBackedObject(result, true);
}

} // namespace Tonewright
