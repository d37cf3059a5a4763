// The module cache manifest: list operations, and reading and atomic writing of its file.
#include "Main/ModuleManager/ModuleCacheManifest.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

std::string nativePath(const std::wstring& path) {
    return DidaruzuDovodoro::OSIL::nativePath(path);
}

using DidaruzuDovodoro::OSIL::FileReadResult;
using DidaruzuDovodoro::OSIL::readWholeFile;
using DidaruzuDovodoro::OSIL::splitLines;

// Replaces the file atomically, so a failure keeps the old one; a file that already holds the
// bytes is left alone (the manifest is written at every start). False, with the OS's reason when
// one is known, when it cannot be written.
bool replaceFileAtomically(const std::string& path, const std::string& data,
                           DidaruzuDovodoro::OSIL::OsReason& reason) {
    if (path.empty())
        return false;
    if (DidaruzuDovodoro::OSIL::fileHoldsBytes(path, data))
        return true;
    try {
        DidaruzuDovodoro::OSIL::writeFileAtomically(path, data, 0644);
        return true;
    } catch (const DidaruzuDovodoro::OSIL::FilesystemError& error) {
        reason = error.getOsReason();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Parts between separators (empty ones count); no empty part after a final separator.
std::vector<std::wstring> splitAtBar(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t position = 0;
    while (position < text.size()) {
        const size_t bar = text.find(L'|', position);
        if (bar == std::wstring::npos) {
            parts.push_back(text.substr(position));
            break;
        }
        parts.push_back(text.substr(position, bar - position));
        position = bar + 1;
    }
    return parts;
}

// Leading white space, then an unsigned decimal number; the rest of the line is ignored.
bool scanCount(const std::wstring& line, uint32_t& count) {
    size_t i = 0;
    while (i < line.size() && std::iswspace(static_cast<wint_t>(line[i])))
        ++i;
    if (i == line.size() || line[i] < L'0' || line[i] > L'9')
        return false;
    uint64_t value = 0;
    for (; i < line.size() && line[i] >= L'0' && line[i] <= L'9'; ++i)
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(line[i] - L'0'), 0xFFFFFFFFu);
    count = static_cast<uint32_t>(value);
    return true;
}

} // namespace

ModuleCacheManifest::ModuleCacheManifest(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

void ModuleCacheManifest::logError(const std::wstring& text) {
    if (m_logger)
        m_logger->error(text);
}

void ModuleCacheManifest::logInfo(const std::wstring& text) {
    if (m_logger)
        m_logger->info(text);
}

void ModuleCacheManifest::logDebug(const std::wstring& text) {
    if (m_logger)
        m_logger->debug(text);
}

void ModuleCacheManifest::fail(const std::wstring& text) {
    logError(text);
    throw ModuleCacheManifestException(DidaruzuDovodoro::OSIL::narrow(text));
}

ModuleCacheManifest::Entries::iterator ModuleCacheManifest::find(const std::wstring& name) {
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const std::shared_ptr<ModuleData>& entry) {
        return entry && entry->name == name;
    });
}

void ModuleCacheManifest::readInManifestFile(const std::wstring& path) {
    Guard guard(m_mutex);
    if (path.empty()) {
        logInfo(L"No manifest file provided to readInManifestFile");
        throw ModuleCacheManifestException("No manifest file provided to readInManifestFile");
    }
    m_manifestPath = path;
    logDebug(L"Reading in manifest file from location: " + path);
    m_entries.clear();

    std::string content;
    switch (readWholeFile(nativePath(path), content)) {
    case FileReadResult::Missing:
        logInfo(L"No manifest file found at: " + path);
        return;
    case FileReadResult::Unreadable:
        logInfo(L"Could not open manifest file at location: <" + path +
                L">. Starting with an empty manifest");
        throw ModuleCacheFileCorrupted("Could not open manifest file");
    case FileReadResult::Ok:
        break;
    }

    const std::vector<std::string> lines = splitLines(content);
    auto lineAt = [&](size_t index) {
        return index < lines.size() ? DidaruzuDovodoro::OSIL::widen(lines[index]) : std::wstring();
    };

    const std::wstring first = lineAt(0);
    uint32_t count = 0;
    if (!scanCount(first, count)) {
        logError(L"Could not swscanf first line of manifest: " + DidaruzuDovodoro::loggablePeerText(first));
        throw ModuleCacheFileCorrupted("Could not swscanf first line of manifest");
    }

    Entries entries;
    for (uint32_t i = 0; i < count; ++i) {
        const std::wstring line = lineAt(size_t(i) + 1);
        if (line.empty() || line.back() != L'|') {
            logError(L"Line: " + std::to_wstring(i) + L" in manifest file: <" + path +
                     L"> is corrupted - no terminating |");
            throw ModuleCacheFileCorrupted("Line in manifest file is corrupted");
        }
        if (line.find(L"||") != std::wstring::npos) {
            logError(L"Found double delimiter in manifest file; It is corrupted");
            throw ModuleCacheFileCorrupted("Found double delimiter - corrupted manifest");
        }
        const std::vector<std::wstring> parts = splitAtBar(line);
        if (parts.size() != 2) {
            logError(L"Line: " + std::to_wstring(i) + L" in manifest file: <" + path +
                     L"> is corrupted; It has: " + std::to_wstring(parts.size()) +
                     L" elements instead of expected: 2 expected elements");
            throw ModuleCacheFileCorrupted("Line in manifest file is corrupted");
        }
        entries.push_back(std::make_shared<ModuleData>(ModuleData{parts[0], parts[1]}));
    }
    logDebug(L"Successfully read " + std::to_wstring(count) + L" modules from manifest");
    m_entries = std::move(entries);
}

void ModuleCacheManifest::writeManifestOutToFile() {
    Guard guard(m_mutex);
    std::wstring text = std::to_wstring(m_entries.size()) + L"\r\n";
    for (const auto& entry : m_entries) {
        if (!entry)
            fail(L"writeManifestOutToFile - Element of the database is NULL");
        text += entry->name + L"|" + entry->md5 + L"|\r\n";
    }
    DidaruzuDovodoro::OSIL::OsReason reason;
    if (!replaceFileAtomically(nativePath(m_manifestPath), DidaruzuDovodoro::OSIL::narrow(text), reason)) {
        logError(DidaruzuDovodoro::OSIL::withOsReason(
            L"Could not open output manifest file at location: <" + m_manifestPath + L">", reason));
        throw ModuleCacheManifestException(
            DidaruzuDovodoro::OSIL::withOsReason("Could not open output manifest file", reason));
    }
    logDebug(L"Completed manifest write of " + std::to_wstring(m_entries.size()) + L" modules to location: " +
             m_manifestPath);
}

void ModuleCacheManifest::addModuleToManifest(const std::wstring& name, const std::wstring& md5) {
    Guard guard(m_mutex);
    if (containsModule(name)) {
        setModuleAsHighestPriority(name);
        if (!m_entries.front())
            fail(L"addModuleToManifest - first element is NULL");
        m_entries.front()->md5 = md5;
        return;
    }
    m_entries.insert(m_entries.begin(), std::make_shared<ModuleData>(ModuleData{name, md5}));
    logDebug(L"Added module: " + DidaruzuDovodoro::loggablePeerText(name) + L" to manifest");
    if (getNumModules() > m_moduleLimit)
        setModuleLimit(m_moduleLimit);
}

void ModuleCacheManifest::removeModuleFromManifest(const std::wstring& name) {
    Guard guard(m_mutex);
    const auto entry = find(name);
    if (entry == m_entries.end())
        return;
    m_entries.erase(entry);
    logDebug(L"Removed module: " + DidaruzuDovodoro::loggablePeerText(name) + L" from manifest");
}

bool ModuleCacheManifest::containsModule(const std::wstring& name) {
    Guard guard(m_mutex);
    return find(name) != m_entries.end();
}

ModuleCacheManifest::ModuleData ModuleCacheManifest::getModuleData(const std::wstring& name) {
    Guard guard(m_mutex);
    const auto entry = find(name);
    if (entry == m_entries.end()) {
        logError(L"getModuleData - Could not find module: " + DidaruzuDovodoro::loggablePeerText(name));
        throw ModuleCacheManifestException("getModuleData - Could not find module");
    }
    return **entry;
}

void ModuleCacheManifest::getModuleNames(std::vector<std::wstring>& names) {
    Guard guard(m_mutex);
    names.clear();
    for (const auto& entry : m_entries) {
        if (!entry)
            fail(L"getModuleNames - Element of the database is NULL");
        names.push_back(entry->name);
    }
}

void ModuleCacheManifest::setModuleAsHighestPriority(const std::wstring& name) {
    Guard guard(m_mutex);
    const auto entry = find(name);
    if (entry == m_entries.end()) {
        logError(L"setModuleAsHighestPriority - Could not find module: " +
                 DidaruzuDovodoro::loggablePeerText(name));
        throw ModuleCacheManifestException("setModuleAsHighestPriority - Could not find module");
    }
    std::rotate(m_entries.begin(), entry, entry + 1);
}

void ModuleCacheManifest::setModuleLimit(uint32_t limit) {
    Guard guard(m_mutex);
    if (limit == 0)
        fail(L"Invalid module limit size of 0");
    logInfo(L"setModuleLimit setting limit to: " + std::to_wstring(limit));
    if (m_entries.size() > limit) {
        logInfo(L"Truncating module count from " + std::to_wstring(m_entries.size()) + L" to " +
                std::to_wstring(limit));
        m_entries.resize(limit);
    }
    m_moduleLimit = limit;
}

uint32_t ModuleCacheManifest::getNumModules() {
    Guard guard(m_mutex);
    return static_cast<uint32_t>(m_entries.size());
}

void ModuleCacheManifest::clearManifest() {
    Guard guard(m_mutex);
    m_entries.clear();
}
