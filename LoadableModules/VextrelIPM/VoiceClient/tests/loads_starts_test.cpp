// Starting and ending loads: when each kind may start (dialogue phase, power state, DC power,
// headset pairing), the task package a start builds from an item, from the configuration or from
// flash after a task restart, the outcome reported to the item or to the server, and the starts
// refused while an earlier item was not cleared.
#include "LoadableModules/VextrelIPM/VoiceClient/tests/LoadsTestSupport.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"

#include <fstream>

namespace {

// Bound once at namespace scope, so the call to processDataRoot() is made a single time for the
// process and not again for each test.
const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

using loadstest::LoadsTest;
using loadstest::operatorItem;
using loadstest::taskItem;
using loadstest::voiceItem;

class LoadStarts : public LoadsTest {};

// Each row sets up one situation and asks the canStart method of its own kind. The rows pin down
// where the kinds differ: a second task is refused while one loads but a second operator is not, a
// voice module in the charger may start on air but a task may not, and a missing item is a reason
// for refusal only in a voice row.
TEST_F(LoadStarts, WhenEachKindMayStart) {
    enum What { TASK, OPERATOR, VOICE, PROFILE };
    // The rows below are positional. After the power state come dc, pending, current, pairing,
    // allowOutOfCharger and expected. "task on DC power, idle" reads true, false, false, false, 0,
    // true: DC power is on, no item is pending, and the start is still allowed. A member inserted
    // in the middle shifts the meaning of each row.
    struct Case {
        const char* name;
        What what;
        int32_t phase;
        uint32_t power;
        bool dc = false;
        bool pending = true;  // an item of the kind is pending
        bool current = false; // an item of the kind is being loaded
        bool pairing = false; // a wireless headset pairing runs
        // Written to the configuration only when it is not 0, so the rows with 0 run with the
        // parameter left as SetUp leaves it.
        int allowOutOfCharger = 0;
        bool expected = false;
    };
    // The rows called idle run in the startup phase; there is no separate idle phase in this
    // table.
    constexpr int32_t IDLE = VoiceClientUtilities::PHASE_STARTUP;
    constexpr int32_t TASK_LOAD = VoiceClientUtilities::PHASE_TASK_LOAD;
    constexpr int32_t OPER = VoiceClientUtilities::PHASE_OPERATOR;
    constexpr int32_t ON_AIR = VoiceClientUtilities::PHASE_ON_AIR;
    constexpr int32_t VOICE_LOAD = VoiceClientUtilities::PHASE_VOICE_LOAD;
    // The voice and profile rows keep the power sources apart. In the charger both kinds may start
    // on air. On DC power a voice load is refused on air. With the out-of-charger setting at 1, a
    // voice load on a sleeping terminal may start on air, while a profile load on a terminal that
    // is on may start when idle but not on air.
    const std::vector<Case> cases = {
        {"task in charger, idle", TASK, IDLE, TermInCharger, false, true, false, false, 0, true},
        {"task in charger, on air", TASK, ON_AIR, TermInCharger, false, true, false, false, 0, false},
        {"task while another loads", TASK, IDLE, TermInCharger, false, true, true, false, 0, false},
        {"task while pairing", TASK, IDLE, TermInCharger, false, true, false, true, 0, false},
        {"task on DC power, idle", TASK, IDLE, TermOn, true, false, false, false, 0, true},
        {"task on DC power, loading", TASK, TASK_LOAD, TermOn, true, false, false, false, 0, false},
        {"task on battery", TASK, IDLE, TermOn, false, true, false, false, 0, false},
        {"operator in charger", OPERATOR, IDLE, TermInCharger, false, true, false, false, 0, true},
        {"operator while one loads", OPERATOR, IDLE, TermInCharger, false, true, true, false, 0, true},
        {"operator while pairing", OPERATOR, IDLE, TermInCharger, false, true, false, true, 0, false},
        {"operator on DC power", OPERATOR, IDLE, TermOn, true, true, false, false, 0, true},
        {"operator on battery", OPERATOR, IDLE, TermOn, false, true, false, false, 0, false},
        {"voice without item", VOICE, IDLE, TermInCharger, false, false, false, false, 0, false},
        {"voice in charger, on air", VOICE, ON_AIR, TermInCharger, false, true, false, false, 0, true},
        {"voice during a task load", VOICE, TASK_LOAD, TermInCharger, false, true, false, false, 0, false},
        {"voice during an operator step", VOICE, OPER, TermInCharger, false, true, false, false, 0, false},
        {"voice during a voice load", VOICE, VOICE_LOAD, TermInCharger, false, true, false, false, 0, false},
        {"voice while pairing", VOICE, IDLE, TermInCharger, false, true, false, true, 0, false},
        {"voice asleep, allowed out of charger", VOICE, ON_AIR, TermSleep, false, true, false, false, 1,
         true},
        {"voice asleep", VOICE, IDLE, TermSleep, false, true, false, false, 0, false},
        {"voice asleep on DC power, idle", VOICE, IDLE, TermSleep, true, true, false, false, 0, true},
        {"voice on DC power, on air", VOICE, ON_AIR, TermOn, true, true, false, false, 0, false},
        {"profile in charger, on air", PROFILE, ON_AIR, TermInCharger, false, false, false, false, 0, true},
        {"profile during a task load", PROFILE, TASK_LOAD, TermInCharger, false, false, false, false, 0,
         false},
        {"profile while pairing", PROFILE, IDLE, TermInCharger, false, false, false, true, 0, false},
        {"profile allowed out of charger, idle", PROFILE, IDLE, TermOn, false, false, false, false, 1, true},
        {"profile allowed out of charger, on air", PROFILE, ON_AIR, TermOn, false, false, false, false, 1,
         false},
        {"profile on DC power, idle", PROFILE, IDLE, TermOn, true, false, false, false, 0, true},
        {"profile on battery", PROFILE, IDLE, TermOn, false, false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because the rows share one test body, while gtest runs SetUp and TearDown
        // only once around it. Without a reset per row the results would leak: "profile on
        // battery" differs from "profile allowed out of charger, idle" only in the setting, and
        // would be allowed if the earlier 1 survived.
        SetUp();
        // The running item has to be made before the pending one. The start takes the first item
        // and makes it current, so the item posted afterwards stays pending beside it.
        if (c.current) {
            if (c.what == TASK) {
                post(1002, taskItem("Running", 1));
                loads->startTaskLoad();
            } else {
                // Only task and operator rows set current, so this branch serves the operator
                // alone.
                post(1001, operatorItem("Running", 1));
                loads->startOperatorLoad();
            }
        }
        // Profile rows leave pending false; there is no item to post for that kind.
        if (c.pending) {
            if (c.what == TASK)
                post(1002, taskItem("Picking", 2));
            else if (c.what == OPERATOR)
                post(1001, operatorItem("Anna", 2));
            else if (c.what == VOICE)
                post(1073, voiceItem("VoiceModule_en.module"));
        }
        if (c.allowOutOfCharger)
            put(L"EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", std::to_wstring(c.allowOutOfCharger));
        // Set after the items are posted and started, so the preparation above runs under the
        // fixture's own phase and power, and only the query below sees the values of the row.
        phase = c.phase;
        dcPower = c.dc;
        pairing = c.pairing;
        eventtest::setPowerState(c.power);
        switch (c.what) {
        case TASK:
            EXPECT_EQ(loads->canStartTaskLoad(), c.expected);
            break;
        case OPERATOR:
            EXPECT_EQ(loads->canStartOperatorLoad(), c.expected);
            break;
        case VOICE:
            EXPECT_EQ(loads->canStartVoiceModuleLoad(), c.expected);
            break;
        case PROFILE:
            EXPECT_EQ(loads->canStartProfileLoad(), c.expected);
            break;
        }
        // A pending confirmation of a new headset refuses the same as a running pairing.
        if (c.pairing) {
            // Pairing is switched off first, so that the confirmation is the only thing left that
            // can cause the refusal. Task rows ask canStartTaskLoad() again; rows of the other
            // kinds ask canStartProfileLoad().
            pairing = false;
            confirming = true;
            EXPECT_FALSE(c.what == TASK ? loads->canStartTaskLoad() : loads->canStartProfileLoad());
        }
        TearDown();
    }
}

TEST_F(LoadStarts, TaskPackageFromAnItem) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so the wide names checked below also prove the
    // conversion. 731 comes back as the package's key, and 12 is the number that the log line
    // gives for the action item.
    post(1002, taskItem("Picking \xc3\xa9", 731, 12));
    const VoiceClientTaskPackage package = loads->startTaskLoad();
    EXPECT_EQ(package.getFromActionItem(), VoiceClientTaskPackage::FROM_ACTION_ITEM);
    ASSERT_NE(package.getActionItem(), nullptr);
    // Compares pointers: the package carries the very item that the loads object keeps as current,
    // so a status set through either one reaches the same object.
    EXPECT_EQ(package.getActionItem(), loads->getCurrentTaskLoadItem());
    EXPECT_EQ(package.getPk(), L"731");
    EXPECT_EQ(package.getName(), L"Picking \u00e9");
    EXPECT_EQ(package.getSpokenName(), L"Picking \u00e9 spoken");
    // Besides filling the package, the start stores the key and the spoken name in the
    // configuration and raises the dialogue-processing flag.
    EXPECT_EQ(terminalValue(L"TaskToLoad"), L"731");
    EXPECT_EQ(terminalValue(L"TaskToLoadSpokenName"), L"Picking \u00e9 spoken");
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Dialog: Started Task-Load for action item: 12"));
}

TEST_F(LoadStarts, TaskPendingFromTheConfigurationAlone) {
    EXPECT_FALSE(loads->isTaskLoadPending());
    // Written in lower case on purpose: the reads below find it as the pending flag, which shows
    // that the case of a parameter name does not matter.
    put(L"pendingtaskload", L"1");
    EXPECT_TRUE(DIALOG_readPendingTaskLoad());
    EXPECT_TRUE(loads->isTaskLoadPending());
    DIALOG_setPendingTaskLoad(false);
    EXPECT_FALSE(loads->isTaskLoadPending());

    // A value that cannot be read is reported and reads as no pending load.
    put(L"PendingTaskLoad", L"99999999999");
    // 99999999999 is beyond the largest signed 32-bit number, 2147483647. The read must neither
    // throw nor hand back a shortened value that would look like a pending load.
    EXPECT_FALSE(DIALOG_readPendingTaskLoad());
    const auto lines = debugLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::wstring& line) {
                               // Only the beginning of the assertion text is compared, up to the
                               // word LINE, so the test does not depend on where the assertion
                               // stands in its source.
                               return line.starts_with(
                                   L"FLDBUG ASSERT : cfgStat == CONFIG_SUCCESS || cfgStat == "
                                   L"PARAM_NOT_FOUND : FILE VoiceClient\\VoiceClientUtilities "
                                   L"LINE ");
                           }),
              lines.end())
        << testing::PrintToString(lines);

    // With no item the package is put together from two sources: the key 88 comes from the
    // requested package, the spoken name from the configuration. The name has no source of its own
    // here and takes the spoken name.
    VoiceClientTaskPackage requested;
    requested.setPk(L"88");
    loads->requestTaskLoad(requested);
    EXPECT_TRUE(loads->isTaskLoadPending());
    put(L"TaskToLoadSpokenName", L"Loading dock");
    const VoiceClientTaskPackage package = loads->startTaskLoad();
    EXPECT_EQ(package.getFromActionItem(), VoiceClientTaskPackage::FROM_NONE);
    EXPECT_EQ(package.getActionItem(), nullptr);
    EXPECT_EQ(package.getPk(), L"88");
    EXPECT_EQ(package.getSpokenName(), L"Loading dock");
    EXPECT_EQ(package.getName(), L"Loading dock");
}

TEST_F(LoadStarts, RestartTaskIfConfigured) {
    // A restart needs three things at once: RestartTask set to 1, no load pending yet, and a key
    // from the runner that is not empty. Whether the next start then reads from flash is a second
    // decision, made from the enable parameter and the presence of the zip. That is why "flash
    // disabled" and "flash copy missing" still restart, but with origin FROM_NONE.
    struct Case {
        const char* name;
        const wchar_t* restartTask; // "RestartTask"; null leaves it out
        // Leaving the parameter out counts as enabled: "restart from flash" has null here and
        // still ends with FROM_PENDING_TASK_LOAD. Only the row with 0 turns it off.
        const wchar_t* fromFlash;   // "RestartTaskFromFlashEnable"; null leaves it out
        bool alreadyPending;
        std::wstring runnerKey;
        bool taskZipInFlash;
        bool restarted;
        int32_t origin; // of the next task load
    };
    const std::vector<Case> cases = {
        {"not configured", nullptr, nullptr, false, L"17", true, false, VoiceClientTaskPackage::FROM_NONE},
        {"restart from flash", L"1", nullptr, false, L"17", true, true,
         VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD},
        {"flash copy missing", L"1", nullptr, false, L"17", false, true, VoiceClientTaskPackage::FROM_NONE},
        {"flash disabled", L"1", L"0", false, L"17", true, true, VoiceClientTaskPackage::FROM_NONE},
        {"load already pending", L"1", nullptr, true, L"17", true, false, VoiceClientTaskPackage::FROM_NONE},
        {"runner holds no task", L"1", nullptr, false, L"", true, false, VoiceClientTaskPackage::FROM_NONE},
        {"other value", L"2", nullptr, false, L"17", true, false, VoiceClientTaskPackage::FROM_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.restartTask)
            put(L"RestartTask", c.restartTask);
        if (c.fromFlash)
            put(L"RestartTaskFromFlashEnable", c.fromFlash);
        if (c.alreadyPending)
            DIALOG_setPendingTaskLoad(true);
        // The stream is a temporary, so the file is written and closed by the end of the
        // statement, before the restart looks for it. Its content is just three letters; the flash
        // origin expected below therefore rests on the file being there, not on a readable
        // archive.
        if (c.taskZipInFlash)
            std::ofstream(flash / "task.zip") << "zip";
        runnerTaskPk = c.runnerKey;
        runnerTaskSpokenName = L"picking";

        loads->restartTaskIfConfigured();
        EXPECT_EQ(debugSaid(L"EVCTRL:  Restarting Task"), c.restarted);
        EXPECT_EQ(terminalValue(L"TaskToLoad"), c.restarted ? L"17" : L"<none>");
        EXPECT_EQ(loads->isTaskLoadPending(), c.restarted || c.alreadyPending);

        // No item was posted, so the origin reported here comes from the restart decision alone.
        const VoiceClientTaskPackage package = loads->startTaskLoad();
        EXPECT_EQ(package.getFromActionItem(), c.origin);
        EXPECT_EQ(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Next task load reading from flash."),
                  c.origin == VoiceClientTaskPackage::FROM_PENDING_TASK_LOAD);
        if (c.restarted) {
            EXPECT_EQ(package.getPk(), L"17");
            EXPECT_EQ(package.getSpokenName(), L"picking");
        }
        // The flag lives until that one start.
        EXPECT_FALSE(loads->isRestartFromFlash());
        // The start above used up the restart flag, so a second start no longer names the flash as
        // its source. If the flag stayed, a later load would be served from the old copy.
        EXPECT_EQ(loads->startTaskLoad().getFromActionItem(), VoiceClientTaskPackage::FROM_NONE);
        TearDown();
    }
}

// The running task is left to the load-task state: a load that fails before the runner takes the
// new package keeps it.
TEST_F(LoadStarts, BeginPreparesATaskLoad) {
    // Both flags are first set to the opposite of what is expected, so the checks fail if the
    // begin leaves one of them untouched.
    loads->setOperatorLoaded(true);
    DIALOG_setPendingTaskLoad(true);
    loads->beginTaskLoad();
    EXPECT_EQ(runner->unloads, 0);
    EXPECT_FALSE(loads->isOperatorLoaded());
    EXPECT_EQ(terminalValue(L"PendingTaskLoad"), L"0");
    // Compares the whole list, so a further callback made by the begin would fail the test as
    // well.
    EXPECT_EQ(calls, std::vector<std::wstring>{L"enableLogging"});
}

TEST_F(LoadStarts, OutcomeGoesToTheItemOrToTheServer) {
    // Completed with an item.
    post(1002, taskItem("Picking", 5));
    const VoiceClientTaskPackage fromItem = loads->startTaskLoad();
    // Held in a local pointer because completing the load drops the current item; the status can
    // then still be read from it.
    const auto item = fromItem.getActionItem();
    // Differs from the item's "Picking spoken" so that the completion line shows which one it
    // uses: the package's name is logged, and this parameter is emptied.
    put(L"TaskToLoadSpokenName", L"picking");
    VoiceClientTaskPackage loaded = fromItem;
    loaded.setMd5(L"00112233445566778899aabbccddeeff");
    loads->completeTaskLoad(loaded);
    EXPECT_EQ(item->getLoadStatus(), 4);
    EXPECT_EQ(loads->getCurrentTaskLoadItem(), nullptr);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
    EXPECT_TRUE(mgmt->messages.empty());
    EXPECT_EQ(terminalValue(L"TaskToLoadSpokenName"), L"");
    const std::wstring done = L"Task load complete. Task spoken name: <Picking spoken>";
    // The order is part of the check: the checksum is reported first, then serial logging is
    // applied, then logging is disabled, and the completion line is the last call.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"md5 00112233445566778899aabbccddeeff",
                                                L"applySerialLogging", L"disableLogging", L"debug " + done}));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Finished with task load.  Loading operator."));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, done));

    // Completed without an item, spoken name empty.
    loads->completeTaskLoad(VoiceClientTaskPackage());
    // The same 4 that the item received as its status above now goes to the management service,
    // because no item is current.
    EXPECT_EQ(mgmt->messages, std::vector<int32_t>{4});
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Task load complete. Task spoken name is NULL"));

    // Failed: the number goes to the item, or to the server without one; the runner's task stays.
    post(1002, taskItem("Putaway", 6));
    const auto failing = loads->startTaskLoad().getActionItem();
    loads->finishTaskLoad(5);
    EXPECT_EQ(failing->getLoadStatus(), 5);
    EXPECT_EQ(loads->getCurrentTaskLoadItem(), nullptr);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
    // The item was released by the failure before, so this number has no item to go to. The list
    // then holds 4 and 57 but not 5, since 5 went to the item alone.
    loads->finishTaskLoad(57);
    EXPECT_EQ(mgmt->messages, (std::vector<int32_t>{4, 57}));

    // Without a management service nothing is sent; the load still ends.
    mgmt.reset();
    // Raised by hand because no load is running; otherwise the check below would pass without
    // finishTaskLoad() lowering anything.
    COMM_setDialogProcessingActionItem(true);
    loads->finishTaskLoad(5);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
    EXPECT_EQ(runner->unloads, 0);
}

TEST_F(LoadStarts, StartWhileTheEarlierItemIsStillCurrentFailsBoth) {
    // Each row gives the steps as functions so that operator and voice run through the same
    // checks: store leaves one item current and a second pending, start then has to throw, and
    // both items must carry the number in failed, 9 for the operator and 82 for voice.
    struct Case {
        const char* name;
        std::function<void()> store;
        std::function<void()> start;
        std::function<int32_t()> firstStatus;
        std::function<int32_t()> secondStatus;
        int32_t failed;
        std::string text;
        std::function<bool()> pending;
    };
    // Declared outside the table because the functions capture them by reference. They are null
    // while the table is built and get their items only when store runs, so the status functions
    // may be called only after it.
    std::shared_ptr<Vextrel::OperatorLoadActionItem> op1, op2;
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> voice1, voice2;
    const std::vector<Case> cases = {
        {"operator",
         [&] {
             post(1001, op1 = operatorItem("Anna", 1));
             loads->startOperatorLoad();
             post(1001, op2 = operatorItem("Bert", 2));
         },
         [&] { loads->startOperatorLoad(); }, [&] { return op1->getLoadStatus(); },
         [&] { return op2->getLoadStatus(); }, 9, "Operator load action item wasn't properly cleared",
         [&] { return loads->isOperatorLoadPending(); }},
        {"voice",
         [&] {
             post(1073, voice1 = voiceItem("VoiceModule_en.module"));
             loads->startVoiceModuleLoad();
             post(1073, voice2 = voiceItem("VoiceModule_de.module"));
         },
         [&] { loads->startVoiceModuleLoad(); }, [&] { return voice1->getLoadStatus(); },
         [&] { return voice2->getLoadStatus(); }, 82, "Voice load action item wasn't properly cleared",
         [&] { return loads->isVoiceModuleLoadPending(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.store();
        // Raised by hand for the voice row, since starting a voice load does not raise it. Without
        // this the later check for 0 would prove nothing there.
        COMM_setDialogProcessingActionItem(true);
        // A try block instead of EXPECT_THROW, because the text of the exception is compared too;
        // the same text must also appear in the error log.
        try {
            c.start();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.text);
        }
        EXPECT_EQ(c.firstStatus(), c.failed);
        EXPECT_EQ(c.secondStatus(), c.failed);
        EXPECT_FALSE(c.pending());
        EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
        EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, DidaruzuDovodoro::OSIL::widen(c.text)));
        // Both are released: the next start finds nothing pending and refuses without a crash.
        EXPECT_THROW(c.start(), std::runtime_error);
        TearDown();
    }
}

TEST_F(LoadStarts, VoiceModuleFromItsItem) {
    const auto item = voiceItem("VoiceModule_en.module");
    post(1073, item);
    const VoiceModule module = loads->startVoiceModuleLoad();
    EXPECT_EQ(module.getActionItem(), item);
    EXPECT_EQ(module.getLoadPending(), VoiceModule::LOAD_FROM_ACTION_ITEM);
    EXPECT_EQ(module.getUrl(), L"http://127.0.0.1/VoiceModule_en.module");
    EXPECT_EQ(module.getMd5(), L"00112233445566778899aabbccddeeff");
    EXPECT_EQ(module.getSize(), 100);
    // The start consumes the pending item, so a second start would not load the same module twice.
    EXPECT_FALSE(loads->isVoiceModuleLoadPending());
    // The start leaves the dialogue-processing flag to the begin.
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
    loads->beginVoiceModuleLoad(module);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
    loads->clearVoiceModuleLoad();
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
    // Runs with the flag already down and no items given.
    loads->clearStaleDialogProcessingFlag(nullptr, nullptr);

    // A module of the operator (no item) leaves the flag alone.
    loads->beginVoiceModuleLoad(VoiceModule());
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
}

} // namespace
