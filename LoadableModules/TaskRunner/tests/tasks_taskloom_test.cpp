// The task base's service references and the minimal task type: its ".tas" vocabulary, its
// greeting at the speech service and its answers to the runner.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/TaskloomTask.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using Taskloom::TaskloomTask;

// Registered under a name whose interface it does not have.
class UnrelatedService : public DidaruzuDovodoro::Service {};

class ReadEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring&, std::wstring&) override { return false; }
    void getKeys(std::vector<std::wstring>&) override {}
};

class RecordingMessageCallback : public MessageCallback {
public:
    void deviceMessageSuccessful(uint32_t number) override {
        calls.push_back("successful " + std::to_string(number));
    }
    void deviceMessageFailure(uint32_t number) override {
        calls.push_back("failure " + std::to_string(number));
    }
    bool deviceMessageValid(uint32_t number) override {
        calls.push_back("valid " + std::to_string(number));
        return true;
    }
    std::vector<std::string> calls;
};

// Shows the references the base looked up.
class ProbeTask : public TaskloomTask {
public:
    using TaskloomTask::TaskloomTask;
    bool hasSpeak() const { return !m_speak.expired(); }
    bool hasEnvironment() const { return !m_environment.expired(); }
    bool hasSystrings() const { return !m_systrings.expired(); }
    bool hasTts() const { return !m_tts.expired(); }
    bool hasBluetooth() const { return !m_bluetooth.expired(); }
    bool hasAnyOther() const {
        return !m_recognizer.expired() || !m_configParams.expired() || !m_displayDialog.expired() ||
               !m_scanner.expired() || !m_printer.expired() || !m_audioRecording.expired() ||
               !m_audioPathControl.expired() || !m_dataEncryption.expired() || !m_socketSend.expired() ||
               !m_speechPerformance.expired();
    }
};

class TaskloomTaskTest : public ::testing::Test {
protected:
    TaskloomTaskTest() : storage(DidaruzuDovodoro::OSIL::widen(root.str())) {
        package.primaryKey = L"greet.zip";
        package.spokenName = L"greeting demo";
        taskDirectory = storage.getTaskDirectory(package);
        std::filesystem::create_directories(taskDirectory);
        directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
    }

    std::string tasPath(const std::string& name = "greet.tas") const {
        return DidaruzuDovodoro::OSIL::narrow(taskDirectory) + "/" + name;
    }
    void writeTas(const std::string& content, const std::string& name = "greet.tas") const {
        testsupport::writeFile(tasPath(name), content);
    }
    template <class T = TaskloomTask> std::shared_ptr<T> makeTask() {
        return std::make_shared<T>(package, &storage, directory, nullptr,
                                   std::weak_ptr<TaskExecution::TaskEndNotificationReceiver>(),
                                   std::weak_ptr<TaskExecution::SystemPromptHelper>(), logger);
    }
    static std::set<std::wstring> allVocab(TaskExecution::Task& task) {
        std::set<std::wstring> words{L"left over"};
        task.getAllVocab(words);
        return words;
    }

    testsupport::TempDir root;
    TaskStorage storage;
    std::wstring taskDirectory;
    TaskPackage package;
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<testsupport::CapturingLogger> logger =
        std::make_shared<testsupport::CapturingLogger>(testsupport::CapturingLogger::Options{
            .subLoggers = testsupport::CapturingLogger::SubLoggers::Shared});
};

TEST_F(TaskloomTaskTest, VocabularyFileCases) {
    struct Case {
        const char* name;
        std::string content;
        std::set<std::wstring> words; // empty: "<path>: no vocabulary"
    };
    const std::vector<Case> cases = {
        {"words between other lines", "header\n:W yes\n:W no\nend\n", {L"no", L"yes"}},
        {"words running to the end", "header\n:W yes\n:W no\n", {}},
        {"last word line without its line feed", "header\n:W yes\n:W no", {}},
        {"empty file", "", {}},
        {"no word lines", "one\ntwo\n", {}},
        {"colon and W alone is no word line; the bare prefix is the empty word", ":W\n:W \nend\n", {L""}},
        {"carriage returns before line feeds", ":W yes\r\n:W no\r\n\r\n:W late\r\n", {L"no", L"yes"}},
        {"short lines skipped before the first word", "a\n\n:W one\n:W one\nx\n", {L"one"}},
        {"words decoded from UTF-8", ":W gr\xc3\xbcn\n:W \xe6\x97\xa5\n.\n", {L"gr\u00fcn", L"\u65e5"}},
        {"a word keeps its inner spaces", ":W say again\n:Wno\n", {L"say again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTas(c.content);
        if (c.words.empty()) {
            try {
                makeTask();
                ADD_FAILURE() << "built a task";
            } catch (const TaskExecution::UnknownTaskTypeError&) {
                ADD_FAILURE() << "unknown task type";
            } catch (const TaskExecution::TaskLoadError& error) {
                EXPECT_EQ(error.what(), tasPath() + ": no vocabulary");
            }
            continue;
        }
        auto task = makeTask();
        EXPECT_EQ(allVocab(*task), c.words);
        std::set<std::wstring> active;
        task->getActiveVocab(active);
        EXPECT_EQ(active, c.words);
        for (const std::wstring& word : c.words)
            EXPECT_TRUE(task->isActiveVocabWord(word));
        EXPECT_FALSE(task->isActiveVocabWord(L"absent"));
    }
}

TEST_F(TaskloomTaskTest, NeedsExactlyOneTasFileThatOpens) {
    EXPECT_THROW(makeTask(), TaskExecution::UnknownTaskTypeError);

    writeTas(":W one\nend\n", "a.tas");
    writeTas(":W two\nend\n", "B.TAS");
    try {
        makeTask();
        FAIL() << "two task files accepted";
    } catch (const TaskExecution::UnknownTaskTypeError& error) {
        EXPECT_STREQ(error.what(), "Unknown task type");
    }

    // The listing ignores case: the upper-case one alone is the task file.
    std::filesystem::remove(tasPath("a.tas"));
    EXPECT_EQ(allVocab(*makeTask()), std::set<std::wstring>{L"two"});

    // Found but unreadable.
    std::filesystem::remove(tasPath("B.TAS"));
    std::filesystem::create_directory(tasPath("dir.tas"));
    writeTas(":W three\nend\n", "locked.tas");
    std::filesystem::permissions(tasPath("locked.tas"), std::filesystem::perms::none);
    if (geteuid() != 0) { // root reads it all the same
        EXPECT_THROW(makeTask(), TaskExecution::UnknownTaskTypeError);
    }
}

TEST_F(TaskloomTaskTest, GreetsAtEveryStartCountingFromTheLastUnload) {
    writeTas(":W ready\nend\n");
    auto task = makeTask();
    task->start();
    task->start();
    task->unload();
    task->start();

    const std::wstring tail = L". Engine Vesk running task greeting demo";
    const auto utterances = speak->utterances();
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[0].text, L"Hello number 1" + tail);
    EXPECT_EQ(utterances[1].text, L"Hello number 2" + tail);
    EXPECT_EQ(utterances[2].text, L"Hello number 1" + tail);
    for (const auto& utterance : utterances) {
        EXPECT_EQ(utterance.options, 1u);
        EXPECT_FALSE(utterance.withParams);
    }
    EXPECT_EQ(task->getRunState(), TaskExecution::Task::RUN_STATE_NOT_STARTED);

    // A speech service that has gone is skipped.
    directory->services.clear();
    speak.reset();
    task->start();
}

TEST_F(TaskloomTaskTest, AnswersTheRunnerAsTheMinimalType) {
    writeTas(":W ready\nend\n");
    auto task = makeTask();

    auto callback = std::make_shared<RecordingMessageCallback>();
    task->enqueueMessage(7, L"pallet ready", callback);
    EXPECT_EQ(callback->calls, std::vector<std::string>{"successful 7"});

    std::set<std::wstring> extra{L"x"};
    task->getExtraVocab(extra);
    EXPECT_TRUE(extra.empty());
    std::map<int32_t, std::wstring> control{{1, L"x"}};
    task->getControlWords(control);
    EXPECT_TRUE(control.empty());
    EXPECT_TRUE(task->canUnload());
    EXPECT_FALSE(task->injectVocabWord(L"ready"));
    EXPECT_FALSE(task->handleButton0() || task->handleButton1() || task->handleButton2() ||
                 task->handleButton3());

    // The task logs through its own child of the parent logger.
    EXPECT_EQ(logger->loggerNames(), std::vector<std::wstring>{L"capture.TaskloomTask"});
}

TEST_F(TaskloomTaskTest, LooksServicesUpByNameAndInterface) {
    writeTas(":W ready\nend\n");
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                               std::make_shared<ReadEnvironment>());
    directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                               std::make_shared<dialoguetest::FakeSystring>());
    directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME,
                               std::make_shared<dialoguetest::FakeTts>());
    auto found = makeTask<ProbeTask>();
    EXPECT_TRUE(found->hasSpeak());
    EXPECT_TRUE(found->hasEnvironment());
    EXPECT_TRUE(found->hasSystrings());
    EXPECT_TRUE(found->hasTts());
    // Not registered: empty, and the task is built all the same.
    EXPECT_FALSE(found->hasBluetooth());
    EXPECT_FALSE(found->hasAnyOther());

    // Every name holding a service of another interface: every reference empty.
    const std::vector<std::wstring> names = {L"VSpeakServiceV1",
                                             L"RecognizerServiceV1",
                                             L"DidaruzuDovodoro::EnvironmentServiceV1",
                                             L"ConfigParamServiceV1",
                                             L"DisplayDialogServiceV1",
                                             L"ScannerInterfaceServiceV1",
                                             L"PrintInterfaceServiceV1",
                                             L"DidaruzuDovodoro::Audio::AudioRecordingServiceV1",
                                             L"DidaruzuDovodoro::Audio::AudioPathControlServiceV1",
                                             L"DataEncryptionServiceV1",
                                             L"SocketSendServiceV1",
                                             L"SpeechPerformanceTrackingServiceV1",
                                             L"DidaruzuDovodoro::Language::TtsServiceV2",
                                             L"LanguageSystringServiceV2",
                                             L"BluetoothManagmentServiceV1"};
    directory->services.clear();
    for (const std::wstring& name : names)
        directory->registerService(name, std::make_shared<UnrelatedService>());
    auto mistyped = makeTask<ProbeTask>();
    EXPECT_FALSE(mistyped->hasSpeak() || mistyped->hasEnvironment() || mistyped->hasSystrings() ||
                 mistyped->hasTts() || mistyped->hasBluetooth() || mistyped->hasAnyOther());

    // Without a directory at all.
    directory.reset();
    EXPECT_FALSE(makeTask<ProbeTask>()->hasSpeak());
}

} // namespace
