// The main menu's items that change a setting or act at once: speech rate, pitch and speaker, the
// Bluetooth printer, retraining, noise sample, power status and problem report.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangePitchMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeakerMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeSpeedMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientConnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientDisconnectBluetoothPrinterMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientNoiseSampleMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientPowerStatusMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientReportProblemMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientRetrainWordMenuState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/tests/menus_support.h"

#include <gtest/gtest.h>

using namespace menustest;
using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

namespace {

// Looks for a whole text at any position. Tests that care about order or about extra utterances
// compare the full list instead.
bool contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The state entered first since the records were last cleared.
std::wstring firstEntered(MenuFixture& m) {
    // One copy is taken and used for both the test and the result. Nothing entered gives an empty
    // name, which fails a comparison instead of reading from an empty list.
    const auto names = m.f.enteredStates();
    return names.empty() ? std::wstring() : names.front();
}

// The state entered right after the one of that name.
std::wstring enteredAfter(MenuFixture& m, const std::wstring& name) {
    const auto names = m.f.enteredStates();
    const auto found = std::find(names.begin(), names.end(), name);
    // Two situations give the empty result: the named state was never entered, or nothing followed
    // it. If it was entered more than once, the first entry counts.
    return found == names.end() || found + 1 == names.end() ? std::wstring() : *(found + 1);
}

// A menu entered from the main menu, with the countdown settings the menu entries load.
void enterFromMainMenu(MenuFixture& m, VoiceClientState* item) {
    // The main menu has to come first because its entry prepares the countdown settings. The item
    // is then entered directly, without walking to it by button, so these tests do not depend on
    // whether or where the menu offers it.
    m.enterMainMenu();
    m.f.enter(item);
}

} // namespace

// --- Speech settings ---------------------------------------------------------------------------

TEST(TtsSettingsMenus, StepsHoldTheirLimitsAndSayWhereTheyAre) {
    struct Case {
        const char* name;
        VoiceClientState* menu;
        TTS_VOICE_PARAMS params; // volume, speed, pitch on entry
        uint16_t button;
        std::string engineCall; // empty: the engine is not touched
        uint32_t feedback;
    };
    // The engine is called only when the limited value differs from the present one. Pitch 12 up
    // is limited to 9, which is a change, so the engine gets 9; pitch 9 up is limited to the same
    // 9 and the engine is left alone. Both say 145. The limit is also announced by the step that
    // arrives there: speed 2 down sets 1 and says 142. Speed 0 down differs from pitch 0 down,
    // with no engine call and systring 140.
    const std::vector<Case> cases = {
        {"pitch 9 up", VoiceClientChangePitchMenuState::instance(), {6, 5, 9}, UP, "", 145},
        {"pitch 1 down", VoiceClientChangePitchMenuState::instance(), {6, 5, 1}, DOWN, "", 146},
        {"pitch 5 up", VoiceClientChangePitchMenuState::instance(), {6, 5, 5}, UP, "setPitch 6", 143},
        {"pitch 5 down", VoiceClientChangePitchMenuState::instance(), {6, 5, 5}, DOWN, "setPitch 4", 144},
        {"pitch 12 up", VoiceClientChangePitchMenuState::instance(), {6, 5, 12}, UP, "setPitch 9", 145},
        {"pitch 0 down", VoiceClientChangePitchMenuState::instance(), {6, 5, 0}, DOWN, "setPitch 1", 146},
        {"speed at max up", VoiceClientChangeSpeedMenuState::instance(), {6, 10, 5}, UP, "", 141},
        {"speed above max up",
         VoiceClientChangeSpeedMenuState::instance(),
         {6, 14, 5},
         UP,
         "setSpeed 10",
         141},
        {"speed 8 up", VoiceClientChangeSpeedMenuState::instance(), {6, 8, 5}, UP, "setSpeed 9", 139},
        {"speed 2 down", VoiceClientChangeSpeedMenuState::instance(), {6, 2, 5}, DOWN, "setSpeed 1", 142},
        {"speed below min down", VoiceClientChangeSpeedMenuState::instance(), {6, 0, 5}, DOWN, "", 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture m; // the engine's maximum speed is 10
        // Set before the menu is entered, as the menu works from the values the engine has on
        // entry.
        m.f.tts->setVoiceParams(c.params);
        enterFromMainMenu(m, c.menu);
        // Drops the prompt spoken on entry, so the exact comparison below sees the feedback of the
        // single step and nothing else.
        m.clear();
        m.f.post(c.button);
        // Asks by bare call name, whatever the argument, so a row without an expected call fails
        // on any pitch or speed change.
        EXPECT_EQ(m.f.tts->called("setPitch") || m.f.tts->called("setSpeed"), !c.engineCall.empty());
        if (!c.engineCall.empty()) {
            EXPECT_TRUE(m.f.tts->called(c.engineCall));
        }
        EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(c.feedback)});
        // A step cuts off what is being spoken, even at a limit, so that quick presses are not
        // answered by a queue of old feedback.
        EXPECT_TRUE(m.f.speak->called("VKillSpeech 1"));
    }
}

// Limits that make no sense are repaired on entry; the first "up" from 1 shows the maximum used.
TEST(TtsSettingsMenus, SpeechRateLimitsAreRepairedOnEntry) {
    struct Case {
        int min, max;        // configured, -1 for none
        int expectedMax;     // the speed "up" stops at
        int expectedMinSeen; // the speed "down" stops at
    };
    // The engine's range is 1 to 10. A minimum of 0 lies below it, and a minimum of 10 or a
    // maximum of 1 would leave no room to step; a maximum of 12 exceeds the engine, and 5 to 4 is
    // reversed. All of these end as 1 to 10. Only the last pair, 3 to 7, is usable and kept.
    for (const Case& c : {Case{0, -1, 10, 1}, Case{10, -1, 10, 1}, Case{-1, 1, 10, 1}, Case{-1, 12, 10, 1},
                          Case{5, 4, 10, 1}, Case{3, 7, 7, 3}}) {
        SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max));
        // Held by pointer so that -1 can leave a setting absent altogether. Both live until the
        // end of the round and so cover the two fixtures that follow.
        std::unique_ptr<ScopedConfig> min, max;
        if (c.min >= 0)
            min = std::make_unique<ScopedConfig>("TTSSpeechRateMin", c.min);
        if (c.max >= 0)
            max = std::make_unique<ScopedConfig>("TTSSpeechRateMax", c.max);
        {
            MenuFixture m;
            // One below the expected maximum, so a single step must land on it. For 3 to 7 the
            // speed starts at 6 and goes to 7; a higher limit would give the ordinary step
            // feedback instead of 141.
            m.f.tts->setVoiceParams({6, c.expectedMax - 1, 5});
            enterFromMainMenu(m, VoiceClientChangeSpeedMenuState::instance());
            m.clear();
            m.f.post(UP);
            EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(141)}) << "at the maximum";
        }
        MenuFixture m;
        // The mirror case in a fresh fixture: for 3 to 7 the speed starts at 4 and one step down
        // reaches 3. The first fixture has already gone with its block.
        m.f.tts->setVoiceParams({6, c.expectedMinSeen + 1, 5});
        enterFromMainMenu(m, VoiceClientChangeSpeedMenuState::instance());
        m.clear();
        m.f.post(DOWN);
        EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(142)}) << "at the minimum";
    }
}

TEST(TtsSettingsMenus, StoredSpeedGoesToTheOperatorsConfigurationAndMarksTheOperator) {
    MenuFixture m;
    m.f.machine->currentOperator = std::make_shared<Operator>();
    // Starts at 6, so one step up makes 7, the value expected in the configuration further down.
    m.f.tts->setVoiceParams({6, 6, 5});
    enterFromMainMenu(m, VoiceClientChangeSpeedMenuState::instance());
    m.clear();
    m.f.post(UP);
    m.f.post(OPERATOR);
    int stored = 0;
    CONFIG_getIntParam("TTSSpeechRate", &stored, 0);
    EXPECT_EQ(stored, 7);
    // The configuration outlives the fixture, so the stored speed would leak into later tests. It
    // is removed before the fatal size check below, which could end the test early.
    CONFIG_deleteParamFromSource(Operator::SETTINGS_SOURCE, "TTSSpeechRate");
    EXPECT_TRUE(m.f.machine->currentOperator->getParamsNeedUpdating());
    const auto utterances = m.f.speak->utterances();
    // The first utterance is the feedback of the step. The confirmation and the return to Idle
    // must follow it as the second and third, and the size is checked first because they are read
    // by index.
    ASSERT_GE(utterances.size(), 3u);
    EXPECT_EQ(utterances[1].text, sys(162));
    EXPECT_EQ(utterances[1].options, 2u);
    EXPECT_EQ(utterances[2].text, sys(13));
    EXPECT_EQ(firstEntered(m), L"Idle");
    EXPECT_FALSE(m.f.tts->called("setVoiceParams")) << "a stored value is kept on leaving";
}

TEST(TtsSettingsMenus, ChangeUndoneIsNotStoredAndNeedsNoRestore) {
    // All three menus have to compare the final value with the one on entry: 5 up to 6 and back
    // down to 5 is no change, and one step up and one down bring the speaker back as well.
    for (VoiceClientState* menu : std::vector<VoiceClientState*>{
             VoiceClientChangeSpeedMenuState::instance(), VoiceClientChangePitchMenuState::instance(),
             VoiceClientChangeSpeakerMenuState::instance()}) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(menu->getName()));
        MenuFixture m;
        m.f.tts->setVoiceParams({6, 5, 5});
        enterFromMainMenu(m, menu);
        m.f.post(UP);
        m.f.post(DOWN);
        // Both steps did reach the engine. Their calls are dropped so that a restore on leaving
        // would stand out.
        m.f.tts->clearCalls();
        m.clear();
        m.f.post(OPERATOR);
        // Nothing was stored, so the confirmation is missing, but the menu still ends in the usual
        // way with systring 13 and Idle.
        EXPECT_FALSE(contains(m.spoken(), sys(162)));
        EXPECT_TRUE(contains(m.spoken(), sys(13)));
        EXPECT_EQ(firstEntered(m), L"Idle");
        EXPECT_FALSE(m.f.tts->called("setVoiceParams"));
        EXPECT_FALSE(m.f.tts->called("setGender"));
    }
}

// What counts is whether a step was made, not whether the value differs. In the test above the
// value was back at its start and the button left the menu; here no step came first, so the menu
// stays and asks again.
TEST(TtsSettingsMenus, OperatorButtonWithoutAStepRepeatsThePrompt) {
    MenuFixture m;
    enterFromMainMenu(m, VoiceClientChangePitchMenuState::instance());
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(156)});
    EXPECT_EQ(m.f.currentStateName(), L"Change pitch menu");
}

TEST(TtsSettingsMenus, CancelPutsTheEngineBackToTheEntryValues) {
    {
        MenuFixture m;
        m.f.tts->setVoiceParams({6, 5, 5});
        enterFromMainMenu(m, VoiceClientChangePitchMenuState::instance());
        // Two steps take the pitch from 5 to 7, so the expected restore to 5 proves a return to
        // the entry value and not just one step back.
        m.f.post(UP);
        m.f.post(UP);
        m.f.tts->clearCalls();
        m.f.post(YELLOW);
        EXPECT_TRUE(contains(m.spoken(), sys(161)));
        EXPECT_EQ(m.f.tts->calls(), std::vector<std::string>{"setVoiceParams 6 5 5"});
    }
    {
        MenuFixture m;
        m.f.tts->setVoiceParams({6, 5, 5});
        enterFromMainMenu(m, VoiceClientChangeSpeakerMenuState::instance());
        m.clear();
        m.f.post(UP);
        EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(148)});
        m.f.tts->clearCalls();
        m.f.post(YELLOW);
        // The speaker menu has two things to put back. The comparison is exact, so it fixes the
        // order as well: first the gender, then the voice parameters.
        EXPECT_EQ(m.f.tts->calls(), (std::vector<std::string>{"setGender 1", "setVoiceParams 6 5 5"}));
    }
}

TEST(TtsSettingsMenus, StoredSpeakerIsWrittenAsItsName) {
    MenuFixture m;
    enterFromMainMenu(m, VoiceClientChangeSpeakerMenuState::instance());
    // One step is needed before the operator button stores anything; without it the button would
    // only repeat the prompt.
    m.f.post(DOWN);
    m.clear();
    m.f.post(OPERATOR);
    wchar_t voice[32] = {};
    CONFIG_getStringParamW(L"TTSVoice", voice, L"", 32);
    EXPECT_EQ(std::wstring(voice), L"male");
    // Removed for the same reason as the stored speed: the setting would otherwise still be there
    // for the tests that run later.
    CONFIG_deleteParamFromSource(Operator::SETTINGS_SOURCE, "TTSVoice");
    EXPECT_EQ(firstEntered(m), L"Idle");
}

TEST(TtsSettingsMenus, RepromptAfterAChangeSaysTheChangeIsPending) {
    MenuFixture m;
    enterFromMainMenu(m, VoiceClientChangeSpeedMenuState::instance());
    m.f.post(UP);
    m.clear();
    // No button is pressed here; the passing of time alone brings the reprompt. The step's own
    // feedback was cleared before, so the list shows the pending notice spoken ahead of the
    // prompt.
    EXPECT_EQ(m.f.advance(20000), 1);
    EXPECT_EQ(m.spoken(), (std::vector<std::wstring>{sys(160), sys(159)}));
}

// The engine lost the ability between the offer and the entry: the entry refuses and the
// machine falls back to idle with systring 13.
TEST(TtsSettingsMenus, PitchMenuNeedsAnEngineThatCanChangeThePitch) {
    MenuFixture m;
    m.f.utilities->setOperatorName(L"Jane");
    // Suppression takes the noise sample out of the walk. Otherwise it would be offered on the
    // first press and the three presses below would not end on the pitch item.
    m.f.recognizer->setResult("isRecognitionSuppressed", 1);
    m.enterMainMenu();
    for (int press = 0; press < 3; ++press) // change operator, speed, pitch
        m.f.post(UP);
    EXPECT_EQ(m.spoken().back(), sys(151));
    // Changed after the item has been offered and before it is chosen, so the menu cannot rely on
    // the check made for the offer and must ask the engine again on entry.
    m.f.tts->setResult("isPitchChangeable", 0);
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_TRUE(m.f.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"TTS pitch is not changeable.\n"));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
    EXPECT_FALSE(contains(m.spoken(), sys(156)));
    EXPECT_TRUE(contains(m.spoken(), sys(13)));
}

// --- Bluetooth printer -------------------------------------------------------------------------

TEST(BluetoothPrinterMenus, ConnectStartsTheChannelWithoutWaiting) {
    MenuFixture m;
    // Has to be there before the menu is entered, because the connection is made during the entry;
    // no button is needed, and the dialogue is already in Idle when enter returns.
    m.bluetooth->printer = std::make_shared<PrinterChannel>();
    m.f.enter(VoiceClientConnectBluetoothPrinterMenuState::instance());
    // The comparison covers the number of opens as well as the argument: exactly one, made with 0.
    EXPECT_EQ(m.bluetooth->printer->opens, std::vector<int>{0});
    EXPECT_TRUE(m.f.bluetooth->called("findChannel 1"));
    EXPECT_TRUE(m.f.logger->contains(L"ZVT - Connect get comm channel return = 1"));
    EXPECT_EQ(m.spoken().at(0), sys(256));
    EXPECT_EQ(m.spoken().at(1), sys(13));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
}

TEST(BluetoothPrinterMenus, DisconnectClosesTheChannel) {
    MenuFixture m;
    m.bluetooth->printer = std::make_shared<PrinterChannel>();
    m.f.enter(VoiceClientDisconnectBluetoothPrinterMenuState::instance());
    // Like connecting, this happens on entry and passes straight on to Idle. The count shows that
    // the channel is closed once and not a second time on leaving.
    EXPECT_EQ(m.bluetooth->printer->closes, 1);
    EXPECT_EQ(m.spoken().at(0), sys(255));
    EXPECT_EQ(m.spoken().at(1), sys(13));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
}

TEST(BluetoothPrinterMenus, WithoutAChannelOrServiceTheMenuStillEndsInIdle) {
    struct Case {
        const char* name;
        bool service;
        bool knowsChannel;
        const wchar_t* resultLine;
    };
    // A lookup that returns 1 is not yet a connection. In "channel gone" the channel is known but
    // no printer object was set, so the result line reports 1 and the connection error still
    // follows. With no channel or no service the lookup itself gives 0. The spoken texts are the
    // same in all three rows.
    for (const Case& c : {Case{"no channel", true, false, L"ZVT - Connect get comm channel return = 0"},
                          Case{"channel gone", true, true, L"ZVT - Connect get comm channel return = 1"},
                          Case{"no service", false, false, L"ZVT - Connect get comm channel return = 0"}}) {
        SCOPED_TRACE(c.name);
        dialoguetest::DialogueFixtureOptions options;
        // The service can only be left out when the fixture is built, so the option is passed to
        // its constructor.
        options.bluetooth = c.service;
        MenuFixture m(options);
        m.bluetooth->knowsChannel = c.knowsChannel;
        m.f.enter(VoiceClientConnectBluetoothPrinterMenuState::instance());
        EXPECT_TRUE(m.f.logger->contains(c.resultLine));
        EXPECT_TRUE(m.f.logger->contains(L"ZVT - Error connecting Bluetooth printer via menu option"));
        EXPECT_EQ(m.spoken().at(0), sys(256));
        EXPECT_EQ(m.spoken().at(1), sys(13));
        EXPECT_EQ(m.f.currentStateName(), L"Idle");
    }
}

// --- Retrain word ------------------------------------------------------------------------------

namespace {

void offerRetraining(MenuFixture& m) {
    m.f.utilities->setOperatorName(L"Jane");
    // The 1 says that the count could be obtained, not that one word is untrained. The number of
    // untrained words is the separate field untrainedWords, as the offer test below shows.
    m.f.recognizer->setResult("getNumberOfUntrainedWords", 1);
}

} // namespace

TEST(RetrainWordMenu, WordsAreLedByTheNumbersEntryAndSortedWithoutCase) {
    MenuFixture m;
    offerRetraining(m);
    // The digit word "42" is in the full vocabulary but not among the active words. That is enough
    // for the numbers entry, systring 176, to appear, while "42" gets no entry of its own.
    m.runner->allWords = {L"42", L"Vextrel", L"ZEBRA", L"apple", L"cherry"};
    m.runner->activeWords = {L"Vextrel", L"ZEBRA", L"cherry", L"apple"};
    enterFromMainMenu(m, VoiceClientRetrainWordMenuState::instance());
    m.clear();
    // There are five entries, so the sixth press shows the walk wrapping round to the first.
    for (int press = 0; press < 6; ++press)
        m.f.post(UP);
    // "Vextrel", first of the active words, keeps its place; the others ignore case.
    EXPECT_EQ(m.spoken(),
              (std::vector<std::wstring>{sys(176), L"Vextrel", L"apple", L"cherry", L"ZEBRA", sys(176)}));
    // The word is shown on the display as well as spoken.
    EXPECT_TRUE(m.f.utilities->called("displayTextType6 apple"));
}

TEST(RetrainWordMenu, FirstDownReachesTheLastWordAndChoosingRetrains) {
    struct Case {
        const char* name;
        std::set<std::wstring> all;
        int downs;
        std::string request;
    };
    // With "7" and "go" the entries are numbers, "7", "go". The first press down lands on the last
    // one, so two presses reach "7" and three the numbers entry. "go" and "stop" contain no digit
    // word and get no numbers entry, so one press reaches "stop".
    for (const Case& c : {Case{"numbers entry", {L"7", L"go"}, 3, "requestUpdateAllNumbers"},
                          Case{"a digit word of its own", {L"7", L"go"}, 2, "setUpdateWord 7"},
                          Case{"a word", {L"go", L"stop"}, 1, "setUpdateWord stop"}}) {
        SCOPED_TRACE(c.name);
        MenuFixture m;
        offerRetraining(m);
        m.runner->allWords = c.all;
        m.runner->activeWords = c.all;
        enterFromMainMenu(m, VoiceClientRetrainWordMenuState::instance());
        for (int press = 0; press < c.downs; ++press)
            m.f.post(DOWN);
        m.clear();
        m.f.post(OPERATOR);
        EXPECT_TRUE(m.f.recognizer->called(c.request));
        // Retraining is only requested here; the dialogue goes on air so that the running task can
        // carry it out.
        EXPECT_EQ(firstEntered(m), L"On air running task");
    }
}

// On entry no word is selected yet, not even when there is only one. The button must therefore not
// pick the first word by itself, and neither kind of request may reach the recognizer.
TEST(RetrainWordMenu, OperatorButtonBeforeAnyWordRepeatsThePrompt) {
    MenuFixture m;
    offerRetraining(m);
    m.runner->activeWords = {L"go"};
    enterFromMainMenu(m, VoiceClientRetrainWordMenuState::instance());
    m.clear();
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(73)});
    EXPECT_FALSE(m.f.recognizer->called("setUpdateWord"));
    EXPECT_FALSE(m.f.recognizer->called("requestUpdateAllNumbers"));
}

TEST(RetrainWordMenu, EmptyVocabularyOffersNothingToWalk) {
    MenuFixture m;
    offerRetraining(m);
    m.f.enter(VoiceClientRetrainWordMenuState::instance());
    // The empty list is logged as an error, but the menu is not left for it, so its buttons must
    // cope with having no entry to point at.
    EXPECT_TRUE(m.f.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"cannot continue with empty word list"));
    m.clear();
    // Both steps are silent. The exact comparison below allows a single utterance, the prompt
    // repeated for the operator button, and the cancel button still leads out.
    m.f.post(UP);
    m.f.post(DOWN);
    m.f.post(OPERATOR);
    EXPECT_EQ(m.spoken(), std::vector<std::wstring>{sys(73)});
    m.f.post(YELLOW);
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
}

TEST(RetrainWordMenu, OfferedOnlyWithEverythingTrainedAndWordsToChoose) {
    struct Case {
        const char* name;
        bool counted;
        int untrained;
        bool operatorLoaded;
        bool suppressed;
        bool words;
        bool offered;
    };
    // The first row meets every condition and each of the others breaks exactly one. In "count
    // unknown" the number of untrained words is 0, yet the item is withheld: a count that could
    // not be obtained must not pass for "everything trained".
    for (const Case& c : {Case{"all well", true, 0, true, false, true, true},
                          Case{"count unknown", false, 0, true, false, true, false},
                          Case{"untrained words", true, 2, true, false, true, false},
                          Case{"no operator", true, 0, false, false, true, false},
                          Case{"suppressed", true, 0, true, true, true, false},
                          Case{"no words", true, 0, true, false, false, false}}) {
        SCOPED_TRACE(c.name);
        MenuFixture m;
        if (c.operatorLoaded)
            m.f.utilities->setOperatorName(L"Jane");
        m.f.recognizer->setResult("getNumberOfUntrainedWords", c.counted ? 1 : 0);
        m.f.recognizer->untrainedWords = c.untrained;
        m.f.recognizer->setResult("isRecognitionSuppressed", c.suppressed ? 1 : 0);
        if (c.words)
            m.runner->activeWords = {L"go"};
        m.enterMainMenu();
        m.clear();
        // Enough presses to walk on through the menu, so the item is found wherever it stands;
        // only its presence matters, not its position.
        for (int press = 0; press < 11; ++press)
            m.f.post(UP);
        EXPECT_EQ(contains(m.spoken(), sys(170)), c.offered);
        // The menu state is a single instance shared by all fixtures. A machine left in it would
        // still be referred to after this round's fixture has been destroyed.
        EXPECT_THROW(VoiceClientRetrainWordMenuState::instance()->getStateMachine(), std::invalid_argument)
            << "the machine borrowed for the question is given back";
    }
}

// --- Noise sample, power status, report problem ------------------------------------------------

TEST(NoiseSampleMenu, ChoosingRequestsASampleAndGoesOnAir) {
    MenuFixture m;
    m.f.enter(VoiceClientNoiseSampleMenuState::instance());
    EXPECT_TRUE(m.f.recognizer->called("requestNoiseSample"));
    // The direct successor is checked, since the running task may move on to further states by
    // itself.
    EXPECT_EQ(enteredAfter(m, L"Noise sample menu"), L"On air running task");
    // Systring 13 accompanies the return to Idle in the other menus; here the dialogue goes on
    // air, so it must not be heard.
    EXPECT_FALSE(contains(m.spoken(), sys(13)));
}

TEST(NoiseSampleMenu, NotOfferedWhileRecognitionIsSuppressed) {
    for (bool suppressed : {false, true}) {
        MenuFixture m;
        m.f.utilities->setOperatorName(L"Jane");
        m.f.recognizer->setResult("isRecognitionSuppressed", suppressed ? 1 : 0);
        m.enterMainMenu();
        m.clear();
        m.f.post(UP);
        // The first press shows the difference: normally it offers the noise sample, 171. With
        // recognition suppressed that item is skipped and the press lands on the next one, change
        // operator, 149.
        EXPECT_EQ(m.spoken().at(0), sys(suppressed ? 149 : 171));
    }
}

TEST(PowerStatusMenu, SpeaksTheBatteryAndReturnsToIdle) {
    MenuFixture m;
    m.f.enter(VoiceClientPowerStatusMenuState::instance());
    EXPECT_EQ(m.spoken().at(0), sys(228));
    EXPECT_EQ(m.spoken().at(1), sys(13));
    // The battery text is spoken by the utilities and is not among the recorded utterances, which
    // is why 13 follows 228 directly in the list above.
    EXPECT_TRUE(m.f.utilities->called("speakBatteryStatus"));
    EXPECT_EQ(m.f.currentStateName(), L"Idle");
}

TEST(ReportProblemMenu, EachChoiceWritesASnapshotAndReturnsToIdle) {
    MenuFixture m;
    m.enterMainMenu();
    for (int press = 0; press < 3; ++press) // change operator, change task, report problem
        m.f.post(UP);
    m.clear();
    m.f.post(OPERATOR);
    // The first pass goes through the main menu, so it also covers the item's place in the walk
    // and the choice by button.
    EXPECT_EQ(firstEntered(m), L"Report Problem menu");
    EXPECT_EQ(m.spoken().at(0), sys(226));
    EXPECT_EQ(m.spoken().at(1), sys(13));
    EXPECT_EQ(m.f.utilities->count("writeDebugSnapshot"), 1u);
    EXPECT_EQ(m.f.currentStateName(), L"Idle");

    // The second pass enters the menu directly. The records are not cleared in between, so the
    // expected count is 2: one snapshot for each entry.
    m.f.enter(VoiceClientReportProblemMenuState::instance());
    EXPECT_EQ(m.f.utilities->count("writeDebugSnapshot"), 2u);
}
