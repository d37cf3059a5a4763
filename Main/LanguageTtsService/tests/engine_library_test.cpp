// The engine library loader: file name fallbacks and the refusal of libraries that others could
// have replaced (a group- or world-writable folder or file).
#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using namespace DidaruzuDovodoro::Language;

namespace {

// Gives each test a folder of its own with a copy of the probe library, then changes the
// permissions of the folder or the file and looks at what EngineLibrary::load answers. The
// starting modes, 0755 and 0644, pass the permission check, so a refusal comes from the one mode a
// test changed. Folder and file name are joined without a separator, so the folder path has to end
// in one. A refused load is judged by its return value, isLoaded and the error text together.
struct ProbeFolder {
    std::string folder;
    std::wstring wideFolder;

    // A 0755 folder holding the probe library as fileName, mode 0644.
    explicit ProbeFolder(const std::string& name, const std::string& fileName = "probe.so") {
        folder = ttstest::makeFolder(name);
        std::filesystem::copy_file(ENGINE_LIBRARY_PROBE, folder + fileName);
        ::chmod(folder.c_str(), 0755);
        ::chmod((folder + fileName).c_str(), 0644);
        wideFolder = std::wstring(folder.begin(), folder.end());
    }
};

// The function type passed to resolveAs must agree with the exported engine_probe, as nothing
// checks it at run time. The result may be called only while the library stays loaded.
int callProbe(const EngineLibrary& library) {
    using Probe = int();
    return library.resolveAs<Probe>(L"engine_probe")();
}

} // namespace

TEST(EngineLibrary, LoadsFromAPrivateFolderAndResolves) {
    ProbeFolder probe("trusted");
    EngineLibrary library;
    ASSERT_TRUE(library.load(probe.wideFolder, L"probe.so"))
        << std::string(library.errorText().begin(), library.errorText().end());
    EXPECT_EQ(callProbe(library), 42);
    EXPECT_EQ(library.path(), probe.wideFolder + L"probe.so");
    // A missing entry point is reported by an exception, so callers need no null check on the
    // result.
    EXPECT_THROW(library.resolve(L"no_such_entry"), std::runtime_error);
}

TEST(EngineLibrary, WindowsNameFallsBackToSharedObjectNames) {
    // Each folder holds a single file, so the path reported after asking for probe.dll shows which
    // fallback was found: the same stem with .so here, the lib prefix added below.
    ProbeFolder plain("stem", "probe.so");
    EngineLibrary first;
    ASSERT_TRUE(first.load(plain.wideFolder, L"probe.dll"));
    EXPECT_EQ(first.path(), plain.wideFolder + L"probe.so");

    ProbeFolder prefixed("prefixed", "libprobe.so");
    EngineLibrary second;
    ASSERT_TRUE(second.load(prefixed.wideFolder, L"probe.dll"));
    EXPECT_EQ(second.path(), prefixed.wideFolder + L"libprobe.so");
    EXPECT_EQ(callProbe(second), 42);
}

TEST(EngineLibrary, RefusesGroupOrWorldWritableFolder) {
    // 0775 lets only the group write besides the owner, 0757 only the others, 0777 both, so each
    // bit is tested alone. The folder name carries the mode in decimal: 0775 gives
    // writable_folder_509.
    for (const mode_t mode : {mode_t(0775), mode_t(0757), mode_t(0777)}) {
        ProbeFolder probe("writable_folder_" + std::to_string(mode));
        ::chmod(probe.folder.c_str(), mode);
        EngineLibrary library;
        EXPECT_FALSE(library.load(probe.wideFolder, L"probe.dll")) << std::oct << mode;
        EXPECT_FALSE(library.isLoaded());
        EXPECT_NE(library.errorText().find(L"the folder is group- or world-writable"), std::wstring::npos);
        // The path is set even on refusal and already shows the fallback name, so the file was
        // picked before the folder was turned down.
        EXPECT_EQ(library.path(), probe.wideFolder + L"probe.so");
        ::chmod(probe.folder.c_str(), 0755);
    }
}

TEST(EngineLibrary, RefusesGroupOrWorldWritableLibraryFile) {
    // The folder stays at 0755 here, so only the write bit on the file can cause the refusal.
    for (const mode_t mode : {mode_t(0664), mode_t(0646)}) {
        ProbeFolder probe("writable_file_" + std::to_string(mode));
        ::chmod((probe.folder + "probe.so").c_str(), mode);
        EngineLibrary library;
        EXPECT_FALSE(library.load(probe.wideFolder, L"probe.so")) << std::oct << mode;
        EXPECT_FALSE(library.isLoaded());
        EXPECT_NE(library.errorText().find(L"the library is group- or world-writable"), std::wstring::npos);
    }
}

TEST(EngineLibrary, RefusalKeepsAnEarlierLibraryUnloaded) {
    ProbeFolder probe("reload");
    EngineLibrary library;
    ASSERT_TRUE(library.load(probe.wideFolder, L"probe.so"));
    ::chmod(probe.folder.c_str(), 0777);
    // The same file loaded a moment ago; after the refusal the object holds no library at all, not
    // the earlier one.
    EXPECT_FALSE(library.load(probe.wideFolder, L"probe.so"));
    EXPECT_FALSE(library.isLoaded());
    ::chmod(probe.folder.c_str(), 0755);
}

TEST(EngineLibrary, MissingFileIsReportedWithoutLoading) {
    const std::string folder = ttstest::makeFolder("empty");
    EngineLibrary library;
    EXPECT_FALSE(library.load(std::wstring(folder.begin(), folder.end()), L"absent.dll"));
    EXPECT_NE(library.errorText().find(L"no such file"), std::wstring::npos);
}

TEST(EngineFolderTrust, ReasonsForEachCase) {
    ProbeFolder probe("reasons");
    std::wstring why;
    EXPECT_TRUE(isTrustedEngineFolder(probe.wideFolder, probe.wideFolder + L"probe.so", why));
    // An absent file is no reason to refuse the folder; load reports that case itself, as "no such
    // file".
    EXPECT_TRUE(isTrustedEngineFolder(probe.wideFolder, probe.wideFolder + L"absent.so", why));
    EXPECT_FALSE(isTrustedEngineFolder(probe.wideFolder + L"missing/", L"", why));
    EXPECT_EQ(why, L"the folder does not exist");
    ::chmod(probe.folder.c_str(), 0770);
    EXPECT_FALSE(isTrustedEngineFolder(probe.wideFolder, L"", why));
    EXPECT_EQ(why, L"the folder is group- or world-writable");
    ::chmod(probe.folder.c_str(), 0755);
}
