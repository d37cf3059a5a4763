// Serial ports over pty pairs: throughput at 115200 settings, scan-to-listener latency, and the
// CPU the monitor threads of idle open ports use (reported as counters, from getrusage).
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const CommChannelConfig LINE{{L"Baud", L"115200"},
                             {L"Parity", L"NONE"},
                             {L"WordLen", L"8"},
                             {L"StopBits", L"1"},
                             {L"WriteUntilComplete", L"YES"}};

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void BM_SerialThroughput115200(benchmark::State& state) {
    serialtest::PtyPeer peer;
    SerialPortMgr::SerialChannelOptions options;
    options.devicePath = peer.slavePath();
    SerialPortMgr::CommChannelSerial channel(std::make_shared<serialtest::RecordingLogger>(), L"COM1:",
                                             options);
    channel.setConfig(LINE);
    if (!channel.waitForOpen(3000)) {
        state.SkipWithError("port did not open");
        return;
    }
    const std::string block(size_t(state.range(0)), 'P');
    for (auto _ : state) {
        std::thread reader([&] { benchmark::DoNotOptimize(peer.read(block.size())); });
        channel.send(reinterpret_cast<const unsigned char*>(block.data()), int(block.size()));
        reader.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SerialThroughput115200)->Arg(256)->Arg(64 << 10)->UseRealTime();

class LatencyListener : public ScannerEventListenerV1 {
public:
    void scanReceived(const std::wstring&) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++scans;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    int scans = 0;
};

// From the peer's last byte to scanReceived; the channel's 250 ms read time-out dominates.
void BM_ScanToListenerLatency(benchmark::State& state) {
    serialtest::PtyPeer peer;
    auto logger = std::make_shared<serialtest::RecordingLogger>();
    auto directory = serialtest::makeServiceDirectory();
    auto registry = std::make_shared<CommChannelMgr::CommChannelMgr>(logger, directory,
                                                                     std::map<std::wstring, std::wstring>{});
    directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
    SerialPortMgr::SerialChannelOptions options;
    options.devicePath = peer.slavePath();
    auto port = std::make_shared<SerialPortMgr::CommChannelSerial>(logger, L"COM1:", options);
    registry->addCommChannel(L"COM1:", port);
    registry->addProxyPorts({L"Barcode"});
    registry->mapVirtualToPhysical({{L"Barcode", L"COM1:"}});
    auto listener = std::make_shared<LatencyListener>();
    {
        auto scanner = std::make_shared<SerialScanner::SerialScannerServiceV1Impl>(
            logger, directory, std::map<std::wstring, std::wstring>{{L"Baud", L"9600"}});
        scanner->registerScannerListener(listener);
        scanner->selectDefaultScanningDevice(L"Barcode");
        port->waitForOpen(3000);
        int expected = 0;
        for (auto _ : state) {
            scanner->startScan();
            peer.write("0123456789\r\n");
            std::unique_lock<std::mutex> lock(listener->mutex);
            listener->cv.wait_for(lock, std::chrono::seconds(2), [&] { return listener->scans > expected; });
            expected = listener->scans;
        }
    }
    directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(registry));
}
BENCHMARK(BM_ScanToListenerLatency)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// Open ports whose monitor threads wait for work: the process should use next to no CPU.
void BM_MonitorIdleCpu(benchmark::State& state) {
    std::vector<std::unique_ptr<serialtest::PtyPeer>> peers;
    std::vector<std::unique_ptr<SerialPortMgr::CommChannelSerial>> ports;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<serialtest::PtyPeer>());
        SerialPortMgr::SerialChannelOptions options;
        options.devicePath = peers.back()->slavePath();
        ports.push_back(std::make_unique<SerialPortMgr::CommChannelSerial>(
            std::make_shared<serialtest::RecordingLogger>(), L"COM" + std::to_wstring(i + 1) + L":",
            options));
        ports.back()->setConfig(LINE);
        ports.back()->waitForOpen(3000);
    }
    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpuMs += processCpuMs() - cpuStart;
        wallMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["idle_cpu_ms"] = cpuMs;
    state.counters["cpu_percent"] = wallMs > 0 ? 100.0 * cpuMs / wallMs : 0;
}
BENCHMARK(BM_MonitorIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
