// Whole-file transfers over their own TCP connections, checked with MD5.
#include "Farwarden/FileTransferService.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The receive buffer of a data connection once its peer is known.
constexpr int TRANSFER_RECEIVE_BUFFER = 256 * 1024;

std::mutex g_instanceMutex;
FileTransferService* g_instance = nullptr;
std::string g_bindAddress = "127.0.0.1";

uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
int sockErr() {
    return DidaruzuDovodoro::OSIL::socketErrorCode(errno);
}
std::string hexDigest(const unsigned char digest[16]) {
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}
// The private copy of a file being sent: in the data root, with no name where the file system
// allows it (else a name removed at once), mode 0600, so that no other user can read, replace or
// link it. -1 with errno set on failure.
int openPrivateCopy() {
    const std::string folder = DidaruzuDovodoro::OSIL::getDataRootPath();
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "fw_file_for_tx.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

constexpr const char* WRITE_FAILED = "File Transfer Service: error writing the received data to the file";
constexpr const char* VALIDATION_FAILED = "File Transfer Service: received data failed validation";

// what + ", lasterror = <code>", with the OS's reason of the thread's last failure.
std::string withOsCode(const std::string& what) {
    const DidaruzuDovodoro::OSIL::OsReason& reason = DidaruzuDovodoro::OSIL::getLastOsReason();
    return DidaruzuDovodoro::OSIL::withOsReason(
        fmt::format("{}, lasterror = {}", what, DidaruzuDovodoro::OSIL::osErrorFromErrno(reason.err)),
        reason);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
} // namespace

FileTransferService* FileTransferService::instance() {
    std::lock_guard lock(g_instanceMutex);
    if (g_instance == nullptr)
        g_instance = new FileTransferService(); // kept for the life of the process
    return g_instance;
}

FileTransferService* FileTransferService::existing() {
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void FileTransferService::setBindAddress(const std::string& address) {
    std::lock_guard lock(g_instanceMutex);
    g_bindAddress = address;
}

std::string FileTransferService::noObjectError() {
    return "No file transfer to confirm";
}

FileTransferService::~FileTransferService() {
    if (m_thread)
        m_thread->join();
}

void FileTransferService::waitIdleAndClaim() {
    std::unique_lock lock(m_mutex);
    m_idleChanged.wait(lock, [this] { return m_idle; });
    m_idle = false;
    if (m_thread) {
        m_thread->join(); // ended already: it set idle as its last step
        m_thread.reset();
    }
}

void FileTransferService::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_idleChanged.wait(lock, [this] { return m_idle; });
}

void FileTransferService::setIdle() {
    std::lock_guard lock(m_mutex);
    m_idle = true;
    m_idleChanged.notify_all();
}

void FileTransferService::recordTransferError(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_transferError.empty())
        m_transferError = text;
}

std::string FileTransferService::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError.substr(0, 511);
}

uint16_t FileTransferService::requestIncoming(const std::string& path, int32_t size,
                                              const DidaruzuDovodoro::OSIL::Peer& requester) {
    waitIdleAndClaim();
    std::string bindAddress;
    {
        std::lock_guard lock(g_instanceMutex);
        bindAddress = g_bindAddress;
    }
    std::lock_guard lock(m_mutex);
    forgetIncoming();
    m_incomingPath = path;
    m_requester = requester;
    m_expectedSize = size;
    m_receivedCount = 0;
    m_timeoutMs = 2000;
    auto fail = [&](const char* what) {
        m_lastError = fmt::format("File Transfer Service: {}, lasterror = {}", what, sockErr());
        if (m_listenSocket >= 0)
            ::close(m_listenSocket);
        m_listenSocket = -1;
        m_idle = true;
        m_idleChanged.notify_all();
        return static_cast<uint16_t>(0);
    };
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_listenSocket < 0)
        return fail("Unable to create server socket");
    // The smallest window until the peer is known: a peer that sends more than it and closes at
    // once stays in FIN_WAIT1, where the kernel still tells its user (see receiveThread).
    const int smallest = 1;
    ::setsockopt(m_listenSocket, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr);
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("Unable to bind server socket");
    socklen_t length = sizeof address;
    if (::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("Unable to get the local port for the server socket");
    if (::listen(m_listenSocket, SOMAXCONN) != 0)
        return fail("Unable to start listening on the server socket");
    try {
        m_thread = std::make_unique<TransferThread>(this, &FileTransferService::receiveThread, nullptr,
                                                    "FileTransferReceive");
        m_thread->resume();
    } catch (...) {
        return fail("Unable to start the server thread");
    }
    return ntohs(address.sin_port);
}

uint32_t FileTransferService::receiveThread() {
    {
        std::lock_guard lock(m_mutex);
        m_transferError.clear();
        m_digestFinished = false;
        DidaruzuDovodoro::OSIL::MD5Init(&m_digest);
    }
    const uint64_t start = nowMs();
    int listenSocket = m_listenSocket;
    int dataSocket = -1;
    // Only the peer that asked for the transfer may deliver it: anyone else who connects first
    // is turned away and the wait for the requester goes on, within the same time-out.
    while (dataSocket < 0) {
        pollfd pfd{listenSocket, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 100);
        if (ready < 0 && errno != EINTR) {
            recordTransferError(fmt::format(
                "File Transfer Service: error while waiting for a connection, lasterror = {}", sockErr()));
            ::close(listenSocket);
            m_listenSocket = -1;
            setIdle();
            return 0;
        }
        if (ready > 0) {
            int peer = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                int acceptErr = sockErr();
                ::close(listenSocket);
                m_listenSocket = -1;
                recordTransferError(fmt::format(
                    "File Transfer Service: failed to accept the socket connection, lasterror = {}",
                    acceptErr));
                setIdle();
                return 0;
            }
            const DidaruzuDovodoro::OSIL::Peer candidate = DidaruzuDovodoro::OSIL::classifyPeer(peer);
            if (isSamePeer(m_requester, candidate)) {
                dataSocket = peer;
                const int window = TRANSFER_RECEIVE_BUFFER;
                ::setsockopt(dataSocket, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
                break;
            }
            m_refusalLog.print("File Transfer Service: refused a data connection from " +
                               candidate.describe() + ": not the peer that requested the transfer");
            ::close(peer);
        }
        if (nowMs() - start > m_timeoutMs) {
            ::close(listenSocket);
            m_listenSocket = -1;
            recordTransferError("File Transfer Service: Timeout expired while waiting for a connection");
            setIdle();
            return 0;
        }
    }
    ::close(listenSocket);
    m_listenSocket = -1;
    // Received as "<name>.part": the file of the name changes only when a confirmation puts the
    // whole of it in place.
    const std::string target = DidaruzuDovodoro::OSIL::nativePath(m_incomingPath);
    DidaruzuDovodoro::OSIL::IncomingFile::Options options;
    options.keptName = target.substr(target.rfind('/') + 1) + ".part";
    DidaruzuDovodoro::OSIL::IncomingFile file = DidaruzuDovodoro::OSIL::IncomingFile::create(target, options);
    if (!file) {
        recordTransferError(withOsCode("File Transfer Service: failed to create the file"));
        ::close(dataSocket);
        setIdle();
        return 0;
    }
    bool written = true;
    uint64_t lastData = nowMs();
    char buffer[4096];
    while (m_receivedCount < m_expectedSize) {
        if (nowMs() - lastData > m_timeoutMs) {
            recordTransferError("File Transfer Serice: Timeout expired while waiting for data");
            break;
        }
        pollfd pfd{dataSocket, POLLIN, 0};
        if (::poll(&pfd, 1, 500) <= 0)
            continue;
        ssize_t n = ::recv(dataSocket, buffer, sizeof buffer, 0);
        if (n < 0) {
            recordTransferError(fmt::format(
                "File Transfer Service: error receiving data on the file transfer socket, lasterror = {}",
                sockErr()));
            break;
        }
        if (n == 0)
            break;
        lastData = nowMs();
        if (written && !file.write(buffer, static_cast<size_t>(n))) {
            written = false;
            recordTransferError(withOsCode(WRITE_FAILED));
        }
        DidaruzuDovodoro::OSIL::MD5Update(&m_digest, buffer, static_cast<size_t>(n));
        m_receivedCount += static_cast<int32_t>(n);
    }
    if (m_receivedCount < m_expectedSize)
        recordTransferError("File Transfer Service: File transfer cancelled");
    if (::shutdown(dataSocket, SHUT_RDWR) != 0 && errno != ENOTCONN)
        recordTransferError(
            fmt::format("File Transfer Service: error shutting down the file transfer socket, lasterror = {}",
                        sockErr()));
    if (::close(dataSocket) != 0)
        recordTransferError(fmt::format(
            "File Transfer Service: error closing the file transfer socket, lasterror = {}", sockErr()));
    {
        // A failed transfer leaves what arrived as the ".part"; a whole one waits for its digest.
        std::lock_guard lock(m_mutex);
        if (m_transferError.empty())
            m_incoming = std::move(file);
        else
            file.abandon();
    }
    setIdle();
    return 0;
}

int FileTransferService::sendFile(const std::string& path, const std::string& address, uint16_t port) {
    waitIdleAndClaim();
    std::lock_guard lock(m_mutex);
    forgetIncoming();
    m_outgoingPath = path;
    m_peerAddress = address;
    m_peerPort = port;
    try {
        m_thread = std::make_unique<TransferThread>(this, &FileTransferService::sendThread, nullptr,
                                                    "FileTransferSend");
        m_thread->resume();
    } catch (...) {
        m_lastError =
            fmt::format("File Transfer Service: Unable to start the outgoing thread, lasterror = {}", errno);
        m_idle = true;
        m_idleChanged.notify_all();
        return 0;
    }
    return 1;
}

uint32_t FileTransferService::sendThread() {
    {
        std::lock_guard lock(m_mutex);
        m_transferError.clear();
        m_digestFinished = false;
        DidaruzuDovodoro::OSIL::MD5Init(&m_digest);
    }
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) {
        recordTransferError(fmt::format(
            "File Transfer Service: Unable to create outgoing socket, lasterror = {}", sockErr()));
        setIdle();
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_peerPort);
    if (inet_pton(AF_INET, m_peerAddress.c_str(), &address.sin_addr) != 1 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        recordTransferError(
            fmt::format("File Transfer Service: Failed to connect to the server, lasterror = {}", sockErr()));
        ::close(sock);
        setIdle();
        return 0;
    }
    // A server on this machine of another user would receive the file.
    if (const auto refusal = DidaruzuDovodoro::OSIL::refusedLoopbackServer(sock)) {
        recordTransferError("File Transfer Service: nothing sent: " + *refusal);
        ::close(sock);
        setIdle();
        return 0;
    }
    // A private copy, so a log file that keeps growing is sent as it was; it goes with its
    // descriptor, so nothing is left to delete.
    int source = ::open(m_outgoingPath.c_str(), O_RDONLY | O_CLOEXEC);
    int file = source < 0 ? -1 : openPrivateCopy();
    bool copied = source >= 0 && file >= 0;
    char buffer[4096];
    while (copied) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 || ::write(file, buffer, static_cast<size_t>(n)) != n)
            copied = false;
    }
    uint32_t copyError = DidaruzuDovodoro::OSIL::lastOsError();
    if (source >= 0)
        ::close(source);
    if (!copied) {
        recordTransferError(
            fmt::format("File Transfer Service: Failed to connect copy file, lasterror = {}", copyError));
        if (file >= 0)
            ::close(file);
        ::close(sock);
        setIdle();
        return 0;
    }
    if (::lseek(file, 0, SEEK_SET) != 0) {
        recordTransferError(fmt::format("File Transfer Service: Unable to open file, lasterror = {}",
                                        DidaruzuDovodoro::OSIL::lastOsError()));
        ::close(file);
        ::close(sock);
        setIdle();
        return 0;
    }
    struct stat info {};
    ::fstat(file, &info);
    off_t sent = 0;
    while (sent < info.st_size) {
        ssize_t n = ::read(file, buffer, sizeof buffer);
        if (n <= 0) {
            recordTransferError(fmt::format("File Transfer Service: Error while reading file, lasterror = {}",
                                            DidaruzuDovodoro::OSIL::lastOsError()));
            break;
        }
        DidaruzuDovodoro::OSIL::MD5Update(&m_digest, buffer, static_cast<size_t>(n));
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::send(sock, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            done += w;
        }
        if (done < n) {
            recordTransferError(
                fmt::format("File Transfer Service: Error while sending data, lasterror = {}", sockErr()));
            break;
        }
        sent += n;
    }
    ::close(file);
    ::shutdown(sock, SHUT_WR);
    ::close(sock);
    setIdle();
    return 0;
}

int FileTransferService::confirm(const std::string& expectedMd5, bool incoming) {
    waitIdle();
    std::lock_guard lock(m_mutex);
    if (!m_transferError.empty()) {
        m_lastError = m_transferError;
        return 0;
    }
    if (!m_digestFinished) {
        DidaruzuDovodoro::OSIL::MD5Final(m_digestBytes, &m_digest);
        m_digestFinished = true;
    }
    const bool matches = equalsIgnoringCase(hexDigest(m_digestBytes), expectedMd5);
    if (incoming)
        return settleIncoming(matches);
    if (matches)
        return 1;
    m_lastError = "File Transfer Service: file data failed validation";
    return 0;
}

int FileTransferService::settleIncoming(bool digestMatches) {
    if (m_incoming) {
        m_incomingSettled = true;
        m_incomingPlaced = false;
        m_incomingRefusal = VALIDATION_FAILED;
        if (!digestMatches)
            m_incoming.discard(); // the earlier file of the name stays
        else if (m_incoming.commit())
            m_incomingPlaced = true;
        else
            m_incomingRefusal = withOsCode(WRITE_FAILED);
    }
    if (!digestMatches) {
        m_lastError = VALIDATION_FAILED;
        return 0;
    }
    if (m_incomingSettled && !m_incomingPlaced) {
        m_lastError = m_incomingRefusal;
        return 0;
    }
    return 1;
}

void FileTransferService::forgetIncoming() {
    m_incoming.abandon();
    m_incomingSettled = false;
    m_incomingPlaced = false;
    m_incomingRefusal.clear();
}

int FileTransferService::confirmIncoming(const std::string& expectedMd5) {
    return confirm(expectedMd5, true);
}

int FileTransferService::confirmData(const std::string& expectedMd5) {
    return confirm(expectedMd5, false);
}
