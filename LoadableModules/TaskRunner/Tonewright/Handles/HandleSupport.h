// What the dialog, node and link handles share: the voice package's entries, Python errors thrown
// as PythonException, texts and dictionaries between the engine and Python.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <cstdint>
#include <map>
#include <string>

namespace Tonewright::handles {

// Throws PythonException with the message: over the pending Python error, or raising `type` with
// the message when none is pending. The interpreter lock is held by the caller.
[[noreturn]] void throwPython(const std::string& message, PyObject* type);

// Names of the error texts of one operation ("Tonewright::NodeInstance::NodeInstance(): " ...).
struct VoiceEntryErrors {
    const char* noModule;
    const char* noDictionary;
    const char* noEntry;
};
// The entry of the loaded (never imported) voice package; the lock is held by the caller.
PythonBackedObject voiceEntry(const char* entry, const VoiceEntryErrors& errors);

// A dict of text keys and values, in key order; failures throw with `prefix` before the texts
// "Unable to evaluate key", "Unable to evaluate value" and "Unable to store key/value pair".
void fillTextDict(PyObject* dict, const std::map<std::wstring, std::wstring>& pairs,
                  const std::string& prefix);
// The text keys and values of a dict.
std::map<std::wstring, std::wstring> convertDictToWstringMap(const PythonBackedObject& dict);

// The characters of a text object; false (no error raised) when the object is not text.
bool textOf(PyObject* object, std::wstring& text);
// The characters as UTF-8.
std::string toUtf8(const std::wstring& text);

// Grammar handles: unsigned 32-bit integers.
uint32_t getHandleAttr(const PythonBackedObject& object, const char* name);
void setHandleAttr(const PythonBackedObject& object, const char* name, uint32_t handle);

// The object's "name" as a log line shows it (the task chose it: escaped, bounded); empty (no
// error left pending) when it cannot be read.
std::wstring nameForLog(const PythonBackedObject& handle);

// The held object; an empty handle throws std::invalid_argument.
PyObject* objectOf(const PythonBackedObject& handle);

// None (borrowed) while the interpreter runs, else null: what a default handle holds.
PyObject* noneIfRunning();

} // namespace Tonewright::handles
