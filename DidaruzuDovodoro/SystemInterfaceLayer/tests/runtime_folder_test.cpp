// Where the run-time folder lies: $XDG_RUNTIME_DIR only when it is this user's own folder, else
// the data root's "run" folder with a note saying why; a name another user made first in a shared
// sticky folder then stops nothing.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;
namespace fs = std::filesystem;

class RuntimeFolderPlaceTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    testsupport::TestDataRoot m_root{{.stem = "runtime-place"}};
    testsupport::TempDir m_places{"runtime-candidates"};
    const std::string m_run = m_root.folder() + "run";
};

TEST_F(RuntimeFolderPlaceTest, AnXdgRuntimeDirThatIsNotTheUsersOwnFolderIsPassedOver) {
    const std::string base = m_places.str() + "/";
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        std::string why; // empty: used
        bool needsRoot = false;
    } cases[] = {
        {"this user's own folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, ""},
        {"missing", [](const std::string&) { return true; }, "it does not exist"},
        {"a plain file",
         [](const std::string& p) {
             testsupport::writeFile(p, "");
             return true;
         },
         "it is not a folder"},
        {"a symbolic link to a folder of this user's own",
         [&](const std::string& p) {
             return ::mkdir((p + "-target").c_str(), 0700) == 0 &&
                    ::symlink((p + "-target").c_str(), p.c_str()) == 0;
         },
         "it is a symbolic link"},
        {"open to its group and others",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 0755) == 0; },
         "it is open to its group or others (mode 0755)"},
        {"a shared sticky folder, as /tmp",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 01777) == 0; },
         "it is open to its group or others (mode 1777)"},
        {"another user's",
         [](const std::string& p) {
             return ::mkdir(p.c_str(), 0700) == 0 && ::chown(p.c_str(), 65534, 65534) == 0;
         },
         "it belongs to user 65534, not to this user (" + std::to_string(::geteuid()) + ")", true},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string runtime = base + "xdg-" + std::to_string(++number);
        ASSERT_TRUE(c.make(runtime));
        // As a session sets it, with a trailing slash.
        ::setenv("XDG_RUNTIME_DIR", (runtime + "/").c_str(), 1);

        const OSIL::RuntimeFolderPlace place = OSIL::runtimeFolderPlace();
        const std::string expected = c.why.empty() ? runtime + "/brontheim" : m_run;
        EXPECT_EQ(place.path, expected);
        EXPECT_EQ(OSIL::runtimeFolderPath(), expected);
        EXPECT_EQ(place.passedOver, c.why);
        EXPECT_EQ(place.note, c.why.empty() ? std::string()
                                            : "$XDG_RUNTIME_DIR " + runtime + " is passed over: " + c.why +
                                                  "; the run-time folder is " + m_run);
        // The events and the guard's lock file follow it.
        const OSIL::RuntimeFolder folder = OSIL::RuntimeFolder::open(true);
        ASSERT_TRUE(folder) << folder.failure();
        EXPECT_EQ(folder.path(), expected);
        EXPECT_EQ(DidaruzuDovodoro::SingleInstanceGuard::lockFilePath(L"G").rfind(expected + "/", 0), 0u);
        OSIL::EventHandle event =
            OSIL::openNamedEventObject(L"RuntimePlace" + std::to_wstring(number), true, false);
        ASSERT_TRUE(event) << OSIL::namedEventFailure();
        EXPECT_FALSE(fs::is_empty(expected));
    }
}

// The data root's run folder is made owner-only along with the folders above it that are missing.
TEST_F(RuntimeFolderPlaceTest, TheDataRootsRunFolderIsMadeOwnerOnlyWithItsMissingParents) {
    const std::string root = m_places.str() + "/a/b/";
    ::setenv("BRONTHEIM_HOME", root.c_str(), 1);
    const OSIL::RuntimeFolder folder = OSIL::RuntimeFolder::open(true);
    ASSERT_TRUE(folder) << folder.failure();
    EXPECT_EQ(folder.path(), root + "run");
    for (const std::string& made : {m_places.str() + "/a", root + "run"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    ::setenv("BRONTHEIM_HOME", m_root.folder().c_str(), 1);
}

// In a shared sticky folder another user makes "brontheim" first: the folder is passed over, so
// the events and the single-instance guard still work, in the data root's run folder.
TEST_F(RuntimeFolderPlaceTest, ANamePlantedByAnotherUserInASharedFolderStopsNothing) {
    if (const auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    // Every user may enter the candidates' folder; the shared one is open to all, as /tmp is.
    ASSERT_EQ(::chmod(m_places.str().c_str(), 0755), 0);
    const std::string shared = m_places.str() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const testsupport::RunResult planted =
        testsupport::run(testsupport::asOtherUser({"/usr/bin/mkdir", "-m", "0700", shared + "/brontheim"}));
    ASSERT_EQ(planted.exitCode, 0) << planted.output;
    ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);

    OSIL::EventHandle event = OSIL::openNamedEventObject(L"KolvPsStartSuccessful", true, false);
    ASSERT_TRUE(event) << OSIL::namedEventFailure();
    DidaruzuDovodoro::SingleInstanceGuard guard(L"Planted");
    EXPECT_TRUE(guard.enterStartup());
    EXPECT_EQ(DidaruzuDovodoro::SingleInstanceGuard::lockFilePath(L"Planted").rfind(m_run + "/", 0), 0u);
    EXPECT_TRUE(fs::exists(DidaruzuDovodoro::SingleInstanceGuard::lockFilePath(L"Planted")));
    EXPECT_TRUE(fs::is_empty(shared + "/brontheim"));
}

} // namespace
