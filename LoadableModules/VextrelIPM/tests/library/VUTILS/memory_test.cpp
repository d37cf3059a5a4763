// SYSMEM: the memory status from a fixture meminfo (saturated 32-bit record, full-width report),
// sized blocks, CRC-16 check values and the sample amplifier.
#include "lib_vextrel/VUTILS/CRC16.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/VUTILS/Samples.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

std::string writeFixture(const std::string& name, const std::string& text) {
    const std::string path = testsupport::processDataRoot().folder() + name;
    std::ofstream(path) << text;
    return path;
}

// 16 GiB of RAM with 6 GiB available and 2 GiB of swap, half free: every byte count passes 32 bits.
const char* const kLargeMeminfo = "MemTotal:       16777216 kB\n"
                                  "MemFree:         1048576 kB\n"
                                  "MemAvailable:    6291456 kB\n"
                                  "SwapTotal:       2097152 kB\n"
                                  "SwapFree:        1048576 kB\n";

class MemoryStatusTest : public bridgetest::BridgeTest {
protected:
    void TearDown() override {
        Vextrel::Sysmem::setMeminfoPath("");
        BridgeTest::TearDown();
    }
};

TEST_F(MemoryStatusTest, LargeValuesSaturateInTheRecordAndStayExactInTheReport) {
    Vextrel::Sysmem::setMeminfoPath(writeFixture("meminfo-large", kLargeMeminfo));
    SYSMEM_MEMORY_STATUS status{};
    ASSERT_TRUE(SYSMEM_getMemoryStatus(&status));
    EXPECT_EQ(63u, status.memoryLoad); // 100 - 6/16*100 (integer)
    EXPECT_EQ(0xFFFFFFFFu, status.totalPhysical);
    EXPECT_EQ(0xFFFFFFFFu, status.availablePhysical);
    EXPECT_EQ(0xFFFFFFFFu, status.usedPhysical);
    EXPECT_EQ(0xFFFFFFFFu, status.totalVirtual);
    EXPECT_EQ(37u, SYSMEM_getFreePercent());

    Vextrel::Sysmem::MemoryStatus64 full;
    ASSERT_TRUE(Vextrel::Sysmem::readMeminfo(writeFixture("meminfo-large", kLargeMeminfo), full));
    EXPECT_EQ(18ull << 30, full.totalVirtual);
    EXPECT_EQ(7ull << 30, full.availableVirtual);

    SYSMEM_logMemoryStatus();
    const auto lines = fieldDebug->texts(LOG_LEVEL_INFO);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"RAM (heap): Load 63%, Avail 6291456K, Used 10485760K", lines[0]);
}

TEST_F(MemoryStatusTest, SmallMachineAndBadFiles) {
    Vextrel::Sysmem::setMeminfoPath(
        writeFixture("meminfo-small", "MemTotal: 2048 kB\nMemAvailable: 512 kB\n"));
    SYSMEM_MEMORY_STATUS status{};
    ASSERT_TRUE(SYSMEM_getMemoryStatus(&status));
    EXPECT_EQ(2097152u, status.totalPhysical);
    EXPECT_EQ(2097152u, status.totalVirtual);
    EXPECT_EQ(75u, status.memoryLoad);
    EXPECT_EQ(524288u, status.availablePhysical);
    EXPECT_EQ(1572864u, status.usedPhysical);
    EXPECT_EQ(524288u, SYSMEM_getAvailablePhysical());

    for (const char* text :
         {"MemTotal: 2048 kB\n", "MemAvailable: 5 kB\n", "MemTotal: 0 kB\nMemAvailable: 0 kB\n",
          "MemTotal: 12 MB\nMemAvailable: 5 kB\n"}) {
        Vextrel::Sysmem::setMeminfoPath(writeFixture("meminfo-bad", text));
        status.memoryLoad = 7;
        EXPECT_FALSE(SYSMEM_getMemoryStatus(&status)) << text;
        EXPECT_EQ(0u, status.memoryLoad) << text;
    }
    Vextrel::Sysmem::setMeminfoPath(testsupport::processDataRoot().folder() + "no-such-file");
    EXPECT_FALSE(SYSMEM_getMemoryStatus(&status));
    EXPECT_EQ(-1, SYSMEM_getHeadroom());
    bool crt = false;
    SYSMEM_isCrtAllocation(&crt);
    EXPECT_TRUE(crt);
}

TEST(SizedBlockTest, HeaderKeepsTheSizeAcrossResizes) {
    auto* data = static_cast<unsigned char*>(SYSMEM_allocSized(10));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % alignof(std::max_align_t));
    EXPECT_EQ(10u, SYSMEM_sizeOfSized(data));
    std::memcpy(data, "0123456789", 10);
    data = static_cast<unsigned char*>(SYSMEM_reallocSized(data, 100));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(100u, SYSMEM_sizeOfSized(data));
    EXPECT_EQ(0, std::memcmp(data, "0123456789", 10));
    SYSMEM_freeSized(data);

    auto* zeroed = static_cast<unsigned char*>(SYSMEM_callocSized(4, 8));
    ASSERT_NE(nullptr, zeroed);
    EXPECT_EQ(32u, SYSMEM_sizeOfSized(zeroed));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, zeroed[i]);
    SYSMEM_freeSized(zeroed);
    SYSMEM_freeSized(nullptr);
    // A size the 32-bit header cannot hold is refused rather than cut.
    EXPECT_EQ(nullptr, SYSMEM_allocSized(size_t(1) << 33));
    EXPECT_EQ(nullptr, SYSMEM_callocSized(size_t(1) << 31, 4));
    EXPECT_EQ(nullptr, SYSMEM_callocSized(SIZE_MAX, 2));
}

TEST(Crc16Test, CheckValuesAndWordForm) {
    // CRC-16/BUYPASS check value.
    const char* check = "123456789";
    uint16_t crc = 0;
    EXPECT_EQ(0xFEE8, CRC16_updateBytes(&crc, reinterpret_cast<const uint8_t*>(check), 9));
    EXPECT_EQ(0xFEE8, crc);
    // Continuing from a value equals one pass.
    uint16_t split = 0;
    CRC16_updateBytes(&split, reinterpret_cast<const uint8_t*>(check), 4);
    CRC16_updateBytes(&split, reinterpret_cast<const uint8_t*>(check) + 4, 5);
    EXPECT_EQ(0xFEE8, split);
    // One word 0x3132 is the bytes 0x31, 0x32 (high byte first); 3 bytes process one word.
    const uint16_t words[] = {0x3132, 0x3334};
    uint16_t fromWords = 0;
    CRC16_update(&fromWords, words, 3);
    uint16_t fromBytes = 0;
    const uint8_t bytes[] = {0x31, 0x32};
    CRC16_updateBytes(&fromBytes, bytes, 2);
    EXPECT_EQ(fromBytes, fromWords);
    EXPECT_NE(0, fromWords);
    // A non-zero start value changes the result.
    uint16_t seeded = 0xFFFF;
    EXPECT_NE(0xFEE8, CRC16_updateBytes(&seeded, reinterpret_cast<const uint8_t*>(check), 9));
}

TEST(BoostSamplesTest, GainsAndLimits) {
    struct Case {
        int32_t decibels;
        int16_t in;
        int16_t out;
    };
    const Case cases[] = {
        {6, 20000, 32767}, {6, -20000, -32767}, {6, 1000, 1995}, {3, 1000, 1412},  {9, 1000, 2818},
        {9, -1000, -2819}, {3, -32768, -32767}, {0, 1234, 1234}, {12, 1234, 1234},
    };
    for (const Case& c : cases) {
        int16_t sample = c.in;
        SYSAUDIO_boostSamples(&sample, 1, c.decibels);
        EXPECT_EQ(c.out, sample) << c.decibels << " dB on " << c.in;
    }
}

} // namespace
