// Operator templates on a private data root: packages made by Python's zipfile are unpacked from
// the RAM folder and installed in flash (read back with Python), hostile entry names are refused,
// and template files are deleted by the recognizer's patterns.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/VoiceClientTemplateUtilitiesImpl.h"

#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Template data after the version word.
constexpr const char* BODY = "0102030405060708";
// The tags are spelled as the bytes lie in the file, so the member data 1C20EFBE comes back from
// dump() as the word BEEF201C.
constexpr const char* TAG_UTF8 = "1C20EFBE";  // 0xBEEF201C, little-endian
constexpr const char* TAG_OTHER = "1C00EFBE"; // 0xBEEF001C
constexpr const char* OLD_TAG = "78563412";   // 0x12345678

// Runs each test under code page 65001; a test that needs another page sets it itself. The page
// belongs to the recognizer and not to this object, so it has to be put back by hand.
class TemplateImportTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        // Saved before the next line changes it. In the other order TearDown() would restore 65001
        // instead of the page that was found.
        m_codePage = RECOG_getCodePage();
        RECOG_setCodePage(65001);
    }
    void TearDown() override {
        RECOG_setCodePage(m_codePage);
        FilesysTest::TearDown();
    }

    // template.zip in the RAM folder with members "name=hex".
    void package(const std::vector<std::string>& members) {
        // Every member is an argument of its own, so names with slashes, backslashes or a colon
        // reach the script unchanged by a shell or by joining.
        std::vector<std::string> argv{"python3", TEMPLATE_ZIP_SCRIPT, "make", ram() + "template.zip"};
        argv.insert(argv.end(), members.begin(), members.end());
        const auto made = testsupport::run(argv);
        // A failed ASSERT leaves only this helper. The test that called it is marked as failed but
        // still runs on without a usable package.
        ASSERT_EQ(0, made.exitCode) << made.output;
    }
    // "<first word> <rest>" of a file, as Python reads it.
    static std::string dump(const std::string& path) {
        const auto result = testsupport::run({"python3", TEMPLATE_ZIP_SCRIPT, "dump", path});
        EXPECT_EQ(0, result.exitCode) << result.output;
        // Only the first line counts. When the output has no line end, find() gives npos and the
        // whole output is returned.
        return result.output.substr(0, result.output.find('\n'));
    }
    // Lists the names directly inside the folder, without descending; a subfolder appears by its
    // own name, so an empty set means no leftover folders either. The folder must exist, because
    // directory_iterator throws otherwise.
    static std::set<std::string> files(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    bool logged(int level, const std::wstring& text) const { return fieldDebug->has(level, text); }

    // Built together with the fixture, so its constructor has run before SetUp() sets the code
    // page.
    VoiceClientTemplateUtilitiesImpl templates;
    uint16_t m_codePage = 0;
};

// Follows one package through the whole import: the entry is named by the operator key and an
// underscore, and the installed file gets the extension with its b turned into m, as in 1234_ with
// .bt2 becoming 1234_.mt2.
TEST_F(TemplateImportTest, OneEntryIsInstalledInFlashWithItsVersionWord) {
    struct Case {
        const char* name;
        std::wstring extension;
        uint16_t codePage;
        const char* storedTag;
        const char* target;
        const char* flashTag; // the first word read back from flash
    };
    // The code page decides the expected word for .bt2: 65001 wants BEEF201C and 1252 wants
    // BEEF001C, whatever the package stored. The .bt1 row keeps its old word 12345678, since that
    // format is installed without the check.
    const Case cases[] = {
        {"tag already right", L".bt2", 65001, TAG_UTF8, "1234_.mt2", "BEEF201C"},
        {"old tag rewritten", L".bt2", 65001, OLD_TAG, "1234_.mt2", "BEEF201C"},
        {"other code page", L".bt2", 1252, TAG_UTF8, "1234_.mt2", "BEEF001C"},
        {"single template file, no check", L".bt1", 65001, OLD_TAG, "1234_.mt1", "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty flash folder. Otherwise the .bt1 case would still find
        // 1234_.mt2 of the case before it, and the comparison with exactly one file name would
        // fail.
        fs::remove_all(flash());
        fs::create_directories(flash());
        fieldDebug->clear();
        // Has to come before the import, which compares the stored word with the one for the page
        // now set.
        RECOG_setCodePage(c.codePage);
        package({std::string("1234_=") + c.storedTag + BODY});

        EXPECT_TRUE(templates.importOperatorTemplates(L"1234", c.extension)) << fieldDebug->dump();

        // Checks the rest of the data along with the word: a rewrite may change the first four
        // bytes only, so the eight bytes of BODY must follow untouched.
        EXPECT_EQ(std::string(c.flashTag) + " " + BODY, dump(flash() + c.target));
        EXPECT_EQ(std::set<std::string>{c.target}, files(flash()));
        EXPECT_TRUE(files(ram()).empty()) << "the package and its entry leave the RAM folder";
        EXPECT_TRUE(
            logged(DidaruzuDovodoro::LOG_LEVEL_INFO, L"OPERLOAD: Successfully got multiple template file (" +
                                                         DidaruzuDovodoro::OSIL::widen(c.target) + L")"));
        // True for the second and third case. The .bt1 case stores the old tag too but is not
        // corrected, which is why the case name is compared here and not the tag.
        const bool rewritten = std::string(c.name) == "old tag rewritten" || c.codePage != 65001;
        EXPECT_EQ(rewritten, fieldDebug->contains(
                                 L"VC: Version not correct, Updating Version in model template file, "));
    }
    // The folder is emptied at the start of a round and not at its end, so the file of the last
    // case is still there.
    EXPECT_TRUE(fs::exists(flash() + "1234_.mt1"));
}

// The old file is longer than the new one, 15 bytes against 4 + 8, so writing over it without
// cutting it would leave three stale bytes behind the new data.
TEST_F(TemplateImportTest, AnExistingFlashTemplateIsReplaced) {
    const std::string target = flash() + "1234_.mt2";
    write(target, "stale templates");
    package({std::string("1234_=") + TAG_UTF8 + BODY});

    EXPECT_TRUE(templates.importOperatorTemplates(L"1234", L".bt2"));

    // An exact match, which rules out both an untouched old file and remains of it after the new
    // data.
    EXPECT_EQ(std::string("BEEF201C ") + BODY, dump(target));
    EXPECT_EQ(std::set<std::string>{"1234_.mt2"}, files(flash()));
    EXPECT_TRUE(files(ram()).empty());
    EXPECT_TRUE(logged(DidaruzuDovodoro::LOG_LEVEL_INFO, L"VC: 1234_.mt2 exists!"));
}

// Whatever the reason for the refusal, the import returns false and both folders end up empty,
// including the package itself.
TEST_F(TemplateImportTest, RefusedPackagesLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::vector<std::string> members;
        std::wstring extension;
        std::wstring error; // empty: no error logged
    };
    const std::string entry = std::string("1234_=") + TAG_UTF8 + BODY;
    // The absolute name points into the test's own root, so that a file written there by mistake
    // can be looked for and goes away with the root.
    const std::string absolute = root.folder() + "absolute_";
    // The cases differ in what they log. An entry that belongs to another operator is refused
    // without an error line, while unsuitable names fail as a failed unzip. In the case with the
    // bad name in second place the first entry is acceptable, yet the package is refused as a
    // whole.
    const Case cases[] = {
        {"two entries",
         {entry, "other=00"},
         L".bt2",
         L"VC: More than one file in Operator Zip File, Operator Load Failed"},
        {"another operator's entry", {"9999_=00000000"}, L".bt2", L""},
        {"entry climbing out",
         {"../1234_=00"},
         L".bt2",
         L"OPERLOAD: Failed to unzip template file, operload failed"},
        {"entry climbing out behind the operator's",
         {entry, "../evil=00"},
         L".bt2",
         L"OPERLOAD: Failed to unzip template file, operload failed"},
        {"absolute entry",
         {absolute + "=00"},
         L".bt2",
         L"OPERLOAD: Failed to unzip template file, operload failed"},
        {"drive letter",
         {"C:1234_=00"},
         L".bt2",
         L"OPERLOAD: Failed to unzip template file, operload failed"},
        {"backslash separator",
         {"..\\1234_=00"},
         L".bt2",
         L"OPERLOAD: Failed to unzip template file, operload failed"},
        {"extension without b", {entry}, L".xt2", L"VC: unable to get pool name for .xt2"},
    };
    // The folders are not emptied between rounds, so each case also depends on the one before it
    // having left nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fieldDebug->clear();
        package(c.members);

        EXPECT_FALSE(templates.importOperatorTemplates(L"1234", c.extension));

        // Covers entries that were unpacked before the refusal as well as the package.
        EXPECT_TRUE(files(ram()).empty());
        EXPECT_TRUE(files(flash()).empty());
        // These are the names the climbing, absolute and drive-letter entries would have in the
        // root folder had they been written there.
        for (const char* outside : {"absolute_", "evil", "1234_", "C:1234_"})
            EXPECT_FALSE(fs::exists(root.folder() + outside)) << outside;
        // Without an expected text the demand is stricter: there may be no error line at all.
        if (c.error.empty())
            EXPECT_TRUE(fieldDebug->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR).empty()) << fieldDebug->dump();
        else
            EXPECT_TRUE(logged(DidaruzuDovodoro::LOG_LEVEL_ERROR, c.error)) << fieldDebug->dump();
    }
}

// A missing package is reported as a failed extraction, on both the info and the error level.
TEST_F(TemplateImportTest, AMissingPackageFails) {
    EXPECT_FALSE(templates.importOperatorTemplates(L"1234", L".bt2"));
    EXPECT_TRUE(logged(DidaruzuDovodoro::LOG_LEVEL_INFO,
                       L"VC: Unable to extract file from the template.zip file, extraction failed"));
    EXPECT_TRUE(logged(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                       L"OPERLOAD: Failed to unzip template file, operload failed"));
    // Cleaning up must not complain about a package that was never there.
    EXPECT_FALSE(fieldDebug->contains(L"VC: Unable to delete File template.zip"));
    EXPECT_TRUE(fieldDebug->contains(L"ZIP EXTRACTION: failed to open zip file = template.zip"));
}

TEST_F(TemplateImportTest, AKeyThatIsNoPlainNameIsEscapedInPaths) {
    package({std::string("a/b_=") + TAG_UTF8 + BODY});

    EXPECT_TRUE(templates.importOperatorTemplates(L"a/b", L".bt2"));

    EXPECT_EQ(std::set<std::string>{"a$Sb_.mt2"}, files(flash()));
    // A folder a left over from unpacking would show up here, since files() lists folders as well.
    EXPECT_TRUE(files(ram()).empty());
}

TEST_F(TemplateImportTest, DeletesEveryTemplateFileOfEveryExtensionInBothLocations) {
    // Four of the six names must go. 2_.MT1 shows that case does not matter, and 5_.bm2 is a near
    // miss that no pattern may catch.
    for (const std::string& folder : {ram(), flash()})
        for (const char* name : {"1_.bt1", "2_.MT1", "3_.bt2", "4_.mt2", "keep.txt", "5_.bm2"})
            write(folder + name, "x");

    templates.deleteAllTemplateFiles();

    EXPECT_EQ((std::set<std::string>{"keep.txt", "5_.bm2"}), files(ram()));
    EXPECT_EQ((std::set<std::string>{"keep.txt", "5_.bm2"}), files(flash()));
    EXPECT_EQ(2u, fieldDebug->count(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                    L"OPERLOAD: deleting all template files with old extension"));
    EXPECT_TRUE(logged(DidaruzuDovodoro::LOG_LEVEL_INFO, L"OPERLOAD: finished removing all template files"));
}

// The current extension is the last one listed, here .bt2 after .bt1.
TEST_F(TemplateImportTest, ExtensionsComeFromTheRecognizerInEntryOrder) {
    // The vector starts with an entry of its own to show that the list is replaced and not
    // appended to.
    std::vector<std::wstring> extensions{L"left over"};
    EXPECT_EQ(2, templates.listTemplateExtensions(extensions));
    EXPECT_EQ((std::vector<std::wstring>{L".bt1", L".bt2"}), extensions);
    EXPECT_EQ(L".bt2", templates.getCurrentTemplateExtension());
    // The shared instance is a different object from the fixture's, yet must give the same answer.
    EXPECT_EQ(templates.getCurrentTemplateExtension(),
              VoiceClientTemplateUtilities::getInstance()->getCurrentTemplateExtension());
    EXPECT_EQ(VoiceClientTemplateUtilities::getInstance(), VoiceClientTemplateUtilities::getInstance());
}

TEST_F(TemplateImportTest, ModelsAreNotLoadedWithoutGarbageModels) {
    // No recognizer instance: the garbage models cannot be set up.
    ASSERT_NE(0, OPERLOAD_addGarbageModels());
    EXPECT_FALSE(templates.loadOperatorModels(nullptr, nullptr));
}

} // namespace
