// Start-up sequencing on a private data root: the module's run brings the library up through the
// STARTUP_ calls with the stand-in "V_COMM" and "V_DIALOG" nodes (8000/8001 handshake) and its
// shutdown brings it down; the failures of the sequence; the wake-up and marker handling.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using VextrelTest::ModuleTestHost;
using Phase = VextrelTest::ModuleTestHost::Phase;

const auto& g_root = testsupport::processDataRoot();
// Upper limits for a stuck run, not delays: the join is given up after 30 seconds and a wait for a
// log line after 20.
constexpr uint32_t JOIN_BOUND_MS = 30000;
constexpr auto BOUND = 20s;

std::string narrowText(const std::wstring& text) {
    return DidaruzuDovodoro::OSIL::narrow(text);
}

// Runs fn on a thread of its own (its own PMS node) and answers what it returned.
template <class Fn> auto onOwnThread(Fn fn) {
    // The optional lets fn return a type without a default constructor. The function must return a
    // value, as void cannot be stored here.
    std::optional<decltype(fn())> result;
    {
        // The inner block destroys the thread object before the result is read; the read below
        // relies on fn having finished by then.
        testsupport::TestThread thread("startup-test", [&] { result = fn(); });
    }
    return *result;
}

// Each test starts with a module that is initialized but not yet running. Some tests run the whole
// module, others call single start-up functions against nodes that the test itself holds.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { freshHost(); }
    // A module taken up to its initialize phase, with language strings, the no-engine voice and a
    // WAV file as the sound card; the one before is freed first.
    void freshHost() {
        closeOutput();
        // The old host is destroyed explicitly before the new one is built. Assigning the new one
        // directly would construct it while the old one was still alive.
        host.reset();
        host = std::make_unique<ModuleTestHost>();
        host->platform.registerAll(*host->directory);
        host->startUpTo(Phase::Initialize);
        // The record is fetched only after the initialize phase of the new host; the services
        // below are then put into it before any test starts the run.
        const auto record = VextrelApplication::currentApiInterface();
        const std::string vtx = g_root.path() + "/startup_systrings.vtx";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when it is loaded below.
        std::ofstream(vtx) << "// test strings\r\n20,welcome\r\n";
        systrings = std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
        systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(vtx).c_str());
        record->systringService = systrings;
        tts = std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(nullptr, nullptr);
        tts->loadTTS(L"en_US_0", L"/nonexistent/");
        record->ttsService = tts;
        // The counter gives each host of one test a sound file of its own: the first writes
        // startup_out_1.wav, the next startup_out_2.wav.
        wav = g_root.path() + "/startup_out_" + std::to_string(++m_runs) + ".wav";
        output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
            nullptr,
            DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + wav + ",pace=fast"));
        output->activateOutput();
        record->outputAudioStream = output->getOutputStream(0);
    }
    // Takes the stream out of the record before the output behind it is deactivated and released.
    // It may be called repeatedly and before any host exists, since both the record and the output
    // are checked for null.
    void closeOutput() {
        if (const auto record = VextrelApplication::currentApiInterface())
            record->outputAudioStream.reset();
        if (output)
            output->deactivateOutput();
        output.reset();
    }
    // The lookup pause, the configuration parameter and the marker are not part of the host and
    // would outlive it, so they are reset here to keep one test from changing the next.
    void TearDown() override {
        closeOutput();
        Vextrel::Startup::setLookupPauseForTesting(nullptr);
        getConfigMgr()->deleteParamFromAllSources(L"EnableRemoteControl");
        DIALOG_deleteTermOffMarker();
    }
    // The count covers everything since the host was created. A check that something was not
    // logged must therefore come before a later step of the same test that does log it.
    bool logged(const std::wstring& fragment) const { return host->log->count(fragment) > 0; }

    // Declared first and so destroyed last, after the services below.
    std::unique_ptr<ModuleTestHost> host;
    // The record holds these weakly.
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2Impl> systrings;
    std::shared_ptr<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy> tts;
    std::shared_ptr<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput> output;
    std::string wav;

private:
    int m_runs = 0;
};

TEST_F(StartupTest, RunBringsTheThreadsUpInOrderAndShutdownBringsThemDown) {
    VextrelTest::ModuleRunThread runner(host->module());
    runner.start();
    // The two waits follow the sequence: the communication manager gets its start message, then
    // the wake-up of all subsystems is reported. Only after that are the thread counts below
    // settled.
    ASSERT_TRUE(host->log->waitFor(L"COMM got PMS COMM START Message", 1, BOUND)) << host->log->dump();
    ASSERT_TRUE(host->log->waitFor(
        L"STARTUP_wakeup -- Successfully sent PMS_STARTUP_WAKEUP to all subsystems. : PMS_STATUS 0", 1,
        BOUND));
    EXPECT_TRUE(runner.isRunning()) << "the run waits for the shutdown";
    // The dialogue's node and the communication manager take their wake-ups as messages.
    EXPECT_EQ(0u, host->log->count(L"STARTUP_waitForWakeup -- SUCCESS"));
    EXPECT_TRUE(logged(L"STARTUP_initialize SUCCESSFULLY INITIALIZED"));
    EXPECT_TRUE(CIA_IsInitialized()) << "the diagnostics link is included by default";
    EXPECT_TRUE(Vextrel::SysSocket::watcherRunning());

    // These names must match the log text exactly, as they are searched for with "named " in front
    // and ") started" or ") finished" behind.
    const std::vector<std::wstring> threads = {
        L"EVENT Control", L"Event Detect", L"Button Hold helper", L"Minute Counter Helper",
        L"COMM Manager",  L"SPEAK main",   L"Remote Control"};
    for (const std::wstring& name : threads)
        EXPECT_EQ(1u, host->log->count(L"named " + name + L") started")) << narrowText(name);

    host->module()->shutdown();
    // The join comes before the checks on what has stopped; until the run returns, threads and
    // sockets may still be closing.
    ASSERT_TRUE(runner.join(JOIN_BOUND_MS));
    EXPECT_EQ(0u, runner.getExitCode());
    // Event control's power-off reached the communication manager before the clean-up.
    EXPECT_TRUE(logged(L"COMM: Ready for TERM-OFF"));
    EXPECT_FALSE(Vextrel::SysSocket::watcherRunning()) << "the system sockets stopped";
    EXPECT_EQ(0, SYSTEM_getActiveThreadCount()) << "every library thread has ended";
    for (const std::wstring& name : threads)
        EXPECT_EQ(1u, host->log->count(L"named " + name + L") finished")) << narrowText(name);
}

TEST_F(StartupTest, RemoteControlStartsUnlessEnableRemoteControlIsZero) {
    struct Case {
        std::optional<std::wstring> value;
        bool started;
    };
    // An absent parameter counts as switched on: only "0" keeps the thread from starting.
    for (const Case& c : {Case{std::nullopt, true}, Case{L"0", false}, Case{L"1", true}}) {
        // Removes the value from every source first, so that the absent case is really absent and
        // no earlier case shows through.
        getConfigMgr()->deleteParamFromAllSources(L"EnableRemoteControl");
        if (c.value) {
            ASSERT_GE(
                getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"EnableRemoteControl", *c.value),
                0);
        }
        VextrelTest::ModuleRunThread runner(host->module());
        runner.start();
        ASSERT_TRUE(host->log->waitFor(
            L"STARTUP_wakeup -- Successfully sent PMS_STARTUP_WAKEUP to all subsystems. : PMS_STATUS 0", 1,
            BOUND))
            << host->log->dump();
        // Read only after the whole wake-up was reported, so a count of 0 means that the thread
        // was left out, not that it is late.
        EXPECT_EQ(c.started ? 1u : 0u, host->log->count(L"named Remote Control) started"))
            << (c.value ? "set" : "absent");
        host->module()->shutdown();
        ASSERT_TRUE(runner.join(JOIN_BOUND_MS));
        // The module has been shut down and its log already holds this case's lines, so the next
        // case needs a new host for its exact counts.
        freshHost();
    }
}

TEST_F(StartupTest, AnExistingStartupNodeFailsTheStartAfterTheMarkerIsHandled) {
    uint16_t blocker = 0;
    // Occupying the name makes the library's own connect fail, which ends the start early without
    // a special hook.
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("V_STARTUP", 64, &blocker));

    // Marker present, power state not 5: the resumed boot is reported and the marker cleared.
    ASSERT_EQ(0, DIALOG_writeTermOffMarker());
    EXPECT_TRUE(STARTUP_restoreFromTermOff());
    EXPECT_EQ(BOOT_UP_CONDITION_AFTER_TERMOFF, STARTUP_GetBootUpConditions());
    // It runs on another thread because this one already owns the blocking node. The marker is
    // gone afterwards although the start failed, so it is handled before the connect.
    EXPECT_EQ(-100, onOwnThread([] { return STARTUP_initializeVextrel(); }));
    EXPECT_FALSE(DIALOG_termOffMarkerExists());
    EXPECT_TRUE(logged(L"PMS ERROR 3: PMS_connect")) << host->log->dump();
    EXPECT_TRUE(logged(L"STARTUP_initialize failed"));
    // Has to be checked before the second attempt, which does log this line into the same log.
    EXPECT_FALSE(logged(L"STARTUP: Not clearing TermOff complete!"));

    // No marker: a normal boot, and the log says why nothing was cleared.
    EXPECT_TRUE(STARTUP_restoreFromTermOff());
    EXPECT_EQ(BOOT_UP_CONDITION_NORMAL, STARTUP_GetBootUpConditions());
    EXPECT_EQ(-100, onOwnThread([] { return STARTUP_initializeVextrel(); }));
    EXPECT_TRUE(logged(L"STARTUP: Not clearing TermOff complete!"));
    EXPECT_TRUE(logged(L"STARTUP: Could not find TermOff complete!"));
    EXPECT_FALSE(logged(L"STARTUP: Starting up in cradle!"));
    EXPECT_FALSE(Vextrel::SysSocket::watcherRunning()) << "nothing after the failed connect";
    SYSMSG_disconnect(blocker);
}

TEST_F(StartupTest, ADialogThatNeverConnectsFailsTheRunAfterTenLookupsAndCleansUp) {
    // Atomic because the hook runs on the thread that performs the start-up, not on the test's
    // own.
    std::atomic<int> pauses{0};
    Vextrel::Startup::setLookupPauseForTesting([&](std::chrono::milliseconds pause) {
        EXPECT_EQ(100ms, pause);
        ++pauses;
    });
    // "V_COMM" is there, "V_DIALOG" is not.
    uint16_t comm = 0;
    // With this node present the first wake-up succeeds, so the failure comes from the dialogue's
    // lookup alone.
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("V_COMM", 64, &comm));
    const int32_t result = onOwnThread([] {
        uint16_t id = 0;
        // The initialize step, which would connect this node, is not called here, so the thread
        // connects it before the run.
        SYSMSG_connect("V_STARTUP", 64, &id);
        return STARTUP_runVextrel();
    });
    EXPECT_EQ(-100, result);
    // Pauses lie only between lookups, so ten lookups make nine. The hook replaces the real
    // waiting, which would add up to 900 ms.
    EXPECT_EQ(9, pauses.load()) << "ten lookups, 100 ms apart";
    EXPECT_TRUE(logged(L"PMS ERROR 3 in STARTUP_sendWakeup")) << host->log->dump();
    EXPECT_TRUE(logged(L"STARTUP_wakeup -- Failed to send PMS_STARTUP_WAKEUP to Dialog.. : PMS_STATUS 3"));
    EXPECT_TRUE(logged(L"STARTUP_wakeup failed"));
    PMS_MSG_HEADER header{};
    char data[64];
    // A time-out of 0 is enough: the run has already returned, so its message must be in the
    // queue.
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_receive(comm, &header, data, 0));
    EXPECT_EQ(PMS_STARTUP_WAKEUP, header.msgType) << "V_COMM was woken first";
    // The clean-up ran: sockets and remote control stopped, the start-up node gone.
    EXPECT_FALSE(Vextrel::SysSocket::watcherRunning());
    uint16_t id = 0;
    // The thread above never disconnected this node itself, so the failed lookup shows that the
    // run's clean-up did.
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName("V_STARTUP", &id));
    SYSMSG_disconnect(comm);
}

TEST_F(StartupTest, WaitForWakeupDiscardsOtherMessagesAndReadyReachesTheStartupNode) {
    uint16_t startup = 0;
    // The test plays the start-up node here: it receives the ready message and sends the wake-up,
    // while the thread below acts as a subsystem.
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("V_STARTUP", 64, &startup));
    std::atomic<uint16_t> waiter{PMS_INVALID_ID_NUM};
    std::atomic<bool> woken{false};
    testsupport::TestThread thread("startup-wait", [&] {
        uint16_t id = 0;
        SYSMSG_connect("T_WAITER", 64, &id);
        waiter = id; // before the ready message, which lets the test go on
        EXPECT_EQ(PMS_SUCCESS, STARTUP_ready());
        // Returns only at the wake-up, so the waiter must read past whatever was queued before it.
        woken = STARTUP_waitForWakeup();
        SYSMSG_disconnect(id);
    });
    PMS_MSG_HEADER header{};
    char data[64];
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_receive(startup, &header, data, 10000));
    EXPECT_EQ(PMS_STARTUP_READY, header.msgType);
    // The thread stores its id before it sends the ready message, so once that message has arrived
    // the id is valid.
    ASSERT_NE(PMS_INVALID_ID_NUM, waiter.load());
    // Both stray messages are sent ahead of the wake-up. Sent after it, they could remain unread
    // and the log lines checked below would be missing.
    SYSMSG_send(startup, waiter, 1234, nullptr, 0, 0);
    SYSMSG_send(startup, waiter, 6012, nullptr, 0, 0);
    EXPECT_EQ(PMS_SUCCESS, STARTUP_sendWakeup(L"t_waiter")) << "names are looked up without case";
    // The result is stored when the wait returns, so the thread must have ended before it is read.
    thread.join();
    EXPECT_TRUE(woken.load());
    EXPECT_TRUE(logged(L"STARTUP_waitForWakeup -- stray message discarded -- 1234"));
    EXPECT_TRUE(logged(L"STARTUP_waitForWakeup -- stray message discarded -- 6012"));
    EXPECT_TRUE(logged(L"STARTUP_waitForWakeup -- SUCCESS"));
    SYSMSG_disconnect(startup);
}

} // namespace
