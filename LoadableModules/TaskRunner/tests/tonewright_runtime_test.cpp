// The voice-application runtime in the engine's interpreter: prototypes parsed from an
// application.xml, dialogs made, initialised, entered and left with their last prompts, the current
// node, the help prompt, the last prompt of the voice module and the global-word table.
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Tonewright::DialogInstance;
using Tonewright::LastPrompt;
using Tonewright::NodeInstance;
using Tonewright::PythonBackedObject;
using Tonewright::PythonException;
using Tonewright::VadDialog;
using Tonewright::VadGlobalWord;
using Tonewright::VoiceApplication;
using namespace objectstest;

namespace {

// Two ordinary dialogs and one reached through an entry link (added below, as the command-word
// code adds them); "confirm" has no help prompt of its own, so it is composed from its words.
const std::string APPLICATION = R"(<?xml version="1.0" encoding="UTF-8"?>
<voiceApplication>
  <dialog name="pick">
    <startNode id="1"/>
    <node id="1" name="ask"><prompt value="Aisle 4, slot 12. Check digit?"/><helpPrompt value="Say the check digit"/></node>
    <node id="2" name="done"><prompt value="Pick 3. Say ready"/></node>
    <linkVocabulary id="1" name="digit" sourceNode="1" destinationNode="2"><vocabulary>seven</vocabulary></linkVocabulary>
  </dialog>
  <dialog name="confirm">
    <startNode id="5"/>
    <node id="5" name="sure"><prompt value="Sure?"/></node>
    <node id="6" name="bye"><prompt value="Bye"/></node>
    <linkVocabulary id="1" name="answer" sourceNode="5" destinationNode="6"><vocabulary>yes</vocabulary></linkVocabulary>
  </dialog>
  <dialog name="global fire">
    <startNode id="1"/>
    <node id="1" name="fire"><prompt value="Firing"/><helpPrompt value="Global help"/></node>
  </dialog>
</voiceApplication>
)";

// The map is copied out of the parser, so the entry link added below and the returned records do
// not depend on the parser, which ends with this function.
std::map<std::wstring, VadDialog> parsedDialogs() {
    Tonewright::VadApplicationParser parser;
    parser.parse(APPLICATION.data(), static_cast<int>(APPLICATION.size()), true);
    std::map<std::wstring, VadDialog> dialogs = parser.getApplication().dialogs;
    // at() throws when the XML holds no dialog of this name, so renaming it in APPLICATION fails
    // here. The link has VAD_ID_NONE as its source and leads to node 1, "fire"; this entry link is
    // what makes makeHelpPrompt() pass the dialog over later.
    dialogs.at(L"global fire")
        .addEntryLink(Tonewright::VadLink(9, L"global fire", Tonewright::VAD_ID_NONE, 1, L"fire", false));
    return dialogs;
}

// Runs the operation expecting an exception of type E with the text.
template <typename E> void expectThrows(const std::function<void()>& operation, const std::string& text) {
    // Only E and types derived from it are caught; another exception type leaves the helper and
    // fails the test through gtest. ADD_FAILURE is not fatal, so the caller goes on with its next
    // step. The text must match as a whole, not in part.
    try {
        operation();
        ADD_FAILURE() << "no exception; expected " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// A PythonException whose message is given and whose error is the pending one (then cleared).
void expectPythonFailure(const std::function<void()>& operation, const std::string& message,
                         const std::string& pending) {
    // The failure has two halves: the C++ message names the step that failed, and the Python error
    // left pending names the cause in the form "KeyError: 'No such global word'". The pending
    // error has to be read before it is cleared.
    try {
        operation();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const PythonException& e) {
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(pendingError(), pending);
    }
    // Runs after a caught exception and also when none came, so that the next call into Python
    // does not start with an error already set.
    clearError();
}

// Each test gets its own VoiceApplication, with nothing running and its own prototypes. The voice
// module and __main__ belong to the interpreter instead, so SetUp assigns the module attributes
// explicitly rather than relying on what they held before.
class VoiceApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map returned by value lives until the loop ends. registerPrototype() refuses a name
        // it already has, so this works only because m_app is new for each test.
        for (const auto& [name, dialog] : parsedDialogs()) {
            m_app.registerPrototype(dialog);
        }
        // Tests overwrite and even delete these two attributes; assigning both here gives each
        // test the same start: no prompt spoken and no priority.
        run("import voice, voice.globalwords\n"
            "voice.last_prompt_spoken = ''\n"
            "voice.last_prompt_is_priority = False\n");
    }

    // A dialog of the prototype, initialised from it and kept in __main__ under the variable name.
    DialogInstance makeDialog(const std::wstring& prototype, const std::string& variable,
                              bool global = false) {
        // Making and filling a dialog are two steps: createDialog() gives the instance its name
        // and flags, and initializeDialog() builds its nodes and links from the prototype. The
        // guard follows because the calls below use the Python C API directly, which needs the
        // GIL.
        DialogInstance dialog = m_app.createDialog(prototype, global, false);
        Tonewright::GilStateGuard guard;
        // The result is a new reference to None on success and null with a pending error on
        // failure. The expectation therefore prints that error, and Py_XDECREF is used because it
        // accepts null.
        PyObject* result = m_app.initializeDialog(dialog.getImpl());
        EXPECT_EQ(result, Py_None) << pendingError();
        Py_XDECREF(result);
        // The module and its dictionary are borrowed references, so they are not released. The
        // dictionary takes its own reference to the dialog, which keeps it alive under that name
        // for the script snippets until the name is bound again.
        PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), variable.c_str(),
                             dialog.getImpl());
        return dialog;
    }

    NodeInstance node(const DialogInstance& dialog, const std::wstring& name) {
        return dialog.getNodeByName(name);
    }

    VoiceApplication m_app;
};

TEST_F(VoiceApplicationTest, PrototypesMakeInitialisedDialogs) {
    makeDialog(L"pick", "pick", true);
    // Names are sorted so that dictionary order does not matter. The start node is given by id in
    // the XML: startNode 1 is the node named "ask", so _start_node must be that node object and
    // not the number.
    EXPECT_EQ(reprOf("(pick.name, sorted(pick.nodes), sorted(pick.links), pick._start_node.name)"),
              "('pick', ['ask', 'done'], ['digit'], 'ask')");
    EXPECT_EQ(
        reprOf("(pick._dialog_is_global, pick._dialog_is_command, pick.nodes['ask'].out_links[0].vocab)"),
        "(True, False, ['seven'])");

    // A second record of a name is refused and the first stays; replacing it takes the new one.
    VadDialog other(L"pick", 7);
    // The node's id equals the start id 7 given to the record, which lets _start_node resolve to
    // "other" after the replacement. The record has no links, hence the empty dictionary expected
    // there.
    other.addNode(Tonewright::VadNode(7, L"other", L"Other", L"", L"", false));
    expectThrows<std::invalid_argument>([&] { m_app.registerPrototype(other); },
                                        "Can not register prototype with duplicate name");
    makeDialog(L"pick", "again");
    EXPECT_EQ(reprOf("sorted(again.nodes)"), "['ask', 'done']");
    m_app.replacePrototype(other);
    makeDialog(L"pick", "replaced");
    EXPECT_EQ(reprOf("(sorted(replaced.nodes), replaced._start_node.name, replaced.links)"),
              "(['other'], 'other', {})");

    // "Pick" differs from the registered "pick" only in case, so this also shows that prototype
    // names are matched exactly.
    expectThrows<std::invalid_argument>([&] { m_app.createDialog(L"Pick", false, false); },
                                        "Unknown dialog prototype");
}

TEST_F(VoiceApplicationTest, InitialisingADialogWithoutPrototypeRaisesDialogUndefinedError) {
    // Held for the whole test, since the handles and the PyErr calls need the GIL and the pending
    // error belongs to this thread's Python state.
    Tonewright::GilStateGuard guard;
    const PythonBackedObject ghost = eval("voice.Dialog('Pr\\u00fcfung')");
    const PythonBackedObject undefined = eval("voice.DialogUndefinedError");
    // initializeDialog() reports like a Python C function: it returns null and sets the error, and
    // throws nothing. createDialog() answers an unknown name with std::invalid_argument instead.
    EXPECT_EQ(m_app.initializeDialog(ghost.getImpl()), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(undefined.getImpl()));
    // The name contains a letter outside ASCII, so the comparison also covers its way from the
    // Python string through the wide-character name into the error text.
    EXPECT_EQ(pendingError(), "DialogUndefinedError: Pr\u00fcfung");
    clearError();
    EXPECT_EQ(reprOf("voice.Dialog('x').nodes"), "{}");
}

TEST_F(VoiceApplicationTest, WithoutARunningDialog) {
    EXPECT_TRUE(m_app.getCurrentDialog().isNone());
    EXPECT_TRUE(m_app.getPreviousDialog().isNone());
    EXPECT_TRUE(m_app.getCurrentNode().isNone());
    {
        Tonewright::GilStateGuard guard;
        // With true the handle takes over the new reference that getDialogStack() returns and
        // releases the list at the end of the block. An empty stack is an empty list, not null or
        // None.
        const PythonBackedObject stack(m_app.getDialogStack(), true);
        ASSERT_TRUE(PyList_Check(stack.getImpl()));
        EXPECT_EQ(PyList_Size(stack.getImpl()), 0);
    }
    m_app.setCurrentNode(NodeInstance()); // accepted, nothing happens

    const DialogInstance pick = makeDialog(L"pick", "pick");
    // The dialog is created and initialised but not entered; only enterDialog() makes it the
    // current one, so its node cannot be set yet.
    expectThrows<std::runtime_error>([&] { m_app.setCurrentNode(node(pick, L"ask")); },
                                     "No dialog currently running");
    expectThrows<Tonewright::NoDialogError>([&] { m_app.exitDialog(); },
                                            "unable to exit dialog: no dialog active");
    expectThrows<std::runtime_error>([&] { m_app.clearCurrentNodeLastRecog(); }, "No current node");
    expectThrows<std::runtime_error>([&] { m_app.refreshCurrentNodeEntryTime(); }, "No current node");
    // Setting the last recognition tells the missing dialog from the missing node, whereas the
    // clear and refresh calls above report "No current node" in both situations.
    expectThrows<std::runtime_error>([&] { m_app.setCurrentNodeLastRecog(L"seven"); }, "No current dialog");
    expectThrows<Tonewright::NoDialogError>([&] { (void)m_app.makeHelpPrompt(); },
                                            "Cannot make help prompt; no dialog active.");
    EXPECT_TRUE(m_app.getCurrentDialog().isNone());
}

TEST_F(VoiceApplicationTest, EnteringSavesTheLastPromptAndLeavingRestoresIt) {
    const DialogInstance pick = makeDialog(L"pick", "pick");
    const DialogInstance confirm = makeDialog(L"confirm", "confirm");
    // A stale value, so that the None read after enterDialog() proves that entering resets the
    // result.
    run("pick.result = 'old'\n");
    m_app.enterDialog(pick);
    EXPECT_EQ(reprOf("pick.result"), "None");
    m_app.setCurrentNode(node(pick, L"ask"));
    m_app.setLastPrompt(LastPrompt{L"Aisle 4, slot 12. Check digit?", true});
    // Emptied so that the check after exitDialog() can pass only if resuming the dialog stamps its
    // current node with a new entry time.
    run("pick.nodes['ask'].last_entry_time = None\n");

    m_app.enterDialog(confirm);
    // Entering the second dialog moves the module's last prompt into the dialog below it. The
    // dialog on top has nothing saved, because its prompt is still the one in the voice module.
    EXPECT_EQ(reprOf("(pick._last_prompt, pick._last_prompt_priority)"),
              "('Aisle 4, slot 12. Check digit?', True)");
    EXPECT_EQ(reprOf("(confirm._last_prompt, confirm._last_prompt_priority)"), "(None, None)");
    EXPECT_TRUE(m_app.getCurrentDialog() == confirm);
    EXPECT_TRUE(m_app.getPreviousDialog() == pick);
    EXPECT_TRUE(m_app.isDialogActive(pick));
    // Each dialog keeps its own current node: "confirm" has none yet, and "ask" of the dialog
    // below is not offered in its place. It shows up again once "confirm" is left.
    EXPECT_TRUE(m_app.getCurrentNode().isNone());
    {
        Tonewright::GilStateGuard guard;
        const PythonBackedObject stack(m_app.getDialogStack(), true);
        // Stored in __main__ so that Python can compare identity as well as order, the oldest
        // dialog first. The dictionary's own reference keeps the list alive after the C++ handle
        // is gone.
        PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "stack", stack.getImpl());
    }
    EXPECT_EQ(reprOf("stack == [pick, confirm] and stack[0] is pick"), "True");

    // Entering a running dialog again changes nothing.
    expectThrows<Tonewright::DialogRunningError>([&] { m_app.enterDialog(pick); },
                                                 "unable to enter dialog: dialog instance already run");
    EXPECT_TRUE(m_app.getCurrentDialog() == confirm);

    m_app.setCurrentNode(node(confirm, L"sure"));
    // Differs from the saved pair in both text and priority, so the values read after exitDialog()
    // can only come from what was saved when "confirm" was entered.
    m_app.setLastPrompt(LastPrompt{L"Sure?", false});
    EXPECT_EQ(reprOf("(voice.last_prompt_spoken, voice.last_prompt_is_priority)"), "('Sure?', False)");

    m_app.exitDialog();
    EXPECT_EQ(reprOf("(voice.last_prompt_spoken, voice.last_prompt_is_priority)"),
              "('Aisle 4, slot 12. Check digit?', True)");
    // The saved pair is emptied once it is restored, so a dialog holds one only while another
    // dialog runs above it.
    EXPECT_EQ(reprOf("(pick._last_prompt, pick._last_prompt_priority)"), "(None, None)");
    EXPECT_EQ(reprOf("pick.nodes['ask'].last_entry_time is not None"), "True");
    // The left dialog cleans itself up by default.
    EXPECT_EQ(reprOf("(confirm._current_node, confirm._dialog_is_clean)"), "(None, True)");
    EXPECT_FALSE(m_app.isDialogActive(confirm));
    EXPECT_TRUE(m_app.getCurrentDialog() == pick);
    EXPECT_EQ(m_app.getCurrentNode().getName(), L"ask");

    m_app.exitDialog();
    EXPECT_TRUE(m_app.getCurrentDialog().isNone());
    EXPECT_EQ(reprOf("pick._dialog_is_clean"), "True");
}

// The stack holds one reference per entry and gives it back on exit; the stack list holds one
// more while it lives.
TEST_F(VoiceApplicationTest, ReferencesOfEnteredDialogs) {
    const DialogInstance pick = makeDialog(L"pick", "pick");
    // Taken after the handle and the __main__ entry exist, so only the changes from here on are
    // compared and not an absolute count.
    const long alone = referenceCount(pick);
    m_app.enterDialog(pick);
    EXPECT_EQ(referenceCount(pick), alone + 1);
    {
        Tonewright::GilStateGuard guard;
        const PythonBackedObject stack(m_app.getDialogStack(), true);
        EXPECT_EQ(referenceCount(pick), alone + 2);
    }
    EXPECT_EQ(referenceCount(pick), alone + 1);
    m_app.exitDialog();
    EXPECT_EQ(referenceCount(pick), alone);
}

TEST_F(VoiceApplicationTest, ADialogThatKeepsItselfIsNotCleanedUp) {
    run("kept = voice.Dialog('confirm', auto_clean_up=False)\n");
    // The name in __main__ keeps the object alive when the temporary handle from eval() ends. The
    // dialog is made by script because auto_clean_up is an argument of the Python constructor and
    // makeDialog() has no way to pass it.
    const DialogInstance kept(eval("kept").getImpl(), false);
    Tonewright::GilStateGuard guard;
    Py_XDECREF(m_app.initializeDialog(kept.getImpl()));
    m_app.enterDialog(kept);
    m_app.setCurrentNode(node(kept, L"sure"));
    m_app.exitDialog();
    // The opposite of the default, where leaving clears the current node and sets the clean flag.
    // Here the node, its link and the link's destination can all still be reached after the exit.
    EXPECT_EQ(reprOf("(kept._current_node.name, kept._dialog_is_clean, "
                     "kept.nodes['sure'].out_links[0].dest_node.name)"),
              "('sure', False, 'bye')");
}

// A dialog whose clean-up fails is still left, so that unwinding the stack ends; the dialog below
// resumes with its prompt and the failure reaches the caller with its Python error.
TEST_F(VoiceApplicationTest, ADialogWhoseCleanUpFailsIsStillLeft) {
    const DialogInstance pick = makeDialog(L"pick", "pick");
    const DialogInstance confirm = makeDialog(L"confirm", "confirm");
    m_app.enterDialog(pick);
    m_app.setLastPrompt(LastPrompt{L"Check digit?", false});
    m_app.enterDialog(confirm);
    m_app.setLastPrompt(LastPrompt{L"Sure?", true});
    // Changed only after both dialogs are entered, so that entering works normally and the
    // clean-up on exit is the first step to trip over an int where it expects a dictionary.
    run("confirm.links = 5\n");
    expectPythonFailure([&] { m_app.exitDialog(); },
                        "Tonewright::DialogInstance::cleanUp(): Unable to get link dictionary",
                        "AttributeError: 'int' object has no attribute 'values'");
    EXPECT_TRUE(m_app.getCurrentDialog() == pick);
    // The prompt is restored and the saved copy emptied although exitDialog() threw: 'Sure?', True
    // has given way to 'Check digit?', False.
    EXPECT_EQ(reprOf("(voice.last_prompt_spoken, voice.last_prompt_is_priority, pick._last_prompt)"),
              "('Check digit?', False, None)");
}

TEST_F(VoiceApplicationTest, CurrentNodeOperations) {
    const DialogInstance pick = makeDialog(L"pick", "pick");
    const DialogInstance confirm = makeDialog(L"confirm", "confirm");
    m_app.enterDialog(pick);
    // A dialog runs but has no node, hence a different text from the "No current dialog" given
    // when the stack is empty.
    expectThrows<std::runtime_error>([&] { m_app.setCurrentNodeLastRecog(L"seven"); }, "No current node");
    // The node is valid but belongs to another dialog. Membership is checked against the nodes of
    // the current dialog.
    expectThrows<std::invalid_argument>([&] { m_app.setCurrentNode(node(confirm, L"sure")); },
                                        "No node exists on this dialog's nodes dictionary");

    m_app.setCurrentNode(node(pick, L"ask"));
    EXPECT_TRUE(m_app.getCurrentNode() == node(pick, L"ask"));
    m_app.setCurrentNodeLastRecog(L"sev\u00e9n");
    EXPECT_EQ(reprOf("pick.nodes['ask'].last_recog"), "'sev\u00e9n'");
    m_app.clearCurrentNodeLastRecog();
    EXPECT_EQ(reprOf("pick.nodes['ask'].last_recog"), "None");
    run("pick.nodes['ask'].last_entry_time = None\n");
    m_app.refreshCurrentNodeEntryTime();
    // A range instead of an exact time allows for a slow run. If the refresh did nothing, the None
    // set above would make the subtraction raise.
    EXPECT_EQ(reprOf("0 <= voice.current_time() - pick.nodes['ask'].last_entry_time < 60"), "True");

    // With a dialog running, an empty node clears the current node; without one the same call has
    // no effect.
    m_app.setCurrentNode(NodeInstance());
    EXPECT_TRUE(m_app.getCurrentNode().isNone());
}

TEST_F(VoiceApplicationTest, HelpPromptComesFromTheNearestOrdinaryDialog) {
    const DialogInstance pick = makeDialog(L"pick", "pick");
    const DialogInstance fire = makeDialog(L"global fire", "fire", true);
    // The prefix and the no-words text are static, so they apply to every node and not only to
    // those of this test. A node's own help prompt is returned as written, without the prefix put
    // before it.
    NodeInstance::setHelpPromptPrefix(L"Say ");
    m_app.enterDialog(pick);
    m_app.setCurrentNode(node(pick, L"ask"));
    EXPECT_EQ(m_app.makeHelpPrompt(), L"Say the check digit");
    // This node has no help prompt and no outgoing link, so there are no words to compose help
    // from and the no-words text is returned.
    m_app.setCurrentNode(node(pick, L"done"));
    NodeInstance::setHelpPromptNoWordsText(L"No words here");
    EXPECT_EQ(m_app.makeHelpPrompt(), L"No words here");

    // A dialog reached through entry links is passed over.
    m_app.setCurrentNode(node(pick, L"ask"));
    // The upper dialog has a help text of its own, "Global help". Getting the check-digit text
    // instead shows that the search goes down the stack to the current node of "pick".
    m_app.enterDialog(fire);
    m_app.setCurrentNode(node(fire, L"fire"));
    EXPECT_EQ(m_app.makeHelpPrompt(), L"Say the check digit");
    m_app.exitDialog();
    m_app.exitDialog();

    // When every running dialog is passed over, the outcome is the same error as for an empty
    // stack.
    const DialogInstance alone = makeDialog(L"global fire", "alone", true);
    m_app.enterDialog(alone);
    expectThrows<Tonewright::NoDialogError>([&] { (void)m_app.makeHelpPrompt(); },
                                            "Cannot make help prompt; no dialog active.");
    m_app.exitDialog();

    // A dialog without a prototype can be entered, since entering does not need the record.
    // makeHelpPrompt() does need it, and says so with its own text.
    const DialogInstance ghost(eval("voice.Dialog('ghost')").getImpl(), false);
    m_app.enterDialog(ghost);
    expectThrows<Tonewright::NoDialogError>([&] { (void)m_app.makeHelpPrompt(); },
                                            "Dialog with unknown prototype is active");
}

TEST_F(VoiceApplicationTest, LastPromptOfTheVoiceModule) {
    // The priority is read by Python truth, so the integer 2 counts as true; setLastPrompt() below
    // writes a real bool.
    run("voice.last_prompt_spoken = 'Pr\\u00fcfziffer'\nvoice.last_prompt_is_priority = 2\n");
    LastPrompt prompt = m_app.getLastPrompt();
    EXPECT_EQ(prompt.prompt, L"Pr\u00fcfziffer");
    EXPECT_TRUE(prompt.priority);

    m_app.setLastPrompt(LastPrompt{L"a\u20acb", false});
    EXPECT_EQ(reprOf("(voice.last_prompt_spoken, voice.last_prompt_is_priority)"), "('a\u20acb', False)");

    struct Case {
        const char* setUp;
        const char* error;
    };
    const Case cases[] = {
        {"del voice.last_prompt_spoken", "Unable to read voice.last_prompt_spoken"},
        {"voice.last_prompt_spoken = b'bytes'", "voice.last_prompt_spoken not unicode string"},
        {"voice.last_prompt_spoken = None", "voice.last_prompt_spoken not unicode string"},
        {"del voice.last_prompt_is_priority", "Unable to read voice.last_prompt_is_priority"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setUp);
        // Each case damages one attribute, so both are set again first; otherwise the attribute
        // deleted by the first case would also decide the later ones.
        run("voice.last_prompt_spoken = 'x'\nvoice.last_prompt_is_priority = False\n" + std::string(c.setUp) +
            "\n");
        expectThrows<std::runtime_error>([&] { (void)m_app.getLastPrompt(); }, c.error);
        // The C++ exception carries the whole failure here, and no Python error stays pending,
        // unlike the PythonException cases.
        EXPECT_FALSE(errorPending());
    }
}

TEST_F(VoiceApplicationTest, GlobalWordTable) {
    run("fired = []\n"
        "def fire():\n"
        "    fired.append(1)\n");
    // The arguments after the word are the function name, enabled and echo. An empty function name
    // gives a target of None. The repeated word keeps its place in the table but takes the later
    // definition: target fire, disabled and silent becomes no target, enabled and echoing.
    VoiceApplication::loadGlobalWords(
        {VadGlobalWord(L"fire", L"fire", true, true), VadGlobalWord(L"quit", L"", false, false),
         VadGlobalWord(L"b\u00e4r", L"fire", false, false), VadGlobalWord(L"b\u00e4r", L"", true, true)});
    EXPECT_EQ(reprOf("(type(voice.globalwords.words).__name__, sorted(voice.globalwords.words))"),
              "('GlobalVocabulary', ['b\u00e4r', 'fire', 'quit'])");
    EXPECT_EQ(
        reprOf("[(w.word, w.target is fire, w.enabled, w.echo) for w in voice.globalwords.words.values()]"),
        "[('fire', True, True, True), ('quit', False, False, False), ('b\u00e4r', False, True, True)]");
    EXPECT_EQ(reprOf("voice.globalwords.words['quit'].target"), "None");

    const Tonewright::GlobalWord fireWord = VoiceApplication::getGlobalWord(L"fire");
    EXPECT_TRUE(fireWord.enabled());
    EXPECT_TRUE(fireWord.hasCallableTarget());
    fireWord.target().call();
    EXPECT_EQ(reprOf("fired"), "[1]");
    EXPECT_FALSE(VoiceApplication::getGlobalWord(L"b\u00e4r").hasCallableTarget());
    // Looking up a word is case-sensitive, and a missing one raises instead of returning an empty
    // word.
    expectPythonFailure([] { (void)VoiceApplication::getGlobalWord(L"Fire"); }, "No such global word",
                        "KeyError: 'No such global word'");

    // A definition whose function does not exist fails and leaves the table as it was.
    run("before = voice.globalwords.words\n");
    // Caught by hand because only the type of the failure matters here, not its text.
    try {
        VoiceApplication::loadGlobalWords({VadGlobalWord(L"new", L"no_such_function", true, false)});
        ADD_FAILURE() << "a missing function was accepted";
    } catch (const PythonException& e) {
        e.clear();
    }
    clearError();
    // Compares identity, so an equal new table would not pass: the failed load has not put another
    // object in place.
    EXPECT_EQ(reprOf("voice.globalwords.words is before"), "True");

    // An empty list is a valid load. It installs a new, empty table and so drops all earlier
    // words.
    VoiceApplication::loadGlobalWords({});
    EXPECT_EQ(reprOf("(type(voice.globalwords.words).__name__, len(voice.globalwords.words), "
                     "voice.globalwords.words is before)"),
              "('GlobalVocabulary', 0, False)");
}

} // namespace
