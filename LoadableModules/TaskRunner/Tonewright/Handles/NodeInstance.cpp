// Tonewright::NodeInstance: the engine's side of a voice.Node.
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/HandleSupport.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Vad/VadNode.h"

#include <stdexcept>

namespace Tonewright {

using handles::throwPython;

namespace {

// The phrases of composed help prompts; set once at task start, then only read.
struct HelpPromptPhrases {
    // Wraps a Python node object, reading and writing its attributes as C++ values, and can build
    // such an object from a model node. Vocabulary is gathered upward: a node collects its
    // outgoing links, merges their words, and composes a help prompt from them when the script
    // gave none. The phrases around those words are shared by the whole process and no lock of
    // their own guards them, so they must be set before prompts are composed on other threads.
    // Recognition results, entry times and grammar handles are stored on the Python object, so
    // copies of a handle see the same state.
    std::wstring prefix;
    // Goes before the last word when there are at least two. No space is added after it, so it
    // needs its own, as in "or ".
    std::wstring conjunction;
    std::wstring suffix;
    // Replaces the entire prompt when there are no words; prefix and suffix are then left out.
    std::wstring noWordsText;
};

// The static is built on first use, so setters may run at any point of start-up; callers get a
// reference to the one shared instance.
HelpPromptPhrases& helpPromptPhrases() {
    static HelpPromptPhrases phrases;
    return phrases;
}

// On failure the wrapper holds null and the Python error stays pending, so callers must check
// getImpl before using it.
PythonBackedObject newText(const std::wstring& text) {
    return PythonBackedObject(PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size())),
                              true);
}

} // namespace

NodeInstance::NodeInstance() : PythonBackedObject(handles::noneIfRunning()) {}
NodeInstance::NodeInstance(const NodeInstance& other) = default;
NodeInstance::NodeInstance(PyObject* object) : PythonBackedObject(object) {}
NodeInstance::~NodeInstance() = default;

NodeInstance::NodeInstance(const VadNode& model) : PythonBackedObject(nullptr) {
    static const std::string prefix = "Tonewright::NodeInstance::NodeInstance(): ";
    // Taken before any wrapper exists and so released after all of them, which keeps their
    // reference releases under the lock.
    GilStateGuard guard;
    const PythonBackedObject nodeType = handles::voiceEntry(
        "Node", {"Tonewright::NodeInstance::NodeInstance(): Unable to import voice module",
                 "Tonewright::NodeInstance::NodeInstance(): Unable to get voice module dictionary",
                 "Tonewright::NodeInstance::NodeInstance(): Unable to retrieve Node type"});
    const PythonBackedObject arguments(PyDict_New(), true);
    if (arguments.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create onEntryMethodArgument dictionary", PyExc_MemoryError);
    }
    handles::fillTextDict(arguments.getImpl(), model.onEntryArguments, prefix);
    const PythonBackedObject name = newText(model.name);
    const PythonBackedObject prompt = newText(model.prompt);
    const PythonBackedObject helpPrompt = newText(model.helpPrompt);
    const PythonBackedObject onEntryMethod = newText(model.onEntryMethod);
    // A null here would end the argument list of the call below early, so the node would be built
    // from too few arguments.
    if (name.getImpl() == nullptr || prompt.getImpl() == nullptr || helpPrompt.getImpl() == nullptr ||
        onEntryMethod.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create Node", PyExc_ValueError);
    }
    // Arguments are matched by position, so this order has to agree with the parameters of the
    // script-side Node type.
    PyObject* node = PyObject_CallFunctionObjArgs(nodeType.getImpl(), name.getImpl(), prompt.getImpl(),
                                                  helpPrompt.getImpl(), model.priority ? Py_True : Py_False,
                                                  onEntryMethod.getImpl(), arguments.getImpl(), nullptr);
    if (node == nullptr) {
        throwPython(prefix + "Unable to create Node", PyExc_RuntimeError);
    }
    // setImpl adds a reference of its own; the one returned by the call is then dropped, leaving
    // the handle as the holder.
    setImpl(node);
    Py_DECREF(node);
}

// Two different nodes with the same name compare as equivalent, so an ordered set or map keyed by
// handles keeps just one of them.
bool NodeInstance::operator<(const NodeInstance& other) const {
    const bool thisNone = getImpl() == nullptr || isNone();
    const bool otherNone = other.getImpl() == nullptr || other.isNone();
    if (thisNone || otherNone) {
        // A null handle and a None handle rank as equal. Empty against named gives true, named
        // against empty false, and empty against empty false, as a strict ordering requires.
        return thisNone && !otherNone;
    }
    GilStateGuard guard;
    return getName() < other.getName();
}

std::wstring NodeInstance::getName() const {
    return getWStringAttr("name");
}

std::wstring NodeInstance::getPrompt() const {
    return getWStringAttr("prompt");
}

void NodeInstance::setPrompt(const std::wstring& prompt) const {
    setAttr("prompt", prompt);
}

// A composed prompt is not stored on the node, so later changes to links or phrases show up in the
// next call.
std::wstring NodeInstance::getHelpPrompt() const {
    GilStateGuard guard;
    const std::wstring helpPrompt = getWStringAttr("help_prompt");
    if (!helpPrompt.empty()) {
        return helpPrompt;
    }
    return composeHelpPrompt(getVocabulary());
}

std::size_t NodeInstance::getResponseExpression(std::vector<std::wstring>& expressions) const {
    GilStateGuard guard;
    const PythonBackedObject value = getAttrObject("response_expression");
    std::wstring text;
    if (PyUnicode_Check(value.getImpl())) {
        // textOf is tested first because it leaves text unchanged on failure; without that order a
        // value from an earlier element could be taken again in the list branch below.
        if (handles::textOf(value.getImpl(), text) && !text.empty()) {
            expressions.push_back(text);
        }
    } else if (PyList_Check(value.getImpl())) {
        // Elements that are empty or not text are skipped without an error, and a value that is
        // neither str nor list adds nothing.
        const Py_ssize_t count = PyList_GET_SIZE(value.getImpl());
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (handles::textOf(PyList_GET_ITEM(value.getImpl(), i), text) && !text.empty()) {
                expressions.push_back(text);
            }
        }
    }
    // Counts what the caller's vector already held: with two entries beforehand and the list ["a",
    // "", 5], one is appended and 3 is returned.
    return expressions.size();
}

std::wstring NodeInstance::getOnEntryMethod() const {
    return getWStringAttr("on_entry_method");
}

std::map<std::wstring, std::wstring> NodeInstance::getOnEntryMethodArgs() const {
    return handles::convertDictToWstringMap(getAttrObject("on_entry_method_args"));
}

bool NodeInstance::isPromptPriority() const {
    return getBoolAttr("prompt_is_priority");
}

bool NodeInstance::isAllowSpeakAhead() const {
    return getBoolAttr("is_allow_speak_ahead_node");
}

bool NodeInstance::hasVocab() const {
    return getBoolAttr("has_vocab");
}

std::vector<LinkInstance> NodeInstance::getOutLinks() const {
    GilStateGuard guard;
    const PythonBackedObject links = getAttrObject("out_links");
    std::vector<LinkInstance> result;
    if (PyList_Check(links.getImpl())) {
        const Py_ssize_t count = PyList_GET_SIZE(links.getImpl());
        result.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            // The list lends its element, and the handle takes its own reference, so the returned
            // handles stay valid after the list is gone.
            result.emplace_back(PyList_GET_ITEM(links.getImpl(), i));
        }
    }
    return result;
}

std::set<std::wstring> NodeInstance::getVocabulary() const {
    GilStateGuard guard;
    std::set<std::wstring> words;
    for (const LinkInstance& link : getOutLinks()) {
        // merge moves words across and leaves those already present in the temporary, which is
        // then discarded: {"no", "yes"} merged with {"help", "no"} gives {"help", "no", "yes"}.
        words.merge(link.getVocabulary());
    }
    return words;
}

bool NodeInstance::getLastRecog(std::wstring& word) const {
    GilStateGuard guard;
    try {
        // If the read throws, the assignment does not happen and word keeps its former value.
        // After clearLastRecog the attribute is None, which is not text, so the result is false.
        word = getWStringAttr("last_recog");
        return true;
    } catch (const PythonException& e) {
        e.clear();
        PyErr_Clear();
        return false;
    }
}

void NodeInstance::setLastRecog(const std::wstring& word) const {
    GilStateGuard guard;
    const PythonBackedObject text = newText(word);
    if (text.getImpl() == nullptr) {
        throwPython("Tonewright::NodeInstance::setLastRecogunable to create PyUnicode object to hold "
                    "lastRecog string",
                    PyExc_ValueError);
    }
    // objectOf turns a null handle into std::invalid_argument before Python sees it. A handle
    // holding None passes that check and fails in the attribute write instead.
    if (PyObject_SetAttrString(handles::objectOf(*this), "last_recog", text.getImpl()) != 0) {
        throwPython("Tonewright::NodeInstance::setLastRecogunable to setAttrString", PyExc_AttributeError);
    }
}

void NodeInstance::clearLastRecog() const {
    GilStateGuard guard;
    if (PyObject_SetAttrString(handles::objectOf(*this), "last_recog", Py_None) != 0) {
        // A C++ error that carries no Python error: none is left pending.
        PyErr_Clear();
        throw std::runtime_error("unable to clear last_recog node attribute");
    }
}

void NodeInstance::setEntryTime() const {
    GilStateGuard guard;
    // Fetched first, so an empty handle is rejected before any script code runs.
    PyObject* self = handles::objectOf(*this);
    const PythonBackedObject currentTime = handles::voiceEntry(
        "current_time",
        {"Tonewright::NodeInstance::setEntryTime(): Unable to import voice module",
         "Tonewright::NodeInstance::setEntryTime(): Unable to get voice module dictionary",
         "Tonewright::NodeInstance::setEntryTime(): Unable to retrieve current_time function"});
    // The time comes from the script package's own function and is stored as returned, without
    // conversion, so it stays comparable with other times from that function.
    const PythonBackedObject now(PyObject_CallNoArgs(currentTime.getImpl()), true);
    if (now.getImpl() == nullptr) {
        throwPython("unable to get time in setEntryTime", PyExc_RuntimeError);
    }
    if (PyObject_SetAttrString(self, "last_entry_time", now.getImpl()) != 0) {
        throwPython("unable to set last_entry_time node attribute", PyExc_AttributeError);
    }
}

// The start and mid handles live in separate attributes, so setting one leaves the other alone. An
// attribute that is not an integer throws a TypeError.
uint32_t NodeInstance::getStartUtteranceRecogHandle() const {
    return handles::getHandleAttr(*this, "_start_utterance_recog_handle");
}

void NodeInstance::setStartUtteranceRecogHandle(uint32_t handle) const {
    handles::setHandleAttr(*this, "_start_utterance_recog_handle", handle);
}

uint32_t NodeInstance::getMidUtteranceRecogHandle() const {
    return handles::getHandleAttr(*this, "_mid_utterance_recog_handle");
}

void NodeInstance::setMidUtteranceRecogHandle(uint32_t handle) const {
    handles::setHandleAttr(*this, "_mid_utterance_recog_handle", handle);
}

// Replaces the phrase for all nodes; it takes effect with the next composed prompt.
void NodeInstance::setHelpPromptPrefix(const std::wstring& text) {
    helpPromptPhrases().prefix = text;
}

void NodeInstance::setHelpPromptConjunction(const std::wstring& text) {
    helpPromptPhrases().conjunction = text;
}

void NodeInstance::setHelpPromptSuffix(const std::wstring& text) {
    helpPromptPhrases().suffix = text;
}

void NodeInstance::setHelpPromptNoWordsText(const std::wstring& text) {
    helpPromptPhrases().noWordsText = text;
}

// With prefix "Say ", conjunction "or " and suffix ".", one word gives "Say yes.", two give "Say
// no or yes." and three give "Say help, no, or yes." The words come in the set's sorted order.
std::wstring NodeInstance::composeHelpPrompt(const std::set<std::wstring>& words) {
    const HelpPromptPhrases& phrases = helpPromptPhrases();
    // Must come before std::prev below, which has no valid result on an empty set.
    if (words.empty()) {
        return phrases.noWordsText;
    }
    std::wstring prompt = phrases.prefix;
    // Commas start at three words; with two, the conjunction alone separates them.
    const bool commas = words.size() > 2;
    auto last = std::prev(words.end());
    // Stops before the last word, so each word handled here gets its trailing space and the last
    // one is followed directly by the suffix.
    for (auto word = words.begin(); word != last; ++word) {
        prompt += *word;
        if (commas) {
            prompt += L',';
        }
        prompt += L' ';
    }
    // A single word has nothing to be joined to, so the conjunction is left out.
    if (words.size() > 1) {
        prompt += phrases.conjunction;
    }
    prompt += *last;
    prompt += phrases.suffix;
    return prompt;
}

// Usable on an empty handle too: a name that cannot be read prints as Node ("").
std::wostream& operator<<(std::wostream& out, const NodeInstance& node) {
    const std::wstring name = handles::nameForLog(node);
    return out << L"Node (\"" << name << L"\")";
}

} // namespace Tonewright
