// A bare interpreter for the Python-backed object tests: isolated configuration, no signal
// handlers, no bytecode written; started before the first test and finalized after the last.
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

namespace objectstest {

namespace {

class BareInterpreter : public ::testing::Environment {
public:
    void SetUp() override {
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.install_signal_handlers = 0;
        config.write_bytecode = 0;
        config.parse_argv = 0;
        const PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        ASSERT_FALSE(PyStatus_Exception(status)) << (status.err_msg != nullptr ? status.err_msg : "");
        m_mainThread = PyEval_SaveThread();
    }
    void TearDown() override {
        if (m_mainThread != nullptr) {
            PyEval_RestoreThread(m_mainThread);
            m_mainThread = nullptr;
            EXPECT_EQ(Py_FinalizeEx(), 0);
        }
    }

private:
    PyThreadState* m_mainThread = nullptr;
};

[[maybe_unused]] ::testing::Environment* const interpreter =
    ::testing::AddGlobalTestEnvironment(new BareInterpreter);

PyObject* mainDictionary() {
    return PyModule_GetDict(PyImport_AddModule("__main__"));
}

} // namespace

void run(const std::string& statements) {
    Tonewright::GilStateGuard guard;
    PyObject* globals = mainDictionary();
    PyObject* result = PyRun_String(statements.c_str(), Py_file_input, globals, globals);
    if (result == nullptr) {
        ADD_FAILURE() << "script failed: " << pendingError() << "\n" << statements;
        PyErr_Clear();
        return;
    }
    Py_DECREF(result);
}

void runRaising(const std::string& statements) {
    Tonewright::GilStateGuard guard;
    PyObject* globals = mainDictionary();
    PyObject* result = PyRun_String(statements.c_str(), Py_file_input, globals, globals);
    if (result != nullptr) {
        ADD_FAILURE() << "script did not raise:\n" << statements;
        Py_DECREF(result);
    }
}

Tonewright::PythonBackedObject eval(const std::string& expression) {
    Tonewright::GilStateGuard guard;
    PyObject* globals = mainDictionary();
    PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    if (result == nullptr) {
        ADD_FAILURE() << "expression failed: " << pendingError() << ": " << expression;
        PyErr_Clear();
    }
    return Tonewright::PythonBackedObject(result, true);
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
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string result = reinterpret_cast<PyTypeObject*>(type)->tp_name;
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
    return static_cast<long>(Py_REFCNT(handle.getImpl()));
}

} // namespace objectstest
