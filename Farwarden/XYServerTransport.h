// Serial transport of the console tool: JSON-RPC messages carried as files named
// "quib.json_rpc_msg" with XMODEM/YMODEM over a COM port.
#pragma once
#include "Farwarden/Quib.h"
#include "Farwarden/Xymodem.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// A stop request shared by a transport and its connections: a flag, and an eventfd that is
// readable while the flag is set so that a poll on the port wakes at once.
class XYStopSignal {
public:
    XYStopSignal();
    ~XYStopSignal();
    XYStopSignal(const XYStopSignal&) = delete;
    XYStopSignal& operator=(const XYStopSignal&) = delete;
    void raise();
    void clear();
    bool raised() const { return m_raised.load(std::memory_order_acquire); }
    int fd() const { return m_fd; }
    // Waits up to waitMs; true when the stop was raised.
    bool waitFor(uint32_t waitMs) const;

private:
    std::atomic<bool> m_raised{false};
    int m_fd = -1;
};

class XYServerTransportConnection : public QUIB::ICommServerConnection {
public:
    XYServerTransportConnection(const std::string& portName, uint32_t baudRate,
                                std::shared_ptr<XYStopSignal> stop = nullptr);
    ~XYServerTransportConnection() override;
    bool receive(std::string& data, uint32_t timeoutMs) override;
    bool send(const std::string& data, uint32_t timeoutMs) override;
    bool close() override;
    bool isOpen() override;

    bool openComPort();
    void closeComPort();
    bool initEngine();
    XymEngine* engine() { return m_engine; }

    // -1 (an abort) once the stop is raised, so that the engine gives the session up.
    static int readByte(void* user, unsigned char* byte, uint32_t waitMs);
    static int write(void* user, const unsigned char* data, size_t count);
    static int fileEvent(XymFileEvent* event, void* user);

private:
    int onFileEvent(XymFileEvent* event);
    bool stopRaised() const;

    XymEngine* m_engine = nullptr;
    int m_fd = -1;
    std::string m_portName;
    uint32_t m_baudRate;
    std::shared_ptr<XYStopSignal> m_stop;
    std::string* m_message = nullptr;
    std::FILE* m_outputFile = nullptr;
    uint32_t m_responseLength = 0;
    uint32_t m_responsePosition = 0;
    bool m_replySent = false;
    bool m_messageMode = false;
};

// Parameters: "comport" (1), "baudrate" (57600, 115200, 230400, 460800; default 115200) and
// "device" (a device path for the port, in place of the COMn mapping).
class XYServerTransport : public QUIB::ICommServer {
public:
    bool configure(const QUIB::ParamMap& params) override;
    bool start() override;
    // Raises the stop: running sessions end and no connection is accepted.
    bool signalStop() override;
    // Returns once every accepted connection has been released (false after a bound).
    bool waitStop() override;
    QUIB::ICommServerConnection* acceptClientConnection(uint32_t timeoutMs) override;
    bool releaseClientConnection(QUIB::ICommServerConnection* connection) override;

private:
    std::string m_portName = "\\\\.\\COM1";
    uint32_t m_baudRate = 115200;
    std::atomic<bool> m_running{false};
    std::shared_ptr<XYStopSignal> m_stop = std::make_shared<XYStopSignal>();
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_connections = 0;
};

// The message file's name.
constexpr const char* JSON_RPC_MESSAGE_FILE = "quib.json_rpc_msg";
