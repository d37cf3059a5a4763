// The minimal task type: its vocabulary comes from the one ".tas" file of the task directory and
// its run is a spoken greeting.
#pragma once

#include "LoadableModules/TaskRunner/Task/Task.h"
#include "LoadableModules/TaskRunner/Task/TaskFactory.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>

namespace Taskloom {

class TaskloomTask : public TaskExecution::Task {
public:
    // Throws UnknownTaskTypeError unless the task directory holds exactly one ".tas" file that
    // opens, and TaskLoadError ("<path>: no vocabulary") when the file ends inside its word list.
    TaskloomTask(const TaskPackage& package, TaskStorage* storage,
                 std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                 std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                 std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                 std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                 const std::shared_ptr<DidaruzuDovodoro::Logger>& parentLogger);

    void unload() override;
    bool canUnload() override { return true; }
    void enableUnloadProhibitor() override {}
    void disableUnloadProhibitor() override {}
    void spareHook() override {}
    // Speaks "Hello number <n>. Engine Vesk running task <spoken name>", n counting the starts
    // since construction or the last unload.
    void start() override;
    void sleep() override {}
    void goInactive() override {}
    void shutdown() override {}
    // Reports the message successful at once and keeps nothing.
    void enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                        std::shared_ptr<MessageCallback> callback) override;
    void handleRecognizerEvent(const RecognitionEvent&) override {}
    void getAllVocab(std::set<std::wstring>& words) override { words = m_words; }
    void getExtraVocab(std::set<std::wstring>& words) override { words.clear(); }
    void getActiveVocab(std::set<std::wstring>& words) override { words = m_words; }
    bool isActiveVocabWord(const std::wstring& word) override { return m_words.contains(word); }
    bool injectVocabWord(const std::wstring&) override { return false; }
    void getControlWords(std::map<int32_t, std::wstring>& words) override { words.clear(); }
    bool handleButton0() override { return false; }
    bool handleButton1() override { return false; }
    bool handleButton2() override { return false; }
    bool handleButton3() override { return false; }
    void notifyOperatorLoaded() override {}
    void spareObjectHook(std::shared_ptr<void>) override {}
    int getRunState() override { return RUN_STATE_NOT_STARTED; }

private:
    std::wstring findTasFile();
    void loadVocabulary(const std::wstring& path);

    // Set at construction, read-only afterwards.
    std::set<std::wstring> m_words;
    std::atomic<int> m_greetingCount{0};
    std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> m_endReceiver;
    std::weak_ptr<TaskExecution::SystemPromptHelper> m_promptHelper;
};

// The minimal task type's factory, of the loader's factory form.
std::shared_ptr<TaskExecution::Task>
createTaskloomTask(const TaskPackage& package, TaskStorage* storage,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                   std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                   std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                   std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger);

} // namespace Taskloom
