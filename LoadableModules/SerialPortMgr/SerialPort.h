// One COM port and its monitor thread, which opens the device in the background, waits for DSR
// when asked to, applies the settings record and closes and reopens the port on request.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SerialDevice.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/SerialPortMgr/SerialSettings.h"

#include <atomic>
#include <memory>
#include <string>

namespace SerialPortMgr {

// The ports run on the foundation's serial device.
using DidaruzuDovodoro::OSIL::createTermiosSerialDevice;
using DidaruzuDovodoro::OSIL::isPortInUseError;
using DidaruzuDovodoro::OSIL::SerialDevice;
using DidaruzuDovodoro::OSIL::SerialDeviceFactory;
using DidaruzuDovodoro::OSIL::SerialLineSettings;
using DidaruzuDovodoro::OSIL::SerialTimeouts;

// Waits of the monitor thread and of the channel; tests shorten them.
struct SerialPortTimings {
    uint32_t busyRetryMs = 3000;
    uint32_t dsrPollMs = 250;
    uint32_t closeWaitMs = 5000;
    uint32_t reconnectCloseWaitMs = 500;
    uint32_t exitWaitMs = 5000;
};

class SerialPort {
public:
    SerialPort(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<SerialDevice> device,
               SerialPortTimings timings);
    // Sets exit and waits for the monitor thread.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Stores the name and device path and starts the monitor thread "<name> Mgr" (once).
    void start(const std::wstring& portName, const std::string& devicePath);

    void setMonitorDsr(bool on) { m_monitorDsr = on; }
    bool getMonitorDsr() const { return m_monitorDsr; }
    // With it on, a line that hangs up is reopened by the monitor thread.
    void setReopenOnHangup(bool on) { m_reopenOnHangup = on; }

    SerialSettings getSettings();
    // Stores a record that differs and applies it at once when a handle is open.
    void setSettings(const SerialSettings& settings);

    bool isOpen();
    bool isClosed();
    bool isExiting();
    bool hasHandle();
    // Request and wait; each true only when the wanted state was reached within the time.
    bool requestOpen(uint32_t timeoutMs);
    bool waitForOpen(uint32_t timeoutMs);
    bool requestClose(uint32_t timeoutMs);

    // One synchronous transfer; 0 when the port is not open. Throws GenericCommError on a failed
    // transfer or, after a transfer that moved nothing, a failed or (monitored) low DSR line.
    int transferOnce(bool isRead, unsigned char* buffer, int length);

    // Purge and time-outs for the channel's purge and logTimeouts; each answers 0 or errno.
    int purge();
    int getTimeouts(SerialTimeouts& timeouts);

    const std::wstring& getPortName() const { return m_portName; }
    const std::string& getDevicePath() const { return m_devicePath; }

private:
    enum class State { DISCONNECTED, WAITING_FOR_DSR, CONNECTED };

    uint32_t monitorLoop();
    void applySettings();
    void closeHandle(bool keepOpenRequest);
    // True when exit or a close request came within the time.
    bool waitExitOrClose(uint32_t timeoutMs);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<SerialDevice> m_device;
    const SerialPortTimings m_timings;
    DidaruzuDovodoro::OSIL::Event m_exit;
    DidaruzuDovodoro::OSIL::Event m_openRequest;
    DidaruzuDovodoro::OSIL::Event m_closeRequest;
    DidaruzuDovodoro::OSIL::Event m_closed;
    DidaruzuDovodoro::OSIL::Event m_opened;
    std::atomic<bool> m_monitorDsr{false};
    std::atomic<bool> m_reopenOnHangup{true};
    std::atomic<bool> m_closing{false};
    std::wstring m_portName;
    std::string m_devicePath;
    SerialSettings m_settings;
    DidaruzuDovodoro::OSIL::Mutex m_readLock;
    DidaruzuDovodoro::OSIL::Mutex m_writeLock;
    DidaruzuDovodoro::OSIL::Mutex m_settingsLock;
    DidaruzuDovodoro::OSIL::Mutex m_startLock;
    std::unique_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<SerialPort>> m_monitor;
};

} // namespace SerialPortMgr
