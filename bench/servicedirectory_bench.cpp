// Service directory lookups per second, from 1 to 8 threads, against a directory of host size.
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DidaruzuDovodoro;

struct BenchService : Service {};

// About as many names as a running terminal registers.
constexpr int SERVICE_COUNT = 64;

struct Fixture {
    Fixture()
        : directory(DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
                    std::make_shared<testsupport::SilentLoggerRegistry>()) {
        for (int i = 0; i < SERVICE_COUNT; ++i) {
            names.push_back(L"DidaruzuDovodoro::BenchmarkServiceV" + std::to_wstring(i));
            services.push_back(std::make_shared<BenchService>());
            directory.registerService(names.back(), services.back());
        }
        directory.allowModuleServiceRegistration();
        directory.allowModuleServiceLookup();
    }
    ServiceDirectoryV1Impl directory;
    std::vector<std::wstring> names;
    std::vector<std::shared_ptr<BenchService>> services;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// A lookup as callers make it: find the weak reference and lock it.
void BM_LookupAndLock(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7;
    for (auto _ : state) {
        auto service = f.directory.lookupService(f.names[i % f.names.size()]).lock();
        benchmark::DoNotOptimize(service);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupAndLock)->ThreadRange(1, 8)->UseRealTime();

// Every thread after the same service, as audio code looking up its controller per call.
void BM_LookupSameName(benchmark::State& state) {
    Fixture& f = fixture();
    const std::wstring& name = f.names.front();
    for (auto _ : state) {
        auto service = f.directory.lookupService(name);
        benchmark::DoNotOptimize(service);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupSameName)->ThreadRange(1, 8)->UseRealTime();

// A miss: the failure path without logging.
void BM_LookupMissing(benchmark::State& state) {
    Fixture& f = fixture();
    const std::wstring name = L"DidaruzuDovodoro::NotRegisteredServiceV1";
    for (auto _ : state) {
        auto service = f.directory.lookupService(name);
        benchmark::DoNotOptimize(service);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMissing)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
