// Tonewright::PythonException: a Python error (type, value, traceback) captured as a C++ exception,
// with its message and the standard Python traceback text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

typedef struct _object PyObject;

namespace Tonewright {

// Made while a Python error is pending (or raising one itself), it holds its own references to the
// error and leaves the error pending, so the error surfaces in the script when control returns to
// Python unless clear() is called. Every operation that touches Python takes the interpreter lock
// itself; instances may be copied and destroyed on any thread, but only while the interpreter runs.
class PythonException : public std::runtime_error {
public:
    // Captures the pending Python error; with none pending throws std::logic_error
    // "PythonException initialized without an exception set".
    explicit PythonException(const std::string& message);
    // Raises `type` with `message` in the interpreter, then captures that error.
    PythonException(PyObject* type, const std::string& message);
    // Same message, type, value and traceback; the text cache starts empty.
    PythonException(const PythonException& other);
    PythonException& operator=(const PythonException& other);
    ~PythonException() override;

    // The message (or "Unknown exception"), a line break and format(); computed once.
    const char* what() const noexcept override;

    // The formatted traceback of the held error, as Python prints it (UTF-8).
    std::string format() const;
    // The formatted traceback of any error; leaves the pending error as it was.
    static std::string format(PyObject* type, PyObject* value, PyObject* traceback);

    // PyErr_GivenExceptionMatches(exceptionClass, held type).
    bool matches(PyObject* exceptionClass) const;
    // Makes the held error the pending one again (unless its type is pending already).
    void restore() const;
    // Clears the pending error when its type is the held one.
    void clear() const;
    // Prints the held error to the interpreter's standard error stream.
    void display() const;
    // "module.Name" of the held type ("Name" alone for builtins).
    std::string typeName() const;

    // The message given at construction (may be empty).
    const std::string& message() const noexcept { return m_message; }
    // The held error, borrowed references (each may be null).
    PyObject* type() const noexcept { return m_type; }
    PyObject* value() const noexcept { return m_value; }
    PyObject* traceback() const noexcept { return m_traceback; }

private:
    void fetch();
    void printTraceback() const;

    std::string m_message;
    uint64_t m_generation = 0; // of the interpreter the references were taken in
    PyObject* m_type = nullptr;
    PyObject* m_value = nullptr;
    PyObject* m_traceback = nullptr;
    mutable std::string m_whatCache;
};

} // namespace Tonewright
