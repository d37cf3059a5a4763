// Dialog execution on a task built over the shared harness, with scripted applications: which link
// a node takes, echoes, the end of the top-level dialog, launch_dialog refused inside a condition
// and unwound after an inner failure, links back to the current node, the command-word dialog
// entered and left, a device message before a node prompt and one whose sender has gone, and pause
// and resume at a node.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace tonewrighttask;

namespace {

using Spoken = std::vector<std::pair<std::wstring, uint32_t>>;

// The application.xml of the dialogs, as the package builder's bytes expression; start script
// Flow.main.
std::string application(const std::string& dialogs) {
    // The raw string starts directly with the XML declaration, because XML allows nothing before
    // it, not even a line break. The dialogs go in unchanged, so they must not contain three
    // single quotes in a row, which would end the Python string.
    return "r'''<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<voiceApplication>\n" + dialogs +
           "  <start type=\"script\" value=\"Flow.main\"/>\n</voiceApplication>\n'''.encode('utf-8')";
}

// What every test's Flow.py begins with; each test adds main() and its own functions.
const std::string FLOW_BASE = R"PY(
import voice

calls = {}

def note(text):
    voice.log_message(text)

def counted(name):
    calls[name] = calls.get(name, 0) + 1
    return calls[name]

def run(name):
    dialog = voice.Dialog(name)
    voice.initialize_dialog(dialog)
    return voice.launch_dialog(dialog)
)PY";

// A node reached by "ready" ending in "Next"; the other tests' common shape.
const std::string READY_DIALOG = R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready"/></node>
    <node id="2" name="next"><prompt value="Next"/></node>
    <linkVocabulary id="1" name="ready" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
  </dialog>
)XML";

// The note is the line expectCompleted looks for. A test that writes its own main() and uses
// expectCompleted has to log the same text after its last dialog.
const std::string RUN_MAIN = R"PY(
def main():
    run('main')
    note('launch_dialog returned')
)PY";

// Copies the speeches to plain pairs of text and flags, so a test can compare the whole sequence
// with a braced list. The result is a snapshot: speeches made later are not in it.
Spoken spoken(const TaskSpeak& speak) {
    Spoken result;
    for (const TaskSpeak::Speech& speech : speak.speeches())
        result.emplace_back(speech.text, speech.flags);
    return result;
}

// Counts whole texts only: "Next" does not count a speech of "Next item".
std::size_t timesSpoken(const TaskSpeak& speak, const std::wstring& text) {
    const Spoken all = spoken(speak);
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& speech) { return speech.first == text; }));
}

// Waits for at least this many, so a further speech does not make it fail. The caller has to check
// the result, which is false when the wait runs out.
bool waitForSpeechCount(const TaskSpeak& speak, const std::wstring& text, std::size_t times) {
    return waitUntil([&] { return timesSpoken(speak, text) >= times; });
}

// The words the task would accept at this moment. They change with the current node and dialog, so
// a test calls this only after it has waited for the state it means.
std::set<std::wstring> activeVocabulary(Tonewright::TonewrightTask& task) {
    std::set<std::wstring> words;
    task.getActiveVocab(words);
    return words;
}

// An injected word whose utterance began well after now: held while a priority prompt is spoken,
// it is taken once the prompt has ended instead of being discarded as spoken over it.
void injectWordAfterThePrompt(Tonewright::TonewrightTask& task, const std::wstring& word) {
    // 60000 ticks ahead leaves far more room than a test needs, so the word still counts as begun
    // after the prompt, whenever the test delivers the end of speech.
    const uint32_t later = DidaruzuDovodoro::OSIL::getTickCount() + 60000;
    RecognitionEvent record;
    record.type = RECOG_EVENT_VOCAB_RECOG;
    record.status = RECOG_STATUS_INJECTED;
    record.lastFrame = 1;
    record.startTick = later;
    // One tick after the start, so the two times of the record stay in order.
    record.resultValue2 = static_cast<int32_t>(later + 1);
    record.resultValue3 = 1;
    record.isVocabularyWord = true;
    record.text = word;
    // Given straight to the task on the test's thread, with the start tick chosen above;
    // harness.injectWord takes the word alone and so leaves no say in its time.
    task.handleRecognizerEvent(record);
}

// Builds and wakes the task of the package.
void start(TaskHarness& harness, const std::string& dialogs, const std::string& flow) {
    // Settings that shape the run, such as autoEndOfSpeech, configuration parameters and
    // environment values, have to be made on the harness before this call, because the script
    // starts running inside it. The flow text follows FLOW_BASE, so it can use note, counted and
    // run, and it must define main().
    Package package;
    package.application = application(dialogs);
    package.scripts = {{"Flow.py", FLOW_BASE + flow}};
    harness.writePackage(package);
    harness.build();
    harness.wake();
}

// The end of a dialog that ran out of links: launch_dialog returned and the script completed.
void expectCompleted(TaskHarness& harness) {
    // Waits for the end first; the two log checks after it then read a finished run and need no
    // wait of their own.
    EXPECT_TRUE(harness.waitForRunState(Tonewright::Completed));
    EXPECT_TRUE(harness.logger->contains(L"launch_dialog returned"));
    EXPECT_TRUE(harness.logger->contains(L"Setting up transition to done state."));
}

// ---- Which link a node takes ----

struct LinkCase {
    // Serves both as the printed form of the case and as the last part of the test's name, so it
    // must be unique and made of letters and digits.
    const char* name;
    std::string dialogs;
    // The condition Flow.late answers True from this call on (0: never).
    int lateFrom;
    // Injected while the priority prompt is spoken (held until its end), or none.
    std::wstring word;
    // All speeches of the run in order, with their flags, not only the one the link leads to.
    Spoken expected;
};

// The start node speaks a priority prompt: no link is looked for until its end of speech, which the
// test delivers after the word, so the condition is called once without the word (at the end of
// speech) and once with it (the held word replayed).
const std::string SAME_WORD_THEN_CONDITION = R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready" priority="true"/></node>
    <node id="2" name="first"><prompt value="First"/></node>
    <node id="3" name="second"><prompt value="Second"/></node>
    <node id="4" name="late"><prompt value="Late"/></node>
    <linkVocabulary id="1" name="one" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
    <linkVocabulary id="2" name="two" sourceNode="1" destinationNode="3"><vocabulary>ready</vocabulary></linkVocabulary>
    <linkConditional id="3" name="three" sourceNode="1" destinationNode="4"><method name="Flow.late"/></linkConditional>
  </dialog>
)XML";

// The default link stands first in the list. If order alone decided, "Conditional" could never be
// spoken, so the case with a true condition shows that a default is used only when no other link
// applies.
const std::string DEFAULT_BEFORE_CONDITION = R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Choose" priority="true"/></node>
    <node id="2" name="fallback"><prompt value="Default"/></node>
    <node id="3" name="chosen"><prompt value="Conditional"/></node>
    <linkDefault id="1" name="one" sourceNode="1" destinationNode="2"/>
    <linkConditional id="2" name="two" sourceNode="1" destinationNode="3"><method name="Flow.late"/></linkConditional>
  </dialog>
)XML";

// One vocabulary link whose only special feature is echo="true": the recognised word has to be
// spoken between the two prompts.
const std::string ECHO = R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready" priority="true"/></node>
    <node id="2" name="next"><prompt value="Next"/></node>
    <linkVocabulary id="1" name="one" sourceNode="1" destinationNode="2" echo="true"><vocabulary>ready</vocabulary></linkVocabulary>
  </dialog>
)XML";

// GoogleTest finds this through the argument's type and uses it in failure messages; without it
// the parameter would be printed as raw bytes. It has to stay in the namespace of LinkCase.
void PrintTo(const LinkCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

class LinkChoice : public ::testing::TestWithParam<LinkCase> {};

// Each case ends in a node without links, so the dialog finishes by itself. With LATE_FROM = 2 the
// condition's first call, at the end of speech, gives 1 >= 2, false; the second, with the replayed
// word, gives 2 >= 2, true, and "Late" wins over "First". With 0 it stays false on both calls.
TEST_P(LinkChoice, TakesTheLinkAndEndsTheDialogAtTheLastNode) {
    const LinkCase& param = GetParam();
    TaskHarness harness;
    // Off, so that the test decides when the prompt ends and can place the word before that
    // moment.
    harness.speak->autoEndOfSpeech = false;
    start(harness, param.dialogs, "LATE_FROM = " + std::to_string(param.lateFrom) + R"PY(

def late():
    n = counted('late')
    return LATE_FROM > 0 and n >= LATE_FROM
)PY" + RUN_MAIN);

    // Once the end of speech has been asked for, the priority prompt is being spoken, and a word
    // injected now is held and not used at once.
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->endOfSpeechRequests() >= 1; }));
    if (!param.word.empty())
        injectWordAfterThePrompt(*harness.task, param.word);
    // Has to follow the word. The other way round, the word would meet a node that is already
    // looking for links, and the held-word path would not be tested.
    harness.speak->endOfSpeech();

    expectCompleted(harness);
    EXPECT_EQ(spoken(*harness.speak), param.expected);
}

// In these rows a priority prompt is spoken with flags 0x102, an ordinary one with 0x81 and the
// echo of a node's own link with 0x28A. The two rows without a word are decided by the end of
// speech alone.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, LinkChoice,
    ::testing::Values(LinkCase{"FirstOfTwoVocabularyLinksWithTheWord",
                               SAME_WORD_THEN_CONDITION,
                               0,
                               L"ready",
                               {{L"Say ready", 0x102}, {L"First", 0x81}}},
                      LinkCase{"TrueConditionLaterInTheListWinsOverTheWord",
                               SAME_WORD_THEN_CONDITION,
                               2,
                               L"ready",
                               {{L"Say ready", 0x102}, {L"Late", 0x81}}},
                      LinkCase{"TrueConditionWinsOverAnEarlierDefault",
                               DEFAULT_BEFORE_CONDITION,
                               1,
                               L"",
                               {{L"Choose", 0x102}, {L"Conditional", 0x81}}},
                      LinkCase{"DefaultWhenTheConditionIsFalse",
                               DEFAULT_BEFORE_CONDITION,
                               0,
                               L"",
                               {{L"Choose", 0x102}, {L"Default", 0x81}}},
                      LinkCase{"EchoLinkSpeaksTheWordBeforeTheNextPrompt",
                               ECHO,
                               0,
                               L"ready",
                               {{L"Say ready", 0x102}, {L"ready", 0x28A}, {L"Next", 0x81}}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// ---- launch_dialog ----

TEST(LaunchDialog, RefusedInsideAConditionAndAllowedAgainAfterIt) {
    // Flow.nested catches the refusal itself and returns True, so the link is taken and "End" is
    // spoken. main() then launches the same inner dialog from ordinary script code, which shows
    // that the refusal does not outlast the condition.
    TaskHarness harness;
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Ask"/></node>
    <node id="2" name="end"><prompt value="End"/></node>
    <linkConditional id="1" name="nested" sourceNode="1" destinationNode="2"><method name="Flow.nested"/></linkConditional>
  </dialog>
  <dialog name="inner">
    <startNode id="1"/>
    <node id="1" name="only"><prompt value="Inner"/></node>
  </dialog>
)XML",
          R"PY(
def nested():
    try:
        run('inner')
        note('inner ran from a condition')
    except voice.CannotRunDialogError as error:
        note('refused: %s' % error)
    return True

def main():
    run('main')
    run('inner')
    note('launch_dialog returned')
)PY");

    expectCompleted(harness);
    // The text after "refused: " is the message of the exception as the script sees it.
    EXPECT_TRUE(harness.logger->contains(L"refused: Can not run dialog from a conditional script"));
    EXPECT_FALSE(harness.logger->contains(L"inner ran from a condition"));
    // The inner dialog ran only once the condition was over.
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Ask", 0x81}, {L"End", 0x81}, {L"Inner", 0x81}}));
}

// Outer's entry method runs before its prompt and launches the inner dialog. "Inner one" is
// spoken, the default link leads to the second node, and its entry method raises before "Inner
// two" is spoken. The ValueError passes out of launch_dialog into outer_entry, where
// voice.current_dialog() is outer again.
TEST(LaunchDialog, InnerEntryScriptErrorUnwindsToTheLaunchingDialogAndReachesTheScript) {
    TaskHarness harness;
    start(harness, R"XML(
  <dialog name="outer">
    <startNode id="1"/>
    <node id="1" name="start"><prompt value="Outer"/><method name="Flow.outer_entry"/></node>
    <node id="2" name="bye"><prompt value="Bye"/></node>
    <linkVocabulary id="1" name="done" sourceNode="1" destinationNode="2"><vocabulary>done</vocabulary></linkVocabulary>
  </dialog>
  <dialog name="inner">
    <startNode id="1"/>
    <node id="1" name="first"><prompt value="Inner one"/></node>
    <node id="2" name="second"><prompt value="Inner two"/><method name="Flow.fail"/></node>
    <node id="3" name="third"><prompt value="Inner three"/></node>
    <linkDefault id="1" name="on" sourceNode="1" destinationNode="2"/>
    <linkVocabulary id="2" name="more" sourceNode="2" destinationNode="3"><vocabulary>more</vocabulary></linkVocabulary>
  </dialog>
)XML",
          R"PY(
def outer_entry():
    try:
        run('inner')
    except ValueError as error:
        note('caught %s in %s' % (error, voice.current_dialog().name))

def fail():
    raise ValueError('inner entry failed')

def main():
    run('outer')
    note('launch_dialog returned')
)PY");

    // The outer prompt comes after the failure has been handled, so from here the log lines can be
    // read without waiting.
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Outer"));
    EXPECT_TRUE(harness.logger->contains(L"caught inner entry failed in outer"));
    EXPECT_TRUE(harness.logger->contains(L"Beginning to unwind stack."));
    // The outer node is current again, with its own words.
    const std::set<std::wstring> words = activeVocabulary(*harness.task);
    // "more" belongs to the inner node that failed. If it were still active, the unwinding would
    // have left the task at the wrong node.
    EXPECT_EQ(words.count(L"done"), 1u);
    EXPECT_EQ(words.count(L"more"), 0u);

    harness.injectWord(L"done");
    expectCompleted(harness);
    // "Inner two" and "Inner three" are absent: a node whose entry script fails does not speak,
    // and its links are not followed.
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Inner one", 0x81}, {L"Outer", 0x81}, {L"Bye", 0x81}}));
}

// ---- Priority prompts at the last node ----

TEST(PriorityPrompt, LastNodeOfTheTopLevelDialogEndsItAfterItsEndOfSpeech) {
    TaskHarness harness;
    // With the automatic end of speech off, the dialog can end only after the call further down,
    // so its end is tied to that event.
    harness.speak->autoEndOfSpeech = false;
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="bye"><prompt value="Bye" priority="true"/></node>
  </dialog>
)XML",
          RUN_MAIN);
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->endOfSpeechRequests() >= 1; }));
    harness.speak->endOfSpeech();
    expectCompleted(harness);
    // The run must go to its done state directly after the delivered end of speech, without
    // logging a second wait for it.
    EXPECT_FALSE(harness.logger->contains(L"Waiting for EOS before setting up transition to done state..."));
}

// The dialog below waits at a node with words: the inner dialog's last priority prompt does not
// hold its end back.
TEST(PriorityPrompt, LastNodeOfAnInnerDialogReturnsAtOnceToANodeWithWords) {
    TaskHarness harness;
    harness.speak->autoEndOfSpeech = false;
    start(harness, R"XML(
  <dialog name="outer">
    <startNode id="1"/>
    <node id="1" name="start"><prompt value="Outer"/><method name="Flow.outer_entry"/></node>
    <node id="2" name="bye"><prompt value="Bye"/></node>
    <linkVocabulary id="1" name="done" sourceNode="1" destinationNode="2"><vocabulary>done</vocabulary></linkVocabulary>
  </dialog>
  <dialog name="inner">
    <startNode id="1"/>
    <node id="1" name="only"><prompt value="Inner" priority="true"/></node>
  </dialog>
)XML",
          R"PY(
def outer_entry():
    run('inner')
    note('inner returned')

def main():
    run('outer')
    note('launch_dialog returned')
)PY");
    // Here the end of speech has not been delivered yet, so this line in the log proves that
    // launch_dialog returned without it. Delivering it earlier would leave nothing to prove.
    ASSERT_TRUE(harness.waitFor([&] { return harness.logger->contains(L"inner returned"); }));
    // Only the inner priority prompt has asked for its end of speech.
    EXPECT_EQ(harness.speak->endOfSpeechRequests(), 1u);
    harness.speak->endOfSpeech();
    // The word is injected as one begun later than the priority prompt, so it is not discarded as
    // spoken over it.
    injectWordAfterThePrompt(*harness.task, L"done");
    expectCompleted(harness);
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Inner", 0x102}, {L"Outer", 0x81}, {L"Bye", 0x81}}));
}

// ---- A link back to the current node ----

// The condition stays true: the node is not entered again, and since each event or tick takes the
// link once, a word the operator says is still dispatched ("say again" repeats the node's prompt).
TEST(SelfLink, AlwaysTrueConditionDoesNotReenterNorKeepTheLoopFromTheNextWord) {
    // Flow.entered logs each entry and Flow.spin numbers each look at the condition, so the log
    // tells a node that is entered again from one that merely takes its link again.
    TaskHarness harness;
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="spin"><prompt value="Spin"/><method name="Flow.entered"/></node>
    <linkConditional id="1" name="again" sourceNode="1" destinationNode="1"><method name="Flow.spin"/></linkConditional>
  </dialog>
)XML",
          R"PY(
def entered():
    note('spin entered')

def spin():
    note('spin condition %d' % counted('spin'))
    return True
)PY" + RUN_MAIN);

    ASSERT_TRUE(harness.speak->waitForSpeech(L"Spin"));
    // The second call shows that the loop came round again after the link was taken once; only
    // then is it worth testing that a word still gets through.
    ASSERT_TRUE(harness.waitFor([&] { return harness.logger->contains(L"spin condition 2"); }));
    harness.injectWord(L"say again");
    EXPECT_TRUE(waitForSpeechCount(*harness.speak, L"Spin", 2));
    // One entry in spite of two spoken prompts: "say again" repeats the prompt without running the
    // entry method.
    EXPECT_EQ(harness.logger->countLines(L"spin entered"), 1u);
}

// ---- The command-word dialog ----

TEST(GlobalLinks, HelpInTheCommandWordDialogReturnsToTheNodeWithItsPrompt) {
    TaskHarness harness;
    start(harness, READY_DIALOG, RUN_MAIN);
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));
    EXPECT_EQ(activeVocabulary(*harness.task).count(L"ready"), 1u);

    // The attention word leads into the command-word dialog, echoed as a global word.
    harness.injectWord(L"Vextrel");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Vextrel"));
    harness.injectWord(L"help");
    // The test does not know the full help text, so it waits for the third speech by number; the
    // first two are "Say ready" and "Vextrel".
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->spokenCount() >= 3; }));
    const TaskSpeak::Speech help = harness.speak->speeches().at(2);
    // The help has to name the word of the node the operator came from, not only those of the
    // command-word dialog.
    EXPECT_NE(help.text.find(L"ready"), std::wstring::npos) << "help prompt: " << help.text;
    EXPECT_EQ(help.flags, 0x81u);

    // Back at the node: its prompt is still the one to repeat, and its word leads on.
    harness.injectWord(L"say again");
    // Two in total: the prompt on entering the node and this repeat. Waiting for just one would
    // succeed at once.
    ASSERT_TRUE(waitForSpeechCount(*harness.speak, L"Say ready", 2));
    harness.injectWord(L"ready");
    expectCompleted(harness);

    const Spoken all = spoken(*harness.speak);
    // Fatal, because the lines below index the list up to 4. Entry 2 is the help prompt, already
    // checked above.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], (std::pair<std::wstring, uint32_t>{L"Say ready", 0x81}));
    EXPECT_EQ(all[1], (std::pair<std::wstring, uint32_t>{L"Vextrel", 0x202}));
    EXPECT_EQ(all[3], (std::pair<std::wstring, uint32_t>{L"Say ready", 0x81}));
    EXPECT_EQ(all[4], (std::pair<std::wstring, uint32_t>{L"Next", 0x81}));
}

// A word the node expects itself, and a global word whose script entry the script changes.
struct GlobalWordCase {
    const char* name;
    // Run before the dialog is launched.
    std::string setUp;
    std::wstring word;
    // Ends where the choice has been made. In the case where the target is called, the test's own
    // last step adds one more speech, which is not listed here.
    Spoken expected;
    // Whether Flow.pallet must have run. It also tells the test that the dialog is back at its
    // first node and needs another word to finish.
    bool targetCalled;
};

void PrintTo(const GlobalWordCase& wordCase, std::ostream* out) {
    *out << wordCase.name;
}

class GlobalWordChoice : public ::testing::TestWithParam<GlobalWordCase> {};

TEST_P(GlobalWordChoice, TakesTheGlobalLinkOnlyWhenItApplies) {
    const GlobalWordCase& param = GetParam();
    TaskHarness harness;
    // The node has links of its own for "pallet" and for "say again", which are also global words,
    // so each case sets a node's link against a global one. The case's setUp text is spliced into
    // main() ahead of run('main'); it must bring its own four-space indentation and cannot be
    // empty, hence "pass".
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready"/></node>
    <node id="2" name="own"><prompt value="Own link"/></node>
    <linkVocabulary id="1" name="pallet" sourceNode="1" destinationNode="2"><vocabulary>pallet</vocabulary></linkVocabulary>
    <linkVocabulary id="2" name="again" sourceNode="1" destinationNode="2"><vocabulary>say again</vocabulary></linkVocabulary>
  </dialog>
  <vocabulary word="pallet" function="Flow.pallet" enabled="true" echo="false"/>
)XML",
          R"PY(
import voice.globalwords as gw

def pallet():
    note('pallet target')

def main():
)PY" + param.setUp +
              R"PY(
    run('main')
    note('launch_dialog returned')
)PY");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));
    harness.injectWord(param.word);
    // Waits for the number of speeches the case lists before going on; in the case with the global
    // word this includes the repeated "Say ready".
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->spokenCount() >= param.expected.size(); }));
    if (param.targetCalled) {
        // Back at the node after the global word's dialog: its own link leads on.
        harness.injectWord(L"say again");
        ASSERT_TRUE(harness.speak->waitForSpeech(L"Own link"));
    }
    expectCompleted(harness);
    Spoken all = spoken(*harness.speak);
    // Removes the "Own link" brought about by the extra word. For the enabled global word the run
    // has four speeches and the case lists three.
    if (param.targetCalled)
        all.pop_back();
    EXPECT_EQ(all, param.expected);
    EXPECT_EQ(harness.logger->contains(L"pallet target"), param.targetCalled);
}

// The echo of a global word is spoken with flags 0x202, as for the attention word, and not with
// the 0x28A of a node's own link.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, GlobalWordChoice,
    ::testing::Values(GlobalWordCase{"CommandWordTheNodeExpectsTakesTheNodesLink",
                                     "    pass\n",
                                     L"say again",
                                     {{L"Say ready", 0x81}, {L"Own link", 0x81}},
                                     false},
                      GlobalWordCase{"DisabledGlobalWordLeavesTheWordToTheNode",
                                     "    gw.words['pallet'].enabled = False\n",
                                     L"pallet",
                                     {{L"Say ready", 0x81}, {L"Own link", 0x81}},
                                     false},
                      // The global word's own echo flag decides, not the one its link was made with; its
                      // dialog returns through the say-again node.
                      GlobalWordCase{"EnabledGlobalWordWinsAndEchoesAsItsEntrySays",
                                     "    gw.words['pallet'].echo = True\n",
                                     L"pallet",
                                     {{L"Say ready", 0x81}, {L"pallet", 0x202}, {L"Say ready", 0x81}},
                                     true}),
    [](const ::testing::TestParamInfo<GlobalWordCase>& info) { return std::string(info.param.name); });

// ---- Device messages ----

// "ready" leads to "Next item", "done" to the end.
const std::string MESSAGE_DIALOG = R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready"/></node>
    <node id="2" name="next"><prompt value="Next item"/></node>
    <node id="3" name="end"><prompt value="Finished"/></node>
    <linkVocabulary id="1" name="ready" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
    <linkVocabulary id="2" name="done" sourceNode="2" destinationNode="3"><vocabulary>done</vocabulary></linkVocabulary>
  </dialog>
)XML";

// The sender that goes with a running task: messages are reported while the test waits and reads,
// so the list is guarded by a mutex.
class RecordingSender : public MessageCallback {
public:
    void deviceMessageSuccessful(uint32_t number) override { add("delivered " + std::to_string(number)); }
    void deviceMessageFailure(uint32_t number) override { add("failed " + std::to_string(number)); }
    bool deviceMessageValid(uint32_t) override { return true; }
    // Returns a copy made under the lock, so the caller can compare it while further events are
    // being added.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Mutable, because events() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The message is queued while the node waits for a word, and "ready" then starts the move to the
// next node. The device-message dialog comes in between: entry prompt, "continue", the text,
// "continue", and only then "Next item".
TEST(DeviceMessages, MessageBeforeANodePromptIsDeliveredFirstAndThePromptSpokenOnceAfter) {
    TaskHarness harness;
    // Messages interrupt ordinary prompts too, not only priority prompts.
    harness.config->params[L"DeviceMessagePriorityPromptOnly"] = L"0";
    start(harness, MESSAGE_DIALOG, RUN_MAIN);
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));

    const auto sender = std::make_shared<RecordingSender>();
    harness.task->enqueueMessage(7, L"Battery low", sender);
    harness.injectWord(L"ready");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"entry prompt"));
    // The entry prompt has been spoken and the node prompt has not, so the prompt is really held
    // back and not merely followed by the message.
    EXPECT_EQ(timesSpoken(*harness.speak, L"Next item"), 0u);
    // The dialog's prompts are priority prompts.
    injectWordAfterThePrompt(*harness.task, L"continue");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Battery low"));
    injectWordAfterThePrompt(*harness.task, L"continue");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Next item"));
    // The second "continue" confirms the message. By the time the held prompt is spoken the sender
    // must have heard of it, exactly once.
    EXPECT_EQ(sender->events(), std::vector<std::string>{"delivered 7"});

    // Right after the dialog's last priority prompt.
    injectWordAfterThePrompt(*harness.task, L"done");
    expectCompleted(harness);
    EXPECT_EQ(timesSpoken(*harness.speak, L"Next item"), 1u);
    // Kept in a local, because the two iterators below point into it and spoken() returns a new
    // list on each call.
    const Spoken all = spoken(*harness.speak);
    const auto message =
        std::find_if(all.begin(), all.end(), [](const auto& s) { return s.first == L"Battery low"; });
    const auto prompt =
        std::find_if(all.begin(), all.end(), [](const auto& s) { return s.first == L"Next item"; });
    // A message that was not spoken would give end(), which is not less than any position, so the
    // check fails then too. That the prompt was spoken is settled by the count above.
    EXPECT_LT(message, prompt);
}

// A sender that has gone before its message is asked for, or before it is confirmed, costs that
// message only: it is logged once and the task goes on to the node prompt it held back.
TEST(DeviceMessages, MessageOfASenderThatHasGoneIsLoggedAndTheTaskGoesOn) {
    // Each pass builds its own harness, so nothing is carried over; the trace names the variant in
    // a failure message.
    for (const bool goneBeforeThePrompt : {true, false}) {
        SCOPED_TRACE(goneBeforeThePrompt ? "gone before the prompt" : "gone before the confirmation");
        TaskHarness harness;
        harness.config->params[L"DeviceMessagePriorityPromptOnly"] = L"0";
        start(harness, MESSAGE_DIALOG, RUN_MAIN);
        ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));

        // Not const, unlike in the test above, because the test drops the sender partway. This
        // relies on the task not keeping the sender alive: with another owner, reset() would not
        // make the callback unavailable.
        auto sender = std::make_shared<RecordingSender>();
        harness.task->enqueueMessage(7, L"Battery low", sender);
        if (goneBeforeThePrompt) {
            // Dropped before the word that brings the message up, so the text is not spoken at
            // all.
            sender.reset();
            harness.injectWord(L"ready");
        } else {
            harness.injectWord(L"ready");
            ASSERT_TRUE(harness.speak->waitForSpeech(L"entry prompt"));
            injectWordAfterThePrompt(*harness.task, L"continue");
            ASSERT_TRUE(harness.speak->waitForSpeech(L"Battery low"));
            // Dropped between the spoken text and its confirmation, so the message has been heard
            // once and only the report to the sender fails.
            sender.reset();
            injectWordAfterThePrompt(*harness.task, L"continue");
        }
        ASSERT_TRUE(harness.speak->waitForSpeech(L"Next item"));
        // Exactly one error in either variant: a message whose sender is gone must not be tried
        // again.
        EXPECT_EQ(harness.logger->count(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                        L"Failed to retrieve device message callback"),
                  1u);
        EXPECT_EQ(timesSpoken(*harness.speak, L"Battery low"), goneBeforeThePrompt ? 0u : 1u);

        injectWordAfterThePrompt(*harness.task, L"done");
        expectCompleted(harness);
        // The run ended once and as completed, so the lost sender did not count as a failure of
        // the task.
        EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{"completed"});
    }
}

// ---- Pause and resume ----

TEST(RunPause, PauseInsideTheCommandWordDialogLeavesItAndResumeRepeatsTheNodePrompt) {
    TaskHarness harness;
    start(harness, READY_DIALOG, RUN_MAIN);
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));
    harness.injectWord(L"Vextrel");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Vextrel"));

    // sleep() and start() are called from the test and their effects checked on the next line
    // without waiting, so both must have done their work by the time they return.
    harness.task->sleep();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Paused);
    // The node's own word is active again while the task is paused, which shows that the
    // command-word dialog was left by the pause and not by the resume.
    EXPECT_EQ(activeVocabulary(*harness.task).count(L"ready"), 1u);
    harness.task->start();
    EXPECT_EQ(harness.task->getRunState(), Tonewright::Running);
    // On resume the last speech is the node's prompt, not the echoed attention word. It is
    // repeated with flags 0x1, where entering the node gave 0x81.
    EXPECT_EQ(harness.speak->speeches().back().text, L"Say ready");
    EXPECT_EQ(harness.speak->speeches().back().flags, 0x1u);

    harness.injectWord(L"ready");
    expectCompleted(harness);
    EXPECT_EQ(spoken(*harness.speak).back(), (std::pair<std::wstring, uint32_t>{L"Next", 0x81}));
}

TEST(RunPause, ResumeWithAPriorityPromptHoldsTheWordUntilItsEndOfSpeech) {
    TaskHarness harness;
    harness.speak->autoEndOfSpeech = false;
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready" priority="true"/></node>
    <node id="2" name="next"><prompt value="Next"/></node>
    <linkVocabulary id="1" name="ready" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
  </dialog>
)XML",
          RUN_MAIN);
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->endOfSpeechRequests() >= 1; }));
    harness.speak->endOfSpeech();
    // Waits until the task has dealt with the first end of speech. Pausing earlier would leave the
    // first prompt unfinished and mix it up with the repeated one.
    ASSERT_TRUE(harness.waitFor([&] { return harness.logger->contains(L"NTOPP: 101->100"); }));

    harness.task->sleep();
    harness.task->start();
    // The repeat keeps the priority flags 0x102, so the node again has to wait for an end of
    // speech before it uses a word.
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Say ready", 0x102}, {L"Say ready", 0x102}}));
    // The second request belongs to the repeated prompt; only after it can the word below be
    // injected during that prompt.
    ASSERT_TRUE(harness.waitFor([&] { return harness.speak->endOfSpeechRequests() >= 2; }));

    injectWordAfterThePrompt(*harness.task, L"ready");
    ASSERT_TRUE(harness.waitFor(
        [&] { return harness.logger->contains(L"QUEUING - waiting for end of priority prompt"); }));
    // Checked after the log has shown the word being queued and before the end of speech, so it
    // proves that the word is held and not just slow.
    EXPECT_EQ(timesSpoken(*harness.speak, L"Next"), 0u);
    harness.speak->endOfSpeech();
    expectCompleted(harness);
    EXPECT_EQ(spoken(*harness.speak).back(), (std::pair<std::wstring, uint32_t>{L"Next", 0x81}));
}

TEST(RunPause, ResumeAfterRecognitionWasUnsuppressedSpeaksNothingOnlyOnce) {
    TaskHarness harness;
    // The node's entry method turns the suppression off before the first pause. No later step of
    // the test calls it again, so the second resume shows the usual behaviour.
    start(harness, R"XML(
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Say ready"/><method name="Flow.unsuppress"/></node>
    <node id="2" name="next"><prompt value="Next"/></node>
    <linkVocabulary id="1" name="ready" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
  </dialog>
)XML",
          R"PY(
import voice.recognition

def unsuppress():
    voice.recognition.set_suppress_recognition(False)
)PY" + RUN_MAIN);
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));

    harness.task->sleep();
    harness.task->start();
    // Still the single speech from entering the node: the first resume repeats nothing.
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Say ready", 0x81}}));
    harness.task->sleep();
    harness.task->start();
    // The exception is used up by one resume. The second one repeats the prompt with flags 0x1,
    // like any other resume at an ordinary prompt.
    EXPECT_EQ(spoken(*harness.speak), (Spoken{{L"Say ready", 0x81}, {L"Say ready", 0x1}}));
}

TEST(RunPause, LocaleChangedSincePauseIsReportedOnceOnResume) {
    TaskHarness harness;
    // The locale at the start of the run, set before start() so that the later change has
    // something to differ from.
    harness.environment->values[L"SwVersion.Locale"] = L"en_US";
    start(harness, READY_DIALOG, R"PY(
def main():
    voice.set_locale_changed_callback(lambda locale: note('changed to ' + locale))
    run('main')
)PY");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Say ready"));
    harness.task->sleep();
    harness.task->start();
    // Taken after one pause and resume without a change, so whatever reports come up to then are
    // in the count and the test need not fix their number.
    const std::size_t before = harness.logger->countLines(L"changed to ");

    harness.task->sleep();
    // Changed while the task is paused; the callback is expected only with the following start().
    harness.environment->values[L"SwVersion.Locale"] = L"fr_FR";
    harness.task->start();
    EXPECT_EQ(harness.logger->countLines(L"changed to fr_FR"), 1u);
    harness.task->sleep();
    harness.task->start();
    EXPECT_EQ(harness.logger->countLines(L"changed to fr_FR"), 1u);
    // With the first resume reporting "fr_FR" and the second nothing, the total grows by one. This
    // also rules out an extra report naming another locale.
    EXPECT_EQ(harness.logger->countLines(L"changed to "), before + 1);
}

} // namespace
