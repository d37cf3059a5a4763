// Tonewright handles' shared pieces.
#include "LoadableModules/TaskRunner/Tonewright/Handles/HandleSupport.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include <stdexcept>

namespace Tonewright::handles {

// Moves text, dictionaries, integer handles and errors between C++ and the Python C API for the
// handle classes. Failures funnel through throwPython, which keeps a Python error that is already
// pending and raises the given type when there is none, so a precise cause is not replaced by a
// general one. Dictionary conversion builds on textOf in one direction and fillTextDict in the
// other. Some helpers take the interpreter lock themselves; throwPython, voiceEntry, fillTextDict
// and textOf take none, so their callers must already hold it.
void throwPython(const std::string& message, PyObject* type) {
    if (PyErr_Occurred() != nullptr) {
        throw PythonException(message);
    }
    throw PythonException(type, message);
}

PythonBackedObject voiceEntry(const char* entry, const VoiceEntryErrors& errors) {
    // Only a package the task imported counts; importing it here could run another one.
    PyObject* modules = PyImport_GetModuleDict();
    // Both lookups lend borrowed references, so nothing here is released. PyDict_GetItemString
    // also swallows lookup errors, which is why a null result leads to the given type being
    // raised.
    PyObject* module = modules != nullptr ? PyDict_GetItemString(modules, "voice") : nullptr;
    // sys.modules can hold objects that are not modules, such as None, and PyModule_GetDict needs
    // a real module.
    if (module == nullptr || !PyModule_Check(module)) {
        throwPython(errors.noModule, PyExc_ImportError);
    }
    PyObject* dictionary = PyModule_GetDict(module);
    if (dictionary == nullptr) {
        throwPython(errors.noDictionary, PyExc_ImportError);
    }
    PyObject* value = PyDict_GetItemString(dictionary, entry);
    if (value == nullptr) {
        // Nothing is pending for a missing entry: the error names it.
        throwPython(errors.noEntry, PyExc_AttributeError);
    }
    // The entry is borrowed from the module's dictionary, so it is wrapped without the true flag
    // that wrappers of new references pass.
    return PythonBackedObject(value);
}

void fillTextDict(PyObject* dict, const std::map<std::wstring, std::wstring>& pairs,
                  const std::string& prefix) {
    // A failure midway leaves the pairs stored so far in the dict, so the caller should drop the
    // dict when this throws.
    for (const auto& [key, value] : pairs) {
        const PythonBackedObject keyText(
            PyUnicode_FromWideChar(key.data(), static_cast<Py_ssize_t>(key.size())), true);
        if (keyText.getImpl() == nullptr) {
            throwPython(prefix + "Unable to evaluate key", PyExc_ValueError);
        }
        const PythonBackedObject valueText(
            PyUnicode_FromWideChar(value.data(), static_cast<Py_ssize_t>(value.size())), true);
        if (valueText.getImpl() == nullptr) {
            throwPython(prefix + "Unable to evaluate value", PyExc_ValueError);
        }
        // PyDict_SetItem takes its own references, so both wrappers can release theirs at the end
        // of the pass.
        if (PyDict_SetItem(dict, keyText.getImpl(), valueText.getImpl()) != 0) {
            throwPython(prefix + "Unable to store key/value pair", PyExc_RuntimeError);
        }
    }
}

std::map<std::wstring, std::wstring> convertDictToWstringMap(const PythonBackedObject& dict) {
    static const char* const failure =
        "`anonymous-namespace'::convertDictToWstringMap(): Unable to evaluate key/value";
    GilStateGuard guard;
    std::map<std::wstring, std::wstring> result;
    if (dict.getImpl() == nullptr || !PyDict_Check(dict.getImpl())) {
        throwPython(failure, PyExc_TypeError);
    }
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    // PyDict_Next lends borrowed references and needs the dict unchanged while it walks; the loop
    // body just copies characters out.
    while (PyDict_Next(dict.getImpl(), &position, &key, &value) != 0) {
        std::wstring keyText;
        std::wstring valueText;
        // One key or value that is not text fails the whole conversion. textOf leaves no error
        // pending, so the TypeError with the failure text is what gets raised.
        if (!textOf(key, keyText) || !textOf(value, valueText)) {
            throwPython(failure, PyExc_TypeError);
        }
        result[keyText] = valueText;
    }
    return result;
}

// On false the caller's text is left as it was, and a str that cannot be converted looks the same
// as an object that is not a str.
bool textOf(PyObject* object, std::wstring& text) {
    if (object == nullptr || !PyUnicode_Check(object)) {
        return false;
    }
    Py_ssize_t size = 0;
    wchar_t* characters = PyUnicode_AsWideCharString(object, &size);
    if (characters == nullptr) {
        PyErr_Clear();
        return false;
    }
    // The explicit size keeps null characters inside the text; the buffer belongs to this function
    // and must go back through PyMem_Free.
    text.assign(characters, static_cast<size_t>(size));
    PyMem_Free(characters);
    return true;
}

std::string toUtf8(const std::wstring& text) {
    GilStateGuard guard;
    const PyUnicode object(text);
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(object.getImpl(), &size);
    if (bytes == nullptr) {
        throw PythonException("Tonewright: text has no UTF-8 form");
    }
    // The bytes belong to the Python object and vanish with it, so they are copied before it is
    // released. Text such as a lone surrogate has no UTF-8 form and ends in the throw above.
    return std::string(bytes, static_cast<size_t>(size));
}

uint32_t getHandleAttr(const PythonBackedObject& object, const char* name) {
    GilStateGuard guard;
    const PythonBackedObject value(object.getAttr(name), true);
    if (!PyLong_Check(value.getImpl())) {
        throw PythonException(PyExc_TypeError, "grammar handle attribute is not an integer value.");
    }
    // The mask variant reduces large values instead of raising an overflow: 4294967301 (2^32 + 5)
    // comes back as 5 after the cast.
    const unsigned long handle = PyLong_AsUnsignedLongMask(value.getImpl());
    // All bits set is both the error result and a possible value, so only a pending Python error
    // tells them apart.
    if (handle == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) {
        throw PythonException("grammar handle attribute is not an integer value.");
    }
    return static_cast<uint32_t>(handle);
}

void setHandleAttr(const PythonBackedObject& object, const char* name, uint32_t handle) {
    GilStateGuard guard;
    const PythonBackedObject value(PyLong_FromUnsignedLong(handle), true);
    if (value.getImpl() == nullptr) {
        throw PythonException("unable to create grammar handle object");
    }
    object.setAttr(name, value);
}

// A failed read must not stop a log line, so standard exceptions become an empty name here.
std::wstring nameForLog(const PythonBackedObject& handle) {
    GilStateGuard guard;
    try {
        return DidaruzuDovodoro::loggablePeerText(handle.getWStringAttr("name"));
    } catch (const std::exception&) {
        PyErr_Clear();
        return {};
    }
}

PyObject* objectOf(const PythonBackedObject& handle) {
    if (handle.getImpl() == nullptr) {
        throw std::invalid_argument("Tonewright: operation on an empty handle");
    }
    return handle.getImpl();
}

PyObject* noneIfRunning() {
    // Handles can be default-built while no interpreter runs; they then hold null, which is why
    // code elsewhere tests for null as well as None.
    return Py_IsInitialized() != 0 ? Py_None : nullptr;
}

} // namespace Tonewright::handles
