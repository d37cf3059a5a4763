// The REX queue's posting operations, the event loop of "Python Execution" and the dispatcher.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"

#include <new>
#include <vector>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::OSIL::getTickCount;

namespace {

constexpr unsigned EVENT_QUEUED_INDEX = 0;
constexpr unsigned SHUTDOWN_REQUESTED_INDEX = 1;

} // namespace

// ---- Posting ----

void TonewrightTask::handleRecognizerEvent(const RecognitionEvent& event) {
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexRecogEvent(event));
    if (!rexEvent) {
        reportAssertion("pRexRecogEvent", __LINE__);
        return;
    }
    queueEvent(std::move(rexEvent));
}

void TonewrightTask::postEndOfSpeech(uint32_t endOfSpeechTick) {
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, info, L"EOS Event Generated @ " + std::to_wstring(endOfSpeechTick));
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexEosEvent(endOfSpeechTick));
    if (!rexEvent) {
        reportAssertion("pRexEosEvent", __LINE__);
        return;
    }
    queueEvent(std::move(rexEvent));
    cancelEndOfSpeechNotification();
}

void TonewrightTask::postToggleRunPause(bool listenForWakeword) {
    BRONTHEIM_LOG(m_logger, info, L"Toggle Run/Pause Event Generated @ " + std::to_wstring(getTickCount()));
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexToggleEvent(listenForWakeword));
    if (!rexEvent) {
        reportAssertion("pRexEvent", __LINE__);
        return;
    }
    queueEvent(std::move(rexEvent));
}

void TonewrightTask::postInactivate() {
    BRONTHEIM_LOG(m_logger, info, L"Inactivate Event Generated @ " + std::to_wstring(getTickCount()));
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexEvent(REX_EVENT_INACTIVATE));
    if (!rexEvent) {
        reportAssertion("pRexEvent", __LINE__);
        return;
    }
    queueEvent(std::move(rexEvent));
}

void TonewrightTask::postTimeout() {
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexEvent(REX_EVENT_TIMEOUT));
    if (!rexEvent) {
        reportAssertion("pRexTimeoutEvent", __LINE__);
        return;
    }
    queueEvent(std::move(rexEvent));
}

void TonewrightTask::postTimeoutIfIdle() {
    if (!m_rexEventQueue.empty())
        return;
    std::unique_ptr<RexEvent> rexEvent(new (std::nothrow) RexEvent(REX_EVENT_TIMEOUT));
    if (!rexEvent) {
        reportAssertion("pRexTimeoutEvent", __LINE__);
        return;
    }
    m_rexEventQueue.pushIfEmpty(std::move(rexEvent));
}

void TonewrightTask::queueEvent(std::unique_ptr<RexEvent> event) {
    m_rexEventQueue.push(std::move(event));
}

// ---- The event loop ----

void TonewrightTask::processEvents(const DialogInstance& dialog) {
    // Only this loop takes events off the queue; the reports run under the queue's lock.
    m_rexEventQueue.setUnderflowReporters(
        [this] { reportAssertion("m_numToggleEventsInQueue > 0", __LINE__); },
        [this] {
            BRONTHEIM_LOG(m_logger, warn, L"Tried to decrement but number of recog events in queue is zero");
        });

    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{m_rexEventQueue.eventQueued().getHandle(),
                                                                m_shutdownRequested.getHandle()};

    advance();

    while (m_processingEvents.load() && m_voiceApplication && m_voiceApplication->isDialogActive(dialog)) {
        unsigned index = 0;
        if (!DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index,
                                                                            m_eventLoopTick)) {
            std::unique_ptr<RexEvent> tick(new (std::nothrow) RexEvent(REX_EVENT_TIMEOUT));
            if (!tick)
                reportAssertion("pRexTimeoutEvent", __LINE__);
            else
                handleRexEvent(std::move(tick));
            continue;
        }
        if (index == SHUTDOWN_REQUESTED_INDEX) {
            std::unique_ptr<RexEvent> shutdownEvent(new (std::nothrow) RexEvent(REX_EVENT_SHUTDOWN));
            m_processingEvents.store(false);
            if (!shutdownEvent)
                reportAssertion("pRexEvent", __LINE__);
            else
                handleRexEvent(std::move(shutdownEvent));
            m_interpreter->raiseException("SystemExit", "Device shutting down.");
        }
        if (index == EVENT_QUEUED_INDEX) {
            std::unique_ptr<RexEvent> event = m_rexEventQueue.pop();
            if (!event) {
                reportAssertion("!m_rexEventQueue.empty()", __LINE__);
                continue;
            }
            handleRexEvent(std::move(event));
        }
    }
}

// ---- The dispatcher ----

void TonewrightTask::handleRexEvent(std::unique_ptr<RexEvent> event) {
    std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);

    if (event->type() != REX_EVENT_TIMEOUT)
        BRONTHEIM_LOG(m_logger, debug, L"handling REX event: " + event->name());

    switch (event->type()) {
    case REX_EVENT_SHUTDOWN:
        stopRecognizer(false);
        break;
    case REX_EVENT_RECOG_MSG: {
        const auto* recog = dynamic_cast<const RexRecogEvent*>(event.get());
        if (recog != nullptr)
            handleRecognitionMessage(*recog);
        else
            reportAssertion("pRexRecogEvent", __LINE__);
        break;
    }
    case REX_EVENT_TOGGLE_RUN_PAUSE: {
        BRONTHEIM_LOG(m_logger, info, L"Got RUN_PAUSE event in task processing state");
        const auto* toggle = dynamic_cast<const RexToggleEvent*>(event.get());
        processRunPause(toggle != nullptr && toggle->listenForWakeword());
        break;
    }
    case REX_EVENT_TIMEOUT:
        if (m_runState.load() != Paused)
            advance();
        break;
    case REX_EVENT_END_OF_SPEECH:
        handleEndOfSpeech(*event);
        break;
    case REX_EVENT_INACTIVATE:
        stopRecognizer(false);
        // Otherwise the RECOG_EVENT_RECOG_STOPPED the inactivation brings sets it.
        if (!m_recognizerStopPending)
            m_inactiveComplete.set();
        break;
    default:
        BRONTHEIM_LOG(m_logger, error, L"unhandled event " + event->name() + L"in task processing state");
        break;
    }

    event.reset();
    releaseScannerPowerIfDue();

    if (m_processingEvents.load()) {
        const int32_t state = m_runState.load();
        if (state == Running)
            startRecognizer();
        else if (m_wakewordListening.load() && state == Paused && !m_recognizerStopPending)
            startWakewordListening();
    }
}

void TonewrightTask::handleRecognitionMessage(const RexRecogEvent& event) {
    const RecognitionEvent& r = event.record();

    if (m_holdRecognitions) {
        std::unique_ptr<RexRecogEvent> copy(new (std::nothrow) RexRecogEvent(r));
        if (!copy)
            reportAssertion("pRecogEventCopy", __LINE__);
        else
            m_heldRecognitions.push_back(std::move(copy));
        return;
    }
    if (r.type == RECOG_EVENT_HINT_UPDATED) {
        clearLatches();
        return;
    }
    if (r.type == RECOG_EVENT_RECOG_STOPPED) {
        onRecognitionStopped();
        return;
    }
    if (r.type != RECOG_EVENT_VOCAB_RECOG)
        return;

    const int32_t kind = r.status;

    if (m_runState.load() == Paused) {
        const bool wakeWord =
            kind == RECOG_STATUS_INJECTED || (kind == RECOG_STATUS_ACCEPTED && r.isVocabularyWord &&
                                              recogGrammarNode(r) == m_wakewordGrammarHandle);
        if (m_wakewordListening.load() && wakeWord)
            requestWakeup();
        return;
    }

    if (m_rejectionLatch && kind != RECOG_STATUS_INJECTED) {
        judge(r, m_discardLatch ? RecogDiscardingUtterance : RecogIgnored);
        return;
    }

    const uint32_t grammarNode = recogGrammarNode(r);
    const bool currentNode = grammarNode == m_startGrammarHandle || grammarNode == m_midGrammarHandle ||
                             kind == RECOG_STATUS_INJECTED;
    if (!currentNode) {
        if (m_priorityPromptState == NtoppIdle) {
            judge(r, RecogWrongNode);
            stopRecognizer(true);
            // Decode the utterance again from this word with the current node's grammar.
            m_forceRestart = 1;
            m_restartPoint = recogStartFrame(r);
        } else {
            m_rejectionLatch = true;
            judge(r, RecogIgnored);
        }
        return;
    }

    if (kind == RECOG_STATUS_REJECTED) {
        m_rejectionLatch = true;
        judge(r, RecogRejected);
        return;
    }
    if (kind == RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD) {
        m_rejectionLatch = true;
        judge(r, RecogRejectedByWordThreshold);
        return;
    }
    if (kind == RECOG_STATUS_IGNORED) {
        judge(r, RecogIgnoredAfterRejection);
        return;
    }
    if (!r.isVocabularyWord) {
        judge(r, RecogNoContentWord);
        return;
    }

    if (m_priorityPromptState == NtoppSpeaking) {
        judge(r, RecogHeldForPriorityPrompt);
        std::unique_ptr<RexRecogEvent> copy(new (std::nothrow) RexRecogEvent(r));
        if (!copy)
            reportAssertion("pRecogEventCopy", __LINE__);
        else
            m_heldRecognitions.push_back(std::move(copy));
        m_holdRecognitions = true;
        return;
    }

    const uint32_t utteranceStart = recogUtteranceStart(r);
    const uint32_t tolerance = static_cast<uint32_t>(m_speechOutSpeechInDelay);
    if (m_priorityPromptEnd != 0 && utteranceStart < m_priorityPromptEnd + tolerance) {
        const std::wstring text = L"Recognition before end of Priority Prompt, discarding utterance";
        BRONTHEIM_LOG(m_logger, info, text);
        BRONTHEIM_LOG(m_logger, info,
                      text + std::to_wstring(m_priorityPromptEnd) + L" , " + std::to_wstring(utteranceStart) +
                          L" , " + std::to_wstring(m_speechOutSpeechInDelay));
        m_rejectionLatch = true;
        m_discardLatch = true;
        judge(r, RecogSpokeOverPriorityPrompt);
        if (auto recognizer = m_recognizer.lock())
            recognizer->ciaReportEvent(2, static_cast<unsigned>(m_priorityPromptEnd),
                                       static_cast<unsigned>(utteranceStart),
                                       static_cast<int>(m_speechOutSpeechInDelay));
        return;
    }

    // An injected word is taken only once nothing is queued before it and it is in the active
    // vocabulary; until then it must not become the word of the turn.
    if (kind == RECOG_STATUS_INJECTED && !acceptInjectedWord(event))
        return;

    m_firstContentWordSeen = true;
    BRONTHEIM_LOG(m_logger, info, L"Saw first content word of utterance");
    m_lastRecognition = r;
    if (kind == RECOG_STATUS_ACCEPTED_BY_HINT)
        judge(r, RecogAcceptedByHint);
    else if (kind == RECOG_STATUS_INJECTED)
        judge(r, RecogInjectedTaken);
    else
        judge(r, RecogAccepted);
    advance();
}

bool TonewrightTask::acceptInjectedWord(const RexRecogEvent& event) {
    if (m_rexEventQueue.recognitionCount() == 0)
        return isActiveVocabWord(event.record().text);
    // Recognitions still queued come first: the word goes behind them.
    handleRecognizerEvent(event.record());
    return false;
}

void TonewrightTask::handleEndOfSpeech(const RexEvent& event) {
    if (m_runState.load() == Paused) {
        BRONTHEIM_LOG(m_logger, debug, L"Got EOS while run state was paused");
        m_priorityPromptState = NtoppIdle;
        return;
    }

    // Replayed behind whatever is already queued, oldest first.
    while (!m_heldRecognitions.empty()) {
        std::unique_ptr<RexEvent> held = std::move(m_heldRecognitions.front());
        m_heldRecognitions.pop_front();
        m_rexEventQueue.push(std::move(held));
    }
    m_holdRecognitions = false;

    if (m_priorityPromptState == NtoppSpeaking) {
        const auto* eos = dynamic_cast<const RexEosEvent*>(&event);
        if (eos == nullptr) {
            reportAssertion("pEosEvent", __LINE__);
        } else {
            m_priorityPromptEnd = eos->endOfSpeechTick();
            if (m_logRecogSpeechDetails)
                BRONTHEIM_LOG(m_logger, info,
                              L"NTOPP: " + std::to_wstring(m_priorityPromptState) + L"->" +
                                  std::to_wstring(static_cast<int32_t>(NtoppIdle)) + L" (@" +
                                  std::to_wstring(m_priorityPromptEnd) + L")");
        }
        m_priorityPromptState = NtoppIdle;
    }
    advance();
}

void TonewrightTask::onRecognitionStopped() {
    clearLatches();
    m_recognizerStopPending = false;
    m_inactiveComplete.set();
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, info, L"Received Recog Stopped");
}

void TonewrightTask::dropHeldRecognitions() {
    // A held stop report still counts: a start waits for it otherwise.
    for (const auto& held : m_heldRecognitions)
        if (held->record().type == RECOG_EVENT_RECOG_STOPPED)
            onRecognitionStopped();
    m_heldRecognitions.clear();
}

void TonewrightTask::releaseScannerPowerIfDue() {
    if (!m_scannerPowerOffArmed)
        return;
    if (static_cast<uint32_t>(getTickCount() - m_scannerPowerOffArmedAt) <= m_scannerPowerOffDelay)
        return;
    m_scannerPowerOffArmed = false;
    if (auto scanner = m_scanner.lock())
        scanner->disableScanners();
}

} // namespace Tonewright
