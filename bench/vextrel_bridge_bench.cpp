// A bridge getter (the record for the call, one locked entry, the exception frame) from 1 and 16
// threads, beside a bare weak_ptr::lock, the same virtual call and the same comparison of its
// answer, and the ratio of the two; the record's own load is timed alone.
#include "bench/BenchRatioReporter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Answers at once, so the runs measure the way to the service and not the service.
class ConstantEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring&, std::wstring& value) override {
        value.assign(L"connected");
        return true;
    }
    void getKeys(std::vector<std::wstring>&) override {}
};

std::shared_ptr<ConstantEnvironment> g_environment = std::make_shared<ConstantEnvironment>();
std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> g_entry = g_environment;

void BM_BridgeGetter(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(QXLD_GetMediaConnectStatus());
}

void BM_BareLockAndCall(benchmark::State& state) {
    const std::wstring key = L"Radio.MediaConnectStatus";
    for (auto _ : state) {
        bool connected = false;
        if (const auto environment = g_entry.lock()) {
            std::wstring status;
            environment->getValue(key, status);
            connected = DidaruzuDovodoro::OSIL::equalsNoCase(status, L"connected");
        }
        benchmark::DoNotOptimize(connected);
    }
}

void BM_RecordLoad(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(VextrelApplication::currentApiInterface());
}
BENCHMARK(BM_RecordLoad)->Threads(1)->Threads(16)->UseRealTime();

BENCHMARK(BM_BridgeGetter)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareLockAndCall)->Threads(1)->Threads(16)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    record->environmentService = g_environment;
    VextrelApplication::setCurrentApiInterface(record);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* threads : {"threads:1", "threads:16"}) {
        const std::string suffix = std::string("/real_time/") + threads;
        reporter.printRatio(std::string("bridge getter / bare lock and call, ") + threads,
                            "BM_BridgeGetter" + suffix, "BM_BareLockAndCall" + suffix, 2);
    }
    QXLD_releaseApiInterface();
    benchmark::Shutdown();
    return 0;
}
