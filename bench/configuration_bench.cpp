// Configuration reads: a name no source holds (all nine searched, the default returned) and a
// name only the last source searched (DCM_CFG) holds, as integer and as text.
#include "ConfigurationMgr/ConfigMgrRegistryBased.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "testing/support/TestDataRoot.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A private data root, set before the registry is first opened and removed at exit.
const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "configbench"});

// Every source key exists and holds some parameters, as on a configured terminal.
ConfigMgrRegistryBased& manager() {
    static ConfigMgrRegistryBased* instance = [] {
        auto* m = new ConfigMgrRegistryBased(std::wstring(g_root.path().begin(), g_root.path().end()) +
                                             L"/Common/BrontheimVoice/Configuration.txt");
        for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
            for (int i = 0; i < 40; ++i) {
                m->setParamValue(source, L"Param" + std::to_wstring(source) + L"_" + std::to_wstring(i),
                                 std::to_wstring(i));
            }
        }
        m->setParamValue(CONFIG_SOURCE_DCM_CFG, L"DeviceLevel", L"42");
        return m;
    }();
    return *instance;
}

void BM_GetIntParamMiss(benchmark::State& state) {
    ConfigMgrRegistryBased& m = manager();
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.getIntParam(L"NoSuchParameter", &value, 7));
    }
    if (value != 7)
        state.SkipWithError("default not returned");
}
BENCHMARK(BM_GetIntParamMiss);

void BM_GetIntParamHitLastSource(benchmark::State& state) {
    ConfigMgrRegistryBased& m = manager();
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.getIntParam(L"DeviceLevel", &value, 7));
    }
    if (value != 42)
        state.SkipWithError("value not found");
}
BENCHMARK(BM_GetIntParamHitLastSource);

void BM_GetStringParamMiss(benchmark::State& state) {
    ConfigMgrRegistryBased& m = manager();
    wchar_t buffer[257];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.getStringParam(L"NoSuchParameter", buffer, L"dflt", sizeof(buffer)));
    }
    if (std::wstring(buffer) != L"dflt")
        state.SkipWithError("default not returned");
}
BENCHMARK(BM_GetStringParamMiss);

void BM_GetStringParamHitLastSource(benchmark::State& state) {
    ConfigMgrRegistryBased& m = manager();
    wchar_t buffer[257];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.getStringParam(L"DeviceLevel", buffer, L"dflt", sizeof(buffer)));
    }
    if (std::wstring(buffer) != L"42")
        state.SkipWithError("value not found");
}
BENCHMARK(BM_GetStringParamHitLastSource);

void BM_SetParamValue(benchmark::State& state) {
    ConfigMgrRegistryBased& m = manager();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.setParamValue(CONFIG_SOURCE_UNIT_CFG, L"Counter", std::to_wstring(i++)));
    }
}
BENCHMARK(BM_SetParamValue);

// The registry calls behind one source of a miss: open the source key, query, close.
void BM_RegistryOneSourceMiss(benchmark::State& state) {
    using namespace DidaruzuDovodoro::OSIL;
    manager();
    for (auto _ : state) {
        RegKey key;
        regOpenKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(CONFIG_SOURCE_UNIT_CFG), key);
        RegValue value;
        benchmark::DoNotOptimize(regQueryValue(key, L"NoSuchParameter", value));
        regCloseKey(key);
    }
}
BENCHMARK(BM_RegistryOneSourceMiss);

} // namespace

BENCHMARK_MAIN();
