// The import of config.vrg in the real host on the shipped data root: files that do not parse
// (cut in a value or a line, empty, missing) change nothing and the host starts on the
// configuration it had; a start killed while it stores the digest or writes the registry leaves
// the old configuration or the new one, and the next start ends with the whole new one.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const DCM_CFG_KEY = "HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG";

// The value lines of an import file's text, or of bvreg's export, in order of their text.
std::vector<std::string> valueLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '"')
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ImportHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host as on a terminal without a screen or sound card, whatever the test's session has.
        ::setenv("BRONTHEIM_DISPLAY_BACKEND", "headless", 1);
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SHIPPED_DATA_DIR, root(), options);
        fs::copy(BUILD_DATA_DIR, root(), options);
        m_shipped = testsupport::readFile(configPath());
        ASSERT_FALSE(valueLines(m_shipped).empty());
    }

    const std::string& root() const { return m_root.folder(); }
    std::string configPath() const { return root() + "Common/config.vrg"; }

    // The configuration source the shipped file fills, as bvreg exports it (types included).
    std::vector<std::string> storedLines() const {
        const testsupport::RunResult exported =
            testsupport::run({BVREG_PROGRAM, "--db", root() + "registry.db", "export", DCM_CFG_KEY});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        return valueLines(exported.output);
    }

    // A whole start on the data root as it is, and a stop by the shutdown event.
    void startAndStop(const std::string& why) {
        SCOPED_TRACE(why);
        testsupport::HostProcessRig host(HOST_PROGRAM, root());
        host.start({}, [&] { return testsupport::readFile(root() + "host.err") + host.log(); });
        ASSERT_EQ(host.shutDown(), 0);
    }

    testsupport::TestDataRoot m_root{
        {.stem = "registryimport-host",
         .unset = {"XDG_RUNTIME_DIR", "BRONTHEIM_WAVE_DEVICE", "DISPLAY", "WAYLAND_DISPLAY"}}};
    std::string m_shipped;
};

TEST_F(ImportHostTest, FileThatDoesNotParseChangesNothingAndTheHostStarts) {
    ASSERT_NO_FATAL_FAILURE(startAndStop("the shipped file"));
    const std::vector<std::string> imported = storedLines();
    ASSERT_EQ(imported, valueLines(m_shipped));

    const size_t stack = m_shipped.find("\"BluetoothStack\"=\"");
    ASSERT_NE(stack, std::string::npos);
    const struct {
        const char* name;
        std::string content;
        const char* logged;
    } cases[] = {
        {"cut in a value", m_shipped.substr(0, stack + 19), "refused: line "},
        {"cut in a line", m_shipped.substr(0, stack + 8), "refused: line "},
        {"empty", "", "refused: it holds no value to import"},
        {"missing", "", "Config file doesn't exist. Skipping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(configPath(), c.content);
        if (std::string(c.name) == "missing")
            fs::remove(configPath());
        ASSERT_NO_FATAL_FAILURE(startAndStop(c.name));
        EXPECT_EQ(storedLines(), imported);
        const std::string log = testsupport::readFile(root() + "Log/BrontheimVoice.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// Starts cut short by a kill while the new file is imported: right after the kill the registry
// holds the old configuration or the new one, and the start after it ends with the new one.
class ImportKillTest : public ImportHostTest {
protected:
    void SetUp() override {
        ImportHostTest::SetUp();
        // The old file: a value changed and one that the new (shipped) file no longer has.
        std::string old = m_shipped;
        const size_t threshold = old.find("\"LoggingThreshold\"=\"INFO\"");
        ASSERT_NE(threshold, std::string::npos);
        old.replace(threshold, 25, "\"LoggingThreshold\"=\"WARN\"\n\"RetiredSetting\"=\"1\"");
        testsupport::writeFile(configPath(), old);
        ASSERT_NO_FATAL_FAILURE(startAndStop("the old file"));
        m_old = valueLines(old);
        ASSERT_EQ(storedLines(), m_old);
        testsupport::writeFile(configPath(), m_shipped);
        fs::copy(root(), m_snapshot.path(), fs::copy_options::recursive);
    }

    // The data root as the old start left it, with the new file in place.
    void restoreSnapshot() {
        for (const auto& entry : fs::directory_iterator(root()))
            fs::remove_all(entry.path());
        fs::copy(m_snapshot.path(), root(), fs::copy_options::recursive);
    }

    // Runs the host and kills it at the nth change of the watched paths; true when it was killed.
    bool killAt(const std::vector<testsupport::WatchedPath>& watched, unsigned nth) {
        const testsupport::KillOnChangeResult run =
            testsupport::runAndKillOnChange({HOST_PROGRAM},
                                            {.program = HOST_PROGRAM,
                                             .output = testsupport::Redirect::file(root() + "killed.out"),
                                             .error = testsupport::Redirect::file(root() + "killed.err")},
                                            watched, nth, testsupport::HOST_BOUND);
        EXPECT_TRUE(run.started);
        return run.killed;
    }

    // The registry right after a kill: the old configuration or the new one, never a mix.
    // True for the new one.
    bool expectOldOrNew() {
        const std::vector<std::string> stored = storedLines();
        const bool isNew = stored == valueLines(m_shipped);
        EXPECT_TRUE(isNew || stored == m_old) << ::testing::PrintToString(stored);
        return isNew;
    }

    std::vector<std::string> m_old;
    testsupport::TempDir m_snapshot{"registryimport-snapshot"};
};

TEST_F(ImportKillTest, KilledWhileTheDigestIsStored) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        restoreSnapshot();
        ASSERT_TRUE(killAt({{root() + "Common/LastVrgMd5FileName.txt"}}, 1));
        expectOldOrNew();
        ASSERT_NO_FATAL_FAILURE(startAndStop("after the kill"));
        EXPECT_EQ(storedLines(), valueLines(m_shipped));
    }
}

// Each write of the registry in turn, from the start's first until the import has committed.
TEST_F(ImportKillTest, KilledAtEachWriteOfTheRegistry) {
    const std::vector<testsupport::WatchedPath> registry = {{root() + "registry.db"},
                                                            {root() + "registry.db-wal"}};
    bool committed = false;
    for (unsigned nth = 1; nth <= 64 && !committed; ++nth) {
        SCOPED_TRACE("killed at the registry's change " + std::to_string(nth));
        restoreSnapshot();
        ASSERT_TRUE(killAt(registry, nth));
        committed = expectOldOrNew();
        if (::testing::Test::HasFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startAndStop("after the kill"));
        EXPECT_EQ(storedLines(), valueLines(m_shipped));
    }
    EXPECT_TRUE(committed) << "no kill came after the import's commit";
}

} // namespace
