// A 1 MB ODR exchange through the socket transfer threads ("Bsd_sock" and its worker: file read in
// 1024-byte pieces, bounded sends, the reply over PMS) beside a bare loopback send and receive of
// the same bytes, both to the same peer thread that reads the data and waits for the close.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/COMMworkers/COMMWORKERS.h"
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "testing/support/LoopbackListener.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr size_t PAYLOAD = 1024 * 1024;

// Accepts connections and reads each to its end.
class Peer : public DidaruzuDovodoro::OSIL::Thread {
public:
    Peer() : Thread(std::make_shared<DidaruzuDovodoro::NullLogger>(L"bench"), "bench peer") {
        m_listener = testsupport::listenOnLoopback(&port);
    }
    ~Peer() override {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        join(5000);
        ::close(m_listener);
    }
    uint16_t port = 0;

private:
    uint32_t run() override {
        std::string buffer(65536, '\0');
        while (!m_stop) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                break;
            while (::recv(connection, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::close(connection);
        }
        return 0;
    }
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
};

Peer* g_peer = nullptr;
uint16_t g_node = PMS_INVALID_ID_NUM;
uint16_t g_socketId = PMS_INVALID_ID_NUM;

void BM_OdrThroughSocketWorker(benchmark::State& state) {
    const std::wstring port = std::to_wstring(g_peer->port);
    for (auto _ : state) {
        if (BSDSOCK_sendCommand(g_socketId, L"127.0.0.1", port.c_str(), L"odr.bin", nullptr, 30, 0) != 1) {
            state.SkipWithError("request not sent");
            break;
        }
        PMS_MSG_HEADER header{};
        COMM_WORKER_REPLY reply{};
        if (PMS_receiveRaw(g_node, &header, &reply, 30000) != PMS_SUCCESS || reply.status != 1) {
            state.SkipWithError(("transfer failed: " + std::to_string(reply.status)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PAYLOAD));
}
BENCHMARK(BM_OdrThroughSocketWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSocketSendReceive(benchmark::State& state) {
    const std::string data(PAYLOAD + 1, 'o');
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(g_peer->port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t count =
                ::send(fd, data.data() + sent, std::min<size_t>(1024, data.size() - sent), 0);
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
        ::shutdown(fd, SHUT_WR);
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PAYLOAD));
}
BENCHMARK(BM_BareSocketSendReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char folderTemplate[] = "/tmp/socket-transfer-bench-XXXXXX";
    const std::string folder = std::string(::mkdtemp(folderTemplate)) + "/";
    std::filesystem::create_directories(folder + "Ram");
    ::setenv("BRONTHEIM_HOME", folder.c_str(), 1);
    std::ofstream(folder + "Ram/odr.bin", std::ios::binary) << std::string(PAYLOAD, 'o');

    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    VextrelApplication::setCurrentApiInterface(record);
    VextrelApplication::acquireModule();
    const std::wstring base = DidaruzuDovodoro::OSIL::widen(folder);
    VextrelApplication::currentModule()->setDirectories(base, base + L"Ram/", base, base);
    Vextrel::Filesys::resetLocationCache();
    DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    // The reachability probe (the COMM API's ICMP echo) is not part of the exchange measured here.
    Vextrel::CommWorkers::setHostChecks(
        {[](const std::wstring&) { return true; }, [](in_addr) { return true; }});
    // Transfer data logged by its first line only, as on a terminal in service (the default logs
    // every byte, 60 characters a line).
    getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(L"printOdrLutData"),
                                  std::wstring(L"0"));
    PMS_connect("V_COMM", 64, &g_node);
    BSDSOCK_startThread();
    PMS_MSG_HEADER header{};
    COMM_WORKER_REPLY reply{};
    if (PMS_receiveRaw(g_node, &header, &reply, 10000) != PMS_SUCCESS || reply.status != 1) {
        std::fprintf(stderr, "socket thread did not start\n");
        return 1;
    }
    g_socketId = reply.workerId;
    Peer peer;
    peer.start();
    g_peer = &peer;

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("1 MB ODR through the socket worker / bare socket",
                        "BM_OdrThroughSocketWorker/real_time", "BM_BareSocketSendReceive/real_time", 2);

    g_peer = nullptr;
    BSDSOCK_stopThread(10000);
    PMS_disconnect(g_node);
    DidaruzuDovodoro::setPmsService(nullptr);
    VextrelApplication::releaseModule();
    QXLD_releaseApiInterface();
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
