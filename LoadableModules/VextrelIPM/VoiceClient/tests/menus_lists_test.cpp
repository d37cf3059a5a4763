// The menus that walk a list from the management service: change operator, load operator by
// number and change task, through the dialogue fixture.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/menus_support.h"

#include <gtest/gtest.h>

using namespace menustest;
using dialoguetest::FakeMgmt;
using Items = std::vector<FakeMgmt::ResponseData>;

namespace {

bool contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool hasCall(const std::vector<std::string>& calls, const std::string& fragment) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& call) { return call.find(fragment) != std::string::npos; });
}

// 6001 pressed n times.
void up(MenuFixture& m, int n) {
    for (int press = 0; press < n; ++press)
        m.f.post(UP);
}

} // namespace

// --- Change operator ---------------------------------------------------------------------------

TEST(ChangeOperatorMenu, TeamThenOperatorReachTheLoadOperatorState) {
    MenuFixture m;
    m.enterChangeOperatorMenu();
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(60)});
    EXPECT_TRUE(m.f.speak->called("startSystemBusyBeep"));
    EXPECT_EQ(m.f.advance(120000), 0) << "no countdown while the teams are fetched";

    m.clear();
    ASSERT_TRUE(m.f.mgmt->complete("getOperTeamsList",
                                   FakeMgmt::listReply(0, {{L"t1", L"Alpha", L""}, {L"t2", L"Beta", L""}})));
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(66)});
    EXPECT_TRUE(m.f.speak->called("stopPeriodicBeep"));

    m.clear();
    m.f.post(OPERATOR); // at the start: prompt and help
    up(m, 3);           // Alpha, Beta, Alpha again
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(67), sys(159), L"Alpha", L"Beta", L"Alpha"}));

    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(60)});
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperList t1"));
    ASSERT_TRUE(m.f.mgmt->complete("getOperList", FakeMgmt::listReply(0, {{L"o7", L"Olga", L"7"}})));
    m.f.post(OPERATOR); // at the start of the operators: the prompt only
    m.f.post(DOWN);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(60), sys(63), sys(64), L"Olga"}));

    m.clear();
    m.f.post(OPERATOR);
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Load operator");
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig o7"));
}

TEST(ChangeOperatorMenu, OperatorListIsIntroducedWithTheCurrentOperator) {
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        MenuFixture m;
        m.f.mgmt->mode = FakeMgmt::Mode::Synchronous;
        m.f.mgmt->setReply("getOperTeamsList", FakeMgmt::listReply(0, {{L"t1", L"Alpha", L""}}));
        m.f.mgmt->setReply("getOperList", FakeMgmt::listReply(0, {{L"o7", L"Olga", L"7"}}));
        m.f.utilities->setOperatorName(L"Jane");
        m.f.speak->setResult("isRecordedSpeechLoaded", recorded ? 1 : 0);
        m.enterChangeOperatorMenu();
        m.f.post(UP);
        m.clear();
        m.f.post(OPERATOR);
        const std::vector<std::wstring> intro = recorded
                                                    ? std::vector<std::wstring>{sys(61), L"Jane", sys(62)}
                                                    : std::vector<std::wstring>{sys(61) + L"Jane" + sys(62)};
        std::vector<std::wstring> expected{sys(60)};
        expected.insert(expected.end(), intro.begin(), intro.end());
        EXPECT_EQ(m.spoken(), expected);
        EXPECT_TRUE(m.f.utilities->called("displayTextType8 " +
                                          DidaruzuDovodoro::OSIL::narrow(sys(61) + L"Jane" + sys(62))));
    }
}

TEST(ChangeOperatorMenu, LoadByNumberTeamLeadsToTheNumberMenu) {
    MenuFixture m;
    m.enterChangeOperatorMenu();
    ASSERT_TRUE(m.f.mgmt->complete("getOperTeamsList",
                                   FakeMgmt::listReply(0, {{L"-3", L"Operator load by number", L""}})));
    m.f.post(UP);
    m.f.utilities->clearCalls();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.f.currentStateName(), L"Load operator by number menu");
    // Only the number menu asks, for its own team.
    EXPECT_EQ(m.f.mgmt->pendingRequests(), std::vector<std::string>{"getOperList"});
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperList -3"));
    // The busy indication of the choice ends when the menu is left; the number menu starts its own.
    const auto calls = m.f.utilities->calls();
    const auto cleared = std::find(calls.begin(), calls.end(), "clearComputationBusy");
    ASSERT_NE(cleared, calls.end());
    EXPECT_NE(std::find(cleared, calls.end(), "setComputationBusy"), calls.end());
}

TEST(ChangeOperatorMenu, FailedOrEmptyListsEndInIdle) {
    struct Case {
        const char* name;
        FakeMgmt::Reply teams;
        FakeMgmt::Reply operators;
        const char* throwing; // request that throws, or nullptr
        std::string error;    // the dialogue error reported, or empty
        uint32_t said;        // a systring said instead, or 0
    };
    const std::vector<Case> cases = {
        {"teams failed", FakeMgmt::listReply(3, {}), {}, nullptr, "reportDialogError 4616", 0},
        {"no teams", FakeMgmt::listReply(0, {}), {}, nullptr, "", 90},
        {"operators failed", FakeMgmt::listReply(0, {{L"t", L"T", L""}}), FakeMgmt::listReply(5, {}), nullptr,
         "reportDialogError 4616", 0},
        {"no operators", FakeMgmt::listReply(0, {{L"t", L"T", L""}}), FakeMgmt::listReply(0, {}), nullptr,
         "reportDialogError 4615", 0},
        {"teams request throws", {}, {}, "getOperTeamsList", "reportDialogError 4616", 0},
        {"operators request throws",
         FakeMgmt::listReply(0, {{L"t", L"T", L""}}),
         {},
         "getOperList",
         "reportDialogError 4616",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture m;
        m.f.mgmt->mode = FakeMgmt::Mode::Synchronous;
        m.f.mgmt->setReply("getOperTeamsList", c.teams);
        m.f.mgmt->setReply("getOperList", c.operators);
        if (c.throwing)
            m.f.mgmt->setThrow(c.throwing, "no files\r\nforged \x1b[31m");
        m.enterChangeOperatorMenu();
        if (m.f.currentStateName() == L"Change operator menu") {
            m.f.post(UP);
            m.f.post(OPERATOR);
        }
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
        if (!c.error.empty()) {
            EXPECT_TRUE(m.f.utilities->called(c.error));
        }
        if (c.said) {
            const auto utterances = m.f.speak->utterances();
            EXPECT_TRUE(std::any_of(utterances.begin(), utterances.end(),
                                    [&](const auto& u) { return u.text == sys(c.said) && u.options == 2; }));
        }
        EXPECT_TRUE(contains(m.spoken(), sys(13)));
        if (c.throwing) {
            const std::wstring step = std::string(c.throwing) == "getOperList" ? L"onOper" : L"doEnter";
            EXPECT_TRUE(m.f.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                        L"VoiceClientChangeOperatorMenuState::" + step +
                                            L": no files\\r\\nforged \\x1B[31m"));
        }
    }
}

TEST(ChangeOperatorMenu, YellowWhileFetchingCancelsAndTheLateListIsIgnored) {
    MenuFixture m;
    m.enterChangeOperatorMenu();
    m.f.post(YELLOW);
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
    EXPECT_TRUE(contains(m.spoken(), sys(161)));
    m.clear();
    ASSERT_TRUE(m.f.mgmt->complete("getOperTeamsList", FakeMgmt::listReply(0, {{L"t1", L"Alpha", L""}})));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
    EXPECT_TRUE(m.f.enteredStates().empty());
    EXPECT_FALSE(contains(m.spoken(), sys(66)));
}

// --- Load operator by number -------------------------------------------------------------------

namespace {

// The number menu entered with the operator list answered at once.
void enterNumberMenu(MenuFixture& m, Items operators) {
    m.f.mgmt->mode = FakeMgmt::Mode::Synchronous;
    m.f.mgmt->setReply("getOperList", FakeMgmt::listReply(0, std::move(operators)));
    m.f.enter(VoiceClientLoadOperatorByNumberMenuState::instance());
}

std::wstring spelled(const std::wstring& digits) {
    return L"<spell>" + digits + L"</spell>";
}

// The wheel moved from "0" to the digit and the digit taken.
void enterDigit(MenuFixture& m, int digit) {
    up(m, digit);
    m.f.post(OPERATOR);
}

} // namespace

TEST(LoadOperatorByNumberMenu, EntryIntroducesTheWheel) {
    MenuFixture m;
    enterNumberMenu(m, {{L"k12", L"Twelve", L"12"}});
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(178), L"0"}));
    m.clear();
    m.f.post(DOWN);
    m.f.post(UP);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(179), L"0"}));
}

TEST(LoadOperatorByNumberMenu, RefusedDigitIsTakenBackAndACompleteNumberLoads) {
    MenuFixture m;
    enterNumberMenu(m, {{L"k12", L"Twelve", L"12"}, {L"k15", L"Fifteen", L"15"}});
    m.clear();
    enterDigit(m, 1);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{L"1", sys(180) + spelled(L"1") + sys(181), L"0"}));
    m.clear();
    enterDigit(m, 3);
    EXPECT_EQ(m.spoken(),
              (std::vector<std::wstring>{L"1", L"2", L"3", sys(183) + spelled(L"13") + sys(184), L"0"}));
    m.clear();
    enterDigit(m, 5); // 15: two digits, the longest number
    // One non-killable text that ends with the operator's name.
    const auto utterances = m.f.speak->utterances();
    const auto found = std::find_if(utterances.begin(), utterances.end(),
                                    [](const auto& u) { return u.text.rfind(sys(186), 0) == 0; });
    ASSERT_NE(found, utterances.end());
    EXPECT_EQ(found->text, sys(186) + spelled(L"15") + sys(187) + L"Fifteen");
    EXPECT_EQ(found->options, 2u);
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Load operator");
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig k15"));
}

TEST(LoadOperatorByNumberMenu, DoneWithAShortNumberKeepsTheDigits) {
    MenuFixture m;
    enterNumberMenu(m, {{L"k7", L"Seven", L"7"}, {L"k123", L"Hundred", L"123"}});
    enterDigit(m, 1);
    enterDigit(m, 2);
    m.clear();
    m.f.post(DOWN); // "done"
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(179), sys(185) + spelled(L"12") + sys(181), L"0"}));
    enterDigit(m, 3);
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig k123"));
}

TEST(LoadOperatorByNumberMenu, DoneWithoutDigitsRepeatsPromptAndHelpWhenEveryOperatorHasANumber) {
    MenuFixture m;
    enterNumberMenu(m, {{L"k5", L"Five", L"5"}, {L"k6", L"Six", L"6"}});
    m.f.post(DOWN);
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(182), sys(159), L"0"}));
    EXPECT_TRUE(m.f.utilities->called("displayTextType8 " + DidaruzuDovodoro::OSIL::narrow(sys(182))));
    EXPECT_EQ(m.f.currentStateName(), L"Load operator by number menu");
}

// An empty number equals no digits: "done" at once announces and loads the first operator
// without a number.
TEST(LoadOperatorByNumberMenu, DoneWithoutDigitsLoadsTheFirstOperatorWithoutANumber) {
    MenuFixture m;
    enterNumberMenu(m, {{L"k5", L"Five", L"5"}, {L"e1", L"Nobody", L""}, {L"e2", L"Other", L""}});
    m.f.post(DOWN);
    m.clear();
    m.f.post(OPERATOR);
    const auto utterances = m.f.speak->utterances();
    const auto found = std::find_if(utterances.begin(), utterances.end(),
                                    [](const auto& u) { return u.text.rfind(sys(186), 0) == 0; });
    ASSERT_NE(found, utterances.end());
    EXPECT_EQ(found->text, sys(186) + spelled(L"") + sys(187) + L"Nobody");
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Load operator");
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig e1"));
}

TEST(LoadOperatorByNumberMenu, FirstOperatorWithTheNumberWinsAndRecordedSpeechOmitsTheName) {
    MenuFixture m;
    m.f.speak->setResult("isRecordedSpeechLoaded", 1);
    enterNumberMenu(m, {{L"a", L"Ann", L"5"}, {L"b", L"Bob", L"5"}});
    m.clear();
    enterDigit(m, 5);
    const auto texts = m.spoken();
    const std::vector<std::wstring> announcement{sys(186), spelled(L"5"), sys(187)};
    const auto found = std::search(texts.begin(), texts.end(), announcement.begin(), announcement.end());
    ASSERT_NE(found, texts.end());
    EXPECT_FALSE(contains(texts, L"Ann")) << "the name is not spoken with recorded speech";
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig a"));
}

TEST(LoadOperatorByNumberMenu, OperatorButtonWaitsForTheList) {
    MenuFixture m;
    m.f.enter(VoiceClientLoadOperatorByNumberMenuState::instance());
    EXPECT_EQ(m.f.advance(120000), 0) << "no countdown while the list is awaited";
    m.f.post(UP);
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_TRUE(m.spoken().empty());
    ASSERT_TRUE(m.f.mgmt->complete("getOperList", FakeMgmt::listReply(0, {{L"k1", L"One", L"1"}})));
    // The wheel kept its place while the list was awaited.
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(178), L"1"}));
    m.f.post(OPERATOR);
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getOperConfig k1"));
}

TEST(LoadOperatorByNumberMenu, FailedOrEmptyListEndsInIdle) {
    for (const auto& [reply, error] : {std::pair{FakeMgmt::listReply(2, {}), "reportDialogError 4616"},
                                       std::pair{FakeMgmt::listReply(0, {}), "reportDialogError 4615"}}) {
        SCOPED_TRACE(error);
        MenuFixture m;
        m.f.enter(VoiceClientLoadOperatorByNumberMenuState::instance());
        ASSERT_TRUE(m.f.mgmt->complete("getOperList", reply));
        EXPECT_TRUE(m.f.utilities->called(error));
        EXPECT_TRUE(contains(m.spoken(), sys(13)));
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
    }
}

// --- Change task -------------------------------------------------------------------------------

TEST(ChangeTaskMenu, TaskRefusingItsUnloadEndsTheMenu) {
    MenuFixture m;
    m.f.runner->setResult("canUnloadTaskPackage", 0);
    m.enterChangeTaskMenu();
    EXPECT_TRUE(m.f.runner->called("disableUnloadProhibitor"));
    EXPECT_TRUE(m.f.runner->called("enableUnloadProhibitor"));
    const auto utterances = m.f.speak->utterances();
    ASSERT_GE(utterances.size(), 2u);
    EXPECT_EQ(utterances[0].text, sys(16));
    EXPECT_EQ(utterances[0].options, 2u);
    EXPECT_EQ(utterances[1].text, sys(13));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
}

TEST(ChangeTaskMenu, ChosenTaskGoesToTheLoadTaskStateByKey) {
    MenuFixture m;
    m.enterChangeTaskMenu();
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(1)});
    EXPECT_EQ(m.f.advance(120000), 0) << "no countdown while the list is fetched";
    ASSERT_TRUE(m.f.mgmt->complete(
        "getTaskList", FakeMgmt::listReply(0, {{L"T1", L"Picking Wave", L""}, {L"T2", L"Putaway", L""}})));
    EXPECT_TRUE(m.f.utilities->called("speakCurrentTask 1 1"));
    m.clear();
    m.f.post(OPERATOR); // at the start: the prompt alone
    m.f.post(DOWN);     // the last task first
    m.f.post(UP);       // from the last to the first
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(5), L"putaway", L"picking wave"}));
    EXPECT_TRUE(m.f.utilities->called("displayTextType8 Picking Wave"));

    m.clear();
    m.f.post(OPERATOR);
    EXPECT_TRUE(m.f.utilities->called("setTaskToLoadSpokenName Picking Wave"));
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Load task");
    EXPECT_FALSE(contains(m.spoken(), sys(13)));
    EXPECT_TRUE(hasCall(m.f.mgmt->calls(), "getTaskPackage T1"));
}

// The key limit counts UTF-16 units: a character outside the basic plane counts two.
TEST(ChangeTaskMenu, KeyLongerThan514Utf16UnitsIsRefused) {
    const std::wstring smile(1, static_cast<wchar_t>(0x1F600));
    struct Case {
        std::wstring key;
        bool refused;
    };
    std::wstring emoji257, emoji258;
    for (int i = 0; i < 257; ++i)
        emoji257 += smile;
    emoji258 = emoji257 + smile;
    for (const Case& c : {Case{std::wstring(514, L'k'), false}, Case{std::wstring(515, L'k'), true},
                          Case{emoji257, false}, Case{emoji258, true}}) {
        SCOPED_TRACE(c.key.size());
        MenuFixture m;
        m.f.mgmt->mode = FakeMgmt::Mode::Synchronous;
        m.f.mgmt->setReply("getTaskList", FakeMgmt::listReply(0, {{c.key, L"Long", L""}}));
        m.enterChangeTaskMenu();
        m.f.post(UP);
        m.clear();
        m.f.post(OPERATOR);
        EXPECT_EQ(m.f.utilities->called("reportDialogError 4621"), c.refused);
        ASSERT_FALSE(m.f.enteredStates().empty());
        EXPECT_EQ(m.f.enteredStates()[0], c.refused ? L"Idle" : L"Load task");
    }
}

TEST(ChangeTaskMenu, FailedOrEmptyListEndsInIdleWith4620) {
    struct Case {
        const char* name;
        FakeMgmt::Reply reply;
        bool throws;
    };
    for (const Case& c : {Case{"failed", FakeMgmt::listReply(3, {}), false},
                          Case{"empty", FakeMgmt::listReply(0, {}), false}, Case{"throws", {}, true}}) {
        SCOPED_TRACE(c.name);
        MenuFixture m;
        m.f.mgmt->mode = FakeMgmt::Mode::Synchronous;
        m.f.mgmt->setReply("getTaskList", c.reply);
        if (c.throws)
            m.f.mgmt->setThrow("getTaskList", "no list");
        m.enterChangeTaskMenu();
        EXPECT_TRUE(m.f.utilities->called("reportDialogError 4620"));
        EXPECT_TRUE(contains(m.spoken(), sys(13)));
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
        EXPECT_TRUE(m.f.speak->called("stopPeriodicBeep"));
    }
}

TEST(ChangeTaskMenu, YellowWhileFetchingCancelsAndTheLateListIsIgnored) {
    MenuFixture m;
    m.enterChangeTaskMenu();
    m.f.post(YELLOW);
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
    m.clear();
    ASSERT_TRUE(m.f.mgmt->complete("getTaskList", FakeMgmt::listReply(0, {{L"T1", L"Task", L""}})));
    EXPECT_TRUE(m.f.enteredStates().empty());
    EXPECT_FALSE(m.f.utilities->called("speakCurrentTask"));
}

// The machine asks the change-task menu whether it is offered also while that menu is current;
// the answer leaves the menu its machine, so it can be left and entered again.
TEST(ChangeTaskMenu, AskedWhileCurrentItKeepsItsMachine) {
    MenuFixture m;
    m.enterChangeTaskMenu();
    m.clear();
    m.enterChangeTaskMenu();
    EXPECT_EQ(m.f.enteredStates(), std::vector<std::wstring>{L"Change task menu"});
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(1)});
}
