// Cost of keying an encryptor (key derivation and the 521-block key schedule) and of
// encrypting log lines into Base64 text.
#include "Main/Utilities/DataEncryptionServiceImpl.h"
#include "Main/Utilities/Encryptor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

DidaruzuDovodoro::EncryptionUtils::PassPhraseTables benchTables() {
    DidaruzuDovodoro::EncryptionUtils::PassPhraseTables tables;
    tables.versionPassPhrases = {{L"VXA2100_V3.1.4", L"bench-phrase"}};
    return tables;
}

void BM_EncryptorConstruction(benchmark::State& state) {
    const auto tables = benchTables();
    for (auto _ : state) {
        DidaruzuDovodoro::EncryptionUtils::Encryptor encryptor(L"TERM-0042", L"VXA2100_V3.1.4", tables);
        benchmark::DoNotOptimize(&encryptor);
    }
}
BENCHMARK(BM_EncryptorConstruction);

void BM_Encrypt(benchmark::State& state) {
    const DidaruzuDovodoro::EncryptionUtils::Encryptor encryptor(L"TERM-0042", L"VXA2100_V3.1.4",
                                                                 benchTables());
    const std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        encryptor.encrypt(plain.data(), stream, static_cast<uint32_t>(plain.size()));
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Encrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);

void BM_EncryptToBase64LogLine(benchmark::State& state) {
    DidaruzuDovodoro::DataEncryptionServiceImpl service(nullptr, L"TERM-0042", L"VXA2100_V3.1.4",
                                                        benchTables());
    const std::wstring line(120, L'x');
    std::wstring out;
    for (auto _ : state) {
        service.encryptToBase64(line, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncryptToBase64LogLine);

} // namespace

BENCHMARK_MAIN();
