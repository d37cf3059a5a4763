// A 64 MiB profile downloaded by the resource manager into the profile writer (progress reports
// through a profile-load item included), beside a bare curl_easy_perform copying the same reply
// of the same fake server into memory (goal: at least 90% of its speed).
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadFileWriter.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadRetry.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "bench/BenchRatioReporter.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/Files.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <tinyxml2.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr size_t PROFILE_BYTES = 64u << 20;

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

bool ignoreReport(const std::shared_ptr<Vextrel::ActionItem>& item) {
    item->setReported(true);
    return true;
}

struct Setup {
    Setup() {
        std::ofstream(folder / "profile.vrg", std::ios::binary)
            .write(std::string(PROFILE_BYTES, 'v').data(), static_cast<std::streamsize>(PROFILE_BYTES));
        testsupport::FakeMgmtServer::Options options;
        options.folder = folder.str();
        options.files = folder.str();
        server = std::make_unique<testsupport::FakeMgmtServer>(options);
        record->environmentService = environment;
        VextrelApplication::setCurrentApiInterface(record);
        Vextrel::ActionItem::setReporter(&ignoreReport);
        tinyxml2::XMLDocument document;
        document.Parse("<actionQueue><actionItem id=\"1\" type=\"loadProfile\"><status>new</status>"
                       "<loadProfile/></actionItem></actionQueue>");
        items = Vextrel::parseActionQueue(*document.RootElement());
        item = std::dynamic_pointer_cast<Vextrel::LoadFirmwareActionItem>(items->front()->getContent());
    }
    std::string url() const { return server->url("/r?file=profile.vrg"); }

    testsupport::TempDir folder{"profile-bench"};
    std::unique_ptr<testsupport::FakeMgmtServer> server;
    std::shared_ptr<ConnectedEnvironment> environment = std::make_shared<ConnectedEnvironment>();
    std::shared_ptr<VextrelApplication::ApiInterface> record =
        std::make_shared<VextrelApplication::ApiInterface>();
    std::shared_ptr<Vextrel::ActionItemList> items;
    std::shared_ptr<Vextrel::LoadFirmwareActionItem> item;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_GetToProfileWriter(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        Vextrel::ProfileLoadRetry retry(nullptr);
        Vextrel::ProfileLoadFileWriter writer(PROFILE_BYTES, nullptr, s.item.get());
        Vextrel::HttpResourceMgrRequest request(s.url(), nullptr);
        if (!request.Get(retry, writer) || static_cast<size_t>(writer.getBytesWritten()) != PROFILE_BYTES)
            state.SkipWithError("download failed");
        benchmark::DoNotOptimize(writer.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PROFILE_BYTES));
}

struct Memory {
    std::vector<char> bytes;
    size_t used = 0;
};

size_t copyToMemory(char* data, size_t size, size_t count, void* target) {
    auto* memory = static_cast<Memory*>(target);
    const size_t length = size * count;
    if (memory->used + length > memory->bytes.size())
        return 0;
    std::memcpy(memory->bytes.data() + memory->used, data, length);
    memory->used += length;
    return length;
}

void BM_BareCurlToMemory(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        Memory memory;
        memory.bytes.resize(PROFILE_BYTES + 2048);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, s.url().c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, copyToMemory);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &memory);
        if (curl_easy_perform(curl) != CURLE_OK || memory.used != PROFILE_BYTES)
            state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(memory.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PROFILE_BYTES));
}

BENCHMARK(BM_GetToProfileWriter)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareCurlToMemory)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("64 MiB profile into the profile writer beside bare curl_easy_perform into memory",
                        "BM_GetToProfileWriter/iterations:10", "BM_BareCurlToMemory/iterations:10",
                        1.0 / 0.9);
    benchmark::Shutdown();
    return 0;
}
