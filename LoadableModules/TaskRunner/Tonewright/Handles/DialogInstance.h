// Tonewright::DialogInstance: the engine's handle of a script's voice.Dialog.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace Tonewright {

class NodeInstance;
class LinkInstance;
struct VadDialog;

// The last prompt spoken in a dialog and whether it was a priority prompt.
struct LastPrompt {
    std::wstring prompt;
    bool priority = false;
};

// Every operation takes the interpreter lock for its whole duration; Python-side failures throw
// PythonException unless said otherwise.
class DialogInstance : public PythonBackedObject {
public:
    // Holds None.
    DialogInstance();
    DialogInstance(const DialogInstance& other);
    // Holds the object; with steal the caller's reference is taken over.
    DialogInstance(PyObject* object, bool steal);
    DialogInstance& operator=(const DialogInstance& other) = default;
    ~DialogInstance() override;

    // Builds the dialog's voice.Node objects (ascending id, the start node set) and then its
    // voice.Link objects (model order) from the model; entry links are not built.
    void buildFrom(const VadDialog& model) const;

    std::wstring getName() const;
    // "nodes"[node's "name"] = node.
    void addNode(const NodeInstance& node) const;
    // "links"[link's "name"] = link.
    void addLink(const LinkInstance& link) const;
    // "nodes"[name]; std::invalid_argument "No node exists with the specified name on this dialog".
    NodeInstance getNodeByName(const std::wstring& name) const;
    // Each node's "name" to its handle, in dictionary order; the first of equal names stays.
    std::map<std::wstring, NodeInstance> getNodeMap() const;

    NodeInstance getCurrentNode() const;
    // None always succeeds; any other node must be one of "nodes" by identity, else
    // std::invalid_argument "No node exists on this dialog's nodes dictionary".
    void setCurrentNode(const NodeInstance& node) const;
    NodeInstance getStartNode() const;
    // Stores the node (or None) without a check; a failing write is ignored.
    void setStartNode(const NodeInstance& node) const;

    // "_recog_handle", the recognizer's grammar handle.
    uint32_t getRecogHandle() const;
    void setRecogHandle(uint32_t handle) const;
    bool isGlobal() const;
    void setGlobal(bool global) const;
    bool isCommand() const;
    void setCommand(bool command) const;
    bool isAutoCleanUp() const;

    // Empty text and false when either attribute cannot be read (the Python error is cleared).
    LastPrompt getLastPrompt() const;
    void setLastPrompt(const LastPrompt& lastPrompt) const;
    // Both attributes to None.
    void clearLastPrompt() const;
    // "result" to None; a failing write is ignored.
    void clearResult() const;
    // Breaks the cycles between links, nodes and vocabularies and marks the dialog clean; does
    // nothing on None.
    void cleanUp() const;
};

// Dialog 0x<object address> ("<name>")
std::wostream& operator<<(std::wostream& out, const DialogInstance& dialog);

} // namespace Tonewright
