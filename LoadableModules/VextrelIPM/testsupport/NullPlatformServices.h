// Platform services that do nothing, for test fakes to derive from and override only what their
// test watches: the task runner and the scanner interface.
#pragma once

#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace VextrelTest {

// Gives both interfaces inert answers without any state: calls with an int result return 0, lists
// come back empty, and yes-or-no questions get false, except whether a task package may be
// unloaded. Callbacks and listeners handed in are neither kept nor called, so code that waits for
// one must be tested with a derived class that overrides that call. Output arguments are left
// exactly as the caller passed them.
class NullTaskRunner : public TaskRunnerServiceV1 {
public:
    int loadPersistedTaskPackage() override { return 0; }
    int sleep() override { return 0; }
    int wakeup() override { return 0; }
    int goInactive() override { return 0; }
    int shutdown() override { return 0; }
    bool hasTaskPackage() override { return false; }
    // The argument is not reset, so a caller that skips hasTaskPackage sees its own old contents.
    void getTaskPackage(TaskPackage&) override {}
    bool canUnloadTaskPackage() override { return true; }
    void enableUnloadProhibitor() override {}
    void disableUnloadProhibitor() override {}
    int enqueueMessage(uint32_t, const std::wstring&, std::shared_ptr<MessageCallback>) override { return 0; }
    // Returns 0 at once but never reports through the callback; a test that needs the load to
    // complete overrides this.
    int loadTaskPackage(const TaskPackage&, std::shared_ptr<TaskPackageLoadCallback>) override { return 0; }
    int unloadTaskPackage() override { return 0; }
    int deleteCurrentTaskPackage() override { return 0; }
    void installTaskPackage(const TaskPackage&) override {}
    void registerCallback(std::shared_ptr<TaskRunnerCallback>) override {}
    void unregisterCallback(int32_t) override {}
    // Words already in the set stay there, as nothing is cleared or added.
    void getAllVocab(std::set<std::wstring>&) override {}
    void getActiveVocab(std::set<std::wstring>&) override {}
    bool injectVocabWord(const std::wstring&) override { return false; }
    bool handleButton0() override { return false; }
    bool handleButton1() override { return false; }
    bool handleButton2() override { return false; }
    bool handleButton3() override { return false; }
    void notifyOperatorLoaded() override {}
};

// Looks like a terminal with no scanner attached: starting a scan or pulling the trigger produces
// no event.
class NullScanner : public ScannerInterfaceServiceV1 {
public:
    std::vector<std::wstring> getAvailableScanningDevices() override { return {}; }
    void selectDefaultScanningDevice(const std::wstring&) override {}
    void setScannerTimeout(int32_t) override {}
    bool isTriggerScannerSupported() override { return false; }
    void triggerScanner(int32_t) override {}
    void startScan() override {}
    void stopScan() override {}
    void shutdownScanners() override {}
    void enableScanners() override {}
    void disableScanners() override {}
    // The listener is dropped on return, so registering does not prolong its life.
    void registerScannerListener(std::shared_ptr<ScannerEventListenerV1>) override {}
    void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1>) override {}
    void addScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}
    void removeScanningService(std::weak_ptr<ScannerInterfaceServiceV1>) override {}
};

} // namespace VextrelTest
