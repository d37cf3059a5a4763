// _voice.get_last_prompt called in a script loop beside a no-op extension function that releases
// and takes back the interpreter lock itself: what the module function adds (context check, the
// call through the lock-releasing wrapper, the text result) over the bare release.
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "bench/BenchRatioReporter.h"
#include "bench/TonewrightScriptLoop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<interptest::Interpreter> g_interpreter;

void startInterpreter() {
    Tonewright::installExtensionFunctions();
    benchsupport::addBenchReferenceModule();
    g_interpreter = std::make_unique<interptest::Interpreter>(L"Aisle 4, slot 12. Check digit?");
}

void BM_ScriptLoop(benchmark::State& state, const std::string& function) {
    benchsupport::runScriptLoop(state, function);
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
