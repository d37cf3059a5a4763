// Service "DidaruzuDovodoro::InstalledModuleServiceV1": the modules installed on a modular
// profile. No module of this system provides it; the properties report looks it up and does
// without it.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class InstalledModuleServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::InstalledModuleServiceV1";

    struct InstalledModule {
        std::string fileName;
        std::string source;
        std::string md5;
        std::string version;
        std::string provides;
        std::string required; // what it requires
    };

    virtual bool isModularProfile() = 0;
    virtual void getInstalledModules(std::vector<InstalledModule>& modules) = 0;
};

} // namespace DidaruzuDovodoro
