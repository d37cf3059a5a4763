// The vocabulary signature of a dialog grammar (the cache key computed at every dialog entry) for a
// dialog of 200 nodes and 2000 words, beside the same walk over the same objects written in Python
// with hashlib: what the engine's walk through the handles costs against the script's own.
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogGrammarHandles.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "testing/support/TestDataRoot.h"

#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// 200 nodes, each with two word links of five words and a default link to the next node; the
// key is the same as the engine's (global words first, nodes by name, words in set order).
const char* const DIALOG_SCRIPT = R"PY(
import hashlib, voice
bench_dialog = voice.Dialog('bench')
_nodes = [voice.Node('n%03d' % i) for i in range(200)]
for _n in _nodes:
    bench_dialog.nodes[_n.name] = _n
for _i, _n in enumerate(_nodes):
    _next = _nodes[(_i + 1) % 200]
    for _k in range(2):
        voice.Link('w%d' % _k, _n, _next, ['word %03d %d %d' % (_i, _k, _j) for _j in range(5)])
    voice.Link('d', _n, _next)
# A dialog with one long word, past the basic plane in places, for the start-up check only.
check_dialog = voice.Dialog('check')
check_dialog.nodes['a'] = voice.Node('a')
voice.Link('w', check_dialog.nodes['a'], None, ['long \U0001d11e' * 150, 'short'])
bench_global_words = ['help', 'cancel', 'ready']

def python_signature(d, words, prefix):
    md5 = hashlib.md5()
    for w in words:
        md5.update((prefix + w).encode('utf-16-le'))
    nodes = {}
    for n in d.nodes.values():
        nodes.setdefault(n.name, n)
    for name in sorted(nodes):
        for l in nodes[name].out_links:
            if l._is_vocab_link:
                for w in sorted(l.vocab):
                    md5.update(':'.join((d.name, name, l.name, w)).encode('utf-16-le'))
    return ''.join('%X%X' % (b & 15, b >> 4) for b in md5.digest())
)PY";

const std::vector<std::wstring> GLOBAL_WORDS{L"help", L"cancel", L"ready"};

std::unique_ptr<Tonewright::PyRex> g_interpreter;

PyObject* mainGlobal(const char* name) {
    return PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), name);
}

bool defineDialog() {
    Tonewright::GilStateGuard guard;
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* result = PyRun_String(DIALOG_SCRIPT, Py_file_input, globals, globals);
    if (result == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(result);
    return true;
}

std::wstring pythonSignature(const char* dialog = "bench_dialog") {
    Tonewright::GilStateGuard guard;
    PyObject* result = PyObject_CallFunction(mainGlobal("python_signature"), "OOs", mainGlobal(dialog),
                                             mainGlobal("bench_global_words"), "global ");
    if (result == nullptr) {
        PyErr_Print();
        return {};
    }
    Py_ssize_t size = 0;
    wchar_t* text = PyUnicode_AsWideCharString(result, &size);
    std::wstring signature = text != nullptr ? std::wstring(text, static_cast<size_t>(size)) : std::wstring();
    PyMem_Free(text);
    Py_DECREF(result);
    return signature;
}

Tonewright::DialogInstance benchDialog(const char* dialog = "bench_dialog") {
    Tonewright::GilStateGuard guard;
    return Tonewright::DialogInstance(mainGlobal(dialog), false);
}

void BM_Signature_Engine(benchmark::State& state) {
    const Tonewright::DialogInstance dialog = benchDialog();
    for (auto _ : state) {
        const Tonewright::DialogGrammarHandles entry(dialog, GLOBAL_WORDS, L"global ");
        benchmark::DoNotOptimize(entry.signature());
    }
}
BENCHMARK(BM_Signature_Engine)->Unit(benchmark::kMicrosecond);

void BM_Signature_PythonHashlib(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(pythonSignature());
    }
}
BENCHMARK(BM_Signature_PythonHashlib)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::processDataRoot();
    ::setenv("PLOX_PYTHONHOME", TONEWRIGHT_PYTHON_DIR, 1);
    g_interpreter = std::make_unique<Tonewright::PyRex>(nullptr);
    if (!defineDialog()) {
        return 1;
    }
    // Both walks must compute the same key, or the comparison means nothing.
    for (const char* dialog : {"bench_dialog", "check_dialog"}) {
        const std::wstring engine =
            Tonewright::DialogGrammarHandles(benchDialog(dialog), GLOBAL_WORDS, L"global ").signature();
        if (engine.size() != 32 || engine != pythonSignature(dialog)) {
            std::fprintf(stderr, "the engine's signature of %s differs from the Python walk's\n", dialog);
            return 1;
        }
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("dialog signature, engine / Python hashlib walk", "BM_Signature_Engine",
                        "BM_Signature_PythonHashlib", 0.5);
    g_interpreter.reset();
    benchmark::Shutdown();
    return 0;
}
