// The request senders of the workers, CommInterface, and the helpers the workers share.
#include "lib_vextrel/COMMworkers/CommInterface.h"
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/Pms.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cwchar>
#include <mutex>

namespace Vextrel::CommWorkers {

namespace {

std::mutex g_checksLock;
HostChecks g_checks;

int32_t sendRecord(uint16_t destination, uint16_t type, const void* data, uint16_t length,
                   uint16_t priority) {
    return PMS_send(PMS_MY_ID_NUM, destination, type, data, length, priority) == PMS_SUCCESS ? 1 : -101;
}

int32_t sendFtp(uint16_t destination, uint16_t type, uint16_t length, const wchar_t* host,
                const wchar_t* user, const wchar_t* password, const wchar_t* first, wchar_t* second,
                int32_t mode) {
    const FTPC_COMMAND command{host, user, password, first, second, mode};
    return sendRecord(destination, type, &command, length, PMS_PRIORITY_LOW);
}

} // namespace

Tuning& tuning() {
    static Tuning values;
    return values;
}

void setHostChecks(HostChecks checks) {
    std::lock_guard guard(g_checksLock);
    g_checks = std::move(checks);
}

bool resolveHost(const std::wstring& host, in_addr* address) {
    if (host.empty())
        return false;
    sockaddr_in resolved{};
    if (COMM_resolveHostW(host.c_str(), &resolved) != 0)
        return false;
    *address = resolved.sin_addr;
    return true;
}

bool isHostReachable(const std::wstring& host) {
    std::function<bool(const std::wstring&)> check;
    {
        std::lock_guard guard(g_checksLock);
        check = g_checks.isHostReachable;
    }
    return check ? check(host) : COMM_isHostReachableW(host.c_str());
}

bool isAddressReachable(in_addr address) {
    std::function<bool(in_addr)> check;
    {
        std::lock_guard guard(g_checksLock);
        check = g_checks.isAddressReachable;
    }
    return check ? check(address) : COMM_isAddressReachable(address.s_addr);
}

uint16_t servicePort(const std::wstring& port) {
    if (port.empty())
        return 0;
    int value = 0;
    if (CONFIG_getServicePortW(&value, port.c_str(), L"tcp") == 0 && value >= 1 && value <= 65535)
        return static_cast<uint16_t>(value);
    if (port.size() > 5)
        return 0;
    value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + (c - L'0');
    }
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

int connectBounded(in_addr address, uint16_t port, uint32_t timeoutMs, int* error) {
    *error = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = DidaruzuDovodoro::OSIL::socketErrorCode(errno);
        return -1;
    }
    // Transfers send pieces and then wait for the host: no piece waits for an acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            *error = DidaruzuDovodoro::OSIL::socketErrorCode(errno);
            ::close(fd);
            return -1;
        }
        pollfd entry{fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            *error = ready == 0 ? DidaruzuDovodoro::OSIL::SOCKET_ETIMEDOUT
                                : DidaruzuDovodoro::OSIL::socketErrorCode(errno);
            ::close(fd);
            return -1;
        }
        int pending = 0;
        socklen_t size = sizeof pending;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
        if (pending != 0) {
            *error = DidaruzuDovodoro::OSIL::socketErrorCode(pending);
            ::close(fd);
            return -1;
        }
    }
    // The transfers send the terminal's records and act on the host's answers; a host that keeps
    // refusing is told once a minute.
    static DidaruzuDovodoro::OSIL::GatedLine refusals("refused hosts", 60000);
    static const Vextrel::LoopbackServerCheck check(
        "COMM: host connection", refusals, [](const std::string& line) { FLDBUG_printfA("{}", line); });
    if (!check.admit(fd)) {
        *error = DidaruzuDovodoro::OSIL::socketErrorCode(ECONNREFUSED);
        ::close(fd);
        return -1;
    }
    return fd;
}

void netLogSnapshot() {
    COMM_saveNetLog();
}

bool setAbortiveClose(int fd) {
    const linger value{1, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

std::wstring localBaseName(const std::wstring& name) {
    const size_t cut = name.find_last_of(L"/\\");
    std::wstring base = cut == std::wstring::npos ? name : name.substr(cut + 1);
    if (base == L"." || base == L"..")
        base.clear();
    return base;
}

bool hasLineBreak(const wchar_t* name) {
    return name != nullptr && (std::wcschr(name, L'\r') != nullptr || std::wcschr(name, L'\n') != nullptr);
}

bool sendWorkerReply(uint16_t source, uint16_t destination, uint16_t type, int32_t status) {
    const COMM_WORKER_REPLY reply{status, source, 0};
    return PMS_send(source, destination, type, &reply, sizeof reply, PMS_PRIORITY_LOW) == PMS_SUCCESS;
}

} // namespace Vextrel::CommWorkers

using Vextrel::CommWorkers::sendFtp;
using Vextrel::CommWorkers::sendRecord;

int32_t FTPC_append(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* localFile, wchar_t* remoteFile, int32_t mode) {
    return sendFtp(destination, PMS_MSG_FTP_APPEND, FTPC_CMD_LEN_6, host, user, password, localFile,
                   remoteFile, mode);
}
int32_t FTPC_cd(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                const wchar_t* directory) {
    return sendFtp(destination, PMS_MSG_FTP_CD, FTPC_CMD_LEN_4, host, user, password, directory, nullptr, 0);
}
int32_t FTPC_delete(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* remoteFile) {
    return sendFtp(destination, PMS_MSG_FTP_DELETE, FTPC_CMD_LEN_4, host, user, password, remoteFile, nullptr,
                   0);
}
int32_t FTPC_get(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* remoteFile, wchar_t* localFile, int32_t mode) {
    return sendFtp(destination, PMS_MSG_FTP_GET, FTPC_CMD_LEN_6, host, user, password, remoteFile, localFile,
                   mode);
}
int32_t FTPC_lcd(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* directory) {
    return sendFtp(destination, PMS_MSG_FTP_LCD, FTPC_CMD_LEN_4, host, user, password, directory, nullptr, 0);
}
int32_t FTPC_list(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                  const wchar_t* remotePattern, wchar_t* listingFile) {
    return sendFtp(destination, PMS_MSG_FTP_LIST, FTPC_CMD_LEN_5, host, user, password, remotePattern,
                   listingFile, 0);
}
int32_t FTPC_mkdir(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                   const wchar_t* directory) {
    return sendFtp(destination, PMS_MSG_FTP_MKDIR, FTPC_CMD_LEN_4, host, user, password, directory, nullptr,
                   0);
}
int32_t FTPC_put(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                 const wchar_t* localFile, wchar_t* remoteFile, int32_t mode) {
    return sendFtp(destination, PMS_MSG_FTP_PUT, FTPC_CMD_LEN_6, host, user, password, localFile, remoteFile,
                   mode);
}
int32_t FTPC_rename(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                    const wchar_t* oldName, wchar_t* newName) {
    return sendFtp(destination, PMS_MSG_FTP_RENAME, FTPC_CMD_LEN_5, host, user, password, oldName, newName,
                   0);
}
int32_t FTPC_rmdir(uint16_t destination, const wchar_t* host, const wchar_t* user, const wchar_t* password,
                   const wchar_t* directory) {
    return sendFtp(destination, PMS_MSG_FTP_RMDIR, FTPC_CMD_LEN_4, host, user, password, directory, nullptr,
                   0);
}
int32_t FTPC_logout(uint16_t destination) {
    return sendRecord(destination, PMS_MSG_FTP_LOGOUT, nullptr, 0, PMS_PRIORITY_LOW);
}
int32_t BSDSOCK_sendCommand(uint16_t destination, const wchar_t* host, const wchar_t* port,
                            const wchar_t* sendFile, const wchar_t* receiveFile, int32_t timeoutSeconds,
                            uint16_t priority) {
    const BSDSOCK_COMMAND command{host, port, sendFile, receiveFile, timeoutSeconds};
    return sendRecord(destination, PMS_MSG_SOCKET_COMMAND, &command, sizeof command, priority);
}
int32_t BSDSOCK_close(uint16_t destination) {
    return sendRecord(destination, PMS_MSG_SOCKET_CLOSE, nullptr, 0, PMS_PRIORITY_LOW);
}

CommInterface::~CommInterface() = default;

void CommInterface::resetSocketBookkeeping() {
    if (m_resetSocket)
        m_resetSocket();
}

int CommInterface::startSocketThread() {
    return BSDSOCK_startThread();
}

void CommInterface::resetFtpBookkeeping() {
    if (m_resetFtp)
        m_resetFtp();
}

int CommInterface::startFtpThread() {
    return FTPC_startThread();
}

void CommInterface::doNothing() {}

void CommInterface::setBookkeepingResets(std::function<void()> resetFtp, std::function<void()> resetSocket) {
    m_resetFtp = std::move(resetFtp);
    m_resetSocket = std::move(resetSocket);
}

CommInterface& CommInterface::instance() {
    static CommInterface object;
    return object;
}
