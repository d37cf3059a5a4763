// _voice.get_last_prompt called in a script loop beside a no-op extension function that releases
// and takes back the interpreter lock itself: what the module function adds (context check, the
// call through the lock-releasing wrapper, the text result) over the bare release.
#include "LoadableModules/TaskRunner/Tonewright/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

PyObject* bareRelease(PyObject*, PyObject*) {
    PyThreadState* state = PyEval_SaveThread();
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

PyMethodDef g_referenceMethods[] = {{"release", bareRelease, METH_NOARGS, nullptr},
                                    {nullptr, nullptr, 0, nullptr}};
PyModuleDef g_referenceModule = {PyModuleDef_HEAD_INIT,
                                 "_bench_reference",
                                 nullptr,
                                 -1,
                                 g_referenceMethods,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

PyObject* initReference() {
    return PyModule_Create(&g_referenceModule);
}

std::unique_ptr<interptest::Interpreter> g_interpreter;

void startInterpreter() {
    Tonewright::installExtensionFunctions();
    PyImport_AppendInittab("_bench_reference", initReference);
    g_interpreter = std::make_unique<interptest::Interpreter>(L"Aisle 4, slot 12. Check digit?");
}

// Each iteration runs 1000 calls of the function in a Python loop.
void BM_ScriptLoop(benchmark::State& state, const std::string& function) {
    Tonewright::GilStateGuard guard;
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    const std::string source = "import _voice, _bench_reference\n"
                               "def loop():\n"
                               "    for _ in range(1000):\n"
                               "        " +
                               function + "()\n";
    PyObject* defined = PyRun_String(source.c_str(), Py_file_input, globals, globals);
    PyObject* loop = defined != nullptr ? PyDict_GetItemString(globals, "loop") : nullptr;
    Py_XDECREF(defined);
    if (loop == nullptr) {
        PyErr_Print();
        state.SkipWithError("the loop could not be defined");
        return;
    }
    for (auto _ : state) {
        PyObject* result = PyObject_CallNoArgs(loop);
        if (result == nullptr) {
            PyErr_Print();
            state.SkipWithError("the loop raised");
            return;
        }
        Py_DECREF(result);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_ScriptLoop, get_last_prompt, std::string("_voice.get_last_prompt"));
BENCHMARK_CAPTURE(BM_ScriptLoop, bare_release, std::string("_bench_reference.release"));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    startInterpreter();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("_voice.get_last_prompt / a bare lock release", "BM_ScriptLoop/get_last_prompt",
                        "BM_ScriptLoop/bare_release", 1.5);
    g_interpreter.reset();
    benchmark::Shutdown();
    return 0;
}
