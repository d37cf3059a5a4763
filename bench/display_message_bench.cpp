// A display message reaching a browser: the message is posted to the browser queue while a
// loopback HTTP client holds a page request on the web server, and the round ends when the
// client has the whole answer. Beside it a bare loopback TCP round trip (one byte echoed on a
// kept connection). Figure: the ratio of the medians; goal within 3x.
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/web/DisplayMessageBrowserQueue.h"
#include "Platform/WebServer/WebServerProxyServiceV1Impl.h"
#include "bench/BenchRatioReporter.h"
#include "testing/support/Files.h"
#include "testing/support/SilentLoggerRegistry.h"
#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace WS = DidaruzuDovodoro::WebServer;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 2000;

// Counts the requests the queue takes from the server, so that a round posts its message only
// once the client's request is held.
class CountingDirectory : public WS::DynamicContentDirectory {
public:
    explicit CountingDirectory(std::shared_ptr<WS::DynamicContentDirectory> inner)
        : m_inner(std::move(inner)) {}
    std::wstring getId() override { return m_inner->getId(); }
    void resetRequestSignal() override { m_inner->resetRequestSignal(); }
    std::shared_ptr<WS::ContentRequest> nextRequest() override {
        auto request = m_inner->nextRequest();
        if (request) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_taken;
            m_changed.notify_all();
        }
        return request;
    }
    std::shared_ptr<WS::ContentResponse> createResponse() override { return m_inner->createResponse(); }
    void addWaitObjects(WS::WaitList& waitList) override { m_inner->addWaitObjects(waitList); }

    bool waitTaken(long count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_taken >= count; });
    }

private:
    std::shared_ptr<WS::DynamicContentDirectory> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_taken = 0;
};

// The real server, with the pages' folder of the bench in place of the module's html folder
// (there is no module here) and the page directory counted.
class BenchWebServer : public WS::WebServerProxyServiceV1 {
public:
    BenchWebServer(std::shared_ptr<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl> server,
                   std::wstring folder)
        : m_server(std::move(server)), m_folder(std::move(folder)) {}

    std::shared_ptr<WS::DynamicContentDirectory>
    createDynamicContentDirectory(const std::wstring& url, const std::wstring& description,
                                  const std::wstring& text, bool flag) override {
        auto directory = m_server->createDynamicContentDirectory(url, description, text, flag);
        if (directory && url == L"/displaydialog/html") {
            auto counted = std::make_shared<CountingDirectory>(directory);
            std::lock_guard<std::mutex> lock(m_mutex);
            pages = counted;
            m_registered.notify_all();
            return counted;
        }
        return directory;
    }
    void removeDynamicContentDirectory(const std::wstring& id) override {
        m_server->removeDynamicContentDirectory(id);
    }
    std::wstring addStaticContentDirectory(const std::wstring& url, const std::wstring& description,
                                           const std::wstring& iconUrl, const std::wstring&,
                                           bool flag) override {
        return m_server->addStaticContentDirectory(url, description, iconUrl, m_folder, flag);
    }
    void removeStaticContentDirectory(const std::wstring& id) override {
        m_server->removeStaticContentDirectory(id);
    }

    // Waits for the queue to register the page directory.
    bool waitRegistered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_registered.wait_for(lock, std::chrono::seconds(10), [&] { return pages != nullptr; });
    }

    std::shared_ptr<CountingDirectory> pages; // set once by the queue's thread, before waitRegistered returns

private:
    std::mutex m_mutex;
    std::condition_variable m_registered;
    std::shared_ptr<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl> m_server;
    std::wstring m_folder;
};

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool receiveSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

// Reads one HTTP answer with a Content-Length on a kept connection; its body.
bool readAnswer(int fd, std::string& body) {
    std::string data;
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
        if (!receiveSome(fd, data))
            return false;
    const size_t at = data.find("Content-Length: ");
    if (at == std::string::npos || at > end)
        return false;
    const size_t length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
    while (data.size() < end + 4 + length)
        if (!receiveSome(fd, data))
            return false;
    body = data.substr(end + 4, length);
    return true;
}

double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

struct Setup {
    std::shared_ptr<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl> server;
    std::shared_ptr<BenchWebServer> webServer;
    std::shared_ptr<Vextrel::DisplayMessageBrowserQueue> queue;
    uint16_t port = 0;
};
Setup* g_setup = nullptr;

void BM_DisplayMessageToHeldBrowserRequest(benchmark::State& state) {
    const int fd = connectTo(g_setup->port);
    if (fd < 0) {
        state.SkipWithError("no connection to the web server");
        return;
    }
    static const std::string REQUEST =
        "GET /displaydialog/html?page=/displaydialog/display/display HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n\r\n";
    std::vector<double> samples;
    long taken = 0;
    std::string body;
    // Warm-up: a message already there answers the first request at once and is cleared.
    g_setup->queue->queue(L"Warm-up", 1);
    if (::send(fd, REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL) < 0 || !readAnswer(fd, body)) {
        state.SkipWithError("the first page request was not answered");
        ::close(fd);
        return;
    }
    ++taken;
    for (auto _ : state) {
        if (::send(fd, REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL) < 0 ||
            !g_setup->webServer->pages->waitTaken(++taken)) {
            state.SkipWithError("the page request was not held");
            break;
        }
        const auto start = Clock::now();
        g_setup->queue->queue(L"Say ready", 1);
        if (!readAnswer(fd, body) || body != "display/display/refresh") {
            state.SkipWithError("the held request was not answered with the refresh");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    state.counters["p50_us"] = median(samples);
    ::close(fd);
}
BENCHMARK(BM_DisplayMessageToHeldBrowserRequest)
    ->Iterations(ROUNDS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The server's share alone: a held request answered by the bench's own thread.
void BM_HeldRequestAnsweredDirectly(benchmark::State& state) {
    auto directory = g_setup->server->createDynamicContentDirectory(L"/bench/held", L"bench", L"", false);
    const int fd = connectTo(g_setup->port);
    if (!directory || fd < 0) {
        state.SkipWithError("no directory or no connection");
        if (fd >= 0)
            ::close(fd);
        return;
    }
    static const std::string REQUEST = "GET /bench/held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<double> samples;
    std::string body;
    WS::WaitList arrival;
    directory->addWaitObjects(arrival);
    for (auto _ : state) {
        directory->resetRequestSignal();
        std::shared_ptr<WS::ContentRequest> request;
        unsigned index = 0;
        if (::send(fd, REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL) < 0)
            break;
        while (!(request = directory->nextRequest()))
            if (!DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(arrival, index, 5000))
                break;
        if (!request) {
            state.SkipWithError("the request did not arrive");
            break;
        }
        const auto start = Clock::now();
        auto response = directory->createResponse();
        response->setHeader("Content-Type", "text/plain; charset=UTF-8");
        response->setBody("display/display/refresh");
        request->respond(response);
        if (!readAnswer(fd, body)) {
            state.SkipWithError("the held request was not answered");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    state.counters["p50_us"] = median(samples);
    ::close(fd);
    g_setup->server->removeDynamicContentDirectory(directory->getId());
}
BENCHMARK(BM_HeldRequestAnsweredDirectly)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::atomic<bool> g_echoStop{false};
int g_echoListener = -1;

void echoServer() {
    while (!g_echoStop.load()) {
        pollfd p{g_echoListener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(g_echoListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char byte;
        while (::recv(fd, &byte, 1, 0) == 1 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
        }
        ::close(fd);
    }
}

void BM_BareLoopbackRoundTrip(benchmark::State& state) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(g_echoListener, reinterpret_cast<sockaddr*>(&address), &length);
    const int fd = connectTo(ntohs(address.sin_port));
    if (fd < 0) {
        state.SkipWithError("no connection to the echo");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        char byte = 'x';
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &byte, 1, 0) != 1) {
            state.SkipWithError("the echo failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    state.counters["p50_us"] = median(samples);
    ::close(fd);
}
BENCHMARK(BM_BareLoopbackRoundTrip)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> makeDirectory() {
    auto directory = std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
        std::make_shared<testsupport::SilentLoggerRegistry>());
    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    return directory;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    Setup setup;
    testsupport::TempDir pages("display-message-bench");
    testsupport::writeFile(pages / "index.html", "<html></html>");
    auto server = std::make_shared<DidaruzuDovodoro::Platform::WebServer::WebServerProxyServiceV1Impl>(
        nullptr, DidaruzuDovodoro::Platform::WebServer::WebServerSettings{});
    if (!server->start()) {
        std::fprintf(stderr, "the web server did not start\n");
        return 1;
    }
    setup.port = server->getPort();
    setup.server = server;
    setup.webServer = std::make_shared<BenchWebServer>(server, pages.folder());
    auto directory = makeDirectory();
    directory->registerService(WS::WebServerProxyServiceV1::REGISTRATION_NAME, setup.webServer);
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    record->serviceDirectory = directory;
    VextrelApplication::setCurrentApiInterface(record);
    setup.queue = std::make_shared<Vextrel::DisplayMessageBrowserQueue>(nullptr);
    setup.queue->start();
    if (!setup.webServer->waitRegistered()) {
        std::fprintf(stderr, "the browser queue did not register its pages\n");
        return 1;
    }
    g_setup = &setup;

    g_echoListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(g_echoListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(g_echoListener, 4);
    auto echo = std::make_unique<testsupport::TestThread>("bench-tcp-echo", echoServer);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printCounterRatio("display message to a held browser request vs bare loopback round trip (p50)",
                               "BM_DisplayMessageToHeldBrowserRequest/iterations:2000/manual_time",
                               "BM_BareLoopbackRoundTrip/iterations:2000/manual_time", "p50_us", 1, 3);
    reporter.printCounterRatio("held request answered by its owner vs bare loopback round trip (p50)",
                               "BM_HeldRequestAnsweredDirectly/iterations:2000/manual_time",
                               "BM_BareLoopbackRoundTrip/iterations:2000/manual_time", "p50_us", 1, 3);

    g_echoStop = true;
    echo.reset();
    ::close(g_echoListener);
    setup.queue->stop(5000);
    setup.queue.reset();
    g_setup = nullptr;
    setup.server.reset();
    server->stop();
    QXLD_releaseApiInterface();
    benchmark::Shutdown();
    return 0;
}
