// Who is at the far end of a connection, and what it may do before it has presented a secret: the
// one rule of every listener (RPC, notifications, scripting, remote control, web pages, UI driver,
// the console tool) and of every link this process makes to a server on this machine. Each surface
// keeps its own I/O and protocol; the standing of a peer, the places of those owing a secret, the
// secret's comparison with its pause and the gated refusal line are decided here.
//
// The rules:
// - A peer is this user's (its socket belongs to this process's effective user or to root, on
//   loopback or a local socket), another local user's (loopback or a local socket of any other
//   owner, or an owner that cannot be told), or off this machine.
// - Peers that owe a secret wait side by side in a bounded number of places, each with a deadline
//   for its secret and a bound on what it may send before; this user's peers never take one, so
//   they are served beside them whatever others do.
// - A secret is compared in constant time; a wrong one costs its peer a pause before its answer or
//   close, during which it keeps its place: all guesses together stay near places per pause.
// - Refusals are written through one gated line a surface, at most once per interval, with how
//   many were held back and why.
// - A connection this process makes to a loopback server is spoken on only when the server's
//   socket belongs to this user or root.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace DidaruzuDovodoro::OSIL {

enum class PeerStanding {
    OwnUser,        // this user's or root's socket, on loopback or a local socket
    OtherLocalUser, // a local peer of any other owner, or of one that cannot be told
    OffMachine,     // neither loopback nor a local socket
};

struct Peer {
    PeerStanding standing = PeerStanding::OffMachine;
    // The owner of a local peer's socket, when it is known.
    std::optional<uid_t> uid;
    // "127.0.0.1", "::1", "192.0.2.7" (IPv4-mapped addresses in their IPv4 form), "local socket".
    std::string address;

    bool trusted() const { return standing == PeerStanding::OwnUser; }
    // "127.0.0.1 (uid 65534)", "127.0.0.1 (uid unknown)", "192.0.2.7", for log lines.
    std::string describe() const;
};

// The standing of a connected socket's peer (TCP over IPv4 or IPv6, or a local stream socket).
// address, when the caller has it already, saves a getpeername.
Peer classifyPeer(int connectedSocket, const sockaddr* address = nullptr);

// For a connection this process made: nothing when the server may be spoken to (off this machine,
// or on loopback with a socket of this user or root); else why not, naming the address, the port
// and the owner: "the server on 127.0.0.1 port 9080 belongs to uid 65534". A server's accepted
// socket can lag the connect by a moment; its owner is looked for within settleMs.
std::optional<std::string> refusedLoopbackServer(int connectedSocket, uint32_t settleMs = 250);

struct SecretAdmissionLimits {
    // Peers other than this user's that may owe the secret at once.
    std::size_t places = 8;
    // From the accept to the secret.
    uint64_t presentWithinMs = 2000;
    // What such a peer may send before the secret is checked.
    std::size_t byteBound = 1024;
    // What a wrong secret costs its peer before its answer or close.
    uint64_t wrongSecretPauseMs = 1000;
};

// The peers of one surface that owe a secret. Thread-safe; times are the caller's monotonic
// milliseconds.
class SecretAdmission {
public:
    // Writes a refusal line that passed the gate.
    using Sink = std::function<void(const std::string& line)>;

    // surface starts the refusal lines: "<surface>: refused <peer>: <reason>".
    SecretAdmission(std::string surface, SecretAdmissionLimits limits, Sink sink,
                    uint64_t lineIntervalMs = GatedLine::DEFAULT_INTERVAL_MS);
    SecretAdmission(const SecretAdmission&) = delete;
    SecretAdmission& operator=(const SecretAdmission&) = delete;

    // One peer's wait for its secret; gives its place back when it ends.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { release(); }

        explicit operator bool() const { return m_owner != nullptr; }
        const Peer& peer() const { return m_peer; }
        // The secret is due by then.
        uint64_t deadline() const { return m_deadline; }
        // Whether received bytes in all, before the secret, are within the bound.
        bool admitsBytes(std::size_t received) const { return received <= m_byteBound; }
        // After a wrong secret: the answer or close goes out no sooner (0: no pause due).
        uint64_t pauseEnd() const { return m_pauseEnd; }
        bool pausing(uint64_t nowMs) const { return m_pauseEnd != 0 && nowMs < m_pauseEnd; }
        // Leaves the wait: the secret was right, or the connection ends.
        void release();

    private:
        friend class SecretAdmission;
        SecretAdmission* m_owner = nullptr;
        bool m_counted = false; // holds one of the bounded places
        Peer m_peer;
        uint64_t m_deadline = 0;
        std::size_t m_byteBound = 0;
        uint64_t m_pauseEnd = 0;
    };

    // A place for a peer that owes the secret; this user's peers (asked for it all the same) get
    // one outside the bound. Empty, with the refusal written, when every place is taken.
    Place enter(const Peer& peer, uint64_t nowMs);
    // Compares the presented secret with the expected one in constant time; an empty expected one
    // admits nobody. A wrong one starts the place's pause and is written as a refusal.
    bool verify(Place& place, std::string_view presented, std::string_view expected, uint64_t nowMs);
    // A refusal of the peer: "no secret in time", "sent too much before its secret", ...
    void refuse(const Peer& peer, std::string_view reason, uint64_t nowMs);

    const SecretAdmissionLimits& limits() const { return m_limits; }
    // Bounded places taken now.
    std::size_t placesTaken() const;

private:
    void leave(bool counted);

    const std::string m_surface;
    const SecretAdmissionLimits m_limits;
    const Sink m_sink;
    mutable std::mutex m_mutex;
    std::size_t m_taken = 0;
    GatedLine m_refusals;
};

} // namespace DidaruzuDovodoro::OSIL
