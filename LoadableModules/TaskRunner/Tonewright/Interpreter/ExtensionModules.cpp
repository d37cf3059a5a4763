// Registration of the scripts' extension modules, the exception classes of _voice and the two
// functions through which the importer reads the attached script archive. The other functions
// come in the tables set with setExtensionFunctionTables.
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"

#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionSupport.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tonewright {

PyObject* VoiceExceptionClasses::configNotFound = nullptr;
PyObject* VoiceExceptionClasses::configAccessDenied = nullptr;
PyObject* VoiceExceptionClasses::configInvalidValue = nullptr;
PyObject* VoiceExceptionClasses::dialogUndefinedError = nullptr;
PyObject* VoiceExceptionClasses::dialogRunningError = nullptr;
PyObject* VoiceExceptionClasses::cannotRunDialogError = nullptr;

void VoiceExceptionClasses::release() {
    for (PyObject** slot : {&cannotRunDialogError, &dialogRunningError, &dialogUndefinedError,
                            &configNotFound, &configAccessDenied, &configInvalidValue}) {
        Py_CLEAR(*slot);
    }
}

namespace extension {

namespace {

// Runs body with the attached archive and the path argument ("U"). Without a running interpreter:
// RuntimeError; without an attached archive: False, before the argument is parsed. No C++
// exception leaves: std::runtime_error becomes failure, anything else RuntimeError.
template <typename Body> PyObject* withArchiveFile(PyObject* args, PyObject* failure, Body body) {
    if (PyRex::s_current == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Rex environment not available");
        return nullptr;
    }
    const std::shared_ptr<PythonModuleArchive> archive = PyRex::s_current->getModuleArchive();
    if (!archive)
        Py_RETURN_FALSE;
    PyObject* text = nullptr;
    std::wstring path;
    if (!PyArg_ParseTuple(args, "U", &text) || !wideOf(text, path))
        return nullptr;
    try {
        return body(*archive, path);
    } catch (const std::runtime_error& error) {
        PyErr_SetString(failure, error.what());
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

} // namespace

PyObject* hasEncryptedFile(PyObject*, PyObject* args) {
    return withArchiveFile(args, PyExc_RuntimeError,
                           [](PythonModuleArchive& archive, const std::wstring& path) {
                               return PyBool_FromLong(archive.hasFile(path) ? 1 : 0);
                           });
}

PyObject* getEncryptedFile(PyObject*, PyObject* args) {
    return withArchiveFile(args, PyExc_ImportError,
                           [](PythonModuleArchive& archive, const std::wstring& path) {
                               std::vector<uint8_t> bytes;
                               archive.getFileData(path, bytes);
                               return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<Py_ssize_t>(bytes.size()));
                           });
}

} // namespace extension

namespace {

ExtensionFunctionTables g_tables;

PyMethodDef g_voiceMethods[] = {
    {"_has_encrypted_file", extension::hasEncryptedFile, METH_VARARGS, ""},
    {"_get_encrypted_file", extension::getEncryptedFile, METH_VARARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_noMethods[] = {{nullptr, nullptr, 0, nullptr}};

// No documentation text; state size -1: the modules keep their state in process-wide variables.
PyModuleDef moduleDefinition(const char* name, PyMethodDef* methods) {
    return {PyModuleDef_HEAD_INIT, name, nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};
}

PyModuleDef g_voiceModule = moduleDefinition("_voice", g_voiceMethods);
PyModuleDef g_audioModule = moduleDefinition("_voice_audio", g_noMethods);
PyModuleDef g_recognitionModule = moduleDefinition("_voice_recognition", g_noMethods);
PyModuleDef g_deviceMessageModule = moduleDefinition("_voice_devicemessage", g_noMethods);
PyModuleDef g_atUnloadModule = moduleDefinition("_voice_atunload", g_noMethods);

constexpr int API_VERSION = 1013;

void addExceptionClass(PyObject* module, PyObject*& slot, const char* shortName) {
    const std::string qualifiedName = std::string("voice.") + shortName;
    PyObject* created = PyErr_NewException(qualifiedName.c_str(), nullptr, nullptr);
    if (created == nullptr)
        throw PythonException("Failed to initialize exception " + qualifiedName);
    Py_XDECREF(slot);
    slot = created;
    Py_INCREF(created);
    if (PyModule_AddObject(module, shortName, created) != 0) {
        Py_DECREF(created);
        throw PythonException("Failed to initialize exception " + qualifiedName);
    }
}

// The module made with the installed table, or with its built-in one.
PyObject* createModule(PyModuleDef& definition, PyMethodDef* installed, PyMethodDef* builtIn) {
    definition.m_methods = installed != nullptr ? installed : builtIn;
    return PyModule_Create2(&definition, API_VERSION);
}

PyObject* initVoice() {
    PyObject* module = createModule(g_voiceModule, g_tables.voice, g_voiceMethods);
    if (module == nullptr)
        return nullptr;
    try {
        addExceptionClass(module, VoiceExceptionClasses::configNotFound, "ConfigNotFound");
        addExceptionClass(module, VoiceExceptionClasses::configAccessDenied, "ConfigAccessDenied");
        addExceptionClass(module, VoiceExceptionClasses::configInvalidValue, "ConfigInvalidValue");
        addExceptionClass(module, VoiceExceptionClasses::dialogUndefinedError, "DialogUndefinedError");
        addExceptionClass(module, VoiceExceptionClasses::dialogRunningError, "DialogRunningError");
        addExceptionClass(module, VoiceExceptionClasses::cannotRunDialogError, "CannotRunDialogError");
    } catch (const PythonException&) {
        Py_DECREF(module);
        return nullptr;
    } catch (const std::exception& error) {
        Py_DECREF(module);
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
    return module;
}

PyObject* initAudio() {
    return createModule(g_audioModule, g_tables.audio, g_noMethods);
}
PyObject* initRecognition() {
    return createModule(g_recognitionModule, g_tables.recognition, g_noMethods);
}
PyObject* initDeviceMessage() {
    return createModule(g_deviceMessageModule, g_tables.deviceMessage, g_noMethods);
}
PyObject* initAtUnload() {
    return createModule(g_atUnloadModule, g_tables.atUnload, g_noMethods);
}

} // namespace

void setExtensionFunctionTables(const ExtensionFunctionTables& tables) {
    g_tables = tables;
}

void registerExtensionModules() {
    static const bool registered = [] {
        PyImport_AppendInittab("_voice", initVoice);
        PyImport_AppendInittab("_voice_audio", initAudio);
        PyImport_AppendInittab("_voice_recognition", initRecognition);
        PyImport_AppendInittab("_voice_devicemessage", initDeviceMessage);
        PyImport_AppendInittab("_voice_atunload", initAtUnload);
        return true;
    }();
    (void)registered;
}

} // namespace Tonewright
