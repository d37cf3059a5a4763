// The operations of the embedded interpreter (Tonewright::PyRex) that the archive reader calls to
// hand an application's scripts over; PyRex implements them under these names.
#pragma once

#include "LoadableModules/TaskRunner/Archive/PythonModuleArchive.h"

#include <memory>
#include <string>

namespace Tonewright {

class ScriptInterpreter {
public:
    virtual ~ScriptInterpreter() = default;
    // Replaces the archive the importer reads enciphered modules from; an empty pointer detaches it.
    virtual void setModuleArchive(std::shared_ptr<PythonModuleArchive> archive) = 0;
    // Puts the folder or archive path at the head of the import path; false when that failed.
    virtual bool addImportPath(const std::wstring& path) = 0;
    // Imports the module (UTF-8 name) and binds it in __main__; throws when it cannot.
    virtual void addGlobalModule(const std::string& moduleName) = 0;
};

} // namespace Tonewright
