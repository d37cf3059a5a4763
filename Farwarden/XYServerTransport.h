// Serial transport of the console tool: JSON-RPC messages carried as files named
// "quib.json_rpc_msg" with XMODEM/YMODEM over a COM port.
#pragma once
#include "Farwarden/Quib.h"
#include "Farwarden/Xymodem.h"

#include <cstdio>
#include <string>

class XYServerTransportConnection : public QUIB::ICommServerConnection {
public:
    XYServerTransportConnection(const std::string& portName, uint32_t baudRate);
    ~XYServerTransportConnection() override;
    bool receive(std::string& data, uint32_t timeoutMs) override;
    bool send(const std::string& data, uint32_t timeoutMs) override;
    bool close() override;
    bool isOpen() override;

    bool openComPort();
    void closeComPort();
    bool initEngine();
    XymEngine* engine() { return m_engine; }

    static int readByte(void* user, unsigned char* byte, uint32_t waitMs);
    static int write(void* user, const unsigned char* data, size_t count);
    static int fileEvent(XymFileEvent* event, void* user);

private:
    int onFileEvent(XymFileEvent* event);

    XymEngine* m_engine = nullptr;
    int m_fd = -1;
    std::string m_portName;
    uint32_t m_baudRate;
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
    bool signalStop() override;
    bool waitStop() override;
    QUIB::ICommServerConnection* acceptClientConnection(uint32_t timeoutMs) override;
    bool releaseClientConnection(QUIB::ICommServerConnection* connection) override;

private:
    std::string m_portName = "\\\\.\\COM1";
    uint32_t m_baudRate = 115200;
    bool m_running = false;
};

// The message file's name.
constexpr const char* JSON_RPC_MESSAGE_FILE = "quib.json_rpc_msg";
