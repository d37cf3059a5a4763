// The call-home listener: one poll over the stop descriptor, the socket and the open connections,
// woken also by the earliest deadline (a connection's end of life, a merged call-home), so
// destruction ends it at once and no peer's pace decides when it runs.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/platform/Pms.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::socketErrorCode;
using HostLink::Level;
using HostLink::log;

namespace {
constexpr int BACKLOG = 10;
// What arrives is discarded; a larger buffer than the 64 bytes needed drains a chatty peer in
// fewer calls.
constexpr size_t BUFFER = 4096;
constexpr uint32_t ERROR_PAUSE_MS = 100;

uint64_t secondsSetting(const char* name, int defaultSeconds) {
    int seconds = defaultSeconds;
    CONFIG_getIntParam(name, &seconds, defaultSeconds);
    return static_cast<uint64_t>(std::max(seconds, 1)) * 1000;
}

std::string stringSetting(const char* name, const char* defaultText) {
    char text[1024];
    CONFIG_getStringParamA(name, text, defaultText, sizeof text);
    return text;
}

std::string loggable(const std::string& outsideText) {
    return DidaruzuDovodoro::loggablePeerTextUtf8(outsideText, 64);
}

// The earlier of two waits in milliseconds, -1 being none.
int64_t earlier(int64_t a, int64_t b) {
    if (a < 0)
        return b;
    return b < 0 ? a : std::min(a, b);
}
} // namespace

HCNotificationThread::HCNotificationThread(uint32_t kind, int32_t port, uint16_t pmsId,
                                           std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(logger, "HC Notification", NORMAL), m_pmsId(pmsId), m_kind(kind), m_port(port),
      m_timeoutMs(secondsSetting("HCNotificationTimeoutSeconds", 10)),
      m_intervalMs(secondsSetting("HCNotificationIntervalSeconds", 5)), m_ignoredLog("ignored", m_intervalMs),
      m_crowdedLog("closed for newcomers", m_intervalMs), m_resetLog("failed", m_intervalMs),
      m_timedOutLog("timed out", m_intervalMs), m_logger(std::move(logger)) {
    m_bindAddress = stringSetting("HCNotificationBindAddress", "0.0.0.0");
    m_peerText = stringSetting("HCNotificationPeers", "");
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    resume();
}

HCNotificationThread::~HCNotificationThread() {
    m_running.store(false);
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    }
    join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

bool HCNotificationThread::waitUntilListening(uint32_t timeoutMs) {
    return m_listening.waitForSingle(timeoutMs);
}

bool HCNotificationThread::waitReadable(std::vector<pollfd>& entries, int waitMs) {
    for (;;) {
        const int ready = ::poll(entries.data(), entries.size(), waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            log(m_logger, Level::Error, "[waitReadable] poll failed, Error :", socketErrorCode(errno));
        return ready >= 0 && (entries[0].revents & POLLIN) == 0 && m_running.load();
    }
}

void HCNotificationThread::callHome(uint64_t now) {
    if (m_kind == UDP)
        log(m_logger, Level::Info, "[listenForUDP] Got UDP CALL HOME notification from Harbor Staple");
    else
        log(m_logger, Level::Info, "[listenForTCP] Got TCP CALL HOME notification from Harbor Staple");
    if (m_merged > 0)
        log(m_logger, Level::Warn, m_kind == UDP ? "[listenForUDP] " : "[listenForTCP] ", "contacts within ",
            m_intervalMs / 1000, " s merged into this CALL HOME: ", m_merged);
    m_merged = 0;
    m_lastCallHome = now;
    PMS_send(m_pmsId, m_pmsId, PMS_MSG_HC_CALL_HOME, nullptr, 0, PMS_PRIORITY_LOW);
}

void HCNotificationThread::contact() {
    const uint64_t now = HostLink::ticks();
    if (m_lastCallHome && now - *m_lastCallHome < m_intervalMs)
        ++m_merged;
    else
        callHome(now);
}

int64_t HCNotificationThread::callHomeWhenDue() {
    if (m_merged == 0)
        return -1;
    const uint64_t now = HostLink::ticks();
    const uint64_t elapsed = now - *m_lastCallHome;
    if (elapsed < m_intervalMs)
        return static_cast<int64_t>(m_intervalMs - elapsed);
    callHome(now);
    return -1;
}

bool HCNotificationThread::isAllowedPeer(const sockaddr_in& peer) const {
    return m_peers.empty() ||
           std::find(m_peers.begin(), m_peers.end(), peer.sin_addr.s_addr) != m_peers.end();
}

void HCNotificationThread::ignorePeer(const std::string& peer) {
    if (const auto line =
            m_ignoredLog.pass(std::string(m_kind == UDP ? "[listenForUDP ]" : "[listenForTCP ]") +
                                  "contact from " + peer + " ignored: not in HCNotificationPeers",
                              HostLink::ticks()))
        log(m_logger, Level::Warn, *line);
}

bool HCNotificationThread::parsePeers() {
    std::string token;
    const auto flush = [&]() {
        if (token.empty())
            return true;
        in_addr address{};
        if (::inet_pton(AF_INET, token.c_str(), &address) != 1) {
            log(m_logger, Level::Error, "[createSocket] Invalid Notification peer :", loggable(token));
            return false;
        }
        m_peers.push_back(address.s_addr);
        token.clear();
        return true;
    };
    for (const char c : m_peerText) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!flush())
                return false;
        } else {
            token += c;
        }
    }
    return flush();
}

bool HCNotificationThread::createSocket() {
    if (m_kind != TCP && m_kind != UDP) {
        log(m_logger, Level::Error, "[createSocket] Invalid Notification type :", m_kind);
        return false;
    }
    if (m_port < 1 || m_port > 65535) {
        log(m_logger, Level::Error, "[createSocket] Invalid Notification port :", m_port);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    if (::inet_pton(AF_INET, m_bindAddress.c_str(), &address.sin_addr) != 1) {
        log(m_logger, Level::Error, "[createSocket] Invalid Notification address :", loggable(m_bindAddress));
        return false;
    }
    if (!parsePeers())
        return false;
    m_socket = m_kind == TCP ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP)
                             : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (m_socket < 0) {
        log(m_logger, Level::Error, "[createSocket]Socket creation failed, Error :", socketErrorCode(errno));
        return false;
    }
    // A replacement on the same TCP port binds while connections of the old one linger. Never on
    // UDP: there the option lets any local user bind the same port beside us and take the datagrams.
    if (m_kind == TCP) {
        const int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    }
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log(m_logger, Level::Error, "[createSocket]Socket bind failed, Error :", socketErrorCode(errno));
        return false;
    }
    return true;
}

bool HCNotificationThread::readConnection(const Connection& connection) {
    char buffer[BUFFER];
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
    const int error = got < 0 ? errno : 0;
    if (got > 0 || error == EINTR || error == EAGAIN || error == EWOULDBLOCK)
        return true;
    // Peers can reset connections as fast as they open them: one line per interval tells enough.
    if (got < 0) {
        if (const auto line = m_resetLog.pass("[listenForTCP ]recv failed from " + connection.peer +
                                                  " Error :" + std::to_string(socketErrorCode(error)),
                                              HostLink::ticks()))
            log(m_logger, Level::Error, *line);
    }
    ::close(connection.fd);
    if (got == 0)
        contact();
    return false;
}

void HCNotificationThread::acceptConnection(std::vector<Connection>& connections) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(m_socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
            log(m_logger, Level::Error, "[listenForTCP ]accept failed on :", m_socket,
                " Error :", socketErrorCode(errno));
            HostLink::pause(ERROR_PAUSE_MS); // out of descriptors: let connections end first
        }
        return;
    }
    // Who is there, for the lines a peer can provoke; what a contact does depends on the
    // address alone.
    std::string who =
        DidaruzuDovodoro::OSIL::classifyPeer(fd, reinterpret_cast<const sockaddr*>(&peer)).describe();
    if (!isAllowedPeer(peer)) {
        ignorePeer(who);
        ::close(fd);
        return;
    }
    const uint64_t now = HostLink::ticks();
    if (connections.size() >= MAX_CONNECTIONS) {
        if (const auto line =
                m_crowdedLog.pass("[listenForTCP ]" + std::to_string(MAX_CONNECTIONS) +
                                      " connections open: the oldest is closed for each new one",
                                  now))
            log(m_logger, Level::Warn, *line);
        ::close(connections.front().fd);
        connections.erase(connections.begin());
    }
    connections.push_back({fd, now, std::move(who)});
}

void HCNotificationThread::listenForTCP() {
    if (::listen(m_socket, BACKLOG) != 0) {
        log(m_logger, Level::Error, "[listenForTCP ]listen failed on :", m_socket,
            " Error :", socketErrorCode(errno));
        return;
    }
    m_boundPort.store(static_cast<uint16_t>(m_port));
    m_listening.set();
    std::vector<Connection> connections;
    std::vector<pollfd> entries;
    while (m_running.load()) {
        int64_t waitMs = callHomeWhenDue();
        // A connection's life counts from its accept: bytes trickling in do not extend it.
        const uint64_t now = HostLink::ticks();
        for (Connection& connection : connections) {
            const uint64_t age = now - connection.acceptedAt;
            if (age < m_timeoutMs) {
                waitMs = earlier(waitMs, static_cast<int64_t>(m_timeoutMs - age));
                continue;
            }
            // Idle peers of any local user can come back as soon as they are cut off.
            if (const auto line = m_timedOutLog.pass("[listenForTCP ]recv timed out: " + connection.peer +
                                                         " did not close within " +
                                                         std::to_string(m_timeoutMs / 1000) + " s",
                                                     now))
                log(m_logger, Level::Error, *line);
            ::close(connection.fd);
            connection.fd = -1;
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
        entries.assign({{m_stopFd, POLLIN, 0}, {m_socket, POLLIN, 0}});
        for (const Connection& connection : connections)
            entries.push_back({connection.fd, POLLIN, 0});
        if (!waitReadable(entries, static_cast<int>(std::min<int64_t>(waitMs, INT_MAX))))
            break;
        // Connections before the accept, so that a closed one counts before a newcomer can
        // push it out.
        for (size_t i = 0; i < connections.size(); ++i)
            if (entries[i + 2].revents != 0 && !readConnection(connections[i]))
                connections[i].fd = -1;
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
        if (entries[1].revents != 0)
            acceptConnection(connections);
    }
    for (const Connection& connection : connections)
        ::close(connection.fd);
}

void HCNotificationThread::listenForUDP() {
    m_boundPort.store(static_cast<uint16_t>(m_port));
    m_listening.set();
    std::vector<pollfd> entries;
    while (m_running.load()) {
        const int64_t waitMs = callHomeWhenDue();
        entries.assign({{m_stopFd, POLLIN, 0}, {m_socket, POLLIN, 0}});
        if (!waitReadable(entries, static_cast<int>(std::min<int64_t>(waitMs, INT_MAX))))
            break;
        if (entries[1].revents == 0)
            continue;
        char buffer[BUFFER];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t got =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (got < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                log(m_logger, Level::Error, "[listenForUDP ]recv failed on :", m_socket,
                    " Error :", socketErrorCode(errno));
                HostLink::pause(ERROR_PAUSE_MS);
            }
            continue;
        }
        if (isAllowedPeer(peer)) {
            contact();
        } else {
            char address[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
            ignorePeer(address);
        }
    }
}

uint32_t HCNotificationThread::run() {
    if (createSocket() && m_running.load()) {
        if (m_kind == UDP)
            listenForUDP();
        else
            listenForTCP();
    }
    m_listening.set();
    m_running.store(false);
    return static_cast<uint32_t>(-1);
}

} // namespace Vextrel
