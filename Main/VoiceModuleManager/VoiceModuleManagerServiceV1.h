// The voice-module manager service: which voice modules the terminal holds, which one is active,
// and switching to another one.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

// One voice module as the manager lists it.
struct VoiceModuleInfo {
    std::wstring name;     // module name, "VoiceModule_" followed by the language
    std::wstring md5;      // 32 upper-case hexadecimal digits of the archive's digest
    uint32_t size = 0;     // size of the archive in bytes
    std::wstring fileName; // name followed by ".module"
    bool active = false;
};

// Called from any module thread. File names are module names followed by ".module".
class VoiceModuleManagerServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::VoiceModuleManagerServiceV1";

    ~VoiceModuleManagerServiceV1() override = default;

    // Stores the module (isCab: it came as a ".CAB" file) and makes it active.
    virtual bool addAndActivateVoiceModule(const std::wstring& fileName, const unsigned char* data,
                                           uint32_t size, bool isCab) = 0;
    // Makes the module active for the next load of the host's module list; false when it is not held.
    virtual bool activateVoiceModule(const std::wstring& fileName, const std::wstring& checksum) = 0;
    virtual void getActiveVoiceModule(std::wstring& fileName, std::wstring& checksum) = 0;
    virtual void getVoiceModules(std::vector<VoiceModuleInfo>& modules) = 0;
    virtual bool hasVoiceModule(const std::wstring& fileName, const std::wstring& checksum) = 0;
    virtual bool isActiveVoiceModule(const std::wstring& fileName, const std::wstring& checksum) = 0;
    // Whether the module's language is that of the active module.
    virtual bool isActiveLanguage(const std::wstring& fileName) = 0;
    virtual unsigned getAvailableVoiceModuleCache() = 0;
    virtual void getFirmwareCompatibility(std::wstring& compatibility) = 0;
    // Drops cached voice modules that are not in use.
    virtual void purgeUnusedVoiceModules() = 0;
    // Rebuilds the list of voice modules delivered with the installation.
    virtual void registerBuiltinVoiceModules() = 0;

    // The name some callers use for isActiveLanguage.
    bool isSameVoiceAsActive(const std::wstring& fileName) { return isActiveLanguage(fileName); }
};

} // namespace DidaruzuDovodoro
