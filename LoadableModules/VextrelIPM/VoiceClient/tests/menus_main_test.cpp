// The menu base's countdown and ways out, in the main menu and in every menu that stays current,
// and the main menu's walks, through the dialogue fixture.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangePitchMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeakerMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeedMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientLoadOperatorByNumberMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMainMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientRetrainWordMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/menus_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace menustest;

namespace {

std::vector<std::wstring> ids(std::initializer_list<uint32_t> list) {
    std::vector<std::wstring> texts;
    for (uint32_t id : list)
        texts.push_back(sys(id));
    return texts;
}

bool startsWith(const std::vector<std::wstring>& texts, const std::vector<std::wstring>& prefix) {
    return texts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), texts.begin());
}

} // namespace

TEST(MainMenu, EntryAnnouncesTheOperatorOrItsAbsenceThenThePrompt) {
    MenuFixture m;
    m.enterMainMenu();
    EXPECT_EQ(m.f.currentStateName(), L"Main menu");
    EXPECT_EQ(m.spoken(), ids({19, 172}));

    MenuFixture withOperator;
    withOperator.f.utilities->setOperatorName(L"Jane");
    withOperator.enterMainMenu();
    EXPECT_TRUE(withOperator.f.utilities->called("speakCurrentOperator"));
    EXPECT_EQ(withOperator.spoken(), ids({172}));
}

// With the retry count n the prompt and help come back n times, then 161 and 13 end the menu.
TEST(MainMenu, CountdownRepromptsAsOftenAsTheRetryCountThenCancels) {
    struct Case {
        int retries;
        int periodSeconds; // 0: the default of 20 s
        int expectedReprompts;
    };
    for (const Case& c : {Case{-1, 0, 1}, Case{0, 0, 0}, Case{2, 5, 2}}) {
        SCOPED_TRACE(c.retries);
        std::unique_ptr<ScopedConfig> retries, period;
        if (c.retries >= 0)
            retries = std::make_unique<ScopedConfig>("CommandRetryCount", c.retries);
        if (c.periodSeconds > 0)
            period = std::make_unique<ScopedConfig>("CommandTimeoutPeriod", c.periodSeconds);
        const uint32_t intervalMs = (c.periodSeconds > 0 ? c.periodSeconds : 20) * 1000;

        MenuFixture m;
        m.enterMainMenu();
        m.clear();
        EXPECT_EQ(m.f.advance(intervalMs - 1), 0);
        for (int reprompt = 0; reprompt < c.expectedReprompts; ++reprompt) {
            EXPECT_EQ(m.f.advance(1), 1);
            EXPECT_EQ(m.spoken(), ids({173, 159}));
            EXPECT_EQ(m.f.currentStateName(), L"Main menu");
            m.clear();
            EXPECT_EQ(m.f.advance(intervalMs - 1), 0);
        }
        EXPECT_EQ(m.f.advance(1), 1);
        EXPECT_TRUE(startsWith(m.spoken(), ids({161, 13})));
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
    }
}

// A button press or 3008 between two expiries gives the menu its full number of re-prompts again.
TEST(MainMenu, ButtonOr3008RestoresTheFullCountdown) {
    for (uint16_t restorer : {UP, OPERATOR, REQUEST_STARTED}) {
        SCOPED_TRACE(restorer);
        MenuFixture m;
        m.enterMainMenu();
        EXPECT_EQ(m.f.advance(20000), 1); // the one re-prompt
        EXPECT_EQ(m.f.advance(19000), 0);
        m.f.post(restorer);
        m.clear();
        EXPECT_EQ(m.f.advance(20000), 1);
        EXPECT_EQ(m.spoken(), ids({173, 159})) << "re-prompted, not cancelled";
        EXPECT_EQ(m.f.advance(20000), 1);
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
    }
}

TEST(MainMenu, LeavingMessagesEndTheMenu) {
    struct Case {
        uint16_t type;
        std::vector<std::wstring> saidFirst;
        const char* kill; // the kill the message makes, nullptr for none
    };
    const std::vector<Case> cases = {
        {HEADSET_CONNECTED, ids({13}), nullptr},
        {HEADSET_DISCONNECTED, ids({161, 13}), "VKillSpeech 1"},
        {FOCUS_LOST, ids({161, 13}), "VKillSpeech 1"},
        {YELLOW, ids({161, 13}), "VKillSpeech 1"},
        {IN_CRADLE, ids({161, 13}), "VKillSpeech 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MenuFixture m;
        m.enterMainMenu();
        m.clear();
        m.f.post(c.type);
        EXPECT_TRUE(startsWith(m.spoken(), c.saidFirst));
        ASSERT_FALSE(m.f.enteredStates().empty());
        EXPECT_EQ(m.f.enteredStates()[0], L"Idle");
        // Speech killed before the first non-killable text (161, or 13 for a headset connection).
        const auto calls = m.f.speak->calls();
        const auto firstNonKillable = std::find(calls.begin(), calls.end(), "VSpeakTxt 2");
        const bool killed = std::find(calls.begin(), firstNonKillable, "VKillSpeech 1") != firstNonKillable;
        EXPECT_EQ(killed, c.kill != nullptr);
    }
}

TEST(MainMenu, TurningOffGoesStraightToShutdownKillingOnlyKillableSpeech) {
    MenuFixture m;
    m.enterMainMenu();
    m.clear();
    m.f.post(TURNING_OFF);
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Shutdown");
    EXPECT_TRUE(m.f.speak->called("VKillSpeech 0"));
    EXPECT_FALSE(m.f.speak->called("VKillSpeech 1"));
    for (const std::wstring& text : m.spoken()) {
        EXPECT_NE(text, sys(161));
        EXPECT_NE(text, sys(13));
    }
}

TEST(MainMenu, PairingRequestIsHandedToIdleAfterLeaving) {
    MenuFixture m;
    m.enterMainMenu();
    m.clear();
    m.f.post(PAIRING_REQUEST);
    EXPECT_TRUE(startsWith(m.spoken(), ids({13})));
    ASSERT_FALSE(m.f.enteredStates().empty());
    EXPECT_EQ(m.f.enteredStates()[0], L"Idle");
    // Idle answers a manual pairing request by asking whether pairing may start.
    EXPECT_TRUE(m.f.utilities->called("isPairingAllowed 6030"));
}

TEST(MainMenu, UnknownMessageIsLoggedAndTheMenuStays) {
    MenuFixture m;
    m.enterMainMenu();
    m.f.post(6004);
    EXPECT_TRUE(m.f.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"Unhandled message in base menu state handler: 6004"));
    EXPECT_EQ(m.f.currentStateName(), L"Main menu");
}

TEST(MainMenu, OperatorButtonAtTheStartRepeatsThePromptOnly) {
    MenuFixture m;
    m.f.utilities->setOperatorName(L"Jane");
    m.enterMainMenu();
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), ids({172}));
    EXPECT_FALSE(m.f.utilities->called("speakCurrentOperator"));
    EXPECT_EQ(m.f.currentStateName(), L"Main menu");
}

// Item names per situation; each press kills all speech before the next name.
TEST(MainMenu, WalksOfferTheItemsOfTheSituation) {
    struct Case {
        const char* name;
        std::function<void(MenuFixture&)> setUp;
        uint16_t button;
        std::vector<std::wstring> names;
    };
    const auto everything = [](MenuFixture& m) {
        m.f.utilities->setOperatorName(L"Jane");
        m.f.recognizer->setResult("getNumberOfUntrainedWords", 1);
        m.runner->activeWords = {L"apple"};
    };
    const auto fewest = [](MenuFixture& m) {
        m.f.utilities->setOperatorName(L"Jane");
        m.f.recognizer->setResult("isRecognitionSuppressed", 1);
        m.f.tts->setResult("isPitchChangeable", 0);
        m.f.tts->setResult("isSpeakerChangeable", 0);
        m.f.utilities->setResult("isChangeTaskEnabled", 0);
    };
    const auto noOperator = [](MenuFixture&) {};
    const auto noOperatorNoTaskChange = [](MenuFixture& m) {
        m.f.utilities->setResult("isChangeTaskEnabled", 0);
    };
    const std::vector<Case> cases = {
        {"all items, up", everything, UP, ids({171, 170, 149, 150, 151, 152, 253, 254, 225, 153, 171})},
        {"all items, down", everything, DOWN, ids({153, 225, 254, 253, 152, 151, 150, 149, 170, 171, 153})},
        {"three items, up", fewest, UP, ids({149, 150, 225, 149})},
        {"three items, down", fewest, DOWN, ids({225, 150, 149, 225})},
        {"no operator, up", noOperator, UP, ids({149, 153, 225, 149})},
        {"no operator, down", noOperator, DOWN, ids({225, 153, 149, 225})},
        {"no operator nor task change, up", noOperatorNoTaskChange, UP, ids({149, 225, 149})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The printer items are offered with every item, and left out otherwise.
        ScopedConfig printerMenus("BluetoothPrinterConnectionMenuEnable", c.names.size() > 10 ? 1 : 0);
        MenuFixture m;
        c.setUp(m);
        m.enterMainMenu();
        m.clear();
        for (size_t press = 0; press < c.names.size(); ++press)
            m.f.post(c.button);
        EXPECT_EQ(m.spoken(), c.names);
        EXPECT_EQ(m.f.speak->count("VKillSpeech 1"), c.names.size());
        EXPECT_EQ(m.f.currentStateName(), L"Main menu");
        // Power status is asked every time and never offered.
        EXPECT_TRUE(m.f.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                                    L"The PowerStatusMenuState has been disabled."));
    }
}

TEST(MainMenu, PrinterItemsNeedTheParameterAtExactlyOne) {
    for (int value : {-1, 0, 2, 1}) {
        SCOPED_TRACE(value);
        std::unique_ptr<ScopedConfig> parameter;
        if (value >= 0)
            parameter = std::make_unique<ScopedConfig>("BluetoothPrinterConnectionMenuEnable", value);
        MenuFixture m;
        m.f.utilities->setOperatorName(L"Jane");
        m.f.recognizer->setResult("isRecognitionSuppressed", 1);
        m.enterMainMenu();
        m.clear();
        for (int press = 0; press < 6; ++press)
            m.f.post(UP);
        const auto names = m.spoken();
        const bool offered = std::find(names.begin(), names.end(), sys(253)) != names.end();
        EXPECT_EQ(offered, value == 1);
        EXPECT_EQ(offered, std::find(names.begin(), names.end(), sys(254)) != names.end());
    }
}

TEST(MainMenu, ChoosingAnItemEntersItsState) {
    MenuFixture m;
    m.enterMainMenu();
    m.f.post(UP); // change operator, in the limited list
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.f.currentStateName(), L"Change operator menu");
    EXPECT_EQ(m.spoken(), ids({60}));
}

// Every menu that stays current leaves for shutdown on 6010 and hands 6030 to idle.
TEST(MenuBase, TurningOffAndPairingLeaveEveryMenu) {
    struct Menu {
        const char* name;
        std::function<void(MenuFixture&)> enter;
    };
    const auto fromMainMenu = [](VoiceClientState* state) {
        return [state](MenuFixture& m) {
            m.enterMainMenu();
            m.f.enter(state);
        };
    };
    const std::vector<Menu> menus = {
        {"main", [](MenuFixture& m) { m.enterMainMenu(); }},
        {"change operator, list awaited", [](MenuFixture& m) { m.enterChangeOperatorMenu(); }},
        {"by number, list awaited",
         [](MenuFixture& m) { m.f.enter(VoiceClientLoadOperatorByNumberMenuState::instance()); }},
        {"change task, list awaited", [](MenuFixture& m) { m.enterChangeTaskMenu(); }},
        {"speed", fromMainMenu(VoiceClientChangeSpeedMenuState::instance())},
        {"pitch", fromMainMenu(VoiceClientChangePitchMenuState::instance())},
        {"speaker", fromMainMenu(VoiceClientChangeSpeakerMenuState::instance())},
        {"retrain word",
         [](MenuFixture& m) {
             m.runner->activeWords = {L"go"};
             m.f.enter(VoiceClientRetrainWordMenuState::instance());
         }},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.name);
        {
            MenuFixture m;
            menu.enter(m);
            ASSERT_TRUE(m.f.machine->getCurrentState()->isMenuState());
            m.clear();
            m.f.post(TURNING_OFF);
            ASSERT_FALSE(m.f.enteredStates().empty());
            EXPECT_EQ(m.f.enteredStates()[0], L"Shutdown");
            const auto texts = m.spoken();
            EXPECT_EQ(std::count(texts.begin(), texts.end(), sys(161)), 0);
        }
        {
            MenuFixture m;
            menu.enter(m);
            ASSERT_TRUE(m.f.machine->getCurrentState()->isMenuState());
            m.clear();
            m.f.post(PAIRING_REQUEST);
            ASSERT_FALSE(m.f.enteredStates().empty());
            EXPECT_EQ(m.f.enteredStates()[0], L"Idle");
            EXPECT_TRUE(startsWith(m.spoken(), ids({13})));
            EXPECT_TRUE(m.f.utilities->called("isPairingAllowed 6030"));
        }
    }
}
