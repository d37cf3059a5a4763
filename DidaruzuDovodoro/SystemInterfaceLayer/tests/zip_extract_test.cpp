// The ZIP reader and the confined writing of entries, over archives made by Python's zipfile.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/StoppedWriter.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <filesystem>

using namespace DidaruzuDovodoro;

namespace {

std::string makeZip(const testsupport::TempDir& dir, const std::string& kind, const std::string& name = "") {
    const std::string out = dir / (kind + ".zip");
    const auto result = testsupport::run({"python3", ZIP_MAKER, out, kind, name});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return out;
}

// Opens the archive's first entry; the handle is closed by the caller.
unzFile openFirst(const std::string& path, OSIL::ZipEntryInfo& info) {
    unzFile zip = static_cast<unzFile>(OSIL::openZipArchive(path));
    EXPECT_NE(zip, nullptr);
    EXPECT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    EXPECT_TRUE(OSIL::currentZipEntryInfo(zip, info));
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    return zip;
}

} // namespace

TEST(ZipEntryNameTest, OnlyNamesThatStayInsideTheFolderPass) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"sub/b.txt", true},
        {"sub/../b.txt", false},
        {"../evil", false},
        {"/etc/passwd", false},
        {"C:/evil", false},
        {"C:evil", false},
        {"..\\evil", false},
        {"sub\\b.txt", false},
        {"sub/", false},
        {"", false},
        {"a/./b", true},
        // Control characters: C0, DEL, and C1 as UTF-8 encodes it; other characters pass, and so
        // does a byte that is no UTF-8 (another code page's letter).
        {"a\x1b[31m.txt", false},
        {"a\r\nforged.txt", false},
        {"a\rb", false},
        {"sub\n/b", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\xc2\x9b"
         "31m.txt",
         false},
        {"a\xc2\x85"
         "b",
         false},
        {"caf\xc3\xa9.txt", true},
        {"a\xc2\xa0"
         "b",
         true},
        {"a\x9b.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSIL::isSafeZipEntryName(c.name), c.safe) << c.name;
    EXPECT_FALSE(OSIL::isSafeZipEntryName(std::string_view("a\0b", 3)));
}

TEST(ZipExtractTest, AnEntryIsWrittenWholeAndALinkAtItsNameIsReplacedNotFollowed) {
    testsupport::TempDir dir("zip-extract");
    const std::string archive = makeZip(dir, "deflated");
    testsupport::writeFile(dir / "outside.txt", "untouched");
    dir.link("big.bin", dir / "outside.txt");

    OSIL::ZipEntryInfo info;
    unzFile zip = openFirst(archive, info);
    EXPECT_EQ(info.name, "big.bin");
    EXPECT_EQ(info.declaredSize, 200000u);
    const auto result = OSIL::writeCurrentZipEntry(zip, dir / "big.bin", info.declaredSize, 0, 4096);
    unzClose(zip);

    EXPECT_EQ(result.status, OSIL::ZipEntryStatus::Ok);
    EXPECT_EQ(result.bytesWritten, 200000u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "big.bin"));
    const std::string written = testsupport::readFile(dir / "big.bin");
    ASSERT_EQ(written.size(), 200000u);
    for (size_t i = 0; i < written.size(); i += 997)
        ASSERT_EQ(static_cast<unsigned char>(written[i]), i % 251) << i;
    EXPECT_EQ(testsupport::readFile(dir / "outside.txt"), "untouched");
}

// A writer of the folder stopped in the middle of a file: the next entry written there removes
// its temporary file once it is dead, never while it runs; the earlier file stays whole until the
// entry replaces it.
TEST(ZipExtractTest, AnEntrySweepsOnlyADeadWritersTemporary) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed writer" : "live writer");
        testsupport::TempDir dir("zip-extract");
        const std::string archive = makeZip(dir, "deflated");
        testsupport::writeFile(dir / "big.bin", "earlier");
        testsupport::StoppedWriter writer = testsupport::stopWriterMidFile(dir / "big.bin");
        ASSERT_TRUE(testsupport::fileExists(writer.temporary));
        if (killed)
            writer.process.kill();
        EXPECT_EQ(testsupport::readFile(dir / "big.bin"), "earlier");

        OSIL::ZipEntryInfo info;
        unzFile zip = openFirst(archive, info);
        const auto result =
            OSIL::writeCurrentZipEntry(zip, dir / "big.bin", info.declaredSize, 0, 4096, false);
        unzClose(zip);
        EXPECT_EQ(result.status, OSIL::ZipEntryStatus::Ok);
        EXPECT_EQ(testsupport::readFile(dir / "big.bin").size(), 200000u);
        EXPECT_EQ(testsupport::fileExists(writer.temporary), !killed);
    }
}

TEST(ZipExtractTest, DeclaredSizesAreCheckedAndNoPartialFileStays) {
    testsupport::TempDir dir("zip-extract");
    const struct {
        const char* kind;
        uint64_t maxBytes;
        OSIL::ZipEntryStatus expected;
    } cases[] = {
        // Data ending long before the declared size (minizip checks no CRC then).
        {"huge", 0, OSIL::ZipEntryStatus::SizeMismatch},
        // An honest size above the bound is refused before anything is written.
        {"deflated", 100000, OSIL::ZipEntryStatus::TooLarge},
    };
    for (const auto& c : cases) {
        const std::string archive = makeZip(dir, c.kind);
        OSIL::ZipEntryInfo info;
        unzFile zip = openFirst(archive, info);
        const auto result =
            OSIL::writeCurrentZipEntry(zip, dir / "out.bin", info.declaredSize, c.maxBytes, 4096);
        unzClose(zip);
        EXPECT_EQ(result.status, c.expected) << c.kind;
        EXPECT_FALSE(testsupport::fileExists(dir / "out.bin")) << c.kind;
        for (const auto& entry : std::filesystem::directory_iterator(dir.str()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".out.bin.")) << entry.path();
    }
}

TEST(ZipExtractTest, LinksInTheArchiveAreToldApart) {
    testsupport::TempDir dir("zip-extract");
    const std::string archive = makeZip(dir, "symlink", "link.txt");
    OSIL::ZipEntryInfo info;
    unzFile zip = openFirst(archive, info);
    EXPECT_EQ(info.name, "link.txt");
    EXPECT_TRUE(info.isSymbolicLink);
    unzCloseCurrentFile(zip);
    ASSERT_EQ(unzGoToNextFile(zip), UNZ_OK);
    ASSERT_TRUE(OSIL::currentZipEntryInfo(zip, info));
    EXPECT_EQ(info.name, "ok.txt");
    EXPECT_FALSE(info.isSymbolicLink);
    unzClose(zip);
}
