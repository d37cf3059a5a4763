// Dialog grammars as the recognizer receives them: the grammar nodes and word links of a small
// dialog, speak-ahead links against the reference model (tonewright_task_grammar_model.py) over
// generated dialogs, the command-word part and the wake-up phrase, a failing grammar node, and the
// cache: re-entry, a second instance, a dropped grammar, changed global words.
//
// Each script launches dialogs whose start node has no links, so every launch builds (or finds)
// the grammar and returns at once; where a test looks between launches the script waits for it
// at a numbered step.
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tonewrighttask;

namespace {

const char* const PRELUDE = R"PY(import sys, threading, voice, _voice
import voice.globalwords as gw
import grammar_model as model

go = threading.Event()
at = 0


def step(n):
    """Waits until the test lets the script go on."""
    global at
    at = n
    if not go.wait(10):
        raise RuntimeError('step %d was not released' % n)
    go.clear()


def never():
    return False


def node(speak_ahead=True, priority=False, links=()):
    return {'speak_ahead': speak_ahead, 'priority': priority, 'links': list(links)}


def link(name, kind, dest, words=(), speak_ahead=True):
    return {'name': name, 'kind': kind, 'dest': dest, 'words': list(words), 'speak_ahead': speak_ahead}


def make(name, description, auto_clean_up=True):
    """A dialog of the description with a start node without links, so that it ends at once."""
    description = dict(description)
    description['a start'] = node()
    return model.build(voice, name, description, 'a start', 'Main.never', auto_clean_up)


def handle_names(dialog):
    names = {}
    for n in dialog.nodes.values():
        if n._start_utterance_recog_handle:
            names[n._start_utterance_recog_handle] = n.name + ' start'
        if n._mid_utterance_recog_handle:
            names[n._mid_utterance_recog_handle] = n.name + ' mid'
    return names


def split_link(call):
    """'createGrammarLink <grammar> <from> <to> <word> <flag>' as a tuple; words hold blanks."""
    parts = call.split(' ')
    return int(parts[1]), int(parts[2]), int(parts[3]), ' '.join(parts[4:-1]), int(parts[-1])


def termination_node(dialog, calls):
    """The first grammar node of the dialog's grammar that belongs to none of its nodes."""
    names = handle_names(dialog)
    prefix = 'createGrammarNode %d ' % dialog._recog_handle
    for call in calls:
        if call.startswith(prefix) and int(call.split(' ')[2]) not in names:
            return int(call.split(' ')[2])
    return None


def word_links(dialog, calls):
    """The dialog's own word links among the calls as 'node start|mid -> node mid|END word'."""
    names = handle_names(dialog)
    end = termination_node(dialog, calls)
    found = []
    for call in calls:
        if not call.startswith('createGrammarLink '):
            continue
        grammar, source, target, word, flag = split_link(call)
        if grammar != dialog._recog_handle or flag != 0 or source not in names:
            continue
        found.append('%s -> %s %s' % (names[source], 'END' if target == end else names.get(target, '?'), word))
    return sorted(found)


def grammar_nodes(dialog):
    """'node: start mid' for the nodes that have a handle, by name."""
    return sorted('%s:%s%s' % (n.name, ' start' if n._start_utterance_recog_handle else '',
                                ' mid' if n._mid_utterance_recog_handle else '')
                  for n in dialog.nodes.values()
                  if n._start_utterance_recog_handle or n._mid_utterance_recog_handle)


def text(lines):
    return '\n'.join(lines)

)PY";

std::string modelSource() {
    std::ifstream in(TONEWRIGHT_GRAMMAR_MODEL);
    std::stringstream source;
    source << in.rdbuf();
    return source.str();
}

// The harness's recognizer, whose grammars can be reported dropped and one of whose grammar nodes
// can be made to fail.
class GrammarRecognizer : public TaskRecognizer {
public:
    void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) override {
        if (++m_nodeCalls == failingNodeCall.load()) {
            node = 0;
            record("createGrammarNode " + std::to_string(grammar) + " 0");
            return;
        }
        TaskRecognizer::createGrammarNode(grammar, node);
    }
    bool referenceGrammar(RecogGrammarId grammar) override {
        record("referenceGrammar " + std::to_string(grammar));
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped.count(grammar) == 0;
    }
    void drop(RecogGrammarId grammar) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropped.insert(grammar);
    }
    // The createGrammarNode call (counted from 1) that answers 0; 0 for none.
    std::atomic<int> failingNodeCall{0};

private:
    std::atomic<int> m_nodeCalls{0};
    std::mutex m_mutex;
    std::set<RecogGrammarId> m_dropped;
};

class GrammarTest : public ::testing::Test {
protected:
    // Builds the task with the script (the prelude's helpers, then the test's main) and wakes it.
    void start(const std::string& main, const std::string& application = "application_xml()") {
        harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
        harness.recognizer = recognizer;
        harness.directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        Package package;
        package.application = application;
        package.scripts = {{"Main.py", PRELUDE + main}, {"grammar_model.py", modelSource()}};
        harness.writePackage(package);
        ASSERT_TRUE(harness.build());
        harness.wake();
    }

    // str() of the expression in the script module's namespace, with calls bound to the
    // recognizer's calls so far; "<raised ...>" when it raises.
    std::string value(const std::string& expression) {
        const std::vector<std::string> recorded = recognizer->calls();
        Tonewright::GilStateGuard guard;
        PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "Main");
        if (module == nullptr) {
            return "<no module Main>";
        }
        PyObject* globals = PyModule_GetDict(module);
        PyObject* calls = PyList_New(0);
        for (const std::string& call : recorded) {
            PyObject* item = PyUnicode_FromString(call.c_str());
            PyList_Append(calls, item);
            Py_DECREF(item);
        }
        PyDict_SetItemString(globals, "calls", calls);
        Py_DECREF(calls);
        PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
        if (result == nullptr) {
            PyObject* type = nullptr;
            PyObject* error = nullptr;
            PyObject* trace = nullptr;
            PyErr_Fetch(&type, &error, &trace);
            PyObject* message = error != nullptr ? PyObject_Str(error) : nullptr;
            const std::string raised = message != nullptr ? PyUnicode_AsUTF8(message) : "?";
            Py_XDECREF(message);
            Py_XDECREF(type);
            Py_XDECREF(error);
            Py_XDECREF(trace);
            PyErr_Clear();
            return "<raised " + raised + ">";
        }
        PyObject* text = PyObject_Str(result);
        const std::string answer = text != nullptr ? PyUnicode_AsUTF8(text) : "<no str>";
        Py_XDECREF(text);
        Py_DECREF(result);
        return answer;
    }

    void reach(int step) {
        ASSERT_TRUE(harness.waitFor([&] { return value("at") == std::to_string(step); }))
            << "the script did not reach step " << step << "; it is at " << value("at");
    }
    // Forgets the calls so far and lets the script go on from its step.
    void release() {
        recognizer->clearCalls();
        value("go.set()");
    }
    void expectCompleted() {
        ASSERT_TRUE(harness.endReceiver->waitForEnd());
        EXPECT_EQ(harness.endReceiver->ends(), std::vector<std::string>{"completed"}) << logText();
    }
    std::vector<std::string> grammarCalls() const {
        std::vector<std::string> found;
        for (const std::string& call : recognizer->calls()) {
            for (const char* name : {"createGrammar ", "createGrammarNode ", "createGrammarLink ",
                                     "referenceGrammar ", "addVocabularyWord "}) {
                if (call.rfind(name, 0) == 0) {
                    found.push_back(call);
                }
            }
        }
        return found;
    }
    std::string logText() const {
        std::string text;
        for (const std::wstring& line : harness.logger->lines()) {
            text += DidaruzuDovodoro::OSIL::narrow(line) + "\n";
        }
        return text;
    }

    std::shared_ptr<GrammarRecognizer> recognizer = std::make_shared<GrammarRecognizer>();
    TaskHarness harness;
};

// ask -digits-> confirm; ask -default-> cond only -conditional-> tail; confirm -yes-> priority
// (a priority prompt) and -no-> no ahead (no speak-ahead); confirm's default to tail does not
// allow speak-ahead; priority -ok-> ask; no ahead -again-> confirm; tail -finish-> default only
// -default-> ask.
const char* const SMALL_DIALOG = R"PY(
SMALL = {
    'ask': node(links=[link('digits', 'vocab', 'confirm', ['five', 'six']), link('ask on', 'default', 'cond only')]),
    'confirm': node(links=[link('yes', 'vocab', 'priority', ['yes']), link('no', 'vocab', 'no ahead', ['no']),
                           link('confirm on', 'default', 'tail', speak_ahead=False)]),
    'cond only': node(links=[link('check', 'conditional', 'tail')]),
    'default only': node(links=[link('back', 'default', 'ask')]),
    'priority': node(priority=True, links=[link('ok', 'vocab', 'ask', ['ok'])]),
    'no ahead': node(speak_ahead=False, links=[link('again', 'vocab', 'confirm', ['again'])]),
    'tail': node(links=[link('finish', 'vocab', 'default only', ['finish'])]),
}
)PY";

TEST_F(GrammarTest, SmallDialogGetsItsGrammarNodesAndWordLinks) {
    start(std::string(SMALL_DIALOG) + "def main():\n"
                                      "    global d\n"
                                      "    d = make('small', SMALL)\n"
                                      "    voice.launch_dialog(d)\n");
    expectCompleted();
    EXPECT_EQ(value("d._recog_handle"), "100");
    // Nodes with words or with only conditional links get both; the start node and a node with
    // a default link and no words get none.
    EXPECT_EQ(value("text(grammar_nodes(d))"), "ask: start mid\n"
                                               "cond only: start mid\n"
                                               "confirm: start mid\n"
                                               "no ahead: start mid\n"
                                               "priority: start mid\n"
                                               "tail: start mid");
    // A word ends the utterance when its destination does not take part in speak-ahead (priority,
    // no ahead); speak-ahead crosses default and conditional links (tail's and priority's words
    // reach ask and tail) but not a link without it (confirm on).
    const std::vector<std::string> expected{
        "ask mid -> confirm mid five",
        "ask mid -> confirm mid six",
        "ask start -> confirm mid five",
        "ask start -> confirm mid six",
        "confirm mid -> END no",
        "confirm mid -> END yes",
        "confirm start -> END no",
        "confirm start -> END yes",
        "no ahead mid -> confirm mid again",
        "no ahead start -> confirm mid again",
        "priority mid -> ask mid ok",
        "priority mid -> tail mid ok",
        "priority start -> ask mid ok",
        "priority start -> tail mid ok",
        "tail mid -> ask mid finish",
        "tail mid -> tail mid finish",
        "tail start -> ask mid finish",
        "tail start -> tail mid finish",
    };
    std::string expectedText;
    for (const std::string& line : expected) {
        expectedText += (expectedText.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(value("text(word_links(d, calls))"), expectedText);
    // The grammar trace is off unless configured.
    EXPECT_FALSE(harness.logger->contains(L"BUILDGRAMMAR: "));
    // The dialog's words enter the vocabulary flagged.
    const std::vector<std::string> calls = recognizer->calls();
    for (const char* word : {"five", "six", "yes", "no", "ok", "again", "finish"}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("addVocabularyWord ") + word + " 1"),
                  calls.end())
            << word;
    }
}

TEST_F(GrammarTest, SpeakAheadLinksFollowTheReferenceModel) {
    // Five generated dialogs side by side in one.
    start("def main():\n"
          "    global d, description\n"
          "    description = {}\n"
          "    for seed in range(1, 6):\n"
          "        description.update(model.generate(seed, prefix='s%d ' % seed))\n"
          "    d = make('generated', description)\n"
          "    voice.launch_dialog(d)\n");
    expectCompleted();
    ASSERT_EQ(value("len(model.expected_links(description)) > 100"), "True");
    EXPECT_EQ(value("text(word_links(d, calls))"), value("text(model.expected_links(description))"));
    EXPECT_EQ(value("text(n.split(':')[0] for n in grammar_nodes(d))"),
              value("text(sorted(n for n, v in description.items() if model.gets_grammar_nodes(v)))"));
}

// The command-word part and the wake-up phrase of a dialog that has no words: a node with only a
// conditional link gives the start handle they are linked from.
const char* const WORDLESS_DIALOG =
    "def main():\n"
    "    global d\n"
    "    d = make('wordless', {'wait': node(links=[link('check', 'conditional', "
    "'a start')])})\n"
    "    voice.launch_dialog(d)\n";

const char* const COMMAND_WORD_LINKS = R"PY(
def command_word_links(dialog, calls):
    """The command-word links: 'from -> word', from the dialog's nodes, flagged."""
    names = handle_names(dialog)
    return sorted(set('%s -> %s' % (names.get(source, '?'), word)
                      for grammar, source, target, word, flag in map(split_link, [c for c in calls if c.startswith('createGrammarLink ')])
                      if grammar == dialog._recog_handle and flag == 1))


def trailing_links(dialog, calls):
    """The grammar's last two links, their ends given by place among its last three nodes."""
    prefix = 'createGrammarNode %d ' % dialog._recog_handle
    last = [int(c.split(' ')[2]) for c in calls if c.startswith(prefix)][-3:]
    place = lambda handle: str(last.index(handle)) if handle in last else '?'
    links = [split_link(c) for c in calls if c.startswith('createGrammarLink %d ' % dialog._recog_handle)][-2:]
    return ['%s -> %s %s %d' % (place(source), place(target), word, flag) for _, source, target, word, flag in links]


def grammar_node_count(dialog, calls):
    return len([c for c in calls if c.startswith('createGrammarNode %d ' % dialog._recog_handle)])
)PY";

TEST_F(GrammarTest, DialogWithoutWordsGetsCommandWordsAndWakeupPhrase) {
    start(std::string(COMMAND_WORD_LINKS) + WORDLESS_DIALOG);
    expectCompleted();
    EXPECT_EQ(value("text(word_links(d, calls))"), "");
    EXPECT_EQ(value("termination_node(d, calls) is not None"), "True");
    // Every enabled command word, at the start of an utterance only.
    EXPECT_EQ(value("text(command_word_links(d, calls))"), "wait start -> Vextrel\n"
                                                           "wait start -> continue\n"
                                                           "wait start -> help\n"
                                                           "wait start -> louder\n"
                                                           "wait start -> noise sample\n"
                                                           "wait start -> report problem\n"
                                                           "wait start -> say again\n"
                                                           "wait start -> sleep\n"
                                                           "wait start -> softer\n"
                                                           "wait start -> wakeup");
    // The phrase "Vextrel wakeup" over three grammar nodes of its own, made last.
    EXPECT_EQ(value("text(trailing_links(d, calls))"), "0 -> 1 Vextrel 0\n1 -> 2 wakeup 0");
    // wait's two, the end, two for each of the command-word dialog's eleven nodes, its end, three.
    EXPECT_EQ(value("grammar_node_count(d, calls)"), "29");
}

TEST_F(GrammarTest, WakeupPhraseLeftOutWhenItsControlFunctionIsDisabled) {
    harness.config->params[L"DisableControlFunction_WAKEUP"] = L"1";
    start(std::string(COMMAND_WORD_LINKS) + WORDLESS_DIALOG);
    expectCompleted();
    EXPECT_EQ(value("'wait start -> wakeup' in command_word_links(d, calls)"), "False");
    EXPECT_EQ(value("'wait start -> help' in command_word_links(d, calls)"), "True");
    EXPECT_EQ(value("grammar_node_count(d, calls)"), "26");
    EXPECT_NE(value("text(trailing_links(d, calls))"), "0 -> 1 Vextrel 0\n1 -> 2 wakeup 0");
}

TEST_F(GrammarTest, FailedStartHandleLeavesTheNodeReachableMidUtteranceOnly) {
    // The first grammar node is ask's start handle.
    recognizer->failingNodeCall = 1;
    start(std::string(SMALL_DIALOG) + "def main():\n"
                                      "    global d\n"
                                      "    d = make('small', SMALL)\n"
                                      "    voice.launch_dialog(d)\n");
    expectCompleted();
    EXPECT_EQ(
        value(
            "(d.nodes['ask']._start_utterance_recog_handle, d.nodes['ask']._mid_utterance_recog_handle > 0)"),
        "(0, True)");
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Failed to createGrammarNode for node: ask"));
    EXPECT_EQ(value("text(l for l in word_links(d, calls) if l.startswith('ask'))"),
              "ask mid -> confirm mid five\nask mid -> confirm mid six");
    // Nothing is linked from a missing handle.
    EXPECT_EQ(value("[c for c in calls if c.startswith('createGrammarLink ') and split_link(c)[1] == 0]"),
              "[]");
}

TEST_F(GrammarTest, TraceLinesWhenGrammarLoggingIsOn) {
    harness.config->params[L"LogGrammar"] = L"1";
    start(std::string(SMALL_DIALOG) + "def main():\n"
                                      "    voice.launch_dialog(make('small', SMALL))\n"
                                      "    voice.launch_dialog(make('small', SMALL))\n");
    expectCompleted();
    for (const wchar_t* line : {L"BUILDGRAMMAR: Creating Grammar nodes for dialog small",
                                L"BUILDGRAMMAR: Not creating grammar node for node: default only",
                                L"BUILDGRAMMAR: Creating grammar node for a node with only conditional links",
                                L"BUILDGRAMMAR:     Not expanding grammar into node: priority",
                                L"BUILDGRAMMAR:     Not expanding grammar across link: confirm on",
                                L"Storing grammar handles for dialog \"small\"",
                                L"Retrieving grammar handles for dialog \"small\""}) {
        EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, line))
            << DidaruzuDovodoro::OSIL::narrow(line);
    }
}

TEST_F(GrammarTest, RunningRecognizerIsStoppedBeforeTheBuild) {
    recognizer->setResult("isRecognitionInactive", 0);
    start(std::string(SMALL_DIALOG) + "def main():\n"
                                      "    voice.launch_dialog(make('small', SMALL))\n");
    expectCompleted();
    const std::vector<std::string> calls = recognizer->calls();
    const auto build = std::find(calls.begin(), calls.end(), "createGrammar 100");
    ASSERT_NE(build, calls.end());
    EXPECT_NE(std::find(calls.begin(), build, "stopRecognition"), build);
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"About to build grammar; stopped recognizer"));
}

const char* const TWO_DIALOGS = R"PY(
PICK = {'ask': node(links=[link('digits', 'vocab', 'ask', ['five', 'six'])])}
OTHER = {'ask': node(links=[link('digits', 'vocab', 'ask', ['seven'])])}
)PY";

TEST_F(GrammarTest, CacheServesReentrySecondInstanceAndRebuildsADroppedGrammar) {
    start(std::string(TWO_DIALOGS) + "def main():\n"
                                     "    global first, second, third, fourth\n"
                                     "    first = make('pick', PICK, auto_clean_up=False)\n"
                                     "    step(1)\n"
                                     "    voice.launch_dialog(first)\n"
                                     "    step(2)\n"
                                     "    voice.launch_dialog(first)\n"
                                     "    step(3)\n"
                                     "    second = make('pick', PICK)\n"
                                     "    voice.launch_dialog(second)\n"
                                     "    step(4)\n"
                                     "    third = make('pick', PICK)\n"
                                     "    voice.launch_dialog(third)\n"
                                     "    step(5)\n"
                                     "    fourth = make('pick', PICK)\n"
                                     "    voice.launch_dialog(fourth)\n"
                                     "    step(6)\n");
    reach(1);
    release();
    reach(2);
    EXPECT_EQ(value("first._recog_handle"), "100");
    const std::string handles = value("(first.nodes['ask']._start_utterance_recog_handle, "
                                      "first.nodes['ask']._mid_utterance_recog_handle)");

    // The same instance again: its grammar is asked about and nothing is built.
    release();
    reach(3);
    EXPECT_EQ(grammarCalls(), (std::vector<std::string>{"referenceGrammar 100", "referenceGrammar 100"}));

    // Another instance of the same name and words gets the cached handles.
    release();
    reach(4);
    EXPECT_EQ(value("second._recog_handle"), "100");
    EXPECT_EQ(value("(second.nodes['ask']._start_utterance_recog_handle, "
                    "second.nodes['ask']._mid_utterance_recog_handle)"),
              handles);
    for (const std::string& call : grammarCalls()) {
        EXPECT_EQ(call.rfind("referenceGrammar ", 0), 0u) << call;
    }

    // The recognizer dropped the grammar: built again, and the cache entry now holds the new one.
    recognizer->drop(100);
    release();
    reach(5);
    EXPECT_EQ(value("third._recog_handle"), "101");
    EXPECT_EQ(recognizer->count("createGrammar"), 1u);
    release();
    reach(6);
    EXPECT_EQ(value("fourth._recog_handle"), "101");
    EXPECT_EQ(recognizer->count("createGrammar"), 0u);
    EXPECT_EQ(recognizer->count("createGrammarNode"), 0u);
    release();
    expectCompleted();
}

TEST_F(GrammarTest, FlaggedRecompilationRebuildsADialogWhoseWordsChanged) {
    start(std::string(TWO_DIALOGS) + "def main():\n"
                                     "    global pick, before, unflagged\n"
                                     "    pick = make('pick', PICK, auto_clean_up=False)\n"
                                     "    voice.launch_dialog(pick)\n"
                                     "    before = pick._recog_handle\n"
                                     "    pick.links['digits'].vocab = ['seven']\n"
                                     "    voice.launch_dialog(pick)\n"
                                     "    unflagged = pick._recog_handle\n"
                                     "    _voice._flag_grammar_for_recompilation()\n"
                                     "    voice.launch_dialog(pick)\n");
    expectCompleted();
    // Without the flag the grammar still held is used; with it the new words get a grammar.
    EXPECT_EQ(value("(before, unflagged, pick._recog_handle)"), "(100, 100, 101)");
    EXPECT_EQ(value("text(l for l in word_links(pick, calls) if l.endswith('seven'))"),
              "ask mid -> ask mid seven\nask start -> ask mid seven");
}

// The application's global word "cancel" gets its target from the script; then the global
// grammar is flagged for recompilation.
const char* const GLOBAL_WORDS_APPLICATION =
    "application_xml(dialogs={'main': (1, [(1, 'start', 'Ready')], [])}, vocabulary=['cancel'])";

TEST_F(GrammarTest, ChangedGlobalWordsRebuildEveryDialog) {
    start(std::string(TWO_DIALOGS) + COMMAND_WORD_LINKS +
              "def main():\n"
              "    global pick, other, global_dialog\n"
              "    pick = make('pick', PICK, auto_clean_up=False)\n"
              "    other = make('other', OTHER, auto_clean_up=False)\n"
              "    global_dialog = make('global', PICK, auto_clean_up=False)\n"
              "    global_dialog._dialog_is_global = True\n"
              "    for dialog in (pick, other, global_dialog):\n"
              "        voice.launch_dialog(dialog)\n"
              "    step(1)\n"
              "    gw.words['cancel'].target = never\n"
              "    _voice._flag_global_grammar_for_recompilation()\n"
              "    for dialog in (pick, other, global_dialog):\n"
              "        voice.launch_dialog(dialog)\n"
              "    step(2)\n",
          GLOBAL_WORDS_APPLICATION);
    reach(1);
    EXPECT_EQ(value("(pick._recog_handle, other._recog_handle, global_dialog._recog_handle)"),
              "(100, 101, 102)");
    EXPECT_EQ(value("'ask start -> cancel' in command_word_links(pick, calls)"), "False");
    release();
    reach(2);
    // Each dialog built anew, the new global word offered to the ordinary dialogs only.
    EXPECT_EQ(value("(pick._recog_handle, other._recog_handle, global_dialog._recog_handle)"),
              "(103, 104, 105)");
    EXPECT_EQ(value("'ask start -> cancel' in command_word_links(pick, calls)"), "True");
    EXPECT_EQ(value("'ask start -> cancel' in command_word_links(other, calls)"), "True");
    EXPECT_EQ(value("'ask start -> cancel' in command_word_links(global_dialog, calls)"), "False");
    EXPECT_EQ(value("'ask start -> help' in command_word_links(global_dialog, calls)"), "True");
    release();
    expectCompleted();
}

} // namespace
