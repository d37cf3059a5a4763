// The library's queriables on a module with flash and RAM folders: task files found RAM first,
// named files found only inside the two folders (names from the PC that reach out are refused).
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "lib_vextrel/CIA/CIA.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class CiaQueriablesTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        VextrelApplication::acquireModule();
        fs::create_directories(flash);
        fs::create_directories(ram);
        VextrelApplication::currentModule()->setDirectories(
            DidaruzuDovodoro::OSIL::widen(flash.string() + "/"),
            DidaruzuDovodoro::OSIL::widen(ram.string() + "/"),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Unpack/").string()),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Modules/").string()));
        for (const fs::path& file :
             {flash / "task.zip", flash / "task.tas", ram / "task.zip", ram / "task.vcf", ram / "named.bin",
              flash / "named.bin", flash / "flashonly.bin", base.path() / "secret.txt"})
            std::ofstream(file) << "x";
    }
    void TearDown() override {
        VextrelApplication::releaseModule();
        BridgeTest::TearDown();
    }
    // The slot's answer, starting from "Unavailable".
    template <class Slot> std::string answer(Slot slot) {
        char buffer[261] = "Unavailable";
        slot(buffer, sizeof buffer);
        return buffer;
    }
    static bool same(const std::string& answer, const fs::path& expected) {
        return fs::exists(answer) && fs::equivalent(answer, expected);
    }

    testsupport::TempDir base;
    fs::path flash = base.path() / "Flash";
    fs::path ram = base.path() / "Ram";
    VextrelCIAQueriablesInterfaceImpl queriables;
};

TEST_F(CiaQueriablesTest, TaskFilesAreLookedForInRamThenFlashAndTasBeforeZip) {
    EXPECT_TRUE(
        same(answer([&](char* b, size_t n) { queriables.getTaskPackageFile(b, n); }), flash / "task.tas"))
        << "a .tas in flash comes before a .zip in RAM";
    EXPECT_TRUE(same(answer([&](char* b, size_t n) { queriables.getTaskConfigurationFile(b, n); }),
                     ram / "task.vcf"));
    EXPECT_EQ("Unavailable", answer([&](char* b, size_t n) { queriables.getTaskEmbeddedFile(b, n); }));
    fs::remove(flash / "task.tas");
    EXPECT_TRUE(
        same(answer([&](char* b, size_t n) { queriables.getTaskPackageFile(b, n); }), ram / "task.zip"));
}

TEST_F(CiaQueriablesTest, NamedFilesStayInsideTheFlashAndRamFolders) {
    const auto named = [&](const char* name) {
        return answer([&](char* b, size_t n) { queriables.getNamedFile(name, b, n); });
    };
    EXPECT_TRUE(same(named("named.bin"), ram / "named.bin")) << "RAM first";
    EXPECT_TRUE(same(named("flashonly.bin"), flash / "flashonly.bin"));
    for (const char* outside : {"../secret.txt", "..", "/etc/passwd", "sub/../../secret.txt",
                                "..\\secret.txt", "Ram/../../secret.txt", "", "missing.bin"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ("Unavailable", named(outside));
    }
    EXPECT_EQ("", answer([&](char* b, size_t n) { queriables.getSecondNamedFile("named.bin", b, n); }));
}

} // namespace
