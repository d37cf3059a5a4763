// The module object of NUVOM_SerialScanner: offers "SerialScannerInterfaceServiceV1".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"

#include <map>
#include <memory>
#include <string>

namespace SerialScanner {

// The module configuration is the channel configuration the scanner hands to its channel.
class SerialScannerModule : public DidaruzuDovodoro::InProcessModule {
public:
    SerialScannerModule() = default;
    ~SerialScannerModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

private:
    std::map<std::wstring, std::wstring> m_config;
    std::shared_ptr<SerialScannerServiceV1Impl> m_service;
};

} // namespace SerialScanner
