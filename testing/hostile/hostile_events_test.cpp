// The start of the real host on the shipped data root while another local user has planted every
// name of its named events where they used to live (the shared memory folder, open to all users),
// and tries to make them in the host's run-time folder; then starts in run-time folders that
// others could reach, which the host refuses with exit code 1 and the reason.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/ProcessIdentity_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/hostile/ShippedHostFixture.h"
#include "testing/support/OtherUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hostiletest {
namespace {

namespace fs = std::filesystem;
namespace OSIL = DidaruzuDovodoro::OSIL;

constexpr const char* SHARED_MEMORY = "/dev/shm";
// The fixed names; "KolvShutdownPs<pid>" follows for each pid the host may get.
constexpr const char* FIXED_EVENTS[] = {"KolvPsStartSuccessful", "KolvPsStartingUp", "KolvPsShuttingDown",
                                        "Vextrel.Activate"};
// Names given to one touch run of the other user.
constexpr std::size_t NAMES_PER_RUN = 2000;

// The file name of an event of the test's namespace (the host inherits it).
std::string fileName(const std::string& event) {
    return "brontheim+" + OSIL::posix::ipcNamespace() + "+" + OSIL::posix::escapeIpcName(event);
}

long readNumber(const char* path) {
    std::ifstream in(path);
    long value = 0;
    in >> value;
    return value;
}

// The pids the next process may get: all of them, or the next 40,000 where there are more.
std::vector<long> comingPids() {
    const long pidMax = readNumber("/proc/sys/kernel/pid_max");
    const long last = readNumber("/proc/sys/kernel/ns_last_pid");
    const long count = std::min(pidMax, 40000L);
    std::vector<long> pids;
    for (long i = 1; i <= count; ++i) {
        const long pid = (last + i - 1) % pidMax + 1;
        pids.push_back(pid);
    }
    return pids;
}

class HostileEventsTest : public ShippedHostTest {
protected:
    void TearDown() override {
        ShippedHostTest::TearDown();
        std::error_code ignored;
        for (const std::string& path : m_planted)
            fs::remove(path, ignored);
    }

    // Each path made by the other user (an empty file); the results of its runs.
    std::vector<testsupport::RunResult> touchAsOtherUser(const std::vector<std::string>& paths) {
        std::vector<testsupport::RunResult> results;
        for (std::size_t first = 0; first < paths.size(); first += NAMES_PER_RUN) {
            std::vector<std::string> argv{"/usr/bin/touch"};
            const std::size_t end = std::min(paths.size(), first + NAMES_PER_RUN);
            argv.insert(argv.end(), paths.begin() + static_cast<std::ptrdiff_t>(first),
                        paths.begin() + static_cast<std::ptrdiff_t>(end));
            results.push_back(testsupport::run(testsupport::asOtherUser(argv)));
        }
        return results;
    }

    // The host started by hand, its streams collected: the exit code and what it wrote.
    testsupport::RunResult runHostOnce() {
        return testsupport::run({HOST_PROGRAM}, {.directory = root()}, std::chrono::seconds(30));
    }

    std::vector<std::string> m_planted;
};

TEST_F(HostileEventsTest, StartsWithEveryEventNamePlantedAndRefusesARunTimeFolderOthersCanReach) {
    if (const auto why = testsupport::otherUserUnavailable())
        GTEST_SKIP() << *why;
    const std::vector<long> pids = comingPids();
    std::vector<std::string> names(std::begin(FIXED_EVENTS), std::end(FIXED_EVENTS));
    for (long pid : pids)
        names.push_back("KolvShutdownPs" + std::to_string(pid));

    // The other user plants every name in the shared memory folder, as it could before.
    std::vector<std::string> planted;
    for (const std::string& name : names)
        planted.push_back(std::string(SHARED_MEMORY) + "/" + fileName(name));
    m_planted = planted;
    for (const testsupport::RunResult& result : touchAsOtherUser(planted))
        ASSERT_EQ(result.exitCode, 0) << result.output;
    struct stat info {};
    ASSERT_EQ(::stat(planted.front().c_str(), &info), 0);
    ASSERT_NE(info.st_uid, ::geteuid());

    // It cannot make one in the run-time folder, even with the data root open to pass through.
    const std::string folder = OSIL::runtimeFolderPath();
    ASSERT_EQ(folder, root() + "run") << "the fixture's data root places the run-time folder";
    ASSERT_TRUE(OSIL::RuntimeFolder::open(true));
    fs::permissions(root(), fs::perms::others_exec, fs::perm_options::add);
    std::vector<std::string> squatted;
    for (const char* name : FIXED_EVENTS)
        squatted.push_back(folder + "/" + fileName(name));
    for (std::size_t i = 0; i < 50; ++i)
        squatted.push_back(folder + "/" + fileName("KolvShutdownPs" + std::to_string(pids[i])));
    const std::vector<testsupport::RunResult> squatting = touchAsOtherUser(squatted);
    fs::permissions(root(), fs::perms::others_exec, fs::perm_options::remove);
    ASSERT_EQ(squatting.size(), 1u);
    EXPECT_NE(squatting[0].exitCode, 0);
    EXPECT_NE(squatting[0].output.find("Permission denied"), std::string::npos) << squatting[0].output;
    for (const std::string& path : squatted)
        EXPECT_FALSE(fs::exists(path)) << path;

    // The test's own handle of the start report, as the host will make it.
    ASSERT_NE(OSIL::createStartSuccessfulEvent(), nullptr) << OSIL::namedEventFailure();
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    ASSERT_NE(std::find(pids.begin(), pids.end(), static_cast<long>(host().pid())), pids.end())
        << "the host's pid " << host().pid() << " was not among the planted shutdown names";
    remoteBarrier("started with every event name planted");
    for (const std::string& path : planted) {
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_size, 0) << path << " was used";
    }
    // Its named shutdown event is where the test finds it.
    EXPECT_EQ(host().shutDown(), 0) << log();

    // Run-time folders that others could reach, or that are no folder of this user's.
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        std::string reason;
    };
    const std::string elsewhere = root() + "elsewhere";
    const std::string kept = root() + "run.kept";
    const std::vector<Case> cases = {
        {"open to all",
         [](const std::string& path) {
             return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0777) == 0;
         },
         "is open to its group or others (mode 0777); only its owner may have access (mode 0700)"},
        {"another user's",
         [](const std::string& path) {
             const auto ids = testsupport::otherUserIds();
             return ids && ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), ids->uid, ids->gid) == 0;
         },
         "belongs to user " + std::to_string(testsupport::otherUserIds()->uid) + ", not to this user (" +
             std::to_string(::geteuid()) + ")"},
        {"a symbolic link",
         [&](const std::string& path) {
             return ::mkdir(elsewhere.c_str(), 0700) == 0 && ::symlink(elsewhere.c_str(), path.c_str()) == 0;
         },
         "is a symbolic link"},
    };
    fs::rename(folder, kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(folder));
        const testsupport::RunResult run = runHostOnce();
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Host start-up failed: Cannot create the process events: the event "
                                  "KolvShutdownPs"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(": the run-time folder " + folder + " " + c.reason + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Initializing"), std::string::npos) << run.output;
    }
    fs::rename(kept, folder);
}

} // namespace
} // namespace hostiletest
