// An archive of script module files that the interpreter's importer reads by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tonewright {

class PythonModuleArchive {
public:
    virtual ~PythonModuleArchive() = default;
    // Whether the archive holds a file of that name (relative to its root, '/'-separated).
    virtual bool hasFile(const std::wstring& name) = 0;
    // The file's bytes; throws std::runtime_error when it cannot give them.
    virtual void getFileData(const std::wstring& name, std::vector<uint8_t>& bytes) = 0;
};

} // namespace Tonewright
