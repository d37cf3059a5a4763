// The interpreter over the voice package as the build installs it (found through PLOX_PYTHONHOME,
// which names no Python home and so joins the search path): it imports at start, takes over the
// exception classes of _voice, and raiseVoiceError raises those classes.
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include <gtest/gtest.h>

namespace {

using Tonewright::PyRex;

// Starts one PyRex over a FixedContext with the installed scripts on the search path, then follows
// each listed exception class from the engine's pointer to the name Python gives it, and back
// through raiseVoiceError. The context is made directly and not through interptest::Interpreter,
// whose constructor calls scriptFolder() and would point PLOX_PYTHONHOME at the small test package
// instead. The variable must be set before PyRex is built.
TEST(InterpreterVoicePackage, ImportsAtStartWithTheExceptionClassesOfVoiceExtension) {
    testsupport::processDataRoot();
    ::setenv("PLOX_PYTHONHOME", TONEWRIGHT_PYTHON_DIR, 1);
    interptest::FixedContext context;
    PyRex rex(&context);
    EXPECT_TRUE(
        rex.evaluateAsBool("__import__('voice').__file__.startswith(r'" TONEWRIGHT_PYTHON_DIR "/voice/')"));
    EXPECT_TRUE(
        rex.evaluateAsBool("all(hasattr(__import__('voice'), name) for name in ('Dialog', 'Node', 'Link'))"));

    // Read after the start, which is what fills these pointers; copied earlier they would hold
    // whatever was there before.
    const std::vector<std::pair<std::string, PyObject*>> classes = {
        {"ConfigNotFound", Tonewright::VoiceExceptionClasses::configNotFound},
        {"ConfigAccessDenied", Tonewright::VoiceExceptionClasses::configAccessDenied},
        {"ConfigInvalidValue", Tonewright::VoiceExceptionClasses::configInvalidValue},
        {"DialogUndefinedError", Tonewright::VoiceExceptionClasses::dialogUndefinedError},
        {"DialogRunningError", Tonewright::VoiceExceptionClasses::dialogRunningError},
        {"CannotRunDialogError", Tonewright::VoiceExceptionClasses::cannotRunDialogError},
    };
    for (const auto& [name, extensionClass] : classes) {
        ASSERT_NE(nullptr, extensionClass) << name;
        // The class is reached through _voice but must call itself a member of voice, for instance
        // 'voice.ConfigNotFound'.
        EXPECT_EQ("voice." + name,
                  rex.evaluateAsString("__import__('_voice')." + name + ".__module__ + '.' + " +
                                       "__import__('_voice')." + name + ".__name__"));
        EXPECT_TRUE(rex.evaluateAsBool("issubclass(__import__('_voice')." + name + ", Exception)")) << name;
        try {
            PyRex::raiseVoiceError(name, "raised by name");
            ADD_FAILURE() << name;
        } catch (const Tonewright::PythonException& error) {
            EXPECT_TRUE(error.matches(extensionClass)) << name;
            // The thrown error is still pending in the interpreter; the next round evaluates
            // Python again and must start without it.
            error.clear();
        }
    }
    EXPECT_EQ("", interptest::pendingErrorName());
}

} // namespace
