// Module access and the management-service link: the record's references handed out, the
// folders without a module, the empty functions, the link's start and callback removal, and the
// library's log upload, which the bridge starts.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Mgmt.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

using bridgetest::BridgeTest;

namespace {

// Counts its starts and its callbacks.
class StartingMgmt : public bridgetest::FakeMgmt {
public:
    // The comma operator counts the start and then answers true.
    bool notifyStartupReady() override { return ++starts, true; }
    std::size_t callbackCount() { return callbacksNewestFirst().size(); }
    int starts = 0;
};

using ModuleAccessTest = BridgeTest;

} // namespace

TEST_F(ModuleAccessTest, ReferencesOfTheRecordOrEmpty) {
    auto directory = bridgetest::makeDirectory();
    auto configuration = std::make_shared<ConfigParamSvcStub>();
    auto engine = std::make_shared<VoiceClientEngine>(logger);
    record->serviceDirectory = directory;
    record->environmentService = environment;
    record->configParamService = configuration;
    record->voiceClientEngine = engine;
    // The bridge hands out weak references, so each is locked before it is compared with the
    // object placed in the record.
    EXPECT_EQ(directory, QXLD_getServiceDirectory().lock());
    EXPECT_EQ(environment, QXLD_GetEnvironmentService().lock());
    EXPECT_EQ(configuration, QXLD_GetConfigParamService().lock());
    // This reference comes from the engine's shared member, not from the engine pointer stored in
    // the record.
    EXPECT_EQ(engine->getSharedMember().lock(), QXLD_getVoiceClientUtilities().lock());
    EXPECT_EQ(fieldDebug, QXLD_GetLogger());
    EXPECT_TRUE(QXLD_GetVoiceModuleManagerService().expired());
    releaseRecord();
    // The local pointers still keep the directory and the engine alive, so an expired reference
    // here means the bridge returned an empty one for lack of a record, not that the object died.
    EXPECT_TRUE(QXLD_getServiceDirectory().expired());
    EXPECT_TRUE(QXLD_getVoiceClientUtilities().expired());
    EXPECT_EQ(nullptr, QXLD_GetLogger());
}

TEST_F(ModuleAccessTest, FoldersWithoutAModuleStayAsTheyWere) {
    EXPECT_STREQ(L"", QXLD_GetFlashFileSysRoot());
    EXPECT_STREQ(L"", QXLD_GetRamFileSysRoot());
    EXPECT_STREQ(L"", QXLD_GetModuleDir());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"QXLD returning module dir as: "));
    releaseRecord();
    // The first QXLD_GetModuleDir call logged a line; without this the zero below could not show
    // that the call stays silent once the record is gone.
    logger->clear();
    EXPECT_STREQ(L"", QXLD_GetModuleDir());
    EXPECT_EQ(0u, logger->size());
    // Called after the release, so these three must also cope with having no record.
    QXLD_GoingToSleep();
    QXLD_noOperation();
    QXLD_utilitiesNoOperation();
}

TEST_F(ModuleAccessTest, ManagementLinkStartAndCallbackRemoval) {
    auto callback = std::make_shared<bridgetest::NullMgmtCallback>();
    EXPECT_FALSE(QXLD_registerMgmtSvcCallback(callback));
    EXPECT_FALSE(QXLD_unregisterMgmtSvcCallback(callback));
    auto mgmt = std::make_shared<StartingMgmt>();
    record->mgmtService = mgmt;
    EXPECT_TRUE(QXLD_registerMgmtSvcCallback(callback));
    // Registering the same callback again succeeds but adds no second entry, as the count of 1
    // shows.
    EXPECT_TRUE(QXLD_registerMgmtSvcCallback(callback));
    EXPECT_EQ(1u, mgmt->callbackCount());
    // Removing a callback that was never registered also answers true and leaves the other in
    // place. The result tells that the service was there to ask, not that something was removed.
    EXPECT_TRUE(QXLD_unregisterMgmtSvcCallback(std::make_shared<bridgetest::NullMgmtCallback>()));
    EXPECT_EQ(1u, mgmt->callbackCount());
    EXPECT_TRUE(QXLD_unregisterMgmtSvcCallback(callback));
    EXPECT_EQ(0u, mgmt->callbackCount());
    QXLD_startMgmtSvc();
    EXPECT_EQ(1, mgmt->starts);
    releaseRecord();
    // The fake is still alive through the local pointer, so an unchanged count proves that the
    // start was not forwarded without a record.
    QXLD_startMgmtSvc();
    EXPECT_EQ(1, mgmt->starts);
}

// Installed with the module: the library's log upload wakes the management client's log-file
// sender.
TEST_F(ModuleAccessTest, TheLibrarysLogUploadWakesTheLogFileSender) {
    // The sender is one instance for the process. Dropping any earlier one first means that the
    // instance found below was created by the upload call.
    Vextrel::HCSendLogFile::destroyInstance();
    FLDBUG_startLogUpload();
    EXPECT_NE(Vextrel::HCSendLogFile::existingInstance(), nullptr);
    EXPECT_EQ(1u, fieldDebug->count(L"HCSendLogFile:  set the send log file tigger event"))
        << fieldDebug->dump();
    // Keeps the sender from outliving this test and being found by a later one.
    Vextrel::HCSendLogFile::destroyInstance();
}
