// The dialog functions of _voice: the current dialog, a dialog's initialisation from its
// prototype, its run, its clean-up and the dialog stack. They need a loaded voice application and
// call its runtime directly, with the interpreter lock held; only the run goes through the context.
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionSupport.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"

#include <optional>

namespace Tonewright::extension {

namespace {

// The context's voice application; null with RuntimeError raised when there is no context or no
// application. Comes before any argument is parsed.
VoiceApplication* voiceApplication(RexContext*& rex) {
    rex = context();
    if (rex == nullptr)
        return nullptr;
    VoiceApplication* application = nullptr;
    if (guarded([&]() -> PyObject* {
            application = rex->getVoiceApplication();
            return Py_None;
        }) == nullptr)
        return nullptr;
    if (application == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "No voice application is loaded");
    return application;
}

// Whether the object is a voice.Dialog; false with the error raised (TypeError "expected Dialog
// instance" when it is not one).
bool isDialog(PyObject* object) {
    PyObject* name = PyUnicode_FromString("voice");
    if (name == nullptr)
        return false;
    PyObject* module = PyImport_GetModule(name);
    Py_DECREF(name);
    if (module == nullptr) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "module voice is not loaded");
        return false;
    }
    PyObject* dialogClass = PyObject_GetAttrString(module, "Dialog");
    Py_DECREF(module);
    if (dialogClass == nullptr)
        return false;
    const int instance = PyObject_IsInstance(object, dialogClass);
    Py_DECREF(dialogClass);
    if (instance == 0)
        PyErr_SetString(PyExc_TypeError, "expected Dialog instance");
    return instance == 1;
}

PyObject* currentDialog(PyObject*, PyObject*) {
    RexContext* rex = nullptr;
    VoiceApplication* const application = voiceApplication(rex);
    if (application == nullptr)
        return nullptr;
    return guarded([application]() -> PyObject* {
        const DialogInstance current = application->getCurrentDialog();
        PyObject* object = current.isNone() ? Py_None : current.getImpl();
        Py_INCREF(object);
        return object;
    });
}

PyObject* initializeDialog(PyObject*, PyObject* args) {
    RexContext* rex = nullptr;
    VoiceApplication* const application = voiceApplication(rex);
    if (application == nullptr)
        return nullptr;
    PyObject* dialog = nullptr;
    if (!PyArg_ParseTuple(args, "O", &dialog))
        return nullptr;
    return guarded([application, dialog] { return application->initializeDialog(dialog); });
}

// Runs the dialog through the context and answers its "result".
PyObject* launchDialog(PyObject*, PyObject* args) {
    RexContext* rex = nullptr;
    VoiceApplication* const application = voiceApplication(rex);
    if (application == nullptr)
        return nullptr;
    PyObject* dialog = nullptr;
    if (!PyArg_ParseTuple(args, "O", &dialog) || !isDialog(dialog))
        return nullptr;
    return guarded([rex, dialog]() -> PyObject* {
        DialogInstance instance(dialog, false);
        try {
            rex->launchDialog(&instance);
        } catch (const DialogRunningError& error) {
            PyErr_SetString(VoiceExceptionClasses::dialogRunningError != nullptr
                                ? VoiceExceptionClasses::dialogRunningError
                                : PyExc_RuntimeError,
                            error.what());
            return nullptr;
        }
        return PyObject_GetAttrString(dialog, "result");
    });
}

// A Python error of the clean-up becomes RuntimeError with the exception's text.
PyObject* cleanUpDialog(PyObject*, PyObject* args) {
    RexContext* rex = nullptr;
    VoiceApplication* const application = voiceApplication(rex);
    if (application == nullptr)
        return nullptr;
    PyObject* dialog = nullptr;
    if (!PyArg_ParseTuple(args, "O", &dialog) || !isDialog(dialog))
        return nullptr;
    return guarded([dialog]() -> PyObject* {
        const DialogInstance instance(dialog, false);
        try {
            instance.cleanUp();
        } catch (const PythonException& error) {
            const std::string text = error.what();
            error.clear();
            PyErr_Clear();
            PyErr_SetString(PyExc_RuntimeError, text.c_str());
            return nullptr;
        }
        Py_RETURN_TRUE;
    });
}

PyObject* getStack(PyObject*, PyObject*) {
    RexContext* rex = nullptr;
    VoiceApplication* const application = voiceApplication(rex);
    if (application == nullptr)
        return nullptr;
    return guarded([application] { return application->getDialogStack(); });
}

} // namespace

PyMethodDef currentDialogMethod() {
    return {"current_dialog", currentDialog, METH_NOARGS,
            "Return the currently-executing dialog instance, or None if no dialog is executing."};
}

PyMethodDef initializeDialogMethod() {
    return {"initialize_dialog", initializeDialog, METH_VARARGS,
            "Initialize a dialog from a dialog prototype."};
}

PyMethodDef launchDialogMethod() {
    return {"launch_dialog", launchDialog, METH_VARARGS,
            "Begin voice application execution at the specified dialog."};
}

PyMethodDef cleanUpDialogMethod() {
    return {"clean_up_dialog", cleanUpDialog, METH_VARARGS,
            "Destroy the memory used by the specified dialog."};
}

PyMethodDef getStackMethod() {
    return {"_get_stack", getStack, METH_NOARGS, ""};
}

} // namespace Tonewright::extension
