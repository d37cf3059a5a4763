// One accepted remote-control connection as the command handlers see it: its bounded reads and
// replies, and the peer, admitted by the thread's check.
#pragma once

#include "lib_vextrel/REMOTEthreads/RemoteCommandParser.h"

#include <cstdint>
#include <string>

namespace Vextrel::Remote {

// Reads of one field: a 10 ms readiness poll, then up to four more tries 100 ms apart, woken at
// once by data or by the stop; the whole command also has an overall budget, so a peer that
// trickles bytes cannot hold the thread.
class SocketSource : public ByteSource {
public:
    SocketSource(int fd, int stopFd);
    bool read(uint8_t* into, std::size_t count) override;
    // Waits up to limitMs for the first byte and reads it: 1 read, 0 timed out, -1 broken or stop.
    int readFirst(uint8_t& byte, uint32_t limitMs);

private:
    int m_fd;
    int m_stopFd;
    uint64_t m_deadline = 0;
};

struct Connection {
    int fd = -1;
    int stopFd = -1;
    uint32_t peerAddress = 0; // IPv4, host byte order; the peer passed the check (or the secret)
    uint16_t node = 0xFFFF;   // the "REMOTE" node
    SocketSource* source = nullptr;
};

// Sends all of text, bounded: readiness polls of 10 ms, up to 100 tries 100 ms apart.
bool sendReply(const Connection& connection, const std::string& text);

// Waits up to milliseconds; true when the stop came first.
bool waitForStop(int stopFd, uint32_t milliseconds);

// Runs a complete command (the handlers log their own failures).
void runCommand(Connection& connection, const Command& command);

// The peer address as "a.b.c.d".
std::string dottedAddress(uint32_t hostOrder);

// The lines a connection causes whatever peer opens it: this user's own connection established,
// a connection closed or timed out before its command, bytes that are no command, a command cut
// short. Each kind goes through a gated line of its own, written at most once per
// CONNECTION_LINE_INTERVAL_MS with the number held back since, so that peers that connect without
// end cannot push the log's history out; started afresh with the remote thread.
inline constexpr uint64_t CONNECTION_LINE_INTERVAL_MS = 10000;
enum class ConnectionLine { Established, Broken, TimedOut, Unknown, CutShort };
// Writes the line (text without its line end) when its gate lets it pass.
void writeConnectionLine(ConnectionLine kind, const std::string& text);
// "UNKNOWN COMMAND" through its gate.
void logUnknownCommand();

} // namespace Vextrel::Remote
