// The engine in the module on a running terminal: the run phase wakes the dialogue's node, a play
// key pressed and released at the platform reaches the state machine as 6000 through the terminal's
// event detection and event control, a headset connect as 1012, and the module's shutdown ends the
// run once the machine has acknowledged the power-off, also when it comes before the start-up's
// wake-ups.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientPlatformEvents.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "testing/dialogue/FakeRunner.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Phase = VextrelTest::ModuleTestHost::Phase;

const auto& g_root = testsupport::processDataRoot();
constexpr auto BOUND = std::chrono::seconds(20);
constexpr uint32_t JOIN_BOUND_MS = 30000;

// Records the types it is handed and acknowledges event control's power-off, as the dialogue's
// shutdown does.
class RecordingMachine : public VoiceClientStateMachine {
public:
    void start() override {}
    void processMessage(const PMS_MSG_HEADER* header, const void*) override {
        if (header->msgType == PMS_EVENT_PREPARE_TERM_OFF)
            EVENT_readyForTermOff();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types.push_back(header->msgType);
        m_changed.notify_all();
    }
    int32_t getMsToWait() override { return -1; }
    bool waitFor(uint16_t type) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, BOUND, [&] { return std::find(m_types.begin(), m_types.end(), type) != m_types.end(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint16_t> m_types;
};

// A module through its initialize phase over the recording platform, with the services the
// dialogue requires, language strings, the no-engine voice and a WAV file as the sound card.
struct TerminalHost {
    explicit TerminalHost(std::shared_ptr<VoiceClientStateMachine> machine) {
        VoiceClientEngine::releaseInstance();
        VoiceClientEngine::instance(nullptr)->setStateMachineFactory([machine] { return machine; });
        host.platform.registerAll(*host.directory);
        const std::string vtx = g_root.path() + "/engine_systrings.vtx";
        std::ofstream(vtx) << "// test strings\r\n20,welcome\r\n";
        systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(vtx).c_str());
        tts->loadTTS(L"en_US_0", L"/nonexistent/");
        host.directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        host.directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                                        systrings);
        host.directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME, tts);
        host.startUpTo(Phase::Initialize);
        record = VextrelApplication::currentApiInterface();
        record->systringService = systrings;
        record->ttsService = tts;
        output->activateOutput();
        record->outputAudioStream = output->getOutputStream(0);
    }
    ~TerminalHost() {
        if (record)
            record->outputAudioStream.reset();
        output->deactivateOutput();
    }

    VextrelTest::ModuleTestHost host;
    std::shared_ptr<dialoguetest::FakeRunner> runner = std::make_shared<dialoguetest::FakeRunner>();
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2Impl> systrings =
        std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
    std::shared_ptr<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy> tts =
        std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(nullptr, nullptr);
    std::shared_ptr<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput> output =
        std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
            nullptr, DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + g_root.path() +
                                                                               "/engine_out.wav,pace=fast"));
    std::shared_ptr<VextrelApplication::ApiInterface> record;
};

TEST(EngineTerminal, KeysAndHeadsetEventsReachTheStateMachineThroughTheRunningTerminal) {
    const auto machine = std::make_shared<RecordingMachine>();
    TerminalHost terminal(machine);
    VextrelTest::ModuleTestHost& host = terminal.host;
    ASSERT_EQ(machine, VoiceClientEngine::existing()->getStateMachine()) << host.log->dump();

    VextrelTest::ModuleRunThread run(host.module());
    run.start();
    ASSERT_TRUE(machine->waitFor(PMS_STARTUP_WAKEUP)) << host.log->dump();

    buttonCallBack(QXLD_BUTTON_PLAY, 1);
    buttonCallBack(QXLD_BUTTON_PLAY, 0);
    EXPECT_TRUE(machine->waitFor(PMS_EVENT_YELLOW_BUTTON)) << host.log->dump();

    const auto utilities = VoiceClientEngine::existing()->getSharedMember().lock();
    ASSERT_TRUE(utilities);
    utilities->initialize(); // the dialogue's start does it: it finds its own node
    HeadsetInfo headset;
    audioEventCallBack(QXLD_AUDIO_EVENT_HEADSET_CONNECTED, &headset);
    EXPECT_TRUE(machine->waitFor(1012));

    host.module()->shutdown();
    ASSERT_TRUE(run.join(JOIN_BOUND_MS));
    EXPECT_EQ(0u, run.getExitCode());
    EXPECT_TRUE(machine->waitFor(PMS_EVENT_PREPARE_TERM_OFF));
    EXPECT_EQ(nullptr, VoiceClientEngine::existing()->getStateMachine()) << "dropped when PMS ended";
}

// The shutdown begins after the run phase started and has taken the dialogue's node down before the
// start-up wakes it: the wake-up fails, and the run still ends as a stop.
TEST(EngineTerminal, AShutdownBeforeTheStartUpWakeUpEndsTheRunAsAStop) {
    const auto machine = std::make_shared<RecordingMachine>();
    TerminalHost terminal(machine);
    VextrelTest::ModuleTestHost& host = terminal.host;
    std::unique_ptr<testsupport::TestThread> stopper;
    bool dialogueGone = false;
    Vextrel::Startup::setLookupPauseForTesting([](std::chrono::milliseconds) {});
    Vextrel::Startup::setBeforeWakeupForTesting([&] {
        stopper = std::make_unique<testsupport::TestThread>("stopper", [&] { host.module()->shutdown(); });
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        uint16_t id = PMS_INVALID_ID_NUM;
        while (!dialogueGone && std::chrono::steady_clock::now() < deadline) {
            dialogueGone = SYSMSG_getIdFromName("V_DIALOG", &id) != PMS_SUCCESS;
            std::this_thread::yield();
        }
    });
    VextrelTest::ModuleRunThread run(host.module());
    run.start();
    ASSERT_TRUE(run.join(JOIN_BOUND_MS)) << host.log->dump();
    Vextrel::Startup::setBeforeWakeupForTesting(nullptr);
    Vextrel::Startup::setLookupPauseForTesting(nullptr);
    ASSERT_TRUE(stopper);
    stopper->join();
    EXPECT_TRUE(dialogueGone) << "the shutdown did not take the dialogue's node down";
    EXPECT_TRUE(machine->waitFor(PMS_EVENT_PREPARE_TERM_OFF));
    EXPECT_EQ(0u, run.getExitCode()) << host.log->dump();
    EXPECT_NE(host.log->dump().find(L"the shutdown came before the start-up wake-up"), std::wstring::npos);
}

TEST(EngineTerminal, ADialogueNodeThatCannotJoinPmsFailsTheRunAndTheShutdownStillEnds) {
    const auto machine = std::make_shared<RecordingMachine>();
    TerminalHost terminal(machine);
    // "V_DIALOG" is taken: the listener thread cannot join. Its holder answers the power-off.
    std::promise<bool> joined;
    std::future<bool> connected = joined.get_future();
    testsupport::TestThread holder("dialog-holder", [&] {
        uint16_t id = PMS_INVALID_ID_NUM;
        const bool ok = PMS_connect(L"V_DIALOG", 64, &id) == PMS_SUCCESS;
        joined.set_value(ok);
        PMS_MSG_HEADER header{};
        char data[64];
        PMS_STATUS status = PMS_SUCCESS;
        while (ok && (status = PMS_receive(id, &header, data, PMS_WAIT_FOREVER)) != PMS_SOFTWARE_ERROR)
            if (status == PMS_SUCCESS && header.msgType == PMS_EVENT_PREPARE_TERM_OFF)
                EVENT_readyForTermOff();
        PMS_disconnect(id);
    });
    ASSERT_EQ(std::future_status::ready, connected.wait_for(BOUND));
    ASSERT_TRUE(connected.get());
    VextrelTest::ModuleRunThread run(terminal.host.module());
    run.start();
    ASSERT_TRUE(run.join(JOIN_BOUND_MS)) << "the failed start returns at once";
    EXPECT_EQ(1u, run.getExitCode());
    terminal.host.module()->shutdown();
    holder.join();
}

} // namespace
