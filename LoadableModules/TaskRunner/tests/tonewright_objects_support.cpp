// The interpreter of the Python-backed object tests: the engine's own (Tonewright::PyRex, with the
// voice package beside the module library), started before the first test and ended after the
// last, as a task starts and ends it.
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace objectstest {

namespace {

// Runs script text in the __main__ module of an embedded interpreter, handing back values as
// handles and unexpected outcomes as test failures. A global test environment creates the
// interpreter in SetUp and destroys it in TearDown, so nothing here may run outside the tests.
// Scripts share one evaluator and one dictionary, so a name set by one call is visible to later
// ones. Each public function takes the interpreter lock itself, and they differ in whether an
// error stays pending.
class EngineInterpreter : public ::testing::Environment {
public:
    void SetUp() override {
        testsupport::processDataRoot();
        ::setenv("PLOX_PYTHONHOME", TONEWRIGHT_PYTHON_DIR, 1);
        m_interpreter = std::make_unique<Tonewright::PyRex>(nullptr);
    }
    void TearDown() override { m_interpreter.reset(); }

private:
    std::unique_ptr<Tonewright::PyRex> m_interpreter;
};

// Registered during static initialization, before the tests run. Googletest owns the object and
// deletes it, so this pointer must not be deleted.
[[maybe_unused]] ::testing::Environment* const interpreter =
    ::testing::AddGlobalTestEnvironment(new EngineInterpreter);

// The value of the source run in __main__ as a handle (empty when it raised, its error pending).
Tonewright::PythonBackedObject runInMain(const std::string& source, int start) {
    // The caller must hold the interpreter lock. Both calls return borrowed references, so nothing
    // is released here, while PyRun_String returns a new one.
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    return Tonewright::PythonBackedObject(PyRun_String(source.c_str(), start, globals, globals), true);
}

} // namespace

void run(const std::string& statements) {
    Tonewright::GilStateGuard guard;
    // Statements that succeed yield None, not null, so an empty handle means that they raised.
    if (runInMain(statements, Py_file_input).getImpl() == nullptr) {
        ADD_FAILURE() << "script failed: " << pendingError() << "\n" << statements;
        PyErr_Clear();
    }
}

void runRaising(const std::string& statements) {
    Tonewright::GilStateGuard guard;
    if (runInMain(statements, Py_file_input).getImpl() != nullptr) {
        ADD_FAILURE() << "script did not raise:\n" << statements;
    }
}

Tonewright::PythonBackedObject eval(const std::string& expression) {
    Tonewright::GilStateGuard guard;
    Tonewright::PythonBackedObject value = runInMain(expression, Py_eval_input);
    if (value.getImpl() == nullptr) {
        ADD_FAILURE() << "expression failed: " << pendingError() << ": " << expression;
        PyErr_Clear();
    }
    return value;
}

std::string reprOf(const std::string& expression) {
    Tonewright::GilStateGuard guard;
    const Tonewright::PythonBackedObject value = eval(expression);
    if (value.getImpl() == nullptr) {
        return "<failed>";
    }
    PyObject* text = PyObject_Repr(value.getImpl());
    if (text == nullptr) {
        PyErr_Clear();
        return "<no repr>";
    }
    // The UTF-8 buffer belongs to the string object, so it is copied before the reference is
    // dropped.
    const std::string result = PyUnicode_AsUTF8(text);
    Py_DECREF(text);
    return result;
}

std::string pendingError() {
    Tonewright::GilStateGuard guard;
    if (PyErr_Occurred() == nullptr) {
        return {};
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Fetching empties the error indicator and hands over three references; PyErr_Restore below
    // takes them back, which leaves the error pending for the caller.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string result = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    // For int('x') the result is "ValueError: invalid literal for int() with base 10: 'x'". If
    // str() itself raises, only the class name remains, and the restore replaces that second
    // error.
    if (PyObject* text = value != nullptr ? PyObject_Str(value) : nullptr) {
        result += ": ";
        result += PyUnicode_AsUTF8(text);
        Py_DECREF(text);
    }
    PyErr_Restore(type, value, traceback);
    return result;
}

bool errorPending() {
    Tonewright::GilStateGuard guard;
    return PyErr_Occurred() != nullptr;
}

void clearError() {
    Tonewright::GilStateGuard guard;
    PyErr_Clear();
}

long referenceCount(const Tonewright::PythonBackedObject& handle) {
    Tonewright::GilStateGuard guard;
    // The count includes the handle's own reference; the handle must not be empty.
    return static_cast<long>(Py_REFCNT(handle.getImpl()));
}

} // namespace objectstest
