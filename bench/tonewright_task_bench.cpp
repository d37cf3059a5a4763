// The voice-application task built whole over the task harness's fakes, each figure beside a
// reference measured in the same run:
// - an injected word to the next speak call (a two-node dialog: "ask" asks, the word "ready" leads
//   to "answer", whose entry script runs before its prompt, and "back" leads back; a condition
//   that stays false sits on "ask"), beside the Python work of one such turn (the attribute reads
//   and writes, the entry script and the condition) run directly in a loop in the task's own
//   interpreter, without the queue, dispatcher, recognizer control or speech;
// - loading PickingDemo through the factory (archive, application.xml, config.xml, the scripts,
//   the runtime) beside `python3 -OO -c "import voice"`, both as child processes timed from start
//   to end: a task starts its own interpreter, which a process can start only once, so each load
//   runs in a child forked from this process (which has none);
// - _voice.get_last_prompt in a script loop on the task beside an extension function that only
//   releases and takes back the interpreter lock.
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "bench/BenchRatioReporter.h"
#include "bench/TonewrightScriptLoop.h"
#include "testing/support/ChildProcess.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tonewrighttask::Package;
using tonewrighttask::TaskHarness;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// p50 and p99 of the samples (seconds) as counters in microseconds.
void setPercentiles(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
        return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)] * 1e6;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// The speak fake, also keeping the time of every call.
class TimedSpeak : public tonewrighttask::TaskSpeak {
public:
    void VSpeakTxt(std::wstring text, uint32_t options,
                   const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) override {
        const Clock::time_point now = Clock::now();
        TaskSpeak::VSpeakTxt(std::move(text), options, params);
        {
            std::lock_guard<std::mutex> lock(m_timesMutex);
            m_times.push_back(now);
        }
        m_called.notify_all();
    }
    size_t calls() const {
        std::lock_guard<std::mutex> lock(m_timesMutex);
        return m_times.size();
    }
    // The time of the call with that number (from 1), once it came within the bound.
    std::optional<Clock::time_point> waitForCall(size_t number, std::chrono::milliseconds bound) const {
        std::unique_lock<std::mutex> lock(m_timesMutex);
        if (!m_called.wait_for(lock, bound, [&] { return m_times.size() >= number; }))
            return std::nullopt;
        return m_times[number - 1];
    }

private:
    mutable std::mutex m_timesMutex;
    mutable std::condition_variable m_called;
    std::vector<Clock::time_point> m_times;
};

// ---- Loading PickingDemo ----

// The PickingDemo package as storage holds it once installed (PickingDemo.vad with version 3.0
// and its script, config.xml beside it), in a harness that has not built a task.
struct PickingDemo {
    TaskHarness harness;
    std::string error;

    PickingDemo() {
        const std::string folder = PICKING_DEMO_DIR;
        Package package;
        package.vadName = "PickingDemo.vad";
        package.application = "open('" + folder + "/application.xml', 'rb').read()";
        package.config = "open('" + folder + "/config.xml', 'rb').read()";
        std::string script;
        if (DidaruzuDovodoro::OSIL::readWholeFile(folder + "/python/Pick.py", script) !=
            DidaruzuDovodoro::OSIL::FileReadResult::Ok) {
            error = "Pick.py could not be read";
            return;
        }
        package.scripts = {{"Pick.py", script}};
        harness.packageRecord.primaryKey = L"PickingDemo";
        harness.packageRecord.name = L"PickingDemo";
        harness.packageRecord.spokenName = L"picking demo";
        try {
            harness.writePackage(package);
        } catch (const std::exception& failure) {
            error = std::string("the package could not be written: ") + failure.what();
        }
    }
};

// Each iteration forks a child that builds the task and ends at once; timed from the fork to the
// child's end. The child also reports the load alone (the factory call), as "load_ms".
void BM_LoadPickingDemo(benchmark::State& state) {
    if (Py_IsInitialized()) {
        state.SkipWithError("an interpreter runs in this process already: run the loads first");
        return;
    }
    static PickingDemo demo;
    if (!demo.error.empty()) {
        state.SkipWithError(demo.error.c_str());
        return;
    }
    double loadSeconds = 0;
    for (auto _ : state) {
        int report[2];
        if (::pipe(report) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const Clock::time_point start = Clock::now();
        testsupport::ChildProcess child = testsupport::ChildProcess::fork([&] {
            ::close(report[0]);
            double seconds = -1;
            try {
                const Clock::time_point begin = Clock::now();
                const auto task = demo.harness.build();
                seconds = secondsBetween(begin, Clock::now());
                // config.xml's property: the whole package was read.
                if (!task || task->getVoiceApplicationProperty(L"CheckDigit") != L"7") {
                    std::fprintf(stderr, "PickingDemo loaded without its configuration\n");
                    seconds = -1;
                }
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "PickingDemo did not load: %s\n", failure.what());
            }
            const bool written = ::write(report[1], &seconds, sizeof seconds) == sizeof seconds;
            return written && seconds >= 0 ? 0 : 1;
        });
        ::close(report[1]);
        double seconds = -1;
        const bool read = child && ::read(report[0], &seconds, sizeof seconds) == sizeof seconds;
        ::close(report[0]);
        const std::optional<int> status = child.wait(std::chrono::minutes(1));
        const Clock::time_point end = Clock::now();
        if (!read || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            state.SkipWithError("the child did not load PickingDemo");
            return;
        }
        state.SetIterationTime(secondsBetween(start, end));
        loadSeconds += seconds;
    }
    state.counters["load_ms"] = 1e3 * loadSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadPickingDemo)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The reference: the interpreter started as a process importing the voice package, timed from its
// start to its end; for comparison also without the site packages (the embedded interpreter reads
// none), whose start-up files take much of the process's time on a desktop installation.
void BM_PythonImportVoice(benchmark::State& state, const std::vector<std::string>& arguments) {
    DidaruzuDovodoro::OSIL::SpawnOptions options;
    options.searchPath = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        DidaruzuDovodoro::OSIL::OSHandle process =
            DidaruzuDovodoro::OSIL::spawnProcess("python3", arguments, nullptr, options);
        uint32_t exitCode = 1;
        const bool ended = process && process->waitFor(DidaruzuDovodoro::OSIL::INFINITE_WAIT) &&
                           DidaruzuDovodoro::OSIL::getProcessExitCode(process, exitCode);
        const Clock::time_point end = Clock::now();
        if (!ended || exitCode != 0) {
            state.SkipWithError("python3 -OO -c 'import voice' failed");
            return;
        }
        state.SetIterationTime(secondsBetween(start, end));
    }
}
BENCHMARK_CAPTURE(BM_PythonImportVoice, as_given,
                  std::vector<std::string>{"python3", "-OO", "-c", "import voice"})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PythonImportVoice, without_site,
                  std::vector<std::string>{"python3", "-OO", "-S", "-c", "import voice"})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// ---- The two-node dialog ----

const char* const TURN_APPLICATION = R"(b'''<?xml version="1.0" encoding="UTF-8"?>
<voiceApplication>
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Ask A"/></node>
    <node id="2" name="answer"><prompt value="Ask B"/><method name="Main.enter_answer"/></node>
    <linkVocabulary id="1" name="ready" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
    <linkConditional id="2" name="hold" sourceNode="1" destinationNode="2"><method name="Main.hold"/></linkConditional>
    <linkVocabulary id="3" name="back" sourceNode="2" destinationNode="1"><vocabulary>back</vocabulary></linkVocabulary>
  </dialog>
  <start type="script" value="Main.main"/>
</voiceApplication>
''')";

const char* const TURN_SCRIPTS = R"(
answers = 0


def enter_answer():
    global answers
    answers += 1


def hold():
    return False
)";

// One turn's script work as the task does it through its handles, written out in Python over a
// dialog of the same shape made of the voice package's classes: choosing the link (each link's
// kind, its condition called, its words), the word noted at the node left, the new node entered
// (current node, its words, entry time, last word cleared, priority and speak-ahead flags, its
// entry script found by name and called, the checks after it, the grammar handles, the prompt),
// the last prompt stored, the hint read and the links of the new node checked again without a word.
const char* const TURN_REFERENCE = R"(
import sys
import types
import voice
import Main

stored = types.ModuleType("stored")
stored.last_prompt_spoken = ""
stored.last_prompt_is_priority = False


def _function(name):
    module, _, function = name.rpartition(".")
    return getattr(sys.modules[module], function)


def _words(node):
    words = set()
    for link in node.out_links:
        if link._is_vocab_link:
            words.update(link.vocab)
    return words


def _choose(node, word):
    default = vocabulary = None
    for link in node.out_links:
        if link._conditional_method:
            if link._conditional_code is None:
                link._conditional_code = _function(link.conditional_method)
            if link._conditional_code():
                link.is_allow_speak_ahead_link
                return link
        elif link._is_vocab_link:
            if word and vocabulary is None and word in set(link.vocab):
                vocabulary = link
        else:
            default = link
    return vocabulary or default


def make_dialog():
    dialog = voice.Dialog("reference")
    ask = voice.Node("ask", prompt="Ask A")
    answer = voice.Node("answer", prompt="Ask B", on_entry_method="Main.enter_answer")
    voice.Link("ready", ask, answer, vocab=["ready"])
    voice.Link("hold", ask, answer, conditional_method="Main.hold")
    voice.Link("back", answer, ask, vocab=["back"])
    dialog.nodes = {"ask": ask, "answer": answer}
    dialog._start_node = ask
    dialog._current_node = ask
    return dialog


def turn(dialog, word):
    node = dialog._current_node
    link = _choose(node, word)
    node.last_recog = word
    link.link_is_echo
    target = link.dest_node
    dialog._current_node = target
    _words(target)
    target.last_entry_time = voice.current_time()
    target.last_recog = None
    priority = target.prompt_is_priority
    target.is_allow_speak_ahead_node
    method = target.on_entry_method
    if method:
        _function(method)()
    dialog._current_node
    dialog._recog_handle
    target._start_utterance_recog_handle
    target._mid_utterance_recog_handle
    prompt = target.prompt
    stored.last_prompt_spoken = prompt
    stored.last_prompt_is_priority = priority
    target.response_expression
    _choose(target, None)
    return prompt
)";

// The task waiting at "ask" of the two-node dialog, its speech timed.
struct TurnTask {
    TaskHarness harness;
    std::shared_ptr<TimedSpeak> speak = std::make_shared<TimedSpeak>();
    std::string error;

    TurnTask() {
        harness.removeService(VSpeakServiceV1::REGISTRATION_NAME);
        harness.directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        harness.speak = speak;
        Package package;
        package.application = TURN_APPLICATION;
        package.scripts["Main.py"] = tonewrighttask::launchMainDialogScript() + TURN_SCRIPTS;
        try {
            harness.writePackage(package);
            harness.build();
            harness.wake();
        } catch (const std::exception& failure) {
            error = std::string("the task did not load: ") + failure.what();
            return;
        }
        if (!speak->waitForSpeech(L"Ask A") ||
            !harness.waitFor([&] { return harness.recognizer->count("startRecognition") > 0; }))
            error = "the dialog did not start";
    }
};

std::unique_ptr<TurnTask> g_turnTask;

TurnTask& turnTask() {
    if (!g_turnTask)
        g_turnTask = std::make_unique<TurnTask>();
    return *g_turnTask;
}

// Each iteration injects the word the current node waits for and times it to the next speak
// call. An operator's words come far apart: injections are a millisecond apart, untimed, so that
// each turn starts with the task idle.
void BM_InjectedWordToSpeech(benchmark::State& state) {
    TurnTask& task = turnTask();
    if (!task.error.empty()) {
        state.SkipWithError(task.error.c_str());
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(state.max_iterations));
    bool atAsk = true;
    for (auto _ : state) {
        const size_t before = task.speak->calls();
        const Clock::time_point start = Clock::now();
        task.harness.injectWord(atAsk ? L"ready" : L"back");
        const std::optional<Clock::time_point> spoken =
            task.speak->waitForCall(before + 1, std::chrono::seconds(10));
        if (!spoken) {
            state.SkipWithError("no speech followed an injected word");
            return;
        }
        const double seconds = secondsBetween(start, *spoken);
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
        atAsk = !atAsk;
        ::usleep(1000);
    }
    const std::wstring expected = atAsk ? L"Ask A" : L"Ask B";
    if (task.speak->speeches().back().text != expected)
        state.SkipWithError("the dialog spoke another prompt than the turns lead to");
    setPercentiles(state, std::move(latencies));
}
BENCHMARK(BM_InjectedWordToSpeech)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The reference turn's functions and dialog, the words alternating; made, used and dropped with
// the interpreter lock held.
class ReferenceTurn {
public:
    ReferenceTurn() {
        m_globals = benchsupport::definePython(TURN_REFERENCE);
        m_turn = m_globals != nullptr ? PyDict_GetItemString(m_globals, "turn") : nullptr;
        PyObject* makeDialog =
            m_globals != nullptr ? PyDict_GetItemString(m_globals, "make_dialog") : nullptr;
        m_dialog = makeDialog != nullptr ? PyObject_CallNoArgs(makeDialog) : nullptr;
        if (m_dialog == nullptr && makeDialog != nullptr)
            PyErr_Print();
        m_words[0] = PyUnicode_FromString("ready");
        m_words[1] = PyUnicode_FromString("back");
    }
    ~ReferenceTurn() {
        Py_XDECREF(m_last);
        Py_XDECREF(m_words[0]);
        Py_XDECREF(m_words[1]);
        Py_XDECREF(m_dialog);
        Py_XDECREF(m_globals);
    }
    ReferenceTurn(const ReferenceTurn&) = delete;
    ReferenceTurn& operator=(const ReferenceTurn&) = delete;

    bool ready() const { return m_turn != nullptr && m_dialog != nullptr && m_words[1] != nullptr; }
    // One turn on the next word; false with the error printed when it raised.
    bool step() {
        PyObject* prompt = PyObject_CallFunctionObjArgs(m_turn, m_dialog, m_words[m_next], nullptr);
        if (prompt == nullptr) {
            PyErr_Print();
            return false;
        }
        Py_XDECREF(m_last);
        m_last = prompt;
        m_next = 1 - m_next;
        return true;
    }
    // Whether the last turn spoke the prompt the words lead to.
    bool spokeTheLeadPrompt() const {
        return m_last == nullptr ||
               PyUnicode_CompareWithASCIIString(m_last, m_next == 1 ? "Ask B" : "Ask A") == 0;
    }

private:
    PyObject* m_globals = nullptr;
    PyObject* m_turn = nullptr;
    PyObject* m_dialog = nullptr;
    PyObject* m_words[2] = {nullptr, nullptr};
    PyObject* m_last = nullptr;
    size_t m_next = 0;
};

// The reference: one turn's Python work per iteration, in the task's interpreter, with the lock
// held across the loop as a script holds it.
void BM_TurnScriptWork(benchmark::State& state) {
    TurnTask& task = turnTask();
    if (!task.error.empty()) {
        state.SkipWithError(task.error.c_str());
        return;
    }
    Tonewright::GilStateGuard guard;
    ReferenceTurn turn;
    if (!turn.ready()) {
        state.SkipWithError("the reference turn could not be defined");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool done = turn.step();
        const Clock::time_point end = Clock::now();
        if (!done) {
            state.SkipWithError("the reference turn raised");
            break;
        }
        state.SetIterationTime(secondsBetween(start, end));
        latencies.push_back(secondsBetween(start, end));
    }
    if (!turn.spokeTheLeadPrompt())
        state.SkipWithError("the reference turns spoke another prompt than they lead to");
    setPercentiles(state, std::move(latencies));
}
BENCHMARK(BM_TurnScriptWork)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Runs a reference turn each time one is handed over, taking the interpreter lock for it.
class TurnWorker : public DidaruzuDovodoro::OSIL::Thread {
public:
    TurnWorker(std::shared_ptr<DidaruzuDovodoro::Logger> logger, ReferenceTurn& turn)
        : Thread(std::move(logger), "Bench Turn Worker"), m_turn(turn) {}
    ~TurnWorker() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        join();
    }
    // Hands a turn over and answers when it ended, or nothing when it raised or took too long.
    std::optional<Clock::time_point> handOver() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pending = true;
        m_finished = false;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_finished; }) || !m_succeeded)
            return std::nullopt;
        return m_end;
    }

protected:
    uint32_t run() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_pending || m_stopping; });
            if (m_stopping)
                return 0;
            m_pending = false;
            lock.unlock();
            bool succeeded = false;
            {
                Tonewright::GilStateGuard guard;
                succeeded = m_turn.step();
            }
            const Clock::time_point end = Clock::now();
            lock.lock();
            m_end = end;
            m_succeeded = succeeded;
            m_finished = true;
            m_changed.notify_all();
        }
    }

private:
    ReferenceTurn& m_turn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false;
    bool m_finished = false;
    bool m_succeeded = false;
    bool m_stopping = false;
    Clock::time_point m_end;
};

// For comparison: the same turn handed to a waiting thread, which takes the interpreter lock and
// runs it, timed from the hand-over to its end and paced as the injections are: the least any
// task running the work on a thread of its own adds to the script work.
void BM_TurnScriptWorkHandedOver(benchmark::State& state) {
    TurnTask& task = turnTask();
    if (!task.error.empty()) {
        state.SkipWithError(task.error.c_str());
        return;
    }
    std::optional<ReferenceTurn> turn;
    {
        Tonewright::GilStateGuard guard;
        turn.emplace();
    }
    if (turn->ready()) {
        TurnWorker worker(task.harness.logger, *turn);
        worker.resume();
        std::vector<double> latencies;
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            const std::optional<Clock::time_point> end = worker.handOver();
            if (!end) {
                state.SkipWithError("the handed-over turn failed");
                break;
            }
            state.SetIterationTime(secondsBetween(start, *end));
            latencies.push_back(secondsBetween(start, *end));
            ::usleep(1000);
        }
        setPercentiles(state, std::move(latencies));
    } else {
        state.SkipWithError("the reference turn could not be defined");
    }
    Tonewright::GilStateGuard guard;
    if (!turn->spokeTheLeadPrompt())
        state.SkipWithError("the reference turns spoke another prompt than they lead to");
    turn.reset();
}
BENCHMARK(BM_TurnScriptWorkHandedOver)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// ---- _voice.get_last_prompt on the task ----

// Each iteration runs 1000 calls of the function in a Python loop, on the task's interpreter, from
// this thread while the task's script waits for a word.
void BM_TaskScriptLoop(benchmark::State& state, const std::string& function) {
    TurnTask& task = turnTask();
    if (!task.error.empty()) {
        state.SkipWithError(task.error.c_str());
        return;
    }
    benchsupport::runScriptLoop(state, function);
}
BENCHMARK_CAPTURE(BM_TaskScriptLoop, get_last_prompt, std::string("_voice.get_last_prompt"));
BENCHMARK_CAPTURE(BM_TaskScriptLoop, bare_release, std::string("_bench_reference.release"));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reference process finds the same voice package; the task's interpreter ignores the
    // environment.
    ::setenv("PYTHONPATH", TONEWRIGHT_PYTHON_DIR, 1);
    benchsupport::addBenchReferenceModule();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("injected word to speech, mean / one turn's script work",
                        "BM_InjectedWordToSpeech/iterations:3000/manual_time",
                        "BM_TurnScriptWork/manual_time", 3);
    reporter.printCounterRatio("injected word to speech, p50 / one turn's script work",
                               "BM_InjectedWordToSpeech/iterations:3000/manual_time",
                               "BM_TurnScriptWork/manual_time", "p50_us", 1, 3);
    reporter.printCounterRatio("injected word to speech, p99 / one turn's script work",
                               "BM_InjectedWordToSpeech/iterations:3000/manual_time",
                               "BM_TurnScriptWork/manual_time", "p99_us", 1, 3);
    reporter.printCounterRatio("for comparison: injected word to speech, p50 / the turn handed to a thread",
                               "BM_InjectedWordToSpeech/iterations:3000/manual_time",
                               "BM_TurnScriptWorkHandedOver/iterations:3000/manual_time", "p50_us", 1, 3);
    reporter.printCounterRatio("for comparison: injected word to speech, p99 / the turn handed to a thread",
                               "BM_InjectedWordToSpeech/iterations:3000/manual_time",
                               "BM_TurnScriptWorkHandedOver/iterations:3000/manual_time", "p99_us", 1, 3);
    reporter.printRatio("loading PickingDemo / python3 -OO -c 'import voice'",
                        "BM_LoadPickingDemo/iterations:30/manual_time",
                        "BM_PythonImportVoice/as_given/iterations:30/manual_time", 3);
    reporter.printRatio("for comparison: loading PickingDemo / python3 -OO -S -c 'import voice'",
                        "BM_LoadPickingDemo/iterations:30/manual_time",
                        "BM_PythonImportVoice/without_site/iterations:30/manual_time", 3);
    reporter.printRatio("_voice.get_last_prompt on the task / a bare lock release",
                        "BM_TaskScriptLoop/get_last_prompt", "BM_TaskScriptLoop/bare_release", 1.5);
    g_turnTask.reset();
    benchmark::Shutdown();
    return 0;
}
