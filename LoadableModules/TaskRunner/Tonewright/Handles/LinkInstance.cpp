// Tonewright::LinkInstance: the engine's side of a voice.Link.
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/HandleSupport.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Vad/VadDialog.h"

#include <stdexcept>

namespace Tonewright {

using handles::throwPython;

// Wraps a Python link object and turns its attributes into C++ values, and can also build such an
// object from a model link. Building resolves both end nodes through the dialog, converts the
// model's texts, calls the script-side Link type and adopts the result as the last step. The
// getters read the Python object afresh on each call, so changes made by the script are seen at
// once. The one thing cached is the condition's callable, and it is kept on the Python object, so
// other handles to the same link share it.
LinkInstance::LinkInstance() : PythonBackedObject(handles::noneIfRunning()) {}
LinkInstance::LinkInstance(const LinkInstance& other) = default;
LinkInstance::LinkInstance(PyObject* object) : PythonBackedObject(object) {}
LinkInstance::~LinkInstance() = default;

namespace {

// The dialog's node at one end of the link, found by the model node's name.
NodeInstance endNode(const VadDialog& dialogModel, const DialogInstance& dialog, uint32_t nodeId,
                     const char* missing) {
    // The model refers to nodes by id while the dialog finds them by name, so the id is first
    // turned into a name. With sourceNodeId 7, the entry under key 7 supplies the name passed to
    // getNodeByName.
    const auto node = dialogModel.nodes.find(nodeId);
    if (node == dialogModel.nodes.end()) {
        throw std::runtime_error(missing);
    }
    return dialog.getNodeByName(node->second.name);
}

} // namespace

// The handle starts out null and receives the object at the very end, so a throw at any earlier
// step leaves no half-built link in it.
LinkInstance::LinkInstance(const VadLink& model, const VadDialog& dialogModel, const DialogInstance& dialog)
    : PythonBackedObject(nullptr) {
    static const std::string prefix = "Tonewright::LinkInstance::LinkInstance(): ";
    // Declared before the wrappers so that it is destroyed after them: their references are then
    // released while the lock is still held, also when an exception unwinds.
    GilStateGuard guard;
    const NodeInstance source = endNode(dialogModel, dialog, model.sourceNodeId,
                                        "LinkInstance: Could not find source node in VadDialog");
    const NodeInstance destination = endNode(dialogModel, dialog, model.destinationNodeId,
                                             "LinkInstance: Could not find destination node in VadDialog");
    const PythonBackedObject linkType = handles::voiceEntry(
        "Link", {"Tonewright::LinkInstance::LinkInstance(): Unable to import voice module",
                 "Tonewright::LinkInstance::LinkInstance(): Unable to get voice module dictionary",
                 "Tonewright::LinkInstance::LinkInstance(): Unable to retrieve Link type"});

    // The list is created at full length with empty slots, which the loop must fill exactly: for
    // two words, index 0 and then 1.
    const PythonBackedObject vocabulary(PyList_New(static_cast<Py_ssize_t>(model.vocabulary.size())), true);
    if (vocabulary.getImpl() == nullptr) {
        throwPython(prefix + "Unable to build existing vocab list", PyExc_MemoryError);
    }
    Py_ssize_t index = 0;
    for (const std::wstring& word : model.vocabulary) {
        PyObject* text = PyUnicode_FromWideChar(word.data(), static_cast<Py_ssize_t>(word.size()));
        if (text == nullptr) {
            throwPython(prefix + "Unable to evaluate vocab", PyExc_ValueError);
        }
        // PyList_SetItem takes over the reference to text even when it fails, so text is neither
        // wrapped nor released here.
        if (PyList_SetItem(vocabulary.getImpl(), index++, text) != 0) {
            throwPython(prefix + "Unable to set vocab", PyExc_RuntimeError);
        }
    }

    const PythonBackedObject arguments(PyDict_New(), true);
    if (arguments.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create conditionalMethodArgs dictionary", PyExc_MemoryError);
    }
    // A link without arguments passes an empty dict, not None.
    handles::fillTextDict(arguments.getImpl(), model.conditionalArguments, prefix);

    const PythonBackedObject name(
        PyUnicode_FromWideChar(model.name.data(), static_cast<Py_ssize_t>(model.name.size())), true);
    const PythonBackedObject conditionalMethod(
        PyUnicode_FromWideChar(model.conditionalMethod.data(),
                               static_cast<Py_ssize_t>(model.conditionalMethod.size())),
        true);
    // Both must be checked before the call, because a null argument would be read as the end of
    // the argument list below.
    if (name.getImpl() == nullptr || conditionalMethod.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create Link", PyExc_ValueError);
    }
    // The arguments are positional, so their order has to match the parameters of the script-side
    // Link type; the closing nullptr ends the list.
    const PythonBackedObject link(
        PyObject_CallFunctionObjArgs(linkType.getImpl(), name.getImpl(), source.getImpl(),
                                     destination.getImpl(), vocabulary.getImpl(), conditionalMethod.getImpl(),
                                     arguments.getImpl(), model.echo ? Py_True : Py_False, nullptr),
        true);
    if (link.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create Link", PyExc_RuntimeError);
    }

    const PythonBackedObject id(PyLong_FromUnsignedLong(model.id), true);
    if (id.getImpl() == nullptr) {
        throwPython(prefix + "Unable to create integer id object", PyExc_MemoryError);
    }
    // Set after construction because the id is not among the constructor's arguments. The
    // attribute takes its own reference, and id releases the one it holds.
    if (PyObject_SetAttrString(link.getImpl(), "_id", id.getImpl()) != 0) {
        throwPython(prefix + "Unable to set node id", PyExc_AttributeError);
    }
    // setImpl takes a reference of its own, so the object survives when the local link releases
    // its reference on return.
    setImpl(link.getImpl());
}

std::wstring LinkInstance::getName() const {
    return getWStringAttr("name");
}

std::wstring LinkInstance::getConditionalMethod() const {
    return getWStringAttr("conditional_method");
}

// An argument whose key or value is not text makes the whole call throw a TypeError; it is not
// skipped.
std::map<std::wstring, std::wstring> LinkInstance::getConditionalMethodArgs() const {
    return handles::convertDictToWstringMap(getAttrObject("conditional_method_args"));
}

NodeInstance LinkInstance::getSourceNode() const {
    GilStateGuard guard;
    // The temporary from getAttrObject lives until the end of this expression, long enough for the
    // new handle to take its own reference.
    return NodeInstance(getAttrObject("source_node").getImpl());
}

NodeInstance LinkInstance::getDestNode() const {
    GilStateGuard guard;
    return NodeInstance(getAttrObject("dest_node").getImpl());
}

std::set<std::wstring> LinkInstance::getVocabulary() const {
    GilStateGuard guard;
    const PythonBackedObject vocabulary = getAttrObject("vocab");
    // Going through the iterator protocol accepts a list, tuple or set alike.
    const PythonBackedObject iterator(PyObject_GetIter(vocabulary.getImpl()), true);
    if (iterator.getImpl() == nullptr) {
        throwPython("Tonewright::LinkInstance::getVocabulary(): Unable to iterate over Link vocabulary",
                    PyExc_TypeError);
    }
    // The set drops repeated words and sorts them, so the order in the script is lost.
    std::set<std::wstring> words;
    // PyIter_Next returns null both at the end and on an error; the check after the loop tells the
    // two apart.
    while (PyObject* item = PyIter_Next(iterator.getImpl())) {
        // Owns the new reference from PyIter_Next, so it is released on each pass and also when
        // the throw below leaves the loop.
        const PythonBackedObject word(item, true);
        std::wstring text;
        if (!handles::textOf(item, text)) {
            throwPython(
                "Tonewright::LinkInstance::getVocabulary(): Link vocabulary contains a non-string value",
                PyExc_TypeError);
        }
        words.insert(std::move(text));
    }
    if (PyErr_Occurred() != nullptr) {
        throwPython("Tonewright::LinkInstance::getVocabulary(): Unable to iterate over Link vocabulary",
                    PyExc_TypeError);
    }
    return words;
}

// Reads the underscored attribute, not the "conditional_method" that getConditionalMethod returns.
bool LinkInstance::isConditional() const {
    return getBoolAttr("_conditional_method");
}

bool LinkInstance::isVocabLink() const {
    return getBoolAttr("_is_vocab_link");
}

bool LinkInstance::isEcho() const {
    return getBoolAttr("link_is_echo");
}

bool LinkInstance::isAllowSpeakAhead() const {
    return getBoolAttr("is_allow_speak_ahead_link");
}

VadLinkType LinkInstance::getTransitionType() const {
    GilStateGuard guard;
    // The condition is tested first and wins: a link that has both a condition and vocabulary is
    // Conditional, and isVocabLink is not asked.
    if (isConditional()) {
        return VadLinkType::Conditional;
    }
    return isVocabLink() ? VadLinkType::Vocabulary : VadLinkType::Default;
}

bool LinkInstance::evaluateCondition() const {
    GilStateGuard guard;
    const PythonBackedObject code = getAttrObject("_conditional_code");
    // The lambda runs at once, so condition can be const whichever branch supplies it.
    const Callable condition = [&] {
        if (!code.isNone()) {
            return Callable(code.getImpl(), false);
        }
        // Looked up once per link: the callable is kept on the link.
        Callable found(handles::toUtf8(getConditionalMethod()));
        // Stored after the lookup has succeeded; if the lookup throws, the attribute stays None
        // and the next evaluation tries again.
        setAttr("_conditional_code", found);
        return found;
    }();
    // This compares identity, not truthiness: a condition that returns 1 or a non-empty text
    // counts as false.
    return condition.call().getImpl() == Py_True;
}

// An unreadable name prints as Link (""), since nameForLog returns an empty text in that case.
std::wostream& operator<<(std::wostream& out, const LinkInstance& link) {
    const std::wstring name = handles::nameForLog(link);
    return out << L"Link (\"" << name << L"\")";
}

} // namespace Tonewright
