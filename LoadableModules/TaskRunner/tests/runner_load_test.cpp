// The runner context's loads: the thread "Task Load" and its outcomes, the grammar it prepares in
// the recognizer, the persisted package or the one named with "-f", and the stored task that a
// failed load leaves.
#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "LoadableModules/TaskRunner/Task/IncompatibleTaskVersion.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/tests/runner_test_support.h"
#include "testing/support/TestThread.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace {

using namespace runnertest;
using dialoguetest::FakeSpeak;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;

class RunnerLoadTest : public RunnerFixture {};

TEST_F(RunnerLoadTest, GrammarIsOneNodeWithASelfLinkPerEnabledWordThenTheControlWords) {
    struct Case {
        const char* name;
        std::set<std::wstring> words;
        std::set<std::wstring> extra;
        std::map<int32_t, std::wstring> controlWords;
        std::set<std::wstring> disabled;
        std::set<std::wstring> refused;
        int64_t createdGrammar;
        std::vector<std::string> calls;
        uint32_t grammarId;
    };
    const std::vector<Case> cases = {
        {"words sorted, a disabled word without link, control words by id",
         {L"bravo", L"alpha", L"charlie"},
         {L"alpha"},
         {{2, L"bravo"}, {1, L"alpha"}},
         {L"charlie"},
         {},
         100,
         {"replaceVocabulary alpha bravo charlie | alpha", "createGrammar", "createGrammarNode 100",
          "isVocabWordEnabled alpha", "createGrammarLink 100 7 7 alpha 0", "isVocabWordEnabled bravo",
          "createGrammarLink 100 7 7 bravo 0", "isVocabWordEnabled charlie", "setControlWord 1 alpha",
          "setControlWord 2 bravo", "loadUserTemplates"},
         100},
        {"a refused link clears the grammar and skips the control words",
         {L"alpha", L"bravo", L"charlie"},
         {},
         {{1, L"alpha"}},
         {},
         {L"bravo"},
         100,
         {"replaceVocabulary alpha bravo charlie |", "createGrammar", "createGrammarNode 100",
          "isVocabWordEnabled alpha", "createGrammarLink 100 7 7 alpha 0", "isVocabWordEnabled bravo",
          "createGrammarLink 100 7 7 bravo 0", "clearAllGrammars"},
         0},
        {"no vocabulary: a grammar without node, control words still set",
         {},
         {},
         {{0, L"xray"}},
         {},
         {},
         100,
         {"createGrammar", "setControlWord 0 xray", "loadUserTemplates"},
         100},
        {"no grammar made: nothing after it",
         {L"alpha"},
         {},
         {{0, L"alpha"}},
         {},
         {},
         0,
         {"replaceVocabulary alpha |", "createGrammar"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer->disabledWords = c.disabled;
        recognizer->refusedLinks = c.refused;
        recognizer->setResult("createGrammar", c.createdGrammar);
        makeRunner();
        recognizer->clearCalls();
        auto task = std::make_shared<ScriptedTask>();
        task->words = c.words;
        task->extraWords = c.extra;
        task->controlWords = c.controlWords;
        ASSERT_TRUE(loadScripted(task)) << "the task loads whatever became of its grammar";
        EXPECT_EQ(recognizer->calls(), c.calls);
        EXPECT_EQ(runner->getGrammarId(), c.grammarId);
        EXPECT_EQ(current().primaryKey, L"package.zip");
        runner.reset();
    }
}

TEST_F(RunnerLoadTest, FailedLoadsTellTheirCodeOnTheLoadThreadAndEmptyThePendingPackage) {
    struct Case {
        const char* name;
        std::function<void()> error;
        bool missingFile;
        int32_t code;
        std::wstring logged;
        bool incompatibleSpoken;
    };
    const std::vector<Case> cases = {
        {"no task type takes the package", nullptr, false, 302,
         L"loadTaskPackageThreadProc - unknown task type: Unknown task type", false},
        {"incompatible task version", [] { throw TaskExecution::IncompatibleTaskVersion("9.9"); }, false, 301,
         L"loadTaskPackageThreadProc - caught incompatible task version err: Invalid task version: 9.9",
         true},
        {"another task-load error", [] { throw TaskExecution::TaskLoadError("broken task"); }, false, 5,
         L"loadTaskPackageThreadProc - caught task load err: broken task", false},
        {"any other exception", [] { throw std::runtime_error("disk on fire"); }, false, 5,
         L"loadTaskPackageThreadProc - caught generic err: disk on fire", false},
        {"the package file is missing", nullptr, true, 5,
         L"loadTaskPackageThreadProc - caught task load err: unable to open task package (", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRunner();
        factoryPlan().error = c.error;
        TaskPackage package = application();
        if (c.missingFile)
            package.packageFilePath += L".gone";
        TaskPackage pendingAtOutcome;
        std::vector<FakeSpeak::Utterance> spokenAtOutcome;
        const auto code = load(package, [&] {
            runner->getPendingTaskPackage(pendingAtOutcome);
            spokenAtOutcome = speak->utterances();
        });
        ASSERT_EQ(code, c.code);
        // What failed, as logged and as the callback is told it: a missing file names its path.
        const std::wstring logged =
            c.missingFile ? c.logged + package.packageFilePath + L": No such file or directory)" : c.logged;
        EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, logged)) << narrow(logger->dump());
        EXPECT_EQ(lastLoadCause, narrow(logged.substr(logged.find(L": ") + 2)));
        EXPECT_EQ(pendingAtOutcome.primaryKey, L"package.zip");
        TaskPackage pending;
        pending.primaryKey = L"stale";
        runner->getPendingTaskPackage(pending);
        EXPECT_TRUE(pending.primaryKey.empty());
        EXPECT_TRUE(current().primaryKey.empty());
        if (!c.missingFile) {
            EXPECT_EQ(factoryPlan().threadName, "Task Load");
        }
        if (c.incompatibleSpoken) {
            ASSERT_EQ(spokenAtOutcome.size(), 1u) << "spoken before the callback is told";
            EXPECT_EQ(spokenAtOutcome[0].text, L"#12");
            EXPECT_EQ(spokenAtOutcome[0].options, 260u);
        } else {
            EXPECT_TRUE(speak->utterances().empty());
        }
        runner.reset();
        speak->clearSpoken();
        logger->takeLines();
        factoryPlan() = FactoryPlan();
    }
}

// A load over a current task drops that task but keeps it stored until the new one is built: a
// load that fails leaves the old task's record, folder and data, and the persisted load (what the
// voice client asks for to come back) loads it again.
TEST_F(RunnerLoadTest, AFailedLoadOverACurrentTaskKeepsThatTaskStoredForThePersistedLoad) {
    makeRunner();
    ASSERT_EQ(load(greeting()), 0);
    const std::string data = root.str() + "/TaskData/kept.dat";
    testsupport::writeFile(data, "the greeting's data");

    factoryPlan().error = [] { throw TaskExecution::IncompatibleTaskVersion("9.9"); };
    EXPECT_EQ(load(application()), 301);
    EXPECT_TRUE(current().primaryKey.empty());
    EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");
    EXPECT_TRUE(testsupport::fileExists(taskDirectory() + "/greeting.tas"));
    EXPECT_FALSE(testsupport::fileExists(taskDirectory() + "/config.xml"));
    EXPECT_EQ(testsupport::readFile(data), "the greeting's data");

    ASSERT_TRUE(runner->loadPersistedTaskPackage());
    EXPECT_EQ(current().primaryKey, L"tas-package.zip");
    EXPECT_EQ(testsupport::readFile(data), "the greeting's data");
}

TEST_F(RunnerLoadTest, ALoadFailingAfterItsTaskWasBuiltDropsThatTask) {
    makeRunner();
    auto task = std::make_shared<ScriptedTask>();
    task->vocabularyError = "vocabulary gone";
    std::weak_ptr<ScriptedTask> built = task;
    EXPECT_FALSE(loadScripted(std::move(task)));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_ERROR, L"loadTaskPackageThreadProc - caught generic err: vocabulary gone"));
    EXPECT_TRUE(built.expired()) << "the runner holds no task it reported as failed";
    EXPECT_TRUE(current().primaryKey.empty());
    EXPECT_EQ(runner->getGrammarId(), 0u);
}

TEST_F(RunnerLoadTest, ALoadReplacesTheTaskBeforeAndTheMinimalTaskGreetsOnWakeup) {
    makeRunner();
    auto first = std::make_shared<ScriptedTask>();
    ASSERT_TRUE(loadScripted(first));
    ASSERT_EQ(load(greeting()), 0);
    EXPECT_EQ(first->calls(), std::vector<std::string>{"unload"});
    EXPECT_EQ(current().primaryKey, L"tas-package.zip");
    EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");
    EXPECT_NE(runner->getGrammarId(), 0u);

    runner->wakeup();
    const auto spoken = speak->utterances();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].text, L"Hello number 1. Engine Vesk running task greeting demo");
    EXPECT_EQ(spoken[0].options, 1u);
}

TEST_F(RunnerLoadTest, LoadsStartedBackToBackEachEndAndTheLastOneStays) {
    makeRunner();
    auto first = std::make_shared<LoadOutcome>();
    auto second = std::make_shared<LoadOutcome>();
    factoryPlan().task = std::make_shared<ScriptedTask>();
    runner->loadTaskPackage(application(), first);
    // The first thread may still be in its last step: the second load waits for it.
    ASSERT_EQ(first->wait(), 0);
    runner->loadTaskPackage(greeting(), second);
    ASSERT_EQ(second->wait(), 0);
    runner->waitForLoadThread();
    EXPECT_EQ(first->calls(), 1);
    EXPECT_EQ(current().primaryKey, L"tas-package.zip");
    TaskPackage pending;
    runner->getPendingTaskPackage(pending);
    EXPECT_TRUE(pending.primaryKey.empty());
}

// A load callback that installs a package on the load thread (as the voice client does when the
// load it waited for was aborted) while a shutdown on another thread waits for that thread: both end.
TEST_F(RunnerLoadTest, ALoadCallbackInstallingWhileAShutdownWaitsForTheLoadBothEnd) {
    makeRunner();
    Gate shutdownStarting;
    std::atomic<bool> installed{false};
    auto outcome = std::make_shared<LoadOutcome>();
    outcome->atOutcome = [&] {
        if (!shutdownStarting.pass())
            return;
        runner->installTaskPackage(application());
        installed = true;
    };
    runner->loadTaskPackage(greeting(), outcome);
    DidaruzuDovodoro::OSIL::Event shutdownEnded(true, false);
    testsupport::TestThread host("host", [&] {
        shutdownStarting.open();
        runner->shutdown();
        shutdownEnded.set();
    });
    EXPECT_EQ(outcome->wait(), 0);
    ASSERT_TRUE(shutdownEnded.waitForSingle(5000))
        << "the shutdown and the load callback wait for each other";
    EXPECT_TRUE(installed);
    EXPECT_EQ(persisted().primaryKey, L"package.zip");
}

// Runs the test body in a folder of its own, so that a bare file name names a file there.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_before); }

private:
    std::filesystem::path m_before;
};

TEST_F(RunnerLoadTest, APackageNamedWithFReplacesTheStoredOneAndLoads) {
    struct Case {
        std::string fileName;
        bool absolute;
        std::wstring name;
    };
    const std::vector<Case> cases = {
        {"Night Shift.v2.zip", true, L"Night Shift.v2"},
        {"solo.zip", false, L"solo"},
        {"plain", false, L"plain"},
    };
    const std::string folder = testsupport::makeFreshFolder(work.str() + "/", "given");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        std::filesystem::copy_file(work.str() + "/sample/tas-package.zip", folder + c.fileName);
        const std::string argument = c.absolute ? folder + c.fileName : c.fileName;
        InFolder inFolder(folder);
        makeRunner(L"host -x 1 -f " + DidaruzuDovodoro::OSIL::quoteCommandLineArgument(widen(argument)));
        runner->installTaskPackage(application());
        ASSERT_TRUE(testsupport::fileExists(taskDirectory() + "/config.xml"));
        config->erasures = 0;

        ASSERT_TRUE(runner->loadPersistedTaskPackage());
        EXPECT_EQ(config->erasures, 1);
        EXPECT_FALSE(testsupport::fileExists(taskDirectory() + "/config.xml")) << "the stored package went";
        EXPECT_TRUE(testsupport::fileExists(taskDirectory() + "/greeting.tas"));
        const TaskPackage loaded = current();
        EXPECT_EQ(loaded.primaryKey, widen(c.fileName));
        EXPECT_EQ(loaded.name, c.name);
        EXPECT_EQ(loaded.spokenName, c.name);
        EXPECT_EQ(loaded.packageFilePath, widen(argument));
        EXPECT_EQ(persisted().primaryKey, widen(c.fileName));
        EXPECT_NE(runner->getGrammarId(), 0u);
        runner.reset();
    }
}

// A package named with "-f" loads as every package does: one whose task does not build is spoken
// about (82, once) and logged, and the stored task loads instead, now and at the next start.
TEST_F(RunnerLoadTest, APackageNamedWithFThatDoesNotBuildLeavesTheStoredTaskToLoad) {
    struct Case {
        const char* name;
        std::function<void()> error; // nullptr: no task type takes the package
        std::wstring logged;
    };
    const std::vector<Case> cases = {
        {"incompatible task version", [] { throw TaskExecution::IncompatibleTaskVersion("9.9"); },
         L"Task load error while loading persisted task: Invalid task version: 9.9"},
        {"a broken descriptor", [] { throw TaskExecution::TaskLoadError("Failed to parse task descriptor"); },
         L"Task load error while loading persisted task: Failed to parse task descriptor"},
        {"no task type", nullptr, L"Task load error while loading persisted task: Unknown task type"},
        {"any other exception", [] { throw std::runtime_error("script raised"); },
         L"Task load error while loading persisted task: script raised"},
    };
    makeRunner();
    ASSERT_EQ(load(greeting()), 0);
    const std::string data = root.str() + "/TaskData/kept.dat";
    testsupport::writeFile(data, "the greeting's data");
    const std::string command =
        "host -f " + narrow(DidaruzuDovodoro::OSIL::quoteCommandLineArgument(application().packageFilePath));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.reset();
        speak->clearSpoken();
        logger->takeLines();
        makeRunner(widen(command));
        factoryPlan().error = c.error;
        EXPECT_TRUE(runner->loadPersistedTaskPackage());
        EXPECT_EQ(current().primaryKey, L"tas-package.zip");
        EXPECT_FALSE(current().fromCommandLine);
        const auto spoken = speak->utterances();
        ASSERT_EQ(spoken.size(), 1u);
        EXPECT_EQ(spoken[0].text, L"#82");
        EXPECT_EQ(spoken[0].options, 260u);
        EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, c.logged)) << narrow(logger->dump());
        EXPECT_EQ(persisted().primaryKey, L"tas-package.zip");
        EXPECT_FALSE(testsupport::fileExists(taskDirectory() + "/config.xml"));
        EXPECT_EQ(testsupport::readFile(data), "the greeting's data");
        factoryPlan() = FactoryPlan();

        // The next start, without "-f".
        runner.reset();
        makeRunner();
        EXPECT_TRUE(runner->loadPersistedTaskPackage());
        EXPECT_EQ(current().primaryKey, L"tas-package.zip");
    }
}

// The package asked for is not what runs: an error naming the path and the cause.
TEST_F(RunnerLoadTest, AMissingFileNamedWithFClearsNothing) {
    makeRunner(L"host -f /nowhere/gone.zip");
    runner->installTaskPackage(application());
    factoryPlan().task = std::make_shared<ScriptedTask>();
    EXPECT_TRUE(runner->loadPersistedTaskPackage()) << "the remembered package loads";
    EXPECT_EQ(config->erasures, 0);
    EXPECT_EQ(current().primaryKey, L"package.zip");
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Task load error while loading persisted task: no task package "
                                             L"file at the path given with -f (/nowhere/gone.zip: No such "
                                             L"file or directory); the stored task loads instead"))
        << narrow(logger->dump());
    runner.reset();

    testsupport::TempDir emptyRoot;
    runner = std::make_unique<TaskRunnerImpl>(widen(emptyRoot.str()), directory, handler, logger, clock);
    runner->setCommandLine(L"host -f /nowhere/gone.zip");
    EXPECT_FALSE(runner->loadPersistedTaskPackage()) << "nothing remembered, nothing given";
}

TEST_F(RunnerLoadTest, ATaskLoadErrorOfThePersistedPackageIsSpokenAndAnswersFalse) {
    makeRunner();
    runner->installTaskPackage(application());
    factoryPlan().error = [] { throw TaskExecution::TaskLoadError("bad archive"); };
    EXPECT_FALSE(runner->loadPersistedTaskPackage());
    const auto spoken = speak->utterances();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].text, L"#82");
    EXPECT_EQ(spoken[0].options, 260u);
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Task load error while loading persisted task: bad archive"));
}

TEST_F(RunnerLoadTest, ThePersistedPackageLoadsWithAFreshGrammar) {
    makeRunner();
    runner->installTaskPackage(greeting());
    recognizer->clearCalls();
    ASSERT_TRUE(runner->loadPersistedTaskPackage());
    EXPECT_EQ(current().primaryKey, L"tas-package.zip");
    const std::vector<std::string> calls = recognizer->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "clearAllGrammars");
    EXPECT_EQ(calls[1], "replaceVocabulary ready stop |");
    EXPECT_EQ(runner->getGrammarId(), 100u);
}

} // namespace
