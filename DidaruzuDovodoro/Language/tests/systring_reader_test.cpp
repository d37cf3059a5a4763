// Tests of SystringFileReader on generated systring files.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"

#include "LanguageTestSupport.h"

#include <climits>

using namespace DidaruzuDovodoro;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::toUtf16LEBytes;
using DidaruzuDovodoro::OSIL::widen;
using languagetest::CapturingLogger;

namespace {

const std::string BOM = "\xEF\xBB\xBF";

// The same entries with the given line end.
std::string sample(const std::string& eol) {
    const char* lines[] = {
        "// a comment line",  "1000,Hello World", "12x,a",
        " 3,lead blank",      "//1,not an entry", " //1,x",
        "no comma here",      "7, a, b ,c ",      "-5,neg\xC3\xA9",
        "8,line1\\r\\nline2", "9,back\\slash",    ",empty id",
    };
    std::string out;
    for (const char* line : lines) {
        out += line;
        out += eol;
    }
    return out;
}

class Reader : public languagetest::DataRoot {
protected:
    std::wstring text(SystringFileReader& reader, int32_t id) { return reader.getSystring(id); }

    void expectSampleTable(SystringFileReader& reader, const std::string& variant) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(text(reader, 1000), L"Hello World");
        EXPECT_EQ(text(reader, 12), L"a");
        EXPECT_EQ(text(reader, 3), L"lead blank");
        EXPECT_EQ(text(reader, 7), L" a, b ,c ");
        EXPECT_EQ(text(reader, -5), L"neg\u00E9");
        EXPECT_EQ(text(reader, 8), L"line1\r\nline2");
        EXPECT_EQ(text(reader, 9), L"back\\slash");
        // " //1,x" and ",empty id" both give id 0; the later one wins.
        EXPECT_EQ(text(reader, 0), L"empty id");
        EXPECT_THROW(reader.getSystring(1), SystringIdNotFoundError);
    }
};

} // namespace

TEST_F(Reader, LineEndsAndByteOrderMarkGiveTheSameTable) {
    const std::pair<std::string, std::string> variants[] = {
        {"LF", sample("\n")},
        {"CRLF", sample("\r\n")},
        {"CR", sample("\r")},
        {"blank lines", sample("\r\n\r\n\n")},
        {"BOM + CRLF", BOM + sample("\r\n")},
        {"leading line end", "\r\n" + sample("\n")},
        {"no final line end", sample("\n").substr(0, sample("\n").size() - 1)},
    };
    for (const auto& [name, bytes] : variants) {
        auto logger = std::make_shared<CapturingLogger>();
        SystringFileReader reader;
        reader.setLogger(logger);
        reader.loadFile(file("v.vtx", bytes));
        expectSampleTable(reader, name);
        // Nine entries are accepted, the repeated id 0 included.
        EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Loaded 9 systrings"), 1u) << name;
        EXPECT_EQ(logger->count(LOG_LEVEL_INFO, L"Duplicate systring Id, 0, found in systring.vtx file"), 1u);
    }
}

TEST_F(Reader, RepeatedIdKeepsTheLastTextAndIsLoggedOnce) {
    auto logger = std::make_shared<CapturingLogger>();
    SystringFileReader reader;
    reader.setLogger(logger);
    const std::wstring path = file("dup.vtx", "5,a\n6,x\n5,b\n");
    reader.loadFile(path);
    EXPECT_EQ(text(reader, 5), L"b");
    EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Loading systring file " + path), 1u);
    EXPECT_EQ(logger->count(LOG_LEVEL_INFO, L"Requested 12 bytes from the systring file, read 12"), 1u);
    EXPECT_EQ(logger->count(LOG_LEVEL_INFO, L"Duplicate systring Id, 5, found in systring.vtx file"), 1u);
    EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Loaded 3 systrings"), 1u);
}

TEST_F(Reader, LoadReplacesTheWholeTableAndBecomesTheDefault) {
    SystringFileReader reader;
    reader.loadFile(file("first.vtx", "1,one\n2,two\n"));
    EXPECT_EQ(defaultBytes(), "1,one\n2,two\n");
    reader.loadFile(file("second.vtx", BOM + "2,zwei\r\n"));
    EXPECT_EQ(text(reader, 2), L"zwei");
    EXPECT_THROW(reader.getSystring(1), SystringIdNotFoundError);
    EXPECT_EQ(defaultBytes(), BOM + "2,zwei\r\n");

    // A new reader starts with the default file.
    SystringFileReader fresh;
    EXPECT_EQ(text(fresh, 2), L"zwei");
    // Loading the default file itself leaves it as it is.
    fresh.loadFile(defaultFile.wstring());
    EXPECT_EQ(text(fresh, 2), L"zwei");
    EXPECT_EQ(defaultBytes(), BOM + "2,zwei\r\n");
}

TEST_F(Reader, BrokenFilesThrowAndReplaceNeitherTableNorDefault) {
    writeDefault("1,good default\n");
    std::filesystem::create_directories(root / "a-folder.vtx");
    struct Case {
        std::wstring path;
        std::string message;
        std::wstring logged;
    };
    const std::wstring bomOnly = file("bom.vtx", BOM);
    const std::wstring empty = file("empty.vtx", "");
    const std::wstring folder = widen((root / "a-folder.vtx").string());
    const std::string notConverted = "Failed to convert systring file contents to wide chars";
    const std::string noEntry = "systring file holds no systring";
    auto named = [&](const std::string& name, const std::string& bytes, const std::wstring& why) {
        const std::wstring path = file(name, bytes);
        return std::make_pair(path, L"systring file: " + path + L" " + why);
    };
    const auto utf16 = named("utf16.vtx", "\xFF\xFE" + toUtf16LEBytes(L"1000,Hello\r\n1001,World\r\n"),
                             L"starts with a UTF-16 byte-order mark");
    const auto utf16be = named("utf16be.vtx",
                               std::string("\xFE\xFF\0"
                                           "1\0,\0x",
                                           7),
                               L"starts with a UTF-16 byte-order mark");
    const auto utf16NoBom =
        named("utf16-nobom.vtx", toUtf16LEBytes(L"1000,Hello\r\n"), L"holds a NUL byte at offset 1");
    const auto elf = named("junk.vtx",
                           std::string("\x7F"
                                       "ELF\x02\x01\x01\0\0,\x10",
                                       11),
                           L"holds a NUL byte at offset 7");
    const auto junk = named("junk2.vtx", "\x89PNG\r\n\x1A\n1,\x9C\xFF\n", L"is not valid UTF-8");
    const auto latin1 = named("latin1.vtx", "1000,caf\xE9\n1001,na\xEFve\n", L"is not valid UTF-8");
    const auto cutChar = named("cut.vtx", "1000,Hello\n1001,caf\xC3", L"is not valid UTF-8");
    const auto surrogate = named("surrogate.vtx", "1,\xED\xA0\x80\n", L"is not valid UTF-8");
    const auto overlong = named("overlong.vtx", "1,\xC0\xAF\n", L"is not valid UTF-8");
    const auto words = named("words.vtx", "just some words\nno commas here\n", L"holds no systring");
    const auto comments = named("comments.vtx", BOM + "// 1000,Hello\r\n", L"holds no systring");
    const auto cutLine = named("cutline.vtx", "100", L"holds no systring");
    const Case cases[] = {
        {bomOnly, "systring file is empty", L"systring file: " + bomOnly + L" is empty"},
        {empty, "Failed to determine proper buff size for conversion",
         L"Failed to determine proper buff size for conversion. Last err: 87"},
        {folder, "Error reading systring file", L"Error reading systring file " + folder + L" into buffer"},
        {utf16.first, notConverted, utf16.second},
        {utf16be.first, notConverted, utf16be.second},
        {utf16NoBom.first, notConverted, utf16NoBom.second},
        {elf.first, notConverted, elf.second},
        {junk.first, notConverted, junk.second},
        {latin1.first, notConverted, latin1.second},
        {cutChar.first, notConverted, cutChar.second},
        {surrogate.first, notConverted, surrogate.second},
        {overlong.first, notConverted, overlong.second},
        {words.first, noEntry, words.second},
        {comments.first, noEntry, comments.second},
        {cutLine.first, noEntry, cutLine.second},
    };
    for (const auto& c : cases) {
        for (const bool reload : {false, true}) {
            SCOPED_TRACE(narrow(c.path) + (reload ? " (reloadFile)" : " (loadFile)"));
            auto logger = std::make_shared<CapturingLogger>();
            SystringFileReader reader;
            reader.setLogger(logger);
            ASSERT_EQ(text(reader, 1), L"good default");
            try {
                reload ? reader.reloadFile(c.path) : reader.loadFile(c.path);
                ADD_FAILURE() << "no exception for " << c.message;
            } catch (const SystringFileError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(logger->count(LOG_LEVEL_ERROR, c.logged), 1u) << c.message;
            if (c.message == notConverted) {
                EXPECT_EQ(logger->count(LOG_LEVEL_ERROR, widen(notConverted) + L". Err: 1113"), 1u);
            }
            EXPECT_EQ(logger->count(LOG_LEVEL_DEBUG, L"Loaded 0 systrings"), 0u);
            EXPECT_EQ(text(reader, 1), L"good default");
            EXPECT_EQ(defaultBytes(), "1,good default\n") << c.message;
        }
    }
}

TEST_F(Reader, TextsMayHoldTheReplacementCharacterAndAnyUnicode) {
    SystringFileReader reader;
    reader.loadFile(file("u.vtx", "1,\xEF\xBF\xBD\n2,\xF0\x9F\x94\x8A \xE2\x82\xAC\n"));
    EXPECT_EQ(text(reader, 1), L"\uFFFD");
    EXPECT_EQ(text(reader, 2), L"\U0001F50A \u20AC");
}

TEST_F(Reader, FailedCopyToTheDefaultKeepsTheTable) {
    SystringFileReader reader;
    reader.loadFile(file("first.vtx", "1,one\n"));
    // A folder where the default file's folder should be makes the copy fail.
    std::filesystem::remove_all(home.path());
    testsupport::writeFile(home.folder() + "Common/BrontheimVoice", "not a folder");
    EXPECT_THROW(reader.loadFile(file("second.vtx", "1,uno\n")), std::runtime_error);
    EXPECT_EQ(text(reader, 1), L"one");
}

TEST_F(Reader, MissingFiles) {
    auto logger = std::make_shared<CapturingLogger>();
    SystringFileReader reader;
    reader.setLogger(logger);
    reader.loadFile(file("ok.vtx", "4,four\n"));
    const std::wstring missing = widen((root / "none.vtx").string());

    EXPECT_NO_THROW(reader.loadFile(missing));
    EXPECT_EQ(logger->count(LOG_LEVEL_WARN, L"systring file: " + missing + L" not found"), 1u);

    try {
        reader.reloadFile(missing);
        FAIL() << "no exception";
    } catch (const SystringFileError& e) {
        EXPECT_EQ(std::string(e.what()), narrow(L"systring file: " + missing + L" not found. Throwing"));
    }
    EXPECT_EQ(logger->count(LOG_LEVEL_ERROR, L"systring file: " + missing + L" not found. Throwing"), 1u);
    EXPECT_EQ(text(reader, 4), L"four");

    reader.reloadFile(file("ok2.vtx", "4,vier\n"));
    EXPECT_EQ(text(reader, 4), L"vier");
}

TEST_F(Reader, UnknownIdThrowsWithTheId) {
    auto logger = std::make_shared<CapturingLogger>();
    SystringFileReader reader;
    reader.setLogger(logger);
    try {
        reader.getSystring(42);
        FAIL() << "no exception";
    } catch (const SystringIdNotFoundError& e) {
        EXPECT_STREQ(e.what(), "Could not find systring ID");
        EXPECT_EQ(e.getId(), 42);
    }
    EXPECT_EQ(logger->count(LOG_LEVEL_ERROR, L"systring 42 not found"), 1u);
}

TEST_F(Reader, OutOfRangeIdsSaturate) {
    SystringFileReader reader;
    reader.loadFile(file("big.vtx", "99999999999,big\n-99999999999,small\n2147483647,max\n"));
    EXPECT_EQ(text(reader, INT32_MAX), L"max");
    EXPECT_EQ(text(reader, INT32_MIN), L"small");
}

TEST_F(Reader, NothingIsLoggedWhileLoggingIsOff) {
    auto logger = std::make_shared<CapturingLogger>();
    logger->enabled = false;
    SystringFileReader reader;
    reader.setLogger(logger);
    reader.loadFile(file("d.vtx", "1,a\n1,b\n"));
    EXPECT_THROW(reader.getSystring(3), SystringIdNotFoundError);
    EXPECT_EQ(logger->size(), 0u);
}

TEST_F(Reader, PathConstructorReadsOnlyThatFile) {
    writeDefault("1,default\n");
    SystringFileReader reader(file("own.vtx", "1,own\n"));
    EXPECT_EQ(text(reader, 1), L"own");
    EXPECT_EQ(defaultBytes(), "1,default\n");
    EXPECT_THROW(SystringFileReader(widen((root / "none.vtx").string())), SystringFileError);
    EXPECT_THROW(SystringFileReader(file("bom-only.vtx", BOM)), SystringFileError);
}
