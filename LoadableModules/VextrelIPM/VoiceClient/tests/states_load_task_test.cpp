// The load-task state through the dialogue fixture: the three package origins, the runner's parse
// results, the failures and their status codes with the running task kept, a shutdown during the
// load, a task-load command taken over while a load waits, the digest check, the loading notice
// and the hand-over of a package without a voice application to the other module variant, or to
// the task runner where the module list has no such variant.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadTaskState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientGetOperatorConfigState.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const auto& dataRoot = testsupport::processDataRoot();

namespace OSIL = DidaruzuDovodoro::OSIL;
using dialoguetest::DialogueFixture;
using dialoguetest::FakeMgmt;

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::string content;
    OSIL::readWholeFile(path, content);
    return content;
}

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(bytes.data(), bytes.size(), digest);
    return DidaruzuDovodoro::OSIL::md5Hex(digest);
}

// A configuration value of one source; "<none>" when the source lacks it.
std::wstring configValue(int source, const std::wstring& name) {
    std::wstring value;
    return getConfigMgr()->getStringParamFromSource(name, source, value) == CONFIG_SUCCESS ? value
                                                                                           : L"<none>";
}

std::shared_ptr<VoiceClientTaskPackage> packageFrom(int32_t origin, const std::wstring& key = L"42") {
    auto package = std::make_shared<VoiceClientTaskPackage>();
    package->setPk(key);
    package->setName(L"Picking");
    package->setSpokenName(L"picking");
    package->setFromActionItem(origin);
    return package;
}

// The PMS park store the task-load command's item travels through.
class ParkStore {
public:
    ParkStore() { DidaruzuDovodoro::setPmsService(m_pms); }
    ~ParkStore() { DidaruzuDovodoro::setPmsService(nullptr); }

private:
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> m_pms =
        std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
};

class LoadTask : public ::testing::Test {
protected:
    LoadTask() {
        std::filesystem::remove_all(m_flash);
        std::filesystem::create_directories(m_flash);
        f.utilities->setFlashRoot(OSIL::widen(m_flash));
    }

    void enterWith(std::shared_ptr<VoiceClientTaskPackage> package) {
        f.machine->pendingTaskPackage = std::move(package);
        f.enter(VoiceClientLoadTaskState::instance());
    }
    std::string packagePath() const { return m_flash + "task.zip"; }
    bool finished(int32_t code) const {
        return f.utilities->called("finishTaskLoad " + std::to_string(code));
    }

    ParkStore park;
    DialogueFixture f;
    const std::string m_flash = dataRoot.folder() + "flash/";
};

// Each origin ends as "task.zip" in the flash root in the runner's hands.
TEST_F(LoadTask, EachOriginBringsThePackageToTheRunner) {
    struct Case {
        const char* name;
        int32_t origin;
        const char* request; // the management request made, empty for none
    };
    for (const Case& c : {Case{"by key", VoiceClientTaskPackage::FROM_NONE, "getTaskPackage"},
                          Case{"action item", VoiceClientTaskPackage::FROM_ACTION_ITEM, "postMessage 1002"},
                          Case{"in flash", VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD, ""}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        auto package = packageFrom(c.origin);
        std::shared_ptr<Vextrel::LoadTaskActionItem> item;
        if (c.origin == VoiceClientTaskPackage::FROM_ACTION_ITEM) {
            item = actionstest::makeTaskItem("https://server/task", 10, "");
            package->setActionItem(item);
        }
        g.machine->pendingTaskPackage = package;
        g.enter(VoiceClientLoadTaskState::instance());

        EXPECT_FALSE(g.machine->pendingTaskPackage);
        EXPECT_TRUE(g.said(29));
        EXPECT_TRUE(g.utilities->called("beginTaskLoad"));
        EXPECT_TRUE(g.mgmt->called("sendTerminalProperties 0 TaskPkgName=,TaskPkgPk="));
        if (std::string(c.request).empty()) {
            EXPECT_FALSE(g.mgmt->called("getTaskPackage"));
            EXPECT_FALSE(g.mgmt->called("postMessage"));
        } else {
            EXPECT_TRUE(g.mgmt->called(c.request));
            EXPECT_FALSE(g.runner->called("loadTaskPackage"));
            if (item) {
                EXPECT_EQ(item->getLoadStatus(), 57);
                EXPECT_EQ(item->getPackagePath(), OSIL::widen(packagePath()));
            }
            if (c.origin == VoiceClientTaskPackage::FROM_NONE)
                ASSERT_TRUE(g.mgmt->complete("getTaskPackage"));
            else
                g.machine->taskPackageComplete(0);
        }
        EXPECT_EQ(g.runner->lastLoadedPackage().packageFilePath, OSIL::widen(packagePath()));
        EXPECT_EQ(g.runner->lastLoadedPackage().primaryKey, L"42");

        g.utilities->setCurrentTask(L"42", L"picking");
        ASSERT_TRUE(g.runner->finishLoad(true));
        EXPECT_TRUE(g.utilities->called("completeTaskLoad 42"));
        EXPECT_TRUE(g.mgmt->called("sendTerminalProperties 0 TaskPkgName=picking,TaskPkgPk=42"));
        EXPECT_TRUE(g.said(30));
        EXPECT_TRUE(g.said(13));
        EXPECT_EQ(g.currentStateName(), L"Idle");
    }
}

TEST_F(LoadTask, LoadedTaskWithAnOperatorRefreshesTheOperatorsConfiguration) {
    auto current = std::make_shared<Operator>();
    current->setOperatorPk(L"7");
    f.machine->currentOperator = current;
    f.utilities->setDeviceMessages({{3, L"three"}, {1, L"one"}});
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD));
    ASSERT_TRUE(f.runner->finishLoad(true));
    EXPECT_EQ(f.machine->getCurrentState(), VoiceClientGetOperatorConfigState::instance());
    EXPECT_EQ(f.machine->pendingOperator, current);
    EXPECT_FALSE(f.said(13));
    EXPECT_EQ(f.machine->pendingDeviceMessages,
              (std::map<int32_t, std::wstring>{{1, L"one"}, {3, L"three"}}));
}

// Every failure speaks the task-load error, reports its code and returns to idle with the task
// the terminal had: a failure before the runner has the new package leaves the running task and
// its configuration alone, and after the runner's parse failure the runner loads its stored task
// again. The server hears of the task kept, as it heard at the start that none was loaded.
TEST_F(LoadTask, FailuresReportTheirCodeAndKeepTheRunningTask) {
    struct Case {
        const char* name;
        int32_t origin;
        int32_t mgmtStatus;   // completion of the package request
        bool digestMatches;   // the downloaded file against the item's digest
        int runnerRefuses;    // loadTaskPackage's result
        int32_t parseFailure; // 0: the runner reports nothing
        int32_t code;
    };
    const std::string bytes = "package bytes";
    for (const Case& c :
         {Case{"management status 6", VoiceClientTaskPackage::FROM_NONE, 6, true, 0, 0, 66},
          Case{"download failed", VoiceClientTaskPackage::FROM_ACTION_ITEM, 3, true, 0, 0, 5},
          Case{"digest differs", VoiceClientTaskPackage::FROM_ACTION_ITEM, 0, false, 0, 0, 5},
          Case{"runner refuses", VoiceClientTaskPackage::FROM_NONE, 0, true, 1, 0, 5},
          Case{"parse failure", VoiceClientTaskPackage::FROM_ACTION_ITEM, 0, true, 0, 301, 301}}) {
        SCOPED_TRACE(c.name);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        // The running task, stored by the runner, and its configuration.
        g.utilities->setCurrentTask(L"7", L"putaway");
        TaskPackage running;
        running.primaryKey = L"7";
        g.runner->setTaskPackage(running);
        getConfigMgr()->setStringParam(CONFIG_SOURCE_TASK_FILE, L"PutawayZone", L"B");
        g.runner->setResult("loadTaskPackage", c.runnerRefuses);

        writeFile(packagePath(), bytes);
        auto package = packageFrom(c.origin);
        if (c.origin == VoiceClientTaskPackage::FROM_ACTION_ITEM)
            package->setActionItem(actionstest::makeTaskItem("https://server/task", 10,
                                                             md5Hex(c.digestMatches ? bytes : "other")));
        g.machine->pendingTaskPackage = package;
        g.enter(VoiceClientLoadTaskState::instance());
        FakeMgmt::Reply reply;
        reply.status = c.mgmtStatus;
        if (c.origin == VoiceClientTaskPackage::FROM_NONE)
            ASSERT_TRUE(g.mgmt->complete("getTaskPackage", reply));
        else
            g.machine->taskPackageComplete(c.mgmtStatus);
        const bool handedOver = g.runner->called("loadTaskPackage");
        EXPECT_EQ(handedOver, c.mgmtStatus == 0 && c.digestMatches);
        if (c.parseFailure != 0) {
            ASSERT_TRUE(g.runner->finishLoad(false, c.parseFailure));
        }

        EXPECT_EQ(g.said(1066), c.mgmtStatus == 6);
        EXPECT_TRUE(g.utilities->called("reportDialogError 4618"));
        EXPECT_TRUE(g.utilities->called("finishTaskLoad " + std::to_string(c.code)));
        EXPECT_TRUE(g.utilities->called("setTaskToLoadSpokenName "));
        EXPECT_TRUE(g.speak->called("stopPeriodicBeep"));
        EXPECT_FALSE(g.runner->called("unloadTaskPackage"));
        EXPECT_EQ(g.runner->called("loadPersistedTaskPackage"), c.parseFailure != 0);
        // The running task's configuration gives way only to a package the runner took.
        EXPECT_EQ(configValue(CONFIG_SOURCE_TASK_FILE, L"PutawayZone"), handedOver ? L"<none>" : L"B");
        EXPECT_TRUE(g.mgmt->called("sendTerminalProperties 0 TaskPkgName=putaway,TaskPkgPk=7"));
        EXPECT_TRUE(g.said(13));
        EXPECT_EQ(g.currentStateName(), L"Idle");
        getConfigMgr()->deleteFromSource(CONFIG_SOURCE_TASK_FILE, L"PutawayZone");
    }
}

// Without a stored task there is nothing to load again, and nothing to tell the server.
TEST_F(LoadTask, ParseFailureWithoutAStoredTaskLeavesNoTask) {
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD));
    ASSERT_TRUE(f.runner->finishLoad(false, 302));
    EXPECT_FALSE(f.runner->called("loadPersistedTaskPackage"));
    EXPECT_TRUE(f.logger->contains(L"TASKLOAD: no stored task to load again after the failed task load"));
    EXPECT_EQ(f.mgmt->count("sendTerminalProperties"), 1u);
    EXPECT_TRUE(finished(302));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

// The stored task's key is the management server's: the log names it escaped.
TEST_F(LoadTask, ParseFailureNamesTheStoredTaskEscaped) {
    TaskPackage stored;
    stored.primaryKey = L"7\r\nforged \x1b[31m";
    f.runner->setTaskPackage(stored);
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD));
    ASSERT_TRUE(f.runner->finishLoad(false, 302));
    EXPECT_TRUE(f.runner->called("loadPersistedTaskPackage"));
    EXPECT_TRUE(f.logger->contains(
        L"TASKLOAD: loading the stored task again after the failed task load: 7\\r\\nforged \\x1B[31m"));
    for (const std::wstring& line : f.logger->lines())
        EXPECT_EQ(line.find_first_of(L"\r\n\x1b"), std::wstring::npos) << OSIL::narrow(line);
}

TEST_F(LoadTask, TaskThatCannotBeUnloadedIsKept) {
    f.runner->setResult("canUnloadTaskPackage", 0);
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_NONE));
    EXPECT_EQ(f.spoken(), (std::vector<std::wstring>{L"#16", L"#13"}));
    EXPECT_FALSE(f.utilities->called("beginTaskLoad"));
    EXPECT_FALSE(f.utilities->called("finishTaskLoad"));
    EXPECT_FALSE(f.machine->pendingTaskPackage);
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

TEST_F(LoadTask, UnknownOriginIsASoftwareError) {
    enterWith(packageFrom(7));
    EXPECT_TRUE(f.utilities->called("reportDialogError 4621"));
    EXPECT_TRUE(finished(5));
    EXPECT_EQ(f.currentStateName(), L"Idle");
}

// A shutdown does not cut the load short; the parsed package is kept for the next start.
TEST_F(LoadTask, ShutdownDuringTheLoadStoresTheParsedPackage) {
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_NONE));
    f.post(6010);
    EXPECT_EQ(f.currentStateName(), L"Load task");
    ASSERT_TRUE(f.mgmt->complete("getTaskPackage"));
    ASSERT_TRUE(f.runner->finishLoad(true));
    EXPECT_TRUE(finished(5));
    const auto calls = f.runner->calls();
    const auto unload = std::find(calls.begin(), calls.end(), "unloadTaskPackage");
    EXPECT_NE(unload, calls.end());
    EXPECT_NE(std::find(unload, calls.end(), "installTaskPackage"), calls.end());
    EXPECT_FALSE(f.said(13));
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

TEST_F(LoadTask, CommandForTheSameTaskIsTakenOverOnceAndItsDownloadCompletesTheLoad) {
    const std::string bytes = "package bytes";
    writeFile(packagePath(), bytes);
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_NONE, L"42abc"));
    f.utilities->setTaskBeingLoaded(42);

    auto post1002 = [&](int32_t taskPk) {
        auto item = actionstest::makeTaskItem("https://server/task", 13, md5Hex(bytes), taskPk, "Picking 2",
                                              "picking");
        const int32_t token = PMS_Park(std::any(item));
        f.post(1002, &token, sizeof(token));
        return item;
    };
    // The utilities take each item out of the park store; the state asks them for it.
    const auto other = post1002(41);
    EXPECT_EQ(other->getLoadStatus(), -1);
    EXPECT_EQ(f.utilities->pendingTaskLoadItem(), other);
    EXPECT_FALSE(f.mgmt->called("postMessage 1002"));
    EXPECT_FALSE(f.logger->contains(L"Unexpected type received: "));

    const auto adopted = post1002(42);
    EXPECT_EQ(adopted->getLoadStatus(), 57);
    EXPECT_EQ(f.mgmt->count("postMessage 1002"), 1u);
    post1002(42);
    EXPECT_EQ(f.mgmt->count("postMessage 1002"), 1u);
    EXPECT_TRUE(
        f.logger->contains(L"VCLoadTaskState: Skipping HConsole load task request - already initiated"));

    // The server answered the request by key with the item, which has no completion of its own:
    // the item's download completes the load.
    EXPECT_FALSE(f.runner->called("loadTaskPackage"));
    EXPECT_EQ(f.currentStateName(), L"Load task");
    f.machine->taskPackageComplete(0);
    EXPECT_EQ(f.runner->count("loadTaskPackage"), 1u);
    EXPECT_FALSE(f.logger->contains(L"Ignoring the completion of an earlier task package request"));
    EXPECT_EQ(f.runner->lastLoadedPackage().name, L"Picking 2");
}

// A package whose record names a digest is loaded only when the file holds those bytes.
TEST_F(LoadTask, PackageIsCheckedAgainstItsDigestBeforeLoading) {
    const std::string bytes = "package bytes";
    for (const auto& [name, md5, loads] :
         {std::tuple<const char*, std::string, bool>{"matching", md5Hex(bytes), true},
          {"upper case", OSIL::toUpper(md5Hex(bytes)), true},
          {"altered", md5Hex("other bytes"), false},
          {"none announced", "xml missing", true}}) {
        SCOPED_TRACE(name);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        writeFile(packagePath(), bytes);
        auto package = packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
        package->setMd5(OSIL::widen(md5));
        g.machine->pendingTaskPackage = package;
        g.enter(VoiceClientLoadTaskState::instance());
        EXPECT_EQ(g.runner->called("loadTaskPackage"), loads);
        EXPECT_EQ(g.utilities->called("finishTaskLoad 5"), !loads);
    }
}

TEST_F(LoadTask, LoadingNoticeRepeatsOncePerInterval) {
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_NONE));
    EXPECT_TRUE(f.said(29));
    f.speak->clearSpoken();
    EXPECT_EQ(f.advance(29999), 0);
    EXPECT_EQ(f.advance(1), 1);
    EXPECT_EQ(f.spoken(), std::vector<std::wstring>{L"#29"});

    // With an interval of 0 there is no notice at all; one longer than the timer can count
    // does not wrap into a short one.
    for (const int64_t seconds : {0, 4294968}) {
        SCOPED_TRACE(seconds);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        g.utilities->setResult("getLoadingModelsNoticeInterval", seconds);
        g.machine->pendingTaskPackage = packageFrom(VoiceClientTaskPackage::FROM_NONE);
        g.enter(VoiceClientLoadTaskState::instance());
        g.post(3008);
        EXPECT_EQ(g.advance(600000), 0);
    }
}

// A package without a voice application goes to the other module variant's folder.
class TaskRunnerSwitch : public LoadTask {
protected:
    TaskRunnerSwitch() {
        std::filesystem::remove_all(dataRoot.folder() + "Modules");
        writeFile(meridane() + "task.zip", "the package");
        writeFile(meridane() + "oper.voo", "OperName=Jane\r\n");
        writeFile(meridane() + "other.txt", "left behind");
        writeFile(client() + "stale.txt", "old");
        f.utilities->setResult("taskPackageHasVadFile", 0);
        // The host's module list names the client variant (blanks around it, as sites write it).
        writeModuleList(shippedModuleList() + "  VextrelInProcessModule_Client \r\n");
    }
    ~TaskRunnerSwitch() override { std::filesystem::remove(moduleList()); }
    static std::string moduleList() { return dataRoot.folder() + "Bin/module.conf"; }
    static std::string shippedModuleList() {
        return readFile(std::string(SOURCE_DATA_DIR) + "/Bin/module.conf");
    }
    static void writeModuleList(const std::string& content) { writeFile(moduleList(), content); }
    static std::string meridane() { return OSIL::narrow(VoiceClientLoadTaskState::meridaneDataFolder()); }
    static std::string client() { return OSIL::narrow(VoiceClientLoadTaskState::clientDataFolder()); }
};

TEST_F(TaskRunnerSwitch, MovesThePackageSwitchesTheConfigurationAndRestarts) {
    ASSERT_EQ(VoiceClientLoadTaskState::clientDataFolder().rfind(OSIL::widen(dataRoot.folder()), 0), 0u);
    auto package = packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
    auto item =
        actionstest::makeTaskItem("https://server/task", 11, "", -1, "xml missing", "xml missing", 731);
    package->setActionItem(item);
    enterWith(package);

    EXPECT_EQ(readFile(client() + "task.zip"), "the package");
    EXPECT_EQ(readFile(client() + "oper.voo"), "OperName=Jane\r\n");
    EXPECT_FALSE(std::filesystem::exists(client() + "stale.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(meridane()));
    EXPECT_EQ(configValue(7, L"RunAsMeridane"), L"0");
    EXPECT_EQ(configValue(2, L"TaskNameInFlash"), L"42");
    EXPECT_EQ(configValue(2, L"TaskSpokenName"), L"picking");
    EXPECT_EQ(configValue(7, L"PendingTaskLoadActionID"), L"731");
    EXPECT_FALSE(f.runner->called("loadTaskPackage"));
    EXPECT_TRUE(f.utilities->called("restartPlatform"));
    EXPECT_EQ(f.clock->sleeps(), std::vector<uint32_t>{5000});
    EXPECT_EQ(f.currentStateName(), L"Shutdown");
}

// The switch moves nothing when it cannot finish: the package stays where it was.
TEST_F(TaskRunnerSwitch, CopyOrRestartThatCannotSucceedLeavesTheSourceAlone) {
    for (const bool blockedCopy : {true, false}) {
        SCOPED_TRACE(blockedCopy);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        g.utilities->setResult("taskPackageHasVadFile", 0);
        std::filesystem::remove_all(dataRoot.folder() + "Modules/VextrelInProcessModule_Client");
        if (blockedCopy)
            writeFile(dataRoot.folder() + "Modules/VextrelInProcessModule_Client/Data",
                      "a file, not a folder");
        else
            g.utilities->setResult("canRestartPlatform", 0);
        g.machine->pendingTaskPackage = packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
        g.enter(VoiceClientLoadTaskState::instance());

        EXPECT_EQ(readFile(meridane() + "task.zip"), "the package");
        EXPECT_EQ(readFile(meridane() + "oper.voo"), "OperName=Jane\r\n");
        EXPECT_TRUE(g.utilities->called("finishTaskLoad 5"));
        EXPECT_FALSE(g.utilities->called("restartPlatform"));
        EXPECT_EQ(g.currentStateName(), L"Idle");
    }
}

TEST_F(TaskRunnerSwitch, SwitchedOffHandsThePackageToTheRunnerAnyway) {
    getConfigMgr()->setIntParam(CONFIG_SOURCE_UNIT_CFG, L"AllowTaskRunnerSwitch", 0);
    enterWith(packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD));
    getConfigMgr()->deleteFromSource(CONFIG_SOURCE_UNIT_CFG, L"AllowTaskRunnerSwitch");
    EXPECT_TRUE(f.runner->called("loadTaskPackage"));
    EXPECT_EQ(readFile(meridane() + "task.zip"), "the package");
}

// Without the client variant in the host's module list a restart would bring back the same
// modules: the task runner, the only one there is, takes the package, and the configuration and
// the variants' folders stay as they are. A package it cannot build is a failed task load.
TEST_F(TaskRunnerSwitch, WithoutAnotherRunnerTheTaskRunnerTakesThePackage) {
    struct Case {
        const char* name;
        const char* list; // nullptr: no module list
    };
    const std::string shipped = shippedModuleList();
    ASSERT_FALSE(shipped.empty());
    const std::string commentedOut = shipped + "#VextrelInProcessModule_Client\n";
    const std::string namedInAnotherLine = shipped + "VextrelInProcessModule_ClientOld\n";
    const std::vector<int> sources = {CONFIG_SOURCE_UNIT_CFG, CONFIG_SOURCE_TASK_FILE, CONFIG_SOURCE_TASK_CFG,
                                      CONFIG_SOURCE_OPER_CFG};
    for (const Case& c :
         {Case{"shipped list", shipped.c_str()}, Case{"variant commented out", commentedOut.c_str()},
          Case{"another name", namedInAnotherLine.c_str()}, Case{"no module list", nullptr}}) {
        SCOPED_TRACE(c.name);
        if (c.list)
            writeModuleList(c.list);
        else
            std::filesystem::remove(moduleList());
        for (const int source : sources)
            getConfigMgr()->setStringParam(source, L"SiteValue", L"kept");
        for (const wchar_t* name : {L"RunAsMeridane", L"PendingTaskLoadActionID"})
            getConfigMgr()->deleteFromSource(CONFIG_SOURCE_DIAG_FILE, name);
        DialogueFixture g;
        g.utilities->setFlashRoot(OSIL::widen(m_flash));
        g.utilities->setResult("taskPackageHasVadFile", 0);
        TaskPackage running;
        running.primaryKey = L"7";
        g.runner->setTaskPackage(running);
        auto package = packageFrom(VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
        package->setActionItem(actionstest::makeTaskItem("https://server/task", 11, "", -1, "x", "x", 731));
        g.machine->pendingTaskPackage = package;
        g.enter(VoiceClientLoadTaskState::instance());

        EXPECT_TRUE(g.runner->called("loadTaskPackage 42"));
        EXPECT_EQ(g.currentStateName(), L"Load task");
        ASSERT_TRUE(g.runner->finishLoad(false, 302));
        EXPECT_TRUE(g.utilities->called("finishTaskLoad 302"));
        EXPECT_TRUE(g.runner->called("loadPersistedTaskPackage"));
        EXPECT_EQ(g.currentStateName(), L"Idle");

        EXPECT_FALSE(g.utilities->called("restartPlatform"));
        EXPECT_TRUE(g.clock->sleeps().empty());
        for (const int source : sources)
            EXPECT_EQ(configValue(source, L"SiteValue"), L"kept") << source;
        EXPECT_EQ(configValue(CONFIG_SOURCE_DIAG_FILE, L"RunAsMeridane"), L"<none>");
        EXPECT_EQ(configValue(CONFIG_SOURCE_DIAG_FILE, L"PendingTaskLoadActionID"), L"<none>");
        EXPECT_EQ(readFile(meridane() + "task.zip"), "the package");
        EXPECT_EQ(readFile(meridane() + "oper.voo"), "OperName=Jane\r\n");
        EXPECT_EQ(readFile(client() + "stale.txt"), "old");
        EXPECT_TRUE(g.logger->contains(
            L"TASKLOAD: the module list names no other task runner; the task runner takes the package"));
    }
    for (const int source : sources)
        getConfigMgr()->deleteFromSource(source, L"SiteValue");
}

} // namespace
