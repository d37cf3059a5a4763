// The voice-client module in a test host with recording fakes: the factory, the phases and what
// they leave in the record, the environment it publishes, the audio entries looked up again on
// activation, run blocking in the terminal, and the order of shutdown with the defaults after it.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "LoadableModules/VextrelIPM/include/PmsServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using VextrelApplication::ApiInterface;
using VextrelTest::ModuleTestHost;
using Phase = VextrelTest::ModuleTestHost::Phase;

namespace {

// Bound at namespace scope, so the data root is in place before the first test body runs. The run
// test also writes its string table and its WAV output under this path.
const auto& g_root = testsupport::processDataRoot();

// Upper limit for waiting on another thread, used both for a journal entry and for joining the run
// thread. A hang then shows up as a failed assertion instead of a test that never ends.
constexpr uint32_t JOIN_BOUND_MS = 10000;

// ASSERT_GE returns from the function it stands in, so a refused value marks the test as failed
// but ends just this helper. The calling test goes on with the parameter unset, and further
// failures after this one may be consequences of it.
void setParam(const std::wstring& name, const std::wstring& value) {
    ASSERT_GE(getConfigMgr()->setParamValue(0, name, value), 0) << std::string(name.begin(), name.end());
}

// Fixture for tests that build a ModuleTestHost. It starts no host itself, because the tests
// differ in what must be configured, registered or put into a fake before start-up reaches a given
// phase. It supplies the parameter clean-up and a short way to the current record.
class ModuleHostTest : public ::testing::Test {
protected:
    // The configuration manager outlives the hosts, so a parameter set by one test would still be
    // there for the next. A test that sets a name not listed here has to delete it itself, as the
    // IntParam test does. The table-driven tests also call this at the top of each pass, so that a
    // case starts without the parameters of the case before it.
    void TearDown() override {
        for (const wchar_t* name :
             {L"VoiceClientMgmtServiceFileMode", L"DevelopmentMode", L"HarborstapleUrl",
              L"AUDIO_INPUT_SAMPLERATE", L"IgnoreFocusLoss", L"DRAVO_MAX_VOLUME", L"DRAVO_COMM_IN_LOW_WATER",
              L"DRAVO_LOW_BATTERY_LED_VOLTAGE", L"PersistDravoPairingAcrossPowerCycle"})
            getConfigMgr()->deleteParamFromAllSources(name);
    }
    // Hands out a strong reference. Used as a temporary it is gone at the end of the statement;
    // kept in a local it holds the record alive, which matters where a test expects the record to
    // expire.
    std::shared_ptr<ApiInterface> record() const { return VextrelApplication::currentApiInterface(); }
};

// Plain TEST without the fixture, since it drives acquireModule and releaseModule directly and
// sets no parameters.
TEST(ModuleFactory, SecondGetModuleAnswersTheSameModuleAndFreeModuleLetsBothGo) {
    // Only weak references are kept here. A strong one would hold the module alive past
    // releaseModule, and the expired() checks below could not succeed.
    const std::weak_ptr<DidaruzuDovodoro::InProcessModule> first = VextrelApplication::acquireModule();
    const std::weak_ptr<DidaruzuDovodoro::InProcessModule> second = VextrelApplication::acquireModule();
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(first.lock(), second.lock());
    const std::weak_ptr<ApiInterface> record = VextrelApplication::currentApiInterface();
    ASSERT_FALSE(record.expired());

    // One release is enough although acquireModule was called twice: both calls gave the same
    // module, and acquiring does not add up to a number of releases owed.
    VextrelApplication::releaseModule();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(record.expired());
    EXPECT_EQ(VextrelApplication::currentApiInterface(), nullptr);

    // A fresh pair after freeModule.
    const auto again = VextrelApplication::acquireModule();
    EXPECT_FALSE(again.expired());
    VextrelApplication::releaseModule();
}

// Walks one host through start-up and stops after several phases. At each stop it checks the
// entries that should be filled by now and some that should still be empty, so work moved to an
// earlier or later phase is noticed as well as work left out.
TEST_F(ModuleHostTest, EachPhaseFillsItsEntriesOfTheRecord) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::SetLogger);
    auto api = record();
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->keypadHandler.lock(), nullptr);
    EXPECT_NE(api->sysMsgHandler.lock(), nullptr);
    EXPECT_NE(api->bluetoothListener.lock(), nullptr);
    EXPECT_NE(api->configParamService.lock(), nullptr);
    EXPECT_EQ(api->logger.lock(), nullptr) << "configure sets the logger entry";

    host.startUpTo(Phase::Configure);
    EXPECT_EQ(api->logger.lock(), host.log);
    ASSERT_NE(api->fieldDebugLogger.lock(), nullptr);
    EXPECT_EQ(api->fieldDebugLogger.lock()->getName(), L"VextrelIPM.FLDBUG");
    // The record's entry is typed as the service interface while the host holds the concrete fake,
    // so the pointer is cast to the interface before the two are compared.
    EXPECT_EQ(api->environmentService.lock(),
              std::static_pointer_cast<DidaruzuDovodoro::EnvironmentServiceV1>(host.environment));
    EXPECT_EQ(api->keypadService.lock(), nullptr) << "initialize looks the platform services up";

    // Registrations journalled up to this point are dropped, so the exact list below holds just
    // what this phase adds to the directory.
    host.journal->clear();
    host.startUpTo(Phase::RegisterServices);
    // Compares the whole list, so a missing, an additional or a reordered registration fails. A
    // service added to the module's registration has to be added here at its place in the
    // sequence.
    EXPECT_EQ(
        host.journal->startingWith(L"directory.register("),
        (std::vector<std::wstring>{
            L"directory.register(DidaruzuDovodoro::MaintenanceModeServiceV1)",
            L"directory.register(PmsServiceV1)", L"directory.register(VoiceClientMgmtServiceV1)",
            L"directory.register(ConfigParamServiceV1)", L"directory.register(VSpeakServiceV1)",
            L"directory.register(SocketSendServiceV1)", L"directory.register(RecognizerServiceV1)",
            L"directory.register(SpeechPerformanceTrackingServiceV1)",
            L"directory.register(DisplayDialogServiceV1)", L"directory.register(ScannerInterfaceServiceV1)",
            L"directory.register(OnAirPermissionServiceV1)",
            L"directory.register(DidaruzuDovodoro::VoiceClientStateServiceV1)"}));
    EXPECT_NE(api->maintenanceModeService.lock(), nullptr);
    EXPECT_NE(api->mgmtService.lock(), nullptr);
    EXPECT_EQ(api->wrenletRecogEventNotifier.lock(), nullptr) << "not enabled";

    host.journal->clear();
    host.startUpTo(Phase::Initialize);
    EXPECT_EQ(api->keypadService.lock(), host.platform.keypad);
    EXPECT_EQ(api->bluetoothMgmtService.lock(), host.platform.bluetooth);
    EXPECT_EQ(api->bluetoothPanMgmtService.lock(), host.platform.pan);
    EXPECT_EQ(api->ombraPairingService.lock(), host.platform.pairing);
    EXPECT_EQ(api->ombraPowerMgmtService.lock(), host.platform.headsetPower);
    EXPECT_EQ(api->audioPathControlService.lock(), host.platform.audioPath);
    EXPECT_EQ(api->trainingService.lock(), nullptr) << "nothing registered under its name";
    EXPECT_EQ(api->ringBufferService.lock(), nullptr);
    EXPECT_NE(api->audioMsgHandler.lock(), nullptr);
    EXPECT_NE(api->audioInputReceiver.lock(), nullptr);
    EXPECT_NE(api->ombraPowerMgmtEventHandler.lock(), nullptr);
    // The directory hands services out by their base type, so the record's pointer is converted to
    // that type first. Equality shows that the service the module registered is also the one its
    // own record refers to.
    EXPECT_EQ(std::shared_ptr<DidaruzuDovodoro::Service>(api->configParamService.lock()),
              host.directory->lookupService(ConfigParamSvcV1::REGISTRATION_NAME).lock());
    EXPECT_TRUE(api->deviceTypeQualifier.empty());
    // Pairing is switched off before the module listens to it.
    EXPECT_EQ(
        host.journal->startingWith(L"pairing."),
        (std::vector<std::wstring>{L"pairing.setPairingEnabled(0)", L"pairing.registerPairingListener"}));
    EXPECT_EQ(host.log->count(L"Looking up: RingBufferServiceV2"), 1u);
    EXPECT_EQ(host.log->count(L"Looking up DidaruzuDovodoro::TtpServiceV1"), 1u);
    EXPECT_EQ(host.log->count(L"System does not support dynamic template creation"), 1u);
}

// The address is published under the same condition that selects the server form of the management
// service: file mode set to 0 and development mode not switched on. With the address alone
// configured, the first case, the file form applies and nothing is published; the third case shows
// that DevelopmentMode 1 overrides the file mode of 0.
TEST_F(ModuleHostTest, SetupEnvironmentPublishesTheSoftwareTypeAndTheServerAddressOnlyInServerForm) {
    struct Case {
        std::vector<std::pair<std::wstring, std::wstring>> params;
        bool urlPublished;
    };
    const std::vector<Case> cases = {
        {{{L"HarborstapleUrl", L"https://server"}}, false},
        {{{L"HarborstapleUrl", L"https://server"}, {L"VoiceClientMgmtServiceFileMode", L"0"}}, true},
        {{{L"HarborstapleUrl", L"https://server"},
          {L"VoiceClientMgmtServiceFileMode", L"0"},
          {L"DevelopmentMode", L"1"}},
         false},
    };
    for (const Case& c : cases) {
        TearDown();
        for (const auto& [name, value] : c.params)
            setParam(name, value);
        // Built after the parameters are set, so that start-up sees the values of this case.
        ModuleTestHost host;
        host.startUpTo(Phase::SetupEnvironment);
        EXPECT_EQ(host.environmentValue(L"SoftwareType"), L"VoiceMeridane");
        EXPECT_EQ(host.hasEnvironmentValue(L"HarborstapleUrl"), c.urlPublished);
        EXPECT_FALSE(host.hasEnvironmentValue(L"AUDIO_INPUT_SAMPLERATE")) << "absent from the configuration";
    }
}

// Two interfaces are activated one after the other. The record has to follow the directory each
// time, taking over new services and dropping an entry whose name is no longer registered.
TEST_F(ModuleHostTest, ActivationLooksTheAudioEntriesUpAgain) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory, false);
    host.startUpTo(Phase::Initialize);
    auto api = record();
    EXPECT_EQ(api->inputService.lock(), nullptr) << "looked up at activation only";

    // The flag passed to registrations decides whether the mixed output services are among the
    // name and service pairs: true for this interface, false for the second one.
    const auto first = std::make_shared<VextrelTest::FakeAudioInterface>();
    for (const auto& [name, service] : first->registrations(first, true))
        host.directory->registerService(name, service);
    host.module()->onAudioInterfaceActivated(102);
    // One fake stands behind several service interfaces, so it is cast to the type of the record's
    // input entry before comparing.
    const auto asInput = [](const std::shared_ptr<VextrelTest::FakeAudioInterface>& ai) {
        return std::static_pointer_cast<DidaruzuDovodoro::Audio::InputServiceV1>(ai);
    };
    EXPECT_EQ(api->inputService.lock(), asInput(first));
    EXPECT_NE(api->mixedOutputService.lock(), nullptr);
    EXPECT_NE(api->supervisorAudioService.lock(), nullptr);
    EXPECT_EQ(host.log->count(L"Activating AI type 102"), 1u);
    EXPECT_TRUE(host.journal->has(L"audioPath.getOutputStream"));

    // The next interface registers no mixed output: that entry empties, the others follow it.
    for (const auto& [name, service] : first->registrations(first, true))
        host.directory->deregisterService(service);
    const auto second = std::make_shared<VextrelTest::FakeAudioInterface>();
    for (const auto& [name, service] : second->registrations(second, false))
        host.directory->registerService(name, service);
    // The directory was changed before this call. Activation is what makes the record look again,
    // so registering the second interface after it would leave the record without the new
    // services.
    host.module()->onAudioInterfaceActivated(101);
    // The first interface is still held by this test, so an entry left unchanged would still lock
    // and give the old object. Getting the second one shows that the entry was really looked up
    // again.
    EXPECT_EQ(api->inputService.lock(), asInput(second));
    EXPECT_EQ(api->volumeService.lock(),
              std::static_pointer_cast<DidaruzuDovodoro::Audio::VolumeServiceV2>(second));
    EXPECT_EQ(api->mixedOutputService.lock(), nullptr);
    EXPECT_EQ(api->mixedAudioVolumeService.lock(), nullptr);
}

// An interface that is gone again when its activation is handled leaves no output stream and a
// warning; the module goes on (the exception ended the module's run before).
TEST_F(ModuleHostTest, ActivationOfAnInterfaceAlreadyGoneLeavesNoOutputStream) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory, false);
    host.startUpTo(Phase::Initialize);
    // Set after Initialize, so start-up runs normally and the failure meets just the activation
    // below.
    host.platform.audioPath->noActiveInterface = true;
    EXPECT_NO_THROW(host.module()->onAudioInterfaceActivated(102));
    EXPECT_EQ(record()->outputAudioStream.lock(), nullptr);
    EXPECT_EQ(host.log->countContaining(
                  DidaruzuDovodoro::LOG_LEVEL_WARN,
                  L"configureAudioOutput() - no output stream: getOutputStream: no active AI"),
              1u);
}

// Covers a full life of the module: the run thread registers its listeners and blocks, the test
// thread calls shutdown, and the run thread must then return with exit code 0. The journal is read
// for the registrations first and for the order of withdrawal afterwards.
TEST_F(ModuleHostTest, RunRegistersTheAdaptersAndBlocksUntilShutdownWithdrawsEverythingInOrder) {
    setParam(L"IgnoreFocusLoss", L"0");
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::Initialize);
    // Language strings, the no-engine voice and a WAV file as the sound card: without them the
    // terminal's speech output cannot start, and neither can the terminal.
    const std::string vtx = g_root.path() + "/run_systrings.vtx";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // It must be complete before loadSystringFile reads it on the lines below.
    std::ofstream(vtx) << "// test strings\r\n20,welcome\r\n";
    const auto systrings = std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
    systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(vtx).c_str());
    record()->systringService = systrings;
    const auto tts =
        std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(nullptr, nullptr);
    tts->loadTTS(L"en_US_0", L"/nonexistent/");
    record()->ttsService = tts;
    // The stream entry in the record is weak, so this object is kept in a local until the end of
    // the test. It is declared before the runner and is therefore destroyed after it.
    const auto output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
        nullptr, DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + g_root.path() +
                                                                           "/run_out.wav,pace=fast"));
    output->activateOutput();
    record()->outputAudioStream = output->getOutputStream(0);
    // Weak on purpose, and this test keeps no strong copy of the record in a local either.
    // Otherwise the test itself would keep the record alive and the check for its end after
    // shutdown would fail.
    const std::weak_ptr<ApiInterface> weakRecord = record();
    host.journal->clear();

    VextrelTest::ModuleRunThread runner(host.module(), host.log);
    runner.start();
    // Serves as the sign that the run has finished registering. The checks below do not wait, so
    // they rely on the other registrations being journalled before this one.
    ASSERT_TRUE(host.journal->waitFor(L"networkPrinter.registerListener", JOIN_BOUND_MS));
    EXPECT_TRUE(runner.isRunning()) << "run blocks in the terminal";
    // The answer 102 can be told from the default of 100 that the same call gives once the record
    // is gone, so the two checks together show where the value comes from.
    EXPECT_EQ(QXLD_GetAudioInterfaceType(), 102) << "the bridge answers through the record";
    for (const wchar_t* entry :
         {L"keypad.registerReceiver", L"systemMessages.addHandler", L"bluetooth.registerListener",
          L"pan.registerListener", L"pairing.registerSearchListener",
          L"headsetPower.registerPowerStatusListener", L"audioPath.registerListener"})
        EXPECT_TRUE(host.journal->has(entry)) << std::string(entry, entry + wcslen(entry));

    // Called from the test thread while the run is blocked in its own thread. The join that
    // follows proves that shutdown releases the run, and no entry is read for order until the
    // thread has ended.
    host.module()->shutdown();
    ASSERT_TRUE(runner.join(JOIN_BOUND_MS));
    EXPECT_EQ(runner.getExitCode(), 0u) << host.log->dump();

    // Part of the order of the steps, as the fakes and the directory saw them.
    const std::vector<std::wstring> order = {
        L"bluetooth.unregisterListener",
        L"keypad.unregisterReceiver",
        L"directory.deregister(ScannerInterfaceServiceV1)",
        L"systemMessages.removeHandler",
        L"directory.deregister(DidaruzuDovodoro::MaintenanceModeServiceV1)",
        L"pairing.unregisterSearchListener",
        L"pairing.unregisterPairingListener",
        L"directory.deregister(RecognizerServiceV1)",
        L"directory.deregister(OnAirPermissionServiceV1)",
        L"directory.deregister(ConfigParamServiceV1)",
        L"directory.deregister(VoiceClientMgmtServiceV1)",
        L"directory.deregister(VSpeakServiceV1)",
        L"directory.deregister(SocketSendServiceV1)",
        L"directory.deregister(SpeechPerformanceTrackingServiceV1)",
        L"directory.deregister(DisplayDialogServiceV1)",
        L"directory.deregister(PmsServiceV1)",
        L"audioPath.unregisterListener",
        L"pan.unregisterListener",
    };
    // Each search starts one past the previous hit, so other entries may lie between two expected
    // ones but the order must hold. Starting from -1, the first search begins at 0; after a hit at
    // 3, the next begins at 4. A missing entry gives a negative index and is reported, and since
    // that index becomes the new start, the search after it goes back to the beginning of the
    // journal.
    long previous = -1;
    for (const std::wstring& entry : order) {
        const long at = host.journal->indexOf(entry, previous + 1);
        EXPECT_GE(at, 0) << "missing or out of order: " << std::string(entry.begin(), entry.end());
        previous = at;
    }
    EXPECT_EQ(host.log->count(L"Vextrel shutdown complete"), 1u);
    // The record is gone with the end of shutdown; the module's services are out of the directory.
    EXPECT_EQ(VextrelApplication::currentApiInterface(), nullptr);
    EXPECT_TRUE(weakRecord.expired());
    // The module object itself outlives its shutdown, held by the host; what it has let go is its
    // record.
    EXPECT_EQ(host.module()->record(), nullptr);
    EXPECT_TRUE(host.directory->lookupService(DidaruzuDovodoro::PmsServiceV1::REGISTRATION_NAME).expired());
    EXPECT_TRUE(host.module()->isShuttingDown());
    // Bridge calls now answer their defaults without a record.
    EXPECT_EQ(QXLD_GetAudioInterfaceType(), 100);
    EXPECT_STREQ(QXLD_GetDeviceTypeQualifier(), L"");

    // A second shutdown finds it done.
    host.journal->clear();
    // The journal was emptied just before, so a step that ran a second time, such as another
    // unregister call, would appear in it.
    host.module()->shutdown();
    EXPECT_TRUE(host.journal->entries().empty());
}

// Covers a shutdown that comes before the run. The run must notice it by itself: nothing calls
// shutdown again here, so a run that went on to block would exceed the join bound.
TEST_F(ModuleHostTest, RunAfterShutdownRegistersNothingAndReturns) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::Initialize);
    host.module()->shutdown();
    host.journal->clear();
    VextrelTest::ModuleRunThread runner(host.module(), host.log);
    runner.start();
    ASSERT_TRUE(runner.join(JOIN_BOUND_MS));
    EXPECT_TRUE(host.log->texts(DidaruzuDovodoro::LOG_LEVEL_FATAL).empty()) << host.log->dump();
    EXPECT_EQ(runner.getExitCode(), 0u);
    EXPECT_TRUE(host.journal->entries().empty());
}

// The keypad is withdrawn near the start of the shutdown sequence and the audio path listener near
// its end. Finding the later entry, and the record gone, shows that the exception was caught at
// its own step and did not cut off the rest. The module is never run here, so shutdown also makes
// its unregister calls without a run before it.
TEST_F(ModuleHostTest, KeypadThatThrowsOnUnregisterGivesOneErrorLineAndShutdownGoesOn) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.platform.keypad->throwOnUnregister = true;
    host.startUpTo(Phase::Initialize);
    host.module()->shutdown();
    EXPECT_EQ(host.log->count(L"exception unregistering keypad handler: keypad gone"), 1u);
    EXPECT_TRUE(host.journal->has(L"audioPath.unregisterListener"));
    EXPECT_EQ(VextrelApplication::currentApiInterface(), nullptr);
}

// Three values around the limits of 16 bits: 65535 is still sent, while 70000 and -1 are each
// refused with a log line. The comparison with the complete list of sent keys also shows that the
// refused ones were not passed on in a shortened form.
TEST_F(ModuleHostTest, RunSendsOnlyHeadsetPsKeysInRangeAndInhibitsPersistenceWithAutoPairing) {
    setParam(L"DRAVO_MAX_VOLUME", L"70000");
    setParam(L"DRAVO_COMM_IN_LOW_WATER", L"65535");
    setParam(L"DRAVO_LOW_BATTERY_LED_VOLTAGE", L"-1");
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    // Set before the run starts, because the run is where the pairing persistence is inhibited.
    host.platform.pairing->autoPair = true;
    host.startUpTo(Phase::Initialize);
    host.journal->clear();
    VextrelTest::ModuleRunThread runner(host.module(), host.log);
    runner.start();
    // The wait is needed before shutdown: a module that is shut down before its run registers
    // nothing, and the keys checked below would never be sent.
    ASSERT_TRUE(host.journal->waitFor(L"networkPrinter.registerListener", JOIN_BOUND_MS));
    host.module()->shutdown();
    // The exit code is not checked, since this test sets up no speech output and the terminal
    // depends on it to start.
    ASSERT_TRUE(runner.join(JOIN_BOUND_MS));

    EXPECT_EQ(host.journal->startingWith(L"pairing.setHeadsetPsKey"),
              (std::vector<std::wstring>{L"pairing.setHeadsetPsKey(17,65535)"}));
    EXPECT_EQ(host.log->count(L"Invalid value 70000 for DRAVO PS KEY value DRAVO_MAX_VOLUME; ignoring."), 1u);
    EXPECT_EQ(
        host.log->count(L"Invalid value -1 for DRAVO PS KEY value DRAVO_LOW_BATTERY_LED_VOLTAGE; ignoring."),
        1u);
    EXPECT_TRUE(host.journal->has(L"pairing.inhibitPairingPersistence"));
}

// The search delivers pairs of name and address. The first address must reach both the pairing
// service and the stored device configuration, and the second headset must leave no trace in the
// pairing calls.
TEST_F(ModuleHostTest, HeadsetSearchCompletedStoresAndPairsOnlyTheFirstHeadset) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::Initialize);
    host.journal->clear();
    host.module()->onHeadsetSearchCompleted({{L"HS ONE", L"001122334455"}, {L"HS TWO", L"00112233445A"}});
    EXPECT_EQ(host.journal->startingWith(L"pairing.setPairedHeadset"),
              (std::vector<std::wstring>{L"pairing.setPairedHeadset(001122334455,1,HS ONE)"}));
    std::wstring stored;
    ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::readDeviceConfigRegistryValue(
        L"HeadsetBt_Address", stored));
    EXPECT_EQ(stored, L"001122334455");
    // Removes the value this test caused to be stored, so that the paired address does not remain
    // in the device configuration for later tests.
    EXPECT_TRUE(
        VextrelApplication::VextrelInProcessModule::deleteDeviceConfigRegistryValue(L"HeadsetBt_Address"));
    EXPECT_TRUE(
        VextrelApplication::VextrelInProcessModule::deleteDeviceConfigRegistryValue(L"HeadsetBt_Address"))
        << "a missing value counts as deleted";

    host.journal->clear();
    // An empty result must not touch the pairing: no headset is set and no other pairing call is
    // made.
    host.module()->onHeadsetSearchCompleted({});
    EXPECT_TRUE(host.journal->startingWith(L"pairing.").empty());
}

TEST_F(ModuleHostTest, MaintenanceModeSwitchesTheBluetoothPanOffOnEntry) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::Initialize);
    host.journal->clear();
    host.module()->onMaintenanceModeEntered();
    EXPECT_TRUE(host.journal->has(L"pan.disable"));
    EXPECT_EQ(host.log->count(L"Maintenance mode activation notification"), 1u);
}

// The base follows the prefix, as with %i: 0x10 gives 16 and 010 is octal and gives 8. When the
// text is no number or the parameter is absent, the call answers false and leaves the caller's
// variable as it was, so callers can preset a default.
TEST_F(ModuleHostTest, IntegerParametersReadAsPercentIAndTextThatIsNoNumberIsNoValue) {
    ModuleTestHost host;
    host.startUpTo(Phase::SetLogger);
    struct Case {
        const wchar_t* text;
        bool found;
        int value;
    };
    for (const Case& c :
         {Case{L"0x10", true, 16}, Case{L"010", true, 8}, Case{L"-42", true, -42}, Case{L"abc", false, 7}}) {
        setParam(L"IntParam", c.text);
        // Preset to a number that none of the convertible texts yields. The case with abc expects
        // 7 back, which shows that a failed conversion does not write to the variable.
        int value = 7;
        EXPECT_EQ(host.module()->getModuleConfigInt(L"IntParam", value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(host.log->count(L"Couldn't convert config value to int. Param: IntParam Value: abc"), 1u);
    // IntParam is not among the names TearDown removes, so it is deleted here. The deletion also
    // sets up the last check, which reads a parameter that does not exist.
    getConfigMgr()->deleteParamFromAllSources(L"IntParam");
    int untouched = 5;
    EXPECT_FALSE(host.module()->getModuleConfigInt(L"IntParam", untouched));
    EXPECT_EQ(untouched, 5);
}

// The file form is the default. The server form needs the file mode set to 0, and DevelopmentMode
// 1 brings the file form back even then, while DevelopmentMode 0 changes nothing. The static query
// and the service actually registered are both checked, so they cannot drift apart.
TEST_F(ModuleHostTest, ManagementServiceFormFollowsTheTwoModeParameters) {
    struct Case {
        std::vector<std::pair<std::wstring, std::wstring>> params;
        bool fileForm;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{{L"VoiceClientMgmtServiceFileMode", L"0"}}, false},
        {{{L"VoiceClientMgmtServiceFileMode", L"0"}, {L"DevelopmentMode", L"1"}}, true},
        {{{L"VoiceClientMgmtServiceFileMode", L"0"}, {L"DevelopmentMode", L"0"}}, false},
    };
    for (const Case& c : cases) {
        TearDown();
        for (const auto& [name, value] : c.params)
            setParam(name, value);
        // Asked before a host exists: the decision depends on the configuration parameters alone
        // and not on a started module.
        EXPECT_EQ(VextrelApplication::VextrelInProcessModule::useFileModeMgmtService(), c.fileForm);
        ModuleTestHost host;
        host.startUpTo(Phase::RegisterServices);
        const auto service =
            host.directory->lookupService(VoiceClientMgmtServiceV1::REGISTRATION_NAME).lock();
        const auto file = std::dynamic_pointer_cast<VoiceClientMgmtSvcFileImpl>(service);
        const auto server = std::dynamic_pointer_cast<VoiceClientMgmtSvcConsoleImpl>(service);
        // A dynamic cast gives null for another type, so exactly one of the two pointers must be
        // set. If the lookup found nothing, both would be null and one of these two assertions
        // would fail.
        ASSERT_EQ(file != nullptr, c.fileForm);
        ASSERT_EQ(server != nullptr, !c.fileForm);
        if (file) {
            EXPECT_EQ(file->folder(), DidaruzuDovodoro::OSIL::getCommonDirectory() + L"MgmtFiles/");
        } else {
            EXPECT_EQ(server->communicatorName(), L"http");
        }
    }
}

// Near misses are tested along with the exact text: TRUE and 1 must leave both folders alone,
// because clearing them deletes files the module keeps.
TEST_F(ModuleHostTest, ConfigureClearsTheModuleFoldersOnlyForTheExactTextTrue) {
    for (const wchar_t* flag : {L"TRUE", L"1", L"true"}) {
        ModuleTestHost host;
        // Start-up pauses here so that the flag and the files are in place before Configure acts
        // on them. The folder paths are asked from the module, so the host has to exist first.
        host.startUpTo(Phase::SetupEnvironment);
        host.environment->addStaticValue(L"ConfigFileHasBeenUpdated", flag);
        const std::string persistent =
            DidaruzuDovodoro::OSIL::narrow(host.module()->getPersistentDir()) + "keep.txt";
        const std::string nonPersistent =
            DidaruzuDovodoro::OSIL::narrow(host.module()->getNonPersistentDir()) + "keep.txt";
        testsupport::writeFile(persistent, "x");
        testsupport::writeFile(nonPersistent, "x");
        host.startUpTo(Phase::Configure);
        const bool cleared = std::wstring(flag) == L"true";
        EXPECT_EQ(testsupport::fileExists(persistent), !cleared) << std::string(flag, flag + wcslen(flag));
        EXPECT_EQ(testsupport::fileExists(nonPersistent), !cleared);
        // For the flags that clear nothing the files are still there and are removed before the
        // next pass. Where Configure has deleted them already, remove simply answers false.
        std::filesystem::remove(persistent);
        std::filesystem::remove(nonPersistent);
    }
}

TEST_F(ModuleHostTest, InitializeTakesTheDeviceTypeQualifierFromTheEnvironment) {
    ModuleTestHost host;
    // Put into the environment before start-up, as Initialize copies it into the record. With no
    // such value in the environment the entry stays empty, as the phase test above checks.
    host.environment->addStaticValue(L"DeviceTypeQualifier", L"RX");
    host.startUpTo(Phase::Initialize);
    EXPECT_EQ(record()->deviceTypeQualifier, L"RX");
}

// Activation sends a message to the node named V_TRAIN. The first activation finds no such node
// and logs that; then the test connects under that name and receives what the second activation
// sends.
TEST_F(ModuleHostTest, ActivationAsksTheTrainingNodeToAbortAndSendsNothingWithoutOne) {
    ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    host.startUpTo(Phase::Initialize);
    host.module()->onAudioInterfaceActivated(100);
    EXPECT_EQ(host.log->count(L"QXLD: Couldn't get Training PMS id"), 1u);

    uint16_t training = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_connect(L"V_TRAIN", 64, &training), 0u);
    host.module()->onAudioInterfaceActivated(101);
    PMS_MSG_HEADER header{};
    char data[64];
    ASSERT_EQ(PMS_receive(training, &header, data, 10), 0u);
    EXPECT_EQ(header.msgType, 14002);
    // The message carries no sender node and no data, so a receiver can act on its type alone and
    // has nobody to reply to.
    EXPECT_EQ(header.srcPmsId, PMS_INVALID_ID_NUM);
    EXPECT_EQ(header.dataLen, 0);
    // Counted over both activations: one line in total means that the first one, which found no
    // node, did not claim to stop a training.
    EXPECT_EQ(host.log->count(L"Stopping training"), 1u);
    PMS_disconnect(training);
}

} // namespace
