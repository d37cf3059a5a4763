// Tonewright::VoiceApplication: prototypes, the dialog stack, the last prompt and the global words.
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"

#include <exception>
#include <optional>

namespace Tonewright {

namespace {

// A new reference to the imported module; PythonException with the message when the import fails.
PythonBackedObject importModule(const char* name, const char* message) {
    // The import returns a new reference, which the true flag hands to the handle. On failure it
    // returns null with a Python error pending, which is what the PythonException constructor
    // needs to capture.
    PythonBackedObject module(PyImport_ImportModule(name), true);
    if (module.getImpl() == nullptr) {
        throw PythonException(message);
    }
    return module;
}

// A new reference dropped at the end of a scope in which the interpreter lock is held already (the
// handles would take it once more for each release).
class HeldReference {
public:
    // Takes over the caller's reference without adding one. Null is accepted, since the destructor
    // uses Py_XDECREF, so results can be wrapped first and tested afterwards.
    explicit HeldReference(PyObject* object) : m_object(object) {}
    ~HeldReference() { Py_XDECREF(m_object); }
    // A copy would release the same single reference twice.
    HeldReference(const HeldReference&) = delete;
    HeldReference& operator=(const HeldReference&) = delete;
    PyObject* get() const { return m_object; }

private:
    PyObject* m_object;
};

// The module dictionary's entry (a new reference), null when it is missing or the module is none.
PyObject* moduleEntry(PyObject* module, PyObject* name) {
    // PyModule_GetDict needs a real module, while sys.modules may hold any object under a name.
    if (!PyModule_Check(module)) {
        return nullptr;
    }
    // The dictionary is read directly, so a module-level __getattr__ is not consulted. The entry
    // is borrowed; the reference added below keeps it alive if a script rebinds the name.
    PyObject* entry = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (entry == nullptr) {
        PyErr_Clear();
    }
    Py_XINCREF(entry);
    return entry;
}

} // namespace

VoiceApplication::VoiceApplication() {
    // The None entry at the bottom lets the other methods call back() without testing for an empty
    // stack, and makes "no dialog runs" the same as "the top is None".
    m_dialogStack.emplace_back();
}

VoiceApplication::~VoiceApplication() {
    // The references belong to their interpreter: once it has begun to end they go with it.
    const bool holding = m_lastPromptText != nullptr || m_lastPromptNames[0] != nullptr;
    // The three names are made together or not at all, so testing the first one covers them. With
    // nothing held, the interpreter lock is not taken.
    if (holding && Py_IsInitialized() && m_lastPromptGeneration == InterpreterGeneration::current()) {
        GilStateGuard guard;
        Py_CLEAR(m_lastPromptText);
        for (PyObject*& name : m_lastPromptNames) {
            Py_CLEAR(name);
        }
    }
}

void VoiceApplication::registerPrototype(const VadDialog& dialog) {
    // The check comes before the insertion because emplace would silently keep the old record on a
    // duplicate name.
    if (m_prototypes.find(dialog.name) != m_prototypes.end()) {
        throw std::invalid_argument("Can not register prototype with duplicate name");
    }
    m_prototypes.emplace(dialog.name, dialog);
}

void VoiceApplication::replacePrototype(const VadDialog& dialog) {
    m_prototypes.insert_or_assign(dialog.name, dialog);
}

// The pointer leads into the map. Adding other names leaves it valid, but replacePrototype
// overwrites the record it points to, so a caller that runs script code in between must copy the
// record first.
const VadDialog* VoiceApplication::findPrototype(const std::wstring& name) const {
    const auto found = m_prototypes.find(name);
    return found == m_prototypes.end() ? nullptr : &found->second;
}

DialogInstance VoiceApplication::createDialog(const std::wstring& name, bool isGlobal, bool isCommand) {
    if (findPrototype(name) == nullptr) {
        throw std::invalid_argument("Unknown dialog prototype");
    }
    GilStateGuard guard;
    const PythonBackedObject module = importModule("voice", "Unexpected Python error");
    // This lookup returns a borrowed reference and sets no error for a missing key, so the
    // AttributeError is raised here through the two-argument constructor.
    PyObject* dialogClass = PyDict_GetItemString(PyModule_GetDict(module.getImpl()), "Dialog");
    if (dialogClass == nullptr) {
        throw PythonException(PyExc_AttributeError, "Unable to read voice.Dialog");
    }
    PyObject* argument = PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size()));
    // When the name cannot be converted the call is skipped and the conversion error is still
    // pending, so both failures end in the same PythonException below.
    PyObject* object = argument == nullptr ? nullptr : PyObject_CallOneArg(dialogClass, argument);
    Py_XDECREF(argument);
    if (object == nullptr) {
        throw PythonException("Error while constructing dialog");
    }
    DialogInstance dialog(object, true);
    dialog.setGlobal(isGlobal);
    dialog.setCommand(isCommand);
    return dialog;
}

PyObject* VoiceApplication::initializeDialog(PyObject* object) {
    GilStateGuard guard;
    const DialogInstance dialog(object, false);
    const std::wstring name = dialog.getName();
    const VadDialog* found = findPrototype(name);
    if (found == nullptr) {
        // The class pointer can be null, in which case the built-in LookupError stands in.
        // Returning null with an error set is how a C function signals an exception to Python.
        PyObject* undefined = VoiceExceptionClasses::dialogUndefinedError;
        PyErr_SetString(undefined != nullptr ? undefined : PyExc_LookupError,
                        DidaruzuDovodoro::OSIL::narrow(name).c_str());
        return nullptr;
    }
    // A copy: the scripts' node and link constructors run meanwhile and could replace the record.
    const VadDialog prototype = *found;
    dialog.buildFrom(prototype);
    Py_RETURN_NONE;
}

void VoiceApplication::enterDialog(const DialogInstance& dialog) {
    GilStateGuard guard;
    // This test comes first, so a refused dialog keeps its result and the stack is unchanged. A
    // None handle is refused too, because it equals the bottom entry.
    if (isDialogActive(dialog)) {
        throw DialogRunningError("unable to enter dialog: dialog instance already run");
    }
    dialog.clearResult();
    const DialogInstance& suspended = m_dialogStack.back();
    if (!suspended.isNone()) {
        // The prompt is saved before the push: if reading it throws, the stack still ends with the
        // old dialog. The push may also move the vector's storage, after which the reference
        // "suspended" must not be used.
        suspended.setLastPrompt(getLastPrompt());
    }
    m_dialogStack.push_back(dialog);
}

void VoiceApplication::exitDialog() {
    GilStateGuard guard;
    // A copy, not a reference: it keeps the dialog object alive through clean-up and past
    // pop_back, which destroys the stack entry.
    const DialogInstance leaving = m_dialogStack.back();
    if (leaving.isNone()) {
        throw NoDialogError("unable to exit dialog: no dialog active");
    }
    // The dialog is left even when its clean-up fails, so that unwinding the stack ends; the
    // failure is passed on once the dialog below has resumed (a Python error is pending again
    // only then, as the resumption calls into Python).
    std::optional<PythonException> pythonFailure;
    std::exception_ptr otherFailure;
    try {
        if (leaving.isAutoCleanUp()) {
            // The current node is dropped before cleanUp runs, and the dialog is still the top of
            // the stack during both calls.
            leaving.setCurrentNode(NodeInstance());
            leaving.cleanUp();
        }
    } catch (const PythonException& e) {
        pythonFailure.emplace(e);
        // PythonException leaves its error pending, and the resumption below must not call into
        // Python with an error set. The captured copy brings it back later through restore().
        PyErr_Clear();
    } catch (...) {
        otherFailure = std::current_exception();
    }
    m_dialogStack.pop_back();
    const DialogInstance& resumed = m_dialogStack.back();
    // False when the last running dialog was left and only the None entry remains; the last prompt
    // in the voice module then stays as it is.
    if (!resumed.isNone()) {
        setLastPrompt(resumed.getLastPrompt());
        resumed.clearLastPrompt();
        const NodeInstance node = resumed.getCurrentNode();
        if (!node.isNone()) {
            // The entry time is set anew, so time spent in the dialog above does not count from
            // the node's earlier entry.
            node.setEntryTime();
        }
    }
    if (pythonFailure) {
        pythonFailure->restore();
        throw *pythonFailure;
    }
    if (otherFailure) {
        std::rethrow_exception(otherFailure);
    }
}

DialogInstance VoiceApplication::getCurrentDialog() const {
    return m_dialogStack.back();
}

DialogInstance VoiceApplication::getPreviousDialog() const {
    // With only the bottom entry there is nothing below the top. With one dialog running, the size
    // is 2 and index 0 gives the None entry.
    if (m_dialogStack.size() < 2) {
        return DialogInstance();
    }
    return m_dialogStack[m_dialogStack.size() - 2];
}

PyObject* VoiceApplication::getDialogStack() const {
    GilStateGuard guard;
    // The None entry is left out: a stack of None, A, B gives a list of 2 with A at index 0 and B
    // at index 1. The subtraction cannot wrap, as the stack is never empty.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(m_dialogStack.size() - 1));
    if (list == nullptr) {
        throw PythonException("Unable to create the dialog stack list");
    }
    for (std::size_t i = 1; i < m_dialogStack.size(); ++i) {
        PyObject* dialog = m_dialogStack[i].getImpl();
        // PyList_SET_ITEM takes over a reference, so one is added for the list while the stack
        // keeps its own.
        Py_INCREF(dialog);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i - 1), dialog);
    }
    return list;
}

bool VoiceApplication::isDialogActive(const DialogInstance& dialog) const {
    for (const DialogInstance& entry : m_dialogStack) {
        if (entry == dialog) {
            return true;
        }
    }
    return false;
}

NodeInstance VoiceApplication::getCurrentNode() const {
    const DialogInstance& current = m_dialogStack.back();
    if (current.isNone()) {
        return NodeInstance();
    }
    return current.getCurrentNode();
}

void VoiceApplication::setCurrentNode(const NodeInstance& node) {
    const DialogInstance& current = m_dialogStack.back();
    if (current.isNone()) {
        // Clearing the node without a dialog is harmless and accepted, so callers can reset it
        // without asking first whether a dialog runs.
        if (!node.isNone()) {
            throw std::runtime_error("No dialog currently running");
        }
        return;
    }
    current.setCurrentNode(node);
}

void VoiceApplication::clearCurrentNodeLastRecog() {
    const NodeInstance node = getCurrentNode();
    // The handle is None both when no dialog runs and when the running one has no node, so the two
    // cases share one error.
    if (node.isNone()) {
        throw std::runtime_error("No current node");
    }
    node.clearLastRecog();
}

void VoiceApplication::refreshCurrentNodeEntryTime() {
    const NodeInstance node = getCurrentNode();
    if (node.isNone()) {
        throw std::runtime_error("No current node");
    }
    node.setEntryTime();
}

void VoiceApplication::setCurrentNodeLastRecog(const std::wstring& text) {
    // Tested separately because getCurrentNode returns None in both cases and could not tell which
    // message applies.
    if (m_dialogStack.back().isNone()) {
        throw std::runtime_error("No current dialog");
    }
    const NodeInstance node = getCurrentNode();
    if (node.isNone()) {
        throw std::runtime_error("No current node");
    }
    node.setLastRecog(text);
}

std::wstring VoiceApplication::makeHelpPrompt() const {
    GilStateGuard guard;
    // Searches from the top down and stops before index 0, the None entry. With None, A, B on the
    // stack, where B's prototype has entry links and A's has none, B is passed over and A's
    // current node supplies the prompt.
    for (std::size_t i = m_dialogStack.size() - 1; i > 0; --i) {
        const DialogInstance& dialog = m_dialogStack[i];
        const VadDialog* prototype = findPrototype(dialog.getName());
        if (prototype == nullptr) {
            throw NoDialogError("Dialog with unknown prototype is active");
        }
        if (prototype->hasNoEntryLinks()) {
            return dialog.getCurrentNode().getHelpPrompt();
        }
    }
    throw NoDialogError("Cannot make help prompt; no dialog active.");
}

// Callers must hold the interpreter lock, and must call this before using m_lastPromptNames, since
// it is what creates the names for the current interpreter.
PyObject* VoiceApplication::lastPromptModule() const {
    const uint64_t generation = InterpreterGeneration::current();
    if (m_lastPromptGeneration != generation || m_lastPromptNames[0] == nullptr) {
        // Left over from an ended interpreter (or none yet): those objects went with it.
        m_lastPromptText = nullptr;
        m_lastPromptCharacters.clear();
        static const char* const spelled[] = {"voice", "last_prompt_spoken", "last_prompt_is_priority"};
        for (int i = 0; i < 3; ++i) {
            m_lastPromptNames[i] = PyUnicode_InternFromString(spelled[i]);
            if (m_lastPromptNames[i] == nullptr) {
                PyErr_Clear();
                // Undoes a partial start: a failure at index 2 releases names 0 and 1. With the
                // first name null again, the next call begins anew instead of using an incomplete
                // set.
                for (int made = 0; made < i; ++made) {
                    Py_CLEAR(m_lastPromptNames[made]);
                }
                throw std::runtime_error("Unexpected Python error");
            }
        }
        m_lastPromptGeneration = generation;
    }
    // An import of a loaded module gives the loaded one: it is taken straight from there.
    PyObject* module = PyDict_GetItemWithError(PyImport_GetModuleDict(), m_lastPromptNames[0]);
    // None in sys.modules marks a module whose import is blocked. It falls through to the real
    // import, which then fails and is reported as an error.
    if (module != nullptr && module != Py_None) {
        Py_INCREF(module);
        return module;
    }
    PyErr_Clear();
    module = PyImport_ImportModule("voice");
    if (module == nullptr) {
        PyErr_Clear();
        throw std::runtime_error("Unexpected Python error");
    }
    return module;
}

void VoiceApplication::rememberLastPrompt(PyObject* text, const std::wstring& characters) const {
    // The new reference is taken before the old one is released, so passing the str already held
    // is fine. The release comes last, when the text and its characters match again.
    PyObject* previous = m_lastPromptText;
    Py_INCREF(text);
    m_lastPromptText = text;
    m_lastPromptCharacters = characters;
    Py_XDECREF(previous);
}

LastPrompt VoiceApplication::getLastPrompt() const {
    GilStateGuard guard;
    // Declared after the guard and so destroyed before it, which means the reference is dropped
    // while the lock is still held. The same order is needed for the other held references.
    const HeldReference module(lastPromptModule());
    LastPrompt result;
    {
        const HeldReference text(moduleEntry(module.get(), m_lastPromptNames[1]));
        if (text.get() == nullptr) {
            throw std::runtime_error("Unable to read voice.last_prompt_spoken");
        }
        // A str never changes: the same object has the characters converted before.
        if (text.get() != m_lastPromptText) {
            if (!PyUnicode_Check(text.get())) {
                throw std::runtime_error("voice.last_prompt_spoken not unicode string");
            }
            // With no size pointer given, this call fails on a str containing a NUL instead of
            // cutting it short. The buffer it returns is the caller's and is freed with
            // PyMem_Free.
            wchar_t* characters = PyUnicode_AsWideCharString(text.get(), nullptr);
            if (characters == nullptr) {
                PyErr_Clear();
                throw std::runtime_error("voice.last_prompt_spoken not unicode string");
            }
            const std::wstring converted = characters;
            PyMem_Free(characters);
            rememberLastPrompt(text.get(), converted);
        }
        result.prompt = m_lastPromptCharacters;
    }
    const HeldReference priority(moduleEntry(module.get(), m_lastPromptNames[2]));
    if (priority.get() == nullptr) {
        throw std::runtime_error("Unable to read voice.last_prompt_is_priority");
    }
    const int truth = PyObject_IsTrue(priority.get());
    if (truth < 0) {
        PyErr_Clear();
    }
    result.priority = truth != 0;
    return result;
}

void VoiceApplication::setLastPrompt(const LastPrompt& prompt) {
    GilStateGuard guard;
    const HeldReference module(lastPromptModule());
    // Both values are created before either attribute is set, so failing to make one leaves the
    // voice module unchanged.
    const HeldReference text(
        PyUnicode_FromWideChar(prompt.prompt.data(), static_cast<Py_ssize_t>(prompt.prompt.size())));
    if (text.get() == nullptr) {
        throw PythonException("unable to create unicode object");
    }
    const HeldReference priority(PyBool_FromLong(prompt.priority ? 1 : 0));
    if (priority.get() == nullptr) {
        throw PythonException("unable to create last prompt priority object");
    }
    if (PyObject_SetAttr(module.get(), m_lastPromptNames[1], text.get()) != 0) {
        throw PythonException("unable to set last prompt");
    }
    // A text with a NUL in it stays unconverted, so that reading it fails as before.
    if (prompt.prompt.find(L'\0') == std::wstring::npos) {
        // Remembered only after the attribute was set, so a following getLastPrompt finds the same
        // object and skips the conversion.
        rememberLastPrompt(text.get(), prompt.prompt);
    }
    if (PyObject_SetAttr(module.get(), m_lastPromptNames[2], priority.get()) != 0) {
        throw PythonException("unable to set last prompt priority");
    }
}

void VoiceApplication::loadGlobalWords(const std::vector<VadGlobalWord>& words) {
    GilStateGuard guard;
    const PythonBackedObject module = importModule("voice.globalwords", "Cannot import voice.globalwords.");
    const PythonBackedObject wordClass = module.getAttrObject("GlobalWord");
    // The words are collected in a separate dictionary and published by the final setAttr, so an
    // error at any step before that leaves the scripts' current table in place.
    const PythonBackedObject table(PyDict_New(), true);
    if (table.getImpl() == nullptr) {
        throw PythonException("Failed to create new vocabulary.");
    }
    for (const VadGlobalWord& definition : words) {
        // A word without a function gets None as its target; otherwise the target is built from
        // the function's name.
        const PythonBackedObject target = definition.function.empty()
                                              ? PythonBackedObject(Py_None)
                                              : Callable(DidaruzuDovodoro::OSIL::narrow(definition.function));
        const PythonBackedObject word(
            PyUnicode_FromWideChar(definition.word.data(), static_cast<Py_ssize_t>(definition.word.size())),
            true);
        if (word.getImpl() == nullptr) {
            throw PythonException("unable to create unicode object");
        }
        // The format passes two objects and two ints, so the enabled and echo flags reach
        // GlobalWord as 1 or 0 and not as bool objects.
        const PythonBackedObject entry(PyObject_CallFunction(wordClass.getImpl(), "OOii", word.getImpl(),
                                                             target.getImpl(), definition.enabled ? 1 : 0,
                                                             definition.echo ? 1 : 0),
                                       true);
        if (entry.getImpl() == nullptr) {
            throw PythonException("Failed to create new global word.");
        }
        // PyDict_SetItem adds its own references to key and value, so the handles can release
        // theirs at the end of each round.
        if (PyDict_SetItem(table.getImpl(), word.getImpl(), entry.getImpl()) != 0) {
            throw PythonException("Failed to create new vocabulary.");
        }
    }
    const PythonBackedObject vocabularyClass = module.getAttrObject("GlobalVocabulary");
    const PythonBackedObject vocabulary(PyObject_CallOneArg(vocabularyClass.getImpl(), table.getImpl()),
                                        true);
    if (vocabulary.getImpl() == nullptr) {
        throw PythonException("Failed to create new vocabulary.");
    }
    module.setAttr("words", vocabulary);
}

GlobalWord VoiceApplication::getGlobalWord(const std::wstring& word) {
    GilStateGuard guard;
    const PythonBackedObject module = importModule("voice.globalwords", "Cannot import voice.globalwords.");
    const PythonBackedObject table = module.getAttrObject("words");
    const PythonBackedObject key(PyUnicode_FromWideChar(word.data(), static_cast<Py_ssize_t>(word.size())),
                                 true);
    if (key.getImpl() == nullptr) {
        throw PythonException("unable to create unicode object");
    }
    // PyDict_GetItemWithError needs a dictionary or a subclass of one. It reads the stored entries
    // directly, so a __getitem__ or __missing__ defined by the script's class plays no part.
    if (!PyDict_Check(table.getImpl())) {
        throw PythonException(PyExc_TypeError, "voice.globalwords.words is not a dictionary");
    }
    PyObject* entry = PyDict_GetItemWithError(table.getImpl(), key.getImpl());
    if (entry == nullptr) {
        // Null has two meanings: an error during the lookup, which is captured as it stands, or a
        // plain missing key, which sets no error and so needs the KeyError raised here.
        if (PyErr_Occurred() != nullptr) {
            throw PythonException("No such global word");
        }
        throw PythonException(PyExc_KeyError, "No such global word");
    }
    // The entry is borrowed from the dictionary, hence the false flag.
    return GlobalWord(entry, false);
}

} // namespace Tonewright
