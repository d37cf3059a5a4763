// The host's voice-module manager: the voice modules delivered with the installation, each a
// "VoiceModule_<language>" folder under the modules folder with its archive and module list.
#pragma once

#include "Main/ModuleManager/ModuleCacheManifest.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>
#include <string>
#include <vector>

// Switching the voice module replaces the host's module.conf with the chosen module's copy; the
// loader takes it up at its next read. No lock of its own: the manifest guards its list.
class BuiltinVoiceModuleManager : public DidaruzuDovodoro::VoiceModuleManagerServiceV1 {
public:
    // programFolder holds the host's module.conf, modulesFolder the voice-module folders and
    // "builtin.manifest". Scans the modules folder and reads the active module from module.conf.
    BuiltinVoiceModuleManager(const std::wstring& programFolder, const std::wstring& modulesFolder,
                              std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~BuiltinVoiceModuleManager() override;

    BuiltinVoiceModuleManager(const BuiltinVoiceModuleManager&) = delete;
    BuiltinVoiceModuleManager& operator=(const BuiltinVoiceModuleManager&) = delete;

    // Always throws std::runtime_error: this manager adds no voice modules.
    bool addAndActivateVoiceModule(const std::wstring& fileName, const unsigned char* data, uint32_t size,
                                   bool isCab) override;
    bool activateVoiceModule(const std::wstring& fileName, const std::wstring& checksum) override;
    void getActiveVoiceModule(std::wstring& fileName, std::wstring& checksum) override;
    void getVoiceModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo>& modules) override;
    // Throws std::invalid_argument for a file name without ".module".
    bool hasVoiceModule(const std::wstring& fileName, const std::wstring& checksum) override;
    bool isActiveVoiceModule(const std::wstring& fileName, const std::wstring& checksum) override;
    bool isActiveLanguage(const std::wstring& fileName) override;
    unsigned getAvailableVoiceModuleCache() override;
    void getFirmwareCompatibility(std::wstring& compatibility) override;
    void purgeUnusedVoiceModules() override;
    void registerBuiltinVoiceModules() override;

    // Name pieces; both throw std::invalid_argument on a name of the wrong form.
    static std::wstring moduleNameOf(const std::wstring& fileName);
    static std::wstring languageOf(const std::wstring& moduleName);

    // The folders the host passes: the install folder, and "Modules" under the flash root.
    static std::wstring defaultProgramFolder();
    static std::wstring defaultModulesFolder();

private:
    std::wstring manifestPath() const;
    std::wstring hostModuleListPath() const;
    std::wstring moduleFolder(const std::wstring& name) const;
    std::wstring moduleListPath(const std::wstring& name) const;
    std::wstring archivePath(const std::wstring& name) const;
    void readActiveModuleName();

    ModuleCacheManifest m_manifest;
    std::wstring m_modulesFolder;
    std::wstring m_programFolder;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::wstring m_activeModuleName;
};
