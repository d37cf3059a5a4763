// TCP transport of the console tool: one listening socket, connections handed to the service.
#pragma once
#include "Farwarden/GatedPrinter.h"
#include "Farwarden/Quib.h"
#include "Farwarden/StopSignal.h"

#include <memory>
#include <string>

// The transport's lines that every connection causes, refused ones included, gated so that peers
// cannot flood the tool's output with them; shared by the transport and its connections.
struct TcpConnectionLines {
    GatedPrinter accepted{stdout, "accepted"};
    GatedPrinter released{stdout, "released"};
    GatedPrinter socketErrors{stderr, "socket errors"};
};

// Receives and sends wait at most their time-outs and end at once when the transport stops.
class TcpServerTransportConnection : public QUIB::ICommServerConnection {
public:
    // credential: what the peer must present before any request; null when it need not.
    // refused: the peer may not be served at all (see refused()). peer: as it was accepted.
    TcpServerTransportConnection(int socket, const std::string* credential, std::shared_ptr<StopSignal> stop,
                                 bool refused, DidaruzuDovodoro::OSIL::Peer peer,
                                 std::shared_ptr<TcpConnectionLines> lines);
    ~TcpServerTransportConnection() override;
    bool receive(std::string& data, uint32_t timeoutMs) override;
    bool send(const std::string& data, uint32_t timeoutMs) override;
    bool close() override;
    bool isOpen() override;
    const std::string* requiredCredential() const override { return m_credential; }
    bool refused() const override { return m_refused; }
    DidaruzuDovodoro::OSIL::Peer peer() const override { return m_peer; }

private:
    // Reports the socket library's last error after text.
    void socketError(const char* text);

    int m_socket;
    const std::string* m_credential;
    std::shared_ptr<StopSignal> m_stop;
    bool m_refused;
    DidaruzuDovodoro::OSIL::Peer m_peer;
    std::shared_ptr<TcpConnectionLines> m_lines;
};

// Parameters: "tcpport" (8080); "bindaddress" (IPv4 text, 127.0.0.1); "credential" (required
// before any request when set; mandatory when bound to anything but loopback). Each peer is
// classified as it is accepted (OSIL::classifyPeer). With a credential every peer must present
// it, loopback peers of this user or root included; those are trusted, so that the service never
// makes them wait behind peers that owe it. Without a credential only loopback peers of this user
// or root are served; any other peer is refused as soon as it is accepted, so that it never holds
// one of the connections others need.
class TcpServerTransport : public QUIB::ICommServer {
public:
    ~TcpServerTransport() override;
    bool configure(const QUIB::ParamMap& params) override;
    bool start() override;
    bool signalStop() override;
    bool waitStop() override;
    QUIB::ICommServerConnection* acceptClientConnection(uint32_t timeoutMs) override;
    bool releaseClientConnection(QUIB::ICommServerConnection* connection) override;
    unsigned maxConnections() const override { return MAX_CONNECTIONS; }

    uint16_t port() const { return m_port; }
    static constexpr unsigned MAX_CONNECTIONS = 32;

private:
    uint16_t m_port = 8080;
    std::string m_bindAddress = "127.0.0.1";
    std::string m_credential;
    int m_listenSocket = -1;
    bool m_running = false;
    std::shared_ptr<StopSignal> m_stop = std::make_shared<StopSignal>();
    std::shared_ptr<TcpConnectionLines> m_lines = std::make_shared<TcpConnectionLines>();
};

// Unsigned decimal as the tool reads its numeric parameters: leading blanks skipped, digits up to
// the first non-digit; false when there is no digit.
bool parseUnsignedParam(const std::string& text, uint64_t& value);
