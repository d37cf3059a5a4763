// Load and cancel messages through the real park store: a second load of a kind fails the older
// pending item, a task-load command during a load started by the terminal is taken over only for
// the task being loaded, cancels drop pending items and only log for current ones, and messages
// whose token holds no item of their kind change nothing.
#include "LoadableModules/VextrelIPM/VoiceClient/tests/LoadsTestSupport.h"

#include <functional>

namespace {

const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

using loadstest::LoadsTest;
using loadstest::operatorItem;
using loadstest::taskItem;
using loadstest::voiceItem;

class LoadMessages : public LoadsTest {};

// The three kinds side by side: what a store reports and how the pending item is asked for.
struct Kind {
    const char* name;
    uint16_t loadType;
    uint16_t cancelType;
    int32_t pendingStatus;
    int32_t failedStatus;
    // Parks a new item of the kind; its status is read through the returned function.
    std::function<std::pair<std::any, std::function<int32_t()>>(const std::string&)> make;
    std::function<bool(VoiceClientLoadRequests&)> isPending;
    std::wstring twoPendingLine;
};

std::vector<Kind> kinds() {
    return {
        {"operator", 1001, 1071, 65, 9,
         [](const std::string& name) {
             auto item = operatorItem(name, 12);
             return std::make_pair(std::any(item),
                                   std::function<int32_t()>([item] { return item->getLoadStatus(); }));
         },
         [](VoiceClientLoadRequests& l) { return l.isOperatorLoadPending(); },
         L"DIALOG: Can't have two pending operator loads at once.Failing a pending operator load for "
         L"operator: "},
        {"task", 1002, 1019, 64, 5,
         [](const std::string& name) {
             auto item = taskItem(name, 12);
             return std::make_pair(std::any(item),
                                   std::function<int32_t()>([item] { return item->getLoadStatus(); }));
         },
         [](VoiceClientLoadRequests& l) { return l.isTaskLoadPending(); },
         L"DIALOG: Can't have two pending task loads at once.Failing a pending task load for task: "},
        {"voice", 1073, 1072, 83, 82,
         [](const std::string& name) {
             auto item = voiceItem(name);
             return std::make_pair(std::any(item),
                                   std::function<int32_t()>([item] { return item->getLoadStatus(); }));
         },
         [](VoiceClientLoadRequests& l) { return l.isVoiceModuleLoadPending(); },
         L"DIALOG: Can't have two pending voice loads at once.Failing a pending voice load for voice: "},
    };
}

TEST_F(LoadMessages, SecondLoadOfAKindFailsTheOlderPendingItem) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        SetUp();
        // The management server names the items: the log line shows the name escaped.
        const auto [first, firstStatus] = kind.make("Anna\r\n\x1b[2Jforged");
        post(kind.loadType, first);
        EXPECT_EQ(firstStatus(), kind.pendingStatus);
        EXPECT_TRUE(kind.isPending(*loads));

        const auto [second, secondStatus] = kind.make("Bert");
        post(kind.loadType, second);
        EXPECT_EQ(firstStatus(), kind.failedStatus);
        EXPECT_EQ(secondStatus(), kind.pendingStatus);
        EXPECT_TRUE(kind.isPending(*loads));
        EXPECT_TRUE(debugSaid(kind.twoPendingLine + L"Anna\\r\\n\\x1B[2Jforged"))
            << testing::PrintToString(debugLines());

        // The pending one is the second: cancelling it leaves nothing pending.
        post(kind.cancelType, second);
        EXPECT_EQ(secondStatus(), 56);
        EXPECT_FALSE(kind.isPending(*loads));
        TearDown();
    }
}

TEST_F(LoadMessages, TwoOperatorLoadsStartTheSecond) {
    const auto anna = operatorItem("Anna", 11);
    const auto bert = operatorItem("B\xc3\xa9rt", 12);
    post(1001, anna);
    post(1001, bert);
    EXPECT_EQ(anna->getLoadStatus(), 9);
    EXPECT_EQ(bert->getLoadStatus(), 65);
    EXPECT_TRUE(debugSaid(L"DIALOG: Stored Operator Load AI for operator: B\u00e9rt"));

    ASSERT_TRUE(loads->isOperatorLoadPending());
    const Operator started = loads->startOperatorLoad();
    EXPECT_EQ(started.getActionItem(), bert);
    EXPECT_EQ(started.getOperatorPk(), L"12");
    EXPECT_EQ(started.getOperName(), L"B\u00e9rt");
    EXPECT_FALSE(loads->isOperatorLoadPending());
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Dialog: Started Oper-Load thread for action item: 7"));

    // A cancel of the running load only logs.
    post(1071, bert);
    EXPECT_EQ(bert->getLoadStatus(), 65);
    EXPECT_TRUE(debugSaid(
        L"DIALOG: Can't cancel a pending operator load for operator: B\u00e9rt because it's in progress"));

    loads->completeOperatorLoad();
    EXPECT_TRUE(loads->isOperatorLoaded());
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
}

TEST_F(LoadMessages, TaskLoadCommandDuringATerminalLoadIsTakenOverOnlyForItsTask) {
    struct Case {
        const char* name;
        int32_t phase;
        std::wstring beingLoaded; // what the load-task state reports
        std::wstring taskToLoad;  // "TaskToLoad", which may hold an older task's key
        int32_t itemPk;
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"same task", VoiceClientUtilities::PHASE_TASK_LOAD, L"42", L"", 42, true},
        {"key with a suffix", VoiceClientUtilities::PHASE_TASK_LOAD, L"42abc", L"", 42, true},
        {"configured key only", VoiceClientUtilities::PHASE_TASK_LOAD, L"", L"42", 42, false},
        {"other task", VoiceClientUtilities::PHASE_TASK_LOAD, L"42", L"", 41, false},
        {"no key known", VoiceClientUtilities::PHASE_TASK_LOAD, L"", L"", 0, false},
        {"not loading", VoiceClientUtilities::PHASE_STARTUP, L"42", L"42", 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        phase = c.phase;
        taskBeingLoaded = c.beingLoaded;
        if (!c.taskToLoad.empty())
            put(L"TaskToLoad", c.taskToLoad);
        const auto item = taskItem("Picking", c.itemPk);
        post(1002, item);
        if (c.adopted) {
            EXPECT_EQ(loads->getCurrentTaskLoadItem(), item);
            EXPECT_EQ(item->getLoadStatus(), -1);
            EXPECT_FALSE(loads->isTaskLoadPending());
            EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
            // The load's outcome goes to the adopted item.
            loads->completeTaskLoad(VoiceClientTaskPackage());
            EXPECT_EQ(item->getLoadStatus(), 4);
            EXPECT_TRUE(mgmt->messages.empty());
        } else {
            EXPECT_EQ(loads->getCurrentTaskLoadItem(), nullptr);
            EXPECT_EQ(item->getLoadStatus(), 64);
            EXPECT_TRUE(loads->isTaskLoadPending());
            EXPECT_EQ(terminalValue(L"PendingTaskLoad"), L"1");
            EXPECT_TRUE(debugSaid(L"DIALOG: Stored Harborstaple Task Load Info for task: Picking"));
            // The terminal's own load still ends without an item.
            loads->completeTaskLoad(VoiceClientTaskPackage());
            EXPECT_EQ(item->getLoadStatus(), 64);
            EXPECT_EQ(mgmt->messages, std::vector<int32_t>{4});
        }
        TearDown();
    }
}

TEST_F(LoadMessages, TaskLoadCommandWhileAnItemLoadRunsWaitsWithoutTouchingTheFlag) {
    const auto running = taskItem("Picking", 1);
    post(1002, running);
    ASSERT_EQ(loads->startTaskLoad().getActionItem(), running);
    loads->beginTaskLoad();
    ASSERT_EQ(terminalValue(L"PendingTaskLoad"), L"0");

    // Idle again before the outcome (the load state left): a new command waits.
    phase = VoiceClientUtilities::PHASE_STARTUP;
    const auto next = taskItem("Putaway", 2);
    post(1002, next);
    EXPECT_EQ(next->getLoadStatus(), 64);
    EXPECT_EQ(terminalValue(L"PendingTaskLoad"), L"0");
    EXPECT_TRUE(loads->isTaskLoadPending());
    // In the charger only the running load keeps it from starting.
    eventtest::setPowerState(TermInCharger);
    EXPECT_FALSE(loads->canStartTaskLoad());

    // Cancelling the running item only logs; the pending one is dropped with 56.
    post(1019, running);
    EXPECT_EQ(running->getLoadStatus(), 64);
    EXPECT_TRUE(
        debugSaid(L"DIALOG: Can't cancel a pending task load for task: Picking because it's in progress"));
    post(1019, next);
    EXPECT_EQ(next->getLoadStatus(), 56);
    EXPECT_FALSE(loads->isTaskLoadPending());
}

TEST_F(LoadMessages, CancelOfAPendingTaskLoadClearsTheTaskKeysOnlyOutsideALoad) {
    for (const int32_t cancelPhase :
         {VoiceClientUtilities::PHASE_STARTUP, VoiceClientUtilities::PHASE_TASK_LOAD}) {
        SCOPED_TRACE(cancelPhase);
        SetUp();
        put(L"TaskToLoad", L"17");
        put(L"TaskToLoadSpokenName", L"picking");
        put(L"TmgrGroupDefaultTaskName", L"Default");
        const auto item = taskItem("Picking", 5);
        post(1002, item);
        ASSERT_EQ(terminalValue(L"PendingTaskLoad"), L"1");

        phase = cancelPhase;
        post(1019, item);
        EXPECT_EQ(item->getLoadStatus(), 56);
        EXPECT_EQ(terminalValue(L"PendingTaskLoad"), L"0");
        EXPECT_FALSE(loads->isTaskLoadPending());
        EXPECT_TRUE(debugSaid(L"DIALOG: Cancelling a pending task load for task: Picking"));
        const bool cleared = cancelPhase != VoiceClientUtilities::PHASE_TASK_LOAD;
        EXPECT_EQ(terminalValue(L"TaskToLoad"), cleared ? L"" : L"17");
        EXPECT_EQ(terminalValue(L"TaskToLoadSpokenName"), cleared ? L"" : L"picking");
        EXPECT_EQ(terminalValue(L"TmgrGroupDefaultTaskName"), cleared ? L"" : L"Default");
        TearDown();
    }
}

TEST_F(LoadMessages, CancelOfAnItemNeitherPendingNorCurrentChangesNothing) {
    const auto pendingVoice = voiceItem("VoiceModule_en.module");
    post(1073, pendingVoice);
    const auto stranger = voiceItem("VoiceModule_de.module");
    post(1072, stranger);
    EXPECT_EQ(stranger->getLoadStatus(), -1);
    EXPECT_EQ(pendingVoice->getLoadStatus(), 83);
    EXPECT_TRUE(loads->isVoiceModuleLoadPending());
}

TEST_F(LoadMessages, TokensWithoutAnItemOfTheKindChangeNothing) {
    const auto pending = operatorItem("Anna", 1);
    post(1001, pending);

    // A task item under an operator-load message stays parked for its owner.
    const auto task = taskItem("Picking", 3);
    const int32_t token = PMS_Park(std::any(task));
    postToken(1001, &token, sizeof(token));
    EXPECT_EQ(pending->getLoadStatus(), 65);
    EXPECT_EQ(task->getLoadStatus(), -1);
    EXPECT_EQ(PMS_UnparkAs<std::shared_ptr<Vextrel::LoadTaskActionItem>>(token), task);

    // An unknown token, and a body too short for one.
    const int32_t unknown = 4999;
    postToken(1001, &unknown, sizeof(unknown));
    const uint16_t shortBody = 1;
    postToken(1002, &shortBody, sizeof(shortBody));
    postToken(1073, nullptr, 0);
    EXPECT_EQ(pending->getLoadStatus(), 65);
    EXPECT_TRUE(loads->isOperatorLoadPending());
    EXPECT_FALSE(loads->isTaskLoadPending());
    EXPECT_FALSE(loads->isVoiceModuleLoadPending());
}

TEST_F(LoadMessages, RemoteTaskLoadCommandUsesTheGroupDefaultTask) {
    const int32_t unused = 0;
    postToken(1003, &unused, sizeof(unused));
    EXPECT_FALSE(loads->isTaskLoadPending());
    EXPECT_EQ(terminalValue(L"TaskToLoad"), L"<none>");

    put(L"TmgrGroupDefaultTaskName", L"Replenish");
    postToken(1003, &unused, sizeof(unused));
    EXPECT_TRUE(loads->isTaskLoadPending());
    EXPECT_EQ(terminalValue(L"TaskToLoad"), L"Replenish");
    EXPECT_TRUE(debugSaid(L"DIALOG: Stored Remote Task Load Info for task: Replenish"));
}

TEST_F(LoadMessages, StaleDialogProcessingFlagIsClearedOnlyWithoutCurrentItems) {
    const PMS_MSG_HEADER header{0xFFFF, 1, 6000, 0, 0};
    COMM_setDialogProcessingActionItem(true);
    loads->clearStaleDialogProcessingFlag(&header, nullptr);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);

    post(1073, voiceItem("VoiceModule_en.module"));
    const VoiceModule module = loads->startVoiceModuleLoad();
    loads->beginVoiceModuleLoad(module);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
    loads->clearStaleDialogProcessingFlag(&header, nullptr);
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 1);
    loads->completeVoiceModuleLoad();
    EXPECT_EQ(COMM_isDialogProcessingActionItem(), 0);
}

} // namespace
