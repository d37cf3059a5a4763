// Tonewright::LinkInstance: the engine's handle of a script's voice.Link.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"
#include "LoadableModules/TaskRunner/Vad/VadLinkType.h"

#include <map>
#include <ostream>
#include <set>
#include <string>

namespace Tonewright {

class DialogInstance;
class NodeInstance;
struct VadDialog;
struct VadLink;

// Every operation takes the interpreter lock for its whole duration; Python-side failures throw
// PythonException unless said otherwise.
class LinkInstance : public PythonBackedObject {
public:
    // Holds None.
    LinkInstance();
    LinkInstance(const LinkInstance& other);
    // Holds the object (a reference of its own).
    explicit LinkInstance(PyObject* object);
    // A new voice.Link of the model's link between the dialog's nodes (already added to it);
    // "_id" is the model's id. An end missing from the model throws std::runtime_error.
    LinkInstance(const VadLink& model, const VadDialog& dialogModel, const DialogInstance& dialog);
    LinkInstance& operator=(const LinkInstance& other) = default;
    ~LinkInstance() override;

    std::wstring getName() const;
    std::wstring getConditionalMethod() const;
    std::map<std::wstring, std::wstring> getConditionalMethodArgs() const;
    NodeInstance getSourceNode() const;
    NodeInstance getDestNode() const;
    // The texts of "vocab".
    std::set<std::wstring> getVocabulary() const;
    bool isConditional() const;
    bool isVocabLink() const;
    bool isEcho() const;
    bool isAllowSpeakAhead() const;
    // Conditional when isConditional, else Vocabulary when isVocabLink, else Default.
    VadLinkType getTransitionType() const;
    // Calls the condition (looked up once, then kept in "_conditional_code"); true only when it
    // returned True itself.
    bool evaluateCondition() const;
};

// Link ("<name>")
std::wostream& operator<<(std::wostream& out, const LinkInstance& link);

} // namespace Tonewright
