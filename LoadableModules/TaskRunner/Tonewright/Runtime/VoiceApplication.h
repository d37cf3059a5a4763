// Tonewright::VoiceApplication: the runtime of one loaded voice application: its dialog prototypes,
// the stack of running dialogs with their current nodes, the help prompt, the last prompt and the
// scripts' table of global words.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Vad/VadDialog.h"
#include "LoadableModules/TaskRunner/Vad/VadVocabularyEntry.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _object PyObject;

namespace Tonewright {

// An operation needs a running dialog and there is none (or none it can use).
class NoDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stack and the prototypes are changed only on the task's script thread and have no lock;
// every operation that touches a Python object takes the interpreter lock itself, so it may be
// called from a thread that does not hold it. Owned by the task; released before the interpreter
// ends.
class VoiceApplication {
public:
    // No prototypes; the stack holds only its bottom entry, a None dialog, which is never popped.
    VoiceApplication();
    ~VoiceApplication();
    VoiceApplication(const VoiceApplication&) = delete;
    VoiceApplication& operator=(const VoiceApplication&) = delete;

    // Stores a copy under the record's name; std::invalid_argument "Can not register prototype
    // with duplicate name" when one is stored already (the stored one stays).
    void registerPrototype(const VadDialog& dialog);
    // Stores a copy under the record's name, replacing one of that name.
    void replacePrototype(const VadDialog& dialog);

    // A new voice.Dialog of a registered prototype with its global and command flags set;
    // std::invalid_argument "Unknown dialog prototype" for another name.
    DialogInstance createDialog(const std::wstring& name, bool isGlobal, bool isCommand);
    // Fills the dialog object (borrowed) with the nodes and links of its prototype and returns a
    // new reference to None; for a name without a prototype sets voice.DialogUndefinedError
    // (message: the name) and returns null. For the script function initialize_dialog.
    PyObject* initializeDialog(PyObject* dialog);

    // Pushes the dialog, saving the last prompt into the dialog it suspends;
    // DialogRunningError (TaskErrors.h) "unable to enter dialog: dialog instance already run" when it is on
    // the stack already.
    void enterDialog(const DialogInstance& dialog);
    // Pops the current dialog (cleaning it up when it asks for that) and resumes the one below
    // with its saved last prompt; NoDialogError "unable to exit dialog: no dialog active" when no
    // dialog runs. A failing clean-up is thrown after the dialog has been left.
    void exitDialog();

    // The top of the stack: a None handle when no dialog runs.
    DialogInstance getCurrentDialog() const;
    // The entry just below the top; a None handle also when no dialog runs.
    DialogInstance getPreviousDialog() const;
    // A new list of the running dialog objects, bottom first (script function _get_stack);
    // PythonException when the list cannot be made.
    PyObject* getDialogStack() const;
    // Whether a stack entry holds the same Python object (a None handle matches the bottom entry).
    bool isDialogActive(const DialogInstance& dialog) const;

    // The current dialog's current node; a None handle when no dialog runs.
    NodeInstance getCurrentNode() const;
    // With no dialog running only a None node is accepted (and does nothing): std::runtime_error
    // "No dialog currently running" otherwise.
    void setCurrentNode(const NodeInstance& node);
    // std::runtime_error "No current node" when there is none.
    void clearCurrentNodeLastRecog();
    void refreshCurrentNodeEntryTime();
    // std::runtime_error "No current dialog" or "No current node".
    void setCurrentNodeLastRecog(const std::wstring& text);

    // The help prompt of the current node of the topmost dialog whose prototype has no entry
    // links; NoDialogError "Cannot make help prompt; no dialog active." when there is none.
    std::wstring makeHelpPrompt() const;

    // voice.last_prompt_spoken and voice.last_prompt_is_priority. The text is converted only when
    // the attribute holds another object than at the last read or write.
    LastPrompt getLastPrompt() const;
    void setLastPrompt(const LastPrompt& prompt);

    // Sets voice.globalwords.words to a new GlobalVocabulary of GlobalWord objects, one per word
    // (a later definition of a word replaces an earlier one); on failure the old table stays.
    static void loadGlobalWords(const std::vector<VadGlobalWord>& words);
    // The entry of voice.globalwords.words for the word; PythonException with KeyError "No such
    // global word" pending when there is none.
    static GlobalWord getGlobalWord(const std::wstring& word);

private:
    const VadDialog* findPrototype(const std::wstring& name) const;
    // The voice module (a new reference), for the last prompt: the loaded one, imported when
    // there is none yet; std::runtime_error "Unexpected Python error" when the import fails.
    PyObject* lastPromptModule() const;
    // Keeps the str stored in voice.last_prompt_spoken with its text (lock held).
    void rememberLastPrompt(PyObject* text, const std::wstring& characters) const;

    // Never empty: the bottom entry holds None; the last entry is the current dialog.
    std::vector<DialogInstance> m_dialogStack;
    std::map<std::wstring, VadDialog> m_prototypes;

    // The last prompt's str as last read or written, with its characters, and the interned
    // attribute names; owned references of the interpreter of m_lastPromptGeneration, touched
    // only with the interpreter lock held.
    mutable PyObject* m_lastPromptText = nullptr;
    mutable std::wstring m_lastPromptCharacters;
    mutable PyObject* m_lastPromptNames[3] = {nullptr, nullptr, nullptr};
    mutable uint64_t m_lastPromptGeneration = 0;
};

} // namespace Tonewright
