// The simulated Bluetooth link against a bare loopback TCP pair: blocks sent and received through
// BtSocket with its emulated network events (wait, enumerate, receive), and a peer's byte until
// receive returns it, each beside the same work on bare descriptors with poll() and recv().
#include "BenchRatioReporter.h"
#include "Platform/Bluetooth/SimStack.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

constexpr BtAddr DEVICE = 0x001A7DDA7113ull;

int listenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback listener");
    port = ntohs(address.sin_port);
    return fd;
}

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void sendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("send failed");
        data += sent;
        length -= static_cast<size_t>(sent);
    }
}

void receiveAll(int fd, char* data, size_t length) {
    while (length > 0) {
        const ssize_t got = ::recv(fd, data, length, 0);
        if (got <= 0)
            throw std::runtime_error("recv failed");
        data += got;
        length -= static_cast<size_t>(got);
    }
}

// A sim stack with one device whose channel 1 is a listener of this process; the sim socket is
// connected, non-blocking and selected for FD_READ | FD_WRITE | FD_CLOSE; peer is the far end.
struct SimLink {
    std::filesystem::path folder;
    std::shared_ptr<BtStack> stack;
    std::unique_ptr<BtSocket> socket;
    std::shared_ptr<BtNetworkEvent> event;
    int peer = -1;

    SimLink() {
        char pattern[] = "/tmp/bt-sim-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        uint16_t port = 0;
        const int listener = listenLoopback(port);
        const std::string deviceFile = (folder / "devices.json").string();
        std::ofstream(deviceFile) << "{\"localAddress\": \"0017E9000001\", \"devices\": [{\"address\": "
                                     "\"001A7DDA7113\", \"channels\": [{\"channel\": 1, \"port\": "
                                  << port << "}]}]}";
        stack = createBtStack("sim", deviceFile);
        int error = 0;
        socket = stack->createSocket(error);
        event = stack->createNetworkEvent(error);
        if (socket->connect(DEVICE, 1) != 0)
            throw std::runtime_error("sim connect failed");
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        noDelay(peer);
        char preface[13];
        receiveAll(peer, preface, sizeof preface);
        socket->selectEvents(event, BT_FD_READ | BT_FD_WRITE | BT_FD_CLOSE);
    }
    ~SimLink() {
        socket.reset();
        stack.reset();
        ::close(peer);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // As the channel's receive does: wait for FD_READ, enumerate, receive until EAGAIN.
    void receive(char* data, size_t length) {
        while (length > 0) {
            if (!event->waitFor(5000))
                throw std::runtime_error("no FD_READ");
            BtNetworkEvents events;
            event->enumerate(*socket, events);
            for (;;) {
                int error = 0;
                const ptrdiff_t got = socket->receive(data, length, error);
                if (got > 0) {
                    data += got;
                    length -= static_cast<size_t>(got);
                    if (length == 0)
                        return;
                    continue;
                }
                if (got < 0 && error == EAGAIN)
                    break;
                throw std::runtime_error("sim receive failed");
            }
        }
    }

    void send(const char* data, size_t length) {
        while (length > 0) {
            int error = 0;
            const ptrdiff_t sent = socket->send(data, length, error);
            if (sent > 0) {
                data += sent;
                length -= static_cast<size_t>(sent);
            } else if (error == EAGAIN) {
                BtNetworkEvents events;
                if (!event->waitFor(5000) || event->enumerate(*socket, events) != 0)
                    throw std::runtime_error("no FD_WRITE");
            } else {
                throw std::runtime_error("sim send failed");
            }
        }
    }
};

// Two connected loopback descriptors, the near one non-blocking and read after poll().
struct BareLink {
    int near = -1;
    int peer = -1;

    BareLink() {
        uint16_t port = 0;
        const int listener = listenLoopback(port);
        near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        noDelay(near);
        noDelay(peer);
    }
    ~BareLink() {
        ::close(near);
        ::close(peer);
    }

    void receive(char* data, size_t length) {
        while (length > 0) {
            pollfd entry{near, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0)
                throw std::runtime_error("no data");
            const ssize_t got = ::recv(near, data, length, MSG_DONTWAIT);
            if (got > 0) {
                data += got;
                length -= static_cast<size_t>(got);
            } else if (got == 0 || errno != EAGAIN) {
                throw std::runtime_error("recv failed");
            }
        }
    }

    void send(const char* data, size_t length) { sendAll(near, data, length); }
};

// One iteration: the near end sends a block, the peer takes it and sends it back, the near end
// receives it.
template <class Link> void roundTrip(benchmark::State& state) {
    Link link;
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<char> out(size, 'b');
    std::vector<char> in(size);
    std::vector<char> relay(size);
    for (auto _ : state) {
        link.send(out.data(), size);
        receiveAll(link.peer, relay.data(), size);
        sendAll(link.peer, relay.data(), size);
        link.receive(in.data(), size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) * 2);
}

// One iteration: the peer sends a byte, the near end's receive returns it.
template <class Link> void byteLatency(benchmark::State& state) {
    Link link;
    char byte = 'x';
    for (auto _ : state) {
        sendAll(link.peer, &byte, 1);
        link.receive(&byte, 1);
    }
}

void BM_SimThroughput(benchmark::State& state) {
    roundTrip<SimLink>(state);
}
void BM_BareThroughput(benchmark::State& state) {
    roundTrip<BareLink>(state);
}
void BM_SimByteLatency(benchmark::State& state) {
    byteLatency<SimLink>(state);
}
void BM_BareByteLatency(benchmark::State& state) {
    byteLatency<BareLink>(state);
}

BENCHMARK(BM_SimThroughput)->Arg(1024)->Arg(65536);
BENCHMARK(BM_BareThroughput)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SimByteLatency);
BENCHMARK(BM_BareByteLatency);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("sim link / bare loopback, 1 KiB blocks", "BM_SimThroughput/1024",
                        "BM_BareThroughput/1024", 1.5);
    reporter.printRatio("sim link / bare loopback, 64 KiB blocks", "BM_SimThroughput/65536",
                        "BM_BareThroughput/65536", 1.5);
    reporter.printRatio("peer byte to receive, sim / poll+recv", "BM_SimByteLatency", "BM_BareByteLatency",
                        2.0);
    benchmark::Shutdown();
    return 0;
}
