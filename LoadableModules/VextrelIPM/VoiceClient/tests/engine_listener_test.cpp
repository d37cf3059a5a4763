// The engine on the real PMS: its listener thread joins "V_DIALOG", hands each message and each
// expired wait (as 3007) to a scripted state machine, never waits 0 ms twice in a row, reports a
// failed connect to the run phase, backs off on receive errors and ends on PMS's shutdown; without
// its required services the node still acknowledges the power-off; the state service registration
// and the shutdown's deregistration.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/NfcOmbraPairingMgr.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/RecordingPlatform.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "testing/dialogue/FakeMgmt.h"
#include "testing/dialogue/FakeRunner.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using DidaruzuDovodoro::PmsServiceImpl;
using DidaruzuDovodoro::PmsServiceV1;

const auto& g_root = testsupport::processDataRoot();

constexpr auto BOUND = 10s;
constexpr uint32_t BOUND_MS = 10000;

// The real PMS seen through a proxy that records the wait of each receive and can answer the
// next receives with a status of its own instead.
class RecordingPms : public PmsServiceV1 {
public:
    explicit RecordingPms(std::shared_ptr<PmsServiceImpl> inner) : m_inner(std::move(inner)) {}

    PMS_STATUS connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id) override {
        return m_inner->connect(name, maxMessageLen, id);
    }
    PMS_STATUS disconnect(uint16_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_disconnects;
        return m_inner->disconnect(id);
    }
    PMS_STATUS getIdFromName(const wchar_t* name, uint16_t* id) override {
        return m_inner->getIdFromName(name, id);
    }
    PMS_STATUS getNameFromId(uint16_t id, wchar_t* name) override { return m_inner->getNameFromId(id, name); }
    PMS_STATUS getMyId(uint16_t* id) override { return m_inner->getMyId(id); }
    PMS_STATUS peekMessage(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs) override {
        return m_inner->peekMessage(id, header, timeoutMs);
    }
    PMS_STATUS send(uint16_t src, uint16_t dest, uint16_t type, const void* data, uint16_t length,
                    uint16_t priority) override {
        return m_inner->send(src, dest, type, data, length, priority);
    }
    PMS_STATUS sendToName(uint16_t src, const wchar_t* dest, uint16_t type, const void* data, uint16_t length,
                          uint16_t priority) override {
        return m_inner->sendToName(src, dest, type, data, length, priority);
    }
    PMS_STATUS receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waits.push_back(timeoutMs);
            m_changed.notify_all();
            if (!m_injected.empty()) {
                const PMS_STATUS status = m_injected.front();
                m_injected.pop_front();
                return status;
            }
        }
        return m_inner->receive(id, header, data, timeoutMs);
    }
    PMS_STATUS registerMessageToIntercept(uint16_t dest, uint16_t src, uint16_t type, const char* pattern,
                                          uint16_t length, bool passThrough) override {
        return m_inner->registerMessageToIntercept(dest, src, type, pattern, length, passThrough);
    }
    PMS_STATUS deregisterMessageToIntercept(uint16_t dest, uint16_t src, uint16_t type, const char* data,
                                            uint16_t length) override {
        return m_inner->deregisterMessageToIntercept(dest, src, type, data, length);
    }
    void setInterceptionEnabled(bool on) override { m_inner->setInterceptionEnabled(on); }
    void stopWaiters() override { m_inner->stopWaiters(); }
    int32_t park(const std::any& value) override { return m_inner->park(value); }
    std::any unpark(int32_t token, bool keep) override { return m_inner->unpark(token, keep); }

    void injectReceiveStatus(PMS_STATUS status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_injected.push_back(status);
    }
    bool waitForReceives(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_waits.size() >= count; });
    }
    std::vector<uint32_t> waits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    int disconnects() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnects;
    }

private:
    std::shared_ptr<PmsServiceImpl> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_waits;
    std::deque<PMS_STATUS> m_injected;
    int m_disconnects = 0;
};

// A state machine whose wait follows a script (then -1), recording the messages it is handed.
class ScriptedMachine : public VoiceClientStateMachine {
public:
    explicit ScriptedMachine(std::vector<int32_t> waits) : m_script(std::move(waits)) {}

    void start() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_starts;
    }
    void processMessage(const PMS_MSG_HEADER* header, const void*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types.push_back(header->msgType);
        m_changed.notify_all();
    }
    int32_t getMsToWait() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_next < m_script.size() ? m_script[m_next++] : -1;
    }
    bool waitForMessages(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_types.size() >= count; });
    }
    std::vector<uint16_t> types() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }
    int starts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int32_t> m_script;
    std::size_t m_next = 0;
    std::vector<uint16_t> m_types;
    int m_starts = 0;
};

// A reader that only keeps its listeners.
class IdleReader : public NfcReaderServiceV1 {
public:
    void registerListener(std::shared_ptr<NfcReaderListener>) override {}
    void unregisterListener(std::shared_ptr<NfcReaderListener>) override {}
    bool isReading() override { return false; }
    void simulateTagRead(const NfcTag&) override {}
};

// Holds the dynamic values weakly, as the environment does, by key.
class WeakEnvironment : public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring& key,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1> value) override {
        values[key] = value;
    }
    void addStaticValue(const std::wstring&, const std::wstring&) override {}
    void removeAll() override { values.clear(); }
    std::size_t alive() const {
        std::size_t count = 0;
        for (const auto& [key, value] : values)
            count += value.expired() ? 0 : 1;
        return count;
    }
    std::map<std::wstring, std::weak_ptr<DidaruzuDovodoro::EnvironmentValueV1>> values;
};

// The management fake with its callback list in view.
class ObservedMgmt : public dialoguetest::FakeMgmt {
public:
    using VoiceClientMgmtServiceV1::hasCallbacks;
};

class EngineListener : public ::testing::Test {
protected:
    void SetUp() override {
        DidaruzuDovodoro::setPmsService(realPms);
        directory = bridgetest::makeDirectory();
        directory->registerService(PmsServiceV1::REGISTRATION_NAME, pms);
    }
    void TearDown() override {
        realPms->stopWaiters();
        if (engine) {
            EXPECT_TRUE(engine->waitForListenerThreadEnd(BOUND_MS));
        }
        engine.reset();
        DidaruzuDovodoro::setPmsService(nullptr);
    }
    void registerDialogueServices(bool withRunner = true) {
        // The directory holds its services weakly.
        directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME, systring);
        if (withRunner)
            directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        directory->registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, mgmt);
        directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
    }
    // An engine with the scripted machine, through its phases up to a started listener thread.
    void startEngine(std::shared_ptr<VoiceClientStateMachine> stateMachine) {
        engine = std::make_shared<VoiceClientEngine>(logger);
        engine->setStateMachineFactory([stateMachine] { return stateMachine; });
        engine->createStateMachine(directory);
        engine->initialize();
    }
    void send(uint16_t type) {
        ASSERT_EQ(PMS_SUCCESS, realPms->sendToName(PMS_INVALID_ID_NUM, L"V_DIALOG", type, nullptr, 0, 1));
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<PmsServiceImpl> realPms = std::make_shared<PmsServiceImpl>(nullptr);
    std::shared_ptr<RecordingPms> pms = std::make_shared<RecordingPms>(realPms);
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<dialoguetest::FakeSystring> systring = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<dialoguetest::FakeTts> tts = std::make_shared<dialoguetest::FakeTts>();
    std::shared_ptr<dialoguetest::FakeRunner> runner = std::make_shared<dialoguetest::FakeRunner>();
    std::shared_ptr<ObservedMgmt> mgmt = std::make_shared<ObservedMgmt>();
    std::shared_ptr<VoiceClientEngine> engine;
};

TEST_F(EngineListener, ExpiredWaitsBecome3007AndAZeroWaitAfterAZeroWaitIsOneMillisecond) {
    registerDialogueServices();
    const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{0, 0, 0, 0, 5, 0, 0});
    startEngine(machine);
    EXPECT_EQ(
        std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateServiceV1>(machine),
        directory->lookupService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME).lock());
    EXPECT_TRUE(mgmt->hasCallbacks()) << "the machine listens to the management service";
    ASSERT_TRUE(engine->startListenerThread());
    EXPECT_EQ(1u, logger->count(L"VoiceClientEngine::processEventsUntilShutdown: Connecting to pms"));

    send(1234);
    ASSERT_TRUE(machine->waitForMessages(8));
    EXPECT_EQ(1, machine->starts()) << "started before the first receive";
    // The first receive waits for ever (the previous wait counts as -1); after the script -1 again.
    const std::vector<uint32_t> expected = {PMS_WAIT_FOREVER, 0, 1, 0, 1, 5, 0, 1, PMS_WAIT_FOREVER};
    ASSERT_TRUE(pms->waitForReceives(expected.size()));
    realPms->stopWaiters();
    ASSERT_TRUE(engine->waitForListenerThreadEnd(BOUND_MS));
    std::vector<uint32_t> waits = pms->waits();
    ASSERT_GE(waits.size(), expected.size());
    waits.resize(expected.size());
    EXPECT_EQ(expected, waits);
    EXPECT_EQ((std::vector<uint16_t>{1234, 3007, 3007, 3007, 3007, 3007, 3007, 3007}), machine->types());

    // PMS's end ends the thread: the node is disconnected and the machine dropped.
    EXPECT_EQ(1, pms->disconnects());
    EXPECT_EQ(nullptr, engine->getStateMachine());
    uint16_t id = 0;
    EXPECT_NE(PMS_SUCCESS, realPms->getIdFromName(L"V_DIALOG", &id));
}

TEST_F(EngineListener, AReceiveErrorIsLoggedAndTheSameWaitIsUsedAgain) {
    registerDialogueServices();
    const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{});
    startEngine(machine);
    pms->injectReceiveStatus(PMS_BAD_ID_ERR);
    ASSERT_TRUE(engine->startListenerThread());
    send(4321);
    ASSERT_TRUE(machine->waitForMessages(1));
    EXPECT_EQ((std::vector<uint16_t>{4321}), machine->types()) << "the failed receive made no message";
    const std::vector<uint32_t> waits = pms->waits();
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(PMS_WAIT_FOREVER, waits[0]);
    EXPECT_EQ(PMS_WAIT_FOREVER, waits[1]);
    EXPECT_EQ(1u, logger->count(L"VoiceClientEngine::processEventsUntilShutdown: PMS error status 4, (ID " +
                                std::to_wstring(engine->getNodeId()) + L"), (msg 0)"))
        << logger->dump();
}

TEST_F(EngineListener, AFailedConnectMakesTheStartFailAndStartsNoDialogue) {
    registerDialogueServices();
    uint16_t taken = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, realPms->connect(L"V_DIALOG", 16, &taken));
    const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{});
    startEngine(machine);
    EXPECT_FALSE(engine->startListenerThread());
    ASSERT_TRUE(engine->waitForListenerThreadEnd(BOUND_MS)) << "nothing to receive on: the thread ends";
    EXPECT_EQ(0, machine->starts());
    EXPECT_EQ(1u,
              logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                      L"VoiceClientEngine::processEventsUntilShutdown: PMS_connect err "));
    realPms->disconnect(taken);
}

TEST_F(EngineListener, WithoutARequiredServiceTheMachineIsWithdrawnAndTheNodeAcknowledgesThePowerOff) {
    registerDialogueServices(false);
    const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{});
    engine = std::make_shared<VoiceClientEngine>(logger);
    engine->setStateMachineFactory([machine] { return machine; });
    engine->createStateMachine(directory);
    EXPECT_THROW(engine->initialize(), std::invalid_argument);
    EXPECT_EQ(nullptr, engine->getStateMachine());
    EXPECT_TRUE(
        directory->lookupService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME).expired());

    uint16_t control = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect(L"V_EVCTRL", 64, &control));
    ASSERT_TRUE(engine->startListenerThread());
    send(PMS_EVENT_PREPARE_TERM_OFF);
    PMS_MSG_HEADER header{};
    char data[64];
    ASSERT_EQ(PMS_SUCCESS, PMS_receive(control, &header, data, 100)) << "in tenths of a second";
    EXPECT_EQ(PMS_EVENT_READY_FOR_TERM_OFF, header.msgType);
    EXPECT_EQ(0, machine->starts());
    PMS_disconnect(control);
}

TEST_F(EngineListener, NoDirectoryLeavesTheEngineWithoutMachineAndServices) {
    engine = std::make_shared<VoiceClientEngine>(logger);
    engine->createStateMachine(nullptr);
    engine->initialize();
    EXPECT_EQ(nullptr, engine->getStateMachine());
    EXPECT_EQ(2u, logger->count(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"No valid service directory; Client engine cannot look up services"));
    EXPECT_FALSE(engine->startListenerThread()) << "no PMS service to join";
    EXPECT_EQ(0u, engine->getNumPendingOperations());
}

TEST_F(EngineListener, TheNfcPairingManagerNeedsAReaderAPairingServiceWithoutAutoPairingAndTheStateService) {
    registerDialogueServices();
    const auto reader = std::make_shared<IdleReader>();
    const auto journal = std::make_shared<VextrelTest::Journal>();
    const auto pairing = std::make_shared<VextrelTest::FakeOmbraPairingService>(journal);
    const struct Case {
        const char* name;
        bool withReader;
        bool withPairing;
        bool autoPair;
        const wchar_t* line;
        bool made;
    } cases[] = {
        {"no reader", false, true, false, L"No NFC service to connect the OmbraPairingMgr up to", false},
        {"no pairing service", true, false, false, L"No ombra service to connect the OmbraPairingMgr up to",
         false},
        {"automatic pairing", true, true, true, L"Dravo Auto Pair is enabled, disabling NfcOmbraPairingMgr",
         false},
        {"all there", true, true, false, L"Created and hooked up the OmbraPairingMgr", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        directory->deregisterServiceName(NfcReaderServiceV1::REGISTRATION_NAME);
        directory->deregisterServiceName(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME);
        if (c.withReader)
            directory->registerService(NfcReaderServiceV1::REGISTRATION_NAME, reader);
        if (c.withPairing)
            directory->registerService(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME,
                                       pairing);
        pairing->autoPair = c.autoPair;
        journal->clear();
        logger->clear();
        const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{});
        startEngine(machine);
        EXPECT_EQ(1u, logger->count(c.line)) << logger->dump();
        const std::shared_ptr<NfcOmbraPairingMgr> manager = engine->getNfcPairingMgr();
        ASSERT_EQ(c.made, manager != nullptr);
        EXPECT_EQ(c.made, journal->has(L"pairing.registerPairingListener"));

        engine->releaseNfcPairingMgr(directory);
        EXPECT_EQ(nullptr, engine->getNfcPairingMgr());
        EXPECT_EQ(c.made, journal->has(L"pairing.unregisterPairingListener"))
            << "nothing to release otherwise";
        directory->deregisterService(
            std::static_pointer_cast<DidaruzuDovodoro::VoiceClientStateServiceV1>(machine));
        engine.reset();
    }
}

TEST_F(EngineListener, ShutdownWithdrawsTheStateServiceAndDropsTheEnvironmentValues) {
    registerDialogueServices();
    const auto environment = std::make_shared<WeakEnvironment>();
    const auto machine = std::make_shared<ScriptedMachine>(std::vector<int32_t>{});
    engine = VoiceClientEngine::instance(logger);
    engine->registerEnvironmentValues(environment);
    EXPECT_EQ(14u, environment->values.size());
    EXPECT_EQ(14u, environment->alive()) << "the engine keeps the values the environment holds weakly";
    engine->setStateMachineFactory([machine] { return machine; });
    engine->createStateMachine(directory);
    engine->initialize();
    ASSERT_FALSE(
        directory->lookupService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME).expired());

    VXTL_Shutdown(); // the terminal never ran: nothing for event control to turn off
    EXPECT_TRUE(
        directory->lookupService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME).expired());
    EXPECT_FALSE(engine->hasEnvironmentValues());
    EXPECT_EQ(0u, environment->alive());
}

TEST(EngineInstance, IsCreatedOnceLaterLoggersAreIgnoredAndTheModulesFreeingReleasesIt) {
    const auto first = VoiceClientEngine::instance(nullptr);
    const auto second = VoiceClientEngine::instance(std::make_shared<testsupport::CapturingLogger>());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, VoiceClientEngine::existing());
    EXPECT_FALSE(first->getSharedMember().expired());

    // Freed with the module: the next module gets an engine of its own.
    const std::weak_ptr<VoiceClientEngine> released = first;
    VoiceClientEngine::releaseInstance();
    EXPECT_EQ(nullptr, VoiceClientEngine::existing());
    EXPECT_FALSE(released.expired()) << "still held here";
    const auto third = VoiceClientEngine::instance(nullptr);
    EXPECT_NE(first, third);
}

TEST(TerminalStartStop, AShutdownBeforeTheStartLetsTheStartReturnAtOnceUnlessANewModuleForgetsIt) {
    VXTL_Shutdown();
    EXPECT_EQ(0, YARV_startTerminal());

    // Forgotten, the next start runs: without a message service the library cannot initialise.
    VXTL_Shutdown();
    VoiceClientTerminal::forgetStopRequest();
    EXPECT_EQ(1, YARV_startTerminal());
    VXTL_Shutdown();
}

} // namespace
