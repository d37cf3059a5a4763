// Tonewright::UnloadProhibitor: the task's calls to voice.task_unload_prohibitor.
#include "LoadableModules/TaskRunner/Tonewright/Objects/UnloadProhibitor.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

namespace Tonewright {

// Forwards the task's unload questions and requests to the Python object
// voice.task_unload_prohibitor. The constructor looks the object up once and stores it in the base
// handle, which the later calls then use. Plain calls go through callMethod and hand back a result
// their caller must release; the notification pair goes through callWithNotification, which also
// passes voice.notify_task_can_be_unloaded. A null result from Python becomes a PythonException
// carrying the caller's failure text, and the Python error stays pending.
UnloadProhibitor::UnloadProhibitor() : PythonBackedObject(nullptr, false) {
    GilStateGuard guard;
    PyObject* voice = PyImport_AddModule("voice");
    PyObject* prohibitor =
        voice != nullptr ? PyObject_GetAttrString(voice, "task_unload_prohibitor") : nullptr;
    if (prohibitor == nullptr) {
        throw PythonException(
            "Tonewright::UnloadProhibitor::UnloadProhibitor: unable to look up voice.task_unload_prohibitor");
    }
    // setImpl takes its own reference, so the one returned by the attribute lookup is released
    // here.
    setImpl(prohibitor);
    Py_DECREF(prohibitor);
}

UnloadProhibitor::~UnloadProhibitor() = default;

PyObject* UnloadProhibitor::callMethod(const char* method, const char* failure) const {
    GilStateGuard guard;
    OSIL_ASSERT(getImpl());
    PyObject* result = PyObject_CallMethod(getImpl(), method, nullptr);
    if (result == nullptr) {
        throw PythonException(failure);
    }
    return result;
}

void UnloadProhibitor::callWithNotification(const char* method, const char* failure) const {
    GilStateGuard guard;
    OSIL_ASSERT(getImpl());
    PyObject* voice = PyImport_AddModule("voice");
    if (voice == nullptr) {
        throw PythonException(failure);
    }
    // PyImport_AddModule returns a borrowed reference, hence the false flag; new references are
    // wrapped with true.
    const PythonBackedObject module(voice, false);
    const PythonBackedObject notify = module.getAttrObject("notify_task_can_be_unloaded");
    PyObject* result = PyObject_CallMethod(getImpl(), method, "O", notify.getImpl());
    if (result == nullptr) {
        throw PythonException(failure);
    }
    Py_DECREF(result);
}

bool UnloadProhibitor::isAllowed() const {
    // callMethod gives up its own guard when it returns, so this outer one keeps the interpreter
    // lock held until the result has been compared and released.
    GilStateGuard guard;
    PyObject* result = callMethod(
        "is_allowed",
        "Tonewright::UnloadProhibitor::isAllowed: unable to call voice.task_unload_prohibitor.is_allowed");
    // An identity test, not a truth test: a returned 1 or non-empty string gives false.
    const bool allowed = result == Py_True;
    Py_DECREF(result);
    return allowed;
}

void UnloadProhibitor::enable() const {
    GilStateGuard guard;
    // The result's value is not used, but it is a new reference and must be dropped.
    Py_DECREF(callMethod(
        "_thaw", "Tonewright::UnloadProhibitor::enable: unable to call voice.task_unload_prohibitor._thaw"));
}

void UnloadProhibitor::disable() const {
    GilStateGuard guard;
    Py_DECREF(callMethod(
        "_freeze",
        "Tonewright::UnloadProhibitor::disable: unable to call voice.task_unload_prohibitor._freeze"));
}

void UnloadProhibitor::prohibit() const {
    GilStateGuard guard;
    Py_DECREF(callMethod(
        "prohibit",
        "Tonewright::UnloadProhibitor::prohibit: unable to call voice.task_unload_prohibitor.prohibit"));
}

void UnloadProhibitor::allow() const {
    GilStateGuard guard;
    Py_DECREF(callMethod(
        "allow", "Tonewright::UnloadProhibitor::allow: unable to call voice.task_unload_prohibitor.allow"));
}

void UnloadProhibitor::enableNotification() const {
    callWithNotification(
        "_notify_when_allowed",
        "Tonewright::UnloadProhibitor::enableNotification: unable to call voice._notify_when_allowed");
}

void UnloadProhibitor::disableNotification() const {
    callWithNotification(
        "_remove_notification",
        "Tonewright::UnloadProhibitor::disableNotification: unable to call voice._remove_notification");
}

} // namespace Tonewright
