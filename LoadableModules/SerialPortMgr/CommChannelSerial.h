// The channel of one COM port: keeps the configuration items, turns them into port settings and
// forwards transfers to the port, which its monitor thread opens in the background.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/SerialPortMgr/SerialPort.h"
#include "LoadableModules/SerialPortMgr/include/CommPortPowerServiceV1.h"

#include <atomic>
#include <memory>
#include <string>

namespace SerialPortMgr {

// Where and how the port is opened; the defaults are the system's.
struct SerialChannelOptions {
    // Empty: the default path of the port name (COMn -> /dev/ttyS<n-1>).
    std::string devicePath;
    // Empty: the termios device.
    SerialDeviceFactory deviceFactory;
    SerialPortTimings timings;
};

class CommChannelSerial : public CommChannelV2 {
public:
    CommChannelSerial(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const std::wstring& portName,
                      SerialChannelOptions options = {});
    ~CommChannelSerial() override;

    void setConfig(const CommChannelConfig& items) override;
    void getConfig(CommChannelConfig& out) override;
    void resetConfig() override;
    int send(const unsigned char* data, int length) override;
    int receive(unsigned char* buffer, int length) override;
    bool purge() override;
    std::wstring getName() override { return m_portName; }
    void logTimeouts() override;

    bool isOpen() override;
    bool open(int timeoutMs) override;
    bool waitForOpen(int timeoutMs) override;
    bool close() override;
    void setAutoReconnect(bool on) override;

    void setPowerService(std::weak_ptr<CommPortPowerServiceV1> service);
    const std::string& getDevicePath() const { return m_port->getDevicePath(); }

private:
    int transfer(bool isRead, unsigned char* buffer, int length);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::atomic<bool> m_readUntilComplete{false};
    std::atomic<bool> m_writeUntilComplete{false};
    std::atomic<bool> m_autoReconnect{true};
    CommChannelConfig m_config;
    DidaruzuDovodoro::OSIL::Mutex m_configLock;
    DidaruzuDovodoro::OSIL::Mutex m_readLock;
    DidaruzuDovodoro::OSIL::Mutex m_writeLock;
    const std::wstring m_portName;
    const SerialPortTimings m_timings;
    std::shared_ptr<SerialPort> m_port;
    std::weak_ptr<CommPortPowerServiceV1> m_powerService;
};

} // namespace SerialPortMgr
