// The call-home listener: poll on the socket and a stop descriptor, so destruction ends it at once.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCNotificationThread.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Vextrel {

using DidaruzuDovodoro::OSIL::socketErrorCode;
using HostLink::Level;
using HostLink::log;

namespace {
constexpr int BACKLOG = 10;
constexpr size_t BUFFER = 64;
constexpr uint32_t ERROR_PAUSE_MS = 100;
} // namespace

HCNotificationThread::HCNotificationThread(uint32_t kind, int32_t port, uint16_t pmsId,
                                           std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(logger, "HC Notification", NORMAL), m_pmsId(pmsId), m_kind(kind), m_port(port),
      m_logger(std::move(logger)) {
    int seconds = 10;
    CONFIG_getIntParam("HCNotificationTimeoutSeconds", &seconds, 10);
    m_timeoutMs = (seconds < 1 ? 1 : seconds) * 1000;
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

bool HCNotificationThread::waitReadable(int fd, int timeoutMs, bool& timedOut) {
    timedOut = false;
    pollfd entries[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            timedOut = true;
        return ready > 0 && (entries[1].revents & POLLIN) == 0 && m_running.load();
    }
}

void HCNotificationThread::callHome() {
    PMS_send(m_pmsId, m_pmsId, PMS_MSG_HC_CALL_HOME, nullptr, 0, PMS_PRIORITY_LOW);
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
    m_socket = m_kind == TCP ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                             : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_socket < 0) {
        log(m_logger, Level::Error, "[createSocket]Socket creation failed, Error :", socketErrorCode(errno));
        return false;
    }
    // A replacement on the same port binds while connections of the old one may linger.
    const int yes = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log(m_logger, Level::Error, "[createSocket]Socket bind failed, Error :", socketErrorCode(errno));
        return false;
    }
    return true;
}

void HCNotificationThread::listenForTCP() {
    if (::listen(m_socket, BACKLOG) != 0) {
        log(m_logger, Level::Error, "[listenForTCP ]listen failed on :", m_socket,
            " Error :", socketErrorCode(errno));
        return;
    }
    m_boundPort.store(static_cast<uint16_t>(m_port));
    m_listening.set();
    while (m_running.load()) {
        bool timedOut = false;
        if (!waitReadable(m_socket, -1, timedOut))
            break;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno != EINTR && errno != ECONNABORTED) {
                log(m_logger, Level::Error, "[listenForTCP ]accept failed on :", m_socket,
                    " Error :", socketErrorCode(errno));
                HostLink::pause(ERROR_PAUSE_MS);
            }
            continue;
        }
        char buffer[BUFFER];
        bool closedByPeer = false;
        for (;;) {
            if (!waitReadable(connection, m_timeoutMs, timedOut)) {
                if (timedOut)
                    log(m_logger, Level::Error, "[listenForTCP ]recv timed out on :", connection);
                break;
            }
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got == 0) {
                closedByPeer = true;
                break;
            }
            if (got < 0 && errno != EINTR) {
                log(m_logger, Level::Error, "[listenForTCP ]recv failed on :", connection,
                    " Error :", socketErrorCode(errno));
                break;
            }
        }
        ::close(connection);
        if (closedByPeer) {
            log(m_logger, Level::Info, "[listenForTCP] Got TCP CALL HOME notification from Harbor Staple");
            callHome();
        }
    }
}

void HCNotificationThread::listenForUDP() {
    m_boundPort.store(static_cast<uint16_t>(m_port));
    m_listening.set();
    while (m_running.load()) {
        bool timedOut = false;
        if (!waitReadable(m_socket, -1, timedOut))
            break;
        char buffer[BUFFER];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno != EINTR)
                log(m_logger, Level::Error, "[listenForUDP ]recv failed on :", m_socket,
                    " Error :", socketErrorCode(errno));
            continue;
        }
        log(m_logger, Level::Info, "[listenForUDP] Got UDP CALL HOME notification from Harbor Staple");
        callHome();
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
