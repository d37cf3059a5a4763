// Deciphering a script archive of 384 KiB (key schedule included) beside OpenSSL's BF_ecb_encrypt
// deciphering the same bytes under the same key; both must give the same plain bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "LoadableModules/TaskRunner/Archive/ScriptArchiveCipher.h"

#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t ARCHIVE_BYTES = 384 * 1024;
constexpr uint32_t CHECKSUM = 0x8D3A41F2;

std::vector<uint8_t> enciphered() {
    std::vector<uint8_t> bytes(ARCHIVE_BYTES);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

std::vector<uint8_t> opensslDecipher(const std::vector<uint8_t>& source) {
    const unsigned char key[4] = {CHECKSUM >> 24, (CHECKSUM >> 16) & 0xFF, (CHECKSUM >> 8) & 0xFF,
                                  CHECKSUM & 0xFF};
    BF_KEY schedule;
    BF_set_key(&schedule, sizeof key, key);
    std::vector<uint8_t> plain(source.size());
    for (size_t at = 0; at + 8 <= source.size(); at += 8)
        BF_ecb_encrypt(source.data() + at, plain.data() + at, &schedule, BF_DECRYPT);
    return plain;
}

void BM_DecipherScriptArchive(benchmark::State& state) {
    const std::vector<uint8_t> source = enciphered();
    if (Tonewright::decipherScriptArchive(source.data(), source.size(), CHECKSUM) != opensslDecipher(source))
        throw std::logic_error("the script cipher and OpenSSL disagree");
    for (auto _ : state) {
        std::vector<uint8_t> plain =
            Tonewright::decipherScriptArchive(source.data(), source.size(), CHECKSUM);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_OpensslBfEcbDecrypt(benchmark::State& state) {
    const std::vector<uint8_t> source = enciphered();
    for (auto _ : state) {
        std::vector<uint8_t> plain = opensslDecipher(source);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_DecipherScriptArchive)->UseRealTime();
BENCHMARK(BM_OpensslBfEcbDecrypt)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("deciphering python.bin / OpenSSL BF_ecb_encrypt",
                        "BM_DecipherScriptArchive/real_time", "BM_OpensslBfEcbDecrypt/real_time", 2.0);
    benchmark::Shutdown();
    return 0;
}
