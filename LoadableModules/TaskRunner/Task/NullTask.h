// A task that does nothing and is always running: the base of tests' and benchmarks' tasks that
// care about one or two operations only.
#pragma once

#include "LoadableModules/TaskRunner/Task/Task.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace TaskExecution {

class NullTask : public Task {
public:
    NullTask() : Task(TaskPackage{}, nullptr, nullptr, nullptr, nullptr) {}

    void unload() override {}
    bool canUnload() override { return true; }
    void enableUnloadProhibitor() override {}
    void disableUnloadProhibitor() override {}
    void spareHook() override {}
    void start() override {}
    void sleep() override {}
    void goInactive() override {}
    void shutdown() override {}
    void enqueueMessage(uint32_t, const std::wstring&, std::shared_ptr<MessageCallback>) override {}
    void getAllVocab(std::set<std::wstring>&) override {}
    void getExtraVocab(std::set<std::wstring>&) override {}
    void getActiveVocab(std::set<std::wstring>&) override {}
    bool isActiveVocabWord(const std::wstring&) override { return false; }
    bool injectVocabWord(const std::wstring&) override { return false; }
    void getControlWords(std::map<int32_t, std::wstring>&) override {}
    bool handleButton0() override { return false; }
    bool handleButton1() override { return false; }
    bool handleButton2() override { return false; }
    bool handleButton3() override { return false; }
    void notifyOperatorLoaded() override {}
    void spareObjectHook(std::shared_ptr<void>) override {}
    int getRunState() override { return RUN_STATE_RUNNING; }
};

} // namespace TaskExecution
