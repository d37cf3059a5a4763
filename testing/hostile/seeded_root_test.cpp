// The data root as ./run.sh seeds it (the script itself, run beside a setup script that installs
// and builds nothing and a host that ends at once) and the real host on it: the root is its
// owner's only whatever the umask, an earlier root seeded open to others is tightened, a
// config.vrg holding a secret that others may read is warned about, and a run-time folder another
// user planted in a shared $XDG_RUNTIME_DIR stops nothing.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* SECRET = "rc-Hq7vT2pLx9";

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 07777u;
}

// The lines of the text that hold the fragment.
std::vector<std::string> linesHolding(const std::string& text, const std::string& fragment) {
    std::vector<std::string> lines;
    for (const std::string& line : DidaruzuDovodoro::OSIL::splitLines(text))
        if (line.find(fragment) != std::string::npos)
            lines.push_back(line);
    return lines;
}

class SeededRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessTerminal();
        // The data root is made by the seeding, in a folder every user may enter.
        ASSERT_EQ(::chmod(m_outer.path().c_str(), 0755), 0);
        ::setenv("BRONTHEIM_HOME", root().c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (root() + "registry.db").c_str(), 1);

        // run.sh and the scripts it calls, the shipped data/ and the build's data/; the setup
        // script installs and builds nothing and the host ends at once.
        const std::string sandbox = m_sandbox.str() + "/";
        fs::copy_file(RUN_SCRIPT, sandbox + "run.sh");
        fs::copy(SCRIPTS_DIR, sandbox + "scripts", fs::copy_options::recursive);
        testsupport::writeFile(sandbox + "scripts/setup.sh", "install_missing_packages() { :; }\n"
                                                             "configure_tree() { :; }\n"
                                                             "build_tree() { :; }\n");
        fs::create_directory_symlink(SOURCE_DATA_DIR, sandbox + "data");
        fs::create_directories(sandbox + "build/bin");
        fs::create_directory_symlink(BUILD_DATA_DIR, sandbox + "build/data");
        testsupport::writeFile(sandbox + "build/bin/BrontheimVoice", "#!/bin/sh\nexit 0\n");
        fs::permissions(sandbox + "build/bin/BrontheimVoice", fs::perms::owner_all);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    std::string root() const { return m_outer.folder() + "home/"; }
    std::string configPath() const { return root() + "Common/config.vrg"; }

    // ./run.sh under the usual umask, which made the root readable by every user before.
    void runSh() {
        const mode_t saved = ::umask(022);
        const testsupport::RunResult seeded =
            testsupport::run({"/bin/bash", m_sandbox.str() + "/run.sh"},
                             {.environment = {"BUILD_DIR=" + m_sandbox.str() + "/build"}});
        ::umask(saved);
        ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
        ASSERT_NE(seeded.output.find("Data root: " + m_outer.folder() + "home\n"), std::string::npos)
            << seeded.output;
    }

    // Every folder of the root 0700 and every file its owner's only, the names run.sh does not
    // seed (kept: what they hold) aside.
    void expectOwnerOnly(const std::vector<std::string>& kept = {}) {
        EXPECT_EQ(modeOf(root()), 0700u);
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            const std::string name = fs::relative(entry.path(), root()).string();
            if (std::find(kept.begin(), kept.end(), name) != kept.end())
                continue;
            if (entry.is_directory()) {
                EXPECT_EQ(modeOf(entry.path()), 0700u) << name;
            } else {
                ++files;
                EXPECT_EQ(modeOf(entry.path()), 0600u) << name;
            }
        }
        EXPECT_GT(files, 20u) << "the root was not seeded";
    }

    // What user nobody gets of config.vrg.
    testsupport::RunResult readAsOtherUser() {
        return testsupport::run(testsupport::asOtherUser({"/usr/bin/cat", configPath()}));
    }
    void expectUnreadableToOtherUser() {
        if (const auto why = testsupport::otherUserUnavailable()) {
            std::cout << "not read as another user: " << *why << "\n";
            return;
        }
        const testsupport::RunResult read = readAsOtherUser();
        EXPECT_NE(read.exitCode, 0) << read.output;
        EXPECT_NE(read.output.find("Permission denied"), std::string::npos) << read.output;
        EXPECT_EQ(read.output.find("DCM_CFG"), std::string::npos) << read.output;
    }

    // A site's secrets added to config.vrg.
    void addSecrets() {
        testsupport::writeFile(configPath(), testsupport::readFile(configPath()) +
                                                 "\"RemoteControlSecret\"=\"" + SECRET + "\"\n");
    }

    // One start of the real host on the root, up to its start-up report, and its stop.
    std::string startAndStop() {
        testsupport::HostProcessRig host(HOST_PROGRAM, root());
        host.start({}, [&] { return testsupport::readFile(root() + "host.err") + host.log(); });
        EXPECT_EQ(host.shutDown(), 0) << host.log();
        return host.log();
    }

    testsupport::TestDataRoot m_outer{{.stem = "seeded-root"}};
    testsupport::TempDir m_sandbox{"seeded-root-runsh"};
};

TEST_F(SeededRootTest, RunShSeedsTheDataRootItsOwnersOnly) {
    ASSERT_NO_FATAL_FAILURE(runSh());
    expectOwnerOnly();
    expectUnreadableToOtherUser();
}

// A root seeded open to others by an earlier run.sh, where the site then changed config.vrg and
// put a file of its own: what run.sh seeded is tightened, config.vrg keeps the site's text, the
// site's own file is left as it is (the root itself keeps others out of it).
TEST_F(SeededRootTest, RunShTightensARootItSeededEarlierOpenToOthers) {
    const mode_t saved = ::umask(022);
    for (const char* source : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
        fs::copy(source, root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ::umask(saved);
    ASSERT_EQ(modeOf(configPath()), 0644u);
    ASSERT_EQ(modeOf(root() + "Common"), 0755u);
    addSecrets();
    const std::string changed = testsupport::readFile(configPath());
    testsupport::writeFile(root() + "Common/site-notes.txt", "the site's own\n");
    ::chmod((root() + "Common/site-notes.txt").c_str(), 0644);
    if (!testsupport::otherUserUnavailable()) {
        ASSERT_EQ(readAsOtherUser().exitCode, 0) << "the earlier root is not open to others";
    }

    ASSERT_NO_FATAL_FAILURE(runSh());
    expectOwnerOnly({"Common/site-notes.txt"});
    EXPECT_EQ(testsupport::readFile(configPath()), changed);
    EXPECT_EQ(modeOf(root() + "Common/site-notes.txt"), 0644u);
    expectUnreadableToOtherUser();
}

// A config.vrg that holds a secret and that others may read: one WARN naming the file and the
// fix, the secret itself nowhere in the log; with the fix applied no WARN.
TEST_F(SeededRootTest, TheHostWarnsOnceOfAConfigFileHoldingASecretThatOthersMayRead) {
    ASSERT_NO_FATAL_FAILURE(runSh());
    addSecrets();
    ASSERT_EQ(::chmod(configPath().c_str(), 0644), 0);

    const std::string warned = startAndStop();
    const std::vector<std::string> warnings = linesHolding(warned, "holds secrets");
    ASSERT_EQ(warnings.size(), 1u) << warned;
    EXPECT_NE(warnings[0].find(" WARN "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Config file <" + configPath() +
                               "> holds secrets and can be read by its group and others (mode 0644); "
                               "make it readable by its owner only: chmod 600 " +
                               configPath()),
              std::string::npos)
        << warnings[0];
    EXPECT_EQ(warned.find(SECRET), std::string::npos) << "the secret reached the log";

    ASSERT_EQ(::chmod(configPath().c_str(), 0600), 0);
    const std::string fixed = startAndStop();
    EXPECT_EQ(linesHolding(fixed, "holds secrets"), std::vector<std::string>{}) << fixed;
}

// $BRONTHEIM_HOME naming a file, or a folder below one: ./run.sh names the file that is no folder
// with the OS's reason, then the data root and the setting it comes from, and starts nothing.
TEST_F(SeededRootTest, RunShNamesABrontheimHomeThatIsAFile) {
    const std::string file = m_outer.folder() + "a-file";
    testsupport::writeFile(file, "not a folder\n");
    const struct {
        std::string home;
        std::string said;
    } cases[] = {
        {file, "sync-data.sh: " + file + " is not a folder (Not a directory)\n"},
        {file + "/home", "sync-data.sh: cannot make the folder " + file + "/home: " + file +
                             " is not a folder (Not a directory)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        ::setenv("BRONTHEIM_HOME", c.home.c_str(), 1);
        const testsupport::RunResult started =
            testsupport::run({"/bin/bash", m_sandbox.str() + "/run.sh"},
                             {.environment = {"BUILD_DIR=" + m_sandbox.str() + "/build"}});
        EXPECT_EQ(started.exitCode, 1);
        EXPECT_EQ(started.output,
                  c.said + "The data root " + c.home + " (from $BRONTHEIM_HOME) cannot be seeded.\n");
        EXPECT_EQ(testsupport::readFile(file), "not a folder\n");
    }
}

// $XDG_RUNTIME_DIR a shared sticky folder where another user made "brontheim" first: the host
// passes it over for the data root's run/, says so in one INFO line, and starts.
TEST_F(SeededRootTest, ARunTimeFolderAnotherUserPlantedInASharedXdgRuntimeDirStopsNoStart) {
    if (const auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    ASSERT_NO_FATAL_FAILURE(runSh());
    const std::string shared = m_outer.folder() + "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const testsupport::RunResult planted =
        testsupport::run(testsupport::asOtherUser({"/usr/bin/mkdir", "-m", "0700", shared + "/brontheim"}));
    ASSERT_EQ(planted.exitCode, 0) << planted.output;
    ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);

    const std::string log = startAndStop();
    const std::vector<std::string> notes = linesHolding(log, "$XDG_RUNTIME_DIR");
    ASSERT_EQ(notes.size(), 1u) << log;
    EXPECT_NE(notes[0].find(" INFO "), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("$XDG_RUNTIME_DIR " + shared +
                            " is passed over: it is open to its group or others (mode 1777); the run-time "
                            "folder is " +
                            root() + "run"),
              std::string::npos)
        << notes[0];
    EXPECT_TRUE(fs::is_empty(shared + "/brontheim"));
}

} // namespace
