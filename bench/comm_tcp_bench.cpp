// Throughput of the network printer channel: one connection per job to a loopback sink.
#include "LoadableModules/CommChannelMgr/CommChannelTcp.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;

namespace {

class ConnectedEnvironment : public EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring&, std::wstring& value) override {
        value = L"connected";
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {L"Radio.MediaConnectStatus"}; }
};

// Hands out the environment and nothing else.
class EnvironmentOnlyDirectory : public ServiceDirectoryV1 {
public:
    void registerService(const std::wstring&, std::shared_ptr<Service>) override {}
    unsigned long deregisterService(std::shared_ptr<Service>) override { return 0; }
    unsigned long deregisterServiceName(const std::wstring&) override { return 0; }
    std::weak_ptr<Service> lookupService(const std::wstring& name) override {
        if (name == DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME)
            return m_environment;
        return {};
    }
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

private:
    std::shared_ptr<Service> m_environment = std::make_shared<ConnectedEnvironment>();
};

// Accepts connections on 127.0.0.1 and discards what arrives.
class LoopbackSink {
public:
    LoopbackSink() {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listenFd, SOMAXCONN) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("loopback sink: bind/listen failed");
        m_port = ntohs(address.sin_port);
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackSink() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_stopFd, &one, sizeof(one));
        m_thread.join();
        ::close(m_listenFd);
        ::close(m_stopFd);
    }
    std::uint16_t port() const { return m_port; }

private:
    // One poll loop over the listener and every open connection, so that connections are
    // accepted as fast as the channel opens them (a full accept queue stalls a connect by the
    // SYN retransmission time).
    void serve() {
        std::vector<char> buffer(1 << 16);
        std::vector<pollfd> entries{{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (;;) {
            if (::poll(entries.data(), entries.size(), -1) < 0)
                continue;
            if (entries[0].revents & POLLIN)
                break;
            if (entries[1].revents & POLLIN) {
                for (int fd;
                     (fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                    entries.push_back({fd, POLLIN, 0});
            }
            for (std::size_t i = 2; i < entries.size();) {
                if (entries[i].revents != 0) {
                    const ssize_t received = ::recv(entries[i].fd, buffer.data(), buffer.size(), 0);
                    if (received == 0 || (received < 0 && errno != EAGAIN)) {
                        ::close(entries[i].fd);
                        entries[i] = entries.back();
                        entries.pop_back();
                        continue;
                    }
                }
                entries[i].revents = 0;
                ++i;
            }
        }
        for (std::size_t i = 2; i < entries.size(); ++i)
            ::close(entries[i].fd);
    }

    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

void BM_TcpChannelSend(benchmark::State& state) {
    LoopbackSink sink;
    CommChannelMgr::CommChannelTcp channel(std::make_shared<NullLogger>(L"bench"),
                                           std::make_shared<EnvironmentOnlyDirectory>(), L"");
    channel.setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", std::to_wstring(sink.port())}});
    const std::vector<unsigned char> job(static_cast<std::size_t>(state.range(0)), 'P');
    for (auto _ : state)
        benchmark::DoNotOptimize(channel.send(job.data(), static_cast<int>(job.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TcpChannelSend)->Arg(256)->Arg(16 << 10)->Arg(1 << 20)->Arg(8 << 20);

} // namespace

BENCHMARK_MAIN();
