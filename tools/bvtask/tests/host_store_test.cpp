// The stored task in the real programs, on the shipped samples: a package that unpacks but does
// not build (broken copies of PickingDemo made with zip), loaded by `bvtask load` or named with
// the host's "-f", leaves the stored task, which the next start loads; and `bvtask load` over a
// stored task, killed (SIGKILL) at each change it makes to the runner's storage, leaves for the
// next start the old task or the new one, each with its own record, folder and data, never none.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"
#include "tools/bvtask/tests/ProbeHost.h"
#include "tools/bvtask/tests/SampleDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;

namespace {

// The runner's persistent folder in the data root: the record, "TaskPackages" and "TaskData".
const std::string RUNNER_FOLDER = "Common/Modules/NUVOM_TaskRunner/Data";

class HostStoreTest : public ::testing::Test {
protected:
    bvtasktest::SampleDataRoot data{"taskstoretest", bvtasktest::ProbeHost::MODULES};
    const std::string root = data.folder();
    const std::string runnerFolder = root + RUNNER_FOLDER;
    bvtasktest::ProbeHost host{data};

    std::string sample(const std::string& name) const { return root + "TaskSamples/" + name + ".zip"; }

    RunResult bvtaskLoad(const std::string& package) {
        testsupport::ChildOptions options;
        options.error = testsupport::Redirect::file(root + "bvtask.err");
        return testsupport::run({BVTASK_PROGRAM, "load", package}, options);
    }

    // The task the next start loads.
    bvtasktest::ProbeHost::Current nextStart() { return bvtasktest::ProbeHost::currentOf(host.run({})); }

    // The files of the task data folder with their bytes.
    std::map<std::string, std::string> taskData() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(runnerFolder + "/TaskData"))
            files[fs::relative(entry.path(), runnerFolder + "/TaskData").string()] =
                entry.is_directory() ? "<dir>" : readFile(entry.path().string());
        return files;
    }

    // What the storage holds besides the task directory's content: only the record, the task data
    // folder and the task directory (nothing staged, pending or set aside).
    std::vector<std::string> storageEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(runnerFolder))
            names.push_back(entry.path().filename().string());
        for (const auto& entry : fs::directory_iterator(runnerFolder + "/TaskPackages"))
            names.push_back("TaskPackages/" + entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::vector<std::string> CLEAN_STORAGE{"TaskData", "TaskPackages", "TaskPackages/TaskDirectory",
                                                 "__LastTaskInfo__"};
};

// A copy of the PickingDemo sample with one entry of its voice application replaced, by zip.
std::string brokenPickingDemo(const std::string& samplePath, const std::string& folder,
                              const std::string& name, const std::string& entry, const std::string& content) {
    const std::string work = testsupport::makeFreshFolder(folder, name);
    const std::string package = work + name + ".zip";
    fs::copy_file(samplePath, package);
    EXPECT_EQ(testsupport::run({"unzip", "-q", package, "PickingDemo.vad", "-d", work}).exitCode, 0);
    testsupport::writeFile(work + "vad/" + entry, content);
    testsupport::ChildOptions inVad;
    inVad.directory = work + "vad";
    EXPECT_EQ(testsupport::run({"zip", "-q", "-X", "../PickingDemo.vad", entry}, inVad).exitCode, 0);
    testsupport::ChildOptions inWork;
    inWork.directory = work;
    EXPECT_EQ(testsupport::run({"zip", "-q", "-X", package, "PickingDemo.vad"}, inWork).exitCode, 0);
    return package;
}

std::string entryOf(const std::string& package, const std::string& vadEntry) {
    const RunResult vad = testsupport::run({"unzip", "-p", package, "PickingDemo.vad"});
    const std::string folder = fs::path(package).parent_path().string() + "/entry";
    testsupport::writeFile(folder + "/PickingDemo.vad", vad.output);
    return testsupport::run({"unzip", "-p", folder + "/PickingDemo.vad", vadEntry}).output;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each way a package fails to build, through each load path: the stored PickingDemo, with the pick
// its task recorded, is what loads at the next start (and, after "-f", in the same start).
TEST_F(HostStoreTest, APackageThatDoesNotBuildLeavesTheStoredTaskForTheNextStart) {
    const RunResult first = bvtaskLoad(sample("PickingDemo"));
    ASSERT_EQ(first.exitCode, 0) << first.output << readFile(root + "bvtask.err");
    testsupport::writeFile(runnerFolder + "/TaskData/picks.txt",
                           "aisle=4 slot=12 quantity=3 check_digit=7\n");
    const auto stored = nextStart();
    ASSERT_EQ(stored.key, "PickingDemo.zip");
    const auto storedData = taskData();

    const std::string original = sample("PickingDemo");
    const std::string application = entryOf(original, "application.xml");
    const std::string script = entryOf(original, "python/Pick.py");
    const struct {
        const char* name;
        std::string entry;
        std::string content;
        int code;
        std::string cause; // what "bvtask load" says after the code
    } cases[] = {
        {"WrongVersion", "VersionInformation.txt", "TaskCompatibilityVersions=9.9\r\n", 301,
         "Invalid task version: 9.9"},
        {"BrokenApplicationXml", "application.xml", application.substr(0, application.size() / 2), 5,
         "Failed to parse task descriptor"},
        {"MissingStartModule", "application.xml",
         replaced(application, "value=\"Pick.main\"", "value=\"Missing.main\""), 5,
         "Failed to import application scripts: Start script module not found"},
        {"ScriptRaisesAtImport", "python/Pick.py", "raise RuntimeError(\"broken at import\")\n" + script, 5,
         "Failed to import application scripts: Unable to import module Pick | Traceback (most recent call "
         "last): | "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = brokenPickingDemo(original, root + "broken/", c.name, c.entry, c.content);

        const RunResult load = bvtaskLoad(bad);
        EXPECT_EQ(load.exitCode, 3);
        EXPECT_TRUE(load.output.starts_with("load failed: error " + std::to_string(c.code) + ": " + c.cause))
            << load.output;
        EXPECT_TRUE(load.output.ends_with("\n") && load.output.find('\n') == load.output.size() - 1)
            << "one line: " << load.output;
        auto found = nextStart();
        EXPECT_EQ(found.key, stored.key);
        EXPECT_EQ(found.vocabulary, stored.vocabulary);
        EXPECT_EQ(taskData(), storedData);

        // Named with "-f": refused, and the stored task loads in its place.
        found = bvtasktest::ProbeHost::currentOf(host.run({"-f", bad}));
        EXPECT_EQ(found.key, stored.key);
        EXPECT_EQ(found.vocabulary, stored.vocabulary);
        EXPECT_NE(
            readFile(root + "Log/BrontheimVoice.log").find("Task load error while loading persisted task: "),
            std::string::npos);
        found = nextStart();
        EXPECT_EQ(found.key, stored.key);
        EXPECT_EQ(found.vocabulary, stored.vocabulary);
        EXPECT_EQ(taskData(), storedData);
        EXPECT_EQ(storageEntries(), CLEAN_STORAGE);
    }
}

// The log line of the text, whole; empty when the log has none.
std::string logLineWith(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return std::string();
    const size_t begin = log.rfind('\n', at);
    const size_t start = begin == std::string::npos ? 0 : begin + 1;
    return log.substr(start, log.find_first_of("\r\n", at) - start);
}

// A file named with "-f" that is no package (missing, empty, no ZIP archive): an error names the
// file and why, and the stored task loads in its place.
TEST_F(HostStoreTest, AFileNamedWithFThatIsNoPackageIsNamedWithItsCause) {
    ASSERT_EQ(bvtaskLoad(sample("Greeting")).exitCode, 0) << readFile(root + "bvtask.err");
    const std::string empty = root + "empty.zip";
    testsupport::writeFile(empty, "");
    const std::string text = root + "text.zip";
    testsupport::writeFile(text, "this is not a zip archive\n");
    const std::string missing = root + "missing.zip";
    const std::string head = "Task load error while loading persisted task: ";
    const struct {
        std::string path;
        std::string logged;
    } cases[] = {
        {missing, head + "no task package file at the path given with -f (" + missing +
                      ": No such file or directory); the stored task loads instead"},
        {empty, head + "unable to open task package (" + empty + ": the file is empty)"},
        {text, head + "unable to open task package (" + text + ": not a ZIP archive)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = bvtasktest::ProbeHost::currentOf(host.run({"-f", c.path}));
        EXPECT_EQ(found.key, "Greeting.zip");
        const std::string line = logLineWith(readFile(root + "Log/BrontheimVoice.log"), c.logged);
        EXPECT_TRUE(line.ends_with(c.logged)) << readFile(root + "Log/BrontheimVoice.log");
        EXPECT_NE(line.find("-- ERROR "), std::string::npos) << line;
    }
}

struct KillCase {
    const char* name;
    const char* from;    // the stored task, with data of its own
    const char* to;      // the package bvtask loads over it
    const char* watched; // relative to the runner's folder; "" the folder itself
    bool isFolder;
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class HostStoreKillTest : public HostStoreTest, public ::testing::WithParamInterface<KillCase> {};

// The load is killed at its first change of the watched file or folder, then at its second, and
// so on until it ends before that change comes. After each kill the next start finds the old task
// with its data or the new one with empty data, and a storage holding nothing else.
TEST_P(HostStoreKillTest, AKilledLoadLeavesTheOldTaskOrTheNewOneNeverNone) {
    const KillCase& c = GetParam();
    const RunResult first = bvtaskLoad(sample(c.from));
    ASSERT_EQ(first.exitCode, 0) << first.output << readFile(root + "bvtask.err");
    testsupport::writeFile(runnerFolder + "/TaskData/kept.dat", "the old task's data");
    const auto oldTask = nextStart();
    ASSERT_EQ(oldTask.key, std::string(c.from) + ".zip");
    const auto oldData = taskData();
    const std::string snapshot = root + "snapshot";
    fs::copy(runnerFolder, snapshot, fs::copy_options::recursive);
    auto restore = [&] {
        fs::remove_all(runnerFolder);
        fs::copy(snapshot, runnerFolder, fs::copy_options::recursive);
    };

    // The new task as a load that is not cut off leaves it.
    ASSERT_EQ(bvtaskLoad(sample(c.to)).exitCode, 0);
    const auto newTask = nextStart();
    ASSERT_EQ(newTask.key, std::string(c.to) + ".zip");
    ASSERT_NE(newTask.vocabulary, oldTask.vocabulary);

    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::file(root + "bvtask.out");
    options.error = testsupport::Redirect::file(root + "bvtask.err");
    const testsupport::WatchedPath watched{fs::path(runnerFolder) / c.watched, c.isFolder};
    unsigned killedOld = 0;
    unsigned killedNew = 0;
    bool ended = false;
    constexpr unsigned MOST_CHANGES = 60; // far more than one load makes
    for (unsigned n = 1; n <= MOST_CHANGES && !ended; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        restore();
        const testsupport::KillOnChangeResult run =
            testsupport::runAndKillOnChange({BVTASK_PROGRAM, "load", sample(c.to)}, options, {watched}, n);
        ASSERT_TRUE(run.started);
        if (!run.killed) {
            ended = true;
            EXPECT_EQ(run.exitCode, 0) << readFile(root + "bvtask.err");
        }
        const auto found = nextStart();
        EXPECT_FALSE(found.key.empty()) << "no task after the kill (change '" << run.changedName << "')";
        if (found.key == oldTask.key) {
            EXPECT_FALSE(ended) << "a finished load left the old task";
            EXPECT_EQ(found.vocabulary, oldTask.vocabulary);
            EXPECT_EQ(taskData(), oldData);
            ++killedOld;
        } else {
            EXPECT_EQ(found.key, newTask.key);
            EXPECT_EQ(found.vocabulary, newTask.vocabulary);
            EXPECT_TRUE(taskData().empty()) << "the old task's data under the new task";
            killedNew += run.killed ? 1 : 0;
        }
        EXPECT_EQ(storageEntries(), CLEAN_STORAGE);
    }
    EXPECT_TRUE(ended) << "the load made more than " << MOST_CHANGES << " changes";
    EXPECT_GT(killedOld + killedNew, 0u) << "the load never changed what was watched";
    std::printf("%s: killed %u times, %u left the old task, %u the new one\n", c.name, killedOld + killedNew,
                killedOld, killedNew);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HostStoreKillTest,
    ::testing::Values(
        KillCase{"RunnerFolderPickingToGreeting", "PickingDemo", "Greeting", "", true},
        KillCase{"PackageFolderPickingToGreeting", "PickingDemo", "Greeting", "TaskPackages", true},
        KillCase{"TaskFolderPickingToGreeting", "PickingDemo", "Greeting", "TaskPackages/TaskDirectory",
                 true},
        KillCase{"TaskDataPickingToGreeting", "PickingDemo", "Greeting", "TaskData", true},
        KillCase{"RecordPickingToGreeting", "PickingDemo", "Greeting", "__LastTaskInfo__", false},
        KillCase{"RunnerFolderGreetingToPicking", "Greeting", "PickingDemo", "", true},
        KillCase{"PackageFolderGreetingToPicking", "Greeting", "PickingDemo", "TaskPackages", true},
        KillCase{"TaskFolderGreetingToPicking", "Greeting", "PickingDemo", "TaskPackages/TaskDirectory",
                 true},
        KillCase{"TaskDataGreetingToPicking", "Greeting", "PickingDemo", "TaskData", true},
        KillCase{"RecordGreetingToPicking", "Greeting", "PickingDemo", "__LastTaskInfo__", false}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
