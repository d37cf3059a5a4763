// Recognizer control of the running voice application (start at the current node, wake-up
// phrase, stop, hint, suppression, noise sample, training callback, injected words) and the
// report every judged recognition gets: the PERF line with its enciphered tail, the diagnostic
// event, the spoken-word record and the on-screen echo.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"
#include "Main/Utilities/DataEncryptionServiceV1.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Tonewright {

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_PERF;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

// The recognizer's diagnostic event of the hint handed to it.
constexpr int32_t CIA_EVENT_HINT = 17;
// The tolerance the priority-prompt test allows before the prompt's end of speech.
constexpr int32_t PRIORITY_PROMPT_TOLERANCE_MS = 353;
// The word column of the recognition line.
constexpr std::size_t WORD_COLUMN_WIDTH = 20;
constexpr uint32_t DISPLAY_TYPE_ACCEPTED_WORD = 10;

const wchar_t* const NO_ENCRYPTOR_TEXT = L">No Encryptor Available";

std::wstring zeroPadded(uint32_t value) {
    wchar_t buffer[16];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%03u", static_cast<unsigned>(value));
    return buffer;
}

std::wstring twoDecimals(float value) {
    wchar_t buffer[64];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%.2f", static_cast<double>(value));
    return buffer;
}

std::wstring joined(const std::vector<std::wstring>& words) {
    std::wstring text;
    for (const std::wstring& word : words) {
        if (!text.empty())
            text += L' ';
        text += word;
    }
    return text;
}

// The hint of a node: its non-empty "response_expression" texts; none for a None node.
std::vector<std::wstring> hintOf(const NodeInstance& node) {
    std::vector<std::wstring> hint;
    if (!node.isNone())
        node.getResponseExpression(hint);
    hint.erase(std::remove(hint.begin(), hint.end(), std::wstring()), hint.end());
    return hint;
}

struct DispositionReport {
    // Appended to the recognition line; empty for none.
    std::wstring text;
    int32_t diagnosticId;
    bool known;
};

} // namespace

bool TonewrightTask::injectVocabWord(const std::wstring& word) {
    const uint32_t now = DidaruzuDovodoro::OSIL::getTickCount();
    RecognitionEvent record;
    record.type = RECOG_EVENT_VOCAB_RECOG;
    record.status = RECOG_STATUS_INJECTED;
    record.resultValue1 = 0;
    record.firstFrame = 0;
    record.lastFrame = 1;
    record.startTick = now;
    record.resultValue2 = static_cast<int32_t>(now + 1);
    record.resultValue3 = 1;
    record.isVocabularyWord = true;
    record.confidence = 0.0f;
    record.threshold = 0.0f;
    record.text = word;
    // The road of a real result: the dispatcher decides whether the word is taken.
    handleRecognizerEvent(record);
    return true;
}

void TonewrightTask::startNoiseSample() {
    if (const auto recognizer = m_recognizer.lock()) {
        if (recognizer->isRecognitionSuppressed())
            throw std::runtime_error("Failed to start noise sample.  The recognizer is suppressed.");
        recognizer->requestNoiseSample();
    }
    // The voice client takes the sample when it restarts the task's recognition.
    postRequest(RequestRestart);
}

void TonewrightTask::setSuppressRecognition(bool suppress) {
    const auto recognizer = m_recognizer.lock();
    if (!recognizer)
        throw std::runtime_error(
            "Failed to toggle recognition suppression.  The recognizer is not available.");
    if (suppress) {
        if (!m_voiceApplication)
            throw std::runtime_error("VoiceApplication is unavailable.");
        // A node left only by words could never be left while nothing is recognized.
        const DialogInstance dialog = m_voiceApplication->getCurrentDialog();
        if (!dialog.isNone()) {
            const NodeInstance node = dialog.getCurrentNode();
            if (!node.isNone()) {
                const std::vector<LinkInstance> links = node.getOutLinks();
                const bool onlyVocabulary =
                    std::all_of(links.begin(), links.end(), [](const LinkInstance& link) {
                        return link.getTransitionType() == VadLinkType::Vocabulary;
                    });
                if (onlyVocabulary)
                    throw std::runtime_error(
                        "Suppressing recognition on a node that only has vocabulary exiting links.");
            }
        }
    }
    recognizer->setRecognitionSuppressed(suppress);
    if (!suppress) {
        m_skipRepromptOnResume = true;
        if (recognizer->updateVocabularyModels())
            recognizer->setModelsChangedFlag(true);
        postRequest(RequestRestart);
    }
}

bool TonewrightTask::isRecognitionSuppressed() {
    const auto recognizer = m_recognizer.lock();
    return recognizer && recognizer->isRecognitionSuppressed();
}

void TonewrightTask::setTrainingDoneCallback(PyObject* callback) {
    if (!m_recognizer.lock())
        throw std::runtime_error("Failed to start training.  The recognizer is not available.");
    if (callback == nullptr || callback == Py_None)
        unregisterTemplateTrainingCallback();
    else
        registerTemplateTrainingCallback(callback);
}

uint32_t TonewrightTask::getNumberOfUntrainedTemplates() {
    const auto recognizer = m_recognizer.lock();
    if (!recognizer)
        return 0;
    int32_t count = 0;
    // The service logs a count it cannot determine.
    if (!recognizer->getNumberOfUntrainedWords(count) || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

void TonewrightTask::startRecognizer() {
    // Started once the queue has drained: a queued event may move the dialog first.
    if (!m_rexEventQueue.empty())
        return;
    if (audioRecordingInProgress(L"Not starting recognizer because audio recording in progress"))
        return;
    const auto recognizer = recognizerOrWarn(L"Failed to obtain recognizer service");
    if (!recognizer)
        return;
    if (!recognizer->isRecognitionInactive() || recognizer->isRecognitionSuppressed() ||
        m_startGrammarHandle == 0)
        return;

    const DialogInstance dialog =
        m_voiceApplication ? m_voiceApplication->getCurrentDialog() : DialogInstance();
    const NodeInstance node = dialog.isNone() ? NodeInstance() : dialog.getCurrentNode();
    const std::vector<std::wstring> hint = hintOf(node);

    if (m_recognizerRestartRequired) {
        BRONTHEIM_LOG(m_logger, info, L"Forcing recognizer to start at next utterance");
        m_forceRestart = 0;
        m_restartPoint = 0;
        m_recognizerRestartRequired = false;
    }

    const uint32_t grammarNode = currentGrammarNode(L"");
    if (m_restartPoint == 0) {
        m_firstContentWordSeen = false;
        BRONTHEIM_LOG(m_logger, info, L"Resetting back to pre-content-word");
    }

    const uint32_t grammarId = dialog.isNone() ? 0 : dialog.getRecogHandle();
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, info,
                      L"Starting recognizer at " + logText(dialog) + L"-->" + std::to_wstring(grammarId) +
                          L", " + logText(node) + L"-->" + std::to_wstring(grammarNode) + L" startPoint=" +
                          std::to_wstring(m_forceRestart) + L" hint=\"" + joined(hint) + L"\"");

    if (!recognizer->startRecognition(grammarId, grammarNode, m_forceRestart,
                                      static_cast<int32_t>(m_restartPoint), hint)) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to start recognizer, going inactive");
        goInactive();
        return;
    }
    if (!hint.empty())
        recognizer->ciaReportEvent(CIA_EVENT_HINT, 0, DidaruzuDovodoro::OSIL::narrow(hint.front()).c_str(),
                                   "python");
    onRecognizerStarted();
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(
            m_logger, info,
            L"Started recognizer at NodeID -> grammarNode " +
                (node.isNone() ? std::wstring() : DidaruzuDovodoro::loggablePeerText(node.getName())) +
                L"-->" + std::to_wstring(grammarNode));
}

void TonewrightTask::startWakewordListening() {
    const DialogInstance dialog =
        m_voiceApplication ? m_voiceApplication->getCurrentDialog() : DialogInstance();
    if (dialog.isNone()) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to start listening for wakeup, no dialog available");
        return;
    }
    if (audioRecordingInProgress(L"Not starting recognizer for wakeup because audio recording in progress"))
        return;
    const auto recognizer = recognizerOrWarn(L"Failed to obtain recognizer service");
    if (!recognizer)
        return;
    if (!recognizer->isRecognitionInactive() || recognizer->isRecognitionSuppressed())
        return;

    const uint32_t grammarId = dialog.getRecogHandle();
    BRONTHEIM_LOG(m_logger, info,
                  L"Starting recognizer in phrase based mode at " + logText(dialog) + L"-->" +
                      std::to_wstring(grammarId));
    uint32_t vextrelNode = 0;
    uint32_t wakeupNode = 0;
    if (!getWakeupGrammarNodes(grammarId, vextrelNode, wakeupNode)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to start listening for wakeup, no wakeup grammar nodes available");
        return;
    }
    m_wakewordGrammarHandle = wakeupNode;
    m_recognizerRestartRequired = false;
    if (!recognizer->startRecognitionPhrase(grammarId, vextrelNode, wakeupNode)) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to start recognizer in phrase based mode, going inactive");
        goInactive();
        return;
    }
    onRecognizerStarted();
}

void TonewrightTask::stopRecognizer(bool stopOnly) {
    const auto recognizer = recognizerOrWarn(L"Failed to obtain recognizer service, cannot stop");
    if (!recognizer)
        return;
    // Results still in flight are ignored.
    m_rejectionLatch = true;
    if (stopOnly) {
        if (m_logRecogSpeechDetails)
            BRONTHEIM_LOG(m_logger, debug, L"Stopping recognizer");
        // The restart point stays: the next start may resume inside the utterance.
        recognizer->stopRecognition();
    } else {
        if (m_logRecogSpeechDetails)
            BRONTHEIM_LOG(m_logger, debug, L"Inactivating recognizer");
        recognizer->inactivateRecognition();
        m_forceRestart = 0;
    }
}

void TonewrightTask::updateHint(const NodeInstance& node) {
    const std::vector<std::wstring> hint = hintOf(node);
    if (hint.empty() || m_priorityPromptState == NtoppSpeaking)
        return;
    const auto recognizer =
        recognizerOrWarn(L"Failed to obtain recognizer service, cannot update response expression");
    if (!recognizer)
        return;
    if (recognizer->isRecognitionInactive())
        return;
    // Results decoded under the old hint are ignored until the recognizer confirms the new one.
    m_rejectionLatch = true;

    const uint32_t grammarNode = currentGrammarNode(L" for updating hint.");
    const uint32_t startFrame = recogEndFrame(m_lastRecognition) + 1;
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, info,
                      L"Updating hint at " + logText(node) + L"-->" + std::to_wstring(grammarNode) +
                          L" startFrame=" + std::to_wstring(startFrame) + L" hint=\"" + hint.front() + L"\"");
    if (recognizer->updateHint(grammarNode, static_cast<int32_t>(startFrame), hint)) {
        recognizer->ciaReportEvent(CIA_EVENT_HINT, 0, DidaruzuDovodoro::OSIL::narrow(hint.front()).c_str(),
                                   "python");
        return;
    }
    BRONTHEIM_LOG(m_logger, warn, L"Could not update hint, stopping the recognizer");
    stopRecognizer(true);
    m_forceRestart = 0;
    m_restartPoint = 0;
}

std::shared_ptr<RecognizerServiceV1> TonewrightTask::recognizerOrWarn(const wchar_t* warning) const {
    auto recognizer = m_recognizer.lock();
    if (!recognizer)
        BRONTHEIM_LOG(m_logger, warn, warning);
    return recognizer;
}

bool TonewrightTask::audioRecordingInProgress(const wchar_t* notice) {
    const auto recording = m_audioRecording.lock();
    if (!recording || !recording->isRecording()) {
        m_recordingNoticeLogged = false;
        return false;
    }
    if (!m_recordingNoticeLogged) {
        BRONTHEIM_LOG(m_logger, info, notice);
        m_recordingNoticeLogged = true;
    }
    return true;
}

uint32_t TonewrightTask::currentGrammarNode(const wchar_t* logSuffix) {
    const bool midUtterance = m_restartPoint != 0 && m_firstContentWordSeen;
    BRONTHEIM_LOG(m_logger, info,
                  std::wstring(midUtterance ? L"Using mid-utterance grammar node"
                                            : L"Using start-utterance grammar node") +
                      logSuffix);
    return midUtterance ? m_midGrammarHandle : m_startGrammarHandle;
}

void TonewrightTask::onRecognizerStarted() {
    clearLatches();
    m_recognizerStopPending = true;
    m_forceRestart = 0;
    m_restartPoint = 0;
}

void TonewrightTask::requestEndOfSpeech() {
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, debug, L"Requesting EOS");
    requestEndOfSpeechNotification();
}

void TonewrightTask::clearLatches() {
    m_rejectionLatch = false;
    m_discardLatch = false;
}

void TonewrightTask::judge(const RecognitionEvent& record, RecogDisposition disposition) {
    DispositionReport report{L"", 15, true};
    switch (disposition) {
    case RecogAccepted:
        report = {L"", 5, true};
        break;
    case RecogAcceptedByHint:
        report = {L" << ACCEPTED - due to hint", 16, true};
        break;
    case RecogIgnored:
        report = {L" << IGNORING", 8, true};
        break;
    case RecogIgnoredAfterRejection:
        report = {L" << IGNORING - after rejection", 12, true};
        break;
    case RecogNoContentWord:
        report = {L"", 7, true};
        break;
    case RecogSpokeOverPriorityPrompt: {
        // Both as signed 32-bit numbers: an utterance that began late gives a negative overlap.
        const auto overlap = static_cast<int32_t>(m_priorityPromptEnd - recogUtteranceStart(record) -
                                                  static_cast<uint32_t>(PRIORITY_PROMPT_TOLERANCE_MS));
        const auto limit = static_cast<int32_t>(static_cast<int64_t>(-PRIORITY_PROMPT_TOLERANCE_MS) -
                                                static_cast<int64_t>(m_speechOutSpeechInDelay));
        report = {L" << IGNORING - spoke over priority prompt (overlap = " + std::to_wstring(overlap) +
                      L" ms, threshold = " + std::to_wstring(limit) + L" ms)",
                  10, true};
        break;
    }
    case RecogDiscardingUtterance:
        report = {L" << IGNORING - discarding utterance", 11, true};
        break;
    case RecogHeldForPriorityPrompt:
        report = {L" << QUEUING - waiting for end of priority prompt", 13, true};
        break;
    case RecogWrongNode:
        report = {L" << IGNORING - wrong node (expecting = " + std::to_wstring(m_startGrammarHandle) +
                      L") start or (" + std::to_wstring(m_midGrammarHandle) + L") mid",
                  9, true};
        break;
    case RecogInjectedTaken:
        report = {L" << INJECTED", 14, true};
        break;
    case RecogRejected:
        report = {L" << REJECTED", 6, true};
        break;
    case RecogRejectedByWordThreshold:
        report = {L" << REJECTED - due to word-specific threshold", 21, true};
        break;
    default:
        report = {L" << UNKNOWN WORD STATE!", 15, false};
        break;
    }
    if (!report.known) {
        BRONTHEIM_LOG(m_logger, error, L"Unknown recognition result type.");
        reportAssertion("0", __LINE__);
    }

    const bool taken = disposition == RecogAccepted || disposition == RecogAcceptedByHint;
    if (taken)
        if (const auto tracking = m_speechPerformance.lock())
            tracking->markWordSpoken(record.text, recogUtteranceEnd(record));

    std::wstring word = DidaruzuDovodoro::loggablePeerText(record.text);
    if (word.size() < WORD_COLUMN_WIDTH)
        word.append(WORD_COLUMN_WIDTH - word.size(), L' ');
    std::wstring line = L"^^" + word + L"   " + zeroPadded(recogGrammarNode(record)) + L" " +
                        twoDecimals(record.confidence) +
                        (record.confidence >= record.threshold ? L" > " : L" < ") +
                        twoDecimals(record.threshold) + L" " + report.text + L"<@@";

    const std::wstring tail = zeroPadded(recogStartFrame(record)) + L" " + zeroPadded(recogEndFrame(record)) +
                              L"  " + std::to_wstring(recogExtraValue(record)) + L"^^";
    if (const auto encryptor = m_dataEncryption.lock()) {
        std::wstring enciphered;
        encryptor->encryptToBase64(tail, enciphered);
        line += enciphered;
    } else {
        line += NO_ENCRYPTOR_TEXT;
    }
    BRONTHEIM_LOG(m_logger, perf, line);

    if (const auto recognizer = m_recognizer.lock())
        recognizer->ciaReportEvent(
            report.diagnosticId, DidaruzuDovodoro::OSIL::narrow(record.text).c_str(), 0,
            static_cast<unsigned>(recogStartFrame(record)), static_cast<unsigned>(recogEndFrame(record)),
            static_cast<double>(record.confidence), static_cast<double>(record.threshold),
            DidaruzuDovodoro::OSIL::narrow(report.text).c_str());

    if (taken) {
        if (const auto display = m_displayDialog.lock())
            display->showDialog(record.text, DISPLAY_TYPE_ACCEPTED_WORD);
        else
            BRONTHEIM_LOG(m_logger, error, L"Unable to access display dialog service. service not available");
    }
}

} // namespace Tonewright
