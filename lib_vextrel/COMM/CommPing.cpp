// ICMP echo over a datagram ICMP socket (no privilege needed where the ping group allows it), else
// a raw ICMP socket; requests are numbered per endpoint and replies matched by identifier and
// sequence (the datagram socket's identifier is the one the kernel gives it).
#include "lib_vextrel/COMM/COMMPING.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

struct COMM_ECHO {
    int fd = -1;
    bool raw = false;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

namespace {

constexpr size_t MAX_PAYLOAD = 2048; // the site survey's largest ping
constexpr size_t ICMP_HEADER = 8;

std::atomic<uint16_t> g_nextIdentifier{static_cast<uint16_t>(::getpid())};

uint16_t checksum(const unsigned char* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += static_cast<uint32_t>(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint16_t read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

int openSocket(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    if (type == SOCK_DGRAM) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }
    return fd;
}

} // namespace

extern "C" {

COMM_ECHO* COMM_openEcho(void) {
    auto* echo = new COMM_ECHO;
    echo->fd = openSocket(SOCK_DGRAM);
    if (echo->fd < 0) {
        echo->fd = openSocket(SOCK_RAW);
        echo->raw = true;
    }
    if (echo->fd < 0) {
        delete echo;
        return nullptr;
    }
    if (echo->raw) {
        echo->identifier = g_nextIdentifier.fetch_add(1);
    } else {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        local.sin_family = AF_INET;
        // Binding gives the socket its identifier (the local "port"), which replies carry.
        if (::bind(echo->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::getsockname(echo->fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            echo->identifier = ntohs(local.sin_port);
    }
    return echo;
}

bool COMM_sendEcho(COMM_ECHO* echo, uint32_t addressNetworkOrder, const void* payload, size_t payloadSize,
                   uint8_t ttl, uint32_t timeoutMs, COMM_ECHO_REPLY* reply) {
    COMM_ECHO_REPLY result{};
    result.status = COMM_ECHO_UNREACHABLE;
    const auto finish = [&](bool answered) {
        if (reply)
            *reply = result;
        return answered;
    };
    if (!echo || echo->fd < 0 || payloadSize > MAX_PAYLOAD || (payloadSize && !payload))
        return finish(false);

    const uint16_t sequence = ++echo->sequence;
    unsigned char request[ICMP_HEADER + MAX_PAYLOAD] = {};
    request[0] = ICMP_ECHO;
    request[4] = static_cast<unsigned char>(echo->identifier >> 8);
    request[5] = static_cast<unsigned char>(echo->identifier);
    request[6] = static_cast<unsigned char>(sequence >> 8);
    request[7] = static_cast<unsigned char>(sequence);
    if (payloadSize)
        std::memcpy(request + ICMP_HEADER, payload, payloadSize);
    const size_t requestSize = ICMP_HEADER + payloadSize;
    const uint16_t sum = checksum(request, requestSize);
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum);

    const int ttlValue = ttl;
    ::setsockopt(echo->fd, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = addressNetworkOrder;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (::sendto(echo->fd, request, requestSize, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) != static_cast<ssize_t>(requestSize))
        return finish(false);

    result.status = COMM_ECHO_TIMED_OUT;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{echo->fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return finish(false);

        unsigned char buffer[sizeof(iphdr) + 60 + ICMP_HEADER + MAX_PAYLOAD + 64];
        unsigned char control[256];
        sockaddr_in from{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(echo->fd, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // A queued network error (destination or port unreachable) on the datagram socket.
            unsigned char ignored[64];
            msghdr errorMessage{};
            iovec errorPart{ignored, sizeof ignored};
            errorMessage.msg_iov = &errorPart;
            errorMessage.msg_iovlen = 1;
            errorMessage.msg_control = control;
            errorMessage.msg_controllen = sizeof control;
            ::recvmsg(echo->fd, &errorMessage, MSG_ERRQUEUE | MSG_DONTWAIT);
            result.status = COMM_ECHO_UNREACHABLE;
            return finish(false);
        }
        const unsigned char* icmp = buffer;
        size_t icmpSize = static_cast<size_t>(received);
        uint8_t replyTtl = 0;
        if (echo->raw) {
            if (icmpSize < sizeof(iphdr))
                continue;
            const size_t headerSize = static_cast<size_t>(buffer[0] & 0x0F) * 4;
            if (headerSize < sizeof(iphdr) || icmpSize < headerSize + ICMP_HEADER)
                continue;
            replyTtl = buffer[8];
            icmp += headerSize;
            icmpSize -= headerSize;
        } else {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL &&
                    c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int value = 0;
                    std::memcpy(&value, CMSG_DATA(c), sizeof value);
                    replyTtl = static_cast<uint8_t>(value);
                }
            if (icmpSize < ICMP_HEADER)
                continue;
        }
        if (icmp[0] == ICMP_ECHOREPLY) {
            // The datagram socket only delivers replies to its own identifier.
            if ((echo->raw && read16(icmp + 4) != echo->identifier) || read16(icmp + 6) != sequence)
                continue;
            if (echo->raw && from.sin_addr.s_addr != addressNetworkOrder)
                continue;
            result.status = COMM_ECHO_REPLIED;
            result.address = from.sin_addr.s_addr;
            result.roundTripMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - start)
                                                           .count());
            result.dataSize = static_cast<uint32_t>(icmpSize - ICMP_HEADER);
            result.ttl = replyTtl;
            return finish(true);
        }
        if (echo->raw && icmp[0] == ICMP_DEST_UNREACH &&
            icmpSize >= ICMP_HEADER + sizeof(iphdr) + ICMP_HEADER) {
            // The quoted request: its IP header, then our echo header.
            const unsigned char* quoted = icmp + ICMP_HEADER;
            const size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
            if (icmpSize >= ICMP_HEADER + quotedHeader + ICMP_HEADER) {
                const unsigned char* original = quoted + quotedHeader;
                if (original[0] == ICMP_ECHO && read16(original + 4) == echo->identifier &&
                    read16(original + 6) == sequence) {
                    result.status = COMM_ECHO_UNREACHABLE;
                    return finish(false);
                }
            }
        }
    }
}

void COMM_closeEcho(COMM_ECHO* echo) {
    if (!echo)
        return;
    if (echo->fd >= 0)
        ::close(echo->fd);
    delete echo;
}

} // extern "C"
