// The minimal task type: vocabulary from a ".tas" file, a greeting at every start.
#include "LoadableModules/TaskRunner/Task/TaskloomTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"
#include "LoadableModules/TaskRunner/Task/UnknownTaskTypeError.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"

#include <fstream>
#include <type_traits>
#include <vector>

namespace Taskloom {

static_assert(std::is_same_v<decltype(&createTaskloomTask), TaskExecution::TaskFactory>);

namespace {

constexpr uint32_t SPEAK_FLAGS = 1;

std::shared_ptr<DidaruzuDovodoro::Logger>
childLogger(const std::shared_ptr<DidaruzuDovodoro::Logger>& parent) {
    return parent ? parent->getSubLogger(L"TaskloomTask") : nullptr;
}

} // namespace

TaskloomTask::TaskloomTask(const TaskPackage& package, TaskStorage* storage,
                           std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                           std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                           std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                           std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                           const std::shared_ptr<DidaruzuDovodoro::Logger>& parentLogger)
    : Task(package, storage, serviceDirectory, std::move(stateChangeReceiver), childLogger(parentLogger)),
      m_endReceiver(std::move(endReceiver)), m_promptHelper(std::move(promptHelper)) {
    loadVocabulary(findTasFile());
}

std::wstring TaskloomTask::findTasFile() {
    const std::wstring directory = m_storage ? m_storage->getTaskDirectory(m_package) : std::wstring();
    std::vector<std::wstring> names;
    DidaruzuDovodoro::OSIL::getDirectoryListing(directory, names, L"*.tas");
    if (names.size() != 1)
        throw TaskExecution::UnknownTaskTypeError();
    return directory + L"/" + names.front();
}

void TaskloomTask::loadVocabulary(const std::wstring& path) {
    std::ifstream file(DidaruzuDovodoro::OSIL::narrow(path), std::ios::binary);
    if (!file)
        throw TaskExecution::UnknownTaskTypeError();
    // Word lines ":W <word>"; other lines before the first word are skipped, the first one after a
    // word ends the list. A list that runs to the end of the file is no vocabulary.
    std::set<std::wstring> words;
    std::string line;
    for (;;) {
        if (!std::getline(file, line))
            throw TaskExecution::TaskLoadError(DidaruzuDovodoro::OSIL::narrow(path) + ": no vocabulary");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(":W "))
            words.insert(DidaruzuDovodoro::OSIL::widen(line.substr(3)));
        else if (!words.empty())
            break;
    }
    m_words = std::move(words);
}

void TaskloomTask::unload() {
    m_greetingCount = 0;
}

void TaskloomTask::start() {
    const int count = ++m_greetingCount;
    const std::wstring text =
        L"Hello number " + std::to_wstring(count) + L". Engine Vesk running task " + m_package.spokenName;
    if (auto speak = m_speak.lock())
        speak->VSpeakTxt(text, SPEAK_FLAGS, nullptr);
}

void TaskloomTask::enqueueMessage(uint32_t messageNumber, const std::wstring&,
                                  std::shared_ptr<MessageCallback> callback) {
    if (callback)
        callback->deviceMessageSuccessful(messageNumber);
}

std::shared_ptr<TaskExecution::Task>
createTaskloomTask(const TaskPackage& package, TaskStorage* storage,
                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                   std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
                   std::weak_ptr<TaskExecution::TaskEndNotificationReceiver> endReceiver,
                   std::weak_ptr<TaskExecution::SystemPromptHelper> promptHelper,
                   std::shared_ptr<DidaruzuDovodoro::Logger> parentLogger) {
    return std::make_shared<TaskloomTask>(package, storage, std::move(serviceDirectory),
                                          std::move(stateChangeReceiver), std::move(endReceiver),
                                          std::move(promptHelper), parentLogger);
}

} // namespace Taskloom
