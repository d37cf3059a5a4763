// Import of a 4 MiB operator template package (unpacking the operator's entry from "template.zip"
// in the RAM folder and moving it into flash) beside minizip extracting the same entry and one
// rename. The RAM folder is a RAM file system as on the terminal (/dev/shm), flash beside it so
// that both moves are a rename; the import's one sync of the unpacked file then costs what it
// costs there.
#include "bench/BenchRatioReporter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/VoiceClientTemplateUtilitiesImpl.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "testing/support/TestDataRoot.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t PACKAGE_BYTES = 4u << 20;

const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "templatebench"});

const std::string& folders() {
    static const std::string base = "/dev/shm/templatebench-" + std::to_string(::getpid()) + "/";
    return base;
}
std::string ram() {
    return folders() + "Ram/";
}
std::string flash() {
    return folders() + "Common/";
}
std::string package() {
    return g_root.folder() + "package.zip";
}

// The module's folders on the data root and a package with the entry "1234_": the UTF-8 version
// word, then bytes that deflate to about half.
void prepare() {
    for (const char* folder : {"Common", "Ram", "Unpack", "Modules"})
        fs::create_directories(folders() + folder);
    fs::create_directories(g_root.folder() + "Source");
    VextrelApplication::setCurrentApiInterface(std::make_shared<VextrelApplication::ApiInterface>());
    VextrelApplication::acquireModule();
    const std::wstring base = DidaruzuDovodoro::OSIL::widen(folders());
    VextrelApplication::currentModule()->setDirectories(base + L"Common/", base + L"Ram/", base + L"Unpack/",
                                                        base + L"Modules/");
    Vextrel::Filesys::resetLocationCache();
    RECOG_setCodePage(65001);

    std::string bytes("\x1C\x20\xEF\xBE", 4);
    std::mt19937 random(7);
    while (bytes.size() < PACKAGE_BYTES)
        bytes.push_back(static_cast<char>(random() % 16));
    const std::string entry = g_root.folder() + "Source/1234_";
    std::ofstream(entry, std::ios::binary) << bytes;
    DidaruzuDovodoro::ZipFile::create({DidaruzuDovodoro::OSIL::widen(entry)}, package(), false);
}

void placePackage() {
    fs::copy_file(package(), ram() + "template.zip", fs::copy_options::overwrite_existing);
    fs::remove(flash() + "1234_.mt2");
}

void BM_TemplateImport(benchmark::State& state) {
    VoiceClientTemplateUtilitiesImpl templates;
    for (auto _ : state) {
        state.PauseTiming();
        placePackage();
        state.ResumeTiming();
        if (!templates.importOperatorTemplates(L"1234", L".bt2"))
            state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_BYTES));
}

void BM_MinizipExtractAndRename(benchmark::State& state) {
    std::vector<char> buffer(64u << 10);
    for (auto _ : state) {
        state.PauseTiming();
        placePackage();
        state.ResumeTiming();
        unzFile zip = unzOpen64((ram() + "template.zip").c_str());
        const std::string unpacked = ram() + "1234_";
        FILE* out = nullptr;
        if (zip != nullptr && unzLocateFile(zip, "1234_", 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK &&
            (out = std::fopen(unpacked.c_str(), "wb")) != nullptr) {
            for (int n;
                 (n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
                std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
            std::fclose(out);
            unzCloseCurrentFile(zip);
        }
        if (zip != nullptr)
            unzClose(zip);
        if (out == nullptr || std::rename(unpacked.c_str(), (flash() + "1234_.mt2").c_str()) != 0)
            state.SkipWithError("extraction failed");
        fs::remove(ram() + "template.zip");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_BYTES));
}

BENCHMARK(BM_TemplateImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinizipExtractAndRename)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    prepare();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("4 MiB template.zip import / minizip extraction and rename", "BM_TemplateImport",
                        "BM_MinizipExtractAndRename", 1.3);
    fs::remove_all(folders());
    benchmark::Shutdown();
    return 0;
}
