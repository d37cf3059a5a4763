// What the runner-context tests share: a recognizer recording the grammar calls with their
// arguments, a task whose answers the test sets, the factory that hands that task to the loader,
// a load callback to wait on, a clock recording the speech-wait timer's waits, and the context
// built in a real service directory over real storage.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Events/TaskEventClock.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/NullTask.h"
#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"
#include "LoadableModules/TaskRunner/Task/TaskEndNotificationReceiver.h"
#include "LoadableModules/TaskRunner/Task/TaskloomTask.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace runnertest {

constexpr std::chrono::seconds BOUND{5};

inline std::string narrow(const std::wstring& text) {
    return DidaruzuDovodoro::OSIL::narrow(text);
}
inline std::wstring widen(const std::string& text) {
    return DidaruzuDovodoro::OSIL::widen(text);
}

// The grammar calls with their arguments; createGrammar answers 100 and the node 7 unless set.
class GrammarRecognizer : public dialoguetest::FakeRecognizer {
public:
    GrammarRecognizer() {
        setResult("createGrammar", 100);
        setResult("isOperatorReady", 1);
    }

    // Words isVocabWordEnabled answers false for, and words whose link comes back 0.
    std::set<std::wstring> disabledWords;
    std::set<std::wstring> refusedLinks;

    void replaceVocabulary(const VocabularyWordList& definition) override {
        std::string call = "replaceVocabulary";
        for (const auto& word : definition.words)
            call += " " + runnertest::narrow(word);
        call += " |";
        for (const auto& word : definition.flaggedWords)
            call += " " + runnertest::narrow(word);
        record(call);
    }
    bool isVocabWordEnabled(const std::wstring& word) override {
        record("isVocabWordEnabled " + runnertest::narrow(word));
        return disabledWords.count(word) == 0;
    }
    void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) override {
        record("createGrammarNode " + std::to_string(grammar));
        node = 7;
    }
    void createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                           const std::wstring& word, int32_t unused, RecogGrammarLink& link) override {
        record("createGrammarLink " + std::to_string(grammar) + " " + std::to_string(from) + " " +
               std::to_string(to) + " " + runnertest::narrow(word) + " " + std::to_string(unused));
        link = refusedLinks.count(word) ? 0 : 1;
    }
    void setControlWord(uint32_t index, const std::wstring& word) override {
        record("setControlWord " + std::to_string(index) + " " + runnertest::narrow(word));
    }
    bool loadUserTemplates() override { return answer("loadUserTemplates", 1) != 0; }
    void setRecognitionSuppressed(bool suppressed) override {
        record(std::string("setRecognitionSuppressed ") + (suppressed ? "1" : "0"));
    }
};

// A task whose vocabulary, run state and failures the test sets, recording what it is asked.
class ScriptedTask : public TaskExecution::NullTask, public dialoguetest::CallRecorder {
public:
    std::set<std::wstring> words;
    std::set<std::wstring> extraWords;
    std::map<int32_t, std::wstring> controlWords;
    int runState = RUN_STATE_RUNNING;
    bool unloadable = true;
    // Thrown from getAllVocab (during the grammar's preparation) or from shutdown when set.
    std::optional<std::string> vocabularyError;
    std::optional<std::string> shutdownError;

    void handleRecognizerEvent(const RecognitionEvent&) override {}
    void unload() override { record("unload"); }
    bool canUnload() override { return unloadable; }
    void start() override { record("start"); }
    void sleep() override { record("sleep"); }
    void goInactive() override { record("goInactive"); }
    void shutdown() override {
        record("shutdown");
        if (shutdownError)
            throw std::runtime_error(*shutdownError);
    }
    void enqueueMessage(uint32_t number, const std::wstring& message,
                        std::shared_ptr<MessageCallback>) override {
        record("enqueueMessage " + std::to_string(number) + " " + narrow(message));
    }
    void getAllVocab(std::set<std::wstring>& out) override {
        if (vocabularyError)
            throw std::runtime_error(*vocabularyError);
        out = words;
    }
    void getExtraVocab(std::set<std::wstring>& out) override { out = extraWords; }
    void getControlWords(std::map<int32_t, std::wstring>& out) override { out = controlWords; }
    int getRunState() override { return runState; }
};

// Holds a thread until opened, for at most the bound.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// What the scripted factory hands the loader at its next call: a task, or an error thrown instead.
// With neither it builds the minimal task (which refuses a package without a ".tas" file).
struct FactoryPlan {
    std::shared_ptr<ScriptedTask> task;
    std::function<void()> error;
    // The kernel name of the thread that called the factory.
    std::string threadName;
};

inline FactoryPlan& factoryPlan() {
    static FactoryPlan plan;
    return plan;
}

inline std::shared_ptr<TaskExecution::Task>
scriptedFactory(const TaskPackage&, TaskStorage*, std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>,
                std::shared_ptr<StateChangeRequestReceiver>,
                std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>,
                std::weak_ptr<TaskExecution::SystemPromptHelper>, std::shared_ptr<DidaruzuDovodoro::Logger>);

// The outcome of one load, waited for with a bound.
class LoadOutcome : public TaskPackageLoadCallback {
public:
    // Run on the load thread as the outcome is told, before the waiter is woken.
    std::function<void()> atOutcome;

    void doneParsingSuccessful() override { settle(0); }
    void doneParsingFailure(int32_t errorCode) override { settle(errorCode); }
    void doneParsingFailureWithCause(int32_t errorCode, const std::string& cause) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cause = cause;
        }
        settle(errorCode);
    }

    // The code (0: success) once told, nullopt when nothing came within the bound.
    std::optional<int32_t> wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, BOUND, [&] { return m_code.has_value(); }))
            return std::nullopt;
        return m_code;
    }
    int calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The failure's text as the runner told it; empty after a success.
    std::string cause() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cause;
    }

private:
    void settle(int32_t code) {
        if (atOutcome)
            atOutcome();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_code = code;
        ++m_calls;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<int32_t> m_code;
    std::string m_cause;
    int m_calls = 0;
};

// The system's tick count and real waits, with the time-out of every wait the timer thread
// begins noted; the test waits for one.
class WaitRecordingClock : public TaskEventClock {
public:
    uint32_t getTickCount() override { return m_system->getTickCount(); }
    bool waitForEvent(DidaruzuDovodoro::OSIL::Event& event, uint32_t timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_timeouts.push_back(timeoutMs);
            m_changed.notify_all();
        }
        return m_system->waitForEvent(event, timeoutMs);
    }
    // True when a wait of about timeoutMs (the timer may have used a few milliseconds) began.
    bool waitForTimedWait(uint32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] {
            for (uint32_t timeout : m_timeouts) {
                if (timeout <= timeoutMs && timeout + 1000 > timeoutMs)
                    return true;
            }
            return false;
        });
    }

    // How many waits began so far, and a wait for one more than that.
    size_t waits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timeouts.size();
    }
    bool waitForWaitAfter(size_t mark) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_timeouts.size() > mark; });
    }

private:
    std::shared_ptr<TaskEventClock> m_system = TaskEventClock::system();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_timeouts;
};

// The context in a real service directory with recording fakes, real storage on a temporary
// folder and the scripted factory tried after the built-in ones. The directory holds services
// weakly: the fixture keeps them.
class RunnerFixture : public ::testing::Test {
protected:
    RunnerFixture() {
        factoryPlan() = FactoryPlan();
        directory->allowModuleServiceRegistration();
        directory->allowModuleServiceLookup();
        directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME, systrings);
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, config);
        directory->registerService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
                                   environment);
        testsupport::ChildOptions inWork;
        inWork.directory = work.str();
        EXPECT_EQ(testsupport::run({"/usr/bin/python3", TASKPKG_SCRIPT, "sample", "sample"}, inWork).exitCode,
                  0);
    }
    ~RunnerFixture() override {
        runner.reset();
        handler->stop();
    }

    // Services a test leaves out are dropped before makeRunner.
    void makeRunner(const std::wstring& commandLine = L"host") {
        runner = std::make_unique<TaskRunnerImpl>(widen(root.str()), directory, handler, logger, clock);
        runner->setCommandLine(commandLine);
        runner->addTaskFactory(&scriptedFactory);
    }

    // A package record for a file of the sample folder.
    TaskPackage samplePackage(const std::string& file, const std::string& name) const {
        TaskPackage package;
        package.primaryKey = widen(file);
        package.name = widen(name);
        package.spokenName = widen(name) + L" demo";
        package.packageFilePath = widen(work.str() + "/sample/" + file);
        return package;
    }
    TaskPackage greeting() const { return samplePackage("tas-package.zip", "greeting"); }
    // A voice-application package: the scripted factory builds its planned task; unplanned, the
    // minimal task type refuses it (no ".tas" file).
    TaskPackage application() const { return samplePackage("package.zip", "picking"); }

    // Starts a load and waits for its outcome and the end of its thread.
    std::optional<int32_t> load(const TaskPackage& package, std::function<void()> atOutcome = nullptr) {
        auto outcome = std::make_shared<LoadOutcome>();
        outcome->atOutcome = std::move(atOutcome);
        runner->loadTaskPackage(package, outcome);
        const std::optional<int32_t> code = outcome->wait();
        runner->waitForLoadThread();
        lastLoadCause = outcome->cause();
        return code;
    }
    // The failure's text of the last load (empty after a success).
    std::string lastLoadCause;

    // Loads the scripted task from the application package; false when it did not become current.
    bool loadScripted(std::shared_ptr<ScriptedTask> task) {
        factoryPlan().task = std::move(task);
        return load(application()) == 0;
    }

    TaskPackage persisted() {
        TaskPackage package;
        runner->getPersistedTaskPackage(package);
        return package;
    }
    TaskPackage current() {
        TaskPackage package;
        package.primaryKey = L"stale";
        runner->getTaskPackage(package);
        return package;
    }
    std::string taskDirectory() const { return root.str() + "/TaskPackages/TaskDirectory"; }

    testsupport::TempDir work;
    testsupport::TempDir root;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory =
        std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
            DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
            std::make_shared<testsupport::SilentLoggerRegistry>());
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<GrammarRecognizer> recognizer = std::make_shared<GrammarRecognizer>();
    std::shared_ptr<dialoguetest::FakeSystring> systrings = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<ConfigParamSvcStub> config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<dialoguetest::FakeEnvironment> environment =
        std::make_shared<dialoguetest::FakeEnvironment>();
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<StateChangeRequestHandler> handler = std::make_shared<StateChangeRequestHandler>(logger);
    std::shared_ptr<WaitRecordingClock> clock = std::make_shared<WaitRecordingClock>();
    std::unique_ptr<TaskRunnerImpl> runner;
};

inline std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

inline std::shared_ptr<TaskExecution::Task>
scriptedFactory(const TaskPackage& package, TaskStorage* storage,
                std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                std::shared_ptr<StateChangeRequestReceiver> receiver,
                std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    FactoryPlan& plan = factoryPlan();
    plan.threadName = currentThreadName();
    // A planned error or task is for one build.
    if (const auto error = std::exchange(plan.error, nullptr))
        error();
    if (plan.task)
        return std::exchange(plan.task, nullptr);
    // Unplanned: the minimal task, built here (the runner registers no factory for it); a package
    // without a ".tas" file is an unknown task type.
    return Taskloom::createTaskloomTask(package, storage, std::move(directory), std::move(receiver),
                                        std::move(endReceiver), std::move(promptHelper), std::move(logger));
}

} // namespace runnertest
