// What the benchmarks of script-facing functions share: the reference extension module
// "_bench_reference", whose release() only lets go of the interpreter lock and takes it back, and
// Python loops run from C++ with the lock held.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <string>

namespace benchsupport {

inline PyObject* bareRelease(PyObject*, PyObject*) {
    PyThreadState* state = PyEval_SaveThread();
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

inline PyObject* initBenchReference() {
    static PyMethodDef methods[] = {{"release", bareRelease, METH_NOARGS, nullptr},
                                    {nullptr, nullptr, 0, nullptr}};
    static PyModuleDef module = {
        PyModuleDef_HEAD_INIT, "_bench_reference", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};
    return PyModule_Create(&module);
}

// Makes "_bench_reference" importable; before the interpreter starts.
inline void addBenchReferenceModule() {
    PyImport_AppendInittab("_bench_reference", initBenchReference);
}

// Runs the source in a namespace of its own (lock held) and answers a new reference to the
// namespace, or null with the error printed.
inline PyObject* definePython(const std::string& source) {
    PyObject* globals = PyDict_New();
    if (globals == nullptr || PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) != 0) {
        Py_XDECREF(globals);
        PyErr_Print();
        return nullptr;
    }
    PyObject* defined = PyRun_String(source.c_str(), Py_file_input, globals, globals);
    if (defined == nullptr) {
        Py_DECREF(globals);
        PyErr_Print();
        return nullptr;
    }
    Py_DECREF(defined);
    return globals;
}

// Each iteration runs 1000 calls of the function (a dotted name after "import _voice,
// _bench_reference") in a Python loop, on this thread with the interpreter lock taken.
inline void runScriptLoop(benchmark::State& state, const std::string& function) {
    Tonewright::GilStateGuard guard;
    PyObject* globals = definePython("import _voice, _bench_reference\n"
                                     "def loop():\n"
                                     "    for _ in range(1000):\n"
                                     "        " +
                                     function + "()\n");
    PyObject* loop = globals != nullptr ? PyDict_GetItemString(globals, "loop") : nullptr;
    if (loop == nullptr) {
        Py_XDECREF(globals);
        state.SkipWithError("the loop could not be defined");
        return;
    }
    for (auto _ : state) {
        PyObject* result = PyObject_CallNoArgs(loop);
        if (result == nullptr) {
            PyErr_Print();
            state.SkipWithError("the loop raised");
            break;
        }
        Py_DECREF(result);
    }
    Py_DECREF(globals);
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace benchsupport
