// Tonewright::DialogInstance: the engine's side of a voice.Dialog.
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/HandleSupport.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Vad/VadDialog.h"

#include <cstdint>
#include <stdexcept>

namespace Tonewright {

using handles::throwPython;

DialogInstance::DialogInstance() : PythonBackedObject(handles::noneIfRunning()) {}
DialogInstance::DialogInstance(const DialogInstance& other) = default;
DialogInstance::DialogInstance(PyObject* object, bool steal) : PythonBackedObject(object, steal) {}
DialogInstance::~DialogInstance() = default;

void DialogInstance::buildFrom(const VadDialog& model) const {
    GilStateGuard guard;
    for (const auto& [id, vadNode] : model.nodes) {
        const NodeInstance node(vadNode);
        addNode(node);
        if (id == model.startNodeId) {
            setStartNode(node);
        }
    }
    for (const VadLink& vadLink : model.links) {
        addLink(LinkInstance(vadLink, model, *this));
    }
}

std::wstring DialogInstance::getName() const {
    return getWStringAttr("name");
}

namespace {

// dialog.<dictionary>[item's "name"] = item.
void storeByName(const DialogInstance& dialog, const char* dictionary, const PythonBackedObject& item,
                 const char* noDictionary, const char* notStored) {
    GilStateGuard guard;
    const PythonBackedObject items(PyObject_GetAttrString(handles::objectOf(dialog), dictionary), true);
    if (items.getImpl() == nullptr) {
        throwPython(noDictionary, PyExc_AttributeError);
    }
    const PythonBackedObject name = item.getAttrObject("name");
    if (PyObject_SetItem(items.getImpl(), name.getImpl(), item.getImpl()) != 0) {
        throwPython(notStored, PyExc_RuntimeError);
    }
}

} // namespace

void DialogInstance::addNode(const NodeInstance& node) const {
    storeByName(*this, "nodes", node, "Tonewright::DialogInstance::addNode(): Could not get node dictionary",
                "Tonewright::DialogInstance::addNode(): Could not add node to node dictionary");
}

void DialogInstance::addLink(const LinkInstance& link) const {
    storeByName(*this, "links", link, "Tonewright::DialogInstance::addLink(): Unable to get link dictionary",
                "Tonewright::DialogInstance::addLink(): Unable to add link to link dictionary");
}

NodeInstance DialogInstance::getNodeByName(const std::wstring& name) const {
    GilStateGuard guard;
    PyObject* nodes = PyObject_GetAttrString(handles::objectOf(*this), "nodes");
    if (nodes == nullptr) {
        throwPython("Tonewright::DialogInstance::getNodeByName(): Unable to get nodes dictionary",
                    PyExc_AttributeError);
    }
    const PythonBackedObject nodeDictionary(nodes, true);
    const PythonBackedObject key(PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size())),
                                 true);
    if (key.getImpl() == nullptr) {
        throwPython("Tonewright::DialogInstance::getNodeByName(): Unable to create Python string object",
                    PyExc_ValueError);
    }
    const PythonBackedObject node(PyObject_GetItem(nodes, key.getImpl()), true);
    if (node.getImpl() == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_KeyError) == 0) {
            throwPython("Tonewright::DialogInstance::getNodeByName(): Unable to get nodes dictionary",
                        PyExc_RuntimeError);
        }
        PyErr_Clear();
        throw std::invalid_argument("No node exists with the specified name on this dialog");
    }
    return NodeInstance(node.getImpl());
}

namespace {

// The values of the dialog's "nodes", in dictionary order.
PythonBackedObject nodeValues(const DialogInstance& dialog, const char* failure) {
    PyObject* nodes = PyObject_GetAttrString(handles::objectOf(dialog), "nodes");
    if (nodes == nullptr) {
        throwPython(failure, PyExc_AttributeError);
    }
    const PythonBackedObject nodeDictionary(nodes, true);
    PyObject* values = PyMapping_Values(nodes);
    if (values == nullptr) {
        throwPython(failure, PyExc_TypeError);
    }
    return PythonBackedObject(values, true);
}

} // namespace

std::map<std::wstring, NodeInstance> DialogInstance::getNodeMap() const {
    GilStateGuard guard;
    const PythonBackedObject values =
        nodeValues(*this, "Tonewright::DialogInstance::getNodeMap(): Unable to get nodes dictionary");
    std::map<std::wstring, NodeInstance> result;
    const Py_ssize_t count = PyList_GET_SIZE(values.getImpl());
    for (Py_ssize_t i = 0; i < count; ++i) {
        const NodeInstance node(PyList_GET_ITEM(values.getImpl(), i));
        result.emplace(node.getName(), node);
    }
    return result;
}

NodeInstance DialogInstance::getCurrentNode() const {
    GilStateGuard guard;
    return NodeInstance(PythonBackedObject(getAttr("_current_node"), true).getImpl());
}

void DialogInstance::setCurrentNode(const NodeInstance& node) const {
    GilStateGuard guard;
    if (node.getImpl() != nullptr && !node.isNone()) {
        const PythonBackedObject values =
            nodeValues(*this, "Tonewright::DialogInstance::setCurrentNode(): Unable to get nodes dictionary");
        bool found = false;
        const Py_ssize_t count = PyList_GET_SIZE(values.getImpl());
        for (Py_ssize_t i = 0; i < count && !found; ++i) {
            found = PyList_GET_ITEM(values.getImpl(), i) == node.getImpl();
        }
        if (!found) {
            throw std::invalid_argument("No node exists on this dialog's nodes dictionary");
        }
    }
    try {
        setAttr("_current_node", node.getImpl() != nullptr ? node.getImpl() : Py_None);
    } catch (const PythonException& e) {
        e.clear();
    }
}

NodeInstance DialogInstance::getStartNode() const {
    GilStateGuard guard;
    return NodeInstance(PythonBackedObject(getAttr("_start_node"), true).getImpl());
}

void DialogInstance::setStartNode(const NodeInstance& node) const {
    GilStateGuard guard;
    try {
        setAttr("_start_node", node.getImpl() != nullptr ? node.getImpl() : Py_None);
    } catch (const PythonException& e) {
        e.clear();
    }
}

uint32_t DialogInstance::getRecogHandle() const {
    return handles::getHandleAttr(*this, "_recog_handle");
}

void DialogInstance::setRecogHandle(uint32_t handle) const {
    handles::setHandleAttr(*this, "_recog_handle", handle);
}

bool DialogInstance::isGlobal() const {
    return getBoolAttr("_dialog_is_global");
}

void DialogInstance::setGlobal(bool global) const {
    setAttr("_dialog_is_global", global);
}

bool DialogInstance::isCommand() const {
    return getBoolAttr("_dialog_is_command");
}

void DialogInstance::setCommand(bool command) const {
    setAttr("_dialog_is_command", command);
}

bool DialogInstance::isAutoCleanUp() const {
    return getBoolAttr("_auto_clean_up");
}

LastPrompt DialogInstance::getLastPrompt() const {
    GilStateGuard guard;
    try {
        LastPrompt result;
        result.prompt = getWStringAttr("_last_prompt");
        result.priority = getBoolAttr("_last_prompt_priority");
        return result;
    } catch (const PythonException& e) {
        e.clear();
        PyErr_Clear();
        return {};
    }
}

void DialogInstance::setLastPrompt(const LastPrompt& lastPrompt) const {
    GilStateGuard guard;
    setAttr("_last_prompt", lastPrompt.prompt);
    setAttr("_last_prompt_priority", lastPrompt.priority);
}

void DialogInstance::clearLastPrompt() const {
    GilStateGuard guard;
    setAttr("_last_prompt", Py_None);
    setAttr("_last_prompt_priority", Py_None);
}

void DialogInstance::clearResult() const {
    GilStateGuard guard;
    try {
        setAttr("result", Py_None);
    } catch (const PythonException& e) {
        e.clear();
    }
}

void DialogInstance::cleanUp() const {
    if (getImpl() == nullptr || isNone()) {
        return;
    }
    GilStateGuard guard;
    PyObject* links = PyObject_GetAttrString(handles::objectOf(*this), "links");
    if (links == nullptr) {
        throwPython("Tonewright::DialogInstance::cleanUp(): Unable to get link dictionary",
                    PyExc_AttributeError);
    }
    const PythonBackedObject linkDictionary(links, true);
    const PythonBackedObject values(PyMapping_Values(links), true);
    if (values.getImpl() == nullptr) {
        throwPython("Tonewright::DialogInstance::cleanUp(): Unable to get link dictionary", PyExc_TypeError);
    }
    const Py_ssize_t count = PyList_GET_SIZE(values.getImpl());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* link = PyList_GET_ITEM(values.getImpl(), i);
        // Failing writes are left: the dialog is being dropped anyway.
        if (PyObject_SetAttrString(link, "source_node", Py_None) != 0) {
            PyErr_Clear();
        }
        if (PyObject_SetAttrString(link, "dest_node", Py_None) != 0) {
            PyErr_Clear();
        }
        if (PyObject* vocab = PyObject_GetAttrString(link, "vocab")) {
            if (PyObject_SetAttrString(vocab, "_parent_link", Py_None) != 0) {
                PyErr_Clear();
            }
            Py_DECREF(vocab);
        } else {
            PyErr_Clear();
        }
    }
    setAttr("_dialog_is_clean", true);
}

std::wostream& operator<<(std::wostream& out, const DialogInstance& dialog) {
    const std::wstring name = handles::nameForLog(dialog);
    const auto flags = out.flags();
    out << L"Dialog 0x" << std::hex << reinterpret_cast<std::uintptr_t>(dialog.getImpl());
    out.flags(flags);
    return out << L" (\"" << name << L"\")";
}

} // namespace Tonewright
