// The task's built-in command words: the control functions the configuration can disable, the
// "commandword" dialog (and the grammar dialog's shared global-word node), the words offered to
// the runner, the say-again filter and the wake-up grammar table.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/CommandWordModule.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

namespace Tonewright {

namespace {

// The name is the key looked up under DisableControlFunction. The default counts only while the
// configuration service is there; without the service isControlFunctionEnabled answers true before
// reading the row.
struct ControlFunctionRow {
    const wchar_t* name;
    int32_t defaultDisabled;
};

// Indexed by ControlFunction.
constexpr ControlFunctionRow CONTROL_FUNCTIONS[CONTROL_FUNCTION_COUNT] = {
    {L"CONTROL", 0}, {L"HELP", 0},      {L"SLEEP", 0},        {L"ERASE", 1},          {L"UP", 0},
    {L"DOWN", 0},    {L"REPEAT", 1},    {L"BACKUP", 1},       {L"CONTINUE", 0},       {L"VOLUME", 1},
    {L"WAKEUP", 0},  {L"SAY AGAIN", 0}, {L"NOISE SAMPLE", 0}, {L"BATTERY STATUS", 0}, {L"REPORT PROBLEM", 0},
};

// Ties a spoken word to the switch that controls it. Functions such as ERASE or VOLUME have a
// switch but no row here, so getControlWords does not offer them.
struct CommandWordRow {
    ControlFunction function;
    const wchar_t* word;
};

// The words offered to the runner, in the order they are offered.
constexpr CommandWordRow COMMAND_WORDS[] = {
    {CF_CONTROL, L"Vextrel"},
    {CF_HELP, L"help"},
    {CF_SAY_AGAIN, L"say again"},
    {CF_CONTINUE, L"continue"},
    {CF_UP, L"louder"},
    {CF_DOWN, L"softer"},
    {CF_SLEEP, L"sleep"},
    {CF_WAKEUP, L"wakeup"},
    {CF_NOISE_SAMPLE, L"noise sample"},
    {CF_BATTERY_STATUS, L"battery status"},
    {CF_REPORT_PROBLEM, L"report problem"},
};

// The command-word set, in the order it is filled.
constexpr const wchar_t* COMMAND_WORD_SET[] = {
    L"help",   L"say again", L"continue",     L"louder",         L"softer",        L"sleep",
    L"wakeup", L"Vextrel",   L"noise sample", L"battery status", L"report problem"};

// Used when the string service is missing or does not know the id below.
constexpr const wchar_t* REPORT_PROBLEM_PROMPT = L"Sending Problem Report";
constexpr int32_t REPORT_PROBLEM_PROMPT_ID = 226;
// Script methods are written as module, dot, function, like the handlers in the node table.
// buildCommandWordDialog compiles the module that goes with the dialog.
constexpr const wchar_t* CHECK_TIMEOUT = L"commandword.check_timeout";
constexpr const wchar_t* CALL_GLOBALWORD = L"commandword.call_globalword";
// Joined with the word to name nodes and links: the word "pause" gives "global pause", and its
// exit link "exit global pause".
constexpr const wchar_t* GLOBAL_NODE_PREFIX = L"global ";
constexpr const wchar_t* SHARED_GLOBAL_NODE = L"global word node";
// The setter and the getter of the wake-up table must use the same two keys, because the getter's
// lookup throws on a missing one.
constexpr const wchar_t* VEXTREL_NODE_KEY = L"vextrel_node";
constexpr const wchar_t* WAKEUP_NODE_KEY = L"wakeup_node";

// Node ids of the command-word dialog.
enum CommandWordNode : uint32_t {
    // Also the node the dialog starts at. The link table refers to nodes by these numbers, so an
    // id may change only together with the node table.
    NodeEntry = 0,
    NodeHelp = 1,
    NodeSayAgain = 2,
    NodeLouder = 3,
    NodeSofter = 4,
    NodeVextrelLoop = 5,
    NodeSleep = 6,
    NodeNoiseSample = 7,
    NodeVolume = 8,
    NodeReportProblem = 9,
    NodePowerStatus = 10,
};

// When a link of the command-word dialog is made: a control function's index, or one of these.
enum LinkPresence : int32_t {
    // Negative so that these values cannot collide with a control function's index, which starts
    // at 0.
    PresentAlways = -1,
    // The control-word timeout is greater than 0.
    PresentWithTimeout = -2,
    // UP, DOWN and CONTROL are all enabled.
    PresentWithVolumeLoop = -3,
};

// A row whose from is VAD_ID_NONE becomes an entry link. Those rows count their ids from 0 again,
// so id 0 appears both for "help" and for "sayagain-entry".
struct CommandWordLinkRow {
    uint32_t id;
    const wchar_t* name;
    VadLinkType type;
    uint32_t from;
    uint32_t to;
    // The word of a vocabulary link, the method of a conditional one.
    const wchar_t* wordOrMethod;
    bool echo;
    // Read through the present check in addCommandWordNodesAndLinks. A link that depends on
    // several functions needs a LinkPresence value of its own, as the volume loop has.
    int32_t presence;
};

constexpr VadLinkType VOCABULARY = VadLinkType::Vocabulary;
constexpr VadLinkType CONDITIONAL = VadLinkType::Conditional;
constexpr VadLinkType DEFAULT = VadLinkType::Default;

// The links in the order they are added, then the entry links (from VAD_ID_NONE).
constexpr CommandWordLinkRow COMMAND_WORD_LINKS[] = {
    {0, L"help", VOCABULARY, NodeEntry, NodeHelp, L"help", false, CF_HELP},
    {1, L"sayagain", VOCABULARY, NodeEntry, NodeSayAgain, L"say again", false, CF_SAY_AGAIN},
    {2, L"continue", VOCABULARY, NodeEntry, NodeSayAgain, L"continue", false, CF_CONTINUE},
    {3, L"louder", VOCABULARY, NodeEntry, NodeLouder, L"louder", false, CF_UP},
    {4, L"softer", VOCABULARY, NodeEntry, NodeSofter, L"softer", false, CF_DOWN},
    {5, L"loopenter", VOCABULARY, NodeEntry, NodeVextrelLoop, L"Vextrel", true, CF_CONTROL},
    {6, L"timeout", CONDITIONAL, NodeEntry, NodeSayAgain, CHECK_TIMEOUT, false, PresentWithTimeout},
    {7, L"loopreturn", DEFAULT, NodeVextrelLoop, NodeEntry, L"", false, PresentAlways},
    {8, L"sleep", VOCABULARY, NodeEntry, NodeSleep, L"sleep", false, CF_SLEEP},
    {9, L"wakeup", VOCABULARY, NodeEntry, NodeSayAgain, L"wakeup", false, CF_WAKEUP},
    {10, L"noisesample", VOCABULARY, NodeEntry, NodeNoiseSample, L"noise sample", false, CF_NOISE_SAMPLE},
    {11, L"softertovolume", DEFAULT, NodeSofter, NodeVolume, L"", false, PresentWithVolumeLoop},
    {12, L"loudertovolume", DEFAULT, NodeLouder, NodeVolume, L"", false, PresentWithVolumeLoop},
    {13, L"volumetolouder", VOCABULARY, NodeVolume, NodeLouder, L"louder", false, PresentWithVolumeLoop},
    {14, L"volumetosofter", VOCABULARY, NodeVolume, NodeSofter, L"softer", false, PresentWithVolumeLoop},
    {15, L"timeoutvolume", CONDITIONAL, NodeVolume, NodeSayAgain, CHECK_TIMEOUT, false,
     PresentWithVolumeLoop},
    {16, L"volumetovextrel", VOCABULARY, NodeVolume, NodeEntry, L"Vextrel", true, PresentWithVolumeLoop},
    {17, L"reportproblem", VOCABULARY, NodeEntry, NodeReportProblem, L"report problem", false,
     CF_REPORT_PROBLEM},
    {18, L"reportproblemtosayagain", DEFAULT, NodeReportProblem, NodeSayAgain, L"", false, CF_REPORT_PROBLEM},
    {19, L"powerstatus", VOCABULARY, NodeEntry, NodePowerStatus, L"battery status", false, CF_BATTERY_STATUS},
    {20, L"powerstatustosayagain", CONDITIONAL, NodePowerStatus, NodeSayAgain, CHECK_TIMEOUT, false,
     CF_BATTERY_STATUS},
    {0, L"sayagain-entry", VOCABULARY, VAD_ID_NONE, NodeSayAgain, L"say again", false, CF_SAY_AGAIN},
    {1, L"vextrel-entry", VOCABULARY, VAD_ID_NONE, NodeEntry, L"Vextrel", true, CF_CONTROL},
};

VadLink defaultLink(uint32_t id, const wchar_t* name, uint32_t from, uint32_t to) {
    VadLink link(id, from, to, VadLinkType::Default);
    link.name = name;
    return link;
}

// The script-side entry of the word takes part only when enabled with a callable target.
bool globalWordIsUsable(const VadGlobalWord& definition) {
    // Asked while a dialog is being filled, so a word that is enabled or given a target later does
    // not appear in a dialog already built.
    const GlobalWord entry = VoiceApplication::getGlobalWord(definition.word);
    return entry.enabled() && entry.hasCallableTarget();
}

} // namespace

// Needs loadControlFunctions to have run. Entries are keyed by control function number, so the map
// sorts by that number; an entry for a disabled function that is already in the map is left alone.
void TonewrightTask::getControlWords(std::map<int32_t, std::wstring>& words) {
    for (const CommandWordRow& row : COMMAND_WORDS) {
        if (m_controlFunctionEnabled[row.function])
            words[row.function] = row.word;
    }
}

// Reads the configuration once into the array that getControlWords and the dialog builder use. It
// has to run before them, and a later configuration change has no effect until it runs again.
void TonewrightTask::loadControlFunctions() {
    for (int index = 0; index < CONTROL_FUNCTION_COUNT; ++index)
        m_controlFunctionEnabled[index] = isControlFunctionEnabled(index);
}

bool TonewrightTask::isControlFunctionEnabled(int index) {
    // Guards the table lookup below; a number outside the table counts as disabled.
    if (index < 0 || index >= CONTROL_FUNCTION_COUNT)
        return false;
    const std::shared_ptr<ConfigParamSvcV1> config = m_configParams.lock();
    // Without the configuration service even the functions disabled by default, such as ERASE, are
    // enabled, and so is battery status.
    if (!config)
        return true;
    const ControlFunctionRow& row = CONTROL_FUNCTIONS[index];
    // Starts from the default because the result of the lookup is not tested: if the lookup writes
    // nothing, the default stands. For ERASE that is 1, disabled, and a configured 0 enables it.
    int32_t disabled = row.defaultDisabled;
    config->getCompositeParamAsInt(L"DisableControlFunction", row.name, disabled);
    bool enabled = disabled == 0;
    // The common switch can only take a function away. It is not read for one that is already
    // disabled, and it overrides a configured 0.
    if (enabled) {
        int32_t allDisabled = 0;
        if (config->getParamAsInt(L"DisableAllControlFunctions", allDisabled) && allDisabled != 0)
            enabled = false;
    }
    // Battery status is never offered while the configuration service is there.
    if (index == CF_BATTERY_STATUS)
        enabled = false;
    if (!enabled)
        BRONTHEIM_LOG(m_logger, info, std::wstring(L"control function \"") + row.name + L"\" is disabled.");
    return enabled;
}

// Needs the voice application and the interpreter to exist, and the control functions and the
// control-word timeout to be loaded, because these decide which links are made.
void TonewrightTask::buildCommandWordDialog(const std::vector<VadGlobalWord>& globalWords) {
    // The whole set goes in, whatever is enabled, so isCommandWord still answers true for "sleep"
    // when SLEEP is disabled. Inserting again on a second build adds nothing.
    m_commandWords.insert(std::begin(COMMAND_WORD_SET), std::end(COMMAND_WORD_SET));
    m_commandWordDialog = VadDialog(L"commandword", NodeEntry);
    // The built-in part goes first: the global words take their ids after it and need its
    // say-again node to return to.
    const uint32_t sayAgainId = addCommandWordNodesAndLinks(m_commandWordDialog);
    addGlobalWordNodes(m_commandWordDialog, globalWords, sayAgainId);
    // Registered only after the last node and link are in, so the prototype is complete.
    m_voiceApplication->registerPrototype(m_commandWordDialog);
    // Compiled before it is added as a global module, since the second call refers to it by name
    // only.
    m_interpreter->compileModule(COMMAND_WORD_MODULE_NAME, COMMAND_WORD_MODULE_SOURCE);
    m_interpreter->addGlobalModule(std::string(COMMAND_WORD_MODULE_NAME));
}

uint32_t TonewrightTask::addCommandWordNodesAndLinks(VadDialog& dialog) {
    std::wstring reportProblemPrompt = REPORT_PROBLEM_PROMPT;
    // Only the missing-id error is caught; any other exception from the string service leaves this
    // method and ends the build.
    if (const auto systrings = m_systrings.lock()) {
        // A language file without the text keeps the built-in one rather than failing the load.
        try {
            reportProblemPrompt = systrings->getSystring(REPORT_PROBLEM_PROMPT_ID);
        } catch (const DidaruzuDovodoro::SystringIdNotFoundError&) {
        }
    }
    // Nodes without a method (entry, vextrelLoop and volume) are places where the dialog takes its
    // next link. All nodes are added even when their function is disabled; leaving out the links
    // is what makes them unreachable.
    const VadNode nodes[] = {
        {NodeEntry, L"entry", L"", L"", L"", false},
        {NodeHelp, L"help", L"", L"", L"commandword.on_help", false},
        {NodeSayAgain, L"sayagain", L"", L"", L"commandword.on_sayagain", false},
        {NodeLouder, L"louder", L"", L"", L"commandword.on_louder", false},
        {NodeSofter, L"softer", L"", L"", L"commandword.on_softer", false},
        {NodeVextrelLoop, L"vextrelLoop", L"", L"", L"", false},
        {NodeSleep, L"sleep", L"", L"", L"commandword.on_sleep", false},
        {NodeNoiseSample, L"noisesample", L"", L"", L"commandword.on_noisesample", false},
        {NodeVolume, L"volume", L"", L"", L"", false},
        {NodeReportProblem, L"reportproblem", reportProblemPrompt, L"", L"commandword.on_reportproblem",
         true},
        {NodePowerStatus, L"powerstatus", L"", L"", L"commandword.on_powerstatus", true},
    };
    for (const VadNode& node : nodes)
        dialog.addNode(node);

    const bool* on = m_controlFunctionEnabled;
    // Decides for each row whether its link is made, from the state at build time.
    const auto present = [&](int32_t presence) {
        switch (presence) {
        case PresentAlways:
            return true;
        case PresentWithTimeout:
            return m_controlWordTimeout > 0.0f;
        case PresentWithVolumeLoop:
            return on[CF_UP] && on[CF_DOWN] && on[CF_CONTROL];
        default:
            // Uses the value as an array index, so a new negative LinkPresence value needs a case
            // above or it would read before the array.
            return on[presence];
        }
    };
    // Example with UP, DOWN and CONTROL enabled: "louder" leads from entry to the louder node and
    // its default link to volume. There "louder" and "softer" go round again, the timeout check
    // leads to say-again and "Vextrel" leads back to entry. With DOWN disabled, "louder" still
    // works from entry, but none of the loop's links exist.
    for (const CommandWordLinkRow& row : COMMAND_WORD_LINKS) {
        if (!present(row.presence))
            continue;
        VadLink link(row.id, row.from, row.to, row.type);
        link.name = row.name;
        link.echo = row.echo;
        // The shared text column is read according to the link type. Default links carry an empty
        // text, which is not used.
        if (row.type == VadLinkType::Vocabulary)
            link.vocabulary.insert(row.wordOrMethod);
        else if (row.type == VadLinkType::Conditional)
            link.conditionalMethod = row.wordOrMethod;
        // A link without a source node goes to the dialog's entry links, a list of its own, and
        // not to the links between nodes.
        if (row.from == VAD_ID_NONE)
            dialog.addEntryLink(link);
        else
            dialog.addLink(link);
    }
    // Returned so that the global words can lead back to this node without the caller knowing its
    // number.
    return NodeSayAgain;
}

// Gives each usable word a node of its own, an entry link on the word and a default link to the
// say-again node. The shared-node variant below uses one node and one exit for all its words.
void TonewrightTask::addGlobalWordNodes(VadDialog& dialog, const std::vector<VadGlobalWord>& globalWords,
                                        uint32_t sayAgainId) {
    if (globalWords.empty())
        return;
    // Ids are asked for once and then counted here. If the dialog answers node 11 and link 21, the
    // first word gets node 11 with links 21 and 22, and the second gets node 12 with links 23 and
    // 24.
    uint32_t nodeId = dialog.nextNodeId();
    uint32_t linkId = dialog.nextLinkId();
    for (const VadGlobalWord& definition : globalWords) {
        // Skipped before any id is used, so the numbering has no gaps.
        if (!globalWordIsUsable(definition))
            continue;
        const std::wstring nodeName = GLOBAL_NODE_PREFIX + definition.word;
        dialog.addNode(VadNode(nodeId, nodeName, L"", L"", CALL_GLOBALWORD, false));
        // Carries the word's own echo setting, whereas the exit link added next has none to set.
        dialog.addEntryLink(VadLink(linkId, nodeName, VAD_ID_NONE, nodeId, definition.word, definition.echo));
        const std::wstring exitName = L"exit " + nodeName;
        dialog.addLink(defaultLink(linkId + 1, exitName.c_str(), nodeId, sayAgainId));
        nodeId += 1;
        linkId += 2;
    }
}

void TonewrightTask::addGlobalWordsSharedNode(VadDialog& dialog,
                                              const std::vector<VadGlobalWord>& globalWords,
                                              uint32_t sayAgainId) {
    // An empty list adds nothing. A list whose words are all skipped below still adds the node and
    // its exit link.
    if (globalWords.empty())
        return;
    const uint32_t nodeId = dialog.nextNodeId();
    uint32_t linkId = dialog.nextLinkId();
    dialog.addNode(VadNode(nodeId, SHARED_GLOBAL_NODE, L"", L"", CALL_GLOBALWORD, false));
    for (const VadGlobalWord& definition : globalWords) {
        // A word that is also a built-in command gets no link here. The test relies on the set
        // that buildCommandWordDialog fills, so that method must have run first.
        if (isCommandWord(definition.word) || !globalWordIsUsable(definition))
            continue;
        dialog.addEntryLink(VadLink(linkId, GLOBAL_NODE_PREFIX + definition.word, VAD_ID_NONE, nodeId,
                                    definition.word, definition.echo));
        linkId += 1;
    }
    // After the loop linkId is the first unused id. With a start of 5 and two usable words, the
    // words take 5 and 6 and the exit takes 7.
    dialog.addLink(defaultLink(linkId, L"exit global word node", nodeId, sayAgainId));
}

// An exact comparison that respects case, so "Vextrel" is found and "vextrel" is not.
bool TonewrightTask::isCommandWord(const std::wstring& word) const {
    return m_commandWords.count(word) != 0;
}

// Holds back just "say again" and "continue" while a device message is running; both words lead to
// the say-again node. Other words, unknown ones included, are allowed.
bool TonewrightTask::isCommandWordAllowed(const std::wstring& word) const {
    if (word != L"say again" && word != L"continue")
        return true;
    return !(m_deviceMessageDialog && m_deviceMessageDialog->isRunning());
}

// Compares the name given in the node table above, so the two must change together. The dialog is
// not checked: a node called "sayagain" elsewhere matches as well.
bool TonewrightTask::isSayAgainNode(const NodeInstance& node) const {
    return node.getName() == L"sayagain";
}

bool TonewrightTask::getWakeupGrammarNodes(uint32_t grammarId, uint32_t& vextrelNode,
                                           uint32_t& wakeupNode) const {
    // For an unknown grammar the result is false and both output values stay as the caller left
    // them.
    const auto found = m_wakeupGrammarNodes.find(grammarId);
    if (found == m_wakeupGrammarNodes.end())
        return false;
    // Throws if a key is missing, which cannot happen for entries made by setWakeupGrammarNodes
    // because it stores both keys together.
    vextrelNode = found->second.at(VEXTREL_NODE_KEY);
    wakeupNode = found->second.at(WAKEUP_NODE_KEY);
    return true;
}

void TonewrightTask::setWakeupGrammarNodes(uint32_t grammarId, uint32_t vextrelNode, uint32_t wakeupNode) {
    // Keeps the first entry for a grammar id. After storing 1 and 2 for grammar 7, a second call
    // with 3 and 4 changes nothing, and the getter still answers 1 and 2.
    m_wakeupGrammarNodes.emplace(grammarId, std::map<std::wstring, uint32_t>{{VEXTREL_NODE_KEY, vextrelNode},
                                                                             {WAKEUP_NODE_KEY, wakeupNode}});
}

} // namespace Tonewright
