// Tonewright::GlobalWord: the global word's attributes.
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"

namespace Tonewright {

// Reads the attributes of a global word through the typed getters of the base, afresh on each
// call.
GlobalWord::GlobalWord(PyObject* object, bool steal) : PythonBackedObject(object, steal) {}

GlobalWord::GlobalWord(const PythonBackedObject& other) : PythonBackedObject(other) {}

GlobalWord::~GlobalWord() = default;

std::wstring GlobalWord::word() const {
    return getWStringAttr("word");
}

Callable GlobalWord::target() const {
    // getAttr returns a new reference, which the Callable takes over and drops again if its check
    // throws.
    return Callable(getAttr("target"), true);
}

bool GlobalWord::hasCallableTarget() const {
    // Held across the whole method because the check and the release below need the lock after
    // getAttr has given up its own. A missing attribute still throws.
    GilStateGuard guard;
    PyObject* target = getAttr("target");
    const bool callable = PyCallable_Check(target) != 0;
    Py_DECREF(target);
    return callable;
}

bool GlobalWord::echo() const {
    return getBoolAttr("echo");
}

bool GlobalWord::enabled() const {
    return getBoolAttr("enabled");
}

} // namespace Tonewright
