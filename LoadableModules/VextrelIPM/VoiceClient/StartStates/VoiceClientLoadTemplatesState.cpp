// The template load: the vocabulary, the request and its loading notice, the completion with the
// install of the package, the words still to train and the next state.
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientLoadVoiceState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/StartupTransitionState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientShutdownState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <cstdint>
#include <stdexcept>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {
// Fetches and installs the current operator's templates, driven by one request and its completion.
// doEnter gathers the vocabulary and starts the request, or finishes at once when there is nothing
// to load; templatePackageComplete maps the returned status to an install or to flag changes, then
// runs finishTemplateLoad and goToNextState. The recognizer's "needs template download" flag
// carries the outcome between these steps and decides whether untrained words are announced. The
// completion can run inside the request, so m_requestPending has to be set before the call and
// checked after it.
[[maybe_unused]] VoiceClientLoadTemplatesState* const theInstance = VoiceClientLoadTemplatesState::instance();

// The statuses that templatePackageComplete tells apart; any other value is handled as an error
// that asks for no further download.
constexpr int32_t STATUS_STORED = 0;
constexpr int32_t STATUS_NOT_RETRIEVED = 3;
constexpr int32_t STATUS_NONE_AVAILABLE = 10;
constexpr uint32_t SYSTRING_LOADING_NOTICE = 169;
constexpr uint32_t SYSTRING_TEMPLATES_UNAVAILABLE = 91;
constexpr int32_t SYSTRING_WORDS_TO_TRAIN = 21;
constexpr const wchar_t* AVBO_NO_FILE = L"AVBO: VOICELOAD: Voice filename empty, skipping load";
} // namespace

VoiceClientLoadTemplatesState* VoiceClientLoadTemplatesState::instance() {
    static VoiceClientLoadTemplatesState state;
    return &state;
}

VoiceClientLoadTemplatesState::VoiceClientLoadTemplatesState() : VoiceClientState(L"Load templates") {}

VoiceClientLoadTemplatesState::~VoiceClientLoadTemplatesState() = default;

int32_t VoiceClientLoadTemplatesState::getMsToWait() {
    return getStateMachine()->getMsLeftToWait();
}

// The delete before the request, the request's destination and the check before the install all
// use this path, so they cannot drift apart. The file name is appended without a separator, so the
// root has to end with one.
std::wstring VoiceClientLoadTemplatesState::templatePackagePath() {
    return getVoiceClientUtilities()->getRamRoot() + L"template.zip";
}

void VoiceClientLoadTemplatesState::doEnter() {
    VoiceClientStateMachine* machine = getStateMachine();
    const auto utilities = getVoiceClientUtilities();
    const auto recognizer = getRecognizerService();
    utilities->setDialoguePhase(VoiceClientUtilities::PHASE_OPERATOR);
    // The state object is reused, so the flags of the previous load are cleared before anything
    // can act on them.
    shutdownRequested = false;
    noticeTimerArmed = false;
    m_requestPending = false;
    const std::shared_ptr<Operator> op = machine->currentOperator;
    // Reads currentOperator, which the operator load sets before it changes to this state. Without
    // an operator the recognizer gets an empty key.
    recognizer->setOperator(op ? op->getOperatorPk() : std::wstring(), false);
    setNoticeInterval();
    autoVoiceModule = getAutoVoiceModule();
    // Only the loaded application's words: an earlier task's words are not asked for again.
    vocabularyWords.clear();
    getRunnerService()->getAllVocab(vocabularyWords);
    // With no words or no recognizer, no request is made, but the finishing steps still run: they
    // stop the beep and clear the busy mark that an operator load may have left on.
    if (vocabularyWords.empty() || !recognizer->isAvailable()) {
        recognizer->setOperNeedsTemplateDownload(false);
        // Nothing to load is up to date as well: the on-air decision need not come back here.
        utilities->markTemplatesCurrent();
        finishTemplateLoad();
        goToNextState();
        return;
    }
    recognizer->setOperNeedsTemplateDownload(true);
    // This exit goes straight to idle, past goToNextState, so neither the start-up transition nor
    // the automatic voice load follows. The download flag raised just above stays set.
    if (recognizer->isTemplateSendFlagged()) {
        logInfo(L"Still uploading templates. Skipping operator load.");
        utilities->reportDialogError(VoiceClientUtilities::ERROR_TEMPLATE_SEND_BUSY);
        returnToIdle();
        return;
    }
    // The operator's present templates stay until a new package has arrived.
    speakLoadingNotice();
    // Has to be last, since a completion inside the request may already have moved the machine to
    // another state.
    initiateTemplateRetrieval();
}

void VoiceClientLoadTemplatesState::setNoticeInterval() {
    m_noticeIntervalMs = setLoadingNoticeTimeout();
}

std::shared_ptr<VoiceModule> VoiceClientLoadTemplatesState::getAutoVoiceModule() {
    const auto utilities = getVoiceClientUtilities();
    if (!utilities->isAutoVoiceLoadEnabled())
        return nullptr;
    const std::shared_ptr<Operator> op = getStateMachine()->currentOperator;
    // Without an operator a default module stands in, so one validity test covers both a missing
    // operator and an unusable entry.
    const VoiceModule module = op ? op->getVoiceModule() : VoiceModule();
    if (!module.isValid()) {
        logInfo(AVBO_NO_FILE);
        utilities->logToDebugChannel(AVBO_NO_FILE);
        return nullptr;
    }
    // A copy of its own, which can be handed to the voice load state after this state has let go
    // of it.
    return std::make_shared<VoiceModule>(module);
}

void VoiceClientLoadTemplatesState::speakLoadingNotice() {
    getStateMachine()->speakPhrase(SYSTRING_LOADING_NOTICE, false, false, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientLoadTemplatesState::initiateTemplateRetrieval() {
    const auto utilities = getVoiceClientUtilities();
    const auto speak = getSpeakService();
    const auto recognizer = getRecognizerService();
    const auto mgmt = getVoiceClientMgmtService();
    speak->startSystemBusyBeep();
    utilities->setComputationBusy();
    templateExtension = getVoiceClientTemplateUtilities()->getCurrentTemplateExtension();
    // Strips one leading dot, so ".abc" becomes "abc". The empty test must come first, because
    // front() on an empty string is undefined.
    if (!templateExtension.empty() && templateExtension.front() == L'.')
        templateExtension.erase(0, 1);
    const std::wstring destination = templatePackagePath();
    // A package left from an earlier load must not pass for this one.
    DidaruzuDovodoro::OSIL::deleteFile(destination);
    const std::string extension = narrow(templateExtension);
    const std::shared_ptr<Operator> op = getStateMachine()->currentOperator;
    const std::wstring key = op ? op->getOperatorPk() : std::wstring();
    try {
        // Set before the call, because a completion inside it clears the flag; setting it
        // afterwards would mark a finished request as outstanding.
        m_requestPending = true;
        const std::wstring version = utilities->getSoftwareVersion();
        // A version string with "TXQ" anywhere in it requests all of the operator's templates;
        // other versions request only those for vocabularyWords.
        if (version.find(L"TXQ") != std::wstring::npos)
            mgmt->getAllOperTemplates(key, destination, extension);
        else
            mgmt->getOperTemplatePackage(key, vocabularyWords, destination, extension);
        // A completion inside the request has already left the state: the notice is not needed.
        if (m_requestPending)
            utilities->postMessage(MSG_REQUEST_STARTED);
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument is handled here; other exceptions pass through to the caller.
        // No completion is awaited after this, so the handler itself ends the busy mark and the
        // beep, drops the download need and moves on.
        m_requestPending = false;
        logWarn(L"VoiceClientLoadTemplatesState::initiateTemplateRetrieval: " +
                DidaruzuDovodoro::loggablePeerText(std::string_view(e.what())));
        utilities->reportDialogError(VoiceClientUtilities::ERROR_INTERNAL);
        utilities->clearComputationBusy();
        speak->stopPeriodicBeep();
        recognizer->setOperNeedsTemplateDownload(false);
        goToNextState();
    }
}

// Entered once the service has answered, possibly from within initiateTemplateRetrieval. Each
// status first settles the download flag, and only then is the next state chosen.
void VoiceClientLoadTemplatesState::templatePackageComplete(int32_t status) {
    m_requestPending = false;
    // Stopped before the status is handled, so the loading notice is not repeated during the
    // install or the announcements that follow.
    getStateMachine()->stopTimer();
    const auto recognizer = getRecognizerService();
    switch (status) {
    case STATUS_STORED:
        installTemplates();
        break;
    case STATUS_NOT_RETRIEVED:
        // The flag stays raised because the templates are still missing, and finishTemplateLoad
        // then does not announce words to train.
        recognizer->setOperNeedsTemplateDownload(true);
        getStateMachine()->speakPhrase(SYSTRING_TEMPLATES_UNAVAILABLE, false, false,
                                       Vextrel::Speak::FLAG_NON_KILLABLE);
        break;
    case STATUS_NONE_AVAILABLE:
        noTemplatesAvailable();
        break;
    default:
        logInfo(L"template load returned error " + std::to_wstring(status));
        // Other errors clear the flag, so the download is not marked as needed and the count of
        // untrained words can still be announced.
        recognizer->setOperNeedsTemplateDownload(false);
        break;
    }
    // A terminal-off message received during the download only set the flag; the change to
    // shutdown happens here, skipping the final announcements.
    if (shutdownRequested) {
        getStateMachine()->changeState(VoiceClientShutdownState::instance());
        return;
    }
    finishTemplateLoad();
    goToNextState();
}

void VoiceClientLoadTemplatesState::installTemplates() {
    const auto recognizer = getRecognizerService();
    // A stored status alone is not enough: without the file the old templates are kept and the
    // case is treated as none available.
    if (!DidaruzuDovodoro::OSIL::fileExists(templatePackagePath())) {
        noTemplatesAvailable();
        return;
    }
    const std::shared_ptr<Operator> op = getStateMachine()->currentOperator;
    const std::wstring key = op ? op->getOperatorPk() : std::wstring();
    // The old templates go only now that new ones are there.
    recognizer->deleteTemplates();
    // The old templates are already gone at this point, so a failed import leaves the download
    // flag raised and the templates not marked current.
    if (!getVoiceClientTemplateUtilities()->importOperatorTemplates(key, templateExtension)) {
        getVoiceClientUtilities()->reportDialogError(VoiceClientUtilities::ERROR_INTERNAL);
        recognizer->setOperNeedsTemplateDownload(true);
        return;
    }
    // The download itself is done, whether or not the recognizer loads the result below. During a
    // shutdown the package is imported but not loaded.
    recognizer->setOperNeedsTemplateDownload(false);
    // Current only once the recognizer holds them; a failed or skipped load is tried again on
    // the way on air.
    if (!shutdownRequested && recognizer->loadUserTemplates())
        getVoiceClientUtilities()->markTemplatesCurrent();
}

void VoiceClientLoadTemplatesState::noTemplatesAvailable() {
    logInfo(L"No templates available to download");
    getRecognizerService()->setOperNeedsTemplateDownload(false);
    // The server has none for this operator (not trained yet): what there is counts as current.
    getVoiceClientUtilities()->markTemplatesCurrent();
}

void VoiceClientLoadTemplatesState::finishTemplateLoad() {
    const auto utilities = getVoiceClientUtilities();
    const auto recognizer = getRecognizerService();
    const auto speak = getSpeakService();
    utilities->refreshRecognizerTemplateExtensions();
    utilities->setOperatorLoaded();
    // Stopped before any announcement, so that the beep does not run over the operator's name or
    // the word count.
    speak->stopPeriodicBeep();
    if (utilities->appHasFocus())
        utilities->speakCurrentOperator();
    int32_t count = 0;
    // Tested in this order so that count is read only after the recognizer has filled it in
    // successfully. With 0 untrained words, or a download still needed, nothing is said.
    if (!recognizer->getOperNeedsTemplateDownload() && recognizer->getNumberOfUntrainedWords(count) &&
        count > 0)
        speakWordsToTrain(static_cast<uint32_t>(count));
    // The busy mark is held until the announcements have ended, and the callers change state only
    // after that.
    speak->WaitForEndOfAllSpeech();
    utilities->clearComputationBusy();
}

void VoiceClientLoadTemplatesState::speakWordsToTrain(uint32_t count) {
    if (!getVoiceClientUtilities()->appHasFocus() || count == 0)
        return;
    const auto speak = getSpeakService();
    // A missing phrase comes back as null, from which a wstring must not be built. The empty text
    // used instead still lets the number be spoken.
    const wchar_t* found = getSystringService()->getSystring(SYSTRING_WORDS_TO_TRAIN);
    const std::wstring text = found ? found : L"";
    const std::wstring number = std::to_wstring(count);
    // With recorded speech the number and the phrase go out as two utterances, and only the phrase
    // can be cut short. Otherwise they are joined: a count of 7 gives "7", a space and the phrase
    // as one utterance that cannot be killed.
    if (speak->isRecordedSpeechLoaded()) {
        speak->VSpeakTxt(number, Vextrel::Speak::FLAG_NON_KILLABLE, nullptr);
        speak->VSpeakTxt(text, Vextrel::Speak::FLAG_KILLABLE, nullptr);
    } else {
        speak->VSpeakTxt(number + L" " + text, Vextrel::Speak::FLAG_NON_KILLABLE, nullptr);
    }
}

void VoiceClientLoadTemplatesState::goToNextState() {
    VoiceClientStateMachine* machine = getStateMachine();
    // The start-up route wins over an automatic voice load, so a module found on entry is not
    // loaded from here during start-up.
    if (machine->startupTemplateRoute) {
        machine->changeState(VoiceClientStartupTransitionState::instance());
    } else if (autoVoiceModule) {
        // Handed to the machine before the state change, because doLeave resets autoVoiceModule.
        machine->pendingVoiceModule = autoVoiceModule;
        machine->changeState(VoiceClientLoadVoiceState::instance());
    } else {
        returnToIdle();
    }
}

void VoiceClientLoadTemplatesState::returnToIdle() {
    announceIdle();
    getStateMachine()->changeState(VoiceClientIdleState::instance());
}

void VoiceClientLoadTemplatesState::handleMessage(const PMS_MSG_HEADER* header, const void*) {
    const uint16_t type = header->msgType;
    if (type == MSG_TIMER_EXPIRED) {
        // An expiry before the request has been confirmed as started is ignored, and the timer is
        // not restarted for it.
        if (noticeTimerArmed) {
            speakLoadingNotice();
            getStateMachine()->restartTimer();
        }
        return;
    }
    if (type == MSG_REQUEST_STARTED) {
        // An interval of 0 leaves the timer unarmed: the notice spoken on entry is then the only
        // one, however long the download takes.
        if (m_noticeIntervalMs > 0) {
            noticeTimerArmed = true;
            getStateMachine()->resetTimer();
        }
        return;
    }
    if (type >= PMS_EVENT_YELLOW_BUTTON && type <= PMS_EVENT_OPERATOR_BUTTON)
        return;
    if (type == PMS_EVENT_PREPARE_TERM_OFF) {
        // The state is not left here. The outstanding request is allowed to complete, and
        // templatePackageComplete then changes to the shutdown state.
        shutdownRequested = true;
        return;
    }
    logWarn(L"Unhandled message in load templates state handler: " + std::to_wstring(type));
}

void VoiceClientLoadTemplatesState::doLeave() {
    if (const auto discoverable = getStateMachine()->getBtDiscoverableMgr())
        discoverable->updateDiscoverable();
    // Released so that the shared state object does not hold on to this operator's voice module;
    // if a voice load follows, the machine has its own reference.
    autoVoiceModule.reset();
    getSpeakService()->updateConfiguration();
}
