// The remote-control thread: the listener, the peer check and the places of peers owing the secret
// (PeerAdmission.h), the accepted connections waiting for their command (polled together, each
// with its bound) and one command at a time.
#include "lib_vextrel/REMOTEthreads/REMOTE.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/REMOTEthreads/RemoteConnection.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/StartupReady.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vextrel::Remote {
namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;

constexpr uint16_t REMOTE_QUEUE = 1000;
constexpr uint16_t DEFAULT_PORT = 15050;
constexpr int BACKLOG = 10;
constexpr uint32_t RETRY_PAUSE_MS = 1000;
// The first byte: 59 retries of a 10 ms poll and a 500 ms pause.
constexpr uint32_t IDLE_LIMIT_MS = 59 * 510;
constexpr uint32_t READY_WAIT_MS = 5000;
constexpr uint32_t STOP_WAIT_MS = 5000;
constexpr std::size_t SECRET_CAPACITY = 256;
// What a peer owing the secret sends before it is checked: "!", the length byte and at most 255
// bytes of the secret.
constexpr std::size_t CREDENTIAL_BYTES = 2 + 255;
// Connections waiting for their command at once; past it, new ones stay in the backlog.
constexpr std::size_t MAX_WAITING = 32;

// The gated line of each kind of connection line, by ConnectionLine, with what its held-back
// note names.
struct ConnectionLines {
    std::array<OSIL::GatedLine, 5> lines{
        {OSIL::GatedLine("connections", CONNECTION_LINE_INTERVAL_MS),
         OSIL::GatedLine("broken connections", CONNECTION_LINE_INTERVAL_MS),
         OSIL::GatedLine("timed out", CONNECTION_LINE_INTERVAL_MS),
         OSIL::GatedLine("unknown commands", CONNECTION_LINE_INTERVAL_MS),
         OSIL::GatedLine("commands cut short", CONNECTION_LINE_INTERVAL_MS)}};
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    SYSTEM_HANDLE thread = nullptr;
    int stopFd = -1;
    std::atomic<bool> stop{false};
    uint16_t boundPort = 0;
    std::atomic<uint32_t> idleLimitMs{IDLE_LIMIT_MS};
    std::atomic<uint32_t> secretWaitMs{SECRET_WAIT_MS};
    std::atomic<uint32_t> wrongSecretPauseMs{0}; // 0: the admission's own
    std::unique_ptr<ConnectionLines> connectionLines = std::make_unique<ConnectionLines>(); // the thread's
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
    // Non-blocking, so that a peer gone between the poll and the accept cannot stall the thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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

// The peers that owe the secret, for the thread's run: their places, the comparison with its pause
// and the refusal line.
OSIL::SecretAdmission makeAdmission(const State& s) {
    OSIL::SecretAdmissionLimits limits;
    limits.presentWithinMs = s.secretWaitMs.load();
    limits.byteBound = CREDENTIAL_BYTES;
    if (const uint32_t pause = s.wrongSecretPauseMs.load())
        limits.wrongSecretPauseMs = pause;
    return OSIL::SecretAdmission("REMOTE", limits,
                                 [](const std::string& line) { FLDBUG_printfA("{}\n", line); });
}

// A peer that presented the secret is logged with each connection, as its commands are; this
// user's own loopback peers through the gate.
void logConnection(uint32_t peer, bool presentedSecret) {
    const std::string line = "Remote: Connection established from IP " + dottedAddress(peer);
    if (presentedSecret)
        FLDBUG_printfA("{}\n", line);
    else
        writeConnectionLine(ConnectionLine::Established, line);
}

void logBroken() {
    writeConnectionLine(ConnectionLine::Broken, "REMOTE: Socket is broke");
}

// A connection accepted and not yet served. Waiting connections are polled together, so that
// none holds the thread before its command has begun to arrive; a peer that must present the
// secret has its place's deadline (SECRET_WAIT_MS) for it, every other peer the first-byte wait
// (IDLE_LIMIT_MS). After a wrong secret nothing more is read: the connection keeps its place
// until the end of the pause, then it is closed.
struct Waiting {
    int fd = -1; // owned: closed with the object
    uint32_t peerAddress = 0;
    OSIL::Peer peer;
    bool mustAuthenticate = false;
    bool authenticated = false;
    uint64_t acceptedAt = 0;
    std::vector<uint8_t> credential; // "!", the length byte and the secret's bytes read so far
    OSIL::SecretAdmission::Place place;

    Waiting(int fd, uint32_t peerAddress)
        : fd(fd), peerAddress(peerAddress), acceptedAt(OSIL::getTickCount64()) {}
    ~Waiting() {
        forgetCredential();
        ::close(fd);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    void forgetCredential() {
        if (!credential.empty())
            ::explicit_bzero(credential.data(), credential.size());
        credential.clear();
    }
    bool presenting() const { return !credential.empty(); }
    bool untrusted() const { return mustAuthenticate && !authenticated; }
    // A wrong secret's pause: closed at its end.
    bool pausing() const { return place.pauseEnd() != 0; }
    uint64_t deadline(const State& s) const {
        if (pausing())
            return place.pauseEnd();
        return untrusted() ? place.deadline() : acceptedAt + s.idleLimitMs.load();
    }
};

enum class Progress { Waiting, Ready, Closed };

// Reads what the peer has sent of its secret without waiting; checks it once it is whole.
Progress readPresentedSecret(Waiting& w, OSIL::SecretAdmission& admission) {
    const std::size_t held = w.credential.size();
    const std::size_t wanted = held < 2 ? 2 - held : std::size_t(2) + w.credential[1] - held;
    uint8_t buffer[SECRET_CAPACITY + 2];
    const ssize_t got = ::recv(w.fd, buffer, wanted, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Progress::Waiting;
    const uint64_t now = OSIL::getTickCount64();
    if (got <= 0) {
        admission.refuse(w.peer, "closed before its secret", now);
        return Progress::Closed;
    }
    w.credential.insert(w.credential.end(), buffer, buffer + got);
    ::explicit_bzero(buffer, sizeof buffer);
    if (w.credential.size() < 2 || w.credential.size() < std::size_t(2) + w.credential[1])
        return Progress::Waiting;
    MemorySource source(w.credential.data() + 1, w.credential.size() - 1);
    std::optional<std::string> presented = readCredential(source);
    std::string expected = readSetting(SECRET_SETTING, "");
    // This user's peers may present one too: they take a place outside the bound.
    if (!w.place)
        w.place = admission.enter(w.peer, now);
    const bool matches = admission.verify(w.place, presented.value_or(std::string()), expected, now);
    ::explicit_bzero(expected.data(), expected.size());
    if (presented)
        ::explicit_bzero(presented->data(), presented->size());
    w.forgetCredential();
    if (!matches)
        return Progress::Waiting; // closed at the end of the pause
    w.place.release();
    if (w.untrusted())
        logConnection(w.peerAddress, true);
    w.authenticated = true;
    return Progress::Waiting; // the command follows
}

// Takes in what a waiting connection has sent: its secret, or the first byte of its command.
Progress advance(Waiting& w, OSIL::SecretAdmission& admission) {
    if (w.pausing())
        return Progress::Waiting;
    if (w.presenting())
        return readPresentedSecret(w, admission);
    uint8_t first = 0;
    const ssize_t got = ::recv(w.fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Progress::Waiting;
    if (got <= 0) {
        if (!state().stop.load())
            logBroken();
        return Progress::Closed;
    }
    if (first == CREDENTIAL_MARK && !w.authenticated) {
        w.credential.reserve(CREDENTIAL_BYTES);
        return readPresentedSecret(w, admission);
    }
    if (w.untrusted()) {
        admission.refuse(w.peer, "no secret presented", OSIL::getTickCount64());
        return Progress::Closed;
    }
    return Progress::Ready;
}

// The command of a connection whose first byte has arrived.
void serveCommand(const Waiting& w, uint16_t node) {
    State& s = state();
    SocketSource source(w.fd, s.stopFd);
    uint8_t first = 0;
    if (source.readFirst(first, 0) != 1) {
        if (!s.stop.load())
            logBroken();
        return;
    }
    Connection connection{w.fd, s.stopFd, w.peerAddress, node, &source};
    Command command;
    switch (readCommand(first, source, command)) {
    case ReadResult::Complete:
        runCommand(connection, command);
        break;
    case ReadResult::Unknown:
        logUnknownCommand();
        break;
    case ReadResult::FieldMissing:
        break;
    }
}

// Accepts one connection and lets it wait; a peer that must present the secret is refused at once
// when there is none to present or when others of its kind already fill their places.
void acceptOne(int listener, std::vector<std::unique_ptr<Waiting>>& waiting,
               OSIL::SecretAdmission& admission) {
    State& s = state();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED &&
            !s.stop.load())
            waitForStop(s.stopFd, RETRY_PAUSE_MS);
        return;
    }
    auto w = std::make_unique<Waiting>(fd, ntohl(address.sin_addr.s_addr));
    // Peers from off the machine, and loopback peers of another user, must present the secret.
    // Such a peer's connection is logged once it has: until then only refusals are written,
    // through the admission's gated line, so that those who may not use the port cannot fill the
    // log either.
    w->peer = OSIL::classifyPeer(fd, reinterpret_cast<const sockaddr*>(&address));
    w->mustAuthenticate = !w->peer.trusted();
    if (!w->mustAuthenticate) {
        logConnection(w->peerAddress, false);
        waiting.push_back(std::move(w));
        return;
    }
    std::string expected = readSetting(SECRET_SETTING, "");
    const bool none = expected.empty();
    ::explicit_bzero(expected.data(), expected.size());
    if (none) {
        admission.refuse(w->peer, "no secret is set", w->acceptedAt);
        return;
    }
    // No place: refused (the admission wrote it) and closed.
    w->place = admission.enter(w->peer, w->acceptedAt);
    if (w->place)
        waiting.push_back(std::move(w));
}

void mainLoop(uint16_t node) {
    State& s = state();
    int listener = -1;
    // Outlives the waiting connections, which hold its places.
    OSIL::SecretAdmission admission = makeAdmission(s);
    std::vector<std::unique_ptr<Waiting>> waiting; // in the order accepted
    std::vector<pollfd> fds;
    while (!s.stop.load()) {
        if (listener < 0) {
            listener = createListener();
            if (listener < 0) {
                FLDBUG_printfA("REMOTE: Failure to initialize socket.\n");
                waitForStop(s.stopFd, RETRY_PAUSE_MS);
                continue;
            }
        }
        uint64_t now = DidaruzuDovodoro::OSIL::getTickCount64();
        int timeoutMs = -1;
        // Past the bound the listener is left alone: further peers queue in the kernel's backlog.
        fds.assign({{s.stopFd, POLLIN, 0}, {waiting.size() < MAX_WAITING ? listener : -1, POLLIN, 0}});
        for (const auto& w : waiting) {
            // Nothing is read during a wrong secret's pause.
            fds.push_back({w->pausing() ? -1 : w->fd, POLLIN, 0});
            const uint64_t deadline = w->deadline(s);
            const int left =
                deadline > now ? static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)) : 0;
            timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            break;
        if (s.stop.load() || (fds[0].revents & POLLIN))
            break;
        // What arrived is taken in before the deadlines are checked: bytes that came while a command
        // ran were in time.
        std::vector<std::unique_ptr<Waiting>> ready;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            switch (advance(*waiting[i], admission)) {
            case Progress::Waiting:
                break;
            case Progress::Ready:
                ready.push_back(std::move(waiting[i]));
                break;
            case Progress::Closed:
                waiting[i].reset();
                break;
            }
        }
        now = DidaruzuDovodoro::OSIL::getTickCount64();
        for (auto& w : waiting) {
            if (!w || now < w->deadline(s))
                continue;
            // A wrong secret was refused when it came: at the end of its pause it is only closed.
            if (!w->pausing()) {
                if (w->untrusted())
                    admission.refuse(w->peer, "no secret in time", now);
                else
                    writeConnectionLine(ConnectionLine::TimedOut, "REMOTE: Socket timed out or is broke");
            }
            w.reset();
        }
        std::erase(waiting, nullptr);
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN))
            acceptOne(listener, waiting, admission);
        for (const auto& w : ready) {
            if (s.stop.load())
                break;
            serveCommand(*w, node);
        }
    }
    waiting.clear();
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
    state().connectionLines = std::make_unique<ConnectionLines>();
    mainLoop(node);
    SYSMSG_disconnect(node);
    return 0;
}

} // namespace

void writeConnectionLine(ConnectionLine kind, const std::string& text) {
    OSIL::GatedLine& gated = state().connectionLines->lines[static_cast<std::size_t>(kind)];
    if (const std::optional<std::string> line = gated.pass(text))
        FLDBUG_printfA("{}\n", *line);
}

void logUnknownCommand() {
    writeConnectionLine(ConnectionLine::Unknown, "**************UNKNOWN COMMAND***************");
}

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

void setSecretWaitForTesting(uint32_t milliseconds) {
    state().secretWaitMs.store(milliseconds == 0 ? SECRET_WAIT_MS : milliseconds);
}

void setWrongSecretPauseForTesting(uint32_t milliseconds) {
    state().wrongSecretPauseMs.store(milliseconds);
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
    return true;
}

} // extern "C"
