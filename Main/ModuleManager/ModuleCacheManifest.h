// The module cache manifest: the ordered list (most recently used first) of cached voice
// modules with the MD5 digests of their archives, kept in a small text file.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class ModuleCacheManifest {
public:
    struct ModuleData {
        std::wstring name;
        std::wstring md5; // 32 upper-case hexadecimal digits
    };

    class ModuleCacheManifestException : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    class ModuleCacheFileCorrupted : public ModuleCacheManifestException {
    public:
        using ModuleCacheManifestException::ModuleCacheManifestException;
    };

    explicit ModuleCacheManifest(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    ModuleCacheManifest(const ModuleCacheManifest&) = delete;
    ModuleCacheManifest& operator=(const ModuleCacheManifest&) = delete;

    // Replaces the entries with the file's; remembers the path for writeManifestOutToFile.
    // A missing file gives an empty manifest; a corrupt or unreadable one throws
    // ModuleCacheFileCorrupted and leaves the manifest empty.
    void readInManifestFile(const std::wstring& path);
    // Replaces the file atomically (temporary file, then rename).
    void writeManifestOutToFile();

    // Adds at the front, or moves an existing entry to the front and replaces its digest.
    void addModuleToManifest(const std::wstring& name, const std::wstring& md5);
    void removeModuleFromManifest(const std::wstring& name);
    bool containsModule(const std::wstring& name);
    ModuleData getModuleData(const std::wstring& name);
    void getModuleNames(std::vector<std::wstring>& names);
    void setModuleAsHighestPriority(const std::wstring& name);
    // Drops the entries beyond the limit; 0 is refused.
    void setModuleLimit(uint32_t limit);
    uint32_t getNumModules();
    void clearManifest();

private:
    using Entries = std::vector<std::shared_ptr<ModuleData>>;

    Entries::iterator find(const std::wstring& name);
    [[noreturn]] void fail(const std::wstring& text);
    void logError(const std::wstring& text);
    void logInfo(const std::wstring& text);
    void logDebug(const std::wstring& text);

    Entries m_entries;
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::wstring m_manifestPath;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    uint32_t m_moduleLimit = 0xFFFFFFFFu;
};
