// The module object of NUVOM_SerialPortMgr: offers "SerialPortMgmtServiceV1".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/SerialPortMgr/SerialPortMgrV1Impl.h"

#include <memory>

namespace SerialPortMgr {

// Module configuration: "DevicePath.<port>" items map port names to device paths (for example
// "DevicePath.COM1" = "/dev/ttyUSB0"); without one, COMn opens /dev/ttyS<n-1>.
class SerialPortMgrModule : public DidaruzuDovodoro::InProcessModule {
public:
    SerialPortMgrModule() = default;
    ~SerialPortMgrModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

private:
    SerialPortPaths m_paths;
    std::shared_ptr<SerialPortMgrV1Impl> m_manager;
};

} // namespace SerialPortMgr
