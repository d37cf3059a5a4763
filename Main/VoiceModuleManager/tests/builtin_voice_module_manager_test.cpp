// The built-in voice-module manager over real folders: scan and manifest, the active module read
// from module.conf, switching, name checks and entries that must not be used.
#include "Main/VoiceModuleManager/BuiltinVoiceModuleManager.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "testing/support/CapturingLogger.h"

#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::VoiceModuleInfo;
using testsupport::CapturingLogger;

namespace {

// MD5 of "abc" (RFC 1321 test suite) and of the empty input.
const std::wstring MD5_ABC = L"900150983CD24FB0D6963F7D28E17F72";
const std::wstring MD5_EMPTY = L"D41D8CD98F00B204E9800998ECF8427E";

const testsupport::TestDataRoot& g_dataRoot =
    testsupport::processDataRoot({.stem = "voicemgr_home", .homeEndsWithSlash = false});

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class VoiceModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = fs::path(g_dataRoot.path()) / (std::string(info->test_suite_name()) + "." + info->name());
        modules = base / "Common" / "Modules";
        program = base / "Bin";
        fs::create_directories(modules);
        fs::create_directories(program);
    }

    // A voice-module folder with its module list and, unless archive is null, its archive.
    void addVoiceModule(const std::string& language, const char* archive = "abc") {
        const std::string name = "VoiceModule_" + language;
        writeFile(modules / name / "module.conf", "# list of " + name + "\r\n" + name + "\r\nVClient\r\n");
        if (archive != nullptr)
            writeFile(modules / name / (name + ".module"), archive);
    }

    void writeHostList(const std::string& text) { writeFile(program / "module.conf", text); }

    std::unique_ptr<BuiltinVoiceModuleManager> makeManager() {
        return std::make_unique<BuiltinVoiceModuleManager>(program.wstring(), modules.wstring(), logger);
    }

    static const VoiceModuleInfo* find(const std::vector<VoiceModuleInfo>& list, const std::wstring& name) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.name == name; });
        return it == list.end() ? nullptr : &*it;
    }

    fs::path base;
    fs::path modules;
    fs::path program;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
};

TEST_F(VoiceModuleManagerTest, ListsEveryBuiltInModuleWithDigestSizeAndActiveFlag) {
    addVoiceModule("en_US");
    addVoiceModule("de_DE", "");
    addVoiceModule("fr_FR");
    writeHostList("# host modules\nCoreModule\nVoiceModule_de_DE\nVoiceModule_fr_FR\n");

    auto manager = makeManager();
    std::vector<VoiceModuleInfo> list(1);
    manager->getVoiceModules(list);

    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& m) { return m.active; }), 1);
    const VoiceModuleInfo* german = find(list, L"VoiceModule_de_DE");
    ASSERT_NE(german, nullptr);
    EXPECT_TRUE(german->active);
    EXPECT_EQ(german->md5, MD5_EMPTY);
    EXPECT_EQ(german->size, 0u);
    EXPECT_EQ(german->fileName, L"VoiceModule_de_DE.module");
    const VoiceModuleInfo* english = find(list, L"VoiceModule_en_US");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->md5, MD5_ABC);
    EXPECT_EQ(english->size, 3u);
    EXPECT_FALSE(english->active);

    std::wstring file, checksum;
    manager->getActiveVoiceModule(file, checksum);
    EXPECT_EQ(file, L"VoiceModule_de_DE.module");
    EXPECT_EQ(checksum, MD5_EMPTY);

    const std::string manifest = readFile(modules / "builtin.manifest");
    EXPECT_NE(manifest.find("VoiceModule_en_US|900150983CD24FB0D6963F7D28E17F72|\r\n"), std::string::npos);
    EXPECT_EQ(manifest.substr(0, 3), "3\r\n");
}

TEST_F(VoiceModuleManagerTest, EntriesWithoutArchiveOrWithUnsafeNamesAreNotHeld) {
    addVoiceModule("en_US");
    addVoiceModule("it_IT", nullptr);              // folder without archive
    writeFile(modules / "VoiceModule_stray", "x"); // a file, not a folder
    addVoiceModule("x\\..\\..\\Bin");              // '\' is a separator to the OS layer
    writeHostList("VoiceModule_en_US\n");

    auto manager = makeManager();
    std::vector<VoiceModuleInfo> list;
    manager->getVoiceModules(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, L"VoiceModule_en_US");

    EXPECT_FALSE(manager->activateVoiceModule(L"VoiceModule_it_IT.module", L""));
    EXPECT_FALSE(manager->hasVoiceModule(L"VoiceModule_stray.module", L""));
    EXPECT_FALSE(manager->hasVoiceModule(L"VoiceModule_x\\..\\..\\Bin.module", L""));
    const auto warnings = logger->texts(LOG_LEVEL_WARN);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        L"Cannot activate VoiceModule I don't have: VoiceModule_it_IT.module"),
              warnings.end());
    EXPECT_EQ(readFile(program / "module.conf"), "VoiceModule_en_US\n");
}

// Folder names and the names callers ask for (a server's configuration) reach the log escaped.
TEST_F(VoiceModuleManagerTest, UnusableNamesAreLoggedEscaped) {
    addVoiceModule("en_US");
    addVoiceModule("x\\\x1b[31m\r\nforged");
    addVoiceModule("\x1b[32mgreen");
    writeHostList("VoiceModule_en_US\n");
    auto manager = makeManager();
    manager->registerBuiltinVoiceModules();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Registering builtin voice module VoiceModule_\\x1B[32mgreen"));
    EXPECT_FALSE(manager->activateVoiceModule(L"VoiceModule_\x1b[2J\r\nforged.module", L""));
    const auto warnings = logger->texts(LOG_LEVEL_WARN);
    for (const std::wstring& expected :
         {std::wstring(
              L"Skipping voice module folder with an unusable name: VoiceModule_x\\\\\\x1B[31m\\r\\nforged"),
          std::wstring(L"Cannot activate VoiceModule I don't have: VoiceModule_\\x1B[2J\\r\\nforged.module")})
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end())
            << DidaruzuDovodoro::OSIL::narrow(logger->dump());
    for (const std::wstring& line : logger->lines())
        EXPECT_EQ(line.find_first_of(L"\r\n\x1b"), std::wstring::npos)
            << DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::escapeControlCharacters(line));
}

TEST_F(VoiceModuleManagerTest, ActiveModuleIsTheFirstVoiceModuleLineOfTheHostList) {
    struct Case {
        const char* hostList;
        const wchar_t* active; // nullptr: none
    };
    const Case cases[] = {
        {"#VoiceModule_en_US\n  voicemodule_de_DE \r\nVoiceModule_en_US\n", L"voicemodule_de_DE"},
        {"\r\n\t VoiceModule_en_US\t\r\nVoiceModule_de_DE\r\n", L"VoiceModule_en_US"},
        {"# VoiceModule_en_US\nCoreModule\n", nullptr},
        {"", nullptr},
    };
    addVoiceModule("en_US");
    addVoiceModule("de_DE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostList);
        writeHostList(c.hostList);
        auto manager = makeManager();
        std::vector<VoiceModuleInfo> list;
        manager->getVoiceModules(list);
        const auto active = std::count_if(list.begin(), list.end(), [](const auto& m) { return m.active; });
        if (c.active == nullptr) {
            EXPECT_EQ(active, 0);
            std::wstring file, checksum;
            EXPECT_ANY_THROW(manager->getActiveVoiceModule(file, checksum));
        } else if (std::wstring(c.active).rfind(L"VoiceModule_", 0) == 0) {
            EXPECT_EQ(active, 1);
            EXPECT_TRUE(manager->isActiveVoiceModule(std::wstring(c.active) + L".module", L""));
        } else {
            // The name keeps the file's letter case, which no held module has.
            EXPECT_EQ(active, 0);
            EXPECT_ANY_THROW(manager->isActiveVoiceModule(L"VoiceModule_de_DE.module", L""));
            EXPECT_THROW(manager->isActiveLanguage(L"VoiceModule_de_DE.module"), std::invalid_argument);
        }
    }
}

TEST_F(VoiceModuleManagerTest, ActivationReplacesTheHostListWithTheModulesOwn) {
    addVoiceModule("en_US");
    addVoiceModule("de_DE");
    writeHostList("CoreModule\nVoiceModule_en_US\n");
    auto manager = makeManager();

    // The active module needs no copy, so its own list is not even read.
    fs::remove(modules / "VoiceModule_en_US" / "module.conf");
    EXPECT_TRUE(manager->activateVoiceModule(L"VoiceModule_en_US.module", L""));
    EXPECT_EQ(readFile(program / "module.conf"), "CoreModule\nVoiceModule_en_US\n");

    EXPECT_TRUE(manager->activateVoiceModule(L"VoiceModule_de_DE.module", L"ignored"));
    EXPECT_EQ(readFile(program / "module.conf"), readFile(modules / "VoiceModule_de_DE" / "module.conf"));
    EXPECT_TRUE(manager->isActiveVoiceModule(L"VoiceModule_de_DE.module", L""));
    EXPECT_FALSE(manager->isActiveVoiceModule(L"VoiceModule_en_US.module", L""));
    EXPECT_TRUE(manager->isActiveLanguage(L"VoiceModule_de_DE.module"));
    EXPECT_FALSE(manager->isSameVoiceAsActive(L"VoiceModule_en_US.module"));

    // A module whose list has gone: the copy fails and the active module stays.
    EXPECT_ANY_THROW(manager->activateVoiceModule(L"VoiceModule_en_US.module", L""));
    EXPECT_TRUE(manager->isActiveVoiceModule(L"VoiceModule_de_DE.module", L""));
    EXPECT_EQ(readFile(program / "module.conf"), readFile(modules / "VoiceModule_de_DE" / "module.conf"));

    // A new manager reads the switched list.
    auto restarted = makeManager();
    EXPECT_TRUE(restarted->isActiveVoiceModule(L"VoiceModule_de_DE.module", L""));
}

TEST_F(VoiceModuleManagerTest, WithoutActiveModuleActivationFailsAndWritesNothing) {
    addVoiceModule("en_US");
    fs::remove_all(program); // no host module list at all
    auto manager = makeManager();
    EXPECT_THROW(manager->activateVoiceModule(L"VoiceModule_en_US.module", L""),
                 ModuleCacheManifest::ModuleCacheManifestException);
    EXPECT_FALSE(fs::exists(program / "module.conf"));
}

TEST_F(VoiceModuleManagerTest, MalformedNamesAreRejected) {
    struct Case {
        const wchar_t* fileName;
        const char* error;
    };
    const Case cases[] = {
        {L"VoiceModule_en_US", "invalid module file name"},
        {L".module", "invalid module file name"},
        {L"VoiceModule_en_US.MODULE", "invalid module file name"},
        {L"voicemodule_en_US.module", "invalid module name"},
        {L"Other.module", "invalid module name"},
    };
    addVoiceModule("en_US");
    writeHostList("VoiceModule_en_US\n");
    auto manager = makeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.fileName)));
        try {
            manager->isActiveLanguage(c.fileName);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    EXPECT_THROW(manager->hasVoiceModule(L"VoiceModule_en_US", L""), std::invalid_argument);
    EXPECT_TRUE(manager->hasVoiceModule(L"VoiceModule_en_US.module", L""));
    EXPECT_FALSE(manager->hasVoiceModule(L"VoiceModule_de_DE.module", L""));
}

TEST_F(VoiceModuleManagerTest, CorruptManifestIsRebuiltAndRescanFindsNewModules) {
    addVoiceModule("en_US");
    writeFile(modules / "builtin.manifest", "not a manifest\r\n|||\r\n");
    auto manager = makeManager();
    std::vector<VoiceModuleInfo> list;
    manager->getVoiceModules(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(readFile(modules / "builtin.manifest"),
              "1\r\nVoiceModule_en_US|900150983CD24FB0D6963F7D28E17F72|\r\n");

    addVoiceModule("sv_SE");
    manager->registerBuiltinVoiceModules();
    manager->getVoiceModules(list);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(manager->hasVoiceModule(L"VoiceModule_sv_SE.module", L""));
}

TEST_F(VoiceModuleManagerTest, EmptyOrMissingModulesFolderGivesAnEmptyManifest) {
    fs::remove_all(modules);
    auto manager = makeManager();
    std::vector<VoiceModuleInfo> list(2);
    manager->getVoiceModules(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(readFile(modules / "builtin.manifest"), "0\r\n");
}

TEST_F(VoiceModuleManagerTest, FixedAnswersOfTheBuiltInManager) {
    auto manager = makeManager();
    try {
        manager->addAndActivateVoiceModule(L"VoiceModule_en_US.module", nullptr, 0, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "BuiltinVoiceModuleManager::addAndActivateVoiceModule: not supported by builtin module manager");
    }
    EXPECT_EQ(manager->getAvailableVoiceModuleCache(), 0u);
    std::wstring compatibility;
    manager->getFirmwareCompatibility(compatibility);
    EXPECT_EQ(compatibility, L"1");
    EXPECT_EQ(BuiltinVoiceModuleManager::defaultModulesFolder(),
              DidaruzuDovodoro::OSIL::widen(g_dataRoot.path()) + L"/Common/Modules");
}

} // namespace
