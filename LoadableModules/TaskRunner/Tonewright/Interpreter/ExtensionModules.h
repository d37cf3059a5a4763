// The five extension modules through which scripts reach the task (_voice, _voice_audio,
// _voice_recognition, _voice_devicemessage, _voice_atunload): their registration with the
// interpreter and the six exception classes of _voice.
#pragma once

typedef struct _object PyObject;
struct PyMethodDef;

namespace Tonewright {

// Appends the five modules to the interpreter's table of built-in modules; once per process, before
// the first start (later calls do nothing).
void registerExtensionModules();

// The function tables of the five modules (each ends in an empty entry); a null table leaves a
// module with its built-in functions (_voice: the two archive functions; the others: none). A
// module takes its table when it is first imported in an interpreter, so set them before.
struct ExtensionFunctionTables {
    PyMethodDef* voice = nullptr;
    PyMethodDef* audio = nullptr;
    PyMethodDef* recognition = nullptr;
    PyMethodDef* deviceMessage = nullptr;
    PyMethodDef* atUnload = nullptr;
};
void setExtensionFunctionTables(const ExtensionFunctionTables& tables);

// The exception classes of _voice, made when _voice is first imported in an interpreter; null
// before. The slots hold one reference each.
struct VoiceExceptionClasses {
    static PyObject* configNotFound;
    static PyObject* configAccessDenied;
    static PyObject* configInvalidValue;
    static PyObject* dialogUndefinedError;
    static PyObject* dialogRunningError;
    static PyObject* cannotRunDialogError;

    // Drops the six references (CannotRunDialogError first) and empties the slots; with the lock
    // held, before the interpreter is finalized.
    static void release();
};

} // namespace Tonewright
