// MD5 throughput on a 64 MiB buffer, beside the system's md5sum over the same bytes in a file.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace {

constexpr size_t SIZE = 64u << 20;

const std::vector<unsigned char>& data() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(SIZE);
        uint32_t x = 2463534242u;
        for (auto& c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<unsigned char>(x);
        }
        return b;
    }();
    return bytes;
}

void BM_Md5Digest64MiB(benchmark::State& state) {
    const auto& bytes = data();
    unsigned char digest[16];
    for (auto _ : state) {
        md5Digest(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

// md5sum over a file holding the same bytes (kept in the page cache); the time of each run,
// process start included, is taken by hand.
void BM_SystemMd5sum64MiB(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "md5_bench.bin").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data().data()), static_cast<std::streamsize>(SIZE));
    }
    SpawnOptions options;
    options.searchPath = true;
    options.standardOutput = "/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OSHandle md5sum = spawnProcess("md5sum", {"md5sum", path}, nullptr, options);
        if (!md5sum) {
            state.SkipWithError("md5sum could not be started");
            break;
        }
        uint32_t exitCode = 1;
        const bool ended = md5sum->waitFor(INFINITE_WAIT) && getProcessExitCode(md5sum, exitCode);
        const auto end = std::chrono::steady_clock::now();
        if (!ended || exitCode != 0) {
            state.SkipWithError("md5sum failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

} // namespace

BENCHMARK(BM_Md5Digest64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemMd5sum64MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
