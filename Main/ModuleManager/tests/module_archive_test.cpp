// The module proxy's archive handling on real ".module" files made by zip: extraction gated by
// the archive's time, refused archives and descriptors, library binding, module folders.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"
#include "Main/ModuleManager/InProcessModuleProxy.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/ModuleManager/tests/LoaderTestSupport.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/StoppedWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace DidaruzuDovodoro;
using namespace loadertest;

namespace {

// An empty configure() is all this class adds to InProcessModule, which lets the fixture create
// instances without any settings.
class BuiltinTestModule : public InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A failed stat is reported but does not stop the test: the zero-initialised struct is returned,
// so the caller goes on with a time of 0.
timespec mtimeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

// Nanoseconds count too. A copy that kept only the whole seconds of the archive's time would
// differ here unless the fraction happened to be 0.
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Lists files and folders at every depth, relative to the folder. Sorting is needed because
// directory iteration has no fixed order and callers compare whole lists. The iterator throws when
// the folder does not exist, so callers check that first where it may be absent.
std::vector<std::string> namesBelow(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Adds to the loader fixture a table of two builtin modules, a way to make proxies that log into a
// fresh logger, and a way to turn a failed load into text. Tests put an archive on disk, load a
// proxy, then judge the files, the exception text and the captured lines together.
class ModuleArchiveTest : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        // The factories capture this and hand out weak pointers only. The fixture's utilities and
        // voice members own the modules, so a weak pointer from the table can be locked only while
        // the fixture holds them.
        support.builtinModules = std::make_shared<BuiltinModuleTable>(
            BuiltinModuleFactory{[this] { return std::weak_ptr<InProcessModule>(utilities); }, [] {}},
            BuiltinModuleFactory{[this] { return std::weak_ptr<InProcessModule>(voice); }, [] {}});
    }

    // A proxy logging into lines of its own.
    std::unique_ptr<InProcessModuleProxy> makeProxy(const std::wstring& name) {
        // Each call replaces the captured logger, so counts taken from lines cover only the proxy
        // made last. That is why a test can expect 0 copies from a second proxy without
        // subtracting those of the first.
        lines = std::make_shared<CapturingLogger>(
            CapturingLogger::Options{.name = L"proxy", .subLoggers = CapturingLogger::SubLoggers::Shared});
        return std::make_unique<InProcessModuleProxy>(lines, name, registry, directory, support);
    }

    // Loads the proxy and returns the exception text, empty when it loaded.
    std::string loadFailure(InProcessModuleProxy& proxy) {
        // Only exceptions derived from std::exception become text; any other type passes through
        // to the test. The empty result stands for success, so tests compare it with "" to require
        // a load that did not throw.
        try {
            proxy.load();
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }

    std::shared_ptr<InProcessModule> utilities = std::make_shared<BuiltinTestModule>();
    std::shared_ptr<InProcessModule> voice = std::make_shared<BuiltinTestModule>();
    ModuleHostSupport support;
    std::shared_ptr<CapturingLogger> lines;
};

// Three proxies run over one archive: the first unpacks both entries, the second finds their times
// equal to the archive's and copies nothing, the third sees a newer archive and copies both again.
// The extracted files' modification times are the only state this test changes or compares between
// runs.
TEST_F(ModuleArchiveTest, UnpacksOnceAndAgainOnlyWhenTheArchiveChanges) {
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("PSUtils", {"data/alpha.txt", "beta.bin"}, "");
    spec.files = {{"data/alpha.txt", "alpha"}, {"beta.bin", std::string(2000, 'b')}};
    const std::string archive = modulePath("PSUtils", "PSUtils.module");
    ASSERT_TRUE(makeArchive(archive, spec));
    const std::string alpha = modulePath("PSUtils", "data/alpha.txt");
    const std::string beta = modulePath("PSUtils", "beta.bin");

    auto first = makeProxy(L"PSUtils");
    first->load();
    EXPECT_TRUE(first->isBound());
    EXPECT_EQ(readFile(alpha), "alpha");
    EXPECT_EQ(readFile(beta), std::string(2000, 'b'));
    // Both extracted files must carry the archive's own time to the nanosecond. The next load
    // compares these times, so a file stamped with the moment of extraction would be unpacked at
    // every start.
    EXPECT_TRUE(sameTime(mtimeOf(alpha), mtimeOf(archive)));
    EXPECT_TRUE(sameTime(mtimeOf(beta), mtimeOf(archive)));
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_DEBUG, L"Copying "), 2u);
    // The proxy is destroyed before the next one is made, so the second load works from what is on
    // disk rather than beside a module still bound.
    first.reset();

    auto second = makeProxy(L"PSUtils");
    second->load();
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_DEBUG, L"Copying "), 0u);
    second.reset();

    // A newer archive: every file entry is extracted again and takes the new time.
    timespec newer = mtimeOf(archive);
    newer.tv_sec += 10;
    // The first element is the access time, left alone by UTIME_OMIT; the second is the
    // modification time, moved 10 seconds ahead. The archive's content stays the same, so the new
    // extraction below can come only from the time.
    const timespec times[2] = {{0, UTIME_OMIT}, newer};
    ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
    auto third = makeProxy(L"PSUtils");
    third->load();
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_INFO, L"File times don't match, must unzip file: "), 2u);
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_DEBUG, L"Copying "), 2u);
    EXPECT_TRUE(sameTime(mtimeOf(alpha), newer));
}

TEST_F(ModuleArchiveTest, EntriesLargerThanTheReadWindowUnpackWhole) {
    // Stored, so the entry's bytes cross many read windows and reads of every size; the
    // descriptor sits after it, beyond the first window.
    std::string large(4 * OSIL::ZIP_READ_WINDOW + 4097, '\0');
    // The bytes vary with their position, so a window read twice, skipped or shifted shows up in
    // the comparison. For example i = 1 gives 7919 >> 5 = 247, and i = 2 gives 494, whose low byte
    // is 238.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) >> 5);
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("PSUtils", {"large.bin", "small.txt"}, "");
    spec.files = {{"large.bin", large}, {"small.txt", "small"}};
    spec.store = true;
    const std::string archive = modulePath("PSUtils", "PSUtils.module");
    ASSERT_TRUE(makeArchive(archive, spec));
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0);
    // Guards the premise of the test: had the entry been compressed, the archive could fit into
    // fewer windows and the reads across window edges would not be exercised.
    ASSERT_GT(static_cast<size_t>(info.st_size), 4 * OSIL::ZIP_READ_WINDOW);

    auto proxy = makeProxy(L"PSUtils");
    EXPECT_EQ(loadFailure(*proxy), "");
    // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print two strings
    // of several windows each.
    EXPECT_TRUE(readFile(modulePath("PSUtils", "large.bin")) == large);
    EXPECT_EQ(readFile(modulePath("PSUtils", "small.txt")), "small");
}

// Each case builds one faulty archive, loads it in an emptied Modules folder, and is held to the
// same rules: the expected text, an unbound proxy, no unwanted or temporary files, and log lines
// without raw control characters.
TEST_F(ModuleArchiveTest, RefusesBrokenArchivesAndDescriptors) {
    // This is where a to-path of one step up from Modules/PSUtils would land. It is checked after
    // every case, not just the one that names it.
    const std::string outside = flashRoot + "Modules/escaped.txt";
    struct Case {
        const char* label;
        std::function<void(const std::string& archive)> make;
        std::string error; // exception text, or its start when prefix is set
        bool prefix;
        std::vector<std::string> absent; // files below the module folder that must not exist
    };
    const std::vector<Case> cases = {
        {"truncated archive",
         [](const std::string& archive) {
             // A zip keeps its central directory at the end, so cutting the file in half removes
             // it. The archive then fails to open, before any entry can be read, and a.txt must
             // not appear.
             ArchiveSpec spec;
             spec.descriptor = descriptorXml("PSUtils", {"a.txt"}, "");
             spec.files = {{"a.txt", std::string(4000, 'a')}};
             ASSERT_TRUE(makeArchive(archive, spec));
             fs::resize_file(archive, fs::file_size(archive) / 2);
         },
         "Failed to open module archive file '",
         true,
         {"a.txt"}},
        {"entry data that fails its checksum",
         [](const std::string& archive) {
             // The entry is stored, not compressed, so its text can be found in the archive's raw
             // bytes. Replacing one letter keeps all sizes and offsets valid and breaks only the
             // checksum. The error therefore comes at the close, after the data was copied, and
             // the copied file must still not remain.
             ArchiveSpec spec;
             spec.descriptor = descriptorXml("PSUtils", {"a.txt"}, "");
             spec.files = {{"a.txt", "0123456789-intact-content-9876543210"}};
             spec.store = true;
             ASSERT_TRUE(makeArchive(archive, spec));
             std::string bytes = readFile(archive);
             const size_t at = bytes.find("intact");
             ASSERT_NE(at, std::string::npos);
             bytes[at] = 'X';
             std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
         },
         "Failed to close file copied from",
         false,
         {"a.txt"}},
        {"no descriptor",
         [](const std::string& archive) {
             ArchiveSpec spec;
             spec.withDescriptor = false;
             spec.files = {{"a.txt", "a"}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Failed to locate module descriptor",
         false,
         {}},
        {"truncated descriptor",
         [](const std::string& archive) {
             // Half of the XML is left, so parsing stops with an error. The archive does contain
             // a.txt, and its absence afterwards shows that no file entry is unpacked from a
             // descriptor that does not parse.
             ArchiveSpec spec;
             const std::string xml = descriptorXml("PSUtils", {"a.txt"}, "");
             spec.descriptor = xml.substr(0, xml.size() / 2);
             spec.files = {{"a.txt", "a"}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Parser error ",
         true,
         {"a.txt"}},
        {"file entry leaving the module folder",
         [](const std::string& archive) {
             ArchiveSpec spec;
             // The literal yields ..\escaped.txt with a single backslash. The path must be refused
             // although the backslash is no separator on this platform; testing only for "../"
             // would let this case through.
             spec.descriptor = "<module><name>PSUtils</name><file><from-path>a.txt</from-path>"
                               "<to-path>..\\escaped.txt</to-path></file></module>";
             spec.files = {{"a.txt", "a"}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Module descriptor names a path outside the module folder",
         false,
         {}},
        {"file entry with control characters",
         [](const std::string& archive) {
             ArchiveSpec spec;
             // Character references carry the control characters through the XML parser: a raw
             // carriage return in the text would be normalised to a line feed. After parsing, the
             // name holds CR, LF and U+009B, which would split or distort a log line if written
             // unescaped.
             spec.descriptor = "<module><name>PSUtils</name><file><from-path>a.txt</from-path>"
                               "<to-path>a&#13;&#10;forged&#x9b;.txt</to-path></file></module>";
             spec.files = {{"a.txt", "a"}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Module descriptor names a path outside the module folder",
         false,
         {}},
        {"absolute library path",
         [](const std::string& archive) {
             ArchiveSpec spec;
             // The library path has the same folder rule as the file entries and gives the same
             // error text. No file is listed, so the refusal can come only from the dll-path.
             spec.descriptor = "<module><name>PSUtils</name><in-process><dll-path>/tmp/x.so</dll-path>"
                               "</in-process></module>";
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Module descriptor names a path outside the module folder",
         false,
         {}},
        {"source entry missing",
         [](const std::string& archive) {
             ArchiveSpec spec;
             // The descriptor lists missing.txt while the archive holds only a.txt. The
             // destination must not be left behind, not even as an empty file.
             spec.descriptor = descriptorXml("PSUtils", {"missing.txt"}, "");
             spec.files = {{"a.txt", "a"}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Failed to locate file to copy from",
         false,
         {"missing.txt"}},
        {"library missing",
         [](const std::string& archive) {
             ArchiveSpec spec;
             spec.descriptor = descriptorXml("PSUtils", {}, "Nope.dll");
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Failed to load DLL '",
         true,
         {}},
        {"library without getModule",
         [](const std::string& archive) {
             ArchiveSpec spec;
             // The library is listed both as a file to unpack and as the one to load, so it is
             // present and loads. The failure is then the lookup of getModule, one step later than
             // in the case above.
             spec.descriptor = descriptorXml("PSUtils", {"NoExports.so"}, "NoExports.so");
             spec.copies = {{"NoExports.so", LOADER_TEST_RECORDER}};
             ASSERT_TRUE(makeArchive(archive, spec));
         },
         "Failed to get InProcessModule 'getModule' function pointer",
         false,
         {}},
    };
    const std::string archive = modulePath("PSUtils", "PSUtils.module");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without files from the one before. A leftover a.txt or library would
        // otherwise spoil the checks for absent files or change which error comes first.
        fs::remove_all(flashRoot + "Modules");
        // An ASSERT inside a case's lambda returns from that lambda only. The loop then still
        // loads whatever archive is there, so one bad set-up can cause further failures below it.
        c.make(archive);
        auto proxy = makeProxy(L"PSUtils");
        const std::string error = loadFailure(*proxy);
        if (c.prefix) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It serves the texts that go on with a path or other details after the fixed
            // part.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_FALSE(proxy->isBound());
        // Descriptors that do not parse are held only to the exception text; the other refusals
        // must also leave at least one FATAL line.
        if (error.rfind("Parser error", 0) != 0) {
            EXPECT_GE(lines->countContaining(LOG_LEVEL_FATAL, L""), 1u);
        }
        for (const std::string& file : c.absent)
            EXPECT_FALSE(fs::exists(modulePath("PSUtils", file))) << file;
        // The folder may be missing after a refusal, and namesBelow() would throw on it. Where it
        // exists, no .tmp name may remain at any depth, which covers copies broken off part-way.
        if (fs::exists(modulePath("PSUtils", "")))
            for (const std::string& name : namesBelow(modulePath("PSUtils", "")))
                EXPECT_FALSE(name.ends_with(".tmp")) << "a partial entry stayed: " << name;
        EXPECT_FALSE(fs::exists(outside));
        // The archive's texts are escaped in every line.
        for (const std::wstring& line : lines->lines())
            EXPECT_EQ(line.find_first_of(L"\r\n\x1b\x9b"), std::wstring::npos) << OSIL::narrow(line);
        // The label ties this extra check to its case: changing the text in only one of the two
        // places would skip the check without a failure.
        if (std::string(c.label) == "file entry with control characters") {
            EXPECT_TRUE(lines->contains(L"names a path outside its module folder or with control characters: "
                                        L"'a\\r\\nforged\\x9B.txt'"))
                << OSIL::narrow(lines->dump());
            // U+009B is the two bytes C2 9B in UTF-8, so this is the name the file would have on
            // disk had the path been accepted.
            EXPECT_FALSE(fs::exists(modulePath("PSUtils", "a\r\nforged\xc2\x9b.txt")));
        }
    }
}

// What an unpacker killed in the middle left beside an entry (its temporary file, or a link put
// at that name) is removed by the next unpack into the folder, never followed.
TEST_F(ModuleArchiveTest, WhatIsLeftBesideAnEntryIsRemovedNeverFollowed) {
    const std::string outside = root + "outside.txt";
    struct Case {
        const char* module; // a folder of its own: a process sweeps a folder once
        bool outsideExists; // the link's target
        bool link;          // a link at the dead writer's name, else the file it left
    };
    const Case cases[] = {
        {"VoiceModule_ar_WW_6", true, true},
        {"VoiceModule_bg_BG_11", false, true},
        {"VoiceModule_cs_CZ_3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        ArchiveSpec spec;
        spec.descriptor = descriptorXml(c.module, {"a.txt"}, "");
        spec.files = {{"a.txt", "entry"}};
        const std::string entry = modulePath(c.module, "a.txt");
        // The target is shared by the cases, and the first one creates it. Without this removal
        // the second case would not have a dangling link.
        fs::remove(outside);
        ASSERT_TRUE(makeArchive(modulePath(c.module, std::string(c.module) + ".module"), spec));
        // A real writer is stopped while its temporary file exists, then killed, so it gets no
        // chance to clean up. The name it reports is the one the unpacker itself would use for
        // this entry, which the link below then takes over.
        testsupport::StoppedWriter writer = testsupport::stopWriterMidFile(entry);
        ASSERT_FALSE(writer.temporary.empty());
        writer.process.kill();
        if (c.outsideExists)
            std::ofstream(outside, std::ios::binary) << "outside";
        if (c.link) {
            // The link replaces the dead writer's file under the same name. With no target behind
            // it, opening the name for creation would make outside.txt; with a target, it would
            // overwrite that file. The two link cases cover one danger each.
            fs::remove(writer.temporary);
            fs::create_symlink(outside, writer.temporary);
        }

        makeProxy(OSIL::widen(c.module))->load();
        EXPECT_EQ(readFile(entry), "entry");
        EXPECT_FALSE(fs::is_symlink(entry));
        // symlink_status looks at the name itself. Asking exists() with the plain path would
        // follow a dangling link and report false, hiding a link that was left in place.
        EXPECT_FALSE(fs::exists(fs::symlink_status(writer.temporary)));
        if (c.outsideExists)
            EXPECT_EQ(readFile(outside), "outside");
        else
            EXPECT_FALSE(fs::exists(outside)) << "a file was made outside the module folder";
    }
}

// A refused manufacturer still leaves the extracted file on disk, so a.txt existing does not mean
// the module was accepted. The exception text is general, and only the FATAL line names the
// archive.
TEST_F(ModuleArchiveTest, ManufacturerCheckComesAfterExtraction) {
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("PSUtils", {"a.txt"}, "", {}, "embedded"); // the check keeps case
    spec.files = {{"a.txt", "a"}};
    ASSERT_TRUE(makeArchive(modulePath("PSUtils", "PSUtils.module"), spec));
    auto proxy = makeProxy(L"PSUtils");
    EXPECT_EQ(loadFailure(*proxy), "Failed to load module");
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_FATAL,
                                     L"Failed to load module '" +
                                         OSIL::widen(modulePath("PSUtils", "PSUtils.module")) + L"'"),
              1u);
    EXPECT_TRUE(fs::exists(modulePath("PSUtils", "a.txt")));
}

// The only archive made here lies in the cache, so a successful load proves where it came from.
// Its files still go to the module's own folder under Modules, not into the cache.
TEST_F(ModuleArchiveTest, VoiceModuleIsTakenFromTheModuleCacheFirst) {
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("VoiceModule_en_US_6", {"cached.txt"}, "");
    spec.files = {{"cached.txt", "from the cache"}};
    const std::string cached = cacheRoot + "/VoiceModule_en_US_6.module";
    ASSERT_TRUE(makeArchive(cached, spec));
    auto proxy = makeProxy(L"VoiceModule_en_US_6");
    proxy->load();
    EXPECT_EQ(proxy->getArchivePath(), OSIL::widen(cached));
    EXPECT_TRUE(
        lines->contains(L"Loading Language module from ModuleCache path'" + OSIL::widen(cached) + L"'"));
    EXPECT_EQ(readFile(modulePath("VoiceModule_en_US_6", "cached.txt")), "from the cache");
}

// Without a usable cache entry a voice module is loaded from its archive under the data root's
// Modules folder, after two INFO lines and no warning: a cache not made yet is the first state of
// every data root, and an entry that does not open says the same. Only a file whose information
// cannot be read is a warning, in the text the other archive lines use.
TEST_F(ModuleArchiveTest, AVoiceModuleWithoutACacheEntryIsLoadedFromItsArchiveAtInfo) {
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("VoiceModule_en_US_6", {"archived.txt"}, "");
    spec.files = {{"archived.txt", "from the archive"}};
    const std::string original = modulePath("VoiceModule_en_US_6", "VoiceModule_en_US_6.module");
    ASSERT_TRUE(makeArchive(original, spec));
    const std::string cached = cacheRoot + "/VoiceModule_en_US_6.module";
    // The expected INFO lines in their order: the original archive is opened first, then the cache
    // is reported as not usable, then the original is chosen. The order matters, since the vectors
    // are compared element by element.
    const std::vector<std::wstring> expectedInfo = {
        L"opening module archive file: '" + OSIL::widen(original) + L"'",
        L"Did not found Language module at ModuleCache path'" + OSIL::widen(cached) + L"'",
        L"Loading Language module from original path'" + OSIL::widen(original) + L"'"};
    struct Case {
        const char* what;
        std::function<void()> make; // the cache entry, after the cache folder is removed
    };
    const Case cases[] = {
        {"no cache folder", [] {}},
        {"an empty cache folder", [&] { fs::create_directories(cacheRoot); }},
        {"a file in the cache folder's place",
         [&] {
             // The cache folder has just been removed and its parent may not exist either. The
             // parent must be there before a plain file can be created under the cache folder's
             // name.
             fs::create_directories(fs::path(cacheRoot).parent_path());
             std::ofstream(cacheRoot) << "x";
         }},
        {"a folder in the entry's place", [&] { fs::create_directories(cached); }},
        {"a file that is no archive",
         [&] {
             fs::create_directories(cacheRoot);
             std::ofstream(cached, std::ios::binary) << "not a zip";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cacheRoot);
        // The archive itself stays in the folder; only its extracted file goes. The content check
        // below then proves that this case's load unpacked it, not an earlier one.
        fs::remove_all(modulePath("VoiceModule_en_US_6", "archived.txt"));
        c.make();
        auto proxy = makeProxy(L"VoiceModule_en_US_6");
        EXPECT_EQ(loadFailure(*proxy), "");
        EXPECT_EQ(proxy->getArchivePath(), OSIL::widen(original));
        EXPECT_EQ(readFile(modulePath("VoiceModule_en_US_6", "archived.txt")), "from the archive");
        EXPECT_EQ(lines->texts(LOG_LEVEL_WARN), std::vector<std::wstring>{});
        const std::vector<std::wstring> info = lines->texts(LOG_LEVEL_INFO);
        // This must stop the test, because the iterator arithmetic below would run past the end of
        // a shorter vector. Only the first lines are compared; later INFO lines, such as those
        // about unzipping, are allowed.
        ASSERT_GE(info.size(), expectedInfo.size());
        EXPECT_EQ(std::vector<std::wstring>(info.begin(), info.begin() + expectedInfo.size()), expectedInfo);
    }
    fs::remove_all(cacheRoot);

    // An archive that is not there: its information cannot be read, then it cannot be opened.
    const std::string missing = modulePath("Absent", "Absent.module");
    auto proxy = makeProxy(L"Absent");
    EXPECT_EQ(loadFailure(*proxy), "Failed to open module archive file '" + missing + "'");
    // Comparing the whole list requires exactly one warning. Err 2 is ENOENT, matching the reason
    // text at its end.
    EXPECT_EQ(lines->texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"Could not get file information for to file: " +
                                        OSIL::widen(missing) + L", Err: 2 (" + OSIL::widen(missing) +
                                        L": No such file or directory)"});
}

TEST_F(ModuleArchiveTest, PersistentModuleDataRootMustBeAbsoluteAfterExpansion) {
    const std::string pm = root + "pm";
    ::setenv("LOADERTEST_PM", pm.c_str(), 1);
    ::setenv("LOADERTEST_LONG", ("/" + std::string(300, 'x')).c_str(), 1);
    const std::string flashDir = flashRoot + "Modules/PSUtils/";
    struct Case {
        const wchar_t* configured; // null: not configured
        std::string expected;
    };
    // Falling back to the flash folder is expected when nothing is configured, when the path is
    // relative, when a variable is not set, and for a 301-character path although it is absolute.
    // A trailing slash in the setting must not be doubled: both spellings of the first variable
    // give pm/Modules/PSUtils/.
    const Case cases[] = {
        {nullptr, flashDir},
        {L"%LOADERTEST_PM%", pm + "/Modules/PSUtils/"},
        {L"%LOADERTEST_PM%/", pm + "/Modules/PSUtils/"},
        {L"relative/dir", flashDir},
        {L"%LOADERTEST_UNSET%/x", flashDir},
        {L"%LOADERTEST_LONG%", flashDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured ? OSIL::narrow(c.configured) : "unset");
        // Clears the value left by the previous case; without it, the unset case would depend on
        // what was configured before.
        getConfigMgr()->deleteParamFromAllSources(L"PersistentModuleDataRoot");
        if (c.configured) {
            ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP,
                                                    std::wstring(L"PersistentModuleDataRoot"),
                                                    std::wstring(c.configured)),
                      0);
        }
        auto proxy = makeProxy(L"PSUtils");
        EXPECT_EQ(proxy->getPersistentModuleDir(), OSIL::widen(c.expected));
        EXPECT_EQ(proxy->getUnpackDir(), OSIL::widen(c.expected));
        EXPECT_EQ(proxy->getPersistentDir(), OSIL::widen(c.expected + "Data/"));
        // The non-persistent folder stays under the RAM root in every case, so the setting moves
        // only the persistent and unpack folders.
        EXPECT_EQ(proxy->getNonPersistentDir(), OSIL::widen(ramRoot + "Modules/PSUtils/Data/"));
    }
    getConfigMgr()->deleteParamFromAllSources(L"PersistentModuleDataRoot");
}

// Two names share one archive, but each keeps a folder of its own. Only paths are checked and
// nothing is loaded, so no archive has to exist.
TEST_F(ModuleArchiveTest, OtherScannerBindsTheScannerArchiveUnderItsOwnName) {
    auto proxy = makeProxy(L"OtherScanner");
    EXPECT_EQ(proxy->getArchivePath(), OSIL::widen(flashRoot + "Modules/RfidScanner/RfidScanner.module"));
    EXPECT_EQ(proxy->getPersistentModuleDir(), OSIL::widen(flashRoot + "Modules/OtherScanner/"));
}

// ---- the data root's copy of the build's archives (the start script's sync step) ---------------

testsupport::ChildProcess startSync(const std::vector<std::string>& arguments) {
    // The script is handed to bash as an argument, so it needs no execute permission. The child is
    // returned while it may still be running, which lets a test run two at once; runSync() is the
    // form that waits for the exit code.
    std::vector<std::string> args{"bash", DATA_SYNC_SCRIPT};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return testsupport::ChildProcess::start(args);
}

int runSync(const std::vector<std::string>& arguments) {
    return startSync(arguments).exitCode();
}

struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Sets access and modification time alike. A failing ASSERT here leaves only this helper, and the
// calling test goes on.
void setTime(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Names below the folder, for spotting what a copy left behind.

TEST_F(ModuleArchiveTest, SyncedArchivesKeepTheirTimesAndAreNotUnpackedAgain) {
    const std::string build = root + "build/";
    const std::string built = build + "Common/Modules/PSUtils/PSUtils.module";
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("PSUtils", {"a.txt"}, "");
    spec.files = {{"a.txt", "alpha"}};
    ASSERT_TRUE(makeArchive(built, spec));
    // A fraction of 123456789 ns makes a sync that keeps whole seconds only fail the comparison
    // below, and with it the promise that the module is not unpacked again.
    setTime(built, 1600000000, 123456789);
    const std::string archive = modulePath("PSUtils", "PSUtils.module");

    ASSERT_EQ(runSync({build, root}), 0);
    EXPECT_EQ(readFile(archive), readFile(built));
    EXPECT_TRUE(sameTime(mtimeOf(archive), mtimeOf(built)));
    makeProxy(L"PSUtils")->load();
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_DEBUG, L"Copying "), 1u);

    // The next start: nothing is written, so the module is not unpacked again.
    const struct stat before = statOf(archive);
    const std::vector<std::string> names = namesBelow(root + "Common");
    ASSERT_EQ(runSync({build, root}), 0);
    const struct stat after = statOf(archive);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(sameTime(after.st_ctim, before.st_ctim)) << "the unchanged archive was written";
    EXPECT_EQ(namesBelow(root + "Common"), names);
    makeProxy(L"PSUtils")->load();
    EXPECT_EQ(lines->countContaining(LOG_LEVEL_DEBUG, L"Copying "), 0u);

    // A rebuilt archive replaces the copy whole: a reader of the old one keeps reading it.
    const std::string old = readFile(archive);
    // The descriptor is opened before the sync and keeps pointing at the old inode. If the new
    // archive is renamed into place, reading through it still gives the old bytes.
    const int reader = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    spec.files = {{"a.txt", "alpha, rebuilt"}};
    ASSERT_TRUE(makeArchive(built, spec));
    setTime(built, 1600000100, 5);
    ASSERT_EQ(runSync({build, root}), 0);
    EXPECT_EQ(readFile(archive), readFile(built));
    EXPECT_TRUE(sameTime(mtimeOf(archive), mtimeOf(built)));
    // One byte more than the old archive, so an in-place rewrite that made the file longer is
    // noticed as well. A failed read gives a negative count, treated as an empty text, which then
    // differs from the old content.
    std::string seen(old.size() + 1, '\0');
    const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    EXPECT_EQ(seen.substr(0, n > 0 ? static_cast<size_t>(n) : 0), old) << "the copy was rewritten in place";
    EXPECT_EQ(namesBelow(root + "Common"), names) << "a staged copy was left behind";
}

// With --keep-existing a file already in the target wins over the seed's, missing files are added,
// and empty folders are created too. The last two calls fix the exit codes: 2 when the target
// argument is left out, 1 when the source folder does not exist.
TEST_F(ModuleArchiveTest, SeedingKeepsWhatTheDataRootAlreadyHolds) {
    const std::string seed = root + "seed/";
    fs::create_directories(seed + "Bin");
    fs::create_directories(seed + "Log");
    std::ofstream(seed + "Bin/module.conf") << "shipped";
    std::ofstream(seed + "Bin/new.conf") << "new";
    fs::create_directories(ramRoot + "Bin");
    std::ofstream(ramRoot + "Bin/module.conf") << "changed by the site";

    ASSERT_EQ(runSync({"--keep-existing", seed, root + "Ram"}), 0);
    EXPECT_EQ(readFile(ramRoot + "Bin/module.conf"), "changed by the site");
    EXPECT_EQ(readFile(ramRoot + "Bin/new.conf"), "new");
    EXPECT_TRUE(fs::is_directory(ramRoot + "Log")) << "an empty folder is seeded too";
    EXPECT_EQ(namesBelow(ramRoot + "Bin"), (std::vector<std::string>{"module.conf", "new.conf"}));

    EXPECT_EQ(runSync({seed}), 2);
    EXPECT_EQ(runSync({root + "missing", root + "Ram"}), 1);
}

TEST_F(ModuleArchiveTest, TwoSyncsAtOnceBothEndWithTheWholeArchive) {
    const std::string build = root + "build/";
    const std::string built = build + "Common/Modules/PSUtils/PSUtils.module";
    const std::string archive = modulePath("PSUtils", "PSUtils.module");
    ArchiveSpec spec;
    spec.descriptor = descriptorXml("PSUtils", {"a.bin"}, "");
    spec.store = true;
    // Stored entries of 8 MiB and then 9 MiB, with different fill bytes, keep the copy long enough
    // to be observed. A truncated or mixed archive equals neither version, so a partial read
    // cannot pass for a whole one.
    spec.files = {{"a.bin", std::string(8u << 20, 'o')}};
    ASSERT_TRUE(makeArchive(built, spec));
    ASSERT_EQ(runSync({build, root}), 0);
    const std::string old = readFile(archive);

    spec.files = {{"a.bin", std::string(9u << 20, 'n')}};
    ASSERT_TRUE(makeArchive(built, spec));
    setTime(built, 1600000200, 0);
    const std::string fresh = readFile(built);
    testsupport::ChildProcess first = startSync({build, root});
    testsupport::ChildProcess second = startSync({build, root});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    // What a starting host would read meanwhile: always one whole archive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t reads = 0;
    // Each pass asks about both children first and reads afterwards, so one more read follows once
    // both have ended. The deadline keeps a hanging script from blocking the test for good.
    for (bool running = true; running && std::chrono::steady_clock::now() < deadline;) {
        const bool firstRuns = first.running(); // both looked at, so each is reaped when it ends
        running = second.running() || firstRuns;
        const std::string seen = readFile(archive);
        ++reads;
        ASSERT_TRUE(seen == old || seen == fresh) << "read " << reads << " saw " << seen.size() << " bytes";
    }
    // A zero wait is enough when the loop ended because both children had finished.
    EXPECT_EQ(first.exitCode(std::chrono::seconds(0)), 0);
    EXPECT_EQ(second.exitCode(std::chrono::seconds(0)), 0);
    EXPECT_EQ(readFile(archive), fresh);
    EXPECT_TRUE(sameTime(mtimeOf(archive), mtimeOf(built)));
    // The module is never loaded in this test, so the archive must be the only name in the folder.
    // Anything else would be a staged copy left by one of the two syncs.
    EXPECT_EQ(namesBelow(modulePath("PSUtils", "")), (std::vector<std::string>{"PSUtils.module"}));
}

} // namespace
