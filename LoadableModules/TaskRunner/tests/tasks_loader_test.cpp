// The task loader over real storage and packages made by `zip`: the first factory alone builds, load errors
// that keep the stored task, the current record in __LastTaskInfo__ and the environment, what a persisted
// load builds, and the minimal task's greeting.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/TaskLoader.h"
#include "LoadableModules/TaskRunner/Task/TaskloomTask.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using TaskExecution::Task;

// What the test factories were asked, in order.
std::vector<std::string> factoryCalls;

std::shared_ptr<Task> refusing(const TaskPackage&, TaskStorage*,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>,
                               std::shared_ptr<StateChangeRequestReceiver>,
                               std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>,
                               std::weak_ptr<TaskExecution::SystemPromptHelper>,
                               std::shared_ptr<DidaruzuDovodoro::Logger>) {
    factoryCalls.push_back("refusing");
    throw TaskExecution::UnknownTaskTypeError();
}

std::shared_ptr<Task>
broken(const TaskPackage&, TaskStorage*, std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>,
       std::shared_ptr<StateChangeRequestReceiver>, std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>,
       std::weak_ptr<TaskExecution::SystemPromptHelper>, std::shared_ptr<DidaruzuDovodoro::Logger>) {
    factoryCalls.push_back("broken");
    throw TaskExecution::TaskLoadError("broken task");
}

std::shared_ptr<Task> taskloom(const TaskPackage& package, TaskStorage* storage,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                               std::shared_ptr<StateChangeRequestReceiver> receiver,
                               std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                               std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    factoryCalls.push_back("taskloom");
    return Taskloom::createTaskloomTask(package, storage, directory, receiver, endReceiver, promptHelper,
                                        logger);
}

class TaskLoaderTest : public ::testing::Test {
protected:
    TaskLoaderTest() {
        factoryCalls.clear();
        directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        directory->registerService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
                                   environment);
        greet = makePackage("greet", {{"greet.tas", "task\n:W ready\n:W stop\nend\n"}});
    }

    // A package ZIP of the files given and a voice-application archive "App.VAD".
    TaskPackage makePackage(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string source = testsupport::makeFreshFolder(work.str(), name);
        testsupport::writeFile(source + "/application.xml", "<application/>");
        testsupport::ChildOptions inSource;
        inSource.directory = source;
        EXPECT_EQ(testsupport::run({"zip", "-q", "-X", "App.VAD", "application.xml"}, inSource).exitCode, 0);
        std::vector<std::string> command = {"zip", "-q", "-X", work / (name + ".zip"), "App.VAD"};
        for (const auto& [file, content] : files) {
            testsupport::writeFile(source + "/" + file, content);
            command.push_back(file);
        }
        EXPECT_EQ(testsupport::run(command, inSource).exitCode, 0);

        TaskPackage package;
        package.primaryKey = widen(name) + L".zip";
        package.name = widen(name);
        package.spokenName = widen(name) + L" demo";
        package.packageFilePath = widen(work / (name + ".zip"));
        package.callerValue = 42;
        return package;
    }

    std::unique_ptr<TaskLoader> makeLoader(std::vector<TaskExecution::TaskFactory> factories) {
        auto loader = std::make_unique<TaskLoader>(
            storage, directory, nullptr, std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>(),
            std::weak_ptr<TaskExecution::SystemPromptHelper>(), logger);
        for (const auto factory : factories)
            loader->registerFactory(factory);
        return loader;
    }

    TaskPackage current(TaskLoader& loader) {
        TaskPackage package;
        package.primaryKey = L"stale";
        loader.getCurrentTaskPackage(package);
        return package;
    }
    TaskPackage lastTaskInfo() {
        TaskPackage package;
        storage->readLastTaskInfo(package);
        return package;
    }
    // The bytes of __LastTaskInfo__; empty when there is none.
    std::string storedRecord() {
        const std::string path = narrow(storage->getLastTaskInfoPath());
        return testsupport::fileExists(path) ? testsupport::readFile(path) : std::string();
    }
    std::string taskFile(const std::string& name) {
        return narrow(storage->getTaskDirectory(TaskPackage())) + "/" + name;
    }

    static constexpr const wchar_t* NO_FACTORY =
        L"TaskLoader could not find a task factory to load the provided task";

    testsupport::TempDir work;
    testsupport::TempDir root;
    std::shared_ptr<TaskStorage> storage = std::make_shared<TaskStorage>(widen(root.str()));
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<dialoguetest::FakeEnvironment> environment =
        std::make_shared<dialoguetest::FakeEnvironment>();
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    TaskPackage greet;
};

TEST_F(TaskLoaderTest, OnlyTheFirstFactoryIsEverCalled) {
    struct Case {
        const char* name;
        std::vector<TaskExecution::TaskFactory> factories;
        std::vector<std::string> calls;
        const char* error; // nullptr: a task is built
    };
    const std::vector<Case> cases = {
        {"the first builds", {taskloom, refusing}, {"taskloom"}, nullptr},
        // The package holds a ".tas" file the minimal task type would run: it is not asked.
        {"a refusal of the first is the load's error",
         {refusing, taskloom},
         {"refusing"},
         "Unknown task type"},
        {"another load error of the first", {broken, taskloom}, {"broken"}, "broken task"},
        {"no factory", {}, {}, "Unknown task type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        factoryCalls.clear();
        logger->clear();
        auto loader = makeLoader(c.factories);
        if (c.error) {
            const std::string storedBefore = storedRecord();
            try {
                loader->loadTaskPackage(greet);
                ADD_FAILURE() << "loaded";
            } catch (const TaskExecution::TaskLoadError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            EXPECT_TRUE(current(*loader).primaryKey.empty());
            // What was stored before (the last case's package, or none) is stored still.
            EXPECT_EQ(storedRecord(), storedBefore);
            EXPECT_EQ(testsupport::fileExists(taskFile("greet.tas")), !storedBefore.empty());
            EXPECT_EQ(logger->count(DidaruzuDovodoro::LOG_LEVEL_ERROR, NO_FACTORY),
                      c.factories.empty() ? 1u : 0u);
        } else {
            EXPECT_NE(std::dynamic_pointer_cast<Taskloom::TaskloomTask>(loader->loadTaskPackage(greet)),
                      nullptr);
            EXPECT_EQ(current(*loader).primaryKey, L"greet.zip");
        }
        EXPECT_EQ(factoryCalls, c.calls);
    }
}

TEST_F(TaskLoaderTest, LoadedPackageIsCurrentRememberedAndPublished) {
    auto loader = makeLoader({Taskloom::createTaskloomTask});
    greet.fromCommandLine = true;
    auto task = loader->loadTaskPackage(greet);
    ASSERT_NE(task, nullptr);
    task->start();
    EXPECT_EQ(speak->spoken(),
              std::vector<std::wstring>{L"Hello number 1. Engine Vesk running task greet demo"});
    std::set<std::wstring> words;
    task->getAllVocab(words);
    EXPECT_EQ(words, (std::set<std::wstring>{L"ready", L"stop"}));

    const TaskPackage record = current(*loader);
    EXPECT_EQ(record.primaryKey, L"greet.zip");
    EXPECT_EQ(record.taskFileName, L"App.VAD");
    EXPECT_EQ(record.callerValue, 42u);
    EXPECT_EQ(environment->value(L"Task.Name"), L"greet");
    EXPECT_EQ(environment->value(L"Task.SpokenName"), L"greet demo");
    EXPECT_EQ(environment->value(L"Task.TaskFileName"), L"App.VAD");

    // Remembered with the flag of a loaded package, not the record's.
    const std::string info = testsupport::readFile(narrow(storage->getLastTaskInfoPath()));
    EXPECT_EQ(info, "greet.zip\r\ngreet demo\r\ngreet\r\n" + narrow(greet.packageFilePath) +
                        "\r\n0\r\nApp.VAD\r\n");

    // Asked while a record is current: the assertion report, and the load goes on.
    std::vector<std::wstring> reports;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    EXPECT_NE(loader->loadPersistedTaskPackage(), nullptr);
    DidaruzuDovodoro::OSIL::setDebugOutputSink(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(L"OSIL_Assert(m_currentTaskPackage.primaryKey.empty())"), std::wstring::npos);
    EXPECT_EQ(current(*loader).primaryKey, L"greet.zip");

    // A restart loads the remembered package again.
    auto restarted = makeLoader({Taskloom::createTaskloomTask});
    ASSERT_NE(restarted->loadPersistedTaskPackage(), nullptr);
    EXPECT_EQ(current(*restarted).primaryKey, L"greet.zip");
    EXPECT_FALSE(current(*restarted).fromCommandLine);

    loader->clearCurrentTaskPackage();
    EXPECT_TRUE(current(*loader).primaryKey.empty());
    const auto writes = environment->staticWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(std::vector<std::wstring>(writes.end() - 3, writes.end()),
              (std::vector<std::wstring>{L"Task.Name=", L"Task.SpokenName=", L"Task.TaskFileName="}));
}

TEST_F(TaskLoaderTest, NothingPersistedLoadsNothing) {
    auto loader = makeLoader({taskloom});
    EXPECT_EQ(loader->loadPersistedTaskPackage(), nullptr);

    testsupport::writeFile(narrow(storage->getLastTaskInfoPath()),
                           "\r\ngreet demo\r\ngreet\r\n\r\n0\r\n\r\n");
    EXPECT_EQ(loader->loadPersistedTaskPackage(), nullptr);
    EXPECT_TRUE(current(*loader).primaryKey.empty());
    EXPECT_TRUE(factoryCalls.empty());
}

TEST_F(TaskLoaderTest, FailedLoadsKeepWhatTheyMust) {
    auto loader = makeLoader({Taskloom::createTaskloomTask});
    ASSERT_NE(loader->loadTaskPackage(greet), nullptr);

    // A package file that is not there replaces nothing.
    TaskPackage missing = greet;
    missing.primaryKey = L"missing.zip";
    missing.packageFilePath = widen(work / "missing.zip");
    try {
        loader->loadTaskPackage(missing);
        FAIL() << "loaded a missing package";
    } catch (const TaskExecution::TaskLoadError& error) {
        EXPECT_EQ(error.what(), std::string("unable to open task package (") + (work / "missing.zip") +
                                    ": No such file or directory)");
    }
    EXPECT_EQ(lastTaskInfo().primaryKey, L"greet.zip");
    EXPECT_TRUE(testsupport::fileExists(taskFile("greet.tas")));
    EXPECT_TRUE(current(*loader).primaryKey.empty());

    // A package that unpacks but whose task cannot be built: the old task stays stored (record,
    // folder and data), nothing is current, and a restart loads the old task.
    testsupport::writeFile(narrow(storage->getTaskDataDirectory()) + "/kept.dat", "the old task's data");
    const std::string storedBefore = storedRecord();
    const TaskPackage empty = makePackage("empty", {{"readme.txt", "no task here"}});
    EXPECT_THROW(loader->loadTaskPackage(empty), TaskExecution::UnknownTaskTypeError);
    EXPECT_EQ(storedRecord(), storedBefore);
    EXPECT_TRUE(testsupport::fileExists(taskFile("greet.tas")));
    EXPECT_FALSE(testsupport::fileExists(taskFile("readme.txt")));
    EXPECT_EQ(testsupport::readFile(narrow(storage->getTaskDataDirectory()) + "/kept.dat"),
              "the old task's data");
    EXPECT_TRUE(current(*loader).primaryKey.empty());
    EXPECT_EQ(environment->value(L"Task.Name"), L"");
    auto restarted = makeLoader({Taskloom::createTaskloomTask});
    EXPECT_NE(restarted->loadPersistedTaskPackage(), nullptr);
    EXPECT_EQ(current(*restarted).primaryKey, L"greet.zip");
}

// The stored folder is what a persisted load builds: the package file at the record's path may
// since hold another package (a later download to the same name that did not load). Only when the
// folder is gone is the file unpacked again, the task data kept.
TEST_F(TaskLoaderTest, APersistedLoadBuildsTheStoredFolderAndUnpacksTheFileOnlyWhenItIsGone) {
    auto loader = makeLoader({Taskloom::createTaskloomTask});
    ASSERT_NE(loader->loadTaskPackage(greet), nullptr);
    const std::string record = storedRecord();
    testsupport::writeFile(narrow(storage->getTaskDataDirectory()) + "/kept.dat", "data");

    // The same file name, another package now.
    const TaskPackage other = makePackage("other", {{"other.tas", "task\n:W left\n:W right\nend\n"}});
    std::filesystem::copy_file(narrow(other.packageFilePath), narrow(greet.packageFilePath),
                               std::filesystem::copy_options::overwrite_existing);
    auto restarted = makeLoader({Taskloom::createTaskloomTask});
    auto task = restarted->loadPersistedTaskPackage();
    ASSERT_NE(task, nullptr);
    std::set<std::wstring> words;
    task->getAllVocab(words);
    EXPECT_EQ(words, (std::set<std::wstring>{L"ready", L"stop"}));
    EXPECT_EQ(storedRecord(), record);
    EXPECT_EQ(environment->value(L"Task.TaskFileName"), L"App.VAD");

    // Without the folder the file is what there is.
    storage->removeTaskDirectory(greet);
    auto again = makeLoader({Taskloom::createTaskloomTask});
    task = again->loadPersistedTaskPackage();
    ASSERT_NE(task, nullptr);
    task->getAllVocab(words);
    EXPECT_EQ(words, (std::set<std::wstring>{L"left", L"right"}));
    EXPECT_EQ(current(*again).primaryKey, L"greet.zip");
    EXPECT_EQ(testsupport::readFile(narrow(storage->getTaskDataDirectory()) + "/kept.dat"), "data");
}

TEST_F(TaskLoaderTest, WithoutEnvironmentTheRecordIsCurrentAllTheSame) {
    directory->deregisterServiceName(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME);
    auto loader = makeLoader({Taskloom::createTaskloomTask});
    ASSERT_NE(loader->loadTaskPackage(greet), nullptr);
    EXPECT_EQ(current(*loader).primaryKey, L"greet.zip");
    EXPECT_GE(logger->count(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"TaskLoader could not update environment config service."),
              1u);
}

// The record is read on the service's threads while the load thread replaces it.
using TaskLoaderConcurrency = TaskLoaderTest;

TEST_F(TaskLoaderConcurrency, ReadersSeeNoRecordOrAWholeOne) {
    auto loader = makeLoader({Taskloom::createTaskloomTask});
    std::atomic<bool> loading{true};
    std::atomic<int> loads{0};
    {
        testsupport::TestThread loadThread("Task Load", [&] {
            for (int i = 0; i < 20; ++i) {
                loader->loadTaskPackage(greet);
                ++loads;
            }
            loading = false;
        });
        size_t reads = 0;
        while (loading) {
            const TaskPackage record = current(*loader);
            ++reads;
            if (!record.primaryKey.empty()) {
                ASSERT_EQ(record.taskFileName, L"App.VAD");
                ASSERT_EQ(record.spokenName, L"greet demo");
            } else {
                ASSERT_TRUE(record.taskFileName.empty());
            }
        }
        EXPECT_GT(reads, 0u);
    }
    EXPECT_EQ(loads, 20);
}

} // namespace
