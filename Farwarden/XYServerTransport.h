// Serial transport of the console tool: JSON-RPC messages carried as files named
// "quib.json_rpc_msg" with XMODEM/YMODEM over a COM port.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SerialDevice.h"
#include "Farwarden/Quib.h"
#include "Farwarden/StopSignal.h"
#include "Farwarden/Xymodem.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// Largest file, request or other, that a peer may send (announced or delivered).
constexpr uint64_t DEFAULT_MAX_FILE_SIZE = 16 * 1024 * 1024;

class XYServerTransportConnection : public QUIB::ICommServerConnection {
public:
    XYServerTransportConnection(const std::string& portName, uint32_t baudRate,
                                std::shared_ptr<StopSignal> stop = nullptr,
                                uint64_t maxFileSize = DEFAULT_MAX_FILE_SIZE);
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
    std::shared_ptr<DidaruzuDovodoro::OSIL::SerialDevice> m_port;
    std::string m_portName;
    uint32_t m_baudRate;
    std::shared_ptr<StopSignal> m_stop;
    std::string* m_message = nullptr;
    // A received file other than the message: beside its name in the working folder until whole.
    DidaruzuDovodoro::OSIL::IncomingFile m_output;
    long m_announcedSize = -1; // of the file being received; -1 when unknown
    uint32_t m_responseLength = 0;
    uint32_t m_responsePosition = 0;
    bool m_replySent = false;
    bool m_messageMode = false;
    uint64_t m_maxFileSize;
    uint64_t m_fileBytes = 0; // of the file being received
};

// Parameters: "comport" (1), "baudrate" (57600, 115200, 230400, 460800; default 115200),
// "device" (a device path for the port, in place of the COMn mapping) and "maxfilesize" (bytes;
// a larger file is refused with a cancel).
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
    uint64_t m_maxFileSize = DEFAULT_MAX_FILE_SIZE;
    std::atomic<bool> m_running{false};
    std::shared_ptr<StopSignal> m_stop = std::make_shared<StopSignal>();
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_connections = 0;
};

// The message file's name.
constexpr const char* JSON_RPC_MESSAGE_FILE = "quib.json_rpc_msg";
