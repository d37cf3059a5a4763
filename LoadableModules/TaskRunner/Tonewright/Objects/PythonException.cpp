// Tonewright::PythonException: capture, formatting and hand-back of a Python error.
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <cstdio>

namespace Tonewright {

namespace {

// Captures the pending Python error in a C++ exception, reports it on standard error and can hand
// it back to Python. Construction writes the message, fetches and normalizes the error, leaves it
// pending as well, and prints the traceback. The exception owns references independent of the
// pending error, so it can be copied, formatted, matched or restored later. Formatting lets Python
// print into a temporary text stream, with the pending error saved around it. Releases depend on
// the interpreter generation, as for the object handles.
void writeStandardError(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The wide characters of a text object as UTF-8; empty (error cleared) when it has none.
std::string utf8Of(PyObject* text) {
    Py_ssize_t size = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(text, &size);
    if (characters == nullptr) {
        PyErr_Clear();
        return {};
    }
    std::string result = DidaruzuDovodoro::OSIL::narrow(std::wstring(characters, static_cast<size_t>(size)));
    PyMem_Free(characters);
    return result;
}

// The pending error, saved and put back at the end of the scope.
class SavedError {
public:
    // Fetching also clears the error indicator, so the code in the scope starts without one.
    SavedError() { PyErr_Fetch(&m_type, &m_value, &m_traceback); }
    // Restoring replaces whatever error the scope itself left pending.
    ~SavedError() { PyErr_Restore(m_type, m_value, m_traceback); }
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;

private:
    PyObject* m_type = nullptr;
    PyObject* m_value = nullptr;
    PyObject* m_traceback = nullptr;
};

} // namespace

// Needs a pending Python error; without one fetch throws std::logic_error instead. The message is
// written first, so it appears even then.
PythonException::PythonException(const std::string& message)
    : std::runtime_error(message), m_message(message), m_generation(InterpreterGeneration::current()) {
    writeStandardError("PythonException: ", message);
    GilStateGuard guard;
    fetch();
    printTraceback();
}

PythonException::PythonException(PyObject* type, const std::string& message)
    : std::runtime_error(message), m_message(message), m_generation(InterpreterGeneration::current()) {
    writeStandardError("PythonException (with type): ", message);
    GilStateGuard guard;
    // Replaces an error that was already pending, so the one captured is of the given type.
    PyErr_SetString(type, message.c_str());
    fetch();
    printTraceback();
}

PythonException::PythonException(const PythonException& other)
    : std::runtime_error(other), m_message(other.m_message), m_generation(other.m_generation),
      m_type(other.m_type), m_value(other.m_value), m_traceback(other.m_traceback) {
    // With the interpreter gone the pointers are copied uncounted; the destructor makes the same
    // check and so does not release them.
    if (m_type == nullptr || !PythonBackedObject::mayRelease(m_generation)) {
        return;
    }
    GilStateGuard guard;
    Py_XINCREF(m_type);
    Py_XINCREF(m_value);
    Py_XINCREF(m_traceback);
}

PythonException& PythonException::operator=(const PythonException& other) {
    if (this == &other) {
        return *this;
    }
    std::runtime_error::operator=(other);
    m_message = other.m_message;
    // The cached text describes the old error and has to be rebuilt.
    m_whatCache.clear();
    GilStateGuard guard;
    PyObject* oldType = m_type;
    PyObject* oldValue = m_value;
    PyObject* oldTraceback = m_traceback;
    // New references are taken before the old ones are dropped, so an error shared by both sides
    // is not destroyed on the way.
    m_type = Py_XNewRef(other.m_type);
    m_value = Py_XNewRef(other.m_value);
    m_traceback = Py_XNewRef(other.m_traceback);
    // Still tests the generation of the old references; the new one is stored only afterwards.
    if (PythonBackedObject::mayRelease(m_generation)) {
        Py_XDECREF(oldType);
        Py_XDECREF(oldValue);
        Py_XDECREF(oldTraceback);
    }
    m_generation = other.m_generation;
    return *this;
}

PythonException::~PythonException() {
    if (m_type == nullptr && m_value == nullptr && m_traceback == nullptr) {
        return;
    }
    // A Python error outliving its interpreter cannot be released any more.
    if (!PythonBackedObject::mayRelease(m_generation)) {
        return;
    }
    GilStateGuard guard;
    Py_XDECREF(m_type);
    Py_XDECREF(m_value);
    Py_XDECREF(m_traceback);
}

void PythonException::fetch() {
    PyErr_Fetch(&m_type, &m_value, &m_traceback);
    if (m_type == nullptr) {
        // The constructor is about to fail, so the destructor will not run and anything fetched
        // has to be dropped here.
        Py_XDECREF(m_value);
        Py_XDECREF(m_traceback);
        m_value = nullptr;
        m_traceback = nullptr;
        throw std::logic_error("PythonException initialized without an exception set");
    }
    // Makes the value an instance of the type: an error set as ValueError with a text becomes a
    // ValueError object.
    PyErr_NormalizeException(&m_type, &m_value, &m_traceback);
    if (m_value != nullptr && m_traceback != nullptr) {
        // Fetching returns the traceback apart from the value, so it is attached for code that
        // looks only at the value.
        PyException_SetTraceback(m_value, m_traceback);
    }
    // PyErr_Restore consumes the references it gets, so it is given extra ones. The error stays
    // pending and the members keep theirs.
    PyErr_Restore(Py_XNewRef(m_type), Py_XNewRef(m_value), Py_XNewRef(m_traceback));
}

void PythonException::printTraceback() const {
    // A traceback that cannot be made must not turn the construction into a different failure
    // (the references already taken would be lost with it).
    try {
        writeStandardError("Traceback: ", format());
    } catch (const std::exception&) {
        writeStandardError("Traceback: ", "<unavailable>");
    }
}

const char* PythonException::what() const noexcept {
    // Built once and kept, because the returned pointer must stay valid after the call. The
    // message "not callable" gives that line followed by the formatted traceback.
    if (m_whatCache.empty()) {
        try {
            std::string text = m_message.empty() ? std::string("Unknown exception") : m_message;
            text += '\n';
            text += format();
            m_whatCache = std::move(text);
        } catch (...) {
            // This method must not throw, so a failed formatting falls back to the bare message.
            return m_message.empty() ? "Unknown exception" : m_message.c_str();
        }
    }
    return m_whatCache.c_str();
}

std::string PythonException::format() const {
    return format(m_type, m_value, m_traceback);
}

std::string PythonException::format(PyObject* type, PyObject* value, PyObject* traceback) {
    if (type == nullptr) {
        return {};
    }
    GilStateGuard guard;
    // The pending error is put aside first: normalizing makes the value by calling the class,
    // which must not run with an error pending.
    SavedError saved;
    // Normalizing may replace the pointers, so it works on references of its own and leaves the
    // caller's alone.
    PyObject* ownType = Py_NewRef(type);
    PyObject* ownValue = Py_XNewRef(value);
    PyObject* ownTraceback = Py_XNewRef(traceback);
    PyErr_NormalizeException(&ownType, &ownValue, &ownTraceback);
    if (ownValue != nullptr && ownTraceback != nullptr) {
        PyException_SetTraceback(ownValue, ownTraceback);
    }
    // Refers to the three variables, so it drops what they hold at the end. It is declared after
    // the guard and the saved error, so the references go first, then the earlier error returns,
    // and the lock is given up last.
    struct Release {
        PyObject*& type;
        PyObject*& value;
        PyObject*& traceback;
        ~Release() {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
        }
    } release{ownType, ownValue, ownTraceback};

    PyObject* stream = nullptr;
    if (PyObject* io = PyImport_ImportModule("io")) {
        stream = PyObject_CallMethod(io, "StringIO", "()");
        Py_DECREF(io);
    }
    if (stream == nullptr) {
        throw std::runtime_error(
            "Tonewright::PythonException::format: unable to create temporary stderr object");
    }
    // PySys_GetObject lends its reference; one of our own keeps the old stream alive while the
    // entry points elsewhere.
    PyObject* oldStderr = Py_XNewRef(PySys_GetObject("stderr"));
    PySys_SetObject("stderr", stream);
    // Writes to the current sys.stderr, which is why the stream was swapped in just before.
    PyErr_Display(ownType, ownValue, ownTraceback);
    // A null old stream removes the entry again, which is the state found before.
    PySys_SetObject("stderr", oldStderr);
    Py_XDECREF(oldStderr);

    PyObject* text = PyObject_CallMethod(stream, "getvalue", nullptr);
    Py_DECREF(stream);
    if (text == nullptr || !PyUnicode_Check(text)) {
        Py_XDECREF(text);
        throw std::runtime_error("unable to get value from exception");
    }
    std::string result = utf8Of(text);
    Py_DECREF(text);
    return result;
}

bool PythonException::matches(PyObject* exceptionClass) const {
    // Nothing to compare, so the answer is no without taking the lock.
    if (m_type == nullptr || exceptionClass == nullptr) {
        return false;
    }
    GilStateGuard guard;
    // The held error's type against the class, so that subclasses match as Python's own
    // "except" does (a SystemExit subclass is recognised as SystemExit).
    return PyErr_GivenExceptionMatches(m_type, exceptionClass) != 0;
}

void PythonException::restore() const {
    GilStateGuard guard;
    // Compares types only: a pending error of the same type is left as it is, while one of another
    // type is replaced by the held error.
    if (PyErr_Occurred() != m_type) {
        PyErr_Restore(Py_XNewRef(m_type), Py_XNewRef(m_value), Py_XNewRef(m_traceback));
    }
}

void PythonException::clear() const {
    GilStateGuard guard;
    // The exception's own references are independent of the pending error's, so clearing the
    // latter leaves them valid.
    if (m_type != nullptr && PyErr_Occurred() == m_type) {
        PyErr_Clear();
    }
}

void PythonException::display() const {
    if (m_type == nullptr) {
        return;
    }
    GilStateGuard guard;
    // Printing runs Python code, so the caller's pending error is put aside and returned
    // afterwards.
    SavedError saved;
    PyErr_Display(m_type, m_value, m_traceback);
}

// Gives the type name with its module, except for builtins: ValueError stays "ValueError", while a
// class E of module m becomes "m.E".
std::string PythonException::typeName() const {
    GilStateGuard guard;
    SavedError saved;
    std::string result;
    PyObject* module = m_type != nullptr ? PyObject_GetAttrString(m_type, "__module__") : nullptr;
    if (module == nullptr) {
        // The failed attribute lookup must not stay pending for the Python calls that follow.
        PyErr_Clear();
        result = "<unknown>.";
    } else {
        PyObject* moduleText = PyObject_Str(module);
        Py_DECREF(module);
        const std::string moduleName = moduleText != nullptr ? utf8Of(moduleText) : std::string();
        if (moduleText == nullptr) {
            PyErr_Clear();
        }
        Py_XDECREF(moduleText);
        if (moduleName != "builtins") {
            result = moduleName + ".";
        }
    }
    const char* name = m_type != nullptr && PyType_Check(m_type)
                           ? reinterpret_cast<PyTypeObject*>(m_type)->tp_name
                           : nullptr;
    if (name == nullptr) {
        return result + "<unknown>";
    }
    const std::string fullName(name);
    // tp_name may itself carry the module, as in "m.E"; only the part after the last dot is kept,
    // so the module does not appear twice.
    const size_t dot = fullName.rfind('.');
    return result + (dot == std::string::npos ? fullName : fullName.substr(dot + 1));
}

} // namespace Tonewright
