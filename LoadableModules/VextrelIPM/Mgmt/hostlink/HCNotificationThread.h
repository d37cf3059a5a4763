// "HC Notification": a call-home listener on a TCP or UDP port. A TCP connection the peer closes,
// or any datagram, is a contact, and contacts post call-home messages to the main thread; what
// arrives is ignored. Peers cannot hold the listener or flood the server: connections are read
// side by side, each for a bounded life, and call-homes are limited to one per interval.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vextrel {

// Settings (read at construction):
// - "HCNotificationTimeoutSeconds" (10): the whole life of a TCP connection from its accept; a
//   peer that has not closed by then is cut off without a call-home. The lines peers can provoke
//   (cut off, reset, crowded out, not a listed peer) come once per interval each, with the number
//   held back.
// - "HCNotificationIntervalSeconds" (5): at most one call-home per interval. The first contact
//   after a quiet interval calls home at once; later contacts within it are merged into one
//   call-home at its end, logged once with their number.
// - "HCNotificationBindAddress" ("0.0.0.0", every local IPv4 address): the local IPv4 address the
//   listener binds, e.g. the interface facing the management server.
// - "HCNotificationPeers" (empty: any peer): IPv4 addresses, separated by commas or blanks, that
//   the management server calls from; a contact from any other address is no call-home.
// An address setting that does not parse ends the listener rather than widening it.
class HCNotificationThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    static constexpr uint32_t TCP = 1;
    static constexpr uint32_t UDP = 2;
    // Connections read at once. One more closes the oldest, so idle peers cannot keep a contact
    // waiting; a connection already closed by its peer is read before the next accept.
    static constexpr size_t MAX_CONNECTIONS = 16;

    // Starts listening at once; a port outside 1..65535 is refused (logged).
    HCNotificationThread(uint32_t kind, int32_t port, uint16_t pmsId,
                         std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Stops the thread and closes the sockets before it returns.
    ~HCNotificationThread() override;

    // The port actually bound (the one asked for), 0 before binding or after a failure.
    uint16_t boundPort() const { return m_boundPort.load(); }
    // True once the socket is bound (or the listener has given up), within the bound.
    bool waitUntilListening(uint32_t timeoutMs);

protected:
    uint32_t run() override;

private:
    struct Connection {
        int fd;
        uint64_t acceptedAt;
        std::string peer; // for log lines: "127.0.0.1 (uid 65534)", "192.0.2.7"
    };

    bool createSocket();
    bool parsePeers();
    void listenForTCP();
    void listenForUDP();
    void acceptConnection(std::vector<Connection>& connections);
    // Reads what is there; false once the connection has ended (closed here).
    bool readConnection(const Connection& connection);
    // Waits for the entries (the stop descriptor first) at most waitMs (-1: no limit); false on stop.
    bool waitReadable(std::vector<pollfd>& entries, int waitMs);
    bool isAllowedPeer(const sockaddr_in& peer) const;
    void ignorePeer(const std::string& peer);
    // A contact: a call-home now, or merged into the one due at the end of the interval.
    void contact();
    // Sends the merged call-home once it is due; the milliseconds until it is, else -1.
    int64_t callHomeWhenDue();
    void callHome(uint64_t now);

    uint16_t m_pmsId;
    std::atomic<bool> m_running{true};
    uint32_t m_kind;
    int32_t m_port; // 1..65535, else refused
    int m_socket = -1;
    int m_stopFd = -1;
    uint64_t m_timeoutMs;
    uint64_t m_intervalMs;
    std::string m_bindAddress;
    std::string m_peerText;
    std::vector<in_addr_t> m_peers; // network order; empty: any peer
    // Only the listener's thread touches these.
    std::optional<uint64_t> m_lastCallHome;
    uint64_t m_merged = 0;
    // Lines that peers could repeat without end: at most one of each per interval, with the
    // number held back.
    DidaruzuDovodoro::OSIL::GatedLine m_ignoredLog;
    DidaruzuDovodoro::OSIL::GatedLine m_crowdedLog;
    DidaruzuDovodoro::OSIL::GatedLine m_resetLog;
    DidaruzuDovodoro::OSIL::GatedLine m_timedOutLog;
    std::atomic<uint16_t> m_boundPort{0};
    DidaruzuDovodoro::OSIL::Event m_listening{true, false};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace Vextrel
