// Task runner and management-service calls: the runner looked up in a real directory, the
// management service a recording one, over the real terminal library and recognizer.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;

namespace {

class FakeRunner : public VextrelTest::NullTaskRunner {
public:
    bool hasTaskPackage() override { return !package.primaryKey.empty(); }
    void getTaskPackage(TaskPackage& out) override {
        bridgetest::throwFor(mode);
        out = package;
    }
    bool canUnloadTaskPackage() override { return bridgetest::throwFor(mode), canUnload; }
    int unloadTaskPackage() override { return bridgetest::throwFor(mode), outcome; }
    int deleteCurrentTaskPackage() override { return bridgetest::throwFor(mode), outcome; }
    bool injectVocabWord(const std::wstring& word) override {
        bridgetest::throwFor(mode);
        injected.push_back(word);
        return acceptsWords;
    }

    Mode mode = Mode::Normal;
    TaskPackage package{L"17", L"pick", L"Picking", L"/p.zip", L"pick.vad"};
    int outcome = 0;
    bool canUnload = true;
    bool acceptsWords = true;
    std::vector<std::wstring> injected;
};

// Records every report; answers as told.
class RecordingMgmt : public bridgetest::FakeMgmt {
public:
    bool notifyStartupReady() override { return note(L"start"); }
    bool sendActionCommand() override { return note(L"actionCommand"); }
    bool notifyBluetoothChange() override { return note(L"bluetooth"); }
    bool notifyDcPowerChange() override { return note(L"dcPower"); }
    bool notifyIpAddressChange(bool known) override { return note(L"ip " + std::to_wstring(known)); }
    bool notifyPrinterStatusChange() override { return note(L"printer"); }
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) override { return note(L"actionItem"); }
    bool sendTerminalState(int32_t state, uint16_t node) override {
        return note(L"state " + std::to_wstring(state) + L" " + std::to_wstring(node));
    }
    bool sendTerminalMessage(int32_t status) override { return note(L"message " + std::to_wstring(status)); }
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t node) override {
        return note(L"command " + std::to_wstring(node));
    }
    std::size_t callbackCount() { return callbacksNewestFirst().size(); }

    bool note(const std::wstring& call) {
        bridgetest::throwFor(mode);
        calls.push_back(call);
        return answer;
    }
    bool answer = true;
    std::vector<std::wstring> calls;
};

class TaskRunnerTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
        runner = std::make_shared<FakeRunner>();
        mgmt = std::make_shared<RecordingMgmt>();
    }
    void useRunner(Mode mode) {
        runner->mode = mode;
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
    }
    void useMgmt(Mode mode) { install(mode, record->mgmtService, mgmt); }
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<FakeRunner> runner;
    std::shared_ptr<RecordingMgmt> mgmt;
};

} // namespace

TEST_F(TaskRunnerTest, RunnerFunctionsAgainstEachFailureMode) {
    struct Case {
        const wchar_t* function;
        std::function<std::wstring()> call;
        const wchar_t* normal;
        const wchar_t* reporter = nullptr; // the name in the handlers' line, when not the function's
    };
    const std::vector<Case> cases = {
        {L"QXLD_getTaskPackage", [] { return QXLD_getTaskPackage().primaryKey; }, L"17"},
        {L"QXLD_getTaskPackageKey", [] { return QXLD_getTaskPackageKey(); }, L"17", L"QXLD_getTaskPackage"},
        {L"QXLD_getTaskPackageTaskName", [] { return QXLD_getTaskPackageTaskName(); }, L"pick",
         L"QXLD_getTaskPackage"},
        {L"QXLD_getTaskPackageSpokenName", [] { return QXLD_getTaskPackageSpokenName(); }, L"Picking",
         L"QXLD_getTaskPackage"},
        {L"QXLD_getTaskPackageFileName", [] { return QXLD_getTaskPackageFileName(); }, L"pick.vad",
         L"QXLD_getTaskPackage"},
        {L"QXLD_canUnloadTaskPackage", [] { return std::to_wstring(QXLD_canUnloadTaskPackage()); }, L"1"},
        {L"QXLD_taskRunnerCall", [] { return std::to_wstring(QXLD_taskRunnerCall()); }, L"1"},
        {L"QXLD_deleteCurrentTaskPackage", [] { return std::to_wstring(QXLD_deleteCurrentTaskPackage()); },
         L"1"},
        {L"QXLD_injectVocabWord", [] { return std::to_wstring(QXLD_injectVocabWord(L"ready")); }, L"1"},
    };
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(bridgetest::caseName(mode, c.function));
            SetUp();
            useRunner(mode);
            const std::wstring answer = c.call();
            if (mode == Mode::Normal) {
                EXPECT_EQ(c.normal, answer);
            } else {
                EXPECT_TRUE(answer.empty() || answer == L"0") << DidaruzuDovodoro::OSIL::narrow(answer);
            }
            if (mode == Mode::Missing) {
                EXPECT_EQ(1u, logger->count(LOG_LEVEL_ERROR, L"Failed to get TaskRunner service"))
                    << logger->dump();
            }
            expectFailureLines(mode, c.reporter ? c.reporter : c.function);
            logger->clear();
        }
    }
}

TEST_F(TaskRunnerTest, NoDirectoryIsReportedBeforeTheMissingRunner) {
    record->serviceDirectory.reset();
    EXPECT_EQ(L"", QXLD_getTaskPackageKey());
    EXPECT_EQ((std::vector<std::wstring>{L"Failed to get serviceDir", L"Failed to get TaskRunner service"}),
              logger->texts(LOG_LEVEL_ERROR));
}

TEST_F(TaskRunnerTest, DeletionReportsTheRunnersOutcomeAndCleansUpOnlyAfterSuccess) {
    // The garbage models sit in the module's flash folder.
    testsupport::TestDataRoot root;
    VextrelApplication::acquireModule();
    const std::string flash = root.folder() + "Persistent/";
    std::filesystem::create_directories(flash);
    const std::wstring wideRoot = DidaruzuDovodoro::OSIL::widen(root.folder());
    VextrelApplication::currentModule()->setDirectories(DidaruzuDovodoro::OSIL::widen(flash),
                                                        wideRoot + L"Ram/", wideRoot + L"Unpack/",
                                                        wideRoot + L"Modules/");
    const auto model = [&](int slot) { return flash + "$NGARBAGE0" + std::to_string(slot) + ".bt2"; };
    for (int slot = 0; slot < 3; ++slot)
        std::ofstream(model(slot)) << "model";
    // The task's host and service tables are in the configuration.
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setHostAddress(L"host1", L"10.1.1.1"));
    ASSERT_EQ(CONFIG_SUCCESS, CONFIG_setServiceEntry("ftp", 21, "tcp"));
    const auto hostListed = [] {
        char address[32];
        return CONFIG_getHostAddress("host1", address, sizeof address) == CONFIG_SUCCESS;
    };
    const auto serviceListed = [] {
        int port = 0;
        return CONFIG_getServicePort(&port, "ftp", "tcp") == CONFIG_SUCCESS;
    };
    useRunner(Mode::Normal);
    runner->outcome = 1;
    EXPECT_FALSE(QXLD_deleteCurrentTaskPackage());
    EXPECT_TRUE(hostListed());
    EXPECT_TRUE(serviceListed());
    EXPECT_TRUE(std::filesystem::exists(model(1)));
    runner->outcome = 0;
    EXPECT_TRUE(QXLD_deleteCurrentTaskPackage());
    EXPECT_FALSE(hostListed());
    EXPECT_FALSE(serviceListed());
    // Slot 0 holds the built-in garbage model; the developer's slots 1 and 2 go.
    EXPECT_TRUE(std::filesystem::exists(model(0)));
    EXPECT_FALSE(std::filesystem::exists(model(1)));
    EXPECT_FALSE(std::filesystem::exists(model(2)));
    VextrelApplication::releaseModule();
}

TEST_F(TaskRunnerTest, InjectedWordIsPassedOnAndRefusalAnnouncesNothing) {
    useRunner(Mode::Normal);
    runner->acceptsWords = false;
    EXPECT_FALSE(QXLD_injectVocabWord(L"ready"));
    runner->acceptsWords = true;
    EXPECT_TRUE(QXLD_injectVocabWord(L"ready")); // no notifier: still accepted
    EXPECT_EQ((std::vector<std::wstring>{L"ready", L"ready"}), runner->injected);
    EXPECT_FALSE(QXLD_injectVocabWord(nullptr));
}

TEST_F(TaskRunnerTest, ReportsAnswerZeroOrMinusHundred) {
    struct Case {
        std::function<int()> call;
        const wchar_t* recorded;
    };
    const std::vector<Case> cases = {
        {[] { return QXLD_mgmtSvcBluetoothChanged(); }, L"bluetooth"},
        {[] { return QXLD_mgmtSvcNetworkPrinterChanged(); }, L"printer"},
        {[] { return QXLD_mgmtSvcDcPowerChanged(); }, L"dcPower"},
        {[] { return QXLD_mgmtSvcIpAddressChanged(true); }, L"ip 1"},
    };
    for (const Mode mode : {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::Normal}) {
        for (const bool answer : {true, false}) {
            for (const Case& c : cases) {
                SetUp();
                useMgmt(mode);
                mgmt->answer = answer;
                const int expected = mode == Mode::Normal && answer ? 0 : -100;
                EXPECT_EQ(expected, c.call()) << bridgetest::modeName(mode);
                if (mode == Mode::Normal) {
                    EXPECT_EQ(std::vector<std::wstring>{c.recorded}, mgmt->calls);
                }
            }
        }
    }
}

TEST_F(TaskRunnerTest, TerminalStateGoesWithItsReplyNode) {
    useMgmt(Mode::Normal);
    QXLD_sendToDialog(4);
    QXLD_sendToDialog(3);
    EXPECT_EQ((std::vector<std::wstring>{L"state 4 65535", L"state 3 65535"}), mgmt->calls);
    EXPECT_EQ(1u, fieldDebug->count(L"COMM: COMM_CheckIPAddress"));
    QXLD_mgmtSvcCall(12);
    QXLD_requestActionCommand();
    EXPECT_TRUE(QXLD_mgmtSvcRequest(nullptr, 7));
    EXPECT_EQ((std::vector<std::wstring>{L"state 4 65535", L"state 3 65535", L"message 12", L"actionCommand",
                                         L"command 7"}),
              mgmt->calls);
}

TEST_F(TaskRunnerTest, StateOneHasRepliesGoToTheDialogNode) {
    auto pms = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    DidaruzuDovodoro::setPmsService(pms);
    uint16_t dialog = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_DIALOG", 64, &dialog));
    useMgmt(Mode::Normal);
    QXLD_sendToDialog(1);
    EXPECT_EQ(std::vector<std::wstring>{L"state 1 " + std::to_wstring(dialog)}, mgmt->calls);
    EXPECT_EQ(1u, fieldDebug->count(L"COMM: COMM_CheckIPAddress"));
    PMS_disconnect(dialog);
    DidaruzuDovodoro::setPmsService(nullptr);
}

TEST_F(TaskRunnerTest, CallbackRegistration) {
    auto callback = std::make_shared<bridgetest::NullMgmtCallback>();
    EXPECT_FALSE(QXLD_registerMgmtSvcCallback(callback));
    useMgmt(Mode::Normal);
    EXPECT_TRUE(QXLD_registerMgmtSvcCallback(callback));
    EXPECT_TRUE(QXLD_registerMgmtSvcCallback(callback));
    EXPECT_EQ(1u, mgmt->callbackCount());
}

TEST_F(TaskRunnerTest, SnapshotAndUploadTrigger) {
    Vextrel::HCSendLogFile::destroyInstance();
    QXLD_snapshotAndTransmitLogFile();
    // The snapshot request reaches the bridge, which has no ring buffer service here.
    EXPECT_EQ(1u,
              logger->count(LOG_LEVEL_INFO,
                            L"Unable to generate snapshot file, since no ring buffer service is available"))
        << logger->dump();
    EXPECT_EQ(1u, fieldDebug->count(L"HCSendLogFile:  set the send log file tigger event"));
    Vextrel::HCSendLogFile::destroyInstance();
    QXLD_sendHeadetInfoCommandToMgmtSvc();
    EXPECT_EQ(1u, logger->countContaining(LOG_LEVEL_ERROR, L"This is a VoiceClient-only function."));
}
