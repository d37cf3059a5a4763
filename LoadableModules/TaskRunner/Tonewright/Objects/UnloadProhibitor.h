// Tonewright::UnloadProhibitor: a handle of voice.task_unload_prohibitor, through which the task
// asks the application whether it may be unloaded and asks to be told when that becomes allowed.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

namespace Tonewright {

// Each operation calls one method of the prohibitor; a failed call throws PythonException.
class UnloadProhibitor : private PythonBackedObject {
public:
    // Looks up voice.task_unload_prohibitor (an empty module "voice" is made when none is
    // imported, so a missing package fails here).
    UnloadProhibitor();
    UnloadProhibitor(const UnloadProhibitor& other) = default;
    UnloadProhibitor& operator=(const UnloadProhibitor& other) = default;
    ~UnloadProhibitor() override;

    // True only when is_allowed() returns the True object itself.
    bool isAllowed() const;
    void enable() const;
    void disable() const;
    void prohibit() const;
    void allow() const;
    // Hands voice.notify_task_can_be_unloaded to the prohibitor, which calls it once unloading is
    // allowed; disableNotification takes it back.
    void enableNotification() const;
    void disableNotification() const;

private:
    // The method's result (a new reference); throws PythonException with the failure text.
    PyObject* callMethod(const char* method, const char* failure) const;
    void callWithNotification(const char* method, const char* failure) const;
};

} // namespace Tonewright
