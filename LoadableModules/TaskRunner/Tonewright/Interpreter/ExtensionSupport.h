// What the extension modules' functions share: the context check, argument and result
// conversions, and the translation of the context's exceptions into Python errors.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/RexContext.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>

namespace Tonewright::extension {

// The context, or null with RuntimeError "Rex environment not available" raised.
inline RexContext* context() {
    RexContext* const current = PyRex::s_rexContext.get();
    if (current == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "Rex environment not available");
    return current;
}

// A str of the wide text. wchar_t is UCS-4 here, so the characters are taken as they are (the same
// str PyUnicode_FromWideChar makes, without its per-character pass).
inline PyObject* toPython(const std::wstring& text) {
    static_assert(sizeof(wchar_t) == 4);
    return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The wide characters of a str; false with the interpreter's error raised.
inline bool wideOf(PyObject* text, std::wstring& wide) {
    Py_ssize_t length = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(text, &length);
    if (characters == nullptr)
        return false;
    wide.assign(characters, static_cast<size_t>(length));
    PyMem_Free(characters);
    return true;
}

// The text of any object, through str(); false with str()'s error raised.
inline bool textOf(PyObject* object, std::wstring& text) {
    PyObject* converted = PyObject_Str(object);
    if (converted == nullptr)
        return false;
    const bool done = wideOf(converted, text);
    Py_DECREF(converted);
    return done;
}

// None gives null; anything else must be callable, else TypeError "callback not callable".
inline bool callbackOf(PyObject* object, PyObject*& callback) {
    if (object == Py_None) {
        callback = nullptr;
        return true;
    }
    if (!PyCallable_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "callback not callable");
        return false;
    }
    callback = object;
    return true;
}

// Which of the context's exceptions have a class of their own in the calling function.
enum Translation : unsigned { PLAIN = 0, NOT_SUPPORTED = 1 };

// Runs the body and turns whatever it throws into a pending Python error (null result): a
// PythonException restores its own error, not_supported_error becomes NotImplementedError where
// the function names it, every other exception RuntimeError with its text.
template <typename Body> PyObject* guarded(Body&& body, unsigned translation = PLAIN) noexcept {
    try {
        return body();
    } catch (const PythonException& error) {
        try {
            error.restore();
        } catch (...) {
        }
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, error.message().c_str());
    } catch (const not_supported_error& error) {
        PyErr_SetString((translation & NOT_SUPPORTED) != 0 ? PyExc_NotImplementedError : PyExc_RuntimeError,
                        error.what());
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown exception");
    }
    return nullptr;
}

// Method table entries.
template <typename Function> constexpr PyCFunction method(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// _voice's archive functions, which the importer calls.
PyObject* hasEncryptedFile(PyObject* self, PyObject* args);
PyObject* getEncryptedFile(PyObject* self, PyObject* args);

// The entries of _voice's dialog functions.
PyMethodDef currentDialogMethod();
PyMethodDef initializeDialogMethod();
PyMethodDef launchDialogMethod();
PyMethodDef cleanUpDialogMethod();
PyMethodDef getStackMethod();

// The method table of _voice, ending in an empty entry.
PyMethodDef* voiceMethods();

} // namespace Tonewright::extension

namespace Tonewright::extension {

// Functions that call one operation without arguments and answer None, True, its text, its
// number as float or its flag as bool.
template <void (RexContext::*Operation)()> PyObject* noneResult(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex]() -> PyObject* {
        (rex->*Operation)();
        Py_RETURN_NONE;
    });
}

template <void (RexContext::*Operation)()> PyObject* trueResult(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex]() -> PyObject* {
        (rex->*Operation)();
        Py_RETURN_TRUE;
    });
}

template <std::wstring (RexContext::*Operation)()> PyObject* textResult(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] { return toPython((rex->*Operation)()); });
}

template <float (RexContext::*Operation)()> PyObject* floatResult(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] { return PyFloat_FromDouble(static_cast<double>((rex->*Operation)())); });
}

template <bool (RexContext::*Operation)()> PyObject* boolResult(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] { return PyBool_FromLong((rex->*Operation)() ? 1 : 0); });
}

// Functions that set or clear a callback ("O": a callable or None) and answer None (or True); with
// handOver the module adds the reference the context keeps once the operation has returned.
template <void (RexContext::*Operation)(PyObject*), bool handOver, unsigned translation, bool answerTrue>
PyObject* callbackSetter(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    PyObject* callback = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object) || !callbackOf(object, callback))
        return nullptr;
    return guarded(
        [rex, callback]() -> PyObject* {
            (rex->*Operation)(callback);
            if (handOver)
                Py_XINCREF(callback);
            if (answerTrue)
                Py_RETURN_TRUE;
            Py_RETURN_NONE;
        },
        translation);
}

} // namespace Tonewright::extension
