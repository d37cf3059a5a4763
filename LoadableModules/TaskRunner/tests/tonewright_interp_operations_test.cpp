// The engine's operations into the scripts: modules compiled, imported and bound, the import path,
// evaluation, calls by qualified name, exceptions raised into the script, callbacks, the context
// wrapper releasing the lock, and a thread's own thread state kept between its entries.
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

namespace {

using interptest::errorText;
using Tonewright::PyRex;
using Tonewright::PythonException;

// Each test gets its own interpreter, built before the body and destroyed after it, so names and
// modules defined by one test are not relied on by the next. A failed call throws in C++ and in
// many cases also leaves the Python error pending, so tests that provoke one clear it before going
// on.
class InterpreterOperations : public ::testing::Test {
protected:
    void SetUp() override { m_interpreter = std::make_unique<interptest::Interpreter>(L"the prompt"); }
    // The locals of the test body are already gone here, so a context that a test installed itself
    // must be replaced before its body ends.
    void TearDown() override { m_interpreter.reset(); }
    PyRex& rex() { return *m_interpreter->rex; }
    interptest::FixedContext& context() { return m_interpreter->context; }

    std::unique_ptr<interptest::Interpreter> m_interpreter;
};

TEST_F(InterpreterOperations, ModulesCompiledAndBoundNewestFirst) {
    rex().compileModule("alpha", "VALUE = 'a'\n");
    // A second compile under a taken name is refused and leaves the first module in place: the
    // last check of this test still reads 'a', not 'changed'.
    EXPECT_EQ("module alpha exists.",
              errorText([&] { rex().compileModule("alpha", "VALUE = 'changed'\n"); }));
    EXPECT_EQ("Failed to compile module broken",
              errorText([&] { rex().compileModule("broken", "def (:\n"); }));
    interptest::clearPendingError();
    // This source compiles, but its body runs as part of compileModule and divides by zero, hence
    // a different message from the syntax error above.
    EXPECT_EQ("Failed to import module failing",
              errorText([&] { rex().compileModule("failing", "1 / 0\n"); }));
    interptest::clearPendingError();
    rex().compileModule("beta", "VALUE = 'b'\n");
    rex().addGlobalModule("alpha");
    rex().addGlobalModule(std::wstring(L"beta"));
    EXPECT_EQ("Unable to import module missing_module",
              errorText([&] { rex().addGlobalModule("missing_module"); }));
    interptest::clearPendingError();
    // The old entry must disappear: getGlobalModuleNames replaces what the deque holds instead of
    // appending to it.
    std::deque<std::string> names{"stale"};
    rex().getGlobalModuleNames(names);
    EXPECT_EQ((std::deque<std::string>{"beta", "alpha"}), names);
    EXPECT_EQ("a b", rex().evaluateAsString("alpha.VALUE + ' ' + beta.VALUE"));
}

TEST_F(InterpreterOperations, TheFiveExtensionModulesAreBuiltInAndVoiceHasItsSixExceptionClasses) {
    // The expression checks for each name that it is listed as built in, and that importing it
    // yields a module of the same name.
    for (const char* module :
         {"_voice", "_voice_audio", "_voice_recognition", "_voice_devicemessage", "_voice_atunload"})
        EXPECT_TRUE(rex().evaluateAsBool(std::string("'") + module +
                                         "' in __import__('sys').builtin_module_names and " + "__import__('" +
                                         module + "').__name__ == '" + module + "'"))
            << module;
    // The filter drops a class whose only base is not Exception, and getattr raises for a missing
    // one, so this one comparison covers presence, module, name and base.
    EXPECT_EQ("['voice.ConfigNotFound', 'voice.ConfigAccessDenied', 'voice.ConfigInvalidValue', "
              "'voice.DialogUndefinedError', 'voice.DialogRunningError', 'voice.CannotRunDialogError']",
              rex().evaluateAsString(
                  "[c.__module__ + '.' + c.__name__ for c in (getattr(__import__('_voice'), n) for n in "
                  "('ConfigNotFound', 'ConfigAccessDenied', 'ConfigInvalidValue', "
                  "'DialogUndefinedError', 'DialogRunningError', 'CannotRunDialogError')) "
                  "if c.__bases__ == (Exception,)]"));
}

TEST_F(InterpreterOperations, ImportPathsGoToTheHeadExactlyAsGiven) {
    // These paths would break if pasted into Python source: the quote would end the literal and
    // run the import, and the trailing backslash would escape the closing quote. The last one has
    // letters outside ASCII.
    for (const std::wstring path :
         {L"/tmp/plain", L"/tmp/with \"quote\")\nimport os", L"/tmp/trailing\\", L"/tmp/ünï"}) {
        EXPECT_TRUE(rex().addImportPath(path));
        PyObject* first = rex().evaluate("__import__('sys').path[0]");
        // The direct Python API calls below need the lock. The guard ends with the loop body, so
        // the next addImportPath starts without it.
        Tonewright::GilStateGuard lock;
        Py_ssize_t length = 0;
        wchar_t* text = PyUnicode_AsWideCharString(first, &length);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(path, std::wstring(text, static_cast<size_t>(length)));
        PyMem_Free(text);
        // evaluate hands over a reference that the caller must drop, here while the lock is still
        // held.
        Py_DECREF(first);
    }
    EXPECT_TRUE(rex().addImportPath(std::string("/tmp/narrow")));
    EXPECT_EQ("/tmp/narrow", rex().evaluateAsString("__import__('sys').path[0]"));
    // Had the second path been run as code, its import would have left os in the globals.
    EXPECT_FALSE(rex().evaluateAsBool("'os' in globals()"));
}

TEST_F(InterpreterOperations, EvaluationInMain) {
    rex().execute("number = 6\ntext = '\\u00e9t\\u00e9'");
    // An empty expression counts as false and does not throw, although Python itself would report
    // a syntax error for it.
    EXPECT_FALSE(rex().evaluateAsBool(""));
    EXPECT_FALSE(rex().evaluateAsBool(std::wstring()));
    // The result follows Python's truth rules and need not be a bool: a list with one element is
    // true, an empty string and None are false.
    const std::vector<std::pair<std::string, bool>> truths = {
        {"number == 6", true}, {"0", false}, {"[1]", true}, {"''", false}, {"None", false}};
    for (const auto& [expression, truth] : truths)
        EXPECT_EQ(truth, rex().evaluateAsBool(expression)) << expression;
    EXPECT_EQ("42", rex().evaluateAsString("number * 7"));
    EXPECT_EQ(L"été", rex().evaluateAsString(std::wstring(L"text")));
    EXPECT_EQ("VM raised exception evaluating expression: <undefined_name>",
              errorText([&] { rex().evaluateAsBool("undefined_name"); }));
    EXPECT_EQ("NameError", interptest::pendingErrorName());
    interptest::clearPendingError();
    // Evaluation succeeds here and only the conversion to bool raises, which is reported with its
    // own message.
    rex().execute("class Untruthful:\n    def __bool__(self):\n        raise ValueError('no truth')\n");
    EXPECT_EQ("VM raised exception converting object to boolean",
              errorText([&] { rex().evaluateAsBool("Untruthful()"); }));
    interptest::clearPendingError();
    // Unlike evaluation, execute does not throw when the script raises, and it leaves no error
    // pending.
    rex().execute("raise ValueError('printed and cleared')");
    EXPECT_EQ("", interptest::pendingErrorName());
}

TEST_F(InterpreterOperations, CallsByQualifiedName) {
    rex().compileModule("calls", "called = []\n"
                                 "def run():\n    called.append('run')\n"
                                 "def fail():\n    raise KeyError('inside')\n"
                                 "NOT_CALLABLE = 3\n");
    rex().addGlobalModule("calls");
    // A function can be named as one dotted string or as name and module apart; the two entries in
    // the list show that both forms reach it.
    rex().callFunction("calls.run");
    rex().callFunction("run", "calls");
    EXPECT_EQ("['run', 'run']", rex().evaluateAsString("calls.called"));

    struct Case {
        std::string name;
        std::string text;
        std::string pending;
    };
    // The first dot separates module from function, so "calls.a.b" looks for "a.b" in calls.
    // Without a dot the module name is empty, which explains the two spaces in the first message.
    const std::vector<Case> cases = {
        {"run", "module  not imported", "NameError"},
        {"nowhere.run", "module nowhere not imported", "NameError"},
        {"calls.a.b", "function a.b not found in module calls", "AttributeError"},
        {"calls.NOT_CALLABLE", "NOT_CALLABLE not a callable function", "TypeError"},
        {"calls.fail", "failed to call fail", "KeyError"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, errorText([&] { rex().callFunction(c.name); })) << c.name;
        EXPECT_EQ(c.pending, interptest::pendingErrorName()) << c.name;
        interptest::clearPendingError();
    }
}

TEST_F(InterpreterOperations, ExceptionsRaisedIntoTheScript) {
    // A name that is unknown, or that is no exception class like int, is rejected with a C++
    // exception alone; nothing is left pending in Python.
    EXPECT_EQ("unknown Python exception", errorText([&] { rex().raiseException("NoSuchName", "m"); }));
    EXPECT_EQ("", interptest::pendingErrorName());
    EXPECT_EQ("not a Python exception", errorText([&] { rex().raiseException("int", "m"); }));
    EXPECT_EQ("", interptest::pendingErrorName());
    try {
        // SystemExit derives from BaseException and not from Exception, so the accepted classes
        // are not limited to the latter. The error is both thrown in C++ and left pending for the
        // script.
        rex().raiseException("SystemExit", "Device shutting down.");
        ADD_FAILURE() << "no exception";
    } catch (const PythonException& error) {
        EXPECT_EQ("Device shutting down.", error.message());
        EXPECT_TRUE(error.matches(PyExc_SystemExit));
        EXPECT_EQ("SystemExit", interptest::pendingErrorName());
    }
    interptest::clearPendingError();

    // This reference is kept to compare the thrown error with the very class that scripts see in
    // voice, and is released once the checks are done.
    PyObject* voiceClass = rex().evaluate("__import__('voice').CannotRunDialogError");
    try {
        PyRex::raiseVoiceError("CannotRunDialogError", "Can not run dialog from a conditional script");
        ADD_FAILURE() << "no exception";
    } catch (const PythonException& error) {
        EXPECT_TRUE(error.matches(voiceClass));
        EXPECT_EQ("Can not run dialog from a conditional script", error.message());
        EXPECT_EQ("CannotRunDialogError", interptest::pendingErrorName());
    }
    interptest::clearPendingError();
    rex().releaseObject(voiceClass);
    interptest::clearPendingError();
    EXPECT_EQ("unknown exception type", errorText([] { PyRex::raiseVoiceError("NoSuchError", "m"); }));
    EXPECT_EQ("not an exception", errorText([] { PyRex::raiseVoiceError("Dialog", "m"); }));
    EXPECT_EQ("", interptest::pendingErrorName());
}

TEST_F(InterpreterOperations, CallbacksAreCalledSkippedOrPrintedNeverThrown) {
    rex().execute("heard = []\n"
                  "def with_text(text):\n    heard.append(text)\n"
                  "def without():\n    heard.append('-')\n"
                  "def failing(*args):\n    raise RuntimeError('callback failed')\n");
    // The four references belong to the test and are released at its end. failing takes any
    // arguments, so it raises from its own body and not because of a wrong argument count.
    PyObject* withText = rex().evaluate("with_text");
    PyObject* without = rex().evaluate("without");
    PyObject* failing = rex().evaluate("failing");
    PyObject* none = rex().evaluate("None");
    for (PyObject* callback : {withText, none, failing}) {
        rex().invokeLocaleChangedCallback(callback, L"fr_FR");
        rex().invokePrintCompleteCallback(callback, L"printed");
        rex().invokeScanCallback(callback, L"çode 128");
    }
    // A null callback is accepted like None by the four callbacks without arguments.
    for (PyObject* callback : {without, none, failing, static_cast<PyObject*>(nullptr)}) {
        rex().invokeOperatorLoadCallback(callback);
        rex().invokeTrainingDoneCallback(callback);
        rex().invokeSleepCallback(callback);
        rex().invokeWakeupCallback(callback);
    }
    EXPECT_EQ("", interptest::pendingErrorName());
    // Only the first callback of each loop records anything: three texts, then one dash for each
    // of the four calls without arguments.
    EXPECT_EQ(L"['fr_FR', 'printed', 'çode 128', '-', '-', '-', '-']",
              rex().evaluateAsString(std::wstring(L"heard")));
    for (PyObject* object : {withText, without, failing, none})
        rex().releaseObject(object);
    rex().releaseObject(nullptr);
}

TEST_F(InterpreterOperations, TheContextIsCalledWithTheLockReleased) {
    std::atomic<bool> otherThreadRan{false};
    // The hook runs inside the call to the context. PyRun_SimpleString returns 0 on success and
    // runs in the main module, where the test later finds the name entered.
    context().whileReleased = [&] {
        // Another thread can enter Python only while the calling thread has let go of the lock.
        testsupport::TestThread other("enters python", [&] {
            Tonewright::GilStateGuard lock;
            otherThreadRan = PyRun_SimpleString("entered = True") == 0;
        });
    };
    EXPECT_EQ(L"the prompt", interptest::lastPromptThroughContext());
    EXPECT_TRUE(otherThreadRan);
    EXPECT_TRUE(rex().evaluateAsBool("entered"));

    interptest::FixedContext replacement(L"replacement");
    PyRex::setRexContext(&replacement); // reports the slot as taken and replaces the wrapper
    EXPECT_EQ(L"replacement", interptest::lastPromptThroughContext());
    // The replacement is a local of this test while the interpreter lives until TearDown, so the
    // fixture's context has to be put back first.
    PyRex::setRexContext(&context());
}

TEST_F(InterpreterOperations, AThreadKeepsItsThreadStateBetweenEntries) {
    rex().execute("import threading\nlocal = threading.local()");
    std::string firstIdent;
    std::string secondRead;
    testsupport::TestThread thread("enters twice", [&] {
        // setattr returns None, and the trailing or turns that into an empty string so that it can
        // be appended to the identifier.
        firstIdent =
            rex().evaluateAsString("str(threading.get_ident()) + (setattr(local, 'mark', 'kept') or '')");
        // Values in threading.local live with the thread's Python state. If that state were
        // discarded after the first call, this would read 'lost'.
        secondRead = rex().evaluateAsString("getattr(local, 'mark', 'lost')");
    });
    // The strings are written by the other thread and may be read only after the join.
    thread.join();
    EXPECT_EQ("kept", secondRead);
    EXPECT_FALSE(firstIdent.empty());
    // The test's own thread never set the mark, which shows that the value above was not simply
    // shared.
    EXPECT_EQ("lost", rex().evaluateAsString("getattr(local, 'mark', 'lost')"));
}

} // namespace
