// The module archive of an enciphered script archive once deciphered: a ZIP in memory whose
// module files the interpreter's importer reads by name.
#pragma once

#include "LoadableModules/TaskRunner/Archive/PythonModuleArchive.h"
#include "LoadableModules/TaskRunner/Zip/InMemoryUnzipFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tonewright {

class InMemoryZipModuleArchive : public PythonModuleArchive, private InMemoryUnzipFile {
public:
    // The bytes stay the caller's, alive and unchanged while the archive exists. Throws as
    // InMemoryUnzipFile's constructor does; entries claiming more than maxEntryBytes are refused
    // by getFileData.
    InMemoryZipModuleArchive(const uint8_t* data, uint32_t length,
                             uint32_t maxEntryBytes = InMemoryUnzipFile::DEFAULT_MAX_ENTRY_BYTES);

    // Exact comparison with the name's UTF-8 form.
    bool hasFile(const std::wstring& name) override;
    void getFileData(const std::wstring& name, std::vector<uint8_t>& bytes) override;

    // Module name -> the entry that defines it: the first entry in archive order for each name.
    const std::map<std::string, std::string>& getModuleMap() const { return m_modules; }
    // The module names in ascending byte order.
    std::vector<std::string> getModuleNames() const;

private:
    std::map<std::string, std::string> m_modules;
};

} // namespace Tonewright
