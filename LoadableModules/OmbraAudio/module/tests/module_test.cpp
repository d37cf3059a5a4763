// The wireless-headset module's phases against a map directory, a recording selector, the host's
// keypad service and stand-ins of the Bluetooth, environment and audio-path services; the module
// runs on a foundation thread that hands itself over as the module thread.
#include "LoadableModules/OmbraAudio/module/OmbraAudioModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/OmbraAudio/interface/tests/InterfaceRig.h"
#include "LoadableModules/ZEDOV32/tests/ModuleTestStubs.h"
#include "Main/Keypad/R7KeypadServiceImpl.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using OmbraAudio::OmbraAudioInterface;
using OmbraAudio::OmbraAudioModule;
namespace Audio = DidaruzuDovodoro::Audio;

namespace {

// Judges each phase of the module by what it leaves in the recorders: selector entries, directory
// names, channel requests, audio path registrations and log lines. The fixture registers a full
// set of neighbour services, and a test removes one or changes its answer to reach an edge case.
// The usual path is registerServices, then a thread that enters run, then waitForRunLoop, which
// tells the test that run's wiring is done, and last shutdown, which has to end the loop. What the
// module thread records is either locked or read after that thread has ended.
const auto& g_root = testsupport::processDataRoot();

// The selector's calls: entries in the order added, groups removed.
class RecordingSelector : public DidaruzuDovodoro::ServiceSelectorV1 {
public:
    struct Entry {
        std::wstring group;
        std::wstring registration;
        // Weak, so that the recorder does not prolong the interface's life; tests that expect the
        // interface to expire depend on it.
        std::weak_ptr<DidaruzuDovodoro::SelectableService> service;
    };
    void registerSelectableService(const std::wstring& group, const std::wstring& registration,
                                   std::shared_ptr<DidaruzuDovodoro::SelectableService> service) override {
        // Call order is kept because a test compares the entries index by index with
        // SELECTOR_NAMES.
        entries.push_back({group, registration, service});
    }
    void activateServiceGroup(const std::wstring&) override {}
    void deactivateServiceGroup(const std::wstring&) override {}
    // Notes the group but leaves the entries in place, so both lists can be checked after
    // shutdown.
    void deregisterServiceGroup(const std::wstring& group) override { deregistered.push_back(group); }

    std::vector<Entry> entries;
    std::vector<std::wstring> deregistered;
};

// Notes each name withdrawn, including names that were never registered, which the map alone could
// not show.
class RecordingDirectory : public testsupport::MapServiceDirectory {
public:
    unsigned long deregisterServiceName(const std::wstring& name) override {
        deregisteredNames.push_back(name);
        // Passed on so that the entry really leaves the map; tests count the names there after
        // shutdown.
        return MapServiceDirectory::deregisterServiceName(name);
    }
    std::vector<std::wstring> deregisteredNames;
};

// A headset channel that never connects.
class IdleChannel : public BluetoothCommChannel {
public:
    void setConfig(const CommChannelConfig&) override {}
    void getConfig(CommChannelConfig& out) override { out.clear(); }
    void resetConfig() override {}
    int send(const unsigned char*, int) override { return 0; }
    int receive(unsigned char*, int) override { return 0; }
    std::wstring getName() override { return L"bt_headset"; }
    bool isOpen() override { return false; }
    // Both open calls fail at once and ignore their argument, so the interface's loop stays
    // unconnected and does not block in here.
    bool open(int) override { return false; }
    bool waitForOpen(int) override { return false; }
    bool close() override { return true; }
    void setAutoReconnect(bool) override {}
    bool getPinForAddress(const uint64_t&, std::string&) override { return false; }
    void registerListener(std::weak_ptr<BluetoothEventListenerV1>, const std::wstring&) override {}
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1>) override {}
};

// The Bluetooth service with a channel answer: a channel, none, or an exception.
class ChannelBluetoothService : public interfacetest::FakeBluetoothService {
public:
    enum class Answer { Channel, Empty, Throw };
    // Atomic because the test thread sets it while getOrCreateChannel reads it on the module
    // thread.
    std::atomic<Answer> answer{Answer::Channel};
    // The fixture's service owns the channel; run gives the interface only a weak pointer, which
    // would otherwise expire at once.
    std::shared_ptr<IdleChannel> channel = std::make_shared<IdleChannel>();
    std::vector<int> requested; // module thread; read after it has ended

    std::shared_ptr<BluetoothCommChannel> getOrCreateChannel(int proxyType) override {
        // Recorded before the answer is chosen, so a null or throwing answer counts as a request
        // too: the tests expect {2} in those cases as well.
        requested.push_back(proxyType);
        switch (answer.load()) {
        case Answer::Channel:
            return channel;
        case Answer::Empty:
            return nullptr;
        case Answer::Throw:
            break;
        }
        // Reached only for Throw, since the other answers return. runtime_error derives from
        // std::exception, the type run catches.
        throw std::runtime_error("no headset channel");
    }
};

// The audio path controller's registration, told on the module thread and read on the test's.
// The interface is held weakly, as the controller holds it.
class RecordingAiRegistration : public Audio::AiRegistrationServiceV1 {
public:
    struct Call {
        std::weak_ptr<Audio::AudioInterfaceServiceV1> ai;
        int32_t type = 0;
        std::wstring name;
        // Receives the last argument of registerAi, where the module passes its loopback delay;
        // that is why a test expects 275 here.
        int32_t id = 0;
    };
    void registerAi(std::shared_ptr<Audio::AudioInterfaceServiceV1> ai, int32_t type,
                    const std::wstring& name, int32_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({ai, type, name, id});
    }
    // Returns a copy, so the test can go through the calls without holding the mutex against the
    // module thread.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Has no lock: the test presses the buttons on its own thread and compares right afterwards, so it
// relies on the events arriving within the button calls.
class KeyRecorder : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    void plusPressed() override { keys.push_back("plusPressed"); }
    void plusReleased() override { keys.push_back("plusReleased"); }
    void minusPressed() override { keys.push_back("minusPressed"); }
    void minusReleased() override { keys.push_back("minusReleased"); }
    std::vector<std::string> keys;
};

// The host's module thread: hands itself over as the module-thread handle.
class ModuleThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    explicit ModuleThread(OmbraAudioModule& module) : Thread(nullptr, "DravoModuleTest"), m_module(module) {
        // Started in the constructor's body, once m_module is bound; an earlier start could let
        // run use the reference before it is set.
        resume();
    }
    // The thread uses this object and m_module until run returns, so it must end before either
    // goes. Tests therefore stop the loop with shutdown before this destructor is reached.
    ~ModuleThread() override { join(); }

protected:
    uint32_t run() override {
        // The module casts the handle from void* straight back to Thread*. The pointer must
        // therefore be converted to that base before it loses its type; a pointer to another class
        // could carry a different address.
        return static_cast<uint32_t>(
            m_module.runModuleThread(static_cast<DidaruzuDovodoro::OSIL::Thread*>(this)));
    }

private:
    OmbraAudioModule& m_module;
};

// Passing std::nullopt leaves the key missing altogether. The function returns void because
// ASSERT_GE leaves it with a plain return.
void setHeadsetSwitch(const std::optional<std::wstring>& value) {
    // Deleted from all sources first, so that a value left in another source cannot hide the new
    // one.
    getConfigMgr()->deleteParamFromAllSources(OmbraAudio::KEY_HEADSET_ENABLE);
    if (value) {
        ASSERT_GE(
            getConfigMgr()->setParamValue(CONFIG_SOURCE_UNIT_CFG, OmbraAudio::KEY_HEADSET_ENABLE, *value), 0);
    }
}

// The expected order of registration. The casts in the test of the eight services go by the same
// index, so a change here has to be made there too.
const std::vector<const wchar_t*> SELECTOR_NAMES = {
    Audio::InputServiceV1::REGISTRATION_NAME,      Audio::InputGainServiceV2::REGISTRATION_NAME,
    Audio::OutputServiceV1::REGISTRATION_NAME,     Audio::OutputServiceV2::REGISTRATION_NAME,
    Audio::VolumeServiceV2::REGISTRATION_NAME,     Audio::SidetoneServiceV2::REGISTRATION_NAME,
    Audio::MicMonitorServiceV1::REGISTRATION_NAME, Audio::AudioInterfaceServiceV1::REGISTRATION_NAME,
};
// Pairing comes before power management, the order in which shutdown withdraws them.
const wchar_t* const PAIRING_NAME = Audio::OmbraPairingServiceV1::REGISTRATION_NAME;
const wchar_t* const POWER_NAME = DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME;

// The run loop's times, with a short destructor wait for interfaces whose loop never ran.
OmbraAudio::OmbraTimings testTimings() {
    OmbraAudio::OmbraTimings timings = interfacetest::fastTimings();
    // HeadsetSwitch alone drops five interfaces whose loop never ran, one for each enabled case;
    // even if each used its full wait, that adds up to 1 second.
    timings.destructorWaitMs = 200;
    return timings;
}

// The members are public because the arrange functions of the NeighbourCase values reach into the
// fixture from outside the class.
class DravoModuleTest : public ::testing::Test {
public:
    void SetUp() override {
        // The configuration manager is shared by the whole process, so settings left by an earlier
        // test are cleared before each one.
        interfacetest::InterfaceRig::clearConfiguration();
        setHeadsetSwitch(std::nullopt);
        directory->registerService(DidaruzuDovodoro::ServiceSelectorV1::REGISTRATION_NAME, selector);
        // One keypad object is registered under two names: the module finds its device side here,
        // and the name below gives its receiver side. Each cast selects the base that belongs to
        // the name.
        directory->registerService(
            DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1>(keypads));
        directory->registerService(DidaruzuDovodoro::R7KeypadServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<DidaruzuDovodoro::R7KeypadServiceV1>(keypads));
        directory->registerService(Audio::AiRegistrationServiceV1::REGISTRATION_NAME, registration);
        directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME,
                                   std::static_pointer_cast<DidaruzuDovodoro::Service>(bluetooth));
        directory->registerService(
            DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<DidaruzuDovodoro::EnvironmentConfigServiceV1>(environment));
        // The phases log and look up services through these two, so both are set before a test
        // calls any phase.
        module.setLogger(logger);
        module.setServiceDirectory(directory);
    }
    // Keeps a switch set by one test from reaching whatever runs next in the same process.
    void TearDown() override { setHeadsetSwitch(std::nullopt); }

    // The module looks a service up in the phase that needs it, so this has to be called before
    // that phase.
    void withoutService(const wchar_t* name) { directory->services.erase(name); }

    // Waits for the module thread to reach the interface's run loop: the audio path registration
    // (or its warning) is the last step before it.
    bool waitForRunLoop() {
        // 10 s is a limit, not a delay. The warning is needed as a second sign because calls()
        // stays empty when the registration service has been removed.
        return interfacetest::pollUntil(10s, [&] {
            return !registration->calls().empty() ||
                   logger->has(LOG_LEVEL_WARN, L"Warning! No audio reg svc.");
        });
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingDirectory> directory = std::make_shared<RecordingDirectory>();
    std::shared_ptr<RecordingSelector> selector = std::make_shared<RecordingSelector>();
    std::shared_ptr<DidaruzuDovodoro::R7KeypadServiceImpl> keypads =
        std::make_shared<DidaruzuDovodoro::R7KeypadServiceImpl>(nullptr);
    std::shared_ptr<RecordingAiRegistration> registration = std::make_shared<RecordingAiRegistration>();
    std::shared_ptr<ChannelBluetoothService> bluetooth = std::make_shared<ChannelBluetoothService>();
    std::shared_ptr<zedov32_test::StubEnvironment> environment =
        std::make_shared<zedov32_test::StubEnvironment>();
    OmbraAudioModule module{testTimings()};
};

// Checks each value twice: in the function itself, and in a new module, which must have an
// interface exactly when the switch is on.
TEST_F(DravoModuleTest, HeadsetSwitch) {
    const std::vector<std::pair<std::optional<std::wstring>, bool>> cases = {
        {L"0", false}, {L"false", false}, {L"FALSE", false}, {L"fAlSe", false},    {L"no", true},
        {L"1", true},  {L"", true},       {L"00", true},     {std::nullopt, true},
    };
    for (const auto& [value, enabled] : cases) {
        SCOPED_TRACE(value ? ::testing::PrintToString(*value) : std::string("missing"));
        setHeadsetSwitch(value);
        EXPECT_EQ(OmbraAudio::isHeadsetEnabled(), enabled);

        // A new module for each case, because an interface made for an enabled value would still
        // be there when the next value is tried.
        OmbraAudioModule fresh{testTimings()};
        // An empty directory is enough: the interface is made before the selector is looked up,
        // and a missing selector does not undo it.
        fresh.setServiceDirectory(std::make_shared<testsupport::MapServiceDirectory>());
        fresh.registerServices();
        EXPECT_EQ(fresh.getAudioInterface() != nullptr, enabled);
    }
}

TEST_F(DravoModuleTest, RegistersEightSelectableServicesInOrderAndTwoInTheDirectory) {
    module.registerServices();
    // Also keeps the object alive for the raw pointers below, which are taken from shared pointers
    // that end within the same expression.
    const std::shared_ptr<OmbraAudioInterface> ai = module.getAudioInterface();
    ASSERT_TRUE(ai);

    // An ASSERT, because the code below indexes all eight entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(selector->entries.size(), SELECTOR_NAMES.size());
    for (size_t i = 0; i < SELECTOR_NAMES.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(selector->entries[i].group, L"Brontheim DRAVO Wireless Headset");
        EXPECT_EQ(selector->entries[i].registration, SELECTOR_NAMES[i]);
    }
    // Each entry is the one interface, seen as the service of its registration string.
    const auto entry = [&](size_t i) { return selector->entries[i].service.lock().get(); };
    // The cast up from the stored base and the cast down from the interface must give the same
    // address; a null on the left would mean that a user of this name could not reach its service.
    EXPECT_EQ(dynamic_cast<Audio::InputServiceV1*>(entry(0)), static_cast<Audio::InputServiceV1*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::InputGainServiceV2*>(entry(1)),
              static_cast<Audio::InputGainServiceV2*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::OutputServiceV1*>(entry(2)),
              static_cast<Audio::OutputServiceV1*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::OutputServiceV2*>(entry(3)),
              static_cast<Audio::OutputServiceV2*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::VolumeServiceV2*>(entry(4)),
              static_cast<Audio::VolumeServiceV2*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::SidetoneServiceV2*>(entry(5)),
              static_cast<Audio::SidetoneServiceV2*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::MicMonitorServiceV1*>(entry(6)),
              static_cast<Audio::MicMonitorServiceV1*>(ai.get()));
    EXPECT_EQ(dynamic_cast<Audio::AudioInterfaceServiceV1*>(entry(7)),
              static_cast<Audio::AudioInterfaceServiceV1*>(ai.get()));

    // Fetched by name, the way a user of the service gets it, which also checks the base chosen at
    // registration.
    EXPECT_EQ(DidaruzuDovodoro::lookupService<Audio::OmbraPairingServiceV1>(directory, PAIRING_NAME).get(),
              static_cast<Audio::OmbraPairingServiceV1*>(ai.get()));
    EXPECT_EQ(
        DidaruzuDovodoro::lookupService<DidaruzuDovodoro::OmbraPowerMgmtServiceV1>(directory, POWER_NAME)
            .get(),
        static_cast<DidaruzuDovodoro::OmbraPowerMgmtServiceV1*>(ai.get()));
    // The audio names stay with the selector: nothing but the two goes into the directory.
    for (const wchar_t* name : SELECTOR_NAMES)
        EXPECT_EQ(directory->services.count(name), 0u);
}

TEST_F(DravoModuleTest, DisabledHeadsetRegistersNothingAndRunEndsAtOnce) {
    // Set before registerServices, which reads the switch and then creates nothing.
    setHeadsetSwitch(L"false");
    module.registerServices();
    EXPECT_FALSE(module.getAudioInterface());
    EXPECT_TRUE(selector->entries.empty());
    EXPECT_EQ(directory->services.count(PAIRING_NAME), 0u);
    EXPECT_EQ(directory->services.count(POWER_NAME), 0u);

    ModuleThread thread(module); // the host keeps its thread until after shutdown
    ASSERT_TRUE(thread.join(10000));
    EXPECT_EQ(thread.getExitCode(), 0u);
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No valid Ombra Audio Interface... Can't run."));
    // run returned at the missing interface, before its Bluetooth and audio path steps.
    EXPECT_TRUE(bluetooth->requested.empty());
    EXPECT_TRUE(registration->calls().empty());

    // Withdraws group and names although none were registered. The thread has already ended, so
    // the join succeeds at once and its exit is still logged.
    module.shutdown();
    EXPECT_EQ(selector->deregistered, std::vector<std::wstring>{L"Brontheim DRAVO Wireless Headset"});
    EXPECT_EQ(directory->deregisteredNames, (std::vector<std::wstring>{PAIRING_NAME, POWER_NAME}));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"module thread exited."));
}

TEST_F(DravoModuleTest, ManualPairingEnvironmentValue) {
    // No item given: the default "true" is set, and no line is logged because nothing was
    // overridden.
    module.configure({});
    EXPECT_EQ(environment->added, (std::vector<std::pair<std::wstring, std::wstring>>{
                                      {L"Bluetooth.Headset.ManualPairing.Modifiable", L"true"}}));
    EXPECT_FALSE(logger->contains(L"Ombra audio setting env svc value: "));

    environment->added.clear();
    // The odd text shows that the value is neither trimmed nor changed in case, and the second
    // item that other keys are left alone.
    module.configure({{L"Bluetooth.Headset.ManualPairing.Modifiable", L"False "}, {L"Other", L"x"}});
    EXPECT_EQ(environment->added, (std::vector<std::pair<std::wstring, std::wstring>>{
                                      {L"Bluetooth.Headset.ManualPairing.Modifiable", L"False "}}));
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(logger->texts(LOG_LEVEL_DEBUG).at(0).rfind(L"Ombra audio setting env svc value: ", 0), 0u);
    EXPECT_NE(logger->texts(LOG_LEVEL_DEBUG).at(0).find(L"False "), std::wstring::npos);

    // Without the environment service nothing is set and nothing is logged.
    withoutService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME);
    environment->added.clear();
    // Cleared so that the check for an empty log covers the next call alone.
    logger->clear();
    module.configure({{L"Bluetooth.Headset.ManualPairing.Modifiable", L"false"}});
    EXPECT_TRUE(environment->added.empty());
    EXPECT_TRUE(logger->records().empty());
}

TEST_F(DravoModuleTest, RunConnectsTheHeadsetAndShutdownTakesItAllDown) {
    module.registerServices();
    const std::shared_ptr<OmbraAudioInterface> ai = module.getAudioInterface();
    ASSERT_TRUE(ai);
    const std::shared_ptr<OmbraAudio::OmbraKeypadDevice> keypad = module.getKeypadDevice();
    auto keys = std::make_shared<KeyRecorder>();
    // The receiver is in place and the keys are enabled before the module thread starts, so the
    // button events further down have somewhere to go.
    keypads->registerReceiver(keys);
    keypads->enableKeys();

    auto thread = std::make_unique<ModuleThread>(module);
    // run registers the keypad before the audio path, so once this succeeds the device has its
    // receiver and its buttons can be pressed.
    ASSERT_TRUE(waitForRunLoop());
    const std::vector<RecordingAiRegistration::Call> calls = registration->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 101);
    EXPECT_EQ(calls[0].name, L"Brontheim DRAVO Wireless Headset");
    // The loopback delay in milliseconds, handed over as the last argument.
    EXPECT_EQ(calls[0].id, 275);
    EXPECT_EQ(calls[0].ai.lock().get(), static_cast<Audio::AudioInterfaceServiceV1*>(ai.get()));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Ombra Created DRAVO comm channel. Publishing"));
    // The headset's buttons reach the keypad service's receivers.
    keypad->onPlusButton();
    // Each button call gives a press and a release, so two calls make the four events compared
    // next.
    keypad->onMinusButton();
    EXPECT_EQ(keys->keys,
              (std::vector<std::string>{"plusPressed", "plusReleased", "minusPressed", "minusReleased"}));
    // The loop runs until shutdown.
    EXPECT_FALSE(thread->join(100));

    module.shutdown();
    // No waiting time: shutdown itself must have waited until the thread ended.
    EXPECT_TRUE(thread->join(0));
    EXPECT_EQ(thread->getExitCode(), 0u);
    // One request, made with BT_HEADSET; it is safe to read now that the module thread has ended.
    EXPECT_EQ(bluetooth->requested, std::vector<int>{2});
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"OAI got shutdown request"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"module thread exited."));
    EXPECT_FALSE(logger->contains(L"stalled"));
    // The test's own reference still holds the interface, so this shows only that the module has
    // let go of it.
    EXPECT_FALSE(module.getAudioInterface());
    EXPECT_FALSE(module.getKeypadDevice());
    EXPECT_EQ(selector->deregistered, std::vector<std::wstring>{L"Brontheim DRAVO Wireless Headset"});
    EXPECT_EQ(directory->services.count(PAIRING_NAME), 0u);
    EXPECT_EQ(directory->services.count(POWER_NAME), 0u);
    // The keypad device was deregistered: it registers again without complaint.
    EXPECT_NO_THROW(keypads->registerDevice(keypad));
    keypads->unregisterDevice(keypad);
}

// One altered neighbour with its expected traces. The arrange function runs before
// registerServices, so the change is in force for both that phase and run.
struct NeighbourCase {
    const char* label;
    std::function<void(DravoModuleTest&)> arrange;
    // Level and text of lines that must be in the log; other lines may be there as well.
    std::vector<std::pair<int, std::wstring>> lines;
    bool registered; // with the audio path controller
    // Stays empty when the Bluetooth service is removed, since nothing can then be asked for a
    // channel.
    std::vector<int> channelRequests;
};

class DravoMissingNeighbourTest : public DravoModuleTest,
                                  public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(DravoMissingNeighbourTest, IsLoggedAndTheLoopStillRuns) {
    const NeighbourCase& c = GetParam();
    c.arrange(*this);
    module.registerServices();
    ASSERT_TRUE(module.getAudioInterface());
    auto thread = std::make_unique<ModuleThread>(module);
    ASSERT_TRUE(waitForRunLoop());
    EXPECT_FALSE(thread->join(100)); // in the interface's run loop
    // Checked while the loop still runs: these lines are logged before run enters it.
    for (const auto& [level, text] : c.lines)
        EXPECT_TRUE(logger->has(level, text)) << DidaruzuDovodoro::OSIL::narrow(text);
    EXPECT_EQ(registration->calls().size(), c.registered ? 1u : 0u);
    module.shutdown();
    EXPECT_TRUE(thread->join(0));
    EXPECT_EQ(thread->getExitCode(), 0u);
    // Compared after the join, because the request list has no lock of its own.
    EXPECT_EQ(bluetooth->requested, c.channelRequests);
}

// An empty channel and a throwing one expect the same warning and the same single request. The
// case without a keypad registry also expects the channel to be published, which shows that a
// failed step does not stop the later ones.
INSTANTIATE_TEST_SUITE_P(
    Neighbours, DravoMissingNeighbourTest,
    ::testing::Values(
        NeighbourCase{"NoBluetoothService",
                      [](DravoModuleTest& t) { t.withoutService(BluetoothMgmtServiceV1::REGISTRATION_NAME); },
                      {{LOG_LEVEL_INFO, L"No Bluetooth mgmt svc. Ombra cannot create DRAVO CommChannel"}},
                      true,
                      {}},
        NeighbourCase{
            "EmptyChannel",
            [](DravoModuleTest& t) { t.bluetooth->answer = ChannelBluetoothService::Answer::Empty; },
            {{LOG_LEVEL_WARN, L"Failed to create headset comm channel."}},
            true,
            {2}},
        NeighbourCase{
            "ChannelCreationThrows",
            [](DravoModuleTest& t) { t.bluetooth->answer = ChannelBluetoothService::Answer::Throw; },
            {{LOG_LEVEL_WARN, L"Failed to create headset comm channel."}},
            true,
            {2}},
        NeighbourCase{"NoKeypadRegistry",
                      [](DravoModuleTest& t) {
                          // Removes only the device side. The same object stays registered under
                          // its receiver-side name, which the module does not look up.
                          t.withoutService(
                              DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
                      },
                      {{LOG_LEVEL_WARN, L"Warning! No keypad registry. Can't register"},
                       {LOG_LEVEL_INFO, L"Ombra Created DRAVO comm channel. Publishing"}},
                      true,
                      {2}},
        NeighbourCase{
            "NoAudioRegistrationService",
            [](DravoModuleTest& t) { t.withoutService(Audio::AiRegistrationServiceV1::REGISTRATION_NAME); },
            {{LOG_LEVEL_WARN, L"Warning! No audio reg svc."}},
            false,
            {2}}),
    [](const ::testing::TestParamInfo<NeighbourCase>& info) { return std::string(info.param.label); });

// The switch turned off while the headset runs: shutdown still ends the loop and releases the
// interface, instead of leaving a running loop behind for the library's unload.
TEST_F(DravoModuleTest, ShutdownGoesByTheInterfaceNotTheSwitch) {
    module.registerServices();
    // Weak, so that the test does not itself keep alive the interface it expects to be gone at the
    // end.
    std::weak_ptr<OmbraAudioInterface> ai = module.getAudioInterface();
    auto thread = std::make_unique<ModuleThread>(module);
    ASSERT_TRUE(waitForRunLoop());

    // Changed only after registerServices has made the interface, so the switch and the running
    // loop now disagree.
    setHeadsetSwitch(L"0");
    module.shutdown();
    // If the loop is still running, the failure is recorded and the loop is stopped by hand, so
    // that the thread can end when it is reset below.
    if (!thread->join(0)) {
        ADD_FAILURE() << "the run loop outlived shutdown";
        if (const auto live = ai.lock())
            live->requestShutdown();
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"module thread exited."));
    thread.reset();
    // Holds only if the module, run and the registrations have all given up their references.
    EXPECT_TRUE(ai.expired());
}

// Without a module-thread handle shutdown does not wait: it releases its reference while the loop
// may still run, and the loop's own reference keeps the interface until the loop has returned.
TEST_F(DravoModuleTest, TheRunLoopKeepsItsInterfaceAfterShutdownLetGo) {
    module.registerServices();
    std::weak_ptr<OmbraAudioInterface> ai = module.getAudioInterface();
    // Starts at 99 so that the 0 checked below can only have come from run.
    std::atomic<unsigned long> exitCode{99};
    // Calls run directly on a plain thread, so the module gets no handle and shutdown goes on
    // without joining.
    std::thread loop([&] { exitCode = module.run(); });
    ASSERT_TRUE(waitForRunLoop());

    module.shutdown();
    EXPECT_FALSE(module.getAudioInterface());
    // The loop can end because shutdown sent the stop request before it released its reference.
    loop.join();
    EXPECT_EQ(exitCode, 0u);
    // Checked after the join, since until run returns its local pointer may be the last owner.
    EXPECT_TRUE(ai.expired());
    // Both the exit line and the stall line are logged only after a join, and without a handle
    // there is none.
    EXPECT_FALSE(logger->contains(L"module thread"));
}

TEST(OmbraAudioModuleWithoutDirectory, RegistersNothingAndShutsDownQuietly) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    // The default timings will do here: without a directory no interface is made that could use
    // them.
    OmbraAudioModule module;
    module.setLogger(logger);
    // Finds no environment service without a directory and returns silently, so it adds nothing to
    // the list below.
    module.configure({});
    module.registerServices();
    EXPECT_FALSE(module.getAudioInterface());
    EXPECT_EQ(module.run(), 0u);
    module.shutdown();
    // Comparing the whole log fixes the order as well: an error from registerServices, a warning
    // from run and two debug lines from deregisterServices. The selector's line is absent because
    // the missing directory ends that function first, and no thread line appears because there is
    // no handle.
    EXPECT_EQ(logger->records(), (std::vector<testsupport::LogLine>{
                                     {LOG_LEVEL_ERROR, L"No Service Directory"},
                                     {LOG_LEVEL_WARN, L"No valid Ombra Audio Interface... Can't run."},
                                     {LOG_LEVEL_DEBUG, L"Failed to deregister Ombra keypad device"},
                                     {LOG_LEVEL_DEBUG, L"Failed to deregister all Ombra services"},
                                 }));
}

} // namespace
