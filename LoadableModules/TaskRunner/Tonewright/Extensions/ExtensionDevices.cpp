// The functions of _voice_audio (beeps, playing and recording), _voice_recognition,
// _voice_devicemessage and _voice_atunload, and the installation of all five tables.
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace Tonewright {

namespace extension {

namespace {

// Pitch 50..5000 Hz (truncated to whole hertz), duration 0.1..5.0 s, bounds included.
PyObject* beep(PyObject*, PyObject* args, PyObject* keywords) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    static const char* names[] = {"pitch_in_hertz", "duration_in_seconds", nullptr};
    double pitch = 500.0;
    double duration = 0.1;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|dd", const_cast<char**>(names), &pitch, &duration))
        return nullptr;
    if (!(pitch >= 50.0 && pitch <= 5000.0)) {
        PyErr_SetString(PyExc_ValueError, "pitch must be in 50..5000 (Hertz)");
        return nullptr;
    }
    if (!(duration >= 0.1 && duration <= 5.0)) {
        PyErr_SetString(PyExc_ValueError, "duration must be in 0.1..5.0 (seconds)");
        return nullptr;
    }
    return guarded([rex, pitch, duration]() -> PyObject* {
        rex->beep(static_cast<int32_t>(pitch), duration);
        Py_RETURN_NONE;
    });
}

PyObject* play(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    const char* path = nullptr;
    if (!PyArg_ParseTuple(args, "s", &path))
        return nullptr;
    return guarded([rex, path]() -> PyObject* {
        rex->play(DidaruzuDovodoro::OSIL::widen(path));
        Py_RETURN_NONE;
    });
}

// max_seconds: None for no limit, else a positive number of seconds, passed as milliseconds.
PyObject* startRecording(PyObject*, PyObject* args, PyObject* keywords) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    static const char* names[] = {"file_path", "max_seconds", nullptr};
    const char* path = nullptr;
    PyObject* maxSeconds = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "s|O", const_cast<char**>(names), &path, &maxSeconds))
        return nullptr;
    uint32_t limit = 0;
    if (maxSeconds != nullptr && maxSeconds != Py_None) {
        const double seconds = PyFloat_AsDouble(maxSeconds);
        if (seconds == -1.0 && PyErr_Occurred())
            return nullptr;
        if (!(seconds > 0.0)) {
            PyErr_SetString(PyExc_ValueError, "max_seconds must be positive");
            return nullptr;
        }
        const double milliseconds = seconds * 1000.0;
        limit = milliseconds >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
    }
    return guarded([rex, path, limit]() -> PyObject* {
        try {
            rex->startRecording(DidaruzuDovodoro::OSIL::widen(path), limit);
        } catch (const DidaruzuDovodoro::Audio::UnknownFileTypeError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
            return nullptr;
        } catch (const DidaruzuDovodoro::OSIL::FileCreationError& error) {
            // The error code is the operating system's errno.
            errno = error.getErrorCode() != 0 ? static_cast<int>(error.getErrorCode()) : EIO;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
            return nullptr;
        }
        Py_RETURN_NONE;
    });
}

PyMethodDef g_audioMethods[] = {
    {"beep", method(beep), METH_VARARGS | METH_KEYWORDS, ""},
    {"play", play, METH_VARARGS, ""},
    {"stop_playing", noneResult<&RexContext::stopPlaying>, METH_NOARGS, ""},
    {"start_recording", method(startRecording), METH_VARARGS | METH_KEYWORDS, ""},
    {"stop_recording", noneResult<&RexContext::stopRecording>, METH_NOARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};

// The flag is true exactly when the object's truth test gives 1; a failing test fails the call.
PyObject* setSuppressRecognition(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* flag = nullptr;
    if (!PyArg_ParseTuple(args, "O", &flag))
        return nullptr;
    const int truth = PyObject_IsTrue(flag);
    if (truth < 0)
        return nullptr;
    return guarded([rex, truth]() -> PyObject* {
        rex->setSuppressRecognition(truth == 1);
        Py_RETURN_TRUE;
    });
}

PyObject* getNumberOfUntrainedTemplates(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] { return PyLong_FromUnsignedLong(rex->getNumberOfUntrainedTemplates()); });
}

PyMethodDef g_recognitionMethods[] = {
    {"set_suppress_recognition", setSuppressRecognition, METH_VARARGS,
     "Sets if the recognizer is suppressed or not"},
    {"is_recognition_suppressed", boolResult<&RexContext::isRecognitionSuppressed>, METH_NOARGS,
     "A check to determine if the recognizer is suppressed."},
    // The context gets the callback without a reference of its own.
    {"set_training_done_callback", callbackSetter<&RexContext::setTrainingDoneCallback, false, PLAIN, true>,
     METH_VARARGS, "Sets a callback that will be invoked when template training is completed."},
    {"get_number_of_untrained_templates", getNumberOfUntrainedTemplates, METH_NOARGS,
     "Returns the number of untrained templates."},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_deviceMessageMethods[] = {
    {"speak_entry_prompt", noneResult<&RexContext::speakEntryPrompt>, METH_NOARGS, ""},
    {"speak_message", noneResult<&RexContext::speakMessage>, METH_NOARGS, ""},
    {"ack_message", noneResult<&RexContext::ackMessage>, METH_NOARGS, ""},
    {"speak_timeout_prompt", noneResult<&RexContext::speakTimeoutPrompt>, METH_NOARGS, ""},
    {"speak_more_messages_prompt", noneResult<&RexContext::speakMoreMessagesPrompt>, METH_NOARGS, ""},
    {"speak_no_more_messages_prompt", noneResult<&RexContext::speakNoMoreMessagesPrompt>, METH_NOARGS, ""},
    {"check_for_more_messages", boolResult<&RexContext::checkForMoreMessages>, METH_VARARGS, ""},
    {"increase_entry_timeout", noneResult<&RexContext::increaseEntryTimeout>, METH_VARARGS, nullptr},
    {"get_entry_timeout", floatResult<&RexContext::getEntryTimeout>, METH_VARARGS, nullptr},
    {"get_confirmation_timeout", floatResult<&RexContext::getConfirmationTimeout>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// "O": a callable; None is refused. With handOver the module adds the reference the context keeps.
template <void (RexContext::*Operation)(PyObject*), bool handOver>
PyObject* atUnload(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* callback = nullptr;
    if (!PyArg_ParseTuple(args, "O", &callback))
        return nullptr;
    if (callback == Py_None) {
        PyErr_SetString(PyExc_TypeError, "callback cannot be none");
        return nullptr;
    }
    if (!PyCallable_Check(callback)) {
        PyErr_SetString(PyExc_TypeError, "callback not callable");
        return nullptr;
    }
    return guarded([rex, callback]() -> PyObject* {
        (rex->*Operation)(callback);
        if (handOver)
            Py_INCREF(callback);
        Py_RETURN_NONE;
    });
}

PyMethodDef g_atUnloadMethods[] = {
    {"register", atUnload<&RexContext::registerAtUnload, true>, METH_VARARGS,
     "Register a function to be called when the application is unloaded."},
    {"unregister", atUnload<&RexContext::unregisterAtUnload, false>, METH_VARARGS,
     "Remove a function from the list of functions to be called when the application is unloaded."},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

} // namespace extension

void installExtensionFunctions() {
    ExtensionFunctionTables tables;
    tables.voice = extension::voiceMethods();
    tables.audio = extension::g_audioMethods;
    tables.recognition = extension::g_recognitionMethods;
    tables.deviceMessage = extension::g_deviceMessageMethods;
    tables.atUnload = extension::g_atUnloadMethods;
    setExtensionFunctionTables(tables);
}

} // namespace Tonewright
