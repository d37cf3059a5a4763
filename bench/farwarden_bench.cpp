// Console tool benchmarks: JSON-RPC round trips of a trivial Lua method over loopback TCP, and
// YMODEM (CRC, 1K blocks) throughput between two engines over a pty pair.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/JsonRpcSvc.h"
#include "Farwarden/TcpServerTransport.h"
#include "Farwarden/Xymodem.h"
#include "testing/support/PtyPair.h"
#include "testing/support/TestDataRoot.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// The service's data root and registry, private to the run and removed at exit.
const testsupport::TestDataRoot& g_root =
    testsupport::processDataRoot({.stem = "farwarden-bench", .homeEndsWithSlash = false});

void BM_JsonRpcRoundTrip(benchmark::State& state) {
    TcpServerTransport transport;
    transport.configure({{"tcpport", "18977"}});
    JsonRpcSvc service;
    service.configure({{"timeout", "1000"}});
    service.setQuibTransport(&transport);
    if (!service.start()) {
        state.SkipWithError("service did not start");
        return;
    }
    int sock = -1;
    for (int i = 0; i < 100 && sock < 0; ++i) {
        sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(18977);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(sock);
            sock = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = R"({"id":1,"method":"farwarden.getVersion","params":[]})";
    char buffer[4096];
    for (auto _ : state) {
        ::send(sock, request.data(), request.size(), 0);
        ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations());
    ::close(sock);
    service.signalStop();
    service.waitStop();
}
BENCHMARK(BM_JsonRpcRoundTrip)->UseRealTime();

struct Side {
    int fd;
    std::string data;
    size_t position = 0;
    bool offered = false;
    static int readByte(void* user, unsigned char* byte, uint32_t waitMs) {
        auto* self = static_cast<Side*>(user);
        pollfd pfd{self->fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(waitMs)) <= 0)
            return 0;
        return ::read(self->fd, byte, 1) == 1 ? 1 : 0;
    }
    static int write(void* user, const unsigned char* data, size_t count) {
        return static_cast<int>(::write(static_cast<Side*>(user)->fd, data, count));
    }
    static int event(XymFileEvent* event, void* user) {
        auto* self = static_cast<Side*>(user);
        switch (event->kind) {
        case XYM_EVENT_FILE_DATA:
            self->data.append(static_cast<const char*>(event->pointer), static_cast<size_t>(event->number));
            return 1;
        case XYM_EVENT_NEXT_FILE:
            if (self->offered) {
                static_cast<char*>(event->pointer)[0] = '\0';
                return 1;
            }
            std::strcpy(static_cast<char*>(event->pointer), "bench.bin");
            event->size = static_cast<int32_t>(self->data.size());
            return 1;
        case XYM_EVENT_SEND_DATA: {
            uint32_t n =
                std::min<uint32_t>(*event->count, static_cast<uint32_t>(self->data.size() - self->position));
            std::memcpy(event->pointer, self->data.data() + self->position, n);
            self->position += n;
            *event->count = n;
            return 1;
        }
        case XYM_EVENT_SENT_END:
            self->offered = true;
            return 1;
        default:
            return 1;
        }
    }
};

void BM_YmodemOverPty(benchmark::State& state) {
    XYM_setHooks(malloc, free, [] { return DidaruzuDovodoro::OSIL::getTickCount(); });
    const size_t size = static_cast<size_t>(state.range(0));
    std::string payload(size, 'x');
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<char>(i * 31);
    const testsupport::PtyPair pty = testsupport::openPtyPair(true);
    const int master = pty.master;
    const int slave = pty.slaveHold;
    for (auto _ : state) {
        Side sender{master, payload};
        Side receiver{slave, {}};
        XymEngine* send = nullptr;
        XymEngine* receive = nullptr;
        XYM_init(&send, &sender, Side::readByte, Side::write, Side::event);
        XYM_init(&receive, &receiver, Side::readByte, Side::write, Side::event);
        std::thread receiving([&] { XYM_receive(receive); });
        XYM_send(send);
        receiving.join();
        if (receiver.data != payload)
            state.SkipWithError("payload mismatch");
        XYM_free(send);
        XYM_free(receive);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    ::close(slave);
    ::close(master);
}
BENCHMARK(BM_YmodemOverPty)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
