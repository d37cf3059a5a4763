// The real memory and volume providers: meminfo parsing and statvfs on a real folder.
#include "Main/Utilities/ResourceProviders.h"
#include "Main/Utilities/tests/TestDataRoot.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <fstream>

using namespace DidaruzuDovodoro::ResourceMonitor;

namespace {

std::string writeMeminfo(const std::string& name, const std::string& text) {
    const std::string path = hostpartstest::testDataRoot() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(MeminfoProviderTest, ReadsTotalAndAvailableInBytes) {
    const std::string path = writeMeminfo("meminfo-large", "MemTotal:       16315880 kB\n"
                                                           "MemFree:          812344 kB\n"
                                                           "MemAvailable:    4194404 kB\n"
                                                           "Buffers:          300000 kB\n");
    MeminfoMemoryStatusProvider provider(path);
    uint64_t total = 1;
    uint64_t available = 1;
    ASSERT_TRUE(provider.query(total, available));
    EXPECT_EQ(total, 16315880ull * 1024);
    EXPECT_EQ(available, 4194404ull * 1024); // above 4 GiB: not cut to 32 bits
}

TEST(MeminfoProviderTest, MissingFieldsOrFileFail) {
    const std::string cases[] = {
        "MemTotal: 1000 kB\nMemFree: 10 kB\n",
        "MemAvailable: 1000 kB\n",
        "MemTotal: lots kB\nMemAvailable: 10 kB\n",
        "MemTotal: 10 MB\nMemAvailable: 10 kB\n",
    };
    int index = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        MeminfoMemoryStatusProvider provider(writeMeminfo("meminfo-" + std::to_string(index++), text));
        uint64_t total = 7;
        uint64_t available = 7;
        EXPECT_FALSE(provider.query(total, available));
        EXPECT_EQ(total, 7u);
        EXPECT_EQ(available, 7u);
    }
    MeminfoMemoryStatusProvider missing(hostpartstest::testDataRoot() + "/no-such-meminfo");
    uint64_t total = 0;
    uint64_t available = 0;
    EXPECT_FALSE(missing.query(total, available));
}

TEST(MeminfoProviderTest, KernelFileIsReadable) {
    MeminfoMemoryStatusProvider provider;
    uint64_t total = 0;
    uint64_t available = 0;
    ASSERT_TRUE(provider.query(total, available));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
}

TEST(StatvfsProviderTest, ReportsTheVolumeOfAFolderAndFailsForBadPaths) {
    const std::string root = hostpartstest::testDataRoot();
    struct statvfs expected {};
    ASSERT_EQ(::statvfs(root.c_str(), &expected), 0);

    StatvfsVolumeSpaceProvider provider;
    uint64_t available = 0;
    uint64_t total = 0;
    ASSERT_TRUE(provider.query(DidaruzuDovodoro::OSIL::widen(root), available, total));
    EXPECT_EQ(total, static_cast<uint64_t>(expected.f_blocks) * expected.f_frsize);
    EXPECT_LE(available, total);

    EXPECT_FALSE(provider.query(L"", available, total));
    EXPECT_FALSE(provider.query(DidaruzuDovodoro::OSIL::widen(root) + L"/missing/folder", available, total));
}

} // namespace
