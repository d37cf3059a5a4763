// Registry reads per second: a missing and a present value, through an open key and through
// the one-call helpers that open and close the key each time; opening a key by its path; and
// the skewed clock.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace DidaruzuDovodoro::OSIL;

namespace {

const wchar_t* const KEY = L"Software\\BrontheimVoice\\CONFIG_PARAMS";

// A scratch database with a few hundred values beside the ones read.
class Scratch {
public:
    Scratch() {
        regUseDatabase(m_dir.str() + "/registry.db");
        RegKey key;
        regCreateKey(HKEY_LOCAL_MACHINE, KEY, key);
        for (int i = 0; i < 300; ++i)
            regSetString(key, L"Param" + std::to_wstring(i), L"value " + std::to_wstring(i), false);
        regSetDword(key, L"Present", 1234);
        regCloseKey(key);
        SetReferenceTime(static_cast<uint32_t>(std::time(nullptr)));
    }
    ~Scratch() {
        // Let go of the database before its folder goes.
        regUseDatabase(m_dir.str() + "/unused.db");
    }

private:
    testsupport::TempDir m_dir{"registry_bench"};
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void queryOpenKey(benchmark::State& state, const wchar_t* name, uint32_t expected) {
    scratch();
    RegKey key;
    regOpenKey(HKEY_LOCAL_MACHINE, KEY, key);
    for (auto _ : state) {
        uint32_t value = 0;
        uint32_t size = 4;
        const uint32_t err = regQueryValue(key, name, nullptr, &value, &size);
        if (err != expected)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(value);
    }
    regCloseKey(key);
    state.SetItemsProcessed(state.iterations());
}

void readHelper(benchmark::State& state, const wchar_t* name, uint32_t expected) {
    scratch();
    for (auto _ : state) {
        uint32_t value = 0;
        if (readRegistryDword(HKEY_LOCAL_MACHINE, KEY, name, value) != expected)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QueryMissingValue(benchmark::State& state) {
    queryOpenKey(state, L"NoSuchParam", OS_ERROR_FILE_NOT_FOUND);
}
void BM_QueryPresentValue(benchmark::State& state) {
    queryOpenKey(state, L"Present", 0);
}
void BM_ReadRegistryDwordMissing(benchmark::State& state) {
    readHelper(state, L"NoSuchParam", OS_ERROR_PATH_NOT_FOUND);
}
void BM_ReadRegistryDwordPresent(benchmark::State& state) {
    readHelper(state, L"Present", 0);
}

void BM_OpenAndCloseKey(benchmark::State& state) {
    scratch();
    for (auto _ : state) {
        RegKey key;
        if (regOpenKey(HKEY_LOCAL_MACHINE, KEY, key) != 0)
            state.SkipWithError("open failed");
        regCloseKey(key);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetCurrentTime(benchmark::State& state) {
    scratch();
    for (auto _ : state)
        benchmark::DoNotOptimize(getCurrentTime());
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_QueryMissingValue);
BENCHMARK(BM_QueryPresentValue);
BENCHMARK(BM_ReadRegistryDwordMissing);
BENCHMARK(BM_ReadRegistryDwordPresent);
BENCHMARK(BM_OpenAndCloseKey);
BENCHMARK(BM_GetCurrentTime);

BENCHMARK_MAIN();
