// The deciphered script archive served from memory.
#include "LoadableModules/TaskRunner/Archive/InMemoryZipModuleArchive.h"

#include "LoadableModules/TaskRunner/Archive/ScriptModuleName.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace Tonewright {

InMemoryZipModuleArchive::InMemoryZipModuleArchive(const uint8_t* data, uint32_t length,
                                                   uint32_t maxEntryBytes)
    : InMemoryUnzipFile(data, length, maxEntryBytes) {
    std::vector<std::string> names;
    listFiles(names);
    for (const std::string& name : names) {
        if (std::optional<std::string> module = getScriptModuleName(name))
            m_modules.emplace(*module, name); // an earlier entry of the same module stays
    }
}

bool InMemoryZipModuleArchive::hasFile(const std::wstring& name) {
    return InMemoryUnzipFile::hasFile(DidaruzuDovodoro::OSIL::narrow(name));
}

void InMemoryZipModuleArchive::getFileData(const std::wstring& name, std::vector<uint8_t>& bytes) {
    InMemoryUnzipFile::getFileData(DidaruzuDovodoro::OSIL::narrow(name), bytes);
}

std::vector<std::string> InMemoryZipModuleArchive::getModuleNames() const {
    std::vector<std::string> names;
    names.reserve(m_modules.size());
    for (const auto& [module, entry] : m_modules)
        names.push_back(module);
    return names;
}

} // namespace Tonewright
