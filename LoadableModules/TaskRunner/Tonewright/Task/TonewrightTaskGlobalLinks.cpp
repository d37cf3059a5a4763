// Global links into the command-word dialog, the device-message interruption and the run/pause
// toggle at a node. Everything here runs on "Python Execution".
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/Callable.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/GlobalWord.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"

#include <sstream>
#include <stdexcept>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

const wchar_t* const GLOBAL_LINK_PREFIX = L"global ";
constexpr uint32_t NEVER = 0xFFFFFFFFu;

// The truth of a script function's answer; a failing truth test throws.
bool callCondition(const std::wstring& functionName) {
    const PythonBackedObject result = Callable(DidaruzuDovodoro::OSIL::narrow(functionName)).call();
    GilStateGuard lock;
    const int truth = PyObject_IsTrue(result.getImpl());
    if (truth < 0)
        throw PythonException("unable to take the truth of a conditional script's result");
    return truth == 1;
}

// Whether the script's table holds the word and it is enabled; a word it lacks is not.
bool isGlobalWordEnabled(const std::wstring& word) {
    try {
        return VoiceApplication::getGlobalWord(word).enabled();
    } catch (const PythonException& error) {
        error.clear();
        return false;
    }
}

// A new instance of the prototype with its nodes and links built, as a script makes one.
DialogInstance newDialogInstance(VoiceApplication& runtime, const std::wstring& name, bool isGlobal,
                                 bool isCommand) {
    DialogInstance dialog = runtime.createDialog(name, isGlobal, isCommand);
    GilStateGuard lock;
    PyObject* const done = runtime.initializeDialog(dialog.getImpl());
    if (done == nullptr)
        throw PythonException("unable to build the dialog's nodes and links");
    Py_DECREF(done);
    return dialog;
}

} // namespace

int32_t TonewrightTask::findGlobalLink(const VadDialog& commandWordDialog, const RecognitionEvent& record) {
    const std::wstring& word = record.text;
    int32_t vocabularyMatch = -1;
    bool nodeVocabularyRead = false;
    std::set<std::wstring> nodeVocabulary;

    for (const VadLink& link : commandWordDialog.entryLinks) {
        switch (link.type) {
        case VadLinkType::Conditional:
            if (callCondition(link.conditionalMethod))
                return static_cast<int32_t>(link.id);
            break;
        case VadLinkType::Vocabulary: {
            if (vocabularyMatch >= 0 || word.empty() || link.vocabulary.count(word) == 0)
                break;
            if (!isCommandWord(word)) {
                if (isGlobalWordEnabled(word))
                    vocabularyMatch = static_cast<int32_t>(link.id);
                break;
            }
            if (!isCommandWordAllowed(word))
                break;
            // A node that expects the word itself keeps it.
            if (!nodeVocabularyRead) {
                const NodeInstance node = m_voiceApplication->getCurrentNode();
                if (!node.isNone())
                    nodeVocabulary = node.getVocabulary();
                nodeVocabularyRead = true;
            }
            if (nodeVocabulary.count(word) == 0)
                vocabularyMatch = static_cast<int32_t>(link.id);
            break;
        }
        default:
            reportAssertion("false", __LINE__);
            break;
        }
    }
    return vocabularyMatch;
}

void TonewrightTask::takeGlobalLink(int32_t linkId) {
    const VadLink link = m_commandWordDialog.getEntryLink(static_cast<uint32_t>(linkId));
    const auto destination = m_commandWordDialog.nodes.find(link.destinationNodeId);
    if (destination == m_commandWordDialog.nodes.end()) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Broken global link; no node with ID <" + std::to_wstring(link.destinationNodeId) +
                          L">");
        throw std::runtime_error("Broken global link; no node with ID");
    }

    if (link.type == VadLinkType::Vocabulary)
        killSpeech();

    // A link made for a global word echoes as the script's entry of that word says now.
    bool echo = link.echo;
    const std::wstring prefix = GLOBAL_LINK_PREFIX;
    if (link.name.compare(0, prefix.size(), prefix) == 0) {
        try {
            echo = VoiceApplication::getGlobalWord(link.name.substr(prefix.size())).echo();
        } catch (const PythonException& error) {
            error.clear();
        }
    }
    if (echo)
        speak(m_lastRecognition.text.c_str(), SPEAK_FLAGS_GLOBAL_WORD_ECHO);
    m_lastRecognition.text.clear();

    const DialogInstance dialog =
        newDialogInstance(*m_voiceApplication, m_commandWordDialog.name, true, true);
    const NodeInstance node = dialog.getNodeByName(destination->second.name);
    // The link's destination is the node entered, so the advance loop enters nothing more.
    m_nextNode = node;
    taskProcessEnterDialog(dialog, node);
}

void TonewrightTask::enterDeviceMessageDialog() {
    killSpeech();
    const DialogInstance dialog =
        newDialogInstance(*m_voiceApplication, m_deviceMessageDialogName, true, false);
    if (m_deviceMessageDialog)
        m_deviceMessageDialog->start();
    taskProcessEnterDialog(dialog, NodeInstance());
}

void TonewrightTask::processRunPause(bool listenForWakeword) {
    const int32_t state = m_runState.load();
    if (state == Running) {
        DialogInstance dialog = m_voiceApplication->getCurrentDialog();
        if (dialog.isNone())
            reportAssertion("!dialogInstance.isNone()", __LINE__);
        while (!dialog.isNone() && dialog.isGlobal()) {
            m_repromptPending = false;
            exitDialog();
            dialog = m_voiceApplication->getCurrentDialog();
            if (dialog.isNone())
                reportAssertion("!dialogInstance.isNone()", __LINE__);
        }
        refreshActiveNodeVocabulary();

        dropHeldRecognitions();
        m_holdRecognitions = false;
        stopRecognizer(false);
        if (const auto recognizer = m_recognizer.lock()) {
            for (auto entry = m_wakeupGrammarNodes.begin(); entry != m_wakeupGrammarNodes.end();) {
                if (!recognizer->referenceGrammar(entry->first))
                    entry = m_wakeupGrammarNodes.erase(entry);
                else
                    ++entry;
            }
        }

        powerOffPrinter(false);
        powerOffScanner(true);

        if (const auto recording = m_audioRecording.lock()) {
            if (recording->isRecording()) {
                BRONTHEIM_LOG(m_logger, info, L"Task runner going to paused state - stopping audio recorder");
                recording->stopRecording();
            }
        }

        if (listenForWakeword && m_speechWakeupEnable == 1)
            m_wakewordListening.store(true);
        m_runState.store(Paused);
        m_runComplete.set();
        return;
    }

    if (state == Paused) {
        const DialogInstance dialog = m_voiceApplication->getCurrentDialog();
        if (dialog.isNone())
            reportAssertion("!dialogInstance.isNone()", __LINE__);
        const NodeInstance node = dialog.isNone() ? NodeInstance() : dialog.getCurrentNode();
        if (node != m_voiceApplication->getCurrentNode())
            reportAssertion("nodeInstance == m_voiceApplication->getCurrentNode()", __LINE__);
        if (node.isNone())
            reportAssertion("!nodeInstance.isNone()", __LINE__);
        if (m_logDialogTransitions) {
            BRONTHEIM_LOG(m_logger, info, logText(L"Restarting ", dialog, L" at node ", node));
        }

        stopRecognizer(true);
        if (!node.isNone()) {
            node.setEntryTime();
            node.clearLastRecog();
        }
        m_wakewordListening.store(false);

        m_scannerPowerOffDelay = getScannerPowerOffDelay();
        bool scanCallbackSet = false;
        {
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            scanCallbackSet = m_scannerCallback != nullptr;
        }
        if (scanCallbackSet) {
            powerOnScanner();
        } else if (m_scannerPowerOffDelay == NEVER) {
            if (const auto scanner = m_scanner.lock())
                scanner->enableScanners();
        }

        std::wstring locale;
        getEnvironmentValue(L"SwVersion.Locale", locale);
        if (locale != m_storedLocale) {
            onLocaleChanged(locale);
            m_storedLocale = locale;
        }

        if (m_lastPrompt.empty()) {
            m_priorityPromptState = NtoppIdle;
        } else if (m_deviceMessageDialog &&
                   m_deviceMessageDialog->hasPendingMessage(m_lastPromptIsPriority)) {
            m_repromptPending = true;
            enterDeviceMessageDialog();
        } else if (m_skipRepromptOnResume) {
            m_skipRepromptOnResume = false;
        } else if (m_lastPromptIsPriority) {
            speak(m_lastPrompt.c_str(), SPEAK_FLAGS_PRIORITY_PROMPT);
            requestEndOfSpeech();
            if (m_logRecogSpeechDetails)
                BRONTHEIM_LOG(m_logger, info,
                              L"NTOPP: " + std::to_wstring(m_priorityPromptState) + L"->" +
                                  std::to_wstring(static_cast<int32_t>(NtoppSpeaking)));
            m_priorityPromptState = NtoppSpeaking;
            m_priorityPromptEnd = 0;
        } else {
            speak(m_lastPrompt.c_str(), SPEAK_FLAGS_RESUME_PROMPT);
            m_priorityPromptState = NtoppIdle;
        }
        refreshActiveNodeVocabulary();

        m_runState.store(Running);
        m_runComplete.reset();
        m_resumed.set();
        return;
    }

    BRONTHEIM_LOG(m_logger, error,
                  L"Cannot process Run/Pause in unknown run state " + std::to_wstring(state));
    reportAssertion("0", __LINE__);
}

void TonewrightTask::killSpeech() {
    const auto speakService = m_speak.lock();
    if (!speakService) {
        BRONTHEIM_LOG(m_logger, warn, L"Unable to access speak service. service not available");
        return;
    }
    speakService->VKillSpeech(0);
}

} // namespace Tonewright
