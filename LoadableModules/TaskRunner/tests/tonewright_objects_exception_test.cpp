// The exception carrying a Python error: capture with the error left pending, the traceback text
// against Python's own traceback module, clear and restore without losing or leaking references,
// class matching, type names, copies.
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using Tonewright::GilStateGuard;
using Tonewright::PythonBackedObject;
using Tonewright::PythonException;
using namespace objectstest;

namespace {

// The exception of the error the statements raise.
PythonException capture(const std::string& statements, const std::string& message) {
    // The order matters: runRaising leaves the error pending and the constructor takes it from
    // there. With nothing pending the constructor throws std::logic_error.
    runRaising(statements);
    return PythonException(message);
}

// Python's own rendering of the held error (traceback.format_exception), made with no error pending.
std::string pythonFormat(const PythonException& e) {
    const PythonBackedObject value(e.value(), false);
    run("import traceback");
    PythonBackedObject main = eval("__import__('__main__')");
    // eval works on text, so the value is given a name in __main__ that the expression can use; it
    // is deleted afterwards because the global would keep the exception alive.
    main.setAttr("held_value", value);
    const PythonBackedObject text = eval("''.join(traceback.format_exception(held_value))");
    run("del held_value");
    GilStateGuard guard;
    // The UTF-8 buffer belongs to the str object; the returned string copies it while text still
    // holds that object.
    return PyUnicode_AsUTF8(text.getImpl());
}

TEST(PythonExceptionCapture, WithoutAPendingErrorIsALogicError) {
    ASSERT_FALSE(errorPending());
    try {
        PythonException e("nothing raised");
        ADD_FAILURE() << "constructed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "PythonException initialized without an exception set");
    }
    EXPECT_FALSE(errorPending());
}

TEST(PythonExceptionCapture, KeepsTheScriptsErrorPendingWithItsTraceback) {
    testsupport::TempDir folder("tonewright-objects");
    const std::string path = folder / "picking.py";
    // The file holds the escape sequence and not the letter, so the message contains the letter
    // while the quoted source line shows the escape; the search for that line below therefore
    // stops before it.
    testsupport::writeFile(path, "def check(digit):\n"
                                 "    raise ValueError('wrong digit \\u00e9 %d' % digit)\n"
                                 "def ask():\n"
                                 "    check(7)\n");
    // Compiled under its real path, so the traceback names the file and can quote its lines from
    // disk.
    run("picking = {}\n"
        "exec(compile(open(r'" +
        path + "').read(), r'" + path + "', 'exec'), picking)\n");

    const PythonException e = capture("picking['ask']()", "script failed");
    EXPECT_EQ(pendingError(), "ValueError: wrong digit \u00e9 7");
    EXPECT_EQ(e.typeName(), "ValueError");
    {
        GilStateGuard guard;
        EXPECT_EQ(PyErr_Occurred(), e.type());
        // The traceback travels with the value, as an exception caught in Python would have it.
        PyObject* attached = PyException_GetTraceback(e.value());
        EXPECT_EQ(attached, e.traceback());
        // PyException_GetTraceback returned a new reference, or null when there is no traceback,
        // hence the X form.
        Py_XDECREF(attached);
    }
    // Cleared first because pythonFormat runs Python code, which must not start with an error
    // pending.
    e.clear();
    ASSERT_FALSE(errorPending());

    const std::string text = e.format();
    EXPECT_EQ(text, pythonFormat(e));
    EXPECT_NE(text.find("File \"" + path + "\", line 2, in check"), std::string::npos) << text;
    EXPECT_NE(text.find("raise ValueError('wrong digit"), std::string::npos) << text;

    const char* first = e.what();
    EXPECT_EQ(std::string(first), "script failed\n" + text);
    EXPECT_EQ(e.what(), first); // made once
}

TEST(PythonExceptionCapture, RaisesTheGivenClassWithTheMessage) {
    const PythonException e(PyExc_RuntimeError, "Rex environment not available");
    EXPECT_EQ(pendingError(), "RuntimeError: Rex environment not available");
    // An error set from C++ has no frames, so the text has no "Traceback" heading: the message
    // comes first, then the one line with class and message.
    EXPECT_EQ(std::string(e.what()),
              "Rex environment not available\nRuntimeError: Rex environment not available\n");
    e.clear();

    run("class ConfigNotFound(Exception):\n"
        "    pass\n");
    const PythonBackedObject scriptClass = eval("ConfigNotFound");
    const PythonException fromScript(scriptClass.getImpl(), "no such parameter");
    EXPECT_EQ(pendingError(), "ConfigNotFound: no such parameter");
    EXPECT_EQ(fromScript.typeName(), "__main__.ConfigNotFound");
    fromScript.clear();
    EXPECT_FALSE(errorPending());

    const PythonException unnamed(PyExc_ValueError, "");
    unnamed.clear();
    // An empty message is replaced by "Unknown exception", and the traceback line is the bare
    // class name with no colon after it.
    EXPECT_EQ(std::string(unnamed.what()), "Unknown exception\nValueError\n");
}

TEST(PythonExceptionCapture, SystemExitIsCapturedAndTheProcessGoesOn) {
    // PyErr_Print would end the process on a SystemExit; that the checks below are reached shows
    // that neither capturing nor formatting does so.
    const PythonException e = capture("raise SystemExit('Device shutting down.')", "start script");
    EXPECT_TRUE(e.matches(PyExc_SystemExit));
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("start script\nTraceback (most recent call last):\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nSystemExit: Device shutting down.\n"), std::string::npos) << text;
    e.clear();
    EXPECT_FALSE(errorPending());
}

TEST(PythonExceptionCapture, TextThatIsNotUnicodeScalarValuesBecomesReplacementCharacters) {
    // U+DC80 is a lone surrogate, which UTF-8 cannot encode; the text gets U+FFFD in its place,
    // the bytes EF BF BD.
    const PythonException e = capture("raise ValueError('bad \\udc80 end')", "surrogate");
    e.clear();
    const std::string text = e.format();
    EXPECT_NE(text.find("ValueError: bad \xEF\xBF\xBD end\n"), std::string::npos) << text;
}

TEST(PythonExceptionCapture, ATracebackThatCannotBeMadeFailsOnlyTheFormatting) {
    const PythonException held = capture("raise ValueError('held')", "held");
    held.clear();
    // None in sys.modules makes an import of that name fail, so the formatter cannot get its io
    // module.
    run("import sys\n"
        "saved_io = sys.modules['io']\n"
        "sys.modules['io'] = None\n");

    // A second error is pending while the formatting fails; it has to come out unchanged and not
    // be replaced by the import error.
    runRaising("raise KeyError('pending')");
    try {
        held.format();
        ADD_FAILURE() << "formatted without io";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Tonewright::PythonException::format: unable to create temporary stderr object");
    }
    EXPECT_EQ(pendingError(), "KeyError: 'pending'");
    EXPECT_STREQ(held.what(), "held"); // the message alone while the traceback cannot be made
    clearError();

    // Made meanwhile, an exception still captures its error.
    const PythonException during = capture("raise LookupError('during')", "during");
    EXPECT_EQ(pendingError(), "LookupError: during");
    during.clear();

    run("sys.modules['io'] = saved_io\n");
    // The failed attempt was not kept as the final text: once io is back, the same object delivers
    // the full traceback.
    EXPECT_NE(std::string(held.what()).find("ValueError: held\n"), std::string::npos);
    EXPECT_NE(during.format().find("LookupError: during\n"), std::string::npos);
}

TEST(PythonExceptionHandback, ClearAndRestoreNeitherLoseNorLeakTheError) {
    // The weak reference callbacks log the moment an exception object is freed; t=text gives the
    // callback the name without a reference to the exception itself.
    run("import weakref\n"
        "released = []\n"
        "watches = {}\n"
        "class Marker(Exception):\n"
        "    def __init__(self, text):\n"
        "        super().__init__(text)\n"
        "        watches[text] = weakref.ref(self, lambda r, t=text: released.append(t))\n"
        "def fail():\n"
        "    raise Marker('held')\n");
    {
        const PythonException e = capture("fail()", "marker");
        e.clear();
        EXPECT_FALSE(errorPending());
        EXPECT_EQ(reprOf("watches['held']() is not None"), "True"); // the exception's own references stay

        e.restore();
        EXPECT_EQ(pendingError(), "Marker: held");
        {
            GilStateGuard guard;
            PyObject* type = nullptr;
            PyObject* value = nullptr;
            PyObject* traceback = nullptr;
            // PyErr_Fetch empties the error indicator and hands its references to the caller;
            // PyErr_Restore takes them back, so the counts stay balanced and the error is pending
            // again.
            PyErr_Fetch(&type, &value, &traceback);
            EXPECT_EQ(value, e.value()); // the same error, not a new one
            PyErr_Restore(type, value, traceback);
        }
        e.restore(); // already pending: nothing changes
        e.clear();
        EXPECT_FALSE(errorPending());

        // Another error of a different class is left alone by clear().
        runRaising("raise KeyError('other')");
        e.clear();
        EXPECT_EQ(pendingError(), "KeyError: 'other'");
        clearError();

        // A pending error of the held class is left alone by restore().
        runRaising("raise Marker('second')");
        e.restore();
        EXPECT_EQ(pendingError(), "Marker: second");
        clearError();
    }
    // The block has ended, so e is gone; the collection removes reference cycles that could still
    // hold an error through its traceback's frames.
    run("import gc\n"
        "gc.collect()\n");
    // Sorted because the order of release is not part of the check. Both errors must be freed: the
    // one held and restored by e, and the one that e left alone.
    EXPECT_EQ(reprOf("sorted(released)"), "['held', 'second']");
}

TEST(PythonExceptionHandback, FormatAndDisplayLeaveAPendingErrorAsItWas) {
    const PythonException e = capture("raise LookupError('held')", "held");
    e.clear();

    // The code came from a string and not a file, so the frame line has no source line under it.
    const std::string held = "Traceback (most recent call last):\n"
                             "  File \"<string>\", line 1, in <module>\n"
                             "LookupError: held\n";
    runRaising("raise KeyError('pending')");
    EXPECT_EQ(e.format(), held);
    EXPECT_EQ(PythonException::format(PyExc_OSError, nullptr, nullptr), "OSError\n");
    EXPECT_EQ(pendingError(), "KeyError: 'pending'");
    clearError();

    run("import io, sys\n"
        "saved_stderr = sys.stderr\n"
        "sys.stderr = io.StringIO()\n");
    runRaising("raise KeyError('pending')");
    e.display();
    EXPECT_EQ(pendingError(), "KeyError: 'pending'");
    clearError();
    run("displayed = sys.stderr.getvalue()");
    EXPECT_EQ(eval("__import__('__main__')").getWStringAttr("displayed"),
              std::wstring(held.begin(), held.end()));
    run("sys.stderr = saved_stderr");
}

TEST(PythonExceptionClasses, MatchesTheHeldClassAndItsBases) {
    run("class Leaving(SystemExit):\n"
        "    pass\n");
    const PythonBackedObject leaving = eval("Leaving");
    struct Case {
        const char* raise;
        PyObject* given;
        bool matches;
    };
    // A match goes from the class to its bases and not back: Leaving(1) matches SystemExit, but
    // SystemExit(1) does not match Leaving. A null class gives false and no failure.
    const Case cases[] = {
        {"raise SystemExit(0)", PyExc_SystemExit, true},  {"raise SystemExit(0)", PyExc_BaseException, true},
        {"raise SystemExit(0)", PyExc_ValueError, false}, {"raise Leaving(1)", PyExc_SystemExit, true},
        {"raise Leaving(1)", leaving.getImpl(), true},    {"raise SystemExit(1)", leaving.getImpl(), false},
        {"raise ValueError()", PyExc_Exception, true},    {"raise ValueError()", PyExc_SystemExit, false},
        {"raise ValueError()", nullptr, false},
    };
    for (const Case& c : cases) {
        const PythonException e = capture(c.raise, "case");
        EXPECT_EQ(e.matches(c.given), c.matches) << c.raise;
        e.clear();
    }
}

TEST(PythonExceptionClasses, TypeNamesCarryTheirModule) {
    run("class Outer:\n"
        "    class Inner(Exception):\n"
        "        pass\n"
        "Packaged = type('Packaged', (Exception,), {'__module__': 'voice.errors'})\n");
    PyObject* declared = nullptr;
    {
        GilStateGuard guard;
        // Returns a new reference, which the stealing handle below takes over. The name is split
        // at the last dot into module and class.
        declared = PyErr_NewException("voice.ConfigNotFound", nullptr, nullptr);
    }
    const PythonBackedObject declaredClass(declared, true);
    PythonBackedObject main = eval("__import__('__main__')");
    main.setAttr("Declared", declaredClass);

    struct Case {
        const char* raise;
        const char* name;
    };
    // The module is put in front except for the built-in KeyError, and a nested class goes by its
    // short name: Outer.Inner gives "__main__.Inner".
    for (const Case& c :
         {Case{"raise KeyError(1)", "KeyError"}, Case{"raise Outer.Inner()", "__main__.Inner"},
          Case{"raise Packaged()", "voice.errors.Packaged"},
          Case{"raise Declared()", "voice.ConfigNotFound"}}) {
        const PythonException e = capture(c.raise, "case");
        EXPECT_EQ(e.typeName(), c.name) << c.raise;
        e.clear();
    }
}

TEST(PythonExceptionCopies, ShareTheErrorWithReferencesOfTheirOwn) {
    std::optional<PythonException> original(capture("raise ValueError('copied')", "first"));
    // The pending error refers to the value too; it is cleared first so that the count taken next
    // covers the lasting references.
    original->clear();
    const long before = [&] {
        GilStateGuard guard;
        return static_cast<long>(Py_REFCNT(original->value()));
    }();
    // Formatted between the two counts, so before + 1 below also shows that making the text leaves
    // no extra reference behind.
    const std::string text = original->what();

    PythonException copy(*original);
    {
        GilStateGuard guard;
        EXPECT_EQ(Py_REFCNT(copy.value()), before + 1);
    }
    EXPECT_EQ(copy.value(), original->value());
    EXPECT_EQ(copy.type(), original->type());
    EXPECT_EQ(copy.traceback(), original->traceback());

    const PythonException other = capture("raise KeyError('other')", "second");
    other.clear();
    PythonException assigned(other);
    // assigned already holds the KeyError, so this covers giving up an old error as well as taking
    // the new one.
    assigned = copy;
    EXPECT_EQ(assigned.value(), copy.value());
    EXPECT_EQ(std::string(assigned.what()), text);

    original.reset();
    EXPECT_EQ(std::string(copy.what()), text); // formatted anew from its own references
    EXPECT_TRUE(copy.matches(PyExc_ValueError));
}

} // namespace
