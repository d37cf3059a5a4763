// The start-up state through the real machine: the wake-up, the operator named on the command
// line or persisted, the runner's command-line package, and the next state each leads to.
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/states_start_support.h"

using namespace startstatetest;
using dialoguetest::FakeMgmt;

namespace {

class StartupStateTest : public StartStatesTest {
protected:
    void setRunnerPackage(const std::wstring& key, bool fromCommandLine) {
        TaskPackage package;
        package.primaryKey = key;
        package.spokenName = key.empty() ? L"" : L"picking";
        package.fromCommandLine = fromCommandLine;
        f->runner->setTaskPackage(package);
    }
};

// The operator's key from its name: h = h * 53 + unit over the UTF-16 units, modulo 2^32.
TEST_F(StartupStateTest, CommandLineOperatorIsLoadedWithItsHashAsKeyAndId) {
    commandLine = L"BrontheimVoice -l en_US -o abc";
    startAndWake();

    EXPECT_EQ(f->currentStateName(), L"Load operator");
    ASSERT_TRUE(f->machine->pendingOperator);
    EXPECT_EQ(f->machine->pendingOperator->getOperatorPk(), L"277766");
    EXPECT_EQ(f->machine->pendingOperator->getOperatorId(), L"277766");
    EXPECT_EQ(f->machine->pendingOperator->getOperName(), L"abc");
    EXPECT_TRUE(f->machine->startupTemplateRoute);
    EXPECT_FALSE(f->machine->startupChainActive);
    EXPECT_TRUE(f->mgmt->called("addOperator abc"));
    const std::string voo = fileText("oper.voo");
    EXPECT_NE(voo.find("OperName=abc\r\n"), std::string::npos) << voo;
    EXPECT_NE(voo.find("OperatorId=277766\r\n"), std::string::npos) << voo;
    EXPECT_NE(voo.find("OperPath=vextrel\\oper\\277766\r\n"), std::string::npos) << voo;
    EXPECT_EQ(voo.find("_OperatorPk"), std::string::npos) << voo;
}

// Each way of starting, with the wake-up first and with a power off first.
TEST_F(StartupStateTest, NextStateFollowsWhatThereIsToRestore) {
    struct Case {
        const char* what;
        const wchar_t* commandLine;
        bool persisted;
        bool runnerCommandLine;
        const wchar_t* next;
    };
    const Case cases[] = {
        {"-o", L"prog -o abc", false, false, L"Load operator"},
        {"-o before oper.voo", L"prog -o abc", true, false, L"Load operator"},
        {"oper.voo", L"prog", true, false, L"Startup Transition"},
        {"oper.voo and the runner's own package", L"prog", true, true, L"Load templates"},
        {"nothing", L"prog", false, false, L"Startup Transition"},
        {"-o as the last word", L"prog -o", false, false, L"Startup Transition"},
    };
    for (const Case& c : cases) {
        for (const bool powerOffFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (powerOffFirst ? ", 6010 first" : ", 8001 first"));
            renew();
            commandLine = c.commandLine;
            if (c.persisted)
                persistOperator(L"55", L"Jane");
            setRunnerPackage(L"T1", c.runnerCommandLine);

            f->start();
            f->post(powerOffFirst ? 6010 : 8001);
            const auto names = f->enteredStates();
            ASSERT_GE(names.size(), 2u);
            if (powerOffFirst) {
                EXPECT_EQ(names[1], L"Shutdown");
                EXPECT_FALSE(f->runner->called("loadPersistedTaskPackage"));
                continue;
            }
            EXPECT_EQ(names[1], c.next);
            EXPECT_EQ(f->runner->count("loadPersistedTaskPackage"), 1u);
            EXPECT_TRUE(f->utilities->called("setupPlatformNotifications"));
            // Without any operator the configured name is emptied.
            const bool noOperator = !c.persisted && std::wstring(c.next) != L"Load operator";
            EXPECT_EQ(f->utilities->called("setOperatorName"), noOperator);
        }
    }
}

TEST_F(StartupStateTest, PersistedOperatorBecomesCurrentAndIsAnnouncedWithATask) {
    persistOperator(L"55", L"Jane");
    setRunnerPackage(L"T1", false);
    startAndWake();

    ASSERT_TRUE(f->machine->currentOperator);
    EXPECT_EQ(f->machine->currentOperator->getOperatorPk(), L"55");
    EXPECT_EQ(f->machine->currentOperator->getOperName(), L"Jane");
    EXPECT_TRUE(f->recognizer->called("setOperator 55 1"));
    EXPECT_TRUE(f->utilities->called("completeOperatorLoad"));
    EXPECT_TRUE(f->utilities->called("speakCurrentOperator"));
    EXPECT_TRUE(f->utilities->called("refreshRecognizerTemplateExtensions"));
    EXPECT_TRUE(f->utilities->called("speakTaskNameAfterLanguageSwitch"));
    EXPECT_TRUE(f->utilities->called("disableLoggingForTaskLoad"));
    EXPECT_TRUE(f->mgmt->called("sendTerminalProperties 0 TaskPkgName=picking,TaskPkgPk=T1"));
    EXPECT_FALSE(f->machine->startupTemplateRoute);
}

TEST_F(StartupStateTest, PersistedOperatorWithoutATaskIsNotAnnounced) {
    persistOperator(L"55", L"Jane");
    setRunnerPackage(L"", false);
    startAndWake();

    EXPECT_FALSE(f->utilities->called("speakCurrentOperator"));
    EXPECT_FALSE(f->utilities->called("speakTaskNameAfterLanguageSwitch"));
    EXPECT_TRUE(f->mgmt->called("sendTerminalProperties 0 TaskPkgName=,TaskPkgPk="));
}

TEST_F(StartupStateTest, RunnerCommandLinePackageGoesThroughTheTemplatesToTheTransition) {
    persistOperator(L"55", L"Jane");
    setRunnerPackage(L"T1", true);
    startAndWake();

    // An empty vocabulary: the template load ends at once and follows the start-up route.
    const auto names = f->enteredStates();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[1], L"Load templates");
    EXPECT_EQ(names[2], L"Startup Transition");
    // Only the template load announces the operator, not start-up as well.
    EXPECT_EQ(f->utilities->count("speakCurrentOperator"), 1u);
    EXPECT_FALSE(f->machine->startupTemplateRoute);
}

TEST_F(StartupStateTest, OnlyAPoweredTerminalRestartsAConfiguredTask) {
    for (const int status : {0, 1, 4}) {
        SCOPED_TRACE(status);
        renew();
        f->utilities->setResult("getTerminalStatus", status);
        startAndWake();
        EXPECT_EQ(f->utilities->called("restartTaskIfConfigured"), status == 1);
    }
}

TEST_F(StartupStateTest, WakeUpIsWaitedForAndKeptForLaterEntries) {
    f->start();
    f->post(3007);
    f->post(1234);
    EXPECT_EQ(f->currentStateName(), L"Startup");
    EXPECT_FALSE(f->runner->called("loadPersistedTaskPackage"));
    EXPECT_TRUE(f->machine->startupChainActive);
    EXPECT_TRUE(f->logger->has(L"WARN Unhandled message in startup state handler: 1234"));
    EXPECT_FALSE(logged(L"handler: 3007"));

    f->post(8001);
    EXPECT_EQ(f->runner->count("loadPersistedTaskPackage"), 1u);
    // A voice load that interrupted start-up comes back here: the work runs again at once.
    f->enter(VoiceClientStartupState::instance());
    EXPECT_EQ(f->runner->count("loadPersistedTaskPackage"), 2u);
    EXPECT_NE(f->currentStateName(), L"Startup");
}

// A new headset whose operator may need another voice: start-up waits for that voice check and
// runs when it comes back, without another wake-up.
TEST_F(StartupStateTest, NewHeadsetAtWakeUpRunsItsVoiceCheckFirst) {
    f->utilities->setHeadsetAddress("headset-A");
    f->start();
    f->utilities->setHeadsetAddress("headset-B");
    f->utilities->setResult("isHeadsetVoiceCheckNeeded", 1);
    f->post(8001);
    EXPECT_EQ(f->currentStateName(), L"Auto voice load");
    EXPECT_FALSE(f->runner->called("loadPersistedTaskPackage"));
    EXPECT_TRUE(f->machine->startupChainActive);

    // No association for that headset: back to start-up, whose work now runs at once.
    ASSERT_TRUE(f->mgmt->complete("getOperConfigByHeadsetId", FakeMgmt::configReply(9, {})));
    const auto names = f->enteredStates();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[2], L"Startup");
    EXPECT_EQ(names[3], L"Startup Transition");
    EXPECT_EQ(f->runner->count("loadPersistedTaskPackage"), 1u);
}

// A wireless headset to confirm at wake-up: once the operator has reacted, start-up's work runs,
// whichever way the confirmation ends, also when a headset search started from it ends.
TEST_F(StartupStateTest, HeadsetConfirmationAtWakeUpComesBackToStartup) {
    struct Case {
        bool searchStarted; // 6034 while confirming: the pairing state ends it
        uint16_t ending;
    };
    for (const Case c :
         {Case{false, 6000}, Case{false, 1013}, Case{false, 3013}, Case{true, 6032}, Case{true, 6033}}) {
        SCOPED_TRACE(c.ending);
        renew();
        f->utilities->setResult("getAudioInterfaceValue", 101);
        f->utilities->setResult("needsHeadsetConfirmation", 1);
        f->start();
        f->post(8001);
        ASSERT_EQ(f->currentStateName(), L"WirelessHeadsetConfirmation");
        if (c.searchStarted) {
            f->post(6034);
            ASSERT_EQ(f->currentStateName(), L"PairingWirelessHeadset");
        }
        EXPECT_FALSE(f->runner->called("loadPersistedTaskPackage"));

        f->utilities->setResult("needsHeadsetConfirmation", 0);
        f->clearRecords();
        f->post(c.ending);
        const auto names = f->enteredStates();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[0], L"Startup");
        EXPECT_EQ(names[1], L"Startup Transition");
        EXPECT_EQ(f->runner->count("loadPersistedTaskPackage"), 1u);
        EXPECT_FALSE(f->machine->startupChainActive);
    }
}

} // namespace
