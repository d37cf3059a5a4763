// Tonewright::NodeInstance: the engine's handle of a script's voice.Node.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Tonewright {

class LinkInstance;
struct VadNode;

// Every operation takes the interpreter lock for its whole duration; Python-side failures throw
// PythonException unless said otherwise.
class NodeInstance : public PythonBackedObject {
public:
    // Holds None.
    NodeInstance();
    NodeInstance(const NodeInstance& other);
    // Holds the object (a reference of its own).
    explicit NodeInstance(PyObject* object);
    // A new voice.Node of the model's node; the voice package must be imported already.
    explicit NodeInstance(const VadNode& model);
    NodeInstance& operator=(const NodeInstance& other) = default;
    ~NodeInstance() override;

    // None first; otherwise by "name" as wide text.
    bool operator<(const NodeInstance& other) const;

    std::wstring getName() const;
    std::wstring getPrompt() const;
    void setPrompt(const std::wstring& prompt) const;
    // "help_prompt", or when that is empty the prompt composed from the node's vocabulary.
    std::wstring getHelpPrompt() const;
    // Appends the non-empty texts of "response_expression" (a text or a list of texts); returns
    // the list's new length.
    std::size_t getResponseExpression(std::vector<std::wstring>& expressions) const;
    std::wstring getOnEntryMethod() const;
    std::map<std::wstring, std::wstring> getOnEntryMethodArgs() const;
    bool isPromptPriority() const;
    bool isAllowSpeakAhead() const;
    bool hasVocab() const;
    // One handle per element of "out_links"; empty when that is not a list.
    std::vector<LinkInstance> getOutLinks() const;
    // All words of all links of getOutLinks.
    std::set<std::wstring> getVocabulary() const;

    // True with "last_recog"; false (no Python error left pending) when it cannot be read as text.
    bool getLastRecog(std::wstring& word) const;
    void setLastRecog(const std::wstring& word) const;
    // "last_recog" to None; std::runtime_error "unable to clear last_recog node attribute".
    void clearLastRecog() const;
    // "last_entry_time" = voice.current_time().
    void setEntryTime() const;

    uint32_t getStartUtteranceRecogHandle() const;
    void setStartUtteranceRecogHandle(uint32_t handle) const;
    uint32_t getMidUtteranceRecogHandle() const;
    void setMidUtteranceRecogHandle(uint32_t handle) const;

    // The process-wide phrases of composed help prompts, all empty at start.
    static void setHelpPromptPrefix(const std::wstring& text);
    static void setHelpPromptConjunction(const std::wstring& text);
    static void setHelpPromptSuffix(const std::wstring& text);
    static void setHelpPromptNoWordsText(const std::wstring& text);
    // "<prefix>a, b, <conjunction>c<suffix>"; the no-words text alone without words.
    static std::wstring composeHelpPrompt(const std::set<std::wstring>& words);
};

// Node ("<name>")
std::wostream& operator<<(std::wostream& out, const NodeInstance& node);

} // namespace Tonewright
