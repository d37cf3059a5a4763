// The operator load, the operator configuration refresh and the template load through the real
// machine, with the management service completing later or inside its request.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientGetOperatorConfigState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadOperatorState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/states_start_support.h"
#include "testing/dialogue/FakeHeadsetConnectMonitor.h"

using namespace startstatetest;
using dialoguetest::FakeMgmt;

namespace {

class LoadOperatorTest : public StartStatesTest {
protected:
    // The load-operator state entered with an operator of that key pending.
    void enterLoad(const std::wstring& key) {
        f->start();
        f->clearRecords();
        auto pending = std::make_shared<Operator>();
        pending->setOperatorPk(key);
        f->machine->pendingOperator = pending;
        f->enter(VoiceClientLoadOperatorState::instance());
    }
    // The configuration the server gives for operator 77.
    static std::map<std::string, std::string> config(std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> values = {
            {"_OperatorPk", "77"}, {"OperName", "Kim"}, {"OperatorId", "id77"}, {"TTSSpeechRate", "5"}};
        values.insert(extra.begin(), extra.end());
        return values;
    }
    bool completeConfig(int32_t status, std::map<std::string, std::string> values = config()) {
        return f->mgmt->complete("getOperConfig", FakeMgmt::configReply(status, std::move(values)));
    }
};

TEST_F(LoadOperatorTest, LoadedOperatorBecomesCurrentAndItsTemplatesAreLoadedNext) {
    for (const auto mode : {FakeMgmt::Mode::Deferred, FakeMgmt::Mode::Synchronous}) {
        SCOPED_TRACE(mode == FakeMgmt::Mode::Deferred ? "deferred" : "synchronous");
        renew();
        const auto previous = makeCurrentOperator(L"55", L"Jane");
        f->mgmt->mode = mode;
        f->mgmt->setReply("getOperConfig", FakeMgmt::configReply(0, config()));
        enterLoad(L"77");
        EXPECT_TRUE(f->mgmt->called("getOperConfig 77"));
        EXPECT_TRUE(f->mgmt->called("sendTerminalProperties 0 OperName=,OperatorId=,OperatorPk="));
        EXPECT_TRUE(f->said(26));
        if (mode == FakeMgmt::Mode::Deferred) {
            EXPECT_EQ(f->currentStateName(), L"Load operator");
            EXPECT_EQ(f->machine->currentOperator, previous);
            ASSERT_TRUE(completeConfig(0));
        }
        ASSERT_TRUE(f->machine->currentOperator);
        EXPECT_EQ(f->machine->currentOperator->getOperatorPk(), L"77");
        EXPECT_EQ(f->machine->currentOperator->getOperName(), L"Kim");
        EXPECT_FALSE(f->machine->pendingOperator);
        EXPECT_TRUE(entered(L"Load templates"));
        EXPECT_TRUE(f->recognizer->called("deleteTemplates"));
        EXPECT_TRUE(f->runner->called("notifyOperatorLoaded"));
        EXPECT_TRUE(f->utilities->called("completeOperatorLoad"));
        EXPECT_TRUE(f->mgmt->called("sendTerminalProperties 0 OperName=Kim,OperatorId=id77,OperatorPk=77"));
        EXPECT_TRUE(logged(
            L"Operator Load complete. Result: <7>. Oper PK: <77>. Spoken name: <Kim>. From Flash: <0>"));
        EXPECT_NE(fileText("oper.voo").find("OperName=Kim\r\n"), std::string::npos);
        EXPECT_TRUE(f->machine->currentOperator->getParamsNeedUpdating());
    }
}

TEST_F(LoadOperatorTest, TaskPackageOfTheConfigurationIsVerifiedUnlessItNeedNotLoad) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> extra;
        const wchar_t* loadedMd5;
        bool autoTaskLoad;
        const wchar_t* next;
    };
    const Case cases[] = {
        {"new package",
         {{"AtboTaskPackagePk", "T9"}, {"AtboTaskPackageMd5", "m1"}},
         L"m0",
         true,
         L"Verify ATBO Task"},
        {"same MD5 as loaded",
         {{"AtboTaskPackagePk", "T9"}, {"AtboTaskPackageMd5", "m1"}},
         L"m1",
         true,
         L"Load templates"},
        {"both MD5 empty", {{"AtboTaskPackagePk", "T9"}}, L"", true, L"Load templates"},
        {"empty key", {{"AtboTaskPackageMd5", "m1"}}, L"m0", true, L"Load templates"},
        {"automatic task load off",
         {{"AtboTaskPackagePk", "T9"}, {"AtboTaskPackageMd5", "m1"}},
         L"m0",
         false,
         L"Load templates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        f->utilities->setCurrentTaskMd5(c.loadedMd5);
        f->utilities->setResult("isAutoTaskLoadEnabled", c.autoTaskLoad);
        enterLoad(L"77");
        ASSERT_TRUE(completeConfig(0, config(c.extra)));
        const auto names = f->enteredStates();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[1], c.next);
        if (std::wstring(c.next) == L"Verify ATBO Task") {
            ASSERT_TRUE(f->machine->pendingTaskPackage);
            EXPECT_EQ(f->machine->pendingTaskPackage->getPk(), L"T9");
            EXPECT_EQ(f->machine->pendingTaskPackage->getFromActionItem(), 0);
        }
        EXPECT_EQ(logged(L"is identical to loaded task. Skipping Load"),
                  std::string(c.what).find("MD5") != std::string::npos);
    }
}

TEST_F(LoadOperatorTest, FailedLoadKeepsThePreviousOperator) {
    struct Case {
        const char* what;
        int32_t status;
        bool canUnload;
        uint32_t prompt; // besides 13
    };
    const Case cases[] = {
        {"status 6", 6, true, 1066}, {"status 9", 9, true, 0}, {"task cannot unload", 0, false, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        const auto previous = makeCurrentOperator(L"55", L"Jane");
        f->runner->setResult("canUnloadTaskPackage", c.canUnload);
        enterLoad(L"77");
        ASSERT_TRUE(
            completeConfig(c.status, config({{"AtboTaskPackagePk", "T9"}, {"AtboTaskPackageMd5", "m1"}})));

        EXPECT_EQ(f->currentStateName(), L"Idle");
        EXPECT_EQ(f->machine->currentOperator, previous);
        EXPECT_FALSE(f->machine->pendingOperator);
        EXPECT_TRUE(f->utilities->called("reportDialogError 4612"));
        EXPECT_TRUE(f->utilities->called("endOperatorLoad"));
        EXPECT_TRUE(f->said(13));
        if (c.prompt != 0) {
            EXPECT_TRUE(f->said(c.prompt));
        }
        // Templates go only on success; the previous operator's identity and settings come back.
        EXPECT_FALSE(f->recognizer->called("deleteTemplates"));
        EXPECT_TRUE(f->mgmt->called("sendTerminalProperties 0 OperName=Jane,OperatorId=,OperatorPk=55"));
        EXPECT_NE(fileText("oper.voo").find("OperName=Jane\r\n"), std::string::npos);
        EXPECT_TRUE(logged(L"Operator Load complete. Result: <9>"));
        EXPECT_FALSE(f->machine->startupTemplateRoute);
    }
}

TEST_F(LoadOperatorTest, HeadsetAssociationIsStoredWithTheSettingsWhenAutomaticLoadIsOn) {
    struct Case {
        bool autoLoad;
        bool storedHeadset;
        bool association;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.autoLoad << c.storedHeadset);
        renew();
        auto monitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
        monitor->setResult("hasStoredHeadsetInfo", c.storedHeadset);
        f->utilities->setHeadsetConnectMonitor(monitor);
        f->utilities->setHeadsetAddress("hs-1");
        f->utilities->setCurrentHeadsetId("hb-2");
        f->utilities->setResult("isAutoOperatorLoadEnabled", c.autoLoad);
        enterLoad(L"77");
        ASSERT_TRUE(completeConfig(0));
        EXPECT_TRUE(monitor->called("storeHeadsetInfo"));
        const auto stored = f->mgmt->lastStoredConfig();
        EXPECT_EQ(stored.count("headsetID") == 1 && stored.at("headsetID") == "hs-1", c.association);
        EXPECT_EQ(stored.count("headbandID") == 1 && stored.at("headbandID") == "hb-2", c.association);
        // Automatic loads off: nothing of the operator goes to the server.
        EXPECT_EQ(f->mgmt->called("storeOperConfig"), c.autoLoad);
    }
}

TEST_F(LoadOperatorTest, TemplatesStillSendingRefuseTheLoad) {
    f->recognizer->setResult("isTemplateSendFlagged", 1);
    enterLoad(L"77");
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->utilities->called("reportDialogError 4611"));
    EXPECT_TRUE(logged(L"Still uploading templates. Skipping operator load."));
    EXPECT_TRUE(f->said(13));
    EXPECT_FALSE(f->mgmt->called("getOperConfig"));
    EXPECT_TRUE(f->machine->pendingOperator);
}

TEST_F(LoadOperatorTest, PowerOffDuringTheRequestReportsTheLoadFailedAndShutsDown) {
    const auto previous = makeCurrentOperator(L"55", L"Jane");
    enterLoad(L"77");
    f->post(6010);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    EXPECT_TRUE(logged(L"Operator Load complete. Result: <9>"));
    EXPECT_EQ(f->machine->currentOperator, previous);
    // The late answer reaches the shutdown state, which ignores it.
    ASSERT_TRUE(completeConfig(0));
    EXPECT_EQ(f->machine->currentOperator, previous);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
}

TEST_F(LoadOperatorTest, ButtonsAreIgnoredSilentlyOtherMessagesLogged) {
    enterLoad(L"77");
    for (const uint16_t button : {6000, 6001, 6002, 6003})
        f->post(button);
    EXPECT_FALSE(logged(L"Unhandled message in load operator state handler"));
    f->post(6004);
    EXPECT_TRUE(f->logger->has(L"WARN Unhandled message in load operator state handler: 6004"));
    EXPECT_EQ(f->currentStateName(), L"Load operator");
}

TEST_F(LoadOperatorTest, EntryWithoutAPendingOperatorThrows) {
    f->start();
    f->machine->pendingOperator.reset();
    EXPECT_THROW(f->enter(VoiceClientLoadOperatorState::instance()), std::runtime_error);
    EXPECT_TRUE(f->logger->has(L"ERROR Attempt to load operator with no pending operator set"));
    EXPECT_FALSE(f->mgmt->called("getOperConfig"));
}

// --- operator configuration refresh -------------------------------------------------------------

class GetOperatorConfigTest : public LoadOperatorTest {
protected:
    void enterRefresh() {
        f->start();
        f->clearRecords();
        f->enter(VoiceClientGetOperatorConfigState::instance());
    }
};

TEST_F(GetOperatorConfigTest, AnswerRewritesTheOperatorsSettingsBeforeTheTemplateLoad) {
    makeCurrentOperator(L"77", L"Kim");
    enterRefresh();
    EXPECT_TRUE(f->mgmt->called("getOperConfig 77"));
    EXPECT_TRUE(f->utilities->called("setDialoguePhase 3"));
    ASSERT_TRUE(completeConfig(0, config({{"TTSVoice", "male"}})));
    EXPECT_TRUE(entered(L"Load templates"));
    EXPECT_NE(fileText("oper.voo").find("TTSVoice=male\r\n"), std::string::npos);
    EXPECT_TRUE(f->utilities->called("clearComputationBusy"));
    EXPECT_TRUE(f->speak->called("stopPeriodicBeep"));
}

TEST_F(GetOperatorConfigTest, FailureGoesToIdleWithoutALogLine) {
    makeCurrentOperator(L"77", L"Kim");
    enterRefresh();
    ASSERT_TRUE(completeConfig(3));
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->said(13));
    EXPECT_FALSE(logged(L"VoiceClientGetOperatorConfigState"));

    renew();
    makeCurrentOperator(L"77", L"Kim");
    f->mgmt->setThrow("getOperConfig", "server gone");
    enterRefresh();
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_TRUE(f->logger->has(L"WARN VoiceClientGetOperatorConfigState::doEnter: server gone"));
    EXPECT_TRUE(f->said(13));
    EXPECT_TRUE(f->utilities->called("clearComputationBusy"));
}

TEST_F(GetOperatorConfigTest, ButtonsAreLoggedAndPowerOffIgnoresTheLateAnswer) {
    makeCurrentOperator(L"77", L"Kim");
    enterRefresh();
    f->post(6001);
    EXPECT_TRUE(f->logger->has(L"WARN Unhandled message in get operator config state handler: 6001"));
    f->post(6010);
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    ASSERT_TRUE(completeConfig(0));
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
}

// --- template load ------------------------------------------------------------------------------

class LoadTemplatesTest : public StartStatesTest {
protected:
    void SetUp() override {
        StartStatesTest::SetUp();
        prepare();
    }
    void prepare() {
        makeCurrentOperator(L"77", L"Kim");
        f->runner->setAllVocab({L"one", L"two"});
        f->recognizer->setResult("isAvailable", 1);
        f->templateUtilities->setTemplateExtensions({L"tpl", L".vtx"});
    }
    void enterLoad() {
        f->start();
        f->clearRecords();
        f->enter(VoiceClientLoadTemplatesState::instance());
    }
    // The package the management service stores before it reports status 0.
    void storePackage() { testsupport::writeFile(ramPath("template.zip"), "PK"); }
    bool completeTemplates(int32_t status) {
        FakeMgmt::Reply reply;
        reply.status = status;
        return f->mgmt->complete("getOperTemplatePackage", reply);
    }
};

TEST_F(LoadTemplatesTest, PackageIsInstalledAndLoadedAndTheNoticeRepeatsUntilThen) {
    enterLoad();
    EXPECT_TRUE(f->recognizer->called("setOperator 77 0"));
    EXPECT_TRUE(f->mgmt->called("getOperTemplatePackage 77 2 " + ramPath("template.zip") + " vtx"));
    EXPECT_FALSE(f->recognizer->called("deleteTemplates"));
    EXPECT_TRUE(f->said(169));
    f->speak->clearSpoken();

    // 3008, posted after the request, starts the notice's countdown.
    EXPECT_EQ(f->advance(30000), 1);
    EXPECT_EQ(f->advance(29999), 0);
    EXPECT_EQ(f->advance(1), 1);
    EXPECT_EQ(f->spoken(), (std::vector<std::wstring>{L"#169", L"#169"}));

    storePackage();
    f->recognizer->setResult("loadUserTemplates", 1);
    ASSERT_TRUE(completeTemplates(0));
    EXPECT_TRUE(f->templateUtilities->called("importOperatorTemplates 77 vtx"));
    EXPECT_TRUE(f->utilities->called("markTemplatesCurrent"));
    const auto calls = f->recognizer->calls();
    const auto at = [&](const std::string& name) {
        return std::find(calls.begin(), calls.end(), name) - calls.begin();
    };
    EXPECT_LT(at("deleteTemplates"), at("loadUserTemplates"));
    EXPECT_FALSE(f->recognizer->operNeedsTemplateDownload);
    EXPECT_TRUE(f->utilities->called("setOperatorLoaded"));
    EXPECT_TRUE(f->utilities->called("speakCurrentOperator"));
    EXPECT_EQ(f->currentStateName(), L"Idle");
    EXPECT_EQ(f->advance(60000), 0);
}

TEST_F(LoadTemplatesTest, CompletionStatusDecidesWhetherTheDownloadIsStillNeeded) {
    struct Case {
        const char* what;
        int32_t status;
        bool stored;
        bool importOk;
        bool loadOk;
        bool stillNeeded;
        bool loaded;
        bool current; // marked so for the on-air decision
    };
    const Case cases[] = {
        {"stored", 0, true, true, true, false, true, true},
        {"stored, not loadable", 0, true, true, false, false, true, false},
        {"stored, not installable", 0, true, false, true, true, false, false},
        {"status 0 without a package", 0, false, true, true, false, false, true},
        {"not retrieved", 3, false, true, true, true, false, false},
        {"none available", 10, false, true, true, false, false, true},
        {"other failure", 12, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        prepare();
        f->templateUtilities->setResult("importOperatorTemplates", c.importOk);
        f->recognizer->setResult("loadUserTemplates", c.loadOk);
        enterLoad();
        if (c.stored)
            storePackage();
        ASSERT_TRUE(completeTemplates(c.status));
        EXPECT_EQ(bool(f->recognizer->operNeedsTemplateDownload), c.stillNeeded);
        EXPECT_EQ(f->recognizer->called("loadUserTemplates"), c.loaded);
        EXPECT_EQ(f->utilities->called("markTemplatesCurrent"), c.current);
        // Old templates go only when a package is there.
        EXPECT_EQ(f->recognizer->called("deleteTemplates"), c.stored);
        EXPECT_EQ(f->said(91), c.status == 3);
        EXPECT_EQ(f->utilities->called("reportDialogError 4617"), c.stored && !c.importOk);
        EXPECT_EQ(f->currentStateName(), L"Idle");
    }
}

TEST_F(LoadTemplatesTest, SoftwareVersionWithTxqAsksForAllTemplates) {
    for (const wchar_t* version : {L"", L"2.4.1", L"2.4 TXQ 7"}) {
        SCOPED_TRACE(narrow(version));
        renew();
        prepare();
        f->utilities->setSoftwareVersion(version);
        enterLoad();
        const bool all = std::wstring(version).find(L"TXQ") != std::wstring::npos;
        EXPECT_EQ(f->mgmt->called("getAllOperTemplates"), all);
        EXPECT_EQ(f->mgmt->called("getOperTemplatePackage"), !all);
    }
}

TEST_F(LoadTemplatesTest, NothingIsRequestedWithoutVocabularyOrRecognizer) {
    for (const bool recognizerAvailable : {true, false}) {
        renew();
        prepare();
        if (recognizerAvailable)
            f->runner->setAllVocab({});
        else
            f->recognizer->setResult("isAvailable", 0);
        enterLoad();
        EXPECT_TRUE(f->mgmt->pendingRequests().empty());
        EXPECT_FALSE(f->said(169));
        EXPECT_TRUE(f->utilities->called("speakCurrentOperator"));
        EXPECT_TRUE(f->utilities->called("markTemplatesCurrent"));
        EXPECT_FALSE(f->recognizer->operNeedsTemplateDownload);
        EXPECT_EQ(f->currentStateName(), L"Idle");
    }
}

TEST_F(LoadTemplatesTest, RefusedRequestReportsAnInternalErrorAndGoesOn) {
    f->mgmt->setThrowInvalidArgument("getOperTemplatePackage", "string parameter is empty");
    enterLoad();
    EXPECT_TRUE(f->logger->has(
        L"WARN VoiceClientLoadTemplatesState::initiateTemplateRetrieval: string parameter is empty"));
    EXPECT_TRUE(f->utilities->called("reportDialogError 4617"));
    EXPECT_TRUE(f->speak->called("stopPeriodicBeep"));
    EXPECT_TRUE(f->utilities->called("clearComputationBusy"));
    EXPECT_FALSE(f->recognizer->operNeedsTemplateDownload);
    // No announcement on this way, and no notice countdown for a request that was never made.
    EXPECT_FALSE(f->utilities->called("speakCurrentOperator"));
    EXPECT_FALSE(f->utilities->called("postMessage 3008"));
    EXPECT_EQ(f->currentStateName(), L"Idle");
}

TEST_F(LoadTemplatesTest, TemplatesStillSendingRefuseTheLoad) {
    f->recognizer->setResult("isTemplateSendFlagged", 1);
    enterLoad();
    EXPECT_TRUE(f->utilities->called("reportDialogError 4611"));
    EXPECT_TRUE(f->mgmt->pendingRequests().empty());
    EXPECT_FALSE(f->recognizer->called("deleteTemplates"));
    EXPECT_TRUE(f->recognizer->operNeedsTemplateDownload);
    EXPECT_TRUE(f->said(13));
    EXPECT_EQ(f->currentStateName(), L"Idle");
}

TEST_F(LoadTemplatesTest, EveryEntryAsksOnlyForTheLoadedApplicationsWords) {
    enterLoad();
    ASSERT_TRUE(completeTemplates(10));
    f->runner->setAllVocab({L"three"});
    f->mgmt->clearCalls();
    f->enter(VoiceClientLoadTemplatesState::instance());
    EXPECT_TRUE(f->mgmt->called("getOperTemplatePackage 77 1"));
}

TEST_F(LoadTemplatesTest, PowerOffDuringTheDownloadShutsDownAfterTheCompletion) {
    enterLoad();
    f->post(6010);
    EXPECT_EQ(f->currentStateName(), L"Load templates");
    storePackage();
    ASSERT_TRUE(completeTemplates(0));
    EXPECT_EQ(f->currentStateName(), L"Shutdown");
    EXPECT_FALSE(f->recognizer->called("loadUserTemplates"));
    EXPECT_FALSE(f->utilities->called("markTemplatesCurrent"));
    EXPECT_FALSE(f->utilities->called("speakCurrentOperator"));
}

TEST_F(LoadTemplatesTest, ZeroNoticeIntervalSpeaksNoRepeatedNotice) {
    f->utilities->setResult("getLoadingModelsNoticeInterval", 0);
    enterLoad();
    f->speak->clearSpoken();
    EXPECT_EQ(f->advance(120000), 0);
    EXPECT_TRUE(f->spoken().empty());
}

TEST_F(LoadTemplatesTest, WordsToTrainAreAnnouncedInOneOrTwoUtterances) {
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        renew();
        prepare();
        f->recognizer->setResult("getNumberOfUntrainedWords", 1);
        f->recognizer->untrainedWords = 4;
        f->speak->setResult("isRecordedSpeechLoaded", recorded);
        enterLoad();
        storePackage();
        ASSERT_TRUE(completeTemplates(0));
        const auto spoken = f->spoken();
        if (recorded)
            EXPECT_NE(std::find(spoken.begin(), spoken.end(), L"4"), spoken.end());
        else
            EXPECT_NE(std::find(spoken.begin(), spoken.end(), L"4 #21"), spoken.end());
    }
}

TEST_F(LoadTemplatesTest, StartUpRouteAndVoiceModuleDecideTheNextState) {
    struct Case {
        bool startupRoute;
        bool voiceModule;
        const wchar_t* next;
    };
    for (const Case c :
         {Case{true, true, L"Startup Transition"}, Case{false, true, nullptr}, Case{false, false, L"Idle"}}) {
        SCOPED_TRACE(testing::Message() << c.startupRoute << c.voiceModule);
        renew();
        f->runner->setAllVocab({});
        Operator::ParameterMap params = {{"_OperatorPk", "77"}};
        if (c.voiceModule)
            params["AvboLoadVoiceModuleFilename"] = "VoiceModule_de_DE.module";
        auto op = std::make_shared<Operator>(params);
        op->setPath(flashRoot);
        f->machine->currentOperator = op;
        f->start();
        f->machine->startupTemplateRoute = c.startupRoute;
        f->clearRecords();
        f->enter(VoiceClientLoadTemplatesState::instance());
        const auto names = f->enteredStates();
        ASSERT_GE(names.size(), 2u);
        if (c.next) {
            EXPECT_EQ(names[1], c.next);
        } else {
            ASSERT_TRUE(f->machine->pendingVoiceModule);
            EXPECT_EQ(f->machine->pendingVoiceModule->getFilename(), L"VoiceModule_de_DE.module");
        }
    }
}

TEST_F(LoadTemplatesTest, ButtonsAreIgnoredSilentlyOtherMessagesLogged) {
    enterLoad();
    for (const uint16_t button : {6000, 6001, 6002, 6003})
        f->post(button);
    f->post(6004);
    EXPECT_EQ(f->logger->count(L"Unhandled message in load templates state handler"), 1u);
    EXPECT_TRUE(f->logger->has(L"WARN Unhandled message in load templates state handler: 6004"));
}

} // namespace
