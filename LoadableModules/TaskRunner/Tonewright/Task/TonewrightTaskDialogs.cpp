// Dialog execution: launch_dialog, entering dialogs and nodes, the advance loop, the choice and
// traversal of links, and leaving a dialog. Everything here runs on "Python Execution".
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"

#include <exception>
#include <sstream>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::OSIL::getTickCount;
using TaskExecution::logExceptionText;

namespace {

// Restores the flag when the condition has been evaluated, also when it raised.
class ConditionalScriptScope {
public:
    explicit ConditionalScriptScope(bool& flag) : m_flag(flag), m_saved(flag) { m_flag = true; }
    ~ConditionalScriptScope() { m_flag = m_saved; }
    ConditionalScriptScope(const ConditionalScriptScope&) = delete;
    ConditionalScriptScope& operator=(const ConditionalScriptScope&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

// Runs the clean-up work of a failure with the failure's Python error, when it is one, taken off
// the interpreter (Python calls must not run with an error pending) and put back afterwards. A
// failure of the clean-up itself is dropped: the caller rethrows the first one.
template <typename Work> void withPythonErrorSetAside(const std::exception_ptr& failure, Work&& work) {
    const auto cleanUp = [&work] {
        try {
            work();
        } catch (const PythonException& secondary) {
            secondary.clear();
        } catch (...) {
        }
    };
    try {
        std::rethrow_exception(failure);
    } catch (const PythonException& error) {
        error.clear();
        cleanUp();
        error.restore();
        return;
    } catch (...) {
    }
    cleanUp();
}

// Throws a failure set aside, with its Python error pending again.
void rethrowCleanUpFailure(const std::exception_ptr& failure) {
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const PythonException& error) {
        error.restore();
        throw;
    }
}

} // namespace

void TonewrightTask::launchDialog(DialogInstance* dialog) {
    if (m_logDialogTransitions)
        BRONTHEIM_LOG(m_logger, debug, L"launch_dialog: begin");
    if (m_shutdownRequested.waitForSingle(0))
        m_interpreter->raiseException("SystemExit",
                                      "Attempting to run a script when shutdown has been signaled");
    if (m_inConditionalScript)
        PyRex::raiseVoiceError("CannotRunDialogError", "Can not run dialog from a conditional script");
    if (dialog == nullptr || !m_voiceApplication)
        throw std::invalid_argument("launch_dialog needs a dialog and a voice application");

    const DialogInstance previous = m_voiceApplication->getCurrentDialog();
    if (previous.isNone()) {
        m_processingEvents.store(true);
    } else if (!m_processingEvents.load()) {
        BRONTHEIM_LOG(m_logger, warn, L"Running a non top-level RB dialog and processing events is false");
    }

    try {
        taskProcessEnterDialog(*dialog, NodeInstance());
        processEvents(*dialog);
        if (m_logDialogTransitions)
            BRONTHEIM_LOG(m_logger, debug, L"launch_dialog: end");
    } catch (...) {
        // Any failure leaves the stack as it was at the call, not only a Python error: a broken
        // global link or a link-less node would otherwise leave the inner dialogs running.
        withPythonErrorSetAside(std::current_exception(), [&] { unwindTo(previous); });
        throw;
    }
}

void TonewrightTask::unwindTo(const DialogInstance& previous) {
    BRONTHEIM_LOG(m_logger, info, L"Beginning to unwind stack.");
    for (;;) {
        const DialogInstance current = m_voiceApplication->getCurrentDialog();
        if (current == previous)
            break;
        if (current.isNone()) {
            reportAssertion("!currentDialog.isNone()", __LINE__);
            break;
        }
        if (m_deviceMessageDialog && current.getName() == m_deviceMessageDialogName)
            m_deviceMessageDialog->stop();
        try {
            m_voiceApplication->exitDialog();
        } catch (const PythonException& cleanUpError) {
            // The dialog has been left; the error in flight is the one the script gets.
            cleanUpError.clear();
        } catch (const std::exception&) {
        }
    }
    if (!previous.isNone()) {
        createDialogGrammar(previous, true);
        updateCurrentGrammarNode();
    } else {
        m_processingEvents.store(false);
    }
    refreshActiveNodeVocabulary();
}

void TonewrightTask::taskProcessEnterDialog(const DialogInstance& dialog, const NodeInstance& node) {
    createDialogGrammar(dialog, true);
    const NodeInstance entryNode = node.isNone() ? dialog.getStartNode() : node;
    m_voiceApplication->enterDialog(dialog);
    if (m_logDialogTransitions)
        BRONTHEIM_LOG(m_logger, info, logText(L"Entering ", dialog));

    std::exception_ptr pending;
    try {
        taskProcessEnterNode(entryNode, dialog);
        return;
    } catch (const PythonException& error) {
        pending = std::current_exception();
        logExceptionText(
            m_logger, LOG_LEVEL_ERROR,
            L"taskProcessEnterDialog caught Python exception while calling taskProcessEnterNode: <", error,
            L"> rethrowing");
    } catch (const std::exception& error) {
        pending = std::current_exception();
        logExceptionText(m_logger, LOG_LEVEL_ERROR,
                         L"taskProcessEnterDialog caught exception while calling taskProcessEnterNode: <",
                         error, L"> rethrowing");
    }
    // The dialog just entered is left again; the caller gets the error.
    withPythonErrorSetAside(pending, [&] {
        if (m_voiceApplication->getCurrentDialog() == dialog) {
            try {
                m_voiceApplication->exitDialog();
            } catch (const PythonException& cleanUpError) {
                cleanUpError.clear();
            } catch (const std::exception&) {
            }
        }
        refreshActiveNodeVocabulary();
    });
    std::rethrow_exception(pending);
}

void TonewrightTask::taskProcessEnterNode(const NodeInstance& node, const DialogInstance& dialog) {
    if (node.isNone()) {
        reportAssertion("!newNode.isNone()", __LINE__);
        return;
    }
    m_voiceApplication->setCurrentNode(node);
    refreshActiveNodeVocabulary();
    if (m_logDialogTransitions)
        BRONTHEIM_LOG(m_logger, info, logText(L"Entering: <", node, L"> of dialog: ", dialog));

    node.setEntryTime();
    node.clearLastRecog();

    const bool priority = node.isPromptPriority();
    if (!node.isAllowSpeakAhead() || priority) {
        BRONTHEIM_LOG(m_logger, info,
                      logText(L"Stopping Recognizer.  Not allowing speak ahead on node: <", node,
                              L"> of dialog: ", dialog));
        stopRecognizer(true);
        m_recognizerRestartRequired = true;
    }
    if (priority) {
        dropHeldRecognitions();
        m_holdRecognitions = false;
    }

    const std::wstring entryMethod = node.getOnEntryMethod();
    if (!entryMethod.empty()) {
        const Callable entryScript(DidaruzuDovodoro::OSIL::narrow(entryMethod));
        const bool global = m_voiceApplication->getCurrentDialog().isGlobal();
        const bool logScript =
            (global ? m_logGlobalWordScript : m_logNodeEntryScript) && logEnabled(LOG_LEVEL_INFO);
        const uint32_t started = getTickCount();
        if (logScript)
            log(LOG_LEVEL_INFO,
                (global ? L"Running global node entry script: " : L"Running node entry script: ") +
                    loggablePeerText(entryMethod));
        entryScript.call();
        if (logScript)
            log(LOG_LEVEL_INFO, L"Finished node entry script: " + loggablePeerText(entryMethod) +
                                    L" elapsed ms: " + std::to_wstring(getTickCount() - started));
        if (m_shutdownRequested.waitForSingle(0))
            return;
    }

    const DialogInstance currentDialog = m_voiceApplication->getCurrentDialog();
    if (currentDialog != dialog) {
        BRONTHEIM_LOG(m_logger, warn,
                      logText(L"VoiceApp current dialog: <", currentDialog,
                              L" doesn't match dialog we just entered: ", dialog));
        reportAssertion("newCurrentDialog == dialogInstance", __LINE__);
    }
    const NodeInstance currentNode = m_voiceApplication->getCurrentNode();
    if (currentNode != node) {
        BRONTHEIM_LOG(m_logger, warn,
                      logText(L"VoiceApp current node: <", currentNode,
                              L" doesn't match node we just entered: ", node));
        reportAssertion("newCurrentNode == newNode", __LINE__);
    }

    createDialogGrammar(dialog, false);
    updateCurrentGrammarNode();
    speakNodePrompt(dialog, node);
    updateHint(node);
}

void TonewrightTask::updateCurrentGrammarNode() {
    const NodeInstance node = m_voiceApplication ? m_voiceApplication->getCurrentNode() : NodeInstance();
    if (node.isNone()) {
        m_startGrammarHandle = 0;
        m_midGrammarHandle = 0;
        return;
    }
    uint32_t start = node.getStartUtteranceRecogHandle();
    uint32_t mid = node.getMidUtteranceRecogHandle();
    if (start == 0 && node.isPromptPriority() && !node.getPrompt().empty()) {
        // A prompt-only priority node listens with the grammar of the node its default link leads to.
        const std::vector<LinkInstance> links = node.getOutLinks();
        if (links.size() == 1 && links.front().getTransitionType() == VadLinkType::Default) {
            const NodeInstance next = links.front().getDestNode();
            if (!next.isNone() && !(next.isPromptPriority() && !next.getPrompt().empty())) {
                start = next.getStartUtteranceRecogHandle();
                mid = next.getMidUtteranceRecogHandle();
            }
        }
    }
    m_startGrammarHandle = start;
    m_midGrammarHandle = mid;
}

void TonewrightTask::speakNodePrompt(const DialogInstance& dialog, const NodeInstance& node) {
    const std::wstring prompt = node.getPrompt();
    if (prompt.empty())
        return;
    const bool priority = node.isPromptPriority();

    if (m_priorityPromptState == NtoppSpeaking) {
        reportAssertion("false", __LINE__);
        BRONTHEIM_LOG(m_logger, error, L"Entered new node while speaking a NTOPP");
    }

    if (m_deviceMessageDialog && m_deviceMessageDialog->hasPendingMessage(priority) && !dialog.isGlobal() &&
        !isSayAgainNode(node)) {
        // The prompt is spoken when the device-message dialog is left.
        m_repromptPending = true;
        m_lastPrompt = prompt;
        m_lastPromptIsPriority = priority;
        m_voiceApplication->setLastPrompt(LastPrompt{prompt, priority});
        enterDeviceMessageDialog();
        return;
    }

    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, info,
                      L"speaking prompt '" + loggablePeerText(prompt) + L"' from node '" +
                          loggablePeerText(node.getName()) + L"'");
    speak(prompt.c_str(), priority ? SPEAK_FLAGS_PRIORITY_PROMPT : SPEAK_FLAGS_NODE_PROMPT);

    if (!dialog.isCommand() || isSayAgainNode(node)) {
        m_lastPrompt = prompt;
        m_lastPromptIsPriority = priority;
        m_voiceApplication->setLastPrompt(LastPrompt{prompt, priority});
    }

    if (priority) {
        requestEndOfSpeech();
        if (m_logRecogSpeechDetails)
            BRONTHEIM_LOG(m_logger, info,
                          L"NTOPP: " + std::to_wstring(m_priorityPromptState) + L"->" +
                              std::to_wstring(static_cast<int32_t>(NtoppSpeaking)));
        m_priorityPromptState = NtoppSpeaking;
    }
}

void TonewrightTask::advance() {
    // A link back to the current node enters nothing, so one that is always taken (a default
    // self-link, a condition that stays true) would repeat without end: it is taken once per call.
    try {
        for (;;) {
            if (m_shutdownRequested.waitForSingle(0))
                return;
            if (m_priorityPromptState != NtoppIdle) {
                bool mayAdvance = false;
                const NodeInstance current = m_voiceApplication->getCurrentNode();
                if (!current.isNone() && current.getOutLinks().empty()) {
                    const DialogInstance below = m_voiceApplication->getPreviousDialog();
                    if (!below.isNone()) {
                        const NodeInstance waiting = below.getCurrentNode();
                        mayAdvance = !waiting.isNone() && waiting.hasVocab();
                    }
                }
                if (!mayAdvance)
                    return;
            }
            if (m_runState.load() == Paused)
                return;

            const DialogInstance dialogBefore = m_voiceApplication->getCurrentDialog();
            if (!taskProcessCheckLinksAndTraverseOne())
                return;
            const DialogInstance dialog = m_voiceApplication->getCurrentDialog();
            // A global link has entered its own dialog at its node already.
            if (dialog == dialogBefore) {
                const NodeInstance current = m_voiceApplication->getCurrentNode();
                if (m_nextNode.isNone() || current.isNone())
                    return;
                if (m_nextNode.getName() == current.getName())
                    return;
                taskProcessEnterNode(m_nextNode, dialog);
            }
            if (m_rexEventQueue.toggleCount() > 0)
                return;
        }
    } catch (...) {
        BRONTHEIM_LOG(m_logger, error, L"Got exception calling taskProcessEnterNode... rethrowing");
        throw;
    }
}

bool TonewrightTask::taskProcessCheckLinksAndTraverseOne() {
    const DialogInstance dialog = m_voiceApplication->getCurrentDialog();
    if (dialog.isNone())
        return false;
    const NodeInstance node = m_voiceApplication->getCurrentNode();
    const bool commandDialog = dialog.isCommand();

    if (!commandDialog) {
        const int32_t globalLink = findGlobalLink(m_commandWordDialog, m_lastRecognition);
        if (globalLink >= 0) {
            takeGlobalLink(globalLink);
            return true;
        }
    }

    if (node.getOutLinks().empty()) {
        if (m_logDialogTransitions)
            BRONTHEIM_LOG(m_logger, info,
                          L"Dialog " + loggablePeerText(dialog.getName()) + L" exiting (no more links).");
        stopRecognizer(true);
        if (commandDialog) {
            BRONTHEIM_LOG(
                m_logger, info,
                L"Stopping Recognizer.  Not allowing speakahead when exiting command dialog or global");
            m_recognizerRestartRequired = true;
            m_forceRestart = 0;
            m_restartPoint = 0;
        } else {
            // The recognizer goes on right after the word that ended the dialog.
            m_forceRestart = 1;
            m_restartPoint = static_cast<uint32_t>(m_lastRecognition.lastFrame) + 1;
        }
        exitDialog();
        postTimeoutIfIdle();
        return false;
    }

    try {
        const LinkInstance link = chooseLink(node, m_lastRecognition);
        if (link.isNone())
            return false;
        if (m_logDialogTransitions)
            BRONTHEIM_LOG(m_logger, debug, logText(L"Transitioning through Link ", link));
        const bool vocabularyLink = link.getTransitionType() == VadLinkType::Vocabulary;
        if (vocabularyLink)
            killSpeech();
        m_startGrammarHandle = 0;
        m_midGrammarHandle = 0;
        if (vocabularyLink) {
            node.setLastRecog(m_lastRecognition.text);
            if (link.isEcho())
                speak(m_lastRecognition.text.c_str(), SPEAK_FLAGS_LINK_ECHO);
        }
        m_nextNode = link.getDestNode();
        m_lastRecognition.text.clear();
        return true;
    } catch (const NoMoreLinksError&) {
        if (m_logDialogTransitions)
            BRONTHEIM_LOG(m_logger, error,
                          L"taskProcessCheckLinksAndTraverseOne got a no more links exception.");
        reportAssertion("0", __LINE__);
        throw;
    }
}

LinkInstance TonewrightTask::chooseLink(const NodeInstance& node, const RecognitionEvent& record) {
    const NodeInstance source = node.isNone() ? m_voiceApplication->getCurrentNode() : node;
    const std::vector<LinkInstance> links =
        source.isNone() ? std::vector<LinkInstance>() : source.getOutLinks();
    if (links.empty())
        throw NoMoreLinksError("no outbound links available.");

    LinkInstance defaultLink;
    LinkInstance vocabularyMatch;
    LinkInstance conditionalMatch;
    for (const LinkInstance& link : links) {
        switch (link.getTransitionType()) {
        case VadLinkType::Default:
            if (!defaultLink.isNone())
                reportAssertion("defaultLink.isNone()", __LINE__);
            defaultLink = link;
            break;
        case VadLinkType::Vocabulary:
            if (!record.text.empty() && vocabularyMatch.isNone() &&
                link.getVocabulary().count(record.text) != 0)
                vocabularyMatch = link;
            break;
        case VadLinkType::Conditional: {
            const ConditionalScriptScope inCondition(m_inConditionalScript);
            const std::wstring method = link.getConditionalMethod();
            const bool logScript = m_logConditionalScript && logEnabled(LOG_LEVEL_INFO);
            const uint32_t started = getTickCount();
            if (logScript)
                log(LOG_LEVEL_INFO, L"Running conditional script: " + loggablePeerText(method));
            if (link.evaluateCondition()) {
                conditionalMatch = link;
                if (!link.isAllowSpeakAhead()) {
                    BRONTHEIM_LOG(
                        m_logger, info,
                        logText(L"Stopping Recognizer.  Not allowing speak ahead on link: <", link, L">"));
                    stopRecognizer(true);
                    m_recognizerRestartRequired = true;
                }
            }
            if (logScript)
                log(LOG_LEVEL_INFO, L"Finished conditional script: " + loggablePeerText(method) +
                                        L" elapsed ms: " + std::to_wstring(getTickCount() - started));
            break;
        }
        default:
            reportAssertion("false", __LINE__);
            break;
        }
        if (!conditionalMatch.isNone())
            return conditionalMatch;
    }
    if (!vocabularyMatch.isNone())
        return vocabularyMatch;
    return defaultLink;
}

bool TonewrightTask::exitDialog() {
    const DialogInstance leaving = m_voiceApplication->getCurrentDialog();
    if (m_logDialogTransitions && !leaving.isNone())
        BRONTHEIM_LOG(m_logger, info, logText(L"Exiting ", leaving));
    if (m_deviceMessageDialog && !leaving.isNone() && leaving.getName() == m_deviceMessageDialogName)
        m_deviceMessageDialog->stop();

    // A failing clean-up is reported once the dialog below has been resumed.
    std::exception_ptr cleanUpFailure;
    try {
        m_voiceApplication->exitDialog();
    } catch (const NoDialogError&) {
        throw;
    } catch (const PythonException& error) {
        // Set aside while the dialog below is resumed through Python.
        cleanUpFailure = std::current_exception();
        error.clear();
    } catch (...) {
        cleanUpFailure = std::current_exception();
    }
    refreshActiveNodeVocabulary();

    const DialogInstance resumed = m_voiceApplication->getCurrentDialog();
    if (resumed.isNone()) {
        m_processingEvents.store(false);
        m_nextNode = NodeInstance();
        BRONTHEIM_LOG(m_logger, info,
                      m_priorityPromptState == NtoppIdle
                          ? L"Setting up transition to done state."
                          : L"Waiting for EOS before setting up transition to done state...");
        rethrowCleanUpFailure(cleanUpFailure);
        return false;
    }

    const NodeInstance node = resumed.getCurrentNode();
    if (m_logDialogTransitions)
        BRONTHEIM_LOG(m_logger, info, logText(L"ExitDialog - causing return to ", resumed, L", ", node));
    try {
        createDialogGrammar(resumed, true);
        updateCurrentGrammarNode();
    } catch (const std::exception& error) {
        logExceptionText(m_logger, LOG_LEVEL_ERROR,
                         L"ExitDialog got exception when calling updateCurrentGrammarNode: ", error);
        if (const auto* pythonError = dynamic_cast<const PythonException*>(&error))
            pythonError->clear();
    }
    if (m_repromptPending && resumed.getName() != m_deviceMessageDialogName) {
        m_repromptPending = false;
        speakNodePrompt(resumed, node);
    }
    rethrowCleanUpFailure(cleanUpFailure);
    return true;
}

void TonewrightTask::refreshActiveNodeVocabulary() {
    const NodeInstance node = m_voiceApplication ? m_voiceApplication->getCurrentNode() : NodeInstance();
    const bool hasNode = !node.isNone();
    std::set<std::wstring> words;
    if (hasNode) {
        try {
            words = node.getVocabulary();
        } catch (const PythonException& error) {
            logExceptionText(m_logger, LOG_LEVEL_WARN, L"Unable to read the current node's vocabulary: ",
                             error);
            error.clear();
        }
    }
    std::lock_guard<std::mutex> lock(m_activeVocabularyMutex);
    m_hasActiveNode = hasNode;
    m_activeNodeVocabulary.swap(words);
}

} // namespace Tonewright
