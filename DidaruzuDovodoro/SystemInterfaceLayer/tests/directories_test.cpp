// Tests of the platform directories under controlled environment variables.
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace DidaruzuDovodoro::OSIL;
namespace fs = std::filesystem;

namespace {

// Sets the variables the getters read and puts the old values back afterwards.
class DirectoryEnvironment : public ::testing::Test {
protected:
    // Starts each test with none of these variables set, so a result depends on what the test
    // itself sets and not on the session running it.
    void SetUp() override {
        for (const char* name :
             {"BRONTHEIM_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "HOME"}) {
            const char* value = std::getenv(name);
            // An empty optional records that the variable was unset, which differs from being set
            // to an empty string.
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    // Runs after failed assertions too, so a test may return early without leaking its variables
    // into the next one.
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    std::map<std::string, std::optional<std::string>> saved;
    // A folder for this test's own use. SpecialFolders makes it HOME, so the real user's
    // configuration is neither read nor changed.
    testsupport::TempDir scratch{"dirtest"};
};

} // namespace

// Each step adds a variable of higher rank and leaves the lower ones set, so a changed answer
// proves precedence and not mere presence.
TEST_F(DirectoryEnvironment, DataRootChoice) {
    ::setenv("HOME", "/home/op", 1);
    EXPECT_EQ(getDataRoot(), L"/home/op/.local/share/brontheim/");
    ::setenv("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored
    EXPECT_EQ(getDataRoot(), L"/home/op/.local/share/brontheim/");
    ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
    // The value already ends in a slash, and the result still has a single one before brontheim.
    EXPECT_EQ(getDataRoot(), L"/xdg/data/brontheim/");
    ::setenv("BRONTHEIM_HOME", "/srv/bv//", 1);
    // BRONTHEIM_HOME wins over both others, gets no brontheim/ added, and its doubled trailing
    // slash shrinks to one.
    EXPECT_EQ(getDataRoot(), L"/srv/bv/");
}

// All three variables have different values, so an expected path shows which one its getter
// follows. The program folders follow XDG_DATA_HOME even though BRONTHEIM_HOME is set.
TEST_F(DirectoryEnvironment, FoldersHangOffTheDataRoot) {
    ::setenv("BRONTHEIM_HOME", "/P", 1);
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    ::setenv("HOME", "/home/op", 1);
    const std::pair<std::function<std::wstring()>, std::wstring> folders[] = {
        {getDataRoot, L"/P/"},
        {getCommonDirectory, L"/P/Common/"},
        {getLogDirectory, L"/P/Log/"},
        {getCommonBinDirectory, L"/P/Common/BrontheimVoice/Bin/"},
        {getSystringDirectory, L"/P/Common/BrontheimVoice/Systring/"},
        {getClientModuleDataDirectory, L"/P/Common/Modules/VextrelInProcessModule_Client/Data/"},
        {getMeridaneModuleDataDirectory, L"/P/Common/Modules/VextrelInProcessModule_Meridane/Data/"},
        {getTaskRunnerDataDirectory, L"/P/Common/Modules/TaskRunner/Data/"},
        {getProgramsDirectory, L"/xdg/applications/"},
        {getProgramsBinDirectory, L"/xdg/applications/BrontheimVoice/Bin/"},
        {getProgramsModulesDirectory, L"/xdg/applications/BrontheimVoice/Modules/"},
    };
    for (const auto& [getter, expected] : folders) {
        const std::wstring folder = getter();
        EXPECT_EQ(folder, expected);
        // Fatal, because the check of the last character but one would index out of range on a
        // shorter string.
        ASSERT_GE(folder.size(), 2u);
        EXPECT_EQ(folder.back(), L'/');
        // Callers append names directly, so a folder must end in exactly one slash: "/P/" passes,
        // "/P//" would not.
        EXPECT_NE(folder[folder.size() - 2], L'/') << narrow(folder);
    }
    EXPECT_EQ(getSystringFilePath(), L"/P/Common/BrontheimVoice/Systring/systring.vtx");
    EXPECT_EQ(getCommonShortcutPath(), L"/P/Common/BrontheimVoice/Brontheim Voice.lnk");
    EXPECT_EQ(getStartMenuShortcutPath(), L"/xdg/applications/Brontheim Voice.lnk");
    // Nothing is created by the getters.
    EXPECT_FALSE(fs::exists("/P"));
}

TEST_F(DirectoryEnvironment, Constants) {
    EXPECT_EQ(getApplicationName(), L"BrontheimVoice");
    EXPECT_EQ(getApplicationFileName(), L"BrontheimVoice.exe");
    EXPECT_EQ(getFlashRootKeyName(), L"FlashRoot");
    EXPECT_EQ(getRamRootKeyName(), L"RamRoot");
    EXPECT_EQ(getLastConfigMD5KeyName(), L"LastConfigMD5");
    // The C++ escape makes this a single backslash in the key name.
    EXPECT_EQ(getSoftwareKeyName(), L"Software\\Brontheim");
}

TEST_F(DirectoryEnvironment, SpecialFolders) {
    const fs::path home = scratch.path();
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(getSpecialFolderPath(2), widen(home.string()) + L"/.local/share/applications");
    // Two IDs share one folder here, so a change to one answer has to keep the other equal.
    EXPECT_EQ(getSpecialFolderPath(11), getSpecialFolderPath(2));
    // Must come before user-dirs.dirs is written below: with neither that file nor XDG_DESKTOP_DIR
    // present, the answer is Desktop under HOME.
    EXPECT_EQ(getSpecialFolderPath(16), widen(home.string()) + L"/Desktop");

    fs::create_directories(home / ".config");
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // next check reads it. The comment line and the documents entry before the desktop one must be
    // passed over.
    std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    // The same ID gave another folder a moment ago, so the file has to be looked at again and the
    // first answer not kept.
    EXPECT_EQ(getSpecialFolderPath(16), widen(home.string()) + L"/Schreibtisch");
    EXPECT_EQ(getDesktopShortcutPath(), widen(home.string()) + L"/Schreibtisch/Brontheim Voice.lnk");

    try {
        // An ID with no folder throws instead of returning an empty path.
        getSpecialFolderPath(0x1a);
        FAIL() << "no exception";
    } catch (const FilesystemError& e) {
        // The ID is written in hexadecimal without a prefix: 0x1a appears as 1a.
        EXPECT_STREQ(e.what(), "Could not perform SHGetSpecialFolderPath for dir ID 1a");
    }
}
