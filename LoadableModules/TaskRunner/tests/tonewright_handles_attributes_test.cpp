// The handles' operations on the voice package's objects: attributes read and written, the node
// lookups and checks, last prompts and words, conditions, help prompts, clean-up and log forms.
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/tests/tonewright_handles_support.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Tonewright::DialogInstance;
using Tonewright::LastPrompt;
using Tonewright::LinkInstance;
using Tonewright::NodeInstance;
using namespace handlestest;
using objectstest::errorPending;
using objectstest::eval;
using objectstest::reprOf;
using objectstest::run;

namespace {

using HandleAttributes = HandlesTest;

// Values are written through the handle and read in Python, or the other way round, so a setter
// and getter that were wrong in the same way would not pass unnoticed.
TEST_F(HandleAttributes, DialogAttributesRoundTrip) {
    // The second argument is the Python variable the dialog is bound to, by which the scripts
    // below reach the same object.
    const DialogInstance dialog = buildDialog(L"pick", "d");
    EXPECT_EQ(dialog.getName(), L"pick");

    // Grammar handles are unsigned 32-bit, as the recognizer's ids.
    dialog.setRecogHandle(0xFFFFFFF0u);
    // As a signed 32-bit number this would read -16.
    EXPECT_EQ(reprOf("d._recog_handle"), "4294967280");
    EXPECT_EQ(dialog.getRecogHandle(), 0xFFFFFFF0u);
    const NodeInstance ask = dialog.getNodeByName(L"ask");
    ask.setStartUtteranceRecogHandle(7);
    // 2147483649 is just above the signed maximum of 2147483647, so this value also needs the
    // unsigned conversion both ways.
    ask.setMidUtteranceRecogHandle(0x80000001u);
    EXPECT_EQ(
        reprOf("(d.nodes['ask']._start_utterance_recog_handle, d.nodes['ask']._mid_utterance_recog_handle)"),
        "(7, 2147483649)");
    EXPECT_EQ(ask.getMidUtteranceRecogHandle(), 0x80000001u);

    dialog.setGlobal(true);
    dialog.setCommand(false);
    EXPECT_EQ(reprOf("(d._dialog_is_global, d._dialog_is_command)"), "(True, False)");
    EXPECT_TRUE(dialog.isGlobal());
    // Neither value is a bool: the flags are read by Python truth, so a list with an element
    // counts as true and 0 as false.
    run("d._dialog_is_command = [1]\nd._auto_clean_up = 0");
    EXPECT_TRUE(dialog.isCommand());
    EXPECT_FALSE(dialog.isAutoCleanUp());

    // The last prompt: unset (None) reads empty with no error left; written; cleared.
    EXPECT_EQ(dialog.getLastPrompt().prompt, L"");
    EXPECT_FALSE(errorPending());
    dialog.setLastPrompt(LastPrompt{L"Aisle 4", true});
    EXPECT_EQ(reprOf("(d._last_prompt, d._last_prompt_priority)"), "('Aisle 4', True)");
    const LastPrompt read = dialog.getLastPrompt();
    EXPECT_EQ(read.prompt, L"Aisle 4");
    EXPECT_TRUE(read.priority);
    // Clearing resets the text and the priority together, to None and not to '' and False.
    dialog.clearLastPrompt();
    EXPECT_EQ(reprOf("(d._last_prompt, d._last_prompt_priority)"), "(None, None)");

    run("d.result = 'done'");
    dialog.clearResult();
    EXPECT_EQ(reprOf("d.result"), "None");
}

TEST_F(HandleAttributes, NodeLookupsAndTheCurrentNode) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    const DialogInstance other = buildDialog(L"other", "o");
    // An unknown name is reported by a C++ exception alone; the check after the block makes sure
    // no Python error stays pending beside it.
    try {
        dialog.getNodeByName(L"nowhere");
        ADD_FAILURE() << "unknown name found";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "No node exists with the specified name on this dialog");
    }
    EXPECT_FALSE(errorPending());

    const NodeInstance ready = dialog.getNodeByName(L"ready");
    dialog.setCurrentNode(ready);
    EXPECT_EQ(reprOf("d._current_node is d.nodes['ready']"), "True");
    // A node of another dialog, even one with the same name, is refused and nothing changes.
    run("twin = voice.Node('ready', '', '', False, '', {})");
    // The first node has a name this dialog lacks, the second shares the name 'ready' but is
    // another object. Refusing both shows that membership goes by object, not by name.
    for (const NodeInstance& foreign : {other.getNodeByName(L"only"), NodeInstance(eval("twin").getImpl())}) {
        try {
            dialog.setCurrentNode(foreign);
            ADD_FAILURE() << "foreign node set";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "No node exists on this dialog's nodes dictionary");
        }
        // Compared in each round, since a setter that assigned first and checked afterwards would
        // already have replaced the node.
        EXPECT_EQ(dialog.getCurrentNode(), ready);
    }
    // A default-constructed handle stands for None, and is accepted although None is not among the
    // nodes.
    dialog.setCurrentNode(NodeInstance());
    EXPECT_EQ(reprOf("d._current_node"), "None");
    EXPECT_TRUE(dialog.getCurrentNode().isNone());

    // Two nodes under one name: the first in dictionary order stays.
    run("d.nodes['second'] = voice.Node('ask', 'later', '', False, '', {})");
    // The map is keyed by each node's own name, not by its dictionary key. The dictionary now has
    // ask, ready and second, but the node under 'second' is also named 'ask', so two entries
    // remain and the prompt 'later' does not appear.
    const auto nodes = dialog.getNodeMap();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes.at(L"ask").getPrompt(), L"Prüfziffer?");
}

TEST_F(HandleAttributes, NodeWordsPromptsAndEntryTime) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    const NodeInstance ask = dialog.getNodeByName(L"ask");

    std::wstring word = L"kept";
    // No word recognized yet is an ordinary answer: false, with no Python error left.
    EXPECT_FALSE(ask.getLastRecog(word));
    EXPECT_FALSE(errorPending());
    ask.setLastRecog(L"f\u00fcnf");
    EXPECT_EQ(reprOf("d.nodes['ask'].last_recog"), "'fünf'");
    ASSERT_TRUE(ask.getLastRecog(word));
    EXPECT_EQ(word, L"f\u00fcnf");
    ask.clearLastRecog();
    EXPECT_EQ(reprOf("d.nodes['ask'].last_recog"), "None");

    ask.setPrompt(L"Again?");
    EXPECT_EQ(ask.getPrompt(), L"Again?");
    EXPECT_TRUE(ask.isPromptPriority());
    run("d.nodes['ask'].is_allow_speak_ahead_node = False");
    EXPECT_FALSE(ask.isAllowSpeakAhead());

    // The entry time is whatever voice.current_time gives, looked up at each call.
    run("saved_time = voice.current_time\nvoice.current_time = lambda: 1234.5");
    ask.setEntryTime();
    EXPECT_EQ(reprOf("d.nodes['ask'].last_entry_time"), "1234.5");
    // The call itself fails here, while deleting the name further down makes the lookup fail; both
    // have to surface as exceptions.
    run("voice.current_time = lambda: 1 / 0");
    expectPythonFailure([&] { ask.setEntryTime(); }, "unable to get time in setEntryTime");
    run("del voice.current_time");
    EXPECT_THROW(ask.setEntryTime(), std::exception);
    // The failed lookup can leave its Python error pending, which must be gone before the next
    // script.
    objectstest::clearError();
    // The voice module is shared with later tests in the same interpreter, so the real function is
    // put back.
    run("voice.current_time = saved_time");

    struct Case {
        std::string value;
        std::vector<std::wstring> appended;
    };
    // A string adds itself unless empty. A list adds its non-empty strings and passes over the
    // rest, so ['a', '', 3, 'b'] adds two. None and a tuple add nothing, and none of these values
    // is an error.
    const Case cases[] = {
        {"'ready'", {L"ready"}}, {"''", {}}, {"['a', '', 3, 'b']", {L"a", L"b"}}, {"None", {}},
        {"('a',)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        run("d.nodes['ask'].response_expression = " + c.value);
        // The entry already present shows that words are appended, not replaced. The return value
        // is the new total: with 'a' and 'b' added it is 1 + 2 = 3.
        std::vector<std::wstring> expressions{L"old"};
        EXPECT_EQ(ask.getResponseExpression(expressions), 1 + c.appended.size());
        std::vector<std::wstring> expected{L"old"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(expressions, expected);
    }
}

TEST_F(HandleAttributes, ConditionTrueOnlyForTheTrueObjectAndLookedUpOnce) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    run("import types\n"
        "calls = []\n"
        "pick = types.ModuleType('pick')\n"
        "answers = {'wrong': 1}\n"
        "def wrong():\n"
        "    calls.append('first')\n"
        "    return answers['wrong']\n"
        "pick.wrong = wrong\n");
    const LinkInstance link(eval("d.links['wrong']").getImpl());
    EXPECT_TRUE(link.isConditional());
    // The callable answers 1, which equals True in Python but is not the True object, so the
    // condition does not hold.
    EXPECT_FALSE(link.evaluateCondition());
    EXPECT_EQ(reprOf("d.links['wrong']._conditional_code is wrong"), "True");
    // The rebound lambda would also give True, since append() returns None; only the entry in
    // calls tells which of the two ran.
    run("answers['wrong'] = True\n"
        "pick.wrong = lambda: calls.append('rebound') or True\n");
    EXPECT_TRUE(link.evaluateCondition());
    // The second call used the stored callable, not the rebound name.
    EXPECT_EQ(reprOf("calls"), "['first', 'first']");
    run("answers['wrong'] = 'yes'");
    EXPECT_FALSE(link.evaluateCondition());

    // Setting the stored callable to None forces a new lookup, which now finds the failing lambda.
    run("d.links['wrong']._conditional_code = None\npick.wrong = lambda: 1 / 0");
    EXPECT_THROW(link.evaluateCondition(), Tonewright::PythonException);
    objectstest::clearError();
}

TEST_F(HandleAttributes, ComposedHelpPrompts) {
    // The text parts are static and shared by all nodes, so they stay set from one case to the
    // next and beyond this test.
    NodeInstance::setHelpPromptPrefix(L"Say ");
    NodeInstance::setHelpPromptConjunction(L"or ");
    NodeInstance::setHelpPromptNoWordsText(L"Nothing to say");
    struct Case {
        std::set<std::wstring> words;
        std::wstring suffix;
        std::wstring prompt;
    };
    // The set sorts the words, so b and a come out as "a or b". Commas appear from three words on,
    // the last before the conjunction, which brings its own trailing space. Without words the
    // fixed text stands alone, with neither prefix nor suffix.
    const Case cases[] = {
        {{}, L".", L"Nothing to say"},
        {{L"yes"}, L".", L"Say yes."},
        {{L"yes"}, L"", L"Say yes"},
        {{L"b", L"a"}, L"", L"Say a or b"},
        {{L"c", L"a", L"b"}, L".", L"Say a, b, or c."},
    };
    for (const Case& c : cases) {
        NodeInstance::setHelpPromptSuffix(c.suffix);
        EXPECT_EQ(NodeInstance::composeHelpPrompt(c.words), c.prompt);
    }
    NodeInstance::setHelpPromptConjunction(L"");
    // The words are still separated by a space when the conjunction is empty. The full stop is the
    // suffix left over from the last case.
    EXPECT_EQ(NodeInstance::composeHelpPrompt({L"a", L"b"}), L"Say a b.");

    // A node's own help prompt wins; an empty one is composed from the words of its links.
    NodeInstance::setHelpPromptSuffix(L"");
    const DialogInstance dialog = buildDialog(L"pick", "d");
    EXPECT_EQ(dialog.getNodeByName(L"ask").getHelpPrompt(), L"Say the digit");
    // Emptying the prompt switches to the composed form: "five six" are the words of the links,
    // joined by the conjunction emptied above.
    run("d.nodes['ask'].help_prompt = ''");
    EXPECT_EQ(dialog.getNodeByName(L"ask").getHelpPrompt(), L"Say five six");
    EXPECT_EQ(dialog.getNodeByName(L"ready").getHelpPrompt(), L"Nothing to say");
}

TEST_F(HandleAttributes, ReadFailuresOfVocabulariesAndArguments) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    const LinkInstance link(eval("d.links['digits']").getImpl());
    const NodeInstance ask = dialog.getNodeByName(L"ask");
    struct Case {
        std::string setup;
        std::function<void()> read;
        std::string message;
    };
    // Here a value of the wrong type is an error, unlike in response expressions, where it is
    // passed over. The two dictionaries cover a value and a key that are not strings.
    const std::vector<Case> cases = {
        {"d.links['digits']._vocab = 5", [&] { link.getVocabulary(); },
         "Tonewright::LinkInstance::getVocabulary(): Unable to iterate over Link vocabulary"},
        {"d.links['digits']._vocab = ['five', 6]", [&] { link.getVocabulary(); },
         "Tonewright::LinkInstance::getVocabulary(): Link vocabulary contains a non-string value"},
        {"d.nodes['ask'].on_entry_method_args = {'a': 1}", [&] { ask.getOnEntryMethodArgs(); },
         "`anonymous-namespace'::convertDictToWstringMap(): Unable to evaluate key/value"},
        {"d.links['digits'].conditional_method_args = {2: 'x'}", [&] { link.getConditionalMethodArgs(); },
         "`anonymous-namespace'::convertDictToWstringMap(): Unable to evaluate key/value"},
    };
    // The changes add up on one dialog; each row overwrites or leaves alone what the rows before
    // it set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        run(c.setup);
        expectPythonFailure(c.read, c.message);
    }
    // "out_links" that is not a list gives no links.
    run("d.nodes['ask'].out_links = ()");
    // The empty tuple is not reported as a failure either.
    EXPECT_TRUE(ask.getOutLinks().empty());
}

TEST_F(HandleAttributes, CleanUpBreaksTheCycles) {
    // Cleaning up a handle without an object must simply return.
    DialogInstance().cleanUp();
    run("import weakref");
    {
        const DialogInstance dialog = buildDialog(L"pick", "d");
        dialog.cleanUp();
        // These back references, from link to nodes and from vocabulary to link, are what closes
        // the cycles.
        EXPECT_EQ(reprOf("[(l.source_node, l.dest_node, l.vocab._parent_link) for l in d.links.values()]"),
                  "[(None, None, None), (None, None, None), (None, None, None)]");
        EXPECT_EQ(reprOf("d._dialog_is_clean"), "True");
        // The weak reference does not keep the node alive. With the collector off, only reference
        // counts can free it, and the last holder of the dialog is the C++ handle, which ends with
        // this block; hence the check comes after it.
        run("gone = weakref.ref(d.nodes['ask'])\n"
            "import gc\n"
            "gc.disable()\n"
            "del d\n");
    }
    // Without cycles the nodes go with the dialog, without the collector.
    EXPECT_EQ(reprOf("gone()"), "None");
    // Affects the whole interpreter, so it must be undone for later tests.
    run("gc.enable()");
}

TEST_F(HandleAttributes, EachHandleOwnsOneReference) {
    run("lone = voice.Dialog('lone')\nlone_node = voice.Node('n', '', '', False, '', {})");
    const Tonewright::PythonBackedObject dialogObject = eval("lone");
    const Tonewright::PythonBackedObject nodeObject = eval("lone_node");
    // The baseline already contains the reference held by the handle from eval().
    const long dialogCount = objectstest::referenceCount(dialogObject);
    const long nodeCount = objectstest::referenceCount(nodeObject);
    {
        const DialogInstance added(dialogObject.getImpl(), false);
        const DialogInstance copy(added);
        const NodeInstance node(nodeObject.getImpl());
        const NodeInstance nodeCopy(node);
        // Two handles on each object, the original and its copy, account for the two.
        EXPECT_EQ(objectstest::referenceCount(dialogObject), dialogCount + 2);
        EXPECT_EQ(objectstest::referenceCount(nodeObject), nodeCount + 2);
        EXPECT_EQ(copy, added);
        EXPECT_EQ(nodeCopy, node);
    }
    EXPECT_EQ(objectstest::referenceCount(dialogObject), dialogCount);
    {
        // The caller's new reference is taken over.
        Tonewright::GilStateGuard guard;
        // Plays the caller's new reference. Passing true hands it over, so the count rises by one
        // in all; a handle that added its own would make it two.
        Py_INCREF(dialogObject.getImpl());
        const DialogInstance stolen(dialogObject.getImpl(), true);
        EXPECT_EQ(objectstest::referenceCount(dialogObject), dialogCount + 1);
    }
    EXPECT_EQ(objectstest::referenceCount(dialogObject), dialogCount);
    EXPECT_EQ(objectstest::referenceCount(nodeObject), nodeCount);
}

TEST_F(HandleAttributes, OrderingAndLogForms) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    const NodeInstance ask = dialog.getNodeByName(L"ask");
    const NodeInstance ready = dialog.getNodeByName(L"ready");
    const NodeInstance none;
    EXPECT_TRUE(none < ask);
    EXPECT_FALSE(ask < none);
    // An ordering used for sets and maps must not place equal elements before each other, empty
    // handles included.
    EXPECT_FALSE(none < NodeInstance());
    EXPECT_TRUE(ask < ready);
    EXPECT_FALSE(ready < ask);

    std::wostringstream out;
    out << ask << L"|" << LinkInstance(eval("d.links['digits']").getImpl()) << L"|" << dialog;
    std::wostringstream address;
    // The address tells apart dialogs of the same name in a log, so the expected text has to be
    // built from the object at run time.
    address << std::hex << reinterpret_cast<std::uintptr_t>(dialog.getImpl());
    EXPECT_EQ(out.str(), L"Node (\"ask\")|Link (\"digits\")|Dialog 0x" + address.str() + L" (\"pick\")");
}

} // namespace
