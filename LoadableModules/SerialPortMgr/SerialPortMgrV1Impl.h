// The serial port manager: owns one channel per port name for the life of the module and
// registers each with the channel registry.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/include/CommPortPowerServiceV1.h"
#include "LoadableModules/SerialPortMgr/include/SerialPortMgmtServiceV1.h"

#include <map>
#include <memory>
#include <string>

namespace SerialPortMgr {

class SerialPortMgrV1Impl : public SerialPortMgmtServiceV1 {
public:
    // paths maps port names to devices; options give every new channel its device and timings.
    SerialPortMgrV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, SerialPortPaths paths = {},
                        SerialChannelOptions options = {});
    ~SerialPortMgrV1Impl() override;

    std::weak_ptr<CommChannelV2> getOrCreatePort(const std::wstring& portName) override;
    bool findPort(const std::wstring& portName, std::weak_ptr<CommChannelV2>& out) override;

    // Throws std::runtime_error "Provided Comm Channel mgr is invalid" when it does not lock.
    void setCommChannelMgr(std::weak_ptr<CommChannelMgmtServiceV1> registry);
    void setPowerService(std::weak_ptr<CommPortPowerServiceV1> service);
    // Closes every port and drops the channels; once.
    void shutdown();

private:
    void registerPort(CommChannelMgmtServiceV1& registry, const std::wstring& name,
                      const std::shared_ptr<CommChannelSerial>& channel);

    bool m_shutDown = false;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<CommChannelMgmtServiceV1> m_registry;
    std::map<std::wstring, std::shared_ptr<CommChannelSerial>> m_ports;
    std::weak_ptr<CommPortPowerServiceV1> m_powerService;
    const SerialPortPaths m_paths;
    const SerialChannelOptions m_options;
};

} // namespace SerialPortMgr
