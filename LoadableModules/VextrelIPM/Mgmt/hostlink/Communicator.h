// The transports that carry one terminal-command document to the management server and bring
// back its reply: HTTP(S) over one reused libcurl handle, or a plain TCP proxy on loopback.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "lib_vextrel/COMM/ServerLink.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {

class Communicator : public Vextrel::Comm::ServerLinkCommunicator {
public:
    explicit Communicator(std::shared_ptr<DidaruzuDovodoro::Logger> logger) : m_logger(std::move(logger)) {}
    // Blocks until the transfer ends; returns a transfer status (HostLinkProtocol.h). The reply
    // is replaced only when a reply was received.
    virtual int32_t sendCommand(std::string document, std::string& reply) = 0;
    // One-way, from any thread: a running transfer ends with TRANSFER_ABORTED, later ones at once.
    virtual void abortTransfers() = 0;

protected:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

// Settings (read once, at construction): "HCConnectTimeoutSeconds" (20),
// "HCCommunicationTimeoutSeconds" (20), "HCLowSpeedLimitBytes" (1), "HCCaFile" (a private CA
// file trusted besides the system's; empty: none), "HCMaxReplyBytes" (reply cap, 16 MiB). Over
// plain http a server on this machine is spoken to only when its socket is this user's or root's;
// another's is a failed connect (TRANSFER_HOST_NOT_REACHABLE) with an ERROR naming its port and
// owner.
class HTTPCommunicator : public Communicator {
public:
    HTTPCommunicator(const std::wstring& host, int port, const std::wstring& path,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger, bool https);
    ~HTTPCommunicator() override;

    int32_t sendCommand(std::string document, std::string& reply) override;
    void abortTransfers() override { m_aborted.store(true); }

private:
    static size_t writeReply(char* data, size_t size, size_t count, void* self);

    std::wstring m_host;
    int m_port;
    std::wstring m_path;
    std::string m_reply;
    bool m_replyTooLong = false;
    int m_connectTimeout = 20;
    int m_communicationTimeout = 20;
    int m_lowSpeedLimit = 1;
    std::string m_caFile;
    uint64_t m_maxReplyBytes = 16u << 20;
    void* m_handle = nullptr;
    std::unique_ptr<LoopbackServerCheck> m_serverCheck;
    std::atomic<bool> m_aborted{false};
    bool m_https;
};

// Writes the document to 127.0.0.1:<port>, half-closes, and reads the reply until the proxy
// closes. Bounded by "HCCommunicationTimeoutSeconds" of silence; abortTransfers ends a running
// exchange. A proxy whose socket is not this user's or root's gets nothing (TRANSFER_FAILURE, an
// ERROR naming its port and owner).
class ProxyCommunicator : public Communicator {
public:
    ProxyCommunicator(uint16_t port, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~ProxyCommunicator() override;

    int32_t sendCommand(std::string document, std::string& reply) override;
    void abortTransfers() override;

private:
    uint16_t m_port;
    std::unique_ptr<LoopbackServerCheck> m_serverCheck;
    int m_timeoutSeconds = 20;
    uint64_t m_maxReplyBytes = 16u << 20;
    int m_abortFd = -1; // eventfd, signalled by abortTransfers
    std::atomic<bool> m_aborted{false};
};

} // namespace Vextrel
