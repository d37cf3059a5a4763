// The archive reader's scripts: the module-name rule, the script archive's cipher against openssl,
// the deciphered archive in memory, and read's calls on a recording interpreter for plain and
// enciphered scripts and each refusal.
#include "LoadableModules/TaskRunner/Archive/InMemoryZipModuleArchive.h"
#include "LoadableModules/TaskRunner/Archive/ScriptArchiveCipher.h"
#include "LoadableModules/TaskRunner/Archive/ScriptModuleName.h"
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <map>
#include <memory>
#include <optional>

namespace {

using archivetest::errorText;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using Tonewright::VadArchiveReader;

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Records every call in order; while a module imports, reads its source from the attached archive
// as the interpreter's importer would.
class RecordingInterpreter : public Tonewright::ScriptInterpreter {
public:
    void setModuleArchive(std::shared_ptr<Tonewright::PythonModuleArchive> archive) override {
        calls.push_back(archive ? "setModuleArchive(archive)" : "setModuleArchive(none)");
        m_archive = std::move(archive);
    }
    bool addImportPath(const std::wstring& path) override {
        calls.push_back("addImportPath(" + narrow(path) + ")");
        return acceptImportPath;
    }
    void addGlobalModule(const std::string& module) override {
        calls.push_back("addGlobalModule(" + module + ")");
        if (module == failingModule)
            throw std::logic_error("cannot import " + module);
        if (m_archive && m_archive->hasFile(widen(module + ".py"))) {
            std::vector<uint8_t> source;
            m_archive->getFileData(widen(module + ".py"), source);
            sources[module] = std::string(source.begin(), source.end());
        }
    }
    bool holdsArchive() const { return m_archive != nullptr; }

    std::vector<std::string> calls;
    std::map<std::string, std::string> sources;
    bool acceptImportPath = true;
    std::string failingModule;

private:
    std::shared_ptr<Tonewright::PythonModuleArchive> m_archive;
};

TEST(ScriptModuleName, NamesAModuleFileAtTheTopLevelOnly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Main.py", "Main"},
        {"Util.PYC", "Util"},
        {"x.pyo", "x"},
        {"a.b.py", "a.b"},
        {"..py", "."},
        {".py", std::nullopt},
        {"lib/tools.py", std::nullopt},
        {"lib\\tools.py", std::nullopt},
        {"readme.txt", std::nullopt},
        {"Main.pyx", std::nullopt},
        {"Main.p", std::nullopt},
        {"Main", std::nullopt},
        {"", std::nullopt},
        {"Main.py.bak", std::nullopt},
        {std::string("a.py\0.x", 7), std::nullopt},
    };
    for (const auto& [name, module] : cases)
        EXPECT_EQ(module, Tonewright::getScriptModuleName(name)) << name;
}

class ScriptArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("vad-scripts");
        archivetest::build(
            s_dir->str(),
            "app = application_xml()\n"
            "scripts = {'Main.py': b'import Util\\n', 'Util.py': b'X = 1\\n', 'a.py': b'# source\\n',"
            " 'a.pyc': b'\\x33\\x0d\\x0d\\x0abytecode', 'lib/tools.py': b'', 'notes.txt': b''}\n"
            "plain_zip = zip_bytes(scripts)\n"
            "bin = python_bin(scripts, app)\n"
            "def enciphered(extra_first=None, extra_last=None, bin_entry=None):\n"
            "    entries = {'application.xml': app, 'VersionInformation.txt': version_information()}\n"
            "    entries.update(extra_first or {})\n"
            "    entries['python.bin'] = bin if bin_entry is None else bin_entry\n"
            "    entries.update(extra_last or {})\n"
            "    return zip_bytes(entries)\n"
            "stored_bin = zip_bytes({'application.xml': app, 'python.bin': bin}, zipfile.ZIP_STORED)\n"
            "bad_bin = taskpkg._patch_entry(stored_bin, 'python.bin', {14: b'\\0\\0\\0\\0'}, {16: "
            "b'\\0\\0\\0\\0'})\n",
            {
                {"key.hex", "script_key(app).hex().encode()"},
                {"python.bin", "bin"},
                {"python.zip", "plain_zip"},
                {"plain.vad",
                 "vad(scripts={'Main.py': b'', 'lib/tools.py': b'', 'readme.txt': b''},"
                 " extra={'Python\\\\Util.pyc': b'', 'python/lib/tools.py': b'', 'python/readme.txt': b''})"},
                {"odd-names.vad",
                 "taskpkg._rename_raw(vad(scripts={'Main.py': b'', 'BAD.py': b'', 'n' * 300 + '.py': b''}),"
                 " 'python/BAD.py', b'python/\\xff\\xfe\\xc0.py')"},
                {"order.vad", "vad(scripts={'c.py': b'', 'a.py': b'', 'B.py': b'', 'a.pyc': b''})"},
                {"enciphered.vad", "enciphered()"},
                {"partial-block.vad", "enciphered(bin_entry=bin + b'\\x01\\x02\\x03')"},
                {"bin-then-plain.vad", "enciphered(extra_last={'python/x.py': b''})"},
                {"plain-then-bin.vad", "enciphered(extra_first={'python/x.py': b''})"},
                {"bin-and-readme.vad", "enciphered(extra_first={'python/readme.txt': b''})"},
                {"empty-bin.vad", "enciphered(bin_entry=b'')"},
                {"bad-crc-bin.vad", "bad_bin"},
                {"subfolders-only.vad", "vad(scripts={'lib/a.py': b'', 'lib/b/c.py': b''})"},
                {"no-scripts.vad", "vad(scripts={})"},
            });
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::string file(const std::string& name) { return *s_dir / name; }

    // Opens the archive, reads its descriptor (the script key) and then its scripts with start.
    static std::string readScripts(const std::string& name, RecordingInterpreter& interpreter,
                                   const std::string& start = "Main") {
        VadArchiveReader reader;
        if (!reader.open(widen(file(name))))
            return "not an archive";
        Tonewright::VadApplication application;
        reader.readApplicationDescriptor(application);
        auto shared = std::shared_ptr<RecordingInterpreter>(&interpreter, [](RecordingInterpreter*) {});
        return errorText([&] { reader.read(shared, start); });
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
};

std::unique_ptr<testsupport::TempDir> ScriptArchiveTest::s_dir;

TEST_F(ScriptArchiveTest, CipherMatchesOpensslBothWays) {
    const std::string key = testsupport::readFile(file("key.hex"));
    const uint32_t checksum = static_cast<uint32_t>(std::stoul(key, nullptr, 16));
    const std::vector<std::string> openssl = {
        "openssl",   "enc",     "-bf-ecb", "-provider", "legacy",
        "-provider", "default", "-nopad",  "-K",        key + key + key + key};

    // The builder's python.bin, deciphered by openssl and by the reader's cipher.
    std::vector<std::string> decipher = openssl;
    decipher.insert(decipher.end(), {"-d", "-in", file("python.bin"), "-out", file("openssl-plain.zip")});
    ASSERT_EQ(0, testsupport::run(decipher).exitCode);
    const std::vector<uint8_t> enciphered = testsupport::readFileBytes(file("python.bin"));
    const std::vector<uint8_t> plain =
        Tonewright::decipherScriptArchive(enciphered.data(), enciphered.size(), checksum);
    EXPECT_EQ(testsupport::readFileBytes(file("openssl-plain.zip")), plain);
    std::vector<uint8_t> zip = testsupport::readFileBytes(file("python.zip"));
    zip.resize(plain.size(), 0);
    EXPECT_EQ(zip, plain) << "the builder's ZIP with its zero filler";

    // Bytes openssl enciphered, deciphered back by the reader's cipher.
    std::string original;
    for (int i = 0; i < 4096; ++i)
        original += static_cast<char>((i * 131 + 7) & 0xFF);
    testsupport::writeFile(file("original.bin"), original);
    std::vector<std::string> encipher = openssl;
    encipher.insert(encipher.end(), {"-e", "-in", file("original.bin"), "-out", file("openssl.bin")});
    ASSERT_EQ(0, testsupport::run(encipher).exitCode);
    const std::vector<uint8_t> theirs = testsupport::readFileBytes(file("openssl.bin"));
    ASSERT_EQ(original.size(), theirs.size());
    EXPECT_EQ(bytesOf(original), Tonewright::decipherScriptArchive(theirs.data(), theirs.size(), checksum));
    EXPECT_NE(bytesOf(original),
              Tonewright::decipherScriptArchive(theirs.data(), theirs.size(), checksum ^ 1))
        << "another key gives other bytes";

    // A partial last block is completed with zero bytes and deciphered whole.
    const std::vector<uint8_t> part = Tonewright::decipherScriptArchive(theirs.data(), 13, checksum);
    ASSERT_EQ(16u, part.size());
    EXPECT_EQ(std::vector<uint8_t>(original.begin(), original.begin() + 8),
              std::vector<uint8_t>(part.begin(), part.begin() + 8));
    const uint8_t padded[8] = {theirs[8], theirs[9], theirs[10], theirs[11], theirs[12], 0, 0, 0};
    const std::vector<uint8_t> last = Tonewright::decipherScriptArchive(padded, 8, checksum);
    EXPECT_EQ(last, std::vector<uint8_t>(part.begin() + 8, part.end()));

    EXPECT_EQ("Cannot decrypt empty source buff",
              errorText([&] { Tonewright::decipherScriptArchive(theirs.data(), 0, checksum); }));
}

TEST_F(ScriptArchiveTest, InMemoryArchiveMapsEachModuleToItsFirstEntry) {
    const std::vector<uint8_t> zip = testsupport::readFileBytes(file("python.zip"));
    Tonewright::InMemoryZipModuleArchive archive(zip.data(), static_cast<uint32_t>(zip.size()));
    const std::map<std::string, std::string> expected = {
        {"Main", "Main.py"}, {"Util", "Util.py"}, {"a", "a.py"}};
    EXPECT_EQ(expected, archive.getModuleMap());
    EXPECT_EQ(std::vector<std::string>({"Main", "Util", "a"}), archive.getModuleNames());

    EXPECT_TRUE(archive.hasFile(L"lib/tools.py"));
    EXPECT_FALSE(archive.hasFile(L"main.py")) << "exact names";
    std::vector<uint8_t> bytes;
    archive.getFileData(L"Util.py", bytes);
    EXPECT_EQ(bytesOf("X = 1\n"), bytes);
    EXPECT_THROW(archive.getFileData(L"missing.py", bytes), std::runtime_error);
}

TEST_F(ScriptArchiveTest, PlainScriptsImportStartModuleFirstFromThePythonFolder) {
    RecordingInterpreter interpreter;
    ASSERT_EQ("no exception", readScripts("plain.vad", interpreter));
    const std::string vad = file("plain.vad");
    EXPECT_EQ(std::vector<std::string>(
                  {"addImportPath(" + vad + "/python)", "addGlobalModule(Main)", "addGlobalModule(Util)"}),
              interpreter.calls);

    // Names that are no UTF-8, and names too long for the walk, are passed over.
    RecordingInterpreter odd;
    ASSERT_EQ("no exception", readScripts("odd-names.vad", odd));
    EXPECT_EQ(std::vector<std::string>(
                  {"addImportPath(" + file("odd-names.vad") + "/python)", "addGlobalModule(Main)"}),
              odd.calls);

    // Byte order after the start module: "B" before "a"; "a.py" and "a.pyc" are one module.
    RecordingInterpreter ordered;
    ASSERT_EQ("no exception", readScripts("order.vad", ordered, "c"));
    EXPECT_EQ(std::vector<std::string>({"addImportPath(" + file("order.vad") + "/python)",
                                        "addGlobalModule(c)", "addGlobalModule(B)", "addGlobalModule(a)"}),
              ordered.calls);
}

TEST_F(ScriptArchiveTest, EncipheredScriptsAreAttachedOnlyWhileTheyImport) {
    for (const std::string name : {"enciphered.vad", "partial-block.vad", "bin-and-readme.vad"}) {
        RecordingInterpreter interpreter;
        ASSERT_EQ("no exception", readScripts(name, interpreter)) << name;
        EXPECT_EQ(std::vector<std::string>({"setModuleArchive(archive)",
                                            "addImportPath(" + file(name) + "/python.bin)",
                                            "addGlobalModule(Main)", "addGlobalModule(Util)",
                                            "addGlobalModule(a)", "setModuleArchive(none)"}),
                  interpreter.calls)
            << name;
        const std::map<std::string, std::string> sources = {
            {"Main", "import Util\n"}, {"Util", "X = 1\n"}, {"a", "# source\n"}};
        EXPECT_EQ(sources, interpreter.sources)
            << name << ": read from the deciphered archive while importing";
        EXPECT_FALSE(interpreter.holdsArchive()) << name;
    }

    // Without the descriptor's checksum the key is wrong: nothing is attached.
    VadArchiveReader reader;
    ASSERT_TRUE(reader.open(widen(file("enciphered.vad"))));
    auto interpreter = std::make_shared<RecordingInterpreter>();
    EXPECT_EQ("unable to open in-memory zipfile", errorText([&] { reader.read(interpreter, "Main"); }));
    EXPECT_TRUE(interpreter->calls.empty());
}

TEST_F(ScriptArchiveTest, RefusalsLeaveNoArchiveWithTheInterpreter) {
    struct Case {
        std::string archive;
        std::string start;
        std::string error;
        size_t calls; // how many calls the interpreter saw
    };
    const std::vector<Case> cases = {
        {"bin-then-plain.vad", "Main", "VAD contains both encrypted and unencrypted scripts", 2},
        {"plain-then-bin.vad", "Main", "VAD contains both encrypted and unencrypted scripts", 0},
        {"empty-bin.vad", "Main", "script archive in VAD is empty", 0},
        {"bad-crc-bin.vad", "Main", "unable to uncompress scripts in VAD", 0},
        {"subfolders-only.vad", "Main", "VAD contains no scripts", 0},
        {"no-scripts.vad", "Main", "VAD contains no scripts", 0},
        {"plain.vad", "main", "Start script module not found", 1},
        {"enciphered.vad", "main", "Start script module not found", 3},
    };
    for (const Case& c : cases) {
        RecordingInterpreter interpreter;
        EXPECT_EQ(c.error, readScripts(c.archive, interpreter, c.start)) << c.archive;
        EXPECT_EQ(c.calls, interpreter.calls.size()) << c.archive;
        if (!interpreter.calls.empty() && interpreter.calls.front() == "setModuleArchive(archive)") {
            EXPECT_EQ("setModuleArchive(none)", interpreter.calls.back()) << c.archive;
        }
        EXPECT_FALSE(interpreter.holdsArchive()) << c.archive;
    }

    // The interpreter's own refusals: the import path, and a module that fails to import (its
    // error passes out unchanged).
    for (const std::string name : {"plain.vad", "enciphered.vad"}) {
        RecordingInterpreter refusing;
        refusing.acceptImportPath = false;
        EXPECT_EQ("Failed to add python import path", readScripts(name, refusing)) << name;
        EXPECT_FALSE(refusing.holdsArchive()) << name;

        RecordingInterpreter failing;
        failing.failingModule = "Util";
        VadArchiveReader reader;
        ASSERT_TRUE(reader.open(widen(file(name))));
        Tonewright::VadApplication application;
        reader.readApplicationDescriptor(application);
        auto shared = std::shared_ptr<RecordingInterpreter>(&failing, [](RecordingInterpreter*) {});
        EXPECT_THROW(reader.read(shared, "Main"), std::logic_error) << name;
        std::vector<std::string> expected = {"addImportPath(" + file(name) +
                                                 (name == "plain.vad" ? "/python)" : "/python.bin)"),
                                             "addGlobalModule(Main)", "addGlobalModule(Util)"};
        if (name == "enciphered.vad") {
            expected.insert(expected.begin(), "setModuleArchive(archive)");
            expected.push_back("setModuleArchive(none)");
        }
        EXPECT_EQ(expected, failing.calls) << name << ": nothing imported after the failure";
        EXPECT_FALSE(failing.holdsArchive()) << name;
    }
}

} // namespace
