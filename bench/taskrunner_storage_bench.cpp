// Installing a task package whose voice-application archive holds 20 MiB of resources (twenty
// 1 MiB files, half of their bytes random so that they deflate as recorded audio does), beside
// Debian's unzip doing the same work on the same package: the package unpacked flat, its archive
// renamed to task.vad, the archive's resources unpacked below it, the previous result removed first.
// The storage writes into a staging folder, syncs every file and swaps the folder into place; the
// ratio of the two is the figure (goal: at most 1.5).
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "bench/BenchRatioReporter.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;
namespace fs = std::filesystem;

namespace {

constexpr size_t RESOURCE_COUNT = 20;
constexpr size_t RESOURCE_BYTES = 1u << 20;

bool runProgram(const std::vector<std::string>& arguments, const std::string& folder = std::string()) {
    SpawnOptions options;
    options.searchPath = true;
    options.workingFolder = folder;
    OSHandle process = spawnProcess(arguments[0], arguments, nullptr, options);
    uint32_t exitCode = 1;
    return process && process->waitFor(INFINITE_WAIT) && getProcessExitCode(process, exitCode) &&
           exitCode == 0;
}

// The package, made once with zip: config.xml and app.vad (application.xml and the resources).
class Package {
public:
    Package() {
        const std::string source = testsupport::makeFreshFolder(m_temp.str() + "/", "source");
        testsupport::writeFile(source + "application.xml", "<application/>");
        uint32_t seed = 12345;
        std::string bytes(RESOURCE_BYTES, '\0');
        for (size_t file = 0; file < RESOURCE_COUNT; ++file) {
            for (size_t i = 0; i < bytes.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                bytes[i] = (i & 1) != 0 ? static_cast<char>(seed >> 24) : static_cast<char>(i >> 9);
            }
            testsupport::writeFile(source + "resources/r" + std::to_string(file) + ".vaf", bytes);
        }
        testsupport::writeFile(source + "config.xml", "<vad-descriptor/>");
        m_ok = runProgram({"zip", "-q", "-r", "-X", "app.vad", "application.xml", "resources"}, source) &&
               runProgram({"zip", "-q", "-X", path(), "config.xml", "app.vad"}, source);
    }
    bool ok() const { return m_ok; }
    std::string path() const { return m_temp.str() + "/package.zip"; }
    std::string folder(const std::string& name) const { return m_temp.str() + "/" + name; }

private:
    testsupport::TempDir m_temp{"taskstorage-bench"};
    bool m_ok = false;
};

Package& package() {
    static Package made;
    return made;
}

void BM_InstallTaskPackage(benchmark::State& state) {
    if (!package().ok()) {
        state.SkipWithError("the package could not be made with zip");
        return;
    }
    TaskStorage storage(fs::path(package().folder("storage")).wstring());
    TaskPackage record;
    record.primaryKey = L"bench";
    record.packageFilePath = fs::path(package().path()).wstring();
    for (auto _ : state)
        storage.installTaskPackage(record);
    if (!fs::exists(fs::path(storage.getTaskDirectory(record)) / "resources" / "r19.vaf"))
        state.SkipWithError("the resources were not installed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RESOURCE_COUNT * RESOURCE_BYTES));
}

// unzip's runs, process starts included, timed by hand.
void BM_DebianUnzip(benchmark::State& state) {
    if (!package().ok()) {
        state.SkipWithError("the package could not be made with zip");
        return;
    }
    const std::string out = package().folder("unzip");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fs::remove_all(out);
        bool ok = runProgram({"unzip", "-q", "-o", "-j", package().path(), "-d", out});
        std::error_code error;
        fs::rename(out + "/app.vad", out + "/task.vad", error);
        ok = ok && !error && runProgram({"unzip", "-q", "-o", out + "/task.vad", "*resources/*", "-d", out});
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("unzip failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RESOURCE_COUNT * RESOURCE_BYTES));
}

} // namespace

BENCHMARK(BM_InstallTaskPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebianUnzip)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("installing 20 MiB of resources / Debian unzip", "BM_InstallTaskPackage",
                        "BM_DebianUnzip/manual_time", 1.5);
    benchmark::Shutdown();
    return 0;
}
