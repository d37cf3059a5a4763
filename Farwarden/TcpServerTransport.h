// TCP transport of the console tool: one listening socket, connections handed to the service.
#pragma once
#include "Farwarden/Quib.h"

#include <string>

class TcpServerTransportConnection : public QUIB::ICommServerConnection {
public:
    TcpServerTransportConnection(int socket, const std::string* credential);
    ~TcpServerTransportConnection() override;
    bool receive(std::string& data, uint32_t timeoutMs) override;
    bool send(const std::string& data, uint32_t timeoutMs) override;
    bool close() override;
    bool isOpen() override;
    const std::string* requiredCredential() const override { return m_credential; }

private:
    int m_socket;
    const std::string* m_credential;
};

// Parameters: "tcpport" (8080); "bindaddress" (IPv4 text, 127.0.0.1); "credential" (required
// before any request when set; mandatory when bound to anything but loopback).
class TcpServerTransport : public QUIB::ICommServer {
public:
    ~TcpServerTransport() override;
    bool configure(const QUIB::ParamMap& params) override;
    bool start() override;
    bool signalStop() override;
    bool waitStop() override;
    QUIB::ICommServerConnection* acceptClientConnection(uint32_t timeoutMs) override;
    bool releaseClientConnection(QUIB::ICommServerConnection* connection) override;

    uint16_t port() const { return m_port; }

private:
    uint16_t m_port = 8080;
    std::string m_bindAddress = "127.0.0.1";
    std::string m_credential;
    int m_listenSocket = -1;
    bool m_running = false;
};

// Unsigned decimal as the tool reads its numeric parameters: leading blanks skipped, digits up to
// the first non-digit; false when there is no digit.
bool parseUnsignedParam(const std::string& text, uint64_t& value);
// True for addresses of 127.0.0.0/8.
bool isLoopbackAddress(const std::string& address);
