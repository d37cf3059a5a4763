// Handles and exceptions around the end of the engine's interpreter, in a process of their own:
// released while it runs they free their objects; one that outlives it is reported and touches
// nothing, neither after the end nor in the interpreter started next.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Tonewright::GilStateGuard;
using Tonewright::PyRex;
using Tonewright::PythonBackedObject;
using Tonewright::PythonException;

namespace {

PythonBackedObject evaluate(PyRex& interpreter, const std::string& expression) {
    return PythonBackedObject(interpreter.evaluate(expression), true);
}

TEST(PythonHandlesAtFinalize, ReleasedWhileItRunsAndReportedAfter) {
    testsupport::processDataRoot();
    ::setenv("PLOX_PYTHONHOME", TONEWRIGHT_PYTHON_DIR, 1);
    auto interpreter = std::make_unique<PyRex>(nullptr);
    interpreter->execute("import weakref\n"
                         "released = []\n"
                         "watches = []\n"
                         "class Thing:\n"
                         "    pass\n"
                         "def make(name):\n"
                         "    o = Thing()\n"
                         "    watches.append(weakref.ref(o, lambda r: released.append(name)))\n"
                         "    return o\n");
    {
        const PythonBackedObject first = evaluate(*interpreter, "make('first')");
        const PythonBackedObject copy(first);
    }
    EXPECT_TRUE(interpreter->evaluateAsBool("released == ['first']"));

    // A handle and an exception left alive across the end of the interpreter.
    auto strayHandle = std::make_unique<PythonBackedObject>(evaluate(*interpreter, "make('stray')"));
    std::optional<PythonException> strayError;
    {
        GilStateGuard guard;
        PyErr_SetString(PyExc_RuntimeError, "left behind");
        strayError.emplace("stray");
        strayError->clear();
    }

    std::vector<std::wstring> reports;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    interpreter.reset();
    EXPECT_TRUE(reports.empty());
    {
        // Copies share the fate of what they copy: reported when made and when dropped.
        const PythonBackedObject strayCopy(*strayHandle);
        const PythonException errorCopy(*strayError);
    }
    EXPECT_EQ(reports.size(), 4u);

    // The next interpreter must not see the old references dropped into its own objects.
    interpreter = std::make_unique<PyRex>(nullptr);
    const PythonBackedObject fresh = evaluate(*interpreter, "object()");
    const long freshCount = [&] {
        GilStateGuard guard;
        return static_cast<long>(Py_REFCNT(fresh.getImpl()));
    }();
    strayHandle.reset();
    strayError.reset();
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});
    ASSERT_EQ(reports.size(), 6u);
    for (const std::wstring& report : reports) {
        EXPECT_NE(report.find(L"OSIL_Assert(interpreterAlive)"), std::wstring::npos)
            << DidaruzuDovodoro::OSIL::narrow(report);
    }
    {
        GilStateGuard guard;
        EXPECT_EQ(Py_REFCNT(fresh.getImpl()), freshCount);
    }
    EXPECT_TRUE(interpreter->evaluateAsBool("1 + 1 == 2"));

    // What the next interpreter makes it releases as the first did, without reports.
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    interpreter->execute("import weakref\n"
                         "class Thing:\n"
                         "    pass\n"
                         "released = []\n"
                         "thing = Thing()\n"
                         "watch = weakref.ref(thing, lambda r: released.append(True))\n");
    {
        PythonBackedObject handle = evaluate(*interpreter, "thing");
        interpreter->execute("del thing");
        GilStateGuard guard;
        PyErr_SetObject(PyExc_ValueError, handle.getImpl());
        handle.setImpl(nullptr);
        const PythonException error("second interpreter");
        error.clear();
        const PythonException copy(error);
    }
    DidaruzuDovodoro::OSIL::setDebugOutputSink({});
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_TRUE(interpreter->evaluateAsBool("released == [True]"));
}

} // namespace
