// The functions of _voice (the dialog functions are in ExtensionDialogs.cpp, the archive
// functions of the importer in ExtensionModules.cpp): the task's prompts, speech settings,
// properties, environment, configuration values, callbacks and printing.
#include "LoadableModules/TaskRunner/Config/ConfigValueErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tonewright::extension {

namespace {

using DidaruzuDovodoro::OSIL::narrow;

PyObject* makeHelpPrompt(PyObject* self, PyObject* args) {
    return textResult<&RexContext::makeHelpPrompt>(self, args);
}

// Never fails because of its argument: False with the error cleared.
PyObject* logMessage(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    std::wstring text;
    if (!PyArg_ParseTuple(args, "O", &object) || !textOf(object, text)) {
        PyErr_Clear();
        Py_RETURN_FALSE;
    }
    return guarded([rex, &text]() -> PyObject* {
        rex->logMessage(text);
        Py_RETURN_TRUE;
    });
}

// A dict in map order; a failing item drops it and fails with that error.
template <typename Value, typename Convert>
PyObject* dictionaryOf(const std::map<std::wstring, Value>& entries, Convert convert) {
    PyObject* result = PyDict_New();
    if (result == nullptr)
        return nullptr;
    for (const auto& [name, value] : entries) {
        PyObject* key = toPython(name);
        PyObject* item = key == nullptr ? nullptr : convert(value);
        const bool stored = item != nullptr && PyDict_SetItem(result, key, item) == 0;
        Py_XDECREF(key);
        Py_XDECREF(item);
        if (!stored) {
            Py_DECREF(result);
            return nullptr;
        }
    }
    return result;
}

PyObject* getTtsProperties(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] {
        return dictionaryOf(rex->getTtsProperties(), [](int32_t value) { return PyLong_FromLong(value); });
    });
}

// One optional speech setting: None leaves it; a refused value raises ValueError.
bool setTtsValue(RexContext* rex, PyObject* object, bool (RexContext::*operation)(int32_t),
                 const char* refusal) {
    if (object == nullptr || object == Py_None)
        return true;
    const long value = PyLong_AsLong(object);
    if (value == -1 && PyErr_Occurred())
        return false;
    if (!(rex->*operation)(static_cast<int32_t>(value))) {
        PyErr_SetString(PyExc_ValueError, refusal);
        return false;
    }
    return true;
}

PyObject* setTtsProperties(PyObject*, PyObject* args, PyObject* keywords) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    static const char* names[] = {"speed", "pitch", nullptr};
    PyObject* speed = nullptr;
    PyObject* pitch = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|OO", const_cast<char**>(names), &speed, &pitch))
        return nullptr;
    return guarded([&]() -> PyObject* {
        if (!setTtsValue(rex, speed, &RexContext::setTtsSpeed, "speed must be between 1 and 9") ||
            !setTtsValue(rex, pitch, &RexContext::setTtsPitch, "pitch must be between 1 and 9"))
            return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject* getVoiceApplicationProperty(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    std::wstring key;
    if (!PyArg_ParseTuple(args, "O", &object) || !textOf(object, key))
        return nullptr;
    return guarded([rex, &key]() -> PyObject* {
        const std::wstring value = rex->getVoiceApplicationProperty(key);
        if (value.empty())
            Py_RETURN_NONE;
        return toPython(value);
    });
}

PyObject* getEnvironmentValue(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    PyObject* fallback = nullptr;
    std::wstring key;
    if (!PyArg_ParseTuple(args, "O|O", &object, &fallback) || !textOf(object, key))
        return nullptr;
    return guarded([rex, &key, fallback]() -> PyObject* {
        std::wstring value;
        if (rex->getEnvironmentValue(key, value))
            return toPython(value);
        if (fallback == nullptr)
            Py_RETURN_NONE;
        Py_INCREF(fallback);
        return fallback;
    });
}

PyObject* getEnvironmentKeys(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex]() -> PyObject* {
        const std::vector<std::wstring> keys = rex->getEnvironmentKeys();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(keys.size()));
        if (list == nullptr) {
            PyErr_SetString(PyExc_RuntimeError,
                            "Tonewright::PyRex::getEnvironmentKeys(): Unable to build environment key list");
            return nullptr;
        }
        for (size_t index = 0; index < keys.size(); ++index) {
            PyObject* key = toPython(keys[index]);
            if (key == nullptr) {
                Py_DECREF(list);
                PyErr_SetString(
                    PyExc_RuntimeError,
                    "Tonewright::PyRex::getEnvironmentKeys(): Unable to create new Unicode object");
                return nullptr;
            }
            if (PyList_SetItem(list, static_cast<Py_ssize_t>(index), key) != 0) {
                Py_DECREF(list);
                PyErr_SetString(PyExc_RuntimeError,
                                "Tonewright::PyRex::getEnvironmentKeys(): Unable to set item");
                return nullptr;
            }
        }
        return list;
    });
}

PyObject* getAllVoiceApplicationProperties(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex] {
        return dictionaryOf(rex->getAllVoiceApplicationProperties(),
                            [](const std::wstring& value) { return toPython(value); });
    });
}

PyObject* getAllVocabulary(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex]() -> PyObject* {
        const std::set<std::wstring> words = rex->getAllVocabulary();
        PyObject* result = PySet_New(nullptr);
        if (result == nullptr)
            return nullptr;
        for (const std::wstring& word : words) {
            PyObject* text = toPython(word);
            const bool added = text != nullptr && PySet_Add(result, text) == 0;
            Py_XDECREF(text);
            if (!added) {
                Py_DECREF(result);
                return nullptr;
            }
        }
        return result;
    });
}

// The str of the last prompt. Scripts read it far more often than it changes, so the str made last
// is handed out again while the text is the same (a str cannot change). The cache is touched only
// with the interpreter lock held and belongs to one interpreter: a later one starts it afresh,
// leaving the old object to the interpreter that made it.
PyObject* getLastPrompt(PyObject*, PyObject*) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    return guarded([rex]() -> PyObject* {
        struct Made {
            uint64_t generation = 0;
            std::wstring text;
            PyObject* str = nullptr;
        };
        static Made made;
        std::wstring text = rex->getLastPrompt();
        const uint64_t generation = InterpreterGeneration::current();
        if (made.str != nullptr && made.generation == generation && made.text == text) {
            Py_INCREF(made.str);
            return made.str;
        }
        PyObject* str = toPython(text);
        if (str == nullptr)
            return nullptr;
        if (made.generation == generation)
            Py_XDECREF(made.str);
        Py_INCREF(str);
        made.str = str;
        made.generation = generation;
        made.text = std::move(text);
        return str;
    });
}

// "u": a str without embedded NUL, passed on zero-terminated.
PyObject* setLastPrompt(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    std::wstring prompt;
    if (!PyArg_ParseTuple(args, "U", &object) || !wideOf(object, prompt))
        return nullptr;
    if (prompt.find(L'\0') != std::wstring::npos) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return guarded(
        [rex, &prompt]() -> PyObject* {
            rex->setLastPrompt(prompt.c_str());
            Py_RETURN_NONE;
        },
        NOT_SUPPORTED);
}

// The configuration functions raise _voice's classes; name and value appear in UTF-8.
void raiseConfigError(PyObject* type, const std::string& message) {
    PyErr_SetString(type != nullptr ? type : PyExc_RuntimeError, message.c_str());
}

PyObject* getConfigValue(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    std::wstring name;
    if (!PyArg_ParseTuple(args, "O", &object) || !textOf(object, name))
        return nullptr;
    return guarded([rex, &name]() -> PyObject* {
        try {
            return toPython(rex->getConfigValue(name));
        } catch (const PythonException&) {
            throw;
        } catch (const ConfigNotFound&) {
            raiseConfigError(VoiceExceptionClasses::configNotFound,
                             "configuration value " + narrow(name) + " not found");
        } catch (const ConfigAccessViolation&) {
            raiseConfigError(VoiceExceptionClasses::configAccessDenied,
                             "insufficient access rights for configuration value " + narrow(name));
        } catch (...) {
            raiseConfigError(PyExc_RuntimeError, "unable to retrieve configuration value " + narrow(name));
        }
        return nullptr;
    });
}

PyObject* setConfigValue(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* nameObject = nullptr;
    PyObject* valueObject = nullptr;
    std::wstring name;
    std::wstring value;
    if (!PyArg_ParseTuple(args, "OO", &nameObject, &valueObject) || !textOf(nameObject, name) ||
        !textOf(valueObject, value))
        return nullptr;
    return guarded([rex, &name, &value]() -> PyObject* {
        try {
            rex->setConfigValue(name, value);
            Py_RETURN_NONE;
        } catch (const PythonException&) {
            throw;
        } catch (const ConfigNotFound&) {
            raiseConfigError(VoiceExceptionClasses::configNotFound,
                             "configuration value " + narrow(name) + " not found");
        } catch (const ConfigAccessViolation&) {
            raiseConfigError(VoiceExceptionClasses::configAccessDenied,
                             "insufficient access rights for configuration value " + narrow(name));
        } catch (const ConfigInvalid&) {
            raiseConfigError(VoiceExceptionClasses::configInvalidValue,
                             "illegal configuration value " + narrow(value) + " for key " + narrow(name));
        } catch (...) {
            raiseConfigError(PyExc_RuntimeError, "unable to set value for configuration key " + narrow(name));
        }
        return nullptr;
    });
}

PyObject* queryConfigValueInfo(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    std::wstring name;
    if (!PyArg_ParseTuple(args, "O", &object) || !textOf(object, name))
        return nullptr;
    return guarded([rex, &name]() -> PyObject* {
        std::vector<std::wstring> texts;
        try {
            texts = rex->queryConfigValueInfo(name).descriptionTexts();
        } catch (const PythonException&) {
            throw;
        } catch (const ConfigNotFound&) {
            raiseConfigError(VoiceExceptionClasses::configNotFound,
                             "configuration key " + narrow(name) + " not found.");
            return nullptr;
        } catch (...) {
            raiseConfigError(PyExc_RuntimeError,
                             "unable to retrieve configuration information for key " + narrow(name));
            return nullptr;
        }
        texts.resize(7);
        PyObject* result = PyTuple_New(7);
        if (result == nullptr)
            return nullptr;
        for (Py_ssize_t index = 0; index < 7; ++index) {
            PyObject* text = toPython(texts[static_cast<size_t>(index)]);
            if (text == nullptr) {
                Py_DECREF(result);
                return nullptr;
            }
            PyTuple_SET_ITEM(result, index, text);
        }
        return result;
    });
}

PyObject* triggerScanner(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    int seconds = 0;
    if (!PyArg_ParseTuple(args, "i", &seconds))
        return nullptr;
    return guarded(
        [rex, seconds]() -> PyObject* {
            rex->triggerScanner(seconds);
            Py_RETURN_NONE;
        },
        NOT_SUPPORTED);
}

// Code page 65001 (UTF-8) unless given; one that is no unsigned 32-bit number fails before
// anything is printed.
PyObject* printData(PyObject*, PyObject* args, PyObject* keywords) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    static const char* names[] = {"data_buffer", "code_page", nullptr};
    const char* data = nullptr;
    PyObject* codePageObject = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "s|O", const_cast<char**>(names), &data,
                                     &codePageObject))
        return nullptr;
    uint32_t codePage = 65001;
    if (codePageObject != nullptr && codePageObject != Py_None) {
        const unsigned long value = PyLong_AsUnsignedLong(codePageObject);
        if (value == static_cast<unsigned long>(-1) && PyErr_Occurred())
            return nullptr;
        if (value > std::numeric_limits<uint32_t>::max()) {
            PyErr_SetString(PyExc_OverflowError, "code_page is greater than an unsigned 32-bit number");
            return nullptr;
        }
        codePage = static_cast<uint32_t>(value);
    }
    const std::string text(data);
    return guarded(
        [rex, &text, codePage]() -> PyObject* {
            rex->printData(text, codePage);
            Py_RETURN_NONE;
        },
        NOT_SUPPORTED);
}

PyObject* setEventCallback(PyObject*, PyObject* args) {
    RexContext* const rex = context();
    if (rex == nullptr)
        return nullptr;
    PyObject* object = nullptr;
    int eventType = 0;
    PyObject* callback = nullptr;
    if (!PyArg_ParseTuple(args, "Oi", &object, &eventType) || !callbackOf(object, callback))
        return nullptr;
    if (callback != nullptr && (eventType < 1 || eventType > 8)) {
        PyErr_SetString(PyExc_TypeError, "event type invalid");
        return nullptr;
    }
    return guarded(
        [rex, callback, eventType]() -> PyObject* {
            rex->setEventCallback(callback, eventType);
            Py_XINCREF(callback);
            Py_RETURN_NONE;
        },
        NOT_SUPPORTED);
}

constexpr int VARARGS = METH_VARARGS;
constexpr int NOARGS = METH_NOARGS;
constexpr int KEYWORDS = METH_VARARGS | METH_KEYWORDS;

PyMethodDef g_methods[] = {
    currentDialogMethod(),
    {"make_help_prompt", makeHelpPrompt, VARARGS,
     "Return a string containing the help prompt of the current application node."},
    {"log_message", logMessage, VARARGS,
     "Enter a message into the VoiceClient runtime debug log at the INFO level."},
    {"pause_processing", trueResult<&RexContext::pauseProcessing>, VARARGS,
     "Cause voice processing system to enter a paused state."},
    {"start_noise_sample", trueResult<&RexContext::startNoiseSample>, VARARGS,
     "Cause voice processing system to start NoiseSample."},
    {"power_status_processing", trueResult<&RexContext::powerStatusProcessing>, VARARGS,
     "Cause voice processing system to speak power/battery status."},
    {"report_problem_processing", trueResult<&RexContext::reportProblemProcessing>, VARARGS,
     "Cause voice processing system to report problem."},
    {"increase_volume", trueResult<&RexContext::increaseVolume>, VARARGS,
     "Increase the output volume of the TTS by 1 step if possible."},
    {"decrease_volume", trueResult<&RexContext::decreaseVolume>, NOARGS,
     "Decrease the output volume of the TTS by 1 step if possible."},
    {"get_tts_properties", getTtsProperties, NOARGS, "Retrieve a dictionary of the current TTS settings."},
    {"set_tts_properties", method(setTtsProperties), KEYWORDS, "Override operator TTS settings."},
    {"reset_tts_properties", noneResult<&RexContext::resetTtsProperties>, NOARGS,
     "Cancel override settings to restore operator TTS settings."},
    {"get_voice_application_property", getVoiceApplicationProperty, VARARGS,
     "Retrieve a single property by associated with the currently loaded voice application."},
    {"getenv", getEnvironmentValue, VARARGS,
     "Retrieve an environment setting specified by a particular key, if not found, then return value."},
    {"getenvkeys", getEnvironmentKeys, VARARGS, "Retrieve all keys that getenv has meaningful data for."},
    {"get_all_voice_application_properties", getAllVoiceApplicationProperties, VARARGS,
     "Retrieve all properties associated with the currently loaded voice application."},
    {"get_all_vocabulary_from_vad", getAllVocabulary, NOARGS,
     "Retrieve all vocabulary associated with the currently loaded voice application."},
    {"get_last_prompt", getLastPrompt, NOARGS, "Retrieve last prompt value."},
    {"set_last_prompt", setLastPrompt, VARARGS, "Set last prompt string value."},
    {"get_config_value", getConfigValue, VARARGS, "Retrieve a configuration value per its name."},
    {"get_control_word_timeout", floatResult<&RexContext::getControlWordTimeout>, VARARGS,
     "Retrieve the control word timeout."},
    {"set_config_value", setConfigValue, VARARGS, "Set a configuration value per its name."},
    {"query_config_value_info", queryConfigValueInfo, VARARGS,
     "Retrieve information about a configuration value per its name."},
    {"get_persistent_store_path", textResult<&RexContext::getPersistentStorePath>, NOARGS,
     "Return the path where persistent data should be saved."},
    initializeDialogMethod(),
    launchDialogMethod(),
    cleanUpDialogMethod(),
    {"get_vad_path", textResult<&RexContext::getVadPath>, VARARGS,
     "Return the path to the currently running voice application distributable file."},
    {"set_locale_changed_callback",
     callbackSetter<&RexContext::setLocaleChangedCallback, true, NOT_SUPPORTED, false>, VARARGS,
     "Set or clear the locale changed callback."},
    {"trigger_scanner", triggerScanner, VARARGS,
     "Trigger the barcode scanner callback. Raises NotImplemented if the client has no scanner support. "
     "Raises "
     "RuntimeError for other failures."},
    {"set_scan_callback", callbackSetter<&RexContext::setScanCallback, true, NOT_SUPPORTED, false>, VARARGS,
     "Set or clear the barcode scanner callback. Raises NotImplemented if the client has no scanner "
     "support."},
    {"set_print_complete_callback",
     callbackSetter<&RexContext::setPrintCompleteCallback, true, NOT_SUPPORTED, false>, VARARGS,
     "Set or clear the print callback. Raises NotImplemented if the client has no print support."},
    {"print_data", method(printData), KEYWORDS,
     "Print data. Raises NotImplemented if the client has no print support."},
    {"set_buttons_callback", callbackSetter<&RexContext::setButtonsCallback, true, PLAIN, false>, VARARGS,
     "Set a key event hook.  The hook must be a callable. Pass None to unset the hook."},
    {"notify_task_can_be_unloaded", noneResult<&RexContext::notifyTaskCanBeUnloaded>, NOARGS,
     "Notify VoiceClient that your task may be unloaded. It is safest to use this method with a Prohibitor "
     "object "
     "(and the built-in voice.task_unload_prohibitor does so)."},
    getStackMethod(),
    {"_flag_grammar_for_recompilation", noneResult<&RexContext::flagGrammarForRecompilation>, NOARGS, ""},
    {"_flag_global_grammar_for_recompilation", noneResult<&RexContext::flagGlobalGrammarForRecompilation>,
     NOARGS, ""},
    {"set_event_callback", setEventCallback, VARARGS,
     "Set or clear any callback defined in the EVENTTYPE enum."},
    {"get_task_configuration", textResult<&RexContext::getTaskConfiguration>, NOARGS,
     "Return a string containing configuration xml, present in task package, as a DOM tree structure"},
    {"_has_encrypted_file", hasEncryptedFile, VARARGS, ""},
    {"_get_encrypted_file", getEncryptedFile, VARARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyMethodDef* voiceMethods() {
    return g_methods;
}

} // namespace Tonewright::extension
