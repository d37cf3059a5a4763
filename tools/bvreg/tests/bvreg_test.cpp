// bvreg on a registry database of the test's own: what it prints and its exit code when the key
// or value it is asked for is not stored or its disk is full, and names and texts with control
// characters in what it prints and exports.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class BvregTest : public ::testing::Test {
protected:
    testsupport::RunResult bvreg(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{BVREG_PROGRAM, "--db", m_dir / "registry.db"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run(argv);
    }
    struct Printed {
        int exitCode = -1;
        std::string output; // standard output
        std::string error;  // standard error
    };
    Printed bvregStreams(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{BVREG_PROGRAM, "--db", m_dir / "registry.db"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string error = m_dir / "stderr.txt";
        const testsupport::RunResult result =
            testsupport::run(argv, {.error = testsupport::Redirect::file(error)});
        return {result.exitCode, result.output, testsupport::readFile(error)};
    }
    void set(const std::string& key, const std::string& name, const std::string& type,
             const std::vector<std::string>& data) const {
        std::vector<std::string> args{"set", key, name, type};
        args.insert(args.end(), data.begin(), data.end());
        const testsupport::RunResult result = bvreg(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    testsupport::TempDir m_dir{"bvreg-test"};
};

TEST_F(BvregTest, AKeyOrValueThatIsNotStoredIsNamed) {
    ASSERT_EQ(bvreg({"set", "HKLM\\Software\\BvregTest", "Stored", "sz", "text"}).exitCode, 0);
    const testsupport::RunResult stored = bvreg({"get", "HKLM\\Software\\BvregTest", "Stored"});
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(stored.output, "\"Stored\"=\"text\"\n");

    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"get", "HKLM\\Software\\BvregTest", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"get", "HKLM\\Software\\BvregTest\\", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"get", "HKLM\\Software\\BvregTest"}, "no default value in HKLM\\Software\\BvregTest"},
        {{"get", "HKLM\\Software\\BvregTest", "@"}, "no default value in HKLM\\Software\\BvregTest"},
        {{"get", "HKLM\\Software\\NoSuchKey", "Stored"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"delete", "HKLM\\Software\\BvregTest", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"delete", "HKLM\\Software\\NoSuchKey", "Stored"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"delete-key", "HKLM\\Software\\NoSuchKey"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"export", "HKLM\\Software\\NoSuchKey"}, "no key HKLM\\Software\\NoSuchKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const testsupport::RunResult result = bvreg(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "bvreg: " + c.said + "\n");
    }
}

// A set on a full disk names the value and the OS's reason on the database's file. The database
// is on a small tmpfs of a mount namespace of its own, filled up after a first value was stored.
TEST_F(BvregTest, ASetOnAFullDiskNamesTheValueAndTheReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tmpfs mount needs root";
    const testsupport::RunResult mounted = testsupport::run({"unshare", "-m", "true"});
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "no mount namespace: " << mounted.output;
    const std::string folder = m_dir / "full";
    std::filesystem::create_directories(folder);
    const std::string key = "HKLM\\Software\\BvregFull";
    // More than a page of data, so that the set needs room the disk no longer has.
    const std::string big(20000, 'x');
    const std::string script = "mount -t tmpfs -o size=256k tmpfs \"$0\" && "
                               "\"$1\" --db \"$0/registry.db\" set \"$2\" First sz one && "
                               "{ cat /dev/zero >\"$0/fill\" 2>/dev/null; "
                               "exec \"$1\" --db \"$0/registry.db\" set \"$2\" \"$3\" sz \"$4\"; }";
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"Big", "value " + key + "\\Big"},
        {"@", "the default value of " + key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::RunResult full =
            testsupport::run({"unshare", "-m", "sh", "-c", script, folder, BVREG_PROGRAM, key, c.name, big});
        EXPECT_EQ(full.exitCode, 1) << full.output;
        EXPECT_EQ(full.output, "bvreg: set " + c.said + " failed: error 39 (" + folder +
                                   "/registry.db: No space left on device)\n");
    }
}

// The import-file form has no escapes and its reader refuses control bytes: ordinary names and texts
// are written exactly as stored, and an export that would hold a control character is refused
// whole, naming what holds it escaped.
TEST_F(BvregTest, ExportWritesOrdinaryNamesExactlyAndRefusesControlCharacters) {
    const std::string key = "HKLM\\Software\\BvregExport";
    set(key, "Plain name", "sz", {"text with spaces, caf\xc3\xa9 and a \\ backslash"});
    set(key, "back\\slash", "multi_sz", {"one", "two items"});
    set(key, "@", "sz", {"default"});
    set(key + "\\Sub key \xc3\xa9", "n", "dword", {"30"});
    const Printed plain = bvregStreams({"export", key});
    EXPECT_EQ(plain.exitCode, 0) << plain.error;
    EXPECT_EQ(plain.output, "[HKEY_LOCAL_MACHINE\\Software\\BvregExport]\n"
                            "\"Plain name\"=\"text with spaces, caf\xc3\xa9 and a \\ backslash\"\n"
                            "\"back\\slash\"=multi_sz:\"one\",\"two items\"\n"
                            "@=\"default\"\n"
                            "\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\BvregExport\\Sub key \xc3\xa9]\n"
                            "\"n\"=dword:0000001e\n"
                            "\n");
    EXPECT_EQ(plain.error, "");

    struct Case {
        std::string subKey, name, type, data;
        std::string refused; // what the refusal names
    };
    const std::string shownKey = "HKEY_LOCAL_MACHINE\\Software\\BvregHostile\\";
    const Case cases[] = {
        {"k", "name\x1b[31m", "sz", "x", "value " + shownKey + "k\\name\\x1B[31m"},
        {"k\r\nforged", "n", "sz", "x", "key " + shownKey + "k\\r\\nforged"},
        {"k", "n", "sz", "x\r\n\"forged\"=\"y\"", "the data of value " + shownKey + "k\\n"},
        {"k", "n", "multi_sz", "a\x1b]0;t\x07", "the data of value " + shownKey + "k\\n"},
        {"k",
         "csi\xc2\x9b"
         "2J",
         "sz", "x", "value " + shownKey + "k\\csi\\x9B2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        bvreg({"delete-key", "HKLM\\Software\\BvregHostile"}); // the last case's key
        set("HKLM\\Software\\BvregHostile\\a plain key", "kept", "sz", {"kept"});
        set("HKLM\\Software\\BvregHostile\\" + c.subKey, c.name, c.type, {c.data});
        const Printed refused = bvregStreams({"export", "HKLM\\Software\\BvregHostile"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "") << "nothing of a refused export";
        EXPECT_EQ(refused.error, "bvreg: export refused: " + c.refused +
                                     " holds a control character, which an import file cannot hold\n");
    }
}

// get prints the value it is asked for as stored: its data is the result; a name with control
// characters is shown escaped there and in the messages that name it.
TEST_F(BvregTest, GetPrintsTheDataAsStoredAndNamesEscaped) {
    const std::string key = "HKLM\\Software\\BvregGet";
    set(key, "n", "sz", {"a\x1b[31m b"});
    set(key, "e\x1b[2J", "sz", {"x"});
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output, error;
    } cases[] = {
        {{"get", key, "n"}, 0, "\"n\"=\"a\x1b[31m b\"\n", ""},
        {{"get", key, "e\x1b[2J"}, 0, "\"e\\x1B[2J\"=\"x\"\n", ""},
        {{"get", key, "gone\r\nforged"},
         1,
         "",
         "bvreg: no value HKLM\\Software\\BvregGet\\gone\\r\\nforged\n"},
        {{"get", key + "\\\x1b]0;t\x07", "n"},
         1,
         "",
         "bvreg: no key HKLM\\Software\\BvregGet\\\\x1B]0;t\\x07\n"},
        {{"delete", key, "gone\x1b"}, 1, "", "bvreg: no value HKLM\\Software\\BvregGet\\gone\\x1B\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const Printed printed = bvregStreams(c.args);
        EXPECT_EQ(printed.exitCode, c.exitCode);
        EXPECT_EQ(printed.output, c.output);
        EXPECT_EQ(printed.error, c.error);
    }
}

} // namespace
