// Dynamic libraries: the file-name rules, lookup by name and ordinal, and the loader's text in
// every failure.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace DidaruzuDovodoro::OSIL;

namespace {

using Answer = int();

// The throwing lookups (getProcAddress, symbol) and the quiet ones (findSymbol, findSymbolAs) must
// find the same exports and differ just in how they fail.
TEST(DynamicLibrary, GetProcAddressByNameAndOrdinal) {
    DynamicLibrary library;
    // Fatal, since the calls below go through addresses taken from this library.
    ASSERT_TRUE(library.open(widen(TEST_PLUGIN))) << narrow(library.errorText());

    EXPECT_EQ(reinterpret_cast<Answer*>(getProcAddress(library.handle(), L"libraryTestAnswer"))(), 42);
    // The plugin exports this function under the literal symbol name #3, which is how an ordinal
    // is found in an ELF library.
    EXPECT_EQ(reinterpret_cast<Answer*>(library.symbol(3u))(), 3);
    EXPECT_EQ(library.findSymbolAs<Answer>("libraryTestAnswer")(), 42);
    EXPECT_EQ(reinterpret_cast<Answer*>(library.findSymbol(3u))(), 3);

    // The whole text is compared, so the wording counts: a failed name says "Win err" while a
    // failed ordinal says "Win error". In glibc a null handle equals RTLD_DEFAULT, through which
    // dlsym would find malloc, so the last row shows that null is refused before the lookup.
    const struct {
        std::function<void()> call;
        const char* message;
    } failures[] = {
        {[&] { getProcAddress(library.handle(), L"noSuchExport"); },
         "getProcAddress failed to find an address for 'noSuchExport' Win err = 127"},
        {[&] { library.symbol(4u); },
         "getProcAddress failed to find an address for ordinal '4' Win error = 127"},
        {[&] { getProcAddress(nullptr, L"malloc"); },
         "getProcAddress failed to find an address for 'malloc' Win err = 6"},
    };
    for (const auto& f : failures) {
        try {
            f.call();
            // Does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception for: " << f.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

// The file holding an address: the plugin for its export, nothing for an address on the heap.
TEST(DynamicLibrary, FileContainingAnAddressIsTheLibraryThatHoldsIt) {
    DynamicLibrary library;
    ASSERT_TRUE(library.open(widen(TEST_PLUGIN))) << narrow(library.errorText());
    const void* answer = library.findSymbol("libraryTestAnswer");
    ASSERT_NE(answer, nullptr);
    // Both sides are made canonical because the loader may report the file under another spelling
    // than the build's, for example through a link.
    EXPECT_EQ(std::filesystem::canonical(narrow(DynamicLibrary::fileContaining(answer))),
              std::filesystem::canonical(TEST_PLUGIN));
    const auto heap = std::make_unique<int>(1);
    // Heap memory belongs to no loaded file, and the answer is an empty string, as it is for null
    // below.
    EXPECT_EQ(DynamicLibrary::fileContaining(heap.get()), L"");
    EXPECT_EQ(DynamicLibrary::fileContaining(nullptr), L"");
}

// Which file a Windows name loads, given the files that exist in its folder.
TEST(DynamicLibrary, NameRulesPreferTheNameThenStemThenLibStem) {
    // Candidates are tried in the order name, stem.so, libstem.so. With engine.so and libengine.so
    // present, engine.dll loads engine.so. A libengine.dll or a bare engine is no candidate for
    // engine.dll.
    const struct {
        const char* requested;
        std::vector<const char*> present;
        const char* loaded; // null: nothing to load, the request itself is tried and fails
    } cases[] = {
        {"engine.dll", {"engine.dll", "engine.so", "libengine.so"}, "engine.dll"},
        {"engine.dll", {"engine.so", "libengine.so"}, "engine.so"},
        {"engine.dll", {"libengine.so"}, "libengine.so"},
        {"engine", {"libengine.so"}, "libengine.so"},
        {"engine.so", {"libengine.so"}, "libengine.so"},
        {"engine.dll", {"libengine.dll", "engine"}, nullptr},
        {"engine.dll", {}, nullptr},
    };
    for (const auto& c : cases) {
        // A new folder per row, so a file from an earlier row cannot satisfy a later one.
        testsupport::TempDir folder("dynlib-test");
        // Each present file is a copy of the same plugin, so just the reported path can tell which
        // one was loaded.
        for (const char* name : c.present)
            std::filesystem::copy_file(TEST_PLUGIN, folder.path() / name);
        const std::wstring requested = folder.folder() + widen(c.requested);
        SCOPED_TRACE(c.requested);

        DynamicLibrary library;
        const bool opened = library.openByName(requested);
        if (c.loaded == nullptr) {
            EXPECT_FALSE(opened);
            // After a failure the path is the requested one, not the last candidate tried.
            EXPECT_EQ(library.path(), requested);
            // The loader's own reason, naming the file.
            EXPECT_NE(library.errorText().find(widen(c.requested)), std::wstring::npos)
                << narrow(library.errorText());
            // Nothing was loaded, so the checks on the loaded file do not apply.
            continue;
        }
        ASSERT_TRUE(opened) << narrow(library.errorText());
        EXPECT_EQ(library.path(), folder.folder() + widen(c.loaded));
        EXPECT_EQ(library.findSymbolAs<Answer>("libraryTestAnswer")(), 42);
    }
}

TEST(DynamicLibrary, WindowsSeparatorsKeepTheFolder) {
    // A pure name computation that needs no file on disk. The folder part keeps its backslashes,
    // and lib goes in front of the last name, not of the whole path.
    EXPECT_EQ(
        DynamicLibrary::candidatePaths(L"C:\\Voices\\ve.dll"),
        (std::vector<std::wstring>{L"C:\\Voices\\ve.dll", L"C:\\Voices\\ve.so", L"C:\\Voices\\libve.so"}));
}

TEST(DynamicLibrary, FailuresCarryTheLoaderText) {
    testsupport::TempDir folder("dynlib-test");
    const std::string notALibrary = folder.str() + "/text.so";
    // The file exists but has no ELF header, so the failure comes from the loader and not from a
    // missing file.
    testsupport::writeFile(notALibrary, "not an ELF file\n");

    DynamicLibrary library;
    EXPECT_FALSE(library.open(widen(notALibrary)));
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.errorText().find(L"text.so"), std::wstring::npos) << narrow(library.errorText());

    // With nothing open, a lookup returns null and still leaves a text for the caller to show.
    EXPECT_EQ(library.findSymbol("libraryTestAnswer"), nullptr);
    EXPECT_FALSE(library.errorText().empty());

    // The same object is opened again, so a failed open must not leave it unusable.
    ASSERT_TRUE(library.open(widen(TEST_PLUGIN)));
    EXPECT_EQ(library.findSymbol("noSuchExport"), nullptr);
    EXPECT_NE(library.errorText().find(L"noSuchExport"), std::wstring::npos) << narrow(library.errorText());
    EXPECT_EQ(library.findSymbol(9u), nullptr);
    // A missing ordinal is reported under its symbol name, # followed by the number.
    EXPECT_NE(library.errorText().find(L"#9"), std::wstring::npos) << narrow(library.errorText());
    EXPECT_TRUE(library.close());
    EXPECT_FALSE(library.isOpen());
    // Closing a library that is already closed counts as success.
    EXPECT_TRUE(library.close());
}

} // namespace
