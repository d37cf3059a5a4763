// The built-in voice-module manager: folder scan, MD5 manifest, module.conf switch.
#include "Main/VoiceModuleManager/BuiltinVoiceModuleManager.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

const std::wstring MODULE_PREFIX = L"VoiceModule_";
const std::wstring MODULE_SUFFIX = L".module";

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder;
    while (!path.empty() && (path.back() == L'/' || path.back() == L'\\'))
        path.pop_back();
    return path + L"/" + name;
}

std::wstring trimmed(const std::string& line) {
    const char* const blanks = " \t\n\r";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(blanks);
    return OSIL::widen(line.substr(first, last - first + 1));
}

std::wstring hexDigest(const unsigned char digest[16]) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (int i = 0; i < 16; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

// A directory entry is used only when it names one entry of the folder itself: the OS layer
// treats '\' as a separator, so a name carrying one would lead elsewhere.
bool isPlainEntryName(const std::wstring& name) {
    return name.find_first_of(L"/\\") == std::wstring::npos && OSIL::isSafeRelativePath(name);
}

} // namespace

BuiltinVoiceModuleManager::BuiltinVoiceModuleManager(const std::wstring& programFolder,
                                                     const std::wstring& modulesFolder,
                                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_manifest(logger), m_modulesFolder(modulesFolder), m_programFolder(programFolder),
      m_logger(std::move(logger)) {
    try {
        m_manifest.readInManifestFile(manifestPath());
    } catch (const ModuleCacheManifest::ModuleCacheFileCorrupted&) {
        // rebuilt by the scan below
    }
    registerBuiltinVoiceModules();
    readActiveModuleName();
}

BuiltinVoiceModuleManager::~BuiltinVoiceModuleManager() = default;

bool BuiltinVoiceModuleManager::addAndActivateVoiceModule(const std::wstring&, const unsigned char*, uint32_t,
                                                          bool) {
    throw std::runtime_error(
        "BuiltinVoiceModuleManager::addAndActivateVoiceModule: not supported by builtin module manager");
}

bool BuiltinVoiceModuleManager::activateVoiceModule(const std::wstring& fileName,
                                                    const std::wstring& checksum) {
    if (isActiveVoiceModule(fileName, checksum))
        return true;
    if (!hasVoiceModule(fileName, checksum)) {
        // The name comes from the caller: a server's configuration or a peer.
        BRONTHEIM_LOG(m_logger, warn,
                      L"Cannot activate VoiceModule I don't have: " +
                          DidaruzuDovodoro::loggablePeerText(fileName));
        return false;
    }
    const std::wstring name = moduleNameOf(fileName);
    const std::wstring source = moduleListPath(name);

    // The voice module's list replaces the host's: written atomically, so a crash leaves one
    // whole list or the other. The loader checks the module names in it when it reads it.
    std::ifstream in(OSIL::nativePath(source), std::ios::binary);
    if (!in)
        throw OSIL::FilesystemError("Could not open the module list " + OSIL::narrow(source));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw OSIL::FilesystemError("Could not read the module list " + OSIL::narrow(source));
    const std::wstring target = hostModuleListPath();
    if (!OSIL::createDirectory(target))
        throw OSIL::FilesystemError("Could not create the folder of " + OSIL::narrow(target));
    OSIL::writeFileAtomically(target, bytes.str());

    m_activeModuleName = name;
    return true;
}

void BuiltinVoiceModuleManager::getActiveVoiceModule(std::wstring& fileName, std::wstring& checksum) {
    const ModuleCacheManifest::ModuleData entry = m_manifest.getModuleData(m_activeModuleName);
    fileName = entry.name + MODULE_SUFFIX;
    checksum = entry.md5;
}

void BuiltinVoiceModuleManager::getVoiceModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo>& modules) {
    modules.clear();
    std::vector<std::wstring> names;
    m_manifest.getModuleNames(names);
    for (const std::wstring& name : names) {
        const ModuleCacheManifest::ModuleData entry = m_manifest.getModuleData(name);
        DidaruzuDovodoro::VoiceModuleInfo info;
        info.name = entry.name;
        info.md5 = entry.md5;
        info.size = OSIL::getFileSizeInBytes(archivePath(entry.name));
        info.fileName = entry.name + MODULE_SUFFIX;
        info.active = entry.name == m_activeModuleName;
        modules.push_back(std::move(info));
    }
}

bool BuiltinVoiceModuleManager::hasVoiceModule(const std::wstring& fileName, const std::wstring&) {
    const std::wstring name = moduleNameOf(fileName);
    try {
        m_manifest.getModuleData(name);
        return true;
    } catch (const ModuleCacheManifest::ModuleCacheManifestException&) {
        return false;
    }
}

bool BuiltinVoiceModuleManager::isActiveVoiceModule(const std::wstring& fileName, const std::wstring&) {
    std::wstring activeFile;
    std::wstring activeChecksum;
    getActiveVoiceModule(activeFile, activeChecksum);
    return activeFile == fileName;
}

bool BuiltinVoiceModuleManager::isActiveLanguage(const std::wstring& fileName) {
    return languageOf(moduleNameOf(fileName)) == languageOf(m_activeModuleName);
}

unsigned BuiltinVoiceModuleManager::getAvailableVoiceModuleCache() {
    return 0;
}

void BuiltinVoiceModuleManager::getFirmwareCompatibility(std::wstring& compatibility) {
    compatibility = L"1";
}

void BuiltinVoiceModuleManager::purgeUnusedVoiceModules() {}

void BuiltinVoiceModuleManager::registerBuiltinVoiceModules() {
    m_manifest.clearManifest();

    const auto entries = OSIL::listDirectory(OSIL::nativePath(m_modulesFolder), "VoiceModule_*");
    for (const std::string& entry : entries) {
        const std::wstring name = OSIL::widen(entry);
        if (!isPlainEntryName(name)) {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Skipping voice module folder with an unusable name: " +
                              DidaruzuDovodoro::loggablePeerText(name));
            continue;
        }
        BRONTHEIM_LOG(m_logger, info,
                      L"Registering builtin voice module " + DidaruzuDovodoro::loggablePeerText(name));
        unsigned char digest[16] = {};
        OSIL::md5FileDigest(archivePath(name), digest);
        m_manifest.addModuleToManifest(name, hexDigest(digest));
    }

    std::vector<std::wstring> names;
    m_manifest.getModuleNames(names);
    std::vector<std::wstring> unusable;
    for (const std::wstring& name : names) {
        try {
            m_manifest.getModuleData(name);
            OSIL::getFileSizeInBytes(archivePath(name));
        } catch (const std::runtime_error&) {
            unusable.push_back(name);
        }
    }
    for (const std::wstring& name : unusable)
        m_manifest.removeModuleFromManifest(name);

    // A data root without voice modules may lack the folder; the manifest is written all the same.
    OSIL::createDirectory(manifestPath());
    m_manifest.writeManifestOutToFile();
}

std::wstring BuiltinVoiceModuleManager::moduleNameOf(const std::wstring& fileName) {
    if (fileName.size() <= MODULE_SUFFIX.size() ||
        fileName.compare(fileName.size() - MODULE_SUFFIX.size(), MODULE_SUFFIX.size(), MODULE_SUFFIX) != 0)
        throw std::invalid_argument("invalid module file name");
    return fileName.substr(0, fileName.size() - MODULE_SUFFIX.size());
}

std::wstring BuiltinVoiceModuleManager::languageOf(const std::wstring& moduleName) {
    if (moduleName.compare(0, MODULE_PREFIX.size(), MODULE_PREFIX) != 0)
        throw std::invalid_argument("invalid module name");
    return moduleName.substr(MODULE_PREFIX.size());
}

// The host's module list lives in the data root's Bin folder (the RAM root followed by "Bin"),
// where the module loader reads it; the install folder holds only programs and libraries.
std::wstring BuiltinVoiceModuleManager::defaultProgramFolder() {
    return OSIL::getDataRoot() + L"Bin";
}

std::wstring BuiltinVoiceModuleManager::defaultModulesFolder() {
    return OSIL::getCommonDirectory() + L"Modules";
}

std::wstring BuiltinVoiceModuleManager::manifestPath() const {
    return joinPath(m_modulesFolder, L"builtin.manifest");
}

std::wstring BuiltinVoiceModuleManager::hostModuleListPath() const {
    return joinPath(m_programFolder, L"module.conf");
}

std::wstring BuiltinVoiceModuleManager::moduleFolder(const std::wstring& name) const {
    std::wstring folder = m_modulesFolder;
    while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return OSIL::joinConfined(folder, name);
}

std::wstring BuiltinVoiceModuleManager::moduleListPath(const std::wstring& name) const {
    return joinPath(moduleFolder(name), L"module.conf");
}

std::wstring BuiltinVoiceModuleManager::archivePath(const std::wstring& name) const {
    return joinPath(moduleFolder(name), name + MODULE_SUFFIX);
}

void BuiltinVoiceModuleManager::readActiveModuleName() {
    std::ifstream in(OSIL::nativePath(hostModuleListPath()), std::ios::binary);
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line, '\n')) {
        const std::wstring text = trimmed(line);
        if (text.empty() || text[0] == L'#')
            continue;
        if (text.size() >= MODULE_PREFIX.size() &&
            OSIL::equalsNoCase(std::wstring_view(text).substr(0, MODULE_PREFIX.size()), MODULE_PREFIX)) {
            m_activeModuleName = text;
            return;
        }
    }
}
