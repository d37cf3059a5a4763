// The library's queriables on a module with flash and RAM folders: task files found RAM first,
// named files found only inside the two folders (names from the PC that reach out are refused).
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "lib_vextrel/CIA/CiaInternal.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
// Asks the queriables for files laid out in real folders under a temporary base. The fixture
// points the current module at those folders, and answer() hands each slot a buffer preloaded with
// "Unavailable", so a slot that finds nothing shows as unchanged text, while same() compares a
// found path with the expected file. The last test goes through CIA_query instead and collects the
// replies in a list that an event listener fills.
const auto& g_root = testsupport::processDataRoot();

class CiaQueriablesTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The module has to be acquired before setDirectories is called on the current one;
        // TearDown releases it again.
        VextrelApplication::acquireModule();
        fs::create_directories(flash);
        fs::create_directories(ram);
        VextrelApplication::currentModule()->setDirectories(
            DidaruzuDovodoro::OSIL::widen(flash.string() + "/"),
            DidaruzuDovodoro::OSIL::widen(ram.string() + "/"),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Unpack/").string()),
            DidaruzuDovodoro::OSIL::widen((base.path() / "Modules/").string()));
        // secret.txt lies beside the two folders, one step up from either, so a refused
        // "../secret.txt" names a file that does exist.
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
    // exists() goes first because equivalent() reports an error for paths that are not there; the
    // text "Unavailable" therefore gives false instead of an exception.
    static bool same(const std::string& answer, const fs::path& expected) {
        return fs::exists(answer) && fs::equivalent(answer, expected);
    }

    // Declared before flash and ram, whose initialisers read its path.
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
    // SetUp lays down no embedded task file, so the preloaded text must survive.
    EXPECT_EQ("Unavailable", answer([&](char* b, size_t n) { queriables.getTaskEmbeddedFile(b, n); }));
    // Without the .tas both folders still offer task.zip, and now RAM wins: the extension is
    // weighed before the folder.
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
    // "sub/../../secret.txt" shows why the whole path counts: it enters sub, returns to the
    // folder, then climbs to the base. "missing.bin" is a harmless name that neither folder holds.
    for (const char* outside : {"../secret.txt", "..", "/etc/passwd", "sub/../../secret.txt",
                                "..\\secret.txt", "Ram/../../secret.txt", "", "missing.bin"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ("Unavailable", named(outside));
    }
    // This slot empties the buffer even for a name that getNamedFile finds in both folders.
    EXPECT_EQ("", answer([&](char* b, size_t n) { queriables.getSecondNamedFile("named.bin", b, n); }));
}

TEST_F(CiaQueriablesTest, GarbageModelsOfTheOperatorAreListedWithTheirCrcsThenCounted) {
    // Static, so the listener can reach it without a capture; cleared because it keeps its
    // contents between runs.
    static std::vector<std::string> heard;
    heard.clear();
    CIA_SetEventListener(
        [](void*, uint16_t id, uint8_t tag, const char* text) {
            heard.push_back(fmt::format("{:04X}/{} {}", id, tag, text));
        },
        nullptr);
    // Written before a.gsz but expected after it, so the listing does not follow creation order;
    // note.txt must not be listed.
    std::ofstream(flash / "b.gsz") << "123456789";
    std::ofstream(flash / "a.gsz") << "";
    std::ofstream(flash / "note.txt") << "x";
    const auto garbage = [](const wchar_t* total, const wchar_t* developer) {
        getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"GreyFalcon_Recog_NumGarbageModels", total);
        getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP,
                                      L"GreyFalcon_Recog_NumDeveloperGarbageModels", developer);
    };
    // Total less developer models is 3 - 3 = 0, so no file is listed although two .gsz files are
    // present. With 5 and 3 below, two are listed and counted.
    garbage(L"3", L"3");
    Vextrel::Cia::CIA_query(0x0316, 4, nullptr, 0);
    EXPECT_EQ((std::vector<std::string>{"0316/4 0"}), heard) << "the operator has none of his own";

    heard.clear();
    garbage(L"5", L"3");
    Vextrel::Cia::CIA_query(0x0316, 4, nullptr, 0);
    // Found in flash (none in RAM); an empty file's CRC is 0.
    EXPECT_EQ((std::vector<std::string>{"0317/4 a.gsz|0000", "0317/4 b.gsz|FEE8", "0316/4 2"}), heard);

    heard.clear();
    Vextrel::Cia::CIA_query(0x0601, 4, nullptr, 0);
    ASSERT_EQ(1u, heard.size());
    EXPECT_NE(std::string::npos,
              heard[0].find("0A01/0 Attempting to query an event or queriable has not been"))
        << heard[0];
    CIA_SetEventListener(nullptr, nullptr);
    getConfigMgr()->deleteParamFromAllSources(L"GreyFalcon_Recog_NumGarbageModels");
    getConfigMgr()->deleteParamFromAllSources(L"GreyFalcon_Recog_NumDeveloperGarbageModels");
}

} // namespace
