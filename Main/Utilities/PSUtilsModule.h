// The built-in utilities module "PSUtils": publishes the data encryption service and the
// resource monitor service, and withdraws them at shutdown.
#pragma once

#include "Main/ModuleManager/BuiltinModuleTable.h"
#include "Main/Utilities/DataEncryptionServiceImpl.h"
#include "Main/Utilities/ResourceMonitorNotificationServiceV1Impl.h"

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <memory>

// Driven through the module phases on one thread; takes no lock of its own.
class PSUtilsModule : public DidaruzuDovodoro::InProcessModule {
public:
    PSUtilsModule();
    ~PSUtilsModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    // Needs the service directory; a duplicate name there leaves as an exception.
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

private:
    void debug(const wchar_t* text);

    std::shared_ptr<DidaruzuDovodoro::DataEncryptionServiceImpl> m_encryptionService;
    std::shared_ptr<ResourceMonitorNotificationServiceV1Impl> m_resourceMonitor;
};

// Makes a new module the process-wide instance (releasing the one held before) and hands out a
// weak reference to it; the process-wide owner alone owns it.
std::weak_ptr<DidaruzuDovodoro::InProcessModule> createPSUtilsModule();
// Releases the process-wide instance.
void freePSUtilsModule();
// The "PSUtils" row of the built-in module table.
BuiltinModuleFactory psUtilsModuleFactory();
