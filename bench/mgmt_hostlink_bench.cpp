// A 256 MiB resource downloaded into a file by the resource manager, beside a bare
// curl_easy_perform writing the same reply of the same fake server to a file (goal: at least 90%
// of its speed); and a 256 KiB log batch cleaned message by message, beside the bare conversion of
// the same messages to UTF-8 (goal: at most 2 times its time).
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "bench/BenchRatioReporter.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/Files.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr size_t DOWNLOAD_BYTES = 256u << 20;

class ConnectedEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override {
        if (key != L"Radio.MediaConnectStatus")
            return false;
        value = L"connected";
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {L"Radio.MediaConnectStatus"}; }
};

class NoRetry : public Vextrel::Retry {
public:
    bool retry(int32_t, int32_t) override { return false; }
};

struct Setup {
    Setup() {
        std::ofstream(folder / "big.bin", std::ios::binary)
            .write(std::string(DOWNLOAD_BYTES, 'x').data(), static_cast<std::streamsize>(DOWNLOAD_BYTES));
        testsupport::FakeMgmtServer::Options options;
        options.folder = folder.str();
        options.files = folder.str();
        server = std::make_unique<testsupport::FakeMgmtServer>(options);
        record->environmentService = environment;
        VextrelApplication::setCurrentApiInterface(record);
    }
    std::string url() const { return server->url("/r?file=big.bin"); }
    std::string target() const { return folder / "target.bin"; }

    testsupport::TempDir folder{"hostlink-bench"};
    std::unique_ptr<testsupport::FakeMgmtServer> server;
    std::shared_ptr<ConnectedEnvironment> environment = std::make_shared<ConnectedEnvironment>();
    std::shared_ptr<VextrelApplication::ApiInterface> record =
        std::make_shared<VextrelApplication::ApiInterface>();
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_GetToFile(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        NoRetry retry;
        Vextrel::FileWriter writer(DidaruzuDovodoro::OSIL::widen(s.target()), nullptr);
        Vextrel::HttpResourceMgrRequest request(s.url(), nullptr);
        if (!request.Get(retry, writer) || writer.bytesWritten() != DOWNLOAD_BYTES)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DOWNLOAD_BYTES));
}

size_t writeToFd(char* data, size_t size, size_t count, void* fd) {
    return static_cast<size_t>(::write(*static_cast<int*>(fd), data, size * count));
}

void BM_BareCurlToFile(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        int fd = ::open(s.target().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, s.url().c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFd);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DOWNLOAD_BYTES));
}

// Messages of about 100 characters, with a tab, brackets and non-ASCII text, 256 KiB in all.
const std::vector<std::wstring>& messages() {
    static const std::vector<std::wstring> list = [] {
        std::vector<std::wstring> result;
        size_t bytes = 0;
        for (int i = 0; bytes < Vextrel::HCSendLogData::BATCH_BYTES - 1024; ++i) {
            std::wstring line = L"12:00:0" + std::to_wstring(i % 10) + L"\tVCMS: request " +
                                std::to_wstring(i) +
                                L" answered [ok]] caf\u00e9 and a little more text to fill the line";
            bytes += DidaruzuDovodoro::OSIL::narrow(line).size() + 2;
            result.push_back(std::move(line));
        }
        return result;
    }();
    return list;
}

void BM_CleanBatch(benchmark::State& state) {
    std::vector<wchar_t> buffer(Vextrel::HCSendLogData::MESSAGE_CHARS);
    std::string batch;
    batch.reserve(Vextrel::HCSendLogData::BATCH_BYTES);
    for (auto _ : state) {
        batch.clear();
        for (const std::wstring& message : messages()) {
            std::copy(message.begin(), message.end(), buffer.begin());
            buffer[message.size()] = L'\0';
            Vextrel::HCSendLogData::appendCleaned(batch, buffer.data());
        }
        benchmark::DoNotOptimize(batch.data());
    }
}

void BM_NarrowAlone(benchmark::State& state) {
    std::string batch;
    batch.reserve(Vextrel::HCSendLogData::BATCH_BYTES);
    for (auto _ : state) {
        batch.clear();
        for (const std::wstring& message : messages())
            batch += DidaruzuDovodoro::OSIL::narrow(message);
        benchmark::DoNotOptimize(batch.data());
    }
}

BENCHMARK(BM_GetToFile)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BareCurlToFile)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_CleanBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NarrowAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("256 MiB Get to a file beside bare curl_easy_perform", "BM_GetToFile/iterations:4",
                        "BM_BareCurlToFile/iterations:4", 1.0 / 0.9);
    reporter.printRatio("cleaning a 256 KiB log batch beside a bare narrow", "BM_CleanBatch",
                        "BM_NarrowAlone", 2.0);
    benchmark::Shutdown();
    return 0;
}
