// Test support of the load requests: the real PMS park store, configuration and terminal library,
// the bridge record with a recording management service and task runner, and the utilities'
// inputs as plain fields a test sets.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace loadstest {

// The outcomes sent without an item.
class RecordingMgmt : public bridgetest::FakeMgmt {
public:
    bool sendTerminalMessage(int32_t number) override {
        messages.push_back(number);
        return true;
    }
    std::vector<int32_t> messages;
};

class CountingRunner : public VextrelTest::NullTaskRunner {
public:
    int unloadTaskPackage() override {
        ++unloads;
        return 0;
    }
    int unloads = 0;
};

// Action items as the management client makes them, each owned by an action item.
inline std::shared_ptr<Vextrel::OperatorLoadActionItem> operatorItem(const std::string& name, int32_t pk,
                                                                     int32_t actionId = 7) {
    return actionstest::makeOperatorItem(name, pk, actionId);
}
inline std::shared_ptr<Vextrel::LoadTaskActionItem> taskItem(const std::string& name, int32_t pk,
                                                             int32_t actionId = 7) {
    return actionstest::makeTaskItem("http://127.0.0.1/task.zip", 10, "", pk, name, name + " spoken",
                                     actionId);
}
inline std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> voiceItem(const std::string& fileName) {
    return actionstest::makeVoiceItem("http://127.0.0.1/" + fileName, 100, "00112233445566778899aabbccddeeff",
                                      fileName);
}

class LoadsTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // Tables of cases run SetUp again for each case: every field starts afresh.
        phase = VoiceClientUtilities::PHASE_STARTUP;
        pairing = confirming = dcPower = false;
        runnerTaskPk.clear();
        runnerTaskSpokenName.clear();
        taskBeingLoaded.clear();
        calls.clear();
        logger->takeLines();
        fieldDebug->takeLines();
        runner = std::make_shared<CountingRunner>();
        mgmt = std::make_shared<RecordingMgmt>();
        std::filesystem::remove(flash / "task.zip");
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        getConfigMgr()->deleteAllSources();
        eventtest::setPowerState(TermOn);
        COMM_setDialogProcessingActionItem(false);
        directory = bridgetest::makeDirectory();
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        record->serviceDirectory = directory;
        record->mgmtService = mgmt;
        loads = std::make_unique<VoiceClientLoadRequests>(logger, inputs());
    }
    void TearDown() override {
        loads.reset();
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }

    VoiceClientLoadRequests::Inputs inputs() {
        VoiceClientLoadRequests::Inputs in;
        in.dialoguePhase = [this] { return phase; };
        in.isDravoPairingInProgress = [this] { return pairing; };
        in.isDravoPendingConfirmation = [this] { return confirming; };
        in.isDcPowerPresent = [this] { return dcPower; };
        in.isExternalPowerPresent = [] { return false; };
        in.getFlashRoot = [this] { return DidaruzuDovodoro::OSIL::widen(flash.str() + "/"); };
        in.getCurrentTaskPk = [this] { return runnerTaskPk; };
        in.getCurrentTaskSpokenName = [this] { return runnerTaskSpokenName; };
        in.storeCurrentTaskMd5 = [this](const std::wstring& md5) { calls.push_back(L"md5 " + md5); };
        in.applySerialLogging = [this] { calls.push_back(L"applySerialLogging"); };
        in.enableLoggingForTaskLoad = [this] { calls.push_back(L"enableLogging"); };
        in.disableLoggingForTaskLoad = [this] { calls.push_back(L"disableLogging"); };
        in.logToDebugChannel = [this](const std::wstring& text) { calls.push_back(L"debug " + text); };
        in.taskBeingLoaded = [this] { return taskBeingLoaded; };
        return in;
    }

    // The machine's pre-processing: cancel, then store, with the token of the parked value.
    void post(uint16_t type, const std::any& parked) {
        const int32_t token = PMS_Park(parked);
        postToken(type, &token, sizeof(token));
    }
    void postToken(uint16_t type, const void* body, uint16_t length) {
        const PMS_MSG_HEADER header{0xFFFF, 1, type, 0, length};
        loads->cancelLoadMsgInfo(&header, body);
        loads->storeLoadMsgInfo(&header, body);
    }

    static void put(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }
    // The value of source 2; "<none>" when it lacks the parameter.
    static std::wstring terminalValue(const std::wstring& name) {
        std::wstring value;
        return getConfigMgr()->getStringParamFromSource(name, 2, value) == CONFIG_SUCCESS ? value : L"<none>";
    }
    // The terminal library's debug lines.
    std::vector<std::wstring> debugLines() const {
        return fieldDebug->texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
    }
    bool debugSaid(const std::wstring& line) const {
        const auto lines = debugLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    int32_t phase = VoiceClientUtilities::PHASE_STARTUP;
    bool pairing = false;
    bool confirming = false;
    bool dcPower = false;
    std::wstring runnerTaskPk;
    std::wstring runnerTaskSpokenName;
    std::wstring taskBeingLoaded;
    std::vector<std::wstring> calls;
    testsupport::TempDir flash{"loads-flash"};
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<CountingRunner> runner = std::make_shared<CountingRunner>();
    std::shared_ptr<RecordingMgmt> mgmt = std::make_shared<RecordingMgmt>();
    std::unique_ptr<VoiceClientLoadRequests> loads;
};

} // namespace loadstest
