// The archive reader's questions other than the scripts: what is an archive, its version token,
// the descriptor and its checksum, and the resource search, on archives from the package builder.
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <unistd.h>

#include <memory>

namespace {

using archivetest::errorText;
using DidaruzuDovodoro::OSIL::widen;
using Tonewright::VadArchiveReader;

class VadArchiveReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("vad-reader");
        archivetest::build(
            s_dir->str(),
            // Descriptors of exactly one and two read chunks and of a little over two.
            "app = application_xml()\n"
            "def sized(n): return app + b' ' * (n - len(app))\n"
            "big = sized(1300)\n"
            "crc_hex = lambda data: ('%08x' % zlib.crc32(data)).encode()\n"
            "hostile = {k: zipfile_entries(v)['task.vad'] for k, v in hostile_variants().items()"
            " if k.startswith('resource-')}\n",
            {
                {"plain.vad", "vad()"},
                {"no-descriptor.vad", "zip_bytes({'VersionInformation.txt': version_information()})"},
                {"wrong-case.vad", "zip_bytes({'Application.xml': app})"},
                {"nested.vad", "zip_bytes({'x/application.xml': app})"},
                {"not-a-zip.vad", "b'PK but not an archive' * 10"},
                {"no-version.vad", "vad(versions=None)"},
                {"long-version.vad",
                 "vad(extra={'VersionInformation.txt': b'x' * 700 + b'\\nTaskCompatibilityVersions=2.0'})"},
                {"bad-xml.vad", "vad(application=b'<voiceApplication><dialog></voiceApplication>')"},
                {"512.vad", "vad(application=sized(512))"},
                {"512.crc", "crc_hex(sized(512))"},
                {"1024.vad", "vad(application=sized(1024))"},
                {"1024.crc", "crc_hex(sized(1024))"},
                {"1300.vad", "vad(application=big)"},
                {"1300.crc", "crc_hex(big)"},
                {"resource-crc.vad", "hostile['resource-crc']"},
                {"resource-claimed-size.vad", "hostile['resource-claimed-size']"},
            });
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::wstring path(const std::string& name) { return widen(*s_dir / name); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
};

std::unique_ptr<testsupport::TempDir> VadArchiveReaderTest::s_dir;

TEST_F(VadArchiveReaderTest, OpenAnswersWhetherTheFileHoldsTheDescriptor) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"plain.vad", true},   {"no-descriptor.vad", false}, {"wrong-case.vad", false},
        {"nested.vad", false}, {"not-a-zip.vad", false},     {"missing.vad", false},
    };
    VadArchiveReader reader;
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(expected, reader.open(path(name))) << name;
        EXPECT_EQ(path(name), reader.getArchivePath()) << name;
    }
}

TEST_F(VadArchiveReaderTest, OpenResolvesARelativePathAgainstTheCurrentFolder) {
    VadArchiveReader reader;
    for (const std::wstring absolute : {L"/tasks/task.vad", L"\\tasks\\task.vad", L"C:\\tasks\\task.vad"}) {
        EXPECT_FALSE(reader.open(absolute));
        EXPECT_EQ(absolute, reader.getArchivePath());
    }

    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(s_dir->str().c_str()));
    const bool opened = reader.open(L"plain.vad");
    const std::wstring stored = reader.getArchivePath();
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_TRUE(opened);
    EXPECT_EQ(path("plain.vad"), stored);

    // The stored path is kept for the readings that follow, wherever the process then is.
    EXPECT_EQ("3.0", reader.readTaskCompatibilityVersion());
}

TEST_F(VadArchiveReaderTest, VersionTokenIsTheFirstAfterTheTag) {
    struct Case {
        std::string contents;
        std::string result; // the token, or the error text
    };
    const std::vector<Case> cases = {
        {"TaskCompatibilityVersions=3.0\r\n", "3.0"},
        {"TaskCompatibilityVersions=3.0", "3.0"},
        {"Foo=1\nTaskCompatibilityVersions=2.0,3.0\n", "2.0"},
        {"TaskCompatibilityVersions=2.0 3.0", "2.0"},
        {"TaskCompatibilityVersions=1.2\nTaskCompatibilityVersions=3.0", "1.2"},
        {"xTaskCompatibilityVersions=1.1\tz", "1.1\tz"},
        {"TaskCompatibilityVersions= 3.0", "Empty VAD version detected in version file"},
        {"TaskCompatibilityVersions=", "Empty VAD version detected in version file"},
        {"TaskCompatibilityVersions=\r\n3.0", "Empty VAD version detected in version file"},
        {"taskcompatibilityversions=3.0", "Failed to find version tag in version file contents"},
        {"TaskCompatibilityVersions 3.0", "Failed to find version tag in version file contents"},
        {"", "Failed to find version tag in version file contents"},
    };
    for (const Case& c : cases) {
        std::string result;
        try {
            result = VadArchiveReader::parseTaskCompatibilityVersion(c.contents);
        } catch (const VadArchiveReader::FailedToGetVersion& e) {
            result = e.what();
        }
        EXPECT_EQ(c.result, result) << c.contents;
    }
}

TEST_F(VadArchiveReaderTest, VersionFileIsReadWholeFromTheArchive) {
    VadArchiveReader reader;
    ASSERT_TRUE(reader.open(path("long-version.vad")));
    EXPECT_EQ("2.0", reader.readTaskCompatibilityVersion()) << "the tag lies beyond the first 512 bytes";

    ASSERT_TRUE(reader.open(path("no-version.vad")));
    EXPECT_THROW(reader.readTaskCompatibilityVersion(), VadArchiveReader::FailedToGetVersion);
    EXPECT_EQ("Failed to locate version file: VersionInformation.txt in VAD archive. Err: -100",
              errorText([&] { reader.readTaskCompatibilityVersion(); }));

    // A bound below the file's size refuses it before reading.
    ASSERT_TRUE(reader.open(path("plain.vad")));
    reader.setMaxEntryBytes(8);
    EXPECT_EQ("Version file in VAD archive exceeds the size limit",
              errorText([&] { reader.readTaskCompatibilityVersion(); }));
    reader.setMaxEntryBytes(1024);
    EXPECT_EQ("3.0", reader.readTaskCompatibilityVersion()) << "usable again after a failure";

    VadArchiveReader unopened;
    EXPECT_EQ("Archive filename not defined", errorText([&] { unopened.readTaskCompatibilityVersion(); }));
    ASSERT_FALSE(unopened.open(path("not-a-zip.vad")));
    EXPECT_EQ("VAD archive cannot be opened", errorText([&] { unopened.readTaskCompatibilityVersion(); }));
}

TEST_F(VadArchiveReaderTest, DescriptorChecksumIsTheCrc32OfItsBytesWhateverTheChunking) {
    for (const std::string size : {"512", "1024", "1300"}) {
        VadArchiveReader reader;
        ASSERT_TRUE(reader.open(path(size + ".vad")));
        EXPECT_EQ(0u, reader.getDescriptorChecksum());
        Tonewright::VadApplication application;
        reader.readApplicationDescriptor(application);
        EXPECT_EQ(std::stoul(testsupport::readFile(*s_dir / (size + ".crc")), nullptr, 16),
                  reader.getDescriptorChecksum())
            << size << " bytes";
        EXPECT_EQ(L"Main.main", application.startScript) << size;
        EXPECT_EQ(1u, application.dialogs.count(L"main")) << size;
    }
}

TEST_F(VadArchiveReaderTest, DescriptorFailuresLeaveTheCallersRecord) {
    VadArchiveReader reader;
    Tonewright::VadApplication application;
    application.startScript = L"kept.kept";

    ASSERT_TRUE(reader.open(path("bad-xml.vad")));
    EXPECT_THROW(reader.readApplicationDescriptor(application), std::invalid_argument)
        << "the parser's error";
    EXPECT_EQ(L"kept.kept", application.startScript);
    EXPECT_EQ(0u, reader.getDescriptorChecksum());

    ASSERT_FALSE(reader.open(path("no-descriptor.vad")));
    EXPECT_EQ("Failed to locate module descriptor within archive",
              errorText([&] { reader.readApplicationDescriptor(application); }));
    EXPECT_EQ(L"kept.kept", application.startScript);
}

TEST_F(VadArchiveReaderTest, ResourceSearchTakesTheFirstNonEmptyOneFolderMatch) {
    struct Case {
        std::string entries; // Python dict literal of the resource entries, in archive order
        std::string suffix;
        std::string expected; // bytes, or the error text
    };
    const std::vector<Case> cases = {
        {"{'resources/voice.VAF': b'upper'}", ".vaf", "upper"},
        {"{'resourcesX\\\\voice.vaf': b'backslash'}", ".vaf", "backslash"},
        {"{'resources/sub/voice.vaf': b'deep', 'Resources/voice.vaf': b'case', 'resources.vaf': b'flat'}",
         ".vaf", ""},
        {"{'resources/voice.vaf': b'', 'resources/other.vaf': b'second'}", ".vaf", "second"},
        {"{'resources/a.vaf': b'first', 'resources/b.vaf': b'second'}", ".vaf", "first"},
        {"{'resources/a.vaf': b'vaf', 'resources/notes.TXT': b'text'}", ".txt", "text"},
        {"{'resources/x': b'short'}", "x", ""},
        {"{}", ".vaf", ""},
    };
    archivetest::Files files;
    for (size_t i = 0; i < cases.size(); ++i)
        files.emplace_back("resources" + std::to_string(i) + ".vad",
                           "vad(resources=" + cases[i].entries + ")");
    testsupport::TempDir dir("vad-resources");
    archivetest::build(dir.str(), "", files);

    for (size_t i = 0; i < cases.size(); ++i) {
        VadArchiveReader reader;
        ASSERT_TRUE(reader.open(widen(dir / files[i].first)));
        std::vector<uint8_t> bytes{'o', 'l', 'd'};
        if (cases[i].suffix == ".vaf")
            reader.readVafResource(bytes);
        else
            reader.readResourceFile(cases[i].suffix, bytes);
        EXPECT_EQ(cases[i].expected, std::string(bytes.begin(), bytes.end())) << cases[i].entries;
    }
}

TEST_F(VadArchiveReaderTest, DamagedOrOversizedResourcesAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"resource-crc.vad", "Failed to close resource file within archive"},
        {"resource-claimed-size.vad", "Resource file within archive exceeds the size limit"},
    };
    for (const auto& [name, text] : cases) {
        VadArchiveReader reader;
        ASSERT_TRUE(reader.open(path(name))) << name;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(text, errorText([&] { reader.readVafResource(bytes); })) << name;
        EXPECT_TRUE(bytes.empty()) << name;
        // The reader stays usable: the next reading opens the archive anew.
        EXPECT_EQ("3.0", reader.readTaskCompatibilityVersion()) << name;
    }
}

} // namespace
