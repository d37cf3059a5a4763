// ZIP archives read from memory: the memory file behind minizip's table, archives made by the zip
// tool read back as unzip reads them, and damaged or hostile archives refused without harm.
#include "LoadableModules/TaskRunner/Zip/InMemoryUnzipFile.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace {

using State = InMemoryUnzipFile::ZlibIoState;

std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Archives made by python's zipfile, some patched after writing, into the folder given.
const char* const HOSTILE_MAKER = R"PY(
import struct, sys, zipfile
out = sys.argv[1]

def patch(path, old, new):
    data = open(path, "rb").read()
    assert data.count(old) >= 1
    open(path, "wb").write(data.replace(old, new))

def patch_method(path, method):
    data = bytearray(open(path, "rb").read())
    struct.pack_into("<H", data, data.find(b"PK\x03\x04") + 8, method)
    struct.pack_into("<H", data, data.find(b"PK\x01\x02") + 10, method)
    open(path, "wb").write(bytes(data))

def stored(name, members):
    with zipfile.ZipFile(out + "/" + name, "w", zipfile.ZIP_STORED) as z:
        for member, data in members:
            z.writestr(member, data)

# minizip never looks for the end record at offset 0, so the empty archive follows a filler.
with open(out + "/empty.zip", "wb") as f:
    f.write(bytes(8))
    zipfile.ZipFile(f, "w").close()
stored("crc.zip", [("m.py", b"print('original')\n")])
patch(out + "/crc.zip", b"original", b"changed!")
# Stored: the compressed and the uncompressed size (6) side by side in both headers.
stored("short.zip", [("m.py", b"x = 1\n")])
patch(out + "/short.zip", struct.pack("<II", 6, 6), struct.pack("<II", 6, 1000))
stored("method.zip", [("m.py", b"x = 1\n")])
patch_method(out + "/method.zip", 99)
stored("names.zip", [("bad_X.py", b"a"), ("n" * 300 + ".py", b"b"), ("ok.py", b"c")])
patch(out + "/names.zip", b"bad_X.py", b"bad_\xff.py")
)PY";

} // namespace

TEST(InMemoryZipState, TheFileFunctionsKeepPositionAndErrorAsAFileDoes) {
    const std::string image = "0123456789";
    State state(reinterpret_cast<const uint8_t*>(image.data()), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(state.position, -1);
    zlib_filefunc_def f = InMemoryUnzipFile::fileFunctions(state);
    EXPECT_EQ(f.zwrite_file, nullptr);
    void* const opaque = f.opaque;
    char buffer[16] = {};

    // Closed: reading, seeking, telling and closing fail with EINVAL.
    EXPECT_EQ(f.zread_file(opaque, &state, buffer, 4), static_cast<uLong>(-1));
    EXPECT_EQ(f.zerror_file(opaque, &state), EINVAL);
    EXPECT_EQ(f.zclose_file(opaque, &state), -1);

    EXPECT_EQ(f.zopen_file(opaque, "ignored", ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE), nullptr);
    EXPECT_EQ(f.zerror_file(opaque, &state), EACCES);
    void* stream = f.zopen_file(opaque, "ignored", ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_EQ(stream, &state);
    EXPECT_EQ(f.zopen_file(opaque, "ignored", ZLIB_FILEFUNC_MODE_READ), nullptr) << "already open";
    EXPECT_EQ(f.zerror_file(opaque, stream), EMFILE);

    EXPECT_EQ(f.zread_file(opaque, stream, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(f.ztell_file(opaque, stream), 4);
    EXPECT_EQ(f.zread_file(opaque, stream, buffer, 16), 6u) << "only what is left";
    EXPECT_EQ(f.zread_file(opaque, stream, buffer, 16), 0u);
    EXPECT_EQ(f.zerror_file(opaque, stream), 0);

    struct Seek {
        long offset;
        int origin;
        long result;
        long position;
    };
    for (const Seek& s : std::vector<Seek>{{2, ZLIB_FILEFUNC_SEEK_SET, 0, 2},
                                           {3, ZLIB_FILEFUNC_SEEK_CUR, 0, 5},
                                           {-1, ZLIB_FILEFUNC_SEEK_END, 0, 9},
                                           {-10, ZLIB_FILEFUNC_SEEK_CUR, -1, 9},
                                           {0, 7, -1, 9},
                                           {20, ZLIB_FILEFUNC_SEEK_SET, 0, 20}}) {
        EXPECT_EQ(f.zseek_file(opaque, stream, static_cast<uLong>(s.offset), s.origin), s.result)
            << s.offset << " from " << s.origin;
        EXPECT_EQ(f.zerror_file(opaque, stream), s.result == 0 ? 0 : EINVAL);
        EXPECT_EQ(f.ztell_file(opaque, stream), s.position);
    }
    EXPECT_EQ(f.zread_file(opaque, stream, buffer, 4), 0u) << "beyond the end reads nothing";

    int other = 0;
    EXPECT_EQ(f.zread_file(opaque, &other, buffer, 4), static_cast<uLong>(-1));
    EXPECT_EQ(f.ztell_file(opaque, &other), -1);
    EXPECT_EQ(f.zerror_file(opaque, &other), -1);
    EXPECT_EQ(f.zclose_file(opaque, &other), -1);

    EXPECT_EQ(f.zclose_file(opaque, stream), 0);
    EXPECT_EQ(f.zread_file(opaque, stream, buffer, 4), static_cast<uLong>(-1));
    EXPECT_EQ(f.zerror_file(opaque, stream), EINVAL);
    EXPECT_NE(f.zopen_file(opaque, "ignored", ZLIB_FILEFUNC_MODE_READ), nullptr) << "opens again";
}

TEST(InMemoryZip, RefusesMissingBytesAndBytesThatAreNoArchive) {
    const auto text = bytesOf("this is a plain text file and no archive at all");
    EXPECT_EQ(errorText([] { InMemoryUnzipFile(nullptr, 10); }), "invalid inmemory archive data");
    EXPECT_EQ(errorText([&] { InMemoryUnzipFile(text.data(), 0); }), "invalid inmemory archive data");
    EXPECT_THROW(InMemoryUnzipFile(nullptr, 10), std::invalid_argument);
    EXPECT_EQ(errorText([&] { InMemoryUnzipFile(text.data(), static_cast<uint32_t>(text.size())); }),
              "unable to open in-memory zipfile");
}

TEST(InMemoryZip, ReadsWhatTheZipToolStoredAsUnzipDoes) {
    testsupport::TempDir dir("zip-memory");
    testsupport::writeFile(dir / "src/main.py", "import helper\n");
    testsupport::writeFile(dir / "src/pkg/__init__.py", "");
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "line " + std::to_string(i) + "\n";
    testsupport::writeFile(dir / "src/pkg/helper.py", large);
    testsupport::ChildOptions inSource;
    inSource.directory = dir / "src";
    const std::string archive = dir / "scripts.zip";
    ASSERT_EQ(testsupport::run({"zip", "-q", "-D", archive, "main.py", "pkg/__init__.py", "pkg/helper.py"},
                               inSource)
                  .exitCode,
              0);
    std::vector<uint8_t> image = testsupport::readFileBytes(archive);
    // Deciphered archives carry zero filler up to a whole cipher block.
    image.resize((image.size() + 7) / 8 * 8 + 8, 0);

    InMemoryUnzipFile zip(image.data(), static_cast<uint32_t>(image.size()));
    std::vector<std::string> names;
    zip.listFiles(names);
    std::string listed;
    for (const auto& name : names)
        listed += name + "\n";
    EXPECT_EQ(listed, testsupport::run({"unzip", "-Z1", archive}).output);

    EXPECT_TRUE(zip.hasFile("main.py"));
    EXPECT_FALSE(zip.hasFile("Main.py"));
    EXPECT_FALSE(zip.hasFile("main.p"));
    std::vector<uint8_t> bytes{1, 2, 3};
    zip.getFileData("pkg/helper.py", bytes);
    EXPECT_EQ(bytes, bytesOf(large));
    zip.getFileData("pkg/__init__.py", bytes);
    EXPECT_TRUE(bytes.empty());
    zip.getFileData("main.py", bytes);
    EXPECT_EQ(bytes, bytesOf("import helper\n"));
    EXPECT_EQ(errorText([&] { zip.getFileData("Main.py", bytes); }),
              "InMemoryUnzipFile::getFileData: unable to find file Main.py");
    EXPECT_TRUE(zip.hasFile("main.py")) << "a failed lookup leaves the reader usable";
}

TEST(InMemoryZip, DamagedAndHostileArchives) {
    testsupport::TempDir dir("zip-memory");
    ASSERT_EQ(testsupport::run({"python3", "-c", HOSTILE_MAKER, dir / ""}).exitCode, 0);
    const auto image = [&](const char* name) { return testsupport::readFileBytes(dir / name); };
    std::vector<uint8_t> bytes;
    std::vector<std::string> names{"stale"};

    const auto empty = image("empty.zip");
    InMemoryUnzipFile none(empty.data(), static_cast<uint32_t>(empty.size()));
    none.listFiles(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(none.hasFile("m.py"));

    struct Case {
        const char* archive;
        std::string error;
    };
    const std::string prefix = "InMemoryUnzipFile::getFileData: ";
    for (const Case& c : std::vector<Case>{
             {"crc.zip", prefix + "unable to unzip data for file m.py"},
             {"short.zip", prefix + "unable to unzip data for file m.py"},
             {"method.zip", prefix + "unable to open file m.py"},
         }) {
        const auto data = image(c.archive);
        InMemoryUnzipFile zip(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_TRUE(zip.hasFile("m.py")) << c.archive;
        EXPECT_EQ(errorText([&] { zip.getFileData("m.py", bytes); }), c.error) << c.archive;
    }

    const std::string huge = dir / "huge.zip";
    ASSERT_EQ(testsupport::run({"python3", ZIP_MAKER, huge, "huge"}).exitCode, 0);
    const auto claimed = testsupport::readFileBytes(huge);
    InMemoryUnzipFile oversized(claimed.data(), static_cast<uint32_t>(claimed.size()));
    EXPECT_EQ(errorText([&] { oversized.getFileData("big.bin", bytes); }),
              prefix + "file exceeds the size limit big.bin");

    // Names that are no UTF-8 or too long for the name buffer are passed over.
    const auto data = image("names.zip");
    InMemoryUnzipFile zip(data.data(), static_cast<uint32_t>(data.size()));
    zip.listFiles(names);
    EXPECT_EQ(names, std::vector<std::string>{"ok.py"});
    EXPECT_FALSE(zip.hasFile("bad_\xff.py"));
    zip.getFileData("ok.py", bytes);
    EXPECT_EQ(bytes, bytesOf("c"));

    // The bound is the caller's: below the entry's size even a sound entry is refused.
    InMemoryUnzipFile bounded(data.data(), static_cast<uint32_t>(data.size()), 0);
    EXPECT_EQ(errorText([&] { bounded.getFileData("ok.py", bytes); }),
              prefix + "file exceeds the size limit ok.py");
}
