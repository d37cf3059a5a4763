// The remote-control thread: the listener, its bounded waits, the peer check and one command per
// connection.
#include "lib_vextrel/REMOTEthreads/REMOTE.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/REMOTEthreads/RemoteConnection.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace Vextrel::Remote {
namespace {

constexpr uint16_t REMOTE_QUEUE = 1000;
constexpr uint16_t DEFAULT_PORT = 15050;
constexpr int BACKLOG = 10;
constexpr uint32_t RETRY_PAUSE_MS = 1000;
// The first byte: 59 retries of a 10 ms poll and a 500 ms pause.
constexpr uint32_t IDLE_LIMIT_MS = 59 * 510;
constexpr uint32_t READY_WAIT_MS = 5000;
constexpr uint32_t STOP_WAIT_MS = 5000;
constexpr std::size_t SECRET_CAPACITY = 256;
// Refusals are logged once per peer address; past this many addresses, no more are noted.
constexpr std::size_t REFUSED_PEERS_NOTED = 1024;

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    SYSTEM_HANDLE thread = nullptr;
    int stopFd = -1;
    std::atomic<bool> stop{false};
    uint16_t boundPort = 0;
    std::atomic<uint32_t> idleLimitMs{IDLE_LIMIT_MS};
    std::set<uint32_t> refusedPeers;
};

State& state() {
    static State s;
    return s;
}

void setBoundPort(uint16_t port) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.boundPort = port;
    }
    s.changed.notify_all();
}

std::string readSetting(const char* name, const char* fallback) {
    char buffer[SECRET_CAPACITY] = {};
    CONFIG_getStringParamA(name, buffer, fallback, sizeof buffer);
    return buffer;
}

// The listening socket on the configured address and port, or -1.
int createListener() {
    int port = SYSPARAM_intValue(SysParamInt::GreyFalcon_CommandPort);
    if (port < 0 || port > 65535) {
        FLDBUG_printfA("REMOTE: command port {} out of range, using {}\n", port, DEFAULT_PORT);
        port = DEFAULT_PORT;
    }
    const std::string address = readSetting(ADDRESS_SETTING, DEFAULT_ADDRESS);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        FLDBUG_printfA("REMOTE: {} is no IPv4 address\n", address);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, BACKLOG) != 0) {
        FLDBUG_printfA("REMOTE: listen on {}:{} failed, error {}\n", address, port,
                       DidaruzuDovodoro::OSIL::socketErrorCode(errno));
        ::close(fd);
        return -1;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    setBoundPort(ntohs(bound.sin_port));
    FLDBUG_printfA("REMOTE: listening on {}:{}\n", address, ntohs(bound.sin_port));
    return fd;
}

// Constant-time comparison of a presented secret; an empty configured secret admits nobody.
bool secretMatches(const std::string& presented) {
    const std::string expected = readSetting(SECRET_SETTING, "");
    return !expected.empty() && DidaruzuDovodoro::OSIL::constantTimeEquals(presented, expected);
}

void noteRefusal(uint32_t peer, const char* reason) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.refusedPeers.size() >= REFUSED_PEERS_NOTED || !s.refusedPeers.insert(peer).second)
            return;
    }
    FLDBUG_printfA("REMOTE: refused peer {}: {}\n", dottedAddress(peer), reason);
}

void serveConnection(int fd, uint32_t peer, uint16_t node) {
    State& s = state();
    FLDBUG_printfA("Remote: Connection established from IP {}\n", dottedAddress(peer));
    // Peers from off the machine, and loopback peers of another user, must present the secret.
    const bool mustAuthenticate =
        !DidaruzuDovodoro::OSIL::isLoopbackIpv4(peer) || !DidaruzuDovodoro::OSIL::isTrustedLoopbackPeer(fd);

    SocketSource source(fd, s.stopFd);
    uint8_t first = 0;
    const int got = source.readFirst(first, s.idleLimitMs.load());
    if (got == 0) {
        FLDBUG_printfA("REMOTE: Socket timed out or is broke\n");
        return;
    }
    if (got < 0) {
        if (!s.stop.load())
            FLDBUG_printfA("REMOTE: Socket is broke\n");
        return;
    }
    bool authenticated = false;
    if (first == CREDENTIAL_MARK) {
        const auto presented = readCredential(source);
        if (!presented || !secretMatches(*presented)) {
            noteRefusal(peer, "wrong secret");
            return;
        }
        authenticated = true;
        if (!source.read(&first, 1))
            return;
    }
    if (mustAuthenticate && !authenticated) {
        noteRefusal(peer, "no secret presented");
        return;
    }
    Connection connection{fd, s.stopFd, peer, authenticated || !mustAuthenticate, node, &source};
    Command command;
    switch (readCommand(first, source, command)) {
    case ReadResult::Complete:
        runCommand(connection, command);
        break;
    case ReadResult::Unknown:
        FLDBUG_printfA("**************UNKNOWN COMMAND***************\n");
        break;
    case ReadResult::FieldMissing:
        break;
    }
}

void mainLoop(uint16_t node) {
    State& s = state();
    int listener = -1;
    while (!s.stop.load()) {
        if (listener < 0) {
            listener = createListener();
            if (listener < 0) {
                FLDBUG_printfA("REMOTE: Failure to initialize socket.\n");
                waitForStop(s.stopFd, RETRY_PAUSE_MS);
                continue;
            }
        }
        pollfd fds[2] = {{listener, POLLIN, 0}, {s.stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (s.stop.load() || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (s.stop.load())
                break;
            waitForStop(s.stopFd, RETRY_PAUSE_MS);
            continue;
        }
        serveConnection(fd, ntohl(peer.sin_addr.s_addr), node);
        ::close(fd);
    }
    if (listener >= 0)
        ::close(listener);
    setBoundPort(0);
}

uint32_t remoteThread(void*) {
    uint16_t node = PMS_INVALID_ID_NUM;
    const PMS_STATUS status = SYSMSG_connect("REMOTE", REMOTE_QUEUE, &node);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_connect\n", status);
        return 1;
    }
    if (STARTUP_ready() != PMS_SUCCESS) {
        FLDBUG_printfA("RemoteControl STARTUP_ready Failed\n");
        SYSMSG_disconnect(node);
        return 1;
    }
    mainLoop(node);
    SYSMSG_disconnect(node);
    return 0;
}

} // namespace

uint16_t boundPortForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().boundPort;
}

uint16_t waitForListenerForTesting(uint32_t timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.boundPort != 0; });
    return s.boundPort;
}

void setIdleLimitForTesting(uint32_t milliseconds) {
    state().idleLimitMs.store(milliseconds == 0 ? IDLE_LIMIT_MS : milliseconds);
}

} // namespace Vextrel::Remote

using Vextrel::Remote::state;

extern "C" {

bool REMOTE_startup(void) {
    auto& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.thread != nullptr) {
            FLDBUG_printfA("REMOTE_startup: the remote-control thread runs already\n");
            return false;
        }
        if (s.stopFd < 0)
            s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s.stopFd < 0)
            return false;
        uint64_t drained = 0;
        while (::read(s.stopFd, &drained, sizeof drained) > 0) {
        }
        s.stop.store(false);
        uint32_t threadId = 0;
        s.thread =
            SYSTEM_createThread(&Vextrel::Remote::remoteThread, nullptr, 0, &threadId, "Remote Control", 1);
        if (s.thread == nullptr) {
            FLDBUG_printfA("Failed to start Remote Control Thread.\n");
            return false;
        }
    }
    PMS_MSG_HEADER header{};
    unsigned char data[64];
    const PMS_STATUS status = SYSMSG_receive(PMS_MY_ID_NUM, &header, data, Vextrel::Remote::READY_WAIT_MS);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS receive, waiting for Remote ready\n", status);
        return false;
    }
    if (header.msgType != PMS_STARTUP_READY) {
        FLDBUG_printfA("ERROR:  Message received not Remote Ready\n");
        return false;
    }
    return true;
}

void REMOTE_stopListening(void) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop.store(true);
    if (s.stopFd >= 0) {
        const uint64_t one = 1;
        if (::write(s.stopFd, &one, sizeof one) != sizeof one)
            FLDBUG_printfA("REMOTE_stopListening: the stop could not be signalled\n");
    }
}

bool REMOTE_shutdown(void) {
    auto& s = state();
    SYSTEM_HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        thread = s.thread;
    }
    if (thread == nullptr)
        return true;
    REMOTE_stopListening();
    if (SYSTEM_waitForSingleObject(thread, Vextrel::Remote::STOP_WAIT_MS) != SYSTEM_WAIT_OBJECT_0) {
        FLDBUG_printfA("REMOTE_shutdown: the remote-control thread did not end within {} ms\n",
                       Vextrel::Remote::STOP_WAIT_MS);
        return false;
    }
    SYSTEM_closeHandle(thread);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.thread = nullptr;
    s.refusedPeers.clear();
    return true;
}

} // extern "C"
