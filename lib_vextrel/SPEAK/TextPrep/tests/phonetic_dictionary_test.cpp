// Phonetic substitution dictionary: longest match at word boundaries, sources and slots, the dash
// word, and dictionary files in UTF-8 and Windows-1252 (made with iconv) read through a table.
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

namespace {

// Mode 0 yields the fourth argument of insert and mode 1 the fifth, which is why the entries in
// these tests often give the two different texts.
std::wstring sub(const PhoneticSubstitutionDictionary& d, const std::wstring& text, int mode = 0) {
    return *d.substitute(text, mode);
}

// Rewinds so that the loader starts at the first byte. The caller closes the file, which also
// removes it from disk.
FILE* memoryFile(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// No locale is set at first, so this also shows that a new dictionary looks up en_US.
TEST(PhoneticDictionary, LongestKeyAtAWordBoundary) {
    PhoneticSubstitutionDictionary d;
    d.insert(L"en_US", 0, L"Main", L"mane", L"MAIN");
    d.insert(L"en_US", 0, L"Main Street", L"mane street", L"MAIN ST");
    d.insert(L"en_US", 0, L"St", L"saint", L"S");
    // In "Main Streets" the longer key would end inside a word, so the shorter "Main" applies.
    // "Main." matches but "Main.-x" does not, so more than the next character counts. Text between
    // "<<" and ">>" is left alone, whereas an unclosed "<<" protects nothing.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"Main Street", L"mane street"}, {L"go to Main Streets", L"go to mane Streets"},
        {L"Maintenance", L"Maintenance"}, {L"Main.", L"mane."},
        {L"Main?! St", L"mane?! saint"},  {L"Main.-x", L"Main.-x"},
        {L"  Main  ", L"  mane  "},       {L"<<Main>> Main", L"<<Main>> mane"},
        {L"<<Main", L"<<mane"},           {L"", L""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(sub(d, text), expected) << text;
    }
    EXPECT_EQ(sub(d, L"Main Street", 1), L"MAIN ST");
    // Mode 1 copies "<<" as text and matches right after it only at a word start.
    EXPECT_EQ(sub(d, L"<<Main>>", 1), L"<<Main>>");
    // Another locale has no entries.
    d.setLocale(L"de_DE");
    EXPECT_EQ(sub(d, L"Main Street"), L"Main Street");
}

TEST(PhoneticDictionary, SubstituteFromOneKeyOnly) {
    PhoneticSubstitutionDictionary d;
    d.insert(L"en_US", 0, L".", L" dot ", L" dot ");
    d.insert(L"en_US", 0, L"A", L"alpha", L"alpha");
    // Only the named key is applied, so the A's stay. The replacement's own spaces join those of
    // the text, which gives two on each side.
    EXPECT_EQ(*d.substituteFrom(L"A . A", 0, L"."), L"A  dot  A");
    // A key that is not in the dictionary leaves the text unchanged.
    EXPECT_EQ(*d.substituteFrom(L"A . A", 0, L"missing"), L"A . A");
    EXPECT_EQ(sub(d, L"A . A"), L"alpha  dot  alpha");
}

TEST(PhoneticDictionary, SlotsSourcesAndDashWord) {
    PhoneticSubstitutionDictionary d;
    EXPECT_EQ(d.getDashWord(), L" dash ");
    // Slot 1 is filled before slot 0, so the later result shows that the slot number decides and
    // not the order of insertion.
    d.insert(L"en_US", 1, L"Dock", L"dok one", L"dock one");
    d.insert(L"en_US", 0, L"Dock", L"dok zero", L"dock zero");
    d.insert(L"en_US", 1, L"Bay", L"bay one", L"bay one");
    d.insert(L"en_US", 1, L"-", L"minus", L"minus");
    // The dash word comes from the entry for "-", with a space added on each side.
    EXPECT_EQ(d.getDashWord(), L" minus ");
    // Slot 0 wins over slot 1.
    EXPECT_EQ(sub(d, L"Dock Bay"), L"dok zero bay one");
    // Removes all three entries of source 1, including the one for "-". Only Dock from source 0
    // remains, and the dash word returns to its default.
    d.eraseSource(1);
    EXPECT_EQ(d.size(L"en_US"), 1u);
    EXPECT_EQ(sub(d, L"Dock Bay"), L"dok zero Bay");
    EXPECT_EQ(d.getDashWord(), L" dash ");
    d.insert(L"en_US", 0, L"-", L"hyphen", L"hyphen");
    EXPECT_EQ(d.getDashWord(), L" hyphen ");
    d.clear();
    EXPECT_EQ(d.size(L"en_US"), 0u);
    EXPECT_EQ(d.getDashWord(), L" dash ");
}

TEST(PhoneticDictionary, LogsDuplicatesAndBlankKeysThroughItsLogger) {
    auto log = std::make_shared<testsupport::CapturingLogger>();
    // The dictionary receives a function that returns the logger; the test keeps its own reference
    // to read the messages afterwards.
    PhoneticSubstitutionDictionary d([log] { return log; });
    d.insert(L"en_US", 0, L"Pick", L"first", L"first");
    d.insert(L"en_US", 0, L"Pick", L"second", L"second");
    d.insert(L"en_US", 0, L"", L"x", L"y");
    // A duplicate key is reported and the first entry stays.
    EXPECT_EQ(sub(d, L"Pick"), L"first");
    EXPECT_EQ(log->count(L"[PhoneticSubstitutionDictionary] insert [en_US] Source: 0 <Pick|first|first>"),
              1u);
    EXPECT_EQ(log->count(L"Could not insert over existing dictionary entry - Customer's phonetics file "
                         L"contains duplicate entries"),
              1u);
    EXPECT_EQ(log->count(L"Could not insert blank dictionary entry - Customer's phonetics file is messed up"),
              1u);

    // Both lines have the same key, so this load adds a second duplicate message to the one from
    // insert above.
    FILE* file = memoryFile("Pick|a|b\nPick|c|d\n");
    d.loadFromFile(file, 65001, 1);
    std::fclose(file);
    EXPECT_EQ(log->count(L"loading from file for source: 1 encoding: 65001"), 1u);
    // Source 0 was erased by the load; the file's first line wins.
    EXPECT_EQ(sub(d, L"Pick"), L"a");
    EXPECT_EQ(log->count(L"contains duplicate entries"), 2u);

    file = memoryFile("Pick|a|b\n");
    // 437 is neither of the two code pages used elsewhere in these tests, and the load must say so
    // in the log.
    d.loadFromFile(file, 437, 0);
    std::fclose(file);
    EXPECT_EQ(log->count(L"FIL file encoding isn't supported.  Phonetic Substitution probably won't work.  "
                         L"Encoding: 437"),
              1u);
}

// Dictionary file lines: the bytes (UTF-8 here, converted to the code page with iconv) and the
// text that "K1 K2 K3" or the line's key becomes.
TEST(PhoneticDictionary, FilesInBothCodePages) {
    testsupport::TempDir dir;
    struct FileCase {
        std::string utf8;
        const char* iconvTarget; // nullptr: bytes used as they are
        unsigned codePage;
        std::wstring text;
        std::wstring expected;
    };
    // The rows cover both code pages, CRLF line ends, a line with one bar (its entry has an empty
    // text in mode 0), a line without bars that is skipped, and a last line without a newline. The
    // bytes 0xFF in UTF-8 and 0x81 in Windows-1252 are invalid, so each becomes U+FFFD in the key.
    const std::vector<FileCase> cases = {
        {"Caf\xC3\xA9|kaffay|cafe\n", "CP1252", 1252, L"Caf\u00E9", L"kaffay"},
        {"Caf\xC3\xA9|kaffay|cafe\r\n", nullptr, 65001, L"Caf\u00E9 x", L"kaffay x"},
        {"\xE2\x82\xAC|euro|euro\n", "CP1252", 1252, L"\u20AC", L"euro"},
        {"Only|one\n", nullptr, 65001, L"Only", L""},
        {"no bar here\nK|k|k\n", nullptr, 65001, L"K", L"k"},
        {"Bad\xFF|bad|bad\n", nullptr, 65001, L"Bad\uFFFD", L"bad"},
        {"Odd\x81|odd|odd\n", nullptr, 1252, L"Odd\uFFFD", L"odd"},
        {"Last|final|final", nullptr, 65001, L"Last", L"final"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string utf8Path = dir.path().string() + "/in" + std::to_string(n) + ".txt";
        // The counter advances only here, so both names of a case carry the same number. The input
        // stream below sits in its own block so that it is closed before iconv or the copy reads
        // the file.
        const std::string path = dir.path().string() + "/dict" + std::to_string(n++) + ".fil";
        { std::ofstream(utf8Path, std::ios::binary) << c.utf8; }
        if (c.iconvTarget != nullptr) {
            // Runs the iconv program, so the machine needs it installed; if it fails, the
            // assertion below shows its output.
            const testsupport::RunResult iconv =
                testsupport::run({"iconv", "-f", "UTF-8", "-t", c.iconvTarget, "-o", path, utf8Path});
            ASSERT_EQ(iconv.exitCode, 0) << iconv.output;
        } else {
            std::filesystem::copy_file(utf8Path, path);
        }
        PhoneticSubstitutionDictionary d;
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        d.loadFromFile(file, c.codePage, 0);
        std::fclose(file);
        EXPECT_EQ(sub(d, c.text), c.expected) << c.utf8;
    }
}

TEST(PhoneticDictionary, LongLinesAreReadInPieces) {
    PhoneticSubstitutionDictionary d;
    // The first 511 bytes form one line, the rest of the line a second; "yyy..." has no "|".
    std::string line(505, 'x');
    // 505 x's, "|a|b|" and the "T" make 511 bytes, so the first piece ends in the middle of
    // "Tail". The second piece starts with "ail", which becomes the key looked up below.
    line += "|a|b|Tail|tail|t\n";
    line += std::string(100, 'y');
    FILE* file = memoryFile(line);
    d.loadFromFile(file, 65001, 0);
    std::fclose(file);
    // Two pieces gave entries; the y's contain no bar and add none.
    EXPECT_EQ(d.size(L"en_US"), 2u);
    EXPECT_EQ(sub(d, std::wstring(505, L'x')), L"a");
    EXPECT_EQ(sub(d, L"ail"), L"tail");
}

TEST(PhoneticDictionary, SaveWritesTheSourceInKeyOrder) {
    PhoneticSubstitutionDictionary d;
    d.insert(L"en_US", 0, L"b", L"B0", L"b0");
    d.insert(L"en_US", 1, L"a", L"A1", L"a1");
    d.insert(L"en_US", 0, L"\u00E9", L"E", L"e");
    // Inserted last although it sorts first, so the expected output shows key order rather than
    // insertion order. The "a" of source 1 must not appear, and the accented key is written as
    // UTF-8.
    d.insert(L"en_US", 0, L"a", L"A0", L"a0");
    FILE* file = std::tmpfile();
    d.saveToFile(file, 0);
    std::rewind(file);
    char buffer[256] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, read), "a|A0|a0\nb|B0|b0\n\xC3\xA9|E|e\n");

    // Writing to a stream opened for reading fails, and saveToFile must report that by throwing.
    FILE* readOnly = std::fopen("/dev/null", "r");
    EXPECT_THROW(d.saveToFile(readOnly, 0), std::ios_base::failure);
    std::fclose(readOnly);
}

TEST(PhoneticDictionary, SubstituteWithRulesThroughTheModuleObject) {
    // The PHONDICT functions share one dictionary, so it is cleared before and after to keep
    // entries from passing between tests.
    PHONDICT_clear();
    PHONDICT_setLocale(L"en_US");
    PHONDICT_insert(L"en_US", 0, L"-", L"minus", L"minus");
    PHONDICT_insert(L"en_US", 0, L"VX", L"vee ex", L"VX");
    // The dash word " minus " brings its own spaces, which with the space already in the text
    // makes two before it.
    EXPECT_EQ(*PHONDICT_substitute(L"VX -north", 0), L"vee ex  minus north");
    // The recorded text "VX" still goes through the capitals rule, which separates the letters.
    EXPECT_EQ(*PHONDICT_substitute(L"VX", 1), L"V X");
    // A mode other than 0 and 1 gives an empty text here.
    EXPECT_EQ(*PHONDICT_substitute(L"VX", 2), L"");
    EXPECT_EQ(*PHONDICT_substitute(L"", 0), L"");
    EXPECT_EQ(PHONDICT_getLocale(), L"en_US");
    PHONDICT_clear();
}

} // namespace
