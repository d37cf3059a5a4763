// The task's command words as a built task holds them: the control functions under each
// configuration (the words offered to the runner, the disabled lines logged, the "commandword"
// record node by node and link by link), the global words in their per-word and shared forms, the
// say-again filter, the say-again node and the wake-up grammar table.
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tonewright {

// Forwards to the task's members and methods without logic of its own, so a failed expectation
// points at the task and not at the probe. The records come back as references into the task and
// are valid only while it lives.
struct CommandWordsTestProbe {
    static const VadDialog& commandWordDialog(const TonewrightTask& task) { return task.m_commandWordDialog; }
    static const VadDialog& grammarDialog(const TonewrightTask& task) {
        return task.m_commandWordGrammarDialog;
    }
    static bool allowed(const TonewrightTask& task, const std::wstring& word) {
        return task.isCommandWordAllowed(word);
    }
    // Returns the task's own pointer by reference rather than a copy, so a test can empty it and
    // put it back and the task sees the change.
    static std::shared_ptr<DeviceMessageDialog>& deviceMessages(TonewrightTask& task) {
        return task.m_deviceMessageDialog;
    }
    static bool isSayAgainNode(const TonewrightTask& task, const NodeInstance& node) {
        return task.isSayAgainNode(node);
    }
    // The result tells whether the id is known; the two node ids come back through the reference
    // parameters.
    static bool getWakeup(const TonewrightTask& task, uint32_t id, uint32_t& vextrel, uint32_t& wakeup) {
        return task.getWakeupGrammarNodes(id, vextrel, wakeup);
    }
    static void setWakeup(TonewrightTask& task, uint32_t id, uint32_t vextrel, uint32_t wakeup) {
        task.setWakeupGrammarNodes(id, vextrel, wakeup);
    }
    static PyRex& interpreter(TonewrightTask& task) { return *task.m_interpreter; }
};

} // namespace Tonewright

using Tonewright::CommandWordsTestProbe;
using Tonewright::VadDialog;
using Tonewright::VadLink;
using Tonewright::VadNode;
using namespace tonewrighttask;

namespace {

// Must differ from the built-in "Sending Problem Report", or the tests could not tell which of the
// two sources supplied the node's prompt.
constexpr const wchar_t* REPORT_PROMPT = L"Reporting the problem.";

// One line per node and per link with every field, so that a difference names the field.
std::string row(const VadNode& node) {
    return std::to_string(node.id) + " " + DidaruzuDovodoro::OSIL::narrow(node.name) + " prompt='" +
           DidaruzuDovodoro::OSIL::narrow(node.prompt) + "' help='" +
           DidaruzuDovodoro::OSIL::narrow(node.helpPrompt) + "' entry='" +
           DidaruzuDovodoro::OSIL::narrow(node.onEntryMethod) + "'" + (node.priority ? " priority" : "");
}

// Link 5, for example, becomes "5 loopenter vocabulary 0->5 [Vextrel] cond='' echo". Words are
// joined by commas, and " echo" appears only when the flag is set.
std::string row(const VadLink& link) {
    std::string words;
    for (const std::wstring& word : link.vocabulary)
        words += (words.empty() ? "" : ",") + DidaruzuDovodoro::OSIL::narrow(word);
    // A missing end is written as "-", so an entry link to node 2 reads "-->2": the dash for no
    // source, then the arrow.
    const auto end = [](uint32_t id) {
        return id == Tonewright::VAD_ID_NONE ? std::string("-") : std::to_string(id);
    };
    return std::to_string(link.id) + " " + DidaruzuDovodoro::OSIL::narrow(link.name) + " " +
           DidaruzuDovodoro::OSIL::narrow(Tonewright::vadLinkTypeText(link.type)) + " " +
           end(link.sourceNodeId) + "->" + end(link.destinationNodeId) + " [" + words + "] cond='" +
           DidaruzuDovodoro::OSIL::narrow(link.conditionalMethod) + "'" + (link.echo ? " echo" : "");
}

// Rows keep the order of the dialog's node container, and the expected lists are written by
// ascending number, 10 after 9, so comparing them also checks the order.
std::vector<std::string> nodeRows(const VadDialog& dialog) {
    std::vector<std::string> rows;
    for (const auto& [id, node] : dialog.nodes)
        rows.push_back(row(node));
    return rows;
}

// A template so that it takes whatever containers hold the links and the entry links. The
// container's order is kept and is part of the comparison.
template <typename Links> std::vector<std::string> linkRows(const Links& links) {
    std::vector<std::string> rows;
    for (const VadLink& link : links)
        rows.push_back(row(link));
    return rows;
}

// The nodes are the same in every configuration; only the report prompt varies. Switching a
// function off removes links and words but leaves its node in the record, where no link may lead
// to it any more.
std::vector<std::string> commandWordNodes(const std::string& reportPrompt) {
    return {
        "0 entry prompt='' help='' entry=''",
        "1 help prompt='' help='' entry='commandword.on_help'",
        "2 sayagain prompt='' help='' entry='commandword.on_sayagain'",
        "3 louder prompt='' help='' entry='commandword.on_louder'",
        "4 softer prompt='' help='' entry='commandword.on_softer'",
        "5 vextrelLoop prompt='' help='' entry=''",
        "6 sleep prompt='' help='' entry='commandword.on_sleep'",
        "7 noisesample prompt='' help='' entry='commandword.on_noisesample'",
        "8 volume prompt='' help='' entry=''",
        "9 reportproblem prompt='" + reportPrompt + "' help='' entry='commandword.on_reportproblem' priority",
        "10 powerstatus prompt='' help='' entry='commandword.on_powerstatus' priority",
    };
}

// Every link the record can hold, by id.
const std::map<uint32_t, std::string> ALL_LINKS = {
    {0, "0 help vocabulary 0->1 [help] cond=''"},
    {1, "1 sayagain vocabulary 0->2 [say again] cond=''"},
    {2, "2 continue vocabulary 0->2 [continue] cond=''"},
    {3, "3 louder vocabulary 0->3 [louder] cond=''"},
    {4, "4 softer vocabulary 0->4 [softer] cond=''"},
    {5, "5 loopenter vocabulary 0->5 [Vextrel] cond='' echo"},
    {6, "6 timeout conditional 0->2 [] cond='commandword.check_timeout'"},
    {7, "7 loopreturn default 5->0 [] cond=''"},
    {8, "8 sleep vocabulary 0->6 [sleep] cond=''"},
    {9, "9 wakeup vocabulary 0->2 [wakeup] cond=''"},
    {10, "10 noisesample vocabulary 0->7 [noise sample] cond=''"},
    {11, "11 softertovolume default 4->8 [] cond=''"},
    {12, "12 loudertovolume default 3->8 [] cond=''"},
    {13, "13 volumetolouder vocabulary 8->3 [louder] cond=''"},
    {14, "14 volumetosofter vocabulary 8->4 [softer] cond=''"},
    {15, "15 timeoutvolume conditional 8->2 [] cond='commandword.check_timeout'"},
    {16, "16 volumetovextrel vocabulary 8->0 [Vextrel] cond='' echo"},
    {17, "17 reportproblem vocabulary 0->9 [report problem] cond=''"},
    {18, "18 reportproblemtosayagain default 9->2 [] cond=''"},
    {19, "19 powerstatus vocabulary 0->10 [battery status] cond=''"},
    {20, "20 powerstatustosayagain conditional 10->2 [] cond='commandword.check_timeout'"},
};
// Without global words, entry links have their own numbering from 0, so id 0 means the help link
// in one table and say-again entry in the other.
const std::map<uint32_t, std::string> ALL_ENTRY_LINKS = {
    {0, "0 sayagain-entry vocabulary -->2 [say again] cond=''"},
    {1, "1 vextrel-entry vocabulary -->0 [Vextrel] cond='' echo"},
};
// The ids have gaps (3, 6, 7 and 9 are absent), so the cases below list the word ids one by one
// instead of using range().
const std::map<int32_t, std::wstring> ALL_WORDS = {
    {0, L"Vextrel"},         {1, L"help"},
    {2, L"sleep"},           {4, L"louder"},
    {5, L"softer"},          {8, L"continue"},
    {10, L"wakeup"},         {11, L"say again"},
    {12, L"noise sample"},   {13, L"battery status"},
    {14, L"report problem"},
};

// The set yields its keys in ascending order, so the rows come out by id whatever order a case
// lists them in. at() throws for an id the table lacks, which exposes a mistyped case.
template <typename K, typename V> std::vector<V> pick(const std::map<K, V>& all, const std::set<K>& keys) {
    std::vector<V> picked;
    for (const K& key : keys)
        picked.push_back(all.at(key));
    return picked;
}

// Both ends are included: range(0, 18) gives 19 ids, and range(0, 18, {1, 8}) gives 17, with 1 and
// 8 left out.
std::set<uint32_t> range(uint32_t first, uint32_t last, std::set<uint32_t> without = {}) {
    std::set<uint32_t> ids;
    for (uint32_t id = first; id <= last; ++id) {
        if (!without.count(id))
            ids.insert(id);
    }
    return ids;
}

// Functions expected in the log as disabled when no parameter names them. VOLUME being off takes
// nothing from the record: the louder and softer links and the volume node's links 11 to 16 are
// still expected in the default case.
const std::set<std::string> DEFAULT_OFF = {"ERASE", "REPEAT", "BACKUP", "VOLUME", "BATTERY STATUS"};
// The full set of names that can be logged. It applies when everything is disabled, where even
// ERASE is expected although its own parameter says 0.
const std::set<std::string> ALL_FUNCTIONS = {
    "CONTROL",  "HELP",   "SLEEP",  "ERASE",     "UP",           "DOWN",           "REPEAT",        "BACKUP",
    "CONTINUE", "VOLUME", "WAKEUP", "SAY AGAIN", "NOISE SAMPLE", "BATTERY STATUS", "REPORT PROBLEM"};

// One configuration and what the built task must show for it. The expectations are keys into the
// tables above, so a case states which rows are present and not their text.
struct ConfigurationCase {
    const char* label;
    std::map<std::wstring, std::wstring> params;
    // The configuration and language-string services are left out.
    bool withoutServices;
    std::set<uint32_t> links;
    std::set<uint32_t> entryLinks;
    std::set<int32_t> words;
    // Names as they appear in the log, with blanks, while the parameter names in params use
    // underscores.
    std::set<std::string> loggedOff;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// It prints the label in place of a dump of the object's bytes.
void PrintTo(const ConfigurationCase& c, std::ostream* out) {
    *out << c.label;
}

// By default battery status is off, which removes links 19 and 20 and word 13. With everything
// disabled only links 6 and 7 remain, since they need no spoken word. Switching off say again
// drops link 1, entry link 0 and word 11, yet "continue" still leads to the same node through link
// 2. A parameter of 2 disables a function just as 1 does.
const ConfigurationCase CONFIGURATIONS[] = {
    {"Defaults", {}, false, range(0, 18), {0, 1}, {0, 1, 2, 4, 5, 8, 10, 11, 12, 14}, DEFAULT_OFF},
    // Without the configuration service every function is on, battery status included; without
    // the language strings the report prompt is the built-in text.
    {"NoServices", {}, true, range(0, 20), {0, 1}, {0, 1, 2, 4, 5, 8, 10, 11, 12, 13, 14}, {}},
    {"AllDisabledWinsOverOwnZero",
     {{L"DisableAllControlFunctions", L"1"}, {L"DisableControlFunction_ERASE", L"0"}},
     false,
     {6, 7},
     {},
     {},
     ALL_FUNCTIONS},
    // Without the attention word: no loop, no volume part, no vextrel entry.
    {"ControlDisabled",
     {{L"DisableControlFunction_CONTROL", L"1"}},
     false,
     range(0, 18, {5, 11, 12, 13, 14, 15, 16}),
     {0},
     {1, 2, 4, 5, 8, 10, 11, 12, 14},
     {"CONTROL", "ERASE", "REPEAT", "BACKUP", "VOLUME", "BATTERY STATUS"}},
    // The entry node waits without limit; the volume node keeps its time-out link.
    {"TimeoutZero",
     {{L"ControlWordTimeout", L"0"}},
     false,
     range(0, 18, {6}),
     {0, 1},
     {0, 1, 2, 4, 5, 8, 10, 11, 12, 14},
     DEFAULT_OFF},
    // Names with a blank are read with an underscore; a default-off function can be switched on;
    // battery status stays off whatever its parameter says.
    {"UnderscoredNamesAndBatteryForcedOff",
     {{L"DisableControlFunction_SAY_AGAIN", L"1"},
      {L"DisableControlFunction_ERASE", L"0"},
      {L"DisableControlFunction_BATTERY_STATUS", L"0"},
      {L"DisableControlFunction_SLEEP", L"2"}},
     false,
     range(0, 18, {1, 8}),
     {1},
     {0, 1, 4, 5, 8, 10, 12, 14},
     {"SAY AGAIN", "SLEEP", "REPEAT", "BACKUP", "VOLUME", "BATTERY STATUS"}},
};

class CommandWordConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(CommandWordConfiguration, WordsLogAndRecordFollowTheControlFunctions) {
    const ConfigurationCase& c = GetParam();
    TaskHarness harness;
    harness.writePackage(Package{});
    // The language text, the parameters and the removed services must all be in place before
    // build(), because the record is made while the task is built.
    harness.systrings->setText(226, REPORT_PROMPT);
    for (const auto& [name, value] : c.params)
        harness.config->params[name] = value;
    if (c.withoutServices) {
        harness.removeService(ConfigParamSvcV1::REGISTRATION_NAME);
        harness.removeService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    }
    auto task = harness.build();
    // Fatal, since everything below dereferences the task.
    ASSERT_TRUE(task);

    std::map<int32_t, std::wstring> words;
    task->getControlWords(words);
    std::map<int32_t, std::wstring> expectedWords;
    for (int32_t id : c.words)
        expectedWords[id] = ALL_WORDS.at(id);
    EXPECT_EQ(words, expectedWords);

    // A set, so neither the order of the log lines nor a repeated line affects the comparison.
    std::set<std::string> loggedOff;
    for (const testsupport::LogLine& line : harness.logger->records()) {
        const std::string text = DidaruzuDovodoro::OSIL::narrow(line.text);
        const std::string prefix = "control function \"";
        const std::string suffix = "\" is disabled.";
        // rfind() with position 0 tests for the prefix at the start only. The size check comes
        // before the suffix comparison, so the subtractions cannot wrap around and the name
        // between the two is not empty. The line control function "ERASE" is disabled. yields
        // ERASE.
        if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size() + suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            EXPECT_EQ(line.level, DidaruzuDovodoro::LOG_LEVEL_INFO) << text;
            loggedOff.insert(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
        }
    }
    EXPECT_EQ(loggedOff, c.loggedOff);

    const VadDialog& record = CommandWordsTestProbe::commandWordDialog(*task);
    EXPECT_EQ(DidaruzuDovodoro::OSIL::narrow(record.name), "commandword");
    EXPECT_EQ(record.startNodeId, 0u);
    EXPECT_EQ(nodeRows(record),
              commandWordNodes(c.withoutServices ? "Sending Problem Report"
                                                 : DidaruzuDovodoro::OSIL::narrow(REPORT_PROMPT)));
    // Vectors are compared, so a missing link, an extra one, a changed field or a different order
    // each fails.
    EXPECT_EQ(linkRows(record.links), pick(ALL_LINKS, c.links));
    EXPECT_EQ(linkRows(record.entryLinks), pick(ALL_ENTRY_LINKS, c.entryLinks));

    // Without global words the grammar's twin holds the same command-word part.
    const VadDialog& grammar = CommandWordsTestProbe::grammarDialog(*task);
    EXPECT_EQ(nodeRows(grammar), nodeRows(record));
    EXPECT_EQ(linkRows(grammar.links), linkRows(record.links));
    EXPECT_EQ(linkRows(grammar.entryLinks), linkRows(record.entryLinks));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandWordConfiguration, ::testing::ValuesIn(CONFIGURATIONS),
                         [](const ::testing::TestParamInfo<ConfigurationCase>& info) {
                             // gtest builds the test's name from this and requires a unique label
                             // without blanks or punctuation, so a new case needs a label of its
                             // own in that form.
                             return std::string(info.param.label);
                         });

// Global words: enabled with a function, a command word among them, one disabled, one without a
// function (its target is None).
const char* const GLOBAL_WORDS_APPLICATION = R"(b'''<?xml version="1.0" encoding="UTF-8"?>
<voiceApplication>
  <dialog name="main">
    <startNode id="1"/>
    <node id="1" name="start"><prompt value="Ready"/></node>
    <node id="2" name="done"><prompt value="Done"/></node>
    <linkVocabulary id="1" name="link1" sourceNode="1" destinationNode="2"><vocabulary>ready</vocabulary></linkVocabulary>
  </dialog>
  <vocabulary word="stock" function="Main.on_stock" enabled="true" echo="false"/>
  <vocabulary word="quiet" function="Main.on_stock" enabled="false" echo="false"/>
  <vocabulary word="help" function="Main.on_stock" enabled="true" echo="true"/>
  <vocabulary word="nothing" enabled="true" echo="false"/>
  <vocabulary word="recount" function="Main.on_recount" enabled="true" echo="true"/>
  <start type="script" value="Main.main"/>
</voiceApplication>
''')";

TEST(CommandWordGlobalWords, PerWordNodesInTheDialogAndOneSharedNodeInTheGrammarTwin) {
    TaskHarness harness;
    // The application is supplied as a Python bytes literal, which explains the quotes around the
    // XML. Main.py must define the functions the words name, because loading global words fails
    // for a function that does not exist.
    Package package;
    package.application = GLOBAL_WORDS_APPLICATION;
    package.scripts["Main.py"] = "def main():\n    pass\n"
                                 "def on_stock():\n    pass\n"
                                 "def on_recount():\n    pass\n";
    harness.writePackage(package);
    harness.systrings->setText(226, REPORT_PROMPT);
    auto task = harness.build();
    ASSERT_TRUE(task);
    const std::vector<std::string> baseNodes =
        commandWordNodes(DidaruzuDovodoro::OSIL::narrow(REPORT_PROMPT));
    const std::vector<std::string> baseLinks = pick(ALL_LINKS, range(0, 18));
    const std::vector<std::string> baseEntries = pick(ALL_ENTRY_LINKS, {0, 1});
    // Takes the rows by value, so the base lists stay unchanged and serve both the dialog and its
    // grammar twin.
    const auto with = [](std::vector<std::string> rows, const std::vector<std::string>& more) {
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };

    // One node per usable word, the command word "help" included; ids follow the record's
    // highest ones, entry and exit link of a word taking two consecutive ids.
    const VadDialog& record = CommandWordsTestProbe::commandWordDialog(*task);
    // Three of the five words get a node: "quiet" is disabled and "nothing" has no function.
    // Numbering goes on after node 10, in the order of the application's words.
    EXPECT_EQ(nodeRows(record), with(baseNodes, {
                                                    "11 global stock prompt='' help='' "
                                                    "entry='commandword.call_globalword'",
                                                    "12 global help prompt='' help='' "
                                                    "entry='commandword.call_globalword'",
                                                    "13 global recount prompt='' help='' "
                                                    "entry='commandword.call_globalword'",
                                                }));
    // The highest link id before the global words is 18. "stock" takes 19 for its entry and 20 for
    // its exit, "help" 21 and 22, "recount" 23 and 24. Each exit leads to node 2, so the
    // interrupted prompt is said again after the word's function.
    EXPECT_EQ(linkRows(record.links), with(baseLinks, {
                                                          "20 exit global stock default 11->2 [] cond=''",
                                                          "22 exit global help default 12->2 [] cond=''",
                                                          "24 exit global recount default 13->2 [] cond=''",
                                                      }));
    // The echo flag comes from the word's own attribute: "help" and "recount" have it, "stock"
    // does not.
    EXPECT_EQ(linkRows(record.entryLinks),
              with(baseEntries, {
                                    "19 global stock vocabulary -->11 [stock] cond=''",
                                    "21 global help vocabulary -->12 [help] cond='' echo",
                                    "23 global recount vocabulary -->13 [recount] "
                                    "cond='' echo",
                                }));

    // The grammar twin: one shared node, the command word left out.
    const VadDialog& grammar = CommandWordsTestProbe::grammarDialog(*task);
    // Both words lead to node 11, so one exit link is enough. It is numbered after the entry
    // links: 19 and 20 for the words, then 21 for the exit.
    EXPECT_EQ(nodeRows(grammar),
              with(baseNodes, {"11 global word node prompt='' help='' entry='commandword.call_globalword'"}));
    EXPECT_EQ(linkRows(grammar.links),
              with(baseLinks, {"21 exit global word node default 11->2 [] cond=''"}));
    EXPECT_EQ(linkRows(grammar.entryLinks),
              with(baseEntries, {
                                    "19 global stock vocabulary -->11 [stock] cond=''",
                                    "20 global recount vocabulary -->11 [recount] "
                                    "cond='' echo",
                                }));

    // The record is the runtime's prototype and the module's methods resolve from the scripts'
    // namespace.
    Tonewright::PyRex& python = CommandWordsTestProbe::interpreter(*task);
    // The expression names commandword without importing it, so it also proves that the module is
    // visible where scripts are evaluated.
    EXPECT_TRUE(
        python.evaluateAsBool("all(callable(getattr(commandword, name)) for name in ('on_help', "
                              "'on_sayagain', 'on_louder', 'on_softer', 'on_sleep', 'on_noisesample', "
                              "'on_powerstatus', 'on_reportproblem', 'check_timeout', "
                              "'call_globalword'))"));
    // createDialog() throws for a name without a prototype, so the absence of an exception shows
    // that the record was registered.
    EXPECT_NO_THROW(task->getVoiceApplication()->createDialog(L"commandword", false, true));
}

// A language file without the text: the built-in prompt, and the task still loads.
class SystringsWithout226 : public dialoguetest::FakeSystring {
public:
    // Only this one text is missing and all others come from the base class, so a failed load
    // could be traced to this id alone.
    const wchar_t* getSystring(int32_t id) override {
        if (id == 226)
            throw DidaruzuDovodoro::SystringIdNotFoundError("no such language string", id);
        return FakeSystring::getSystring(id);
    }
};

TEST(CommandWordReportPrompt, BuiltInTextWhenTheLanguageStringIsMissing) {
    TaskHarness harness;
    harness.writePackage(Package{});
    // The harness's own service has to go first, because the replacement is registered under the
    // same name.
    harness.removeService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    const auto systrings = std::make_shared<SystringsWithout226>();
    harness.directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                                       systrings);
    auto task = harness.build();
    ASSERT_TRUE(task);
    const VadDialog& record = CommandWordsTestProbe::commandWordDialog(*task);
    EXPECT_EQ(DidaruzuDovodoro::OSIL::narrow(record.nodes.at(9).prompt), "Sending Problem Report");
}

TEST(CommandWordFilter, SayAgainAndContinueRefusedOnlyWhileADeviceMessageIsDelivered) {
    TaskHarness harness;
    harness.writePackage(Package{});
    auto task = harness.build();
    ASSERT_TRUE(task);
    // Besides real command words the list holds near misses, such as "Say again" in another case
    // and "say again " with a trailing blank. They must pass, since only the exact words are
    // filtered.
    const std::vector<std::wstring> words = {L"say again", L"continue",   L"help",     L"Vextrel", L"louder",
                                             L"Say again", L"say again ", L"Continue", L"stock"};
    // Asks the task anew on each call and returns the refused words in list order, so the same
    // lambda serves before, during and after the delivery.
    const auto refused = [&] {
        std::vector<std::wstring> out;
        for (const std::wstring& word : words) {
            if (!CommandWordsTestProbe::allowed(*task, word))
                out.push_back(word);
        }
        return out;
    };
    std::shared_ptr<Tonewright::DeviceMessageDialog>& messages = CommandWordsTestProbe::deviceMessages(*task);
    ASSERT_TRUE(messages);
    EXPECT_EQ(refused(), std::vector<std::wstring>{});
    messages->start();
    EXPECT_EQ(refused(), (std::vector<std::wstring>{L"say again", L"continue"}));
    messages->stop();
    EXPECT_EQ(refused(), std::vector<std::wstring>{});
    // No device-message dialog at all: every word passes.
    const std::shared_ptr<Tonewright::DeviceMessageDialog> kept = messages;
    // Started while the task still holds it; after the reset below a delivery is running but the
    // task has no dialog to ask, and every word is allowed.
    kept->start();
    messages.reset();
    EXPECT_EQ(refused(), std::vector<std::wstring>{});
    // Put back before it is stopped, so that the task ends with the dialog it was built with and
    // no delivery in progress.
    messages = kept;
    kept->stop();
}

TEST(CommandWordQueries, SayAgainNodeByItsExactNameAndWakeupTableKeepsTheFirstEntry) {
    TaskHarness harness;
    harness.writePackage(Package{});
    auto task = harness.build();
    ASSERT_TRUE(task);
    // Each node is given id 2, the id of the real say-again node, so only the name can decide.
    // Case, a trailing blank and the spoken form "say again" all make a difference.
    for (const auto& [name, expected] : std::vector<std::pair<std::wstring, bool>>{{L"sayagain", true},
                                                                                   {L"Sayagain", false},
                                                                                   {L"sayagain ", false},
                                                                                   {L"say again", false},
                                                                                   {L"help", false}}) {
        const Tonewright::NodeInstance node(VadNode(2, name, L"", L"", L"", false));
        EXPECT_EQ(CommandWordsTestProbe::isSayAgainNode(*task, node), expected)
            << DidaruzuDovodoro::OSIL::narrow(name);
    }

    // Marker values: an unknown id must return false and leave both variables as they are, so a
    // caller's own defaults survive.
    uint32_t vextrel = 77;
    uint32_t wakeup = 78;
    EXPECT_FALSE(CommandWordsTestProbe::getWakeup(*task, 900, vextrel, wakeup));
    EXPECT_EQ(vextrel, 77u);
    EXPECT_EQ(wakeup, 78u);
    CommandWordsTestProbe::setWakeup(*task, 900, 5, 6);
    // A second entry for the same id is ignored: 900 still gives 5 and 6 below, not 9 and 10. The
    // entry for 901 shows that ids are kept apart.
    CommandWordsTestProbe::setWakeup(*task, 900, 9, 10);
    CommandWordsTestProbe::setWakeup(*task, 901, 11, 12);
    ASSERT_TRUE(CommandWordsTestProbe::getWakeup(*task, 900, vextrel, wakeup));
    EXPECT_EQ(vextrel, 5u);
    EXPECT_EQ(wakeup, 6u);
    ASSERT_TRUE(CommandWordsTestProbe::getWakeup(*task, 901, vextrel, wakeup));
    EXPECT_EQ(vextrel, 11u);
    EXPECT_EQ(wakeup, 12u);
}

} // namespace
