// The interpreter's start and end: one at a time, started again after it ended with the settings
// of the first start, the host's signal dispositions left alone, SystemExit never ending the
// process, and worker threads ended (or abandoned) so finalization cannot hang.
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <thread>

namespace {

using interptest::errorText;
using interptest::Interpreter;
using Tonewright::PyRex;

constexpr auto CHILD_BOUND = std::chrono::seconds(60);

TEST(InterpreterStart, SecondStartWhileOneRunsFailsAndLeavesTheFirstRunning) {
    Interpreter first(L"first prompt");
    interptest::FixedContext other(L"other prompt");
    EXPECT_EQ("Tonewright::PyRex::PyRex: Python already initialized",
              errorText([&] { PyRex second(&other); }));
    EXPECT_EQ(first.rex.get(), PyRex::s_current);
    EXPECT_EQ(L"first prompt", interptest::lastPromptThroughContext());
    EXPECT_EQ("2", first.rex->evaluateAsString("1 + 1"));
}

TEST(InterpreterStart, StartsAgainAfterItEndedFreshButWithTheFirstStartsSettings) {
    const std::string folder = interptest::scriptFolder();
    std::string firstExecutable;
    for (int round = 0; round < 3; ++round) {
        {
            Interpreter interpreter(L"round " + std::to_wstring(round));
            PyRex& rex = *interpreter.rex;
            EXPECT_FALSE(rex.evaluateAsBool("'left_over' in globals()")) << round;
            rex.execute("left_over = 1");
            EXPECT_TRUE(
                rex.evaluateAsBool("__import__('sys').path[0] == " + std::string("r'") + folder + "'"));
            EXPECT_TRUE(rex.evaluateAsBool("__import__('sys').flags.optimize == 2"));
            EXPECT_TRUE(rex.evaluateAsBool("__import__('sys').flags.ignore_environment == 1"));
            EXPECT_TRUE(rex.evaluateAsBool("'_pyrex_util' in __import__('sys').modules"));
            const std::string executable = rex.evaluateAsString("__import__('sys').executable");
            if (round == 0)
                firstExecutable = executable;
            EXPECT_EQ(firstExecutable, executable);
            EXPECT_EQ(L"round " + std::to_wstring(round), interptest::lastPromptThroughContext());
            // A different value for the next start changes nothing: the first start settled it.
            ::setenv("PLOX_PYTHONHOME", "/nonexistent-home", 1);
        }
        EXPECT_EQ(nullptr, PyRex::s_current);
        EXPECT_EQ(nullptr, PyRex::s_rexContext);
        EXPECT_FALSE(Py_IsInitialized());
    }
    ::setenv("PLOX_PYTHONHOME", folder.c_str(), 1);
}

// Bytecode of the standard library at optimization level 2 goes under the data root, never into
// the system's library folders.
TEST(InterpreterStart, StandardLibraryBytecodeIsCachedUnderTheDataRoot) {
    Interpreter interpreter;
    const std::string prefix = DidaruzuDovodoro::OSIL::getDataRootPath() + "Cache/pycache";
    EXPECT_EQ(prefix, interpreter.rex->evaluateAsString("__import__('sys').pycache_prefix"));
    interpreter.rex->execute("import fractions");
    const std::string source = interpreter.rex->evaluateAsString("__import__('fractions').__file__");
    const std::string cached = interpreter.rex->evaluateAsString(
        "__import__('importlib.util').util.cache_from_source(__import__('fractions').__file__)");
    EXPECT_EQ(0u, cached.find(prefix + source.substr(0, source.rfind('/')))) << cached;
    EXPECT_NE(std::string::npos, cached.find(".opt-2.pyc")) << cached;
    EXPECT_TRUE(std::filesystem::exists(cached)) << cached;
}

// The task is built on one thread and destroyed on another; the next load starts again.
TEST(InterpreterStart, EndsOnAnotherThreadThanTheOneThatStartedIt) {
    auto interpreter = std::make_unique<Interpreter>();
    interpreter->rex->execute("import threading\nstarted_on = threading.get_ident()");
    {
        testsupport::TestThread ender("ends interpreter", [&] {
            EXPECT_TRUE(interpreter->rex->evaluateAsBool("threading.get_ident() != started_on"));
            interpreter.reset();
        });
    }
    EXPECT_FALSE(Py_IsInitialized());
    Interpreter again;
    EXPECT_FALSE(again.rex->evaluateAsBool("'started_on' in globals()"));
}

TEST(InterpreterStart, AStartScriptThatFailsToImportVoiceLeavesNoInterpreter) {
    const std::string folder = interptest::scriptFolder();
    std::ofstream(folder + "/voice/__init__.py") << "raise ImportError('broken package')\n";
    interptest::FixedContext context;
    const std::string text = [&] {
        try {
            PyRex rex(&context);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no exception");
    }();
    std::ofstream(folder + "/voice/__init__.py") << interptest::VOICE_PACKAGE;
    EXPECT_EQ(0u, text.find("Python Exception: ")) << text;
    EXPECT_NE(std::string::npos, text.find("ImportError: broken package")) << text;
    EXPECT_FALSE(Py_IsInitialized());
    EXPECT_EQ(nullptr, PyRex::s_current);
    Interpreter again;
    EXPECT_TRUE(again.rex->evaluateAsBool("True"));
}

// A home without a usable standard library fails the start with the interpreter's own reason;
// the legacy start would abort the whole host. The start's settings are those of the process's
// first start, so the check runs in a fresh copy of this program.
TEST(InterpreterStart, AHomeWithoutAStandardLibraryIsAStartErrorNotAnAbort) {
    if (std::getenv("INTERP_BROKEN_HOME_CHILD") != nullptr) {
        interptest::FixedContext context;
        const std::string text = errorText([&] { PyRex rex(&context); });
        EXPECT_EQ(0u, text.find("Tonewright::PyRex::PyRex: initialization failed")) << text;
        EXPECT_EQ(nullptr, PyRex::s_current);
        return;
    }
    testsupport::processDataRoot();
    testsupport::TempDir home("interp-broken-home");
    const std::string stdlib = home.str() + "/lib/python" + std::to_string(PY_MAJOR_VERSION) + "." +
                               std::to_string(PY_MINOR_VERSION);
    std::filesystem::create_directories(stdlib);
    std::ofstream(stdlib + "/os.py") << "";
    testsupport::ChildOptions options;
    options.program = "/proc/self/exe";
    options.environment = {"PLOX_PYTHONHOME=" + home.str(), "INTERP_BROKEN_HOME_CHILD=1"};
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    testsupport::ChildProcess child = testsupport::ChildProcess::start(
        {"interp-test",
         "--gtest_filter=InterpreterStart.AHomeWithoutAStandardLibraryIsAStartErrorNotAnAbort"},
        options);
    EXPECT_EQ(0, child.exitCode(CHILD_BOUND)) << child.output();
    EXPECT_NE(std::string::npos, child.output().find("[  PASSED  ] 1 test")) << child.output();
}

int hostSignalCount = 0;
void countHostSignal(int) {
    ++hostSignalCount;
}

TEST(InterpreterStart, TheHostsSignalDispositionsSurviveStartAndEnd) {
    struct sigaction host {};
    host.sa_handler = countHostSignal;
    sigemptyset(&host.sa_mask);
    struct sigaction savedInt {
    }, savedPipe{}, savedXfsz{};
    ASSERT_EQ(0, sigaction(SIGINT, &host, &savedInt));
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ASSERT_EQ(0, sigaction(SIGPIPE, &defaults, &savedPipe));
    ASSERT_EQ(0, sigaction(SIGXFSZ, &defaults, &savedXfsz));

    auto disposition = [](int number) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        return current.sa_handler;
    };
    {
        Interpreter interpreter;
        EXPECT_EQ(countHostSignal, disposition(SIGINT));
        EXPECT_EQ(SIG_DFL, disposition(SIGPIPE));
        EXPECT_EQ(SIG_DFL, disposition(SIGXFSZ));
        hostSignalCount = 0;
        std::raise(SIGINT);
        EXPECT_EQ(1, hostSignalCount);
        interpreter.rex->execute("import signal");
        EXPECT_EQ(countHostSignal, disposition(SIGINT));
    }
    EXPECT_EQ(countHostSignal, disposition(SIGINT));
    EXPECT_EQ(SIG_DFL, disposition(SIGPIPE));
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    sigaction(SIGXFSZ, &savedXfsz, nullptr);
}

// SystemExit(7) would end the process with 7 if it reached PyErr_Print.
TEST(InterpreterSystemExit, FromTheStartScriptACallbackOrStatementsTheProcessLivesOn) {
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([] {
        Interpreter interpreter;
        PyRex& rex = *interpreter.rex;
        rex.compileModule("Start", "def main():\n    raise SystemExit(7)\n"
                                   "def on_wakeup():\n    raise SystemExit(7)\n"
                                   "def on_scan(data):\n    raise SystemExit(7)\n");
        rex.addGlobalModule("Start");
        bool matched = false;
        try {
            rex.callFunction("Start.main");
        } catch (const Tonewright::PythonException& error) {
            matched = error.matches(PyExc_SystemExit);
            error.clear();
        }
        if (!matched)
            return 10;
        PyObject* wakeup = rex.evaluate("Start.on_wakeup");
        PyObject* scan = rex.evaluate("Start.on_scan");
        rex.invokeWakeupCallback(wakeup);
        rex.invokeScanCallback(scan, L"0123");
        rex.execute("raise SystemExit(7)");
        rex.execute(L"raise SystemExit(7)");
        rex.releaseObject(wakeup);
        rex.releaseObject(scan);
        if (!interptest::pendingErrorName().empty())
            return 11;
        return rex.evaluateAsBool("True") ? 0 : 12;
    });
    EXPECT_EQ(0, child.exitCode(CHILD_BOUND));
}

TEST(InterpreterWorkers, AWorkerIgnoringSystemExitIsAbandonedAndFinalizationDoesNotHang) {
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([] {
        {
            Interpreter interpreter;
            PyRex& rex = *interpreter.rex;
            rex.compileModule("Workers", "import threading, time\n"
                                         "started = threading.Barrier(3)\n"
                                         "ended = []\n"
                                         "def stubborn():\n"
                                         "    started.wait()\n"
                                         "    while True:\n"
                                         "        try:\n"
                                         "            while True:\n"
                                         "                time.sleep(0.01)\n"
                                         "        except SystemExit:\n"
                                         "            pass\n"
                                         "def obedient():\n"
                                         "    started.wait()\n"
                                         "    try:\n"
                                         "        while True:\n"
                                         "            time.sleep(0.01)\n"
                                         "    finally:\n"
                                         "        ended.append('obedient')\n"
                                         "threads = [threading.Thread(target=stubborn, name='stubborn'),\n"
                                         "           threading.Thread(target=obedient, name='obedient')]\n"
                                         "for t in threads:\n"
                                         "    t.start()\n"
                                         "started.wait()\n");
            rex.addGlobalModule("Workers");
            if (rex.getActiveWorkerThreadIds().size() != 2)
                return 10;
            rex.terminateActiveWorkers();
            if (!rex.evaluateAsBool("Workers.ended == ['obedient']"))
                return 11;
            if (PyRex::abandonedThreadCount() != 1)
                return 12;
            if (!rex.getActiveWorkerThreadIds().empty())
                return 13;
        }
        return Py_IsInitialized() ? 14 : 0;
    });
    EXPECT_EQ(0, child.exitCode(CHILD_BOUND));
}

TEST(InterpreterWorkers, WorkersThatEndAreJoinedAndNoneMeansNoWait) {
    Interpreter interpreter;
    PyRex& rex = *interpreter.rex;
    EXPECT_TRUE(rex.getActiveWorkerThreadIds().empty());
    rex.terminateActiveWorkers();
    EXPECT_EQ("Negative timeout for join active workers", errorText([&] { rex.joinActiveWorkers(-1.0); }));
    rex.compileModule("Short", "import threading\n"
                               "go = threading.Event()\n"
                               "done = []\n"
                               "def work():\n"
                               "    go.wait()\n"
                               "    done.append(threading.get_ident())\n"
                               "worker = threading.Thread(target=work)\n"
                               "worker.start()\n");
    rex.addGlobalModule("Short");
    const std::vector<unsigned long> ids = rex.getActiveWorkerThreadIds();
    ASSERT_EQ(1u, ids.size());
    EXPECT_EQ(std::to_string(ids[0]), rex.evaluateAsString("Short.worker.ident"));
    rex.execute("Short.go.set()");
    rex.joinActiveWorkers(30.0);
    EXPECT_TRUE(rex.getActiveWorkerThreadIds().empty());
    EXPECT_EQ(std::to_string(ids[0]), rex.evaluateAsString("Short.done[0]"));
}

// A thread that left the interpreter for a call into the task and comes back after the
// interpreter ended must never touch it again: it stays parked, and the process goes on.
TEST(InterpreterWorkers, AThreadComingBackFromTheTaskAfterTheEndIsParked) {
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([] {
        std::atomic<bool> inTask{false};
        std::atomic<bool> goBack{false};
        std::atomic<bool> cameBack{false};
        // The context outlives the interpreter: the caller is still inside it when the interpreter ends.
        interptest::scriptFolder();
        interptest::FixedContext context(L"prompt");
        context.whileReleased = [&] {
            inTask = true;
            while (!goBack)
                std::this_thread::yield();
        };
        auto interpreter = std::make_unique<PyRex>(&context);
        testsupport::TestThread* caller = new testsupport::TestThread("task caller", [&] {
            interptest::lastPromptThroughContext();
            cameBack = true;
        });
        while (!inTask)
            std::this_thread::yield();
        interpreter.reset();
        goBack = true;
        // Parked: the caller waits in pause() and never returns to its scope.
        const std::string syscallFile = "/proc/self/task/" + std::to_string(caller->getId()) + "/syscall";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool parked = false;
        while (!parked && std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(syscallFile);
            long number = -1;
            file >> number;
            parked = number == SYS_pause;
            std::this_thread::yield();
        }
        Interpreter next;
        const bool nextWorks = next.rex->evaluateAsBool("True");
        (void)caller; // never joined: the thread is parked for good
        return parked && !cameBack && nextWorks ? 0 : 10;
    });
    EXPECT_EQ(0, child.exitCode(CHILD_BOUND));
}

} // namespace
