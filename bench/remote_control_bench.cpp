// One remote-control command round trip (connect, send a command, the terminal runs it and
// closes the connection) beside a bare loopback TCP echo with a connection per round trip (connect,
// send, the echo comes back, close). Goal: within 2x.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// "_SH" with no parameters: a short command whose handler does nothing, so the figure is the
// command path itself.
const char COMMAND[] = {'_', 'S', 'H', 0};
uint16_t g_remotePort = 0;
uint16_t g_echoPort = 0;
int g_echoListener = -1;
std::atomic<bool> g_echoStop{false};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads until the peer closes (the remote control's end of a command) or count bytes came.
bool readUntil(int fd, char* buffer, size_t count, bool toClose) {
    size_t got = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer + got, count - got, 0);
        if (n < 0)
            return false;
        if (n == 0)
            return toClose;
        got += static_cast<size_t>(n);
        if (!toClose && got == count)
            return true;
        if (got == count)
            got = 0;
    }
}

void echoServer() {
    while (!g_echoStop.load()) {
        pollfd p{g_echoListener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(g_echoListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[sizeof COMMAND];
        if (readUntil(fd, buffer, sizeof buffer, false))
            ::send(fd, buffer, sizeof buffer, MSG_NOSIGNAL);
        ::close(fd);
    }
}

void BM_RemoteCommandRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = connectTo(g_remotePort);
        char buffer[64];
        if (fd < 0 || ::send(fd, COMMAND, sizeof COMMAND, MSG_NOSIGNAL) != sizeof COMMAND ||
            !readUntil(fd, buffer, sizeof buffer, true)) {
            state.SkipWithError("the remote-control round trip failed");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
    }
}

void BM_BareLoopbackEcho(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = connectTo(g_echoPort);
        char buffer[sizeof COMMAND];
        if (fd < 0 || ::send(fd, COMMAND, sizeof COMMAND, MSG_NOSIGNAL) != sizeof COMMAND ||
            !readUntil(fd, buffer, sizeof buffer, false)) {
            state.SkipWithError("the echo round trip failed");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
    }
}

BENCHMARK(BM_RemoteCommandRoundTrip)->UseRealTime();
BENCHMARK(BM_BareLoopbackEcho)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::TestDataRoot root;
    DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"GreyFalcon_CommandPort", L"0");
    uint16_t startup = PMS_INVALID_ID_NUM;
    PMS_connect("V_STARTUP", 64, &startup);
    if (!REMOTE_startup() || (g_remotePort = Vextrel::Remote::waitForListenerForTesting(10000)) == 0) {
        std::fprintf(stderr, "the remote-control thread did not start\n");
        return 1;
    }
    g_echoListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(g_echoListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(g_echoListener, 10);
    ::getsockname(g_echoListener, reinterpret_cast<sockaddr*>(&address), &length);
    g_echoPort = ntohs(address.sin_port);
    auto echo = std::make_unique<testsupport::TestThread>("bench-tcp-echo", echoServer);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("remote-control command round trip / bare loopback TCP echo",
                        "BM_RemoteCommandRoundTrip/real_time", "BM_BareLoopbackEcho/real_time", 2);

    g_echoStop.store(true);
    echo.reset();
    ::close(g_echoListener);
    REMOTE_shutdown();
    PMS_disconnect(startup);
    PMS_shutdown();
    benchmark::Shutdown();
    return 0;
}
